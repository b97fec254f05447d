/*
 * Turns the outcome of a command on a unit into the one line the person reads afterwards. Each
 * function takes the facts of one kind of command (a control action, a configuration read or sent,
 * a calibration, one register read or written) together with the line's last fault. It picks its
 * text in a fixed order: offline first, then a refusal or the line's fault, then the success text
 * with the value the unit now has. LineFaultText is the shared last word on why something failed,
 * and Trimmed with Cp1252ToUtf8 turns space-padded names in the unit's code page into display
 * text.
 */
#include "ui/OResultTexts.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "calibration/OCalib420Wizard.h"
#include "config/OFieldRules.h"
#include "config/ORegisterDef.h"
#include "config/Units.h"
#include "security/OControlActions.h"

namespace
{
// Why a control action did nothing or was not taken.
std::string ControlFault(const OControlOutcome& outcome, const OLineFault& fault)
{
    // Checked first, so an offline unit reads "offline" whatever the refusal or fault hold; a
    // non-empty refusal then outranks the line's fault.
    if (!outcome.m_bOnline)
        return "offline";
    if (!outcome.m_strRefusal.empty())
        return outcome.m_strRefusal;
    return LineFaultText(fault);
}

// The success and failure texts of an action (one %d: the unit).
struct OControlWords
{
    // A printf format with exactly one %d; ControlResultText may append a value after it.
    const char* m_pszDone;
    const char* m_pszNotDone; // followed by ": " and why
};

OControlWords WordsOf(OControlCommand command)
{
    switch (command)
    {
    case OControlCommand::EndBatch:
        return {"Batch ended on unit %d", "Batch not ended on unit %d"};
    case OControlCommand::ClearLatchedAlarms:
        return {"Latched alarms cleared on unit %d", "Latched alarms not cleared on unit %d"};
    case OControlCommand::ResetTotals:
        return {"Non-resettable pulse totals reset on unit %d",
                "Non-resettable pulse totals not reset on unit %d"};
    // The Ticket, Profile and Clock done texts stop at "set to": ControlResultText appends the
    // value sent, e.g. " 1300".
    case OControlCommand::Ticket:
        return {"Ticket number of unit %d set to", "Ticket number of unit %d not set"};
    case OControlCommand::Profile:
        return {"Active profile of unit %d set to", "Active profile of unit %d not changed"};
    case OControlCommand::Clock:
        return {"Clock of unit %d set to", "Clock of unit %d not set"};
    case OControlCommand::RtcFromClock:
        return {"Real-time clock of unit %d set from its system clock",
                "Real-time clock of unit %d not set"};
    case OControlCommand::ClockFromRtc:
        return {"System clock of unit %d set from its real-time clock",
                "System clock of unit %d not set"};
    }
    // Reached only for a value outside the listed enumerators, since each of them returns above.
    return {"Done on unit %d", "Not done on unit %d"};
}

std::string Trimmed(const std::string& text)
{
    // Strips trailing spaces only: "Tank 1   " gives "Tank 1", leading spaces stay, and an empty
    // or all-space text gives "".
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
} // namespace

OLineFault LastLineFault(const OModbusFraming& line)
{
    // Must be taken before the line runs another transaction, which would replace both values.
    return {line.LastResult(), line.LastException()};
}

std::string LineFaultText(const OLineFault& fault)
{
    // An Exception result with code 0 is not named as a refusal and falls through to the generic
    // result text.
    if (fault.m_eResult == OLineResult::Exception && fault.m_nException != 0)
        return RefusalText(fault.m_nException);
    // The transaction itself went through, so the line has no error to name.
    if (fault.m_eResult == OLineResult::Ok)
        return "no acknowledgement";
    return LineResultText(fault.m_eResult);
}

std::string ControlResultText(const OControlReport& report, const OControlOutcome& outcome,
                              const OLineFault& fault)
{
    const OControlWords words = WordsOf(report.m_eCommand);
    const int unit = report.m_nUnit;
    const std::string notDone = StrPrintf(words.m_pszNotDone, unit) + ": ";
    // E.g. ClearLatchedAlarms on unit 1 while offline gives "Latched alarms not cleared on unit 1:
    // offline".
    if (!outcome.m_bWritten)
        return notDone + ControlFault(outcome, fault);
    std::string done = StrPrintf(words.m_pszDone, unit);
    switch (report.m_eCommand)
    {
    case OControlCommand::EndBatch:
        // A negative ticket means none is known, so only the plain "Batch ended on unit 1"
        // remains.
        if (outcome.m_nTicket >= 0)
            done += StrPrintf(": ticket %d", outcome.m_nTicket);
        break;
    case OControlCommand::Ticket:
        // Without weights & measures the unit's own number was read back:
        // it decides whether the new one was taken.
        if (!outcome.m_strRefusal.empty() && !outcome.m_bReloaded)
            return StrPrintf("Ticket number %ld sent to unit %d, not read back: ", report.m_nValue,
                             unit) +
                   outcome.m_strRefusal;
        // Asked 1300 and read back 1211 on unit 3 gives "Ticket number of unit 3 not changed, it
        // is 1211: " followed by the refusal.
        if (outcome.m_bReloaded && outcome.m_nTicket != report.m_nValue)
            return StrPrintf("Ticket number of unit %d not changed, it is %d: ", unit,
                             outcome.m_nTicket) +
                   outcome.m_strRefusal;
        // m_nValue is a long, hence %ld, while the read-back m_nTicket is an int printed with %d.
        done += StrPrintf(" %ld", report.m_nValue);
        break;
    case OControlCommand::Profile:
        done += " " + report.m_strValue;
        // Written but not committed still counts as done, with the reason it will not survive a
        // restart.
        if (!outcome.m_bCommitted)
            done += ", but not kept through a power cycle: " + LineFaultText(fault);
        break;
    case OControlCommand::Clock:
    {
        // The unit time travels in a long and is cut to 32 bits before formatting as date and
        // time.
        const uint32_t time = uint32_t(report.m_nValue);
        done += " " + FormatDate(time) + " " + FormatTime(time);
        break;
    }
    default:
        break;
    }
    return done;
}

std::string ResetTotalsQuestion(int unit, const std::string& meterId)
{
    // A blank meter ID leaves out the parenthesis entirely.
    const std::string id = Trimmed(meterId);
    return StrPrintf("Reset the non-resettable pulse totals of unit %d", unit) +
           (id.empty() ? std::string() : " (meter ID " + Cp1252ToUtf8(id) + ")") +
           "?\n\nThis cannot be undone.";
}

std::string DownloadResultText(int unit, bool online, bool read, const OLineFault& fault)
{
    if (!online)
        return StrPrintf("Configuration not read from unit %d: offline", unit);
    if (!read)
        return StrPrintf("Configuration not completely read from unit %d: ", unit) +
               LineFaultText(fault);
    return StrPrintf("Configuration read from unit %d", unit);
}

std::string UploadResultText(const OUploadReport& r, const OLineFault& fault)
{
    if (!r.m_bOnline)
        return StrPrintf("Configuration not sent to unit %d: offline", r.m_nUnit);
    if (!r.m_bSent)
        return StrPrintf("Configuration not completely sent to unit %d: ", r.m_nUnit) +
               LineFaultText(fault);
    std::string sent = StrPrintf("Configuration sent to unit %d", r.m_nUnit);
    if (!r.m_bCommitted)
        return sent + ", but not kept through a power cycle: " + LineFaultText(fault);
    // Nothing was read back, so the plain text is all that can be said.
    if (!r.m_bVerified)
        return sent;
    if (!r.m_bReadBack)
        return sent + "; the read-back failed: " + LineFaultText(fault);
    // 1 gives "did not take 1 setting", 3 gives "did not take 3 settings".
    if (r.m_nRefused > 0)
        return sent + StrPrintf("; the unit did not take %d setting%s", r.m_nRefused,
                                r.m_nRefused == 1 ? "" : "s");
    return sent + " and read back";
}

std::string CalibrationResultText(OCalib420Channel channel, int unit, bool online, bool written,
                                  float gain, float offset, const OLineFault& fault)
{
    // Any channel other than Input and Output1 is named output 2.
    const char* what = channel == OCalib420Channel::Input     ? "4-20 mA input calibration"
                       : channel == OCalib420Channel::Output1 ? "4-20 mA output 1 calibration"
                                                              : "4-20 mA output 2 calibration";
    if (!online)
        return StrPrintf("%s not sent to unit %d: offline", what, unit);
    if (!written)
        return StrPrintf("%s not sent to unit %d: ", what, unit) + LineFaultText(fault);
    // As the wizard shows them.
    return StrPrintf("%s sent to unit %d: gain ", what, unit) + FormatNumber("%.6f", double(gain)) +
           ", offset " + FormatNumber("%.6e", double(offset));
}

std::string ValueResultText(bool write, int unit, const ORegisterDef& def, const std::string& value,
                            bool online, bool done, const OLineFault& fault)
{
    // E.g. address 5151 with description "Current Batch: Ticket number   " gives 5151 "Current
    // Batch: Ticket number".
    const std::string subject = StrPrintf("%u \"", unsigned(def.m_nAddress)) +
                                Cp1252ToUtf8(Trimmed(def.m_pszDescription)) + "\"";
    // A done write-only register never shows its value, whether the request was a read or a write.
    if (done && def.m_nAccess == RA_WRITE_ONLY)
        return subject + StrPrintf(" written to unit %d", unit);
    if (done)
        return subject + StrPrintf(write ? " written to unit %d: " : " read from unit %d: ", unit) +
               Cp1252ToUtf8(value);
    // The line's fault is used only while online; otherwise the reason is "offline".
    return subject +
           StrPrintf(write ? " not written to unit %d: " : " not read from unit %d: ", unit) +
           (online ? LineFaultText(fault) : std::string("offline"));
}
