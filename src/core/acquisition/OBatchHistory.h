#pragma once
// The unit's last 50 completed batches: an in-memory ring filled through the
// request-code handshake of register 5601 (as the alarm history), and the
// batch history report with engineering units.
#include "acquisition/OBatchRecord.h"

#include <cstdint>

class OProgress;
class ORptReport;
class OUnitSession;

class OBatchHistory
{
public:
    static constexpr int kRecords = 50;
    static constexpr int kRequestAddress = 5601; // request code, then the record
    static constexpr int kReadCount = 44;        // registers from 5601: code and record

    static constexpr const char* kProgressMessage = "Retrieving batch history.\nPlease wait.";
    static constexpr const char* kFailedMessage =
        "Batch history load failed.\nCannot display batch history.";

    // Copies the record last read (the unit's present-values image's
    // batch-history member) into the slot at the write position with its
    // check value, and advances the position.
    void Store(const OUnitSession& unit);
    void Store(const OBatchRecord& record);
    // The record stored k-th last (k clamped to 1..50; 1 is the newest), as it
    // stands: the check value is not verified here.
    OBatchRecord Get(int k) const;
    // Start-up validation: clears every slot whose CRC over the whole slot is
    // not 0 and puts the write position after the slot with the latest end time.
    void Validate();

    // Fetches all 50 records from the unit (oldest first) through its line;
    // true when every request was made and the line is still up.
    bool Retrieve(OUnitSession& unit, OProgress* pProgress);
    // With polling suspended, retrieves under a progress window and fills the
    // report (units from the unit's configuration image); on failure shows
    // the failure message and leaves the report empty. Returns whether the
    // report was filled.
    bool BuildReport(OUnitSession& unit, ORptReport& report);

    int WritePosition() const { return m_nWritePos; }
    // Raw slot access by index 0..49 (no check, no clamping beyond wrapping).
    OBatchRecord& Slot(int index) { return m_Slots[Wrap(index)]; }

    // The CRC-16 of the record's bytes before its check value (ModbusCrc).
    static uint16_t CheckValue(const OBatchRecord& record);
    // Whether the CRC over the whole record, check bytes included, is 0.
    static bool IsIntact(const OBatchRecord& record);

private:
    static int Wrap(int index) { return ((index % kRecords) + kRecords) % kRecords; }

    OBatchRecord m_Slots[kRecords];
    int m_nWritePos = 0;
};
