#pragma once
// The change history: one record for every change the program makes to a
// unit (an upload, a value written, a control action, the clock, a
// password, a 4-20 mA calibration), kept for weights-and-measures
// inspectors. The file is the user's own, in the state folder
// ($XDG_STATE_HOME/vorn/audit.jsonl, else ~/.local/state/vorn/audit.jsonl),
// one JSON object per line, only ever appended to:
//
//   {"time":"2026-12-13T13:14:02Z","user":"alice","program":"vornctl",
//    "device":"/dev/ttyUSB0","unit":1,"meter_id":"FT-101","action":"write",
//    "detail":"","complete":true,"changes":[{"address":5050,
//    "description":"Flow: K-Factor","before":"4.27500000e+001",
//    "sent":"1.25000000e+001","after":"1.25000000e+001"}]}
//
// A record goes in one write() under an exclusive lock on the file, and is
// synced to the disk before the append returns: two programs appending at
// once never mix their records, and a change reported done is on the disk.
// A write that fails part-way is taken back, so no half record stays.
//
// Texts are UTF-8; values are the value editor's texts; a value not known
// (not read, or never to be shown, as a password) is null. No password ever
// goes into a record.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// One variable a change touched.
struct OAuditChange
{
    int m_nAddress = 0;
    std::string m_strDescription;
    std::optional<std::string> m_before; // the unit's value before the change
    std::optional<std::string> m_sent;   // what the program sent
    std::optional<std::string> m_after;  // read back from the unit afterwards

    bool operator==(const OAuditChange&) const = default;
};

struct OAuditRecord
{
    std::string m_strTime; // UTC, ISO 8601: "2026-12-13T13:14:02Z"
    std::string m_strUser; // the computer's user
    std::string m_strProgram;
    std::string m_strDevice;
    int m_nUnit = 0;
    std::string m_strMeterId; // "" when not known
    std::string m_strAction;  // "upload", "write", "end-batch", ...
    std::string m_strDetail;  // what else identifies the change ("site.mtr")
    bool m_bComplete = true;  // false: the change stopped part-way
    std::vector<OAuditChange> m_changes;

    bool operator==(const OAuditRecord&) const = default;
};

// The record as one line of JSON (no line end).
std::string AuditRecordJson(const OAuditRecord& record);
// A line of the file back into a record; false for anything else (a damaged
// line, another program's JSON), record untouched.
bool ParseAuditRecord(const std::string& line, OAuditRecord& record);

// "2026-12-13T13:14:02Z" for a time in seconds since 1970.
std::string AuditTimeText(std::time_t time);
// The seconds of a record's time text; false when it is not one.
bool ParseAuditTime(const std::string& text, std::time_t& time);
// A date given to filter by, UTC as the records: "2026-12-13",
// "2026-12-13T13:14", "2026-12-13T13:14:02", a 'Z' or a blank for the 'T'
// allowed. False when it is none of them or not a date of the calendar.
bool ParseAuditSince(const std::string& text, std::time_t& time);

// Where the history is kept: $XDG_STATE_HOME/vorn/audit.jsonl when
// XDG_STATE_HOME is an absolute path, else under the home folder
// ($HOME, else the password database's).
std::string AuditLogPath();

// Appends the record to the file at path, creating the folders missing
// (mode 0700) and the file. Returns false with error "PATH: reason".
bool AppendAuditRecord(const std::string& path, const OAuditRecord& record, std::string& error);

struct OAuditFilter
{
    int m_nUnit = -1;                   // -1: every unit
    std::optional<std::time_t> m_since; // records from this time on
    bool Accepts(const OAuditRecord& record) const;
};

// What a read of the history found.
struct OAuditReading
{
    std::vector<OAuditRecord> m_records; // those the filter accepts, in file order
    std::vector<int> m_damagedLines;     // line numbers (from 1) that are no record
};
// Reads the history at path. A history not begun yet (no file) is empty and
// no error. False with error "PATH: reason" when the file cannot be read.
bool ReadAuditLog(const std::string& path, const OAuditFilter& filter, OAuditReading& reading,
                  std::string& error);

// One change as the history shows it:
//   5050 "Flow: K-Factor": 4.27500000e+001 -> 1.25000000e+001
// texts in double quotes, "?" for a value not known, " (sent X)" when the
// unit kept another value than the one sent.
std::string AuditChangeText(const OAuditChange& change);
// The readable table of vornctl audit: a header, a line per record and an
// indented line per change; "" for no records.
std::string AuditTable(const std::vector<OAuditRecord>& records);

// The history as rows for a table or a spreadsheet: one row per change
// (the record's columns repeated), one row for a record without changes.
std::vector<std::string> AuditColumnTitles();
std::vector<std::vector<std::string>> AuditRows(const std::vector<OAuditRecord>& records);
// The same as CSV (RFC 4180: fields quoted where they hold a comma, a quote
// or a line break, quotes doubled, CRLF line ends), the titles first.
std::string AuditCsv(const std::vector<OAuditRecord>& records);
