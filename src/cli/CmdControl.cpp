// vornctl control: the Control Options of the desktop program without a
// dialog. The same rules: an action whose button the dialog would disable
// for the mask is refused, and a level the action's own loop asks for that
// is missing ends it (there is nobody to type a better password); either
// exits 1 with the operation's message. Done, it prints what the desktop
// program's status bar would say ("Batch ended on unit 1: ticket 1211").
#include "CliCommon.h"
#include "CliUnit.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "security/OControlActions.h"
#include "security/OLogOn.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"
#include "ui/OResultTexts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int RunControlCommand(OCliArgs& args);

namespace
{

constexpr int kWMWriteProtectRegister = 1149;
constexpr int kMeterIdRegister = 1142;

enum class OAction
{
    EndBatch,
    ClearAlarms,
    ResetTotals,
    Profile,
    Ticket,
    SetClock,
};

bool ParseNumber(const std::string& text, long lo, long hi, long& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS", a local time the unit's calendar holds; `why` says
// which part it does not.
bool ParseLocalTime(const std::string& text, std::tm& local, std::string& why)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month,
                                         &day, &hour, &minute, &second, &tail) != 6)
        return false;
    // The Time & Date dialog's own check.
    const OClockFault fault = ClockTimeFault(year, month, day, hour, minute, second);
    if (fault.m_ePart != OClockPart::None)
    {
        why = fault.m_strMessage;
        return false;
    }
    local = std::tm{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    return true;
}

// The level that enables the action's button in the dialog (-1: none).
int EnablingLevel(OAction action, bool wmWriteProtect)
{
    switch (action)
    {
    case OAction::Profile:
    case OAction::Ticket:
        return LEVEL_WEIGHTS_MEASURES;
    case OAction::EndBatch:
        return LEVEL_END_BATCH;
    case OAction::ResetTotals:
        return wmWriteProtect ? LEVEL_WEIGHTS_MEASURES : LEVEL_RESET_TOTALIZER;
    case OAction::SetClock:
        return wmWriteProtect ? LEVEL_WEIGHTS_MEASURES : LEVEL_DATE_TIME;
    default:
        return -1;
    }
}

bool Enabled(OAction action, const OControlEnabling& e)
{
    switch (action)
    {
    case OAction::Profile:
        return e.m_bChangeProfile;
    case OAction::Ticket:
        return e.m_bChangeTicket;
    case OAction::EndBatch:
        return e.m_bEndBatch;
    case OAction::ResetTotals:
        return e.m_bResetTotals;
    case OAction::SetClock:
        return e.m_bClockFromPc;
    default:
        return true;
    }
}

// The outcome as an exit status: offline and failed writes say why the line
// failed, a missing level gives its message; success prints the result.
int Finish(const OControlOutcome& outcome, OCliSession& session, const OControlReport& report)
{
    if (!outcome.m_bOnline)
        return Fail(session.FailureText());
    if (!outcome.m_strRefusal.empty() && !outcome.m_bWritten)
        return Fail(outcome.m_strRefusal);
    if (!outcome.m_bWritten)
        return Fail(session.FailureText());
    const std::string text = ControlResultText(report, outcome, LastLineFault(session.Master()));
    // A profile the unit would forget at its next power cycle is no success.
    if (report.m_eCommand == OControlCommand::Profile && !outcome.m_bCommitted)
        return Fail(text);
    std::printf("%s\n", text.c_str());
    return kExitSuccess;
}

const char* const kControlUsage =
    "control takes end-batch, clear-alarms, reset-totals, profile 1|2|3, ticket N (0..65535) "
    "or set-clock [now|YYYY-MM-DDTHH:MM:SS]";

} // namespace

int RunControlCommand(OCliArgs& args)
{
    OCliSession session;
    OCliPassword password;
    if (int status = password.TakeOptions(args); status != kExitSuccess)
        return status;
    if (int status = session.ParseOptions(args); status != kExitSuccess)
        return status;
    if (args.Empty())
        return UsageError(kControlUsage);

    // The action and its value are checked before the line is touched.
    const std::string name = args.Take();
    OAction action;
    long value = 0;
    std::tm clockTime{};
    bool clockNow = true;
    if (name == "end-batch")
        action = OAction::EndBatch;
    else if (name == "clear-alarms")
        action = OAction::ClearAlarms;
    else if (name == "reset-totals")
        action = OAction::ResetTotals;
    else if (name == "profile" || name == "ticket")
    {
        action = name == "profile" ? OAction::Profile : OAction::Ticket;
        if (args.Empty() || !ParseNumber(args.Take(), action == OAction::Profile ? 1 : 0,
                                         action == OAction::Profile ? 3 : 65535, value))
            return UsageError(action == OAction::Profile ? "profile takes a number from 1 to 3"
                                                         : "ticket takes a number from 0 to 65535");
    }
    else if (name == "set-clock")
    {
        action = OAction::SetClock;
        if (!args.Empty())
        {
            const std::string when = args.Take();
            clockNow = when == "now";
            std::string why;
            if (!clockNow && !ParseLocalTime(when, clockTime, why))
                return UsageError("set-clock takes now or a local time YYYY-MM-DDTHH:MM:SS "
                                  "from 1970 to 2099, not '" +
                                  when + "'" + (why.empty() ? "" : ": " + why));
        }
    }
    else
        return UsageError(kControlUsage);
    if (!args.Empty())
        return UsageError("control " + name + ": unexpected '" + args.Take() + "'");

    if (!session.Prepare())
        return kExitFailure;
    if (!session.Connect())
        return Fail(session.FailureText());
    OUnitSession& unit = session.Unit();
    if (password.Given())
    {
        std::string text, error;
        if (!password.Get(text, error))
            return Fail(error);
        if (!LogOn(unit, text))
            return Fail(session.FailureText());
    }

    // What the dialog would show: the mask and the W&M write protection,
    // read from the meter ID on (in the same request) for the change history.
    if (!ReadPasswordMask(unit) ||
        !unit.Line().ReadRegisters(unit, kMeterIdRegister,
                                   kWMWriteProtectRegister - kMeterIdRegister + 1))
        return Fail(session.FailureText());
    const uint16_t mask = CurrentPasswordMask(unit);
    const bool wmProtect = unit.Images().m_Config.m_General.m_bWMWriteProtect != 0;
    if (!Enabled(action, ControlEnabling(mask, wmProtect)))
        return Fail(MissingLevelMessage(EnablingLevel(action, wmProtect), mask));

    OControlReport report;
    report.m_nUnit = unit.m_iPcUnitId;
    report.m_nValue = value;
    switch (action)
    {
    case OAction::EndBatch:
        report.m_eCommand = OControlCommand::EndBatch;
        return Finish(EndBatch(unit), session, report);
    case OAction::ClearAlarms:
        report.m_eCommand = OControlCommand::ClearLatchedAlarms;
        return Finish(ClearLatchedAlarms(unit), session, report);
    case OAction::ResetTotals:
        report.m_eCommand = OControlCommand::ResetTotals;
        return Finish(ResetTotals(unit), session, report);
    case OAction::Profile:
        report.m_eCommand = OControlCommand::Profile;
        report.m_strValue = ProfileListTexts(unit.Images().m_Config)[size_t(value - 1)];
        return Finish(ChangeActiveProfile(unit, int16_t(value - 1)), session, report);
    case OAction::Ticket:
    {
        report.m_eCommand = OControlCommand::Ticket;
        const OControlOutcome outcome = ChangeTicketNumber(unit, uint16_t(value));
        // Read back when weights & measures was missing: the unit's word counts.
        if (outcome.m_bWritten && outcome.m_bReloaded &&
            unit.Images().m_CurrentBatch.m_Batch.m_nTicket != uint16_t(value))
            return Fail(outcome.m_strRefusal);
        return Finish(outcome, session, report);
    }
    case OAction::SetClock:
    {
        report.m_eCommand = OControlCommand::Clock;
        OControlOutcome outcome;
        if (!MayUpdateClockFromPc(unit, outcome))
            return Finish(outcome, session, report);
        if (clockNow)
        {
            const std::time_t now = std::time(nullptr);
            localtime_r(&now, &clockTime);
        }
        // The fields the Time & Date dialog would show, sent as its OK sends them.
        const uint32_t unitTime = UnitTimeOf(ClockFieldsFrom(clockTime));
        report.m_nValue = long(unitTime);
        return Finish(SendUnitTime(unit, unitTime), session, report);
    }
    }
    return kExitFailure;
}
