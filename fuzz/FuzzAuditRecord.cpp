// libFuzzer target: a line of the change history (ParseAuditRecord) on
// arbitrary bytes, and the texts made of what it takes.
//
// The bytes are one line of the file. Invariants checked (abort on violation):
// - a line taken as a record encodes to one line of JSON (no line break) that
//   is read back to the same record, and encoding that gives the same bytes;
// - the table, the CSV and the change texts are made of any record taken,
//   a change text on one line.
#include "app/OAuditLog.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    OAuditRecord record;
    if (!ParseAuditRecord(line, record))
        return 0;
    const std::string json = AuditRecordJson(record);
    if (json.find('\n') != std::string::npos)
        std::abort();
    OAuditRecord back;
    if (!ParseAuditRecord(json, back) || !(back == record) || AuditRecordJson(back) != json)
        std::abort();
    (void)AuditTable({record});
    (void)AuditCsv({record});
    for (const OAuditChange& change : record.m_changes)
        if (AuditChangeText(change).find('\n') != std::string::npos)
            std::abort();
    return 0;
}
