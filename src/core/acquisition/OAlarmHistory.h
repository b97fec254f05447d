#pragma once
// The unit's last 50 alarm events: an in-memory ring filled through the
// request-code handshake of register 5650, and the alarm history report.
//
// The helpers below the class (retrieval loop, identification and alarm
// status tables) are shared with the batch history, whose report repeats them.
#include "acquisition/OAlarmRecord.h"

#include <cstdint>
#include <functional>
#include <string>

class OProgress;
class ORptReport;
class OUnitSession;

class OAlarmHistory
{
public:
    static constexpr int kRecords = 50;
    static constexpr int kRequestAddress = 5650; // request code, then the record
    static constexpr int kReadCount = 32;        // registers from 5650: code and record

    static constexpr const char* kProgressMessage = "Retrieving alarm history.\nPlease wait.";
    static constexpr const char* kFailedMessage =
        "Alarm history load failed.\nCannot display alarm history.";

    // Copies the record last read (the unit's present-values image's
    // alarm-history member) into the slot at the write position with its
    // check value, and advances the position.
    void Store(const OUnitSession& unit);
    void Store(const OAlarmRecord& record);
    // The record stored k-th last (k clamped to 1..50; 1 is the newest). A slot
    // whose check value does not match is cleared to zero first.
    OAlarmRecord Get(int k);
    // Start-up validation: clears every slot whose check value does not match
    // and puts the write position after the slot with the latest time.
    void Validate();

    // Fetches all 50 records from the unit (oldest first) through its line;
    // true when every request was made and the line is still up.
    bool Retrieve(OUnitSession& unit, OProgress* pProgress);
    // Retrieves under a progress window and fills the report; on failure shows
    // the failure message and leaves the report empty. Returns whether the
    // report was filled.
    bool BuildReport(OUnitSession& unit, ORptReport& report);

    int WritePosition() const { return m_nWritePos; }
    // Raw slot access by index 0..49 (no check, no clamping beyond wrapping).
    OAlarmRecord& Slot(int index) { return m_Slots[Wrap(index)]; }

    // The 16-bit sum of the record's bytes before its check value.
    static uint16_t CheckValue(const OAlarmRecord& record);

private:
    static int Wrap(int index) { return ((index % kRecords) + kRecords) % kRecords; }

    OAlarmRecord m_Slots[kRecords];
    int m_nWritePos = 0;
};

// Latched bits never listed in an alarm status table: meter direction, the
// two weights-and-measures bits and batch end.
constexpr uint32_t kLatchedAlarmExclusionMask = 0x40038000;

// The request-code handshake for 50 records with the unit: for i = 1..50
// while ONLINE, the code 51 - i goes into requestCode (a field of the unit's
// images), 100 ms later it is written; then up to 100 reads of readCount registers from
// requestAddress, 100 ms apart, while the code is not 0 and ONLINE; store() takes the record (even
// when the unit never cleared the code) and the progress moves to i. True when all 50 were
// requested and the line is still ONLINE.
bool RetrieveHistoryRecords(OUnitSession& unit, int16_t& requestCode, int requestAddress,
                            int readCount, const std::function<void()>& store,
                            OProgress* pProgress);
// One request of that handshake: code (1 the newest .. 50 the oldest) goes into
// requestCode and 100 ms later is written; then the reads as above. True when
// the unit cleared the code (the record read is the one asked for) and is
// still ONLINE.
bool RequestHistoryRecord(OUnitSession& unit, int16_t& requestCode, int requestAddress,
                          int readCount, int code);

// The progress window around a history retrieval: "Downloading" with the
// message, range 1..50, "Ok" hidden and "Cancel" disabled; clears the abort
// countdown, runs retrieve and closes the window. Returns retrieve's result.
bool RetrieveWithProgress(const std::string& message,
                          const std::function<bool(OProgress*)>& retrieve);
// The failure message of a history report, with the error icon.
void ShowHistoryFailure(const std::string& message);

// "Identification" (top margin 3): company name, meter location, meter ID
// and unit ID of the unit's configuration image, left-aligned.
void AddHistoryIdentificationTable(const OUnitSession& unit, ORptReport& report);
// "Alarm Status" (top margin 3): "Instantaneous %s" for every set bit of
// alarms, "Latched %s" for every set bit of latched outside the exclusion
// mask, "No alarms" when both words are 0; footer "\f" when pageBreak.
void AddAlarmStatusTable(ORptReport& report, uint32_t alarms, uint32_t latched, bool pageBreak);
// "Forward", or "Reverse" for direction 1 (anything else counts as forward).
const char* HistoryDirectionName(int32_t direction);
// The date text, ", " and the time text of a unit time stamp.
std::string HistoryDateTime(uint32_t seconds);
