// What a command says when it is done: the status-bar texts of the control
// actions, the transfers, the 4-20 wizard and the Value Editor, and the
// line's settings in words, as tables of cases.
#include "ui/OResultTexts.h"
#include "calibration/OCalib420Wizard.h"
#include "comm/OCommSettings.h"
#include "comm/OLineDescription.h"
#include "config/ORegisterMap.h"
#include "config/Units.h"
#include "security/OControlActions.h"

#include <gtest/gtest.h>

namespace
{
// Most cases only vary the online and written flags. The defaults stand for no ticket read (-1),
// no refusal text, not reloaded and committed.
OControlOutcome Outcome(bool online, bool written, int ticket = -1, std::string refusal = "",
                        bool reloaded = false, bool committed = true)
{
    OControlOutcome o;
    o.m_bOnline = online;
    o.m_bWritten = written;
    o.m_nTicket = ticket;
    o.m_strRefusal = std::move(refusal);
    o.m_bReloaded = reloaded;
    o.m_bCommitted = committed;
    return o;
}

// The default fault describes itself as "no acknowledgement", but a control action that succeeds
// with it appends no fault text. Exception 2 is the Modbus illegal data address.
const OLineFault kOk{};
const OLineFault kNoAnswer{OLineResult::NoAnswer, 0};
const OLineFault kIllegalAddress{OLineResult::Exception, 2};
const char* const kWM = "Current password does not have weights and measures permission.";

// Each line result has a fixed phrase; an exception adds its code and the code's name.
TEST(OResultTexts, LineFaults)
{
    const struct
    {
        OLineFault m_Fault;
        const char* m_pszText;
    } cases[] = {
        {kOk, "no acknowledgement"},
        {kNoAnswer, "no answer"},
        {{OLineResult::CheckError, 0}, "check error"},
        {kIllegalAddress, "the unit refused the request: exception 2 (illegal data address)"},
        {{OLineResult::Cancelled, 0}, "cancelled"},
        {{OLineResult::DeviceGone, 0}, "device gone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineFaultText(c.m_Fault), c.m_pszText);
}

// The cases show the order of the rules. Offline wins over any fault, so the offline end-batch
// case says "offline" despite kNoAnswer. A write that did not happen names the refusal if there is
// one, and the fault otherwise. A refusal is not shown when the action succeeded.
TEST(OResultTexts, ControlActions)
{
    using C = OControlCommand;
    // The clock case expects this instant as "07/04/31 00:30:07", that is month, day, two-digit
    // year and then the time.
    const uint32_t time = DateToSeconds(2031, 7, 4, 0, 30, 7);
    const struct
    {
        const char* m_pszName;
        OControlReport m_Report;
        OControlOutcome m_Outcome;
        OLineFault m_Fault;
        const char* m_pszText;
    } cases[] = {
        {"end batch",
         {C::EndBatch, 1},
         Outcome(true, true, 1211),
         kOk,
         "Batch ended on unit 1: ticket 1211"},
        {"end batch, ticket not read",
         {C::EndBatch, 3},
         Outcome(true, true),
         kOk,
         "Batch ended on unit 3"},
        {"end batch, no level",
         {C::EndBatch, 1},
         Outcome(true, false, -1, "Current password does not have end batch permission."),
         kOk,
         "Batch not ended on unit 1: Current password does not have end batch permission."},
        {"end batch, silent unit",
         {C::EndBatch, 1},
         Outcome(true, false, 1211),
         kNoAnswer,
         "Batch not ended on unit 1: no answer"},
        {"end batch, offline",
         {C::EndBatch, 1},
         Outcome(false, false),
         kNoAnswer,
         "Batch not ended on unit 1: offline"},
        {"clear latched alarms",
         {C::ClearLatchedAlarms, 2},
         Outcome(true, true),
         kOk,
         "Latched alarms cleared on unit 2"},
        {"clear latched alarms, refused",
         {C::ClearLatchedAlarms, 2},
         Outcome(true, false),
         kIllegalAddress,
         "Latched alarms not cleared on unit 2: the unit refused the request: exception 2 "
         "(illegal data address)"},
        {"reset totals",
         {C::ResetTotals, 1},
         Outcome(true, true),
         kOk,
         "Non-resettable pulse totals reset on unit 1"},
        {"reset totals, offline",
         {C::ResetTotals, 1},
         Outcome(false, false),
         kOk,
         "Non-resettable pulse totals not reset on unit 1: offline"},
        {"ticket",
         {C::Ticket, 1, 555},
         Outcome(true, true, 555),
         kOk,
         "Ticket number of unit 1 set to 555"},
        {"ticket, taken without W&M",
         {C::Ticket, 1, 555},
         Outcome(true, true, 555, kWM, true),
         kOk,
         "Ticket number of unit 1 set to 555"},
        {"ticket, kept by the unit",
         {C::Ticket, 1, 555},
         Outcome(true, true, 12, kWM, true),
         kOk,
         "Ticket number of unit 1 not changed, it is 12: Current password does not have weights "
         "and measures permission."},
        {"ticket, not read back",
         {C::Ticket, 1, 555},
         Outcome(true, true, 555, kWM, false),
         kOk,
         "Ticket number 555 sent to unit 1, not read back: Current password does not have "
         "weights and measures permission."},
        {"ticket, no level",
         {C::Ticket, 1, 555},
         Outcome(true, false, 12, kWM, true),
         kOk,
         "Ticket number of unit 1 not set: Current password does not have weights and measures "
         "permission."},
        {"profile",
         {C::Profile, 1, 2, "3 : Jet"},
         Outcome(true, true),
         kOk,
         "Active profile of unit 1 set to 3 : Jet"},
        {"profile, not committed",
         {C::Profile, 1, 2, "3"},
         Outcome(true, true, -1, "", false, false),
         kNoAnswer,
         "Active profile of unit 1 set to 3, but not kept through a power cycle: no answer"},
        {"profile, no W&M",
         {C::Profile, 1, 2, "3"},
         Outcome(true, false, -1, kWM, true),
         kOk,
         "Active profile of unit 1 not changed: Current password does not have weights and "
         "measures permission."},
        {"clock",
         {C::Clock, 1, long(time)},
         Outcome(true, true),
         kOk,
         "Clock of unit 1 set to 07/04/31 00:30:07"},
        {"clock, silent",
         {C::Clock, 1, long(time)},
         Outcome(true, false),
         kNoAnswer,
         "Clock of unit 1 not set: no answer"},
        {"rtc from clock",
         {C::RtcFromClock, 1},
         Outcome(true, true),
         kOk,
         "Real-time clock of unit 1 set from its system clock"},
        {"clock from rtc",
         {C::ClockFromRtc, 1},
         Outcome(true, false),
         kNoAnswer,
         "System clock of unit 1 not set: no answer"},
    };
    // For a ticket, the number read back is compared with the one asked for. If they match after a
    // reload, the ticket is set. If they differ, it is "not changed" and the read number is shown.
    // Without a reload it is "sent, not read back". If nothing was written, it is "not set". A
    // profile that was written but not committed is reported as not kept through a power cycle.
    for (const auto& c : cases)
        EXPECT_EQ(ControlResultText(c.m_Report, c.m_Outcome, c.m_Fault), c.m_pszText)
            << c.m_pszName;
}

TEST(OResultTexts, ResetTotalsQuestionNamesTheUnit)
{
    // Trailing blanks of the meter ID are dropped, and an empty meter ID leaves out the whole
    // parenthesis.
    EXPECT_EQ(ResetTotalsQuestion(1, "M-204   "),
              "Reset the non-resettable pulse totals of unit 1 (meter ID M-204)?\n\nThis "
              "cannot be undone.");
    EXPECT_EQ(ResetTotalsQuestion(7, ""),
              "Reset the non-resettable pulse totals of unit 7?\n\nThis cannot be undone.");
}

TEST(OResultTexts, Transfers)
{
    // The arguments after the unit are online and complete. A partial read names the fault, and
    // offline wins over the fault.
    EXPECT_EQ(DownloadResultText(1, true, true, kOk), "Configuration read from unit 1");
    EXPECT_EQ(DownloadResultText(1, true, false, kNoAnswer),
              "Configuration not completely read from unit 1: no answer");
    EXPECT_EQ(DownloadResultText(4, false, false, kOk),
              "Configuration not read from unit 4: offline");

    // Upload cases run from best to worst. Offline says only "offline". A send that stopped part
    // way names the fault. A send that was not committed is not kept through a power cycle. After
    // a verify, a failed read-back names the fault, a refused count is shown in singular or
    // plural, and otherwise "and read back" is added. With no verify the text says only "sent".
    const struct
    {
        const char* m_pszName;
        OUploadReport m_Report; // unit, online, sent, committed, verified, read back, refused
        OLineFault m_Fault;
        const char* m_pszText;
    } cases[] = {
        {"sent", {1, true, true, true, false, false, 0}, kOk, "Configuration sent to unit 1"},
        {"sent and verified",
         {1, true, true, true, true, true, 0},
         kOk,
         "Configuration sent to unit 1 and read back"},
        {"one refused",
         {1, true, true, true, true, true, 1},
         kOk,
         "Configuration sent to unit 1; the unit did not take 1 setting"},
        {"three refused",
         {1, true, true, true, true, true, 3},
         kOk,
         "Configuration sent to unit 1; the unit did not take 3 settings"},
        {"read-back failed",
         {1, true, true, true, true, false, 0},
         kNoAnswer,
         "Configuration sent to unit 1; the read-back failed: no answer"},
        {"not committed",
         {1, true, true, false, false, false, 0},
         kNoAnswer,
         "Configuration sent to unit 1, but not kept through a power cycle: no answer"},
        {"stopped part way",
         {1, true, false, false, false, false, 0},
         kIllegalAddress,
         "Configuration not completely sent to unit 1: the unit refused the request: exception 2 "
         "(illegal data address)"},
        {"offline",
         {2, false, false, false, false, false, 0},
         kOk,
         "Configuration not sent to unit 2: offline"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadResultText(c.m_Report, c.m_Fault), c.m_pszText) << c.m_pszName;
}

TEST(OResultTexts, CalibrationAndValues)
{
    // The gain is printed with six decimals and the offset in exponent form with a three-digit
    // exponent, so -12.5 appears as -1.250000e+001.
    EXPECT_EQ(CalibrationResultText(OCalib420Channel::Output1, 1, true, true, 1.0005f, -12.5f, kOk),
              "4-20 mA output 1 calibration sent to unit 1: gain 1.000500, offset -1.250000e+001");
    EXPECT_EQ(CalibrationResultText(OCalib420Channel::Input, 2, true, false, 1, 0, kNoAnswer),
              "4-20 mA input calibration not sent to unit 2: no answer");
    EXPECT_EQ(CalibrationResultText(OCalib420Channel::Output2, 2, false, false, 1, 0, kOk),
              "4-20 mA output 2 calibration not sent to unit 2: offline");

    // The arguments are: whether this is a write, the unit, the register definition, the value
    // text, online and done. The title comes from the register map, and the value follows the
    // colon only when the action succeeded.
    const ORegisterDef& ticket = *ORegisterMap::FindByAddress(5151);
    EXPECT_EQ(ValueResultText(true, 1, ticket, "1211", true, true, kOk),
              "5151 \"Current Batch: Ticket number\" written to unit 1: 1211");
    EXPECT_EQ(ValueResultText(false, 1, ticket, "", true, false, kNoAnswer),
              "5151 \"Current Batch: Ticket number\" not read from unit 1: no answer");
    // The table's trailing blank goes.
    EXPECT_EQ(ValueResultText(true, 3, *ORegisterMap::FindByAddress(5705), "", false, false, kOk),
              "5705 \"Present Values: Set Time (Seconds)\" not written to unit 3: offline");
    // A text in the unit's code page shows as such.
    EXPECT_EQ(
        ValueResultText(false, 1, *ORegisterMap::FindByAddress(1102), "Caf\xE9", true, true, kOk),
        "1102 \"General: Company name\" read from unit 1: Caf\xC3\xA9");
    // What the unit never gives back (a password) is not repeated.
    EXPECT_EQ(
        ValueResultText(true, 1, *ORegisterMap::FindByAddress(1037), "secret", true, true, kOk),
        "1037 \"Security: Supervisor password\" written to unit 1");
}

TEST(OLineDescription, SettingsInWords)
{
    const struct
    {
        OFraming m_eFraming;
        int m_nBaudIndex;
        int m_nDataBits;
        OParity m_eParity;
        int m_nUnit;
        const char* m_pszText;
    } cases[] = {
        {OFraming::Ascii, 4, 7, OParity::Odd, 1,
         "ASCII, 19200 baud, 7 data bits, odd parity, unit 1"},
        {OFraming::Rtu, 3, 8, OParity::None, 247,
         "RTU, 9600 baud, 8 data bits, no parity, unit 247"},
        {OFraming::Ascii, 0, 7, OParity::Even, 0,
         "ASCII, 1200 baud, 7 data bits, even parity, unit 0"},
    };
    for (const auto& c : cases)
    {
        // The baud index is a position in a rate table: 0 is 1200, 3 is 9600 and 4 is 19200. Unit
        // IDs 0 and 247 are printed as given.
        OCommSettings s;
        s.m_nModbusType = c.m_eFraming;
        s.m_nBaudIndex = c.m_nBaudIndex;
        s.m_nDataBits = c.m_nDataBits;
        s.m_nParity = c.m_eParity;
        s.m_nUnitId = c.m_nUnit;
        EXPECT_EQ(DescribeLineSettings(s), c.m_pszText);
    }
}

} // namespace
