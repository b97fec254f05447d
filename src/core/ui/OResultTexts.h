#pragma once
// What a command tells the person once it is done: one line for the status
// bar (and for vornctl), saying what the unit now has or, when nothing was
// done or the unit did not take it, why. The desktop program and vornctl
// show the same words.
#include "comm/OModbusFraming.h"

#include <cstdint>
#include <string>

enum class OCalib420Channel;
struct OControlOutcome;
struct ORegisterDef;

// How a line's last transaction ended, taken right after a command.
struct OLineFault
{
    OLineResult m_eResult = OLineResult::Ok;
    int m_nException = 0; // the unit's exception code, when it refused
};
OLineFault LastLineFault(const OModbusFraming& line);
// Why a command did not reach the unit or was not taken: "no answer",
// "the unit refused the request: exception 2 (illegal data address)", ...;
// "no acknowledgement" when the line has nothing to say.
std::string LineFaultText(const OLineFault& fault);

// The actions of the Control Options dialog and of vornctl control.
enum class OControlCommand
{
    EndBatch,
    ClearLatchedAlarms,
    ResetTotals,
    Ticket,
    Profile,
    Clock,        // the Time & Date dialog's OK
    RtcFromClock, // the two hidden clock buttons
    ClockFromRtc,
};

// What a control action's result names besides its outcome.
struct OControlReport
{
    OControlCommand m_eCommand = OControlCommand::EndBatch;
    int m_nUnit = 0;
    long m_nValue = 0;      // Ticket: the number asked for; Clock: the unit time sent
    std::string m_strValue; // Profile: the profile as the list shows it ("2 : Jet")
};
// "Batch ended on unit 1: ticket 1211", "Latched alarms not cleared on
// unit 1: no answer", ... Why it failed, in this order: offline, the missing
// level's message, the line's fault.
std::string ControlResultText(const OControlReport& report, const OControlOutcome& outcome,
                              const OLineFault& fault);

// The question before the non-resettable totals are reset (they cannot be
// brought back): names the unit and, when it has one, its meter ID.
std::string ResetTotalsQuestion(int unit, const std::string& meterId);

// A whole configuration read from the unit (Download).
std::string DownloadResultText(int unit, bool online, bool read, const OLineFault& fault);

// A whole configuration sent to the unit (Upload) and what followed it.
struct OUploadReport
{
    int m_nUnit = 0;
    bool m_bOnline = false;    // the program was online when the upload began
    bool m_bSent = false;      // every block was written and acknowledged
    bool m_bCommitted = false; // the unit was told to keep it through a power cycle
    bool m_bVerified = false;  // read back and compared
    bool m_bReadBack = false;  // the read-back came complete
    int m_nRefused = 0;        // settings the unit did not take (read back)
};
std::string UploadResultText(const OUploadReport& report, const OLineFault& fault);

// The 4-20 mA wizard's Finish: the gain and offset written (offset in the
// unit's terms: mA for the input, counts for the outputs).
std::string CalibrationResultText(OCalib420Channel channel, int unit, bool online, bool written,
                                  float gain, float offset, const OLineFault& fault);

// The Value Editor's read or write of one variable: `5151 "Current Batch:
// Ticket number" written to unit 1: 1211`. The value of a write-only
// variable (a password, the requested code) is not repeated.
std::string ValueResultText(bool write, int unit, const ORegisterDef& def, const std::string& value,
                            bool online, bool done, const OLineFault& fault);
