/*
 * Carries out the operator's control actions on a unit and records each one in the change history.
 * Each action sets a field in the unit's images and then writes one register; the writes are given
 * only an address and a count, so the value travels through the images. Password-guarded actions
 * first run the permission prompt, then check that the line is still online and the level is held.
 * Around each write, an OAuditCapture reads the watched registers before, and CommitAction reads
 * them back only when the unit acknowledged. OControlOutcome tells the caller whether the unit was
 * online, whether the write and any follow-up succeeded, and why a level was refused. The clock
 * helpers convert between 12-hour fields, struct tm and unit seconds, and check those values field
 * by field.
 */
#include "security/OControlActions.h"
#include "app/Cp1252.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigImage.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "config/Units.h"
#include "security/OAuditTrail.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"

#include <cstring>

namespace
{
// Wait in milliseconds before a request that follows directly after another one on the line.
constexpr int kPauseMs = 100;

// True when the unit's current password mask grants level.
bool Has(const OUnitSession& unit, int level)
{
    return HasLevel(CurrentPasswordMask(unit), level);
}

// A flag is set to 1 in its present-values field, then its one register-map
// entry is written.
bool WriteFlag(OUnitSession& unit, int32_t& flag, int address)
{
    // The flag is set first, because the write takes only the address and count and so sends what
    // the images hold.
    flag = 1;
    return unit.Line().WriteRegisters(unit, address, 1);
}

// The ticket number the unit has now, read once without a dialog into the
// current batch; -1 when it did not come.
void ReadTicketBefore(OUnitSession& unit, OControlOutcome& outcome)
{
    // If the read fails, it returns without touching outcome, so m_nTicket keeps the value it was
    // built with.
    uint8_t data[8] = {};
    if (!unit.Line().ReadReg(unit, REG_TICKET_NUMBER, data, 1))
        return;
    const auto lock = unit.Lock();
    // Decoding and the read of the decoded ticket both happen under the session lock, using the
    // line's byte count.
    ORegisterMap::Decode(unit.Images(), REG_TICKET_NUMBER, 1, data,
                         size_t(unit.Line().GetByteCount()));
    outcome.m_nTicket = unit.Images().m_CurrentBatch.m_Batch.m_nTicket;
}

// What the change history watches of the actions: the unit's clock and its
// non-resettable pulse totals.
constexpr int kUnitClockRegister = 5158;
constexpr int kForwardTotalRegister = 5161;
constexpr int kReverseTotalRegister = 5163;

// The record of a one-shot flag in the change history: the action's name
// and the unit's values it changes (0: none), read before and after.
struct OFlagRecord
{
    // Becomes the action name of the record.
    const char* m_pszAction;
    // Up to two watched registers; an entry of 0 is skipped.
    int m_nWatched[2];
};

// The record of an action that wrote `address`: the values watched read
// back (when the unit acknowledged), the value sent, appended.
void CommitAction(OAuditCapture& capture, bool written, int address, const std::string& sent)
{
    // Without an acknowledgement nothing is read back, so after values stay unknown; the sent
    // value is recorded either way. Commit raises its own failure through the failure handler.
    if (capture.Written(written))
        capture.ReadAfter();
    capture.SetSent(address, sent);
    capture.Commit();
}

// The pattern of the guarded one-shot flags: the loop for the level, then
// the flag when online with the level (`before` first, when given).
OControlOutcome GuardedFlag(OUnitSession& unit, int level, const char* message, int32_t& flag,
                            int address, const OFlagRecord& record,
                            void (*before)(OUnitSession&, OControlOutcome&) = nullptr)
{
    // The order is: prompt, online check, level check, then the optional before hook, before
    // values and the write. A missing level gives the refusal text and no traffic.
    OControlOutcome outcome;
    PromptUntilPermitted(unit, level, message);
    outcome.m_bOnline = unit.IsOnline();
    if (!outcome.m_bOnline)
        return outcome;
    if (Has(unit, level))
    {
        // Runs before the capture, so a hook such as ReadTicketBefore reports the value the unit
        // held before the action.
        if (before)
            before(unit, outcome);
        OAuditCapture capture(unit, record.m_pszAction);
        for (int watched : record.m_nWatched)
            if (watched != 0)
                capture.ReadBefore(watched);
        outcome.m_bWritten = WriteFlag(unit, flag, address);
        CommitAction(capture, outcome.m_bWritten, address, "1");
    }
    else
        outcome.m_strRefusal = MissingLevelMessage(level, CurrentPasswordMask(unit));
    return outcome;
}
} // namespace

// Profile and ticket always need weights & measures. With write protection on, resetting totals
// and setting the clock need it too, in place of their own levels; for example, a mask with
// reset-totalizer but without weights & measures leaves reset disabled under protection.
OControlEnabling ControlEnabling(uint16_t mask, bool wmWriteProtect)
{
    OControlEnabling e;
    const bool wm = HasLevel(mask, LEVEL_WEIGHTS_MEASURES);
    e.m_bChangeProfile = wm;
    e.m_bChangeTicket = wm;
    e.m_bEndBatch = HasLevel(mask, LEVEL_END_BATCH);
    e.m_bResetTotals = wmWriteProtect ? wm : HasLevel(mask, LEVEL_RESET_TOTALIZER);
    e.m_bClockFromPc = wmWriteProtect ? wm : HasLevel(mask, LEVEL_DATE_TIME);
    return e;
}

// Any other level gives an empty message.
std::string MissingLevelMessage(int level, uint16_t mask)
{
    switch (level)
    {
    case LEVEL_WEIGHTS_MEASURES:
        return WeightsMeasuresMessage(mask);
    case LEVEL_END_BATCH:
        return kMsgNoEndBatch;
    case LEVEL_RESET_TOTALIZER:
        return kMsgNoResetTotalizer;
    case LEVEL_DATE_TIME:
        return kMsgNoDateTime;
    case LEVEL_SECURITY_CODES:
        return kMsgNoPasswordEditor;
    default:
        return std::string();
    }
}

OControlOutcome ChangeActiveProfile(OUnitSession& unit, int16_t profile)
{
    OControlOutcome outcome;
    // Set before the prompt so the write below sends the chosen profile from the images.
    unit.Images().m_Config.m_Flow.m_nActiveProfile = profile;
    PromptForWeightsMeasures(unit);
    outcome.m_bOnline = unit.IsOnline();
    if (outcome.m_bOnline && Has(unit, LEVEL_WEIGHTS_MEASURES))
    {
        const std::vector<std::string> names = ProfileListTexts(unit.Images().m_Config);
        // The detail is the profile's list text, or the number plus one when profile falls outside
        // the list (profile 9 with 8 names gives "10"); the sent value is the raw profile number.
        OAuditCapture capture(unit, "profile",
                              profile >= 0 && size_t(profile) < names.size()
                                  ? names[size_t(profile)]
                                  : std::to_string(profile + 1));
        capture.ReadBefore(REG_ACTIVE_RECIPE);
        outcome.m_bWritten = unit.Line().WriteRegisters(unit, REG_ACTIVE_RECIPE, 1);
        if (unit.IsOnline())
        {
            // The new profile survives a power cycle.
            unit.Images().m_PresentValues.m_nEepromState = 1;
            // The EEPROM-state write goes only while the line is online; if it fails or is
            // skipped, m_bCommitted stays false and the record is marked incomplete.
            Clock().SleepMs(kPauseMs);
            outcome.m_bCommitted = unit.Line().WriteRegisters(unit, REG_EEPROM_STATE, 1);
        }
        // Not kept through a power cycle: the change stopped part-way.
        if (!outcome.m_bCommitted)
            capture.SetIncomplete();
        CommitAction(capture, outcome.m_bWritten, REG_ACTIVE_RECIPE, std::to_string(profile));
    }
    // Runs whenever the level is missing, so the images and the list show the unit's own profile
    // again.
    if (!Has(unit, LEVEL_WEIGHTS_MEASURES) && unit.IsOnline())
    {
        // The list shows the unit's profile again.
        outcome.m_strRefusal =
            MissingLevelMessage(LEVEL_WEIGHTS_MEASURES, CurrentPasswordMask(unit));
        Clock().SleepMs(kPauseMs);
        outcome.m_bReloaded = unit.Line().ReadRegisters(unit, REG_ACTIVE_RECIPE, 1);
    }
    return outcome;
}

OControlOutcome ChangeTicketNumber(OUnitSession& unit, uint16_t ticket)
{
    OControlOutcome outcome;
    unit.Images().m_CurrentBatch.m_Batch.m_nTicket = ticket;
    // The line is opened before the prompt so the prompt can talk to the unit.
    unit.Line().EnsureOpen(unit);
    PromptForWeightsMeasures(unit);
    outcome.m_bOnline = unit.IsOnline();
    // The loop asks for weights & measures, the write goes with parameter
    // entry: the unit decides, and the read-back shows what it kept.
    if (outcome.m_bOnline && Has(unit, LEVEL_PARAMETER_ENTRY))
    {
        OAuditCapture capture(unit, "ticket");
        capture.ReadBefore(REG_TICKET_NUMBER);
        outcome.m_bWritten = unit.Line().WriteRegisters(unit, REG_TICKET_NUMBER, 1);
        CommitAction(capture, outcome.m_bWritten, REG_TICKET_NUMBER, std::to_string(ticket));
    }
    // The requested ticket is reported only when the write was acknowledged.
    if (outcome.m_bWritten)
        outcome.m_nTicket = ticket;
    if (!Has(unit, LEVEL_WEIGHTS_MEASURES) && unit.IsOnline())
    {
        outcome.m_strRefusal =
            MissingLevelMessage(LEVEL_WEIGHTS_MEASURES, CurrentPasswordMask(unit));
        Clock().SleepMs(kPauseMs);
        outcome.m_bReloaded = unit.Line().ReadRegisters(unit, REG_TICKET_NUMBER, 1);
        // -1 tells the caller the reload failed and the ticket number is not known.
        outcome.m_nTicket =
            outcome.m_bReloaded ? int(unit.Images().m_CurrentBatch.m_Batch.m_nTicket) : -1;
    }
    return outcome;
}

OControlOutcome EndBatch(OUnitSession& unit)
{
    // Reads the ticket first, so the outcome carries the ticket of the batch being ended; the
    // record watches the same register.
    return GuardedFlag(unit, LEVEL_END_BATCH, kMsgNoEndBatch,
                       unit.Images().m_PresentValues.m_bEndBatch, REG_END_BATCH,
                       {"end-batch", {REG_TICKET_NUMBER, 0}}, &ReadTicketBefore);
}

OControlOutcome ResetTotals(OUnitSession& unit)
{
    // Watches both pulse totals, so the record shows them before and after the reset.
    return GuardedFlag(unit, LEVEL_RESET_TOTALIZER, kMsgNoResetTotalizer,
                       unit.Images().m_PresentValues.m_bTotalizerRestart, REG_RESET_TOTALS,
                       {"reset-totals", {kForwardTotalRegister, kReverseTotalRegister}});
}

// No password level is checked and no value is watched, so the record holds only the value sent.
OControlOutcome ClearLatchedAlarms(OUnitSession& unit)
{
    OControlOutcome outcome;
    unit.Line().EnsureOpen(unit);
    outcome.m_bOnline = unit.IsOnline();
    if (outcome.m_bOnline)
    {
        OAuditCapture capture(unit, "clear-alarms");
        outcome.m_bWritten =
            WriteFlag(unit, unit.Images().m_PresentValues.m_bResetLatchedAlarms, REG_CLEAR_LATCHED);
        CommitAction(capture, outcome.m_bWritten, REG_CLEAR_LATCHED, "1");
    }
    return outcome;
}

bool ReadControlFields(OUnitSession& unit)
{
    if (!unit.IsOnline())
        return false;
    // The ticket read is skipped when the profile read fails or the line drops, because && stops
    // at the first false.
    Clock().SleepMs(kPauseMs);
    return unit.Line().ReadRegisters(unit, REG_ACTIVE_RECIPE, 1) && unit.IsOnline() &&
           unit.Line().ReadRegisters(unit, REG_TICKET_NUMBER, 1);
}

OControlOutcome UpdateRtcFromClock(OUnitSession& unit)
{
    unit.Line().EnsureOpen(unit);
    // The line is opened before GuardedFlag so its prompt and online check see the unit.
    return GuardedFlag(unit, LEVEL_DATE_TIME, kMsgNoDateTime,
                       unit.Images().m_PresentValues.m_bSetRtc, REG_SET_RTC,
                       {"rtc-from-clock", {kUnitClockRegister, 0}});
}

OControlOutcome UpdateClockFromRtc(OUnitSession& unit)
{
    unit.Line().EnsureOpen(unit);
    return GuardedFlag(unit, LEVEL_DATE_TIME, kMsgNoDateTime,
                       unit.Images().m_PresentValues.m_bReadRtc, REG_READ_RTC,
                       {"clock-from-rtc", {kUnitClockRegister, 0}});
}

// Resets outcome, then returns true only when the unit is online and the date-time level is held.
// SendUnitTime checks no level itself, so callers run this first.
bool MayUpdateClockFromPc(OUnitSession& unit, OControlOutcome& outcome)
{
    outcome = OControlOutcome{};
    PromptUntilPermitted(unit, LEVEL_DATE_TIME, kMsgNoDateTime);
    outcome.m_bOnline = unit.IsOnline();
    if (!outcome.m_bOnline)
        return false;
    if (Has(unit, LEVEL_DATE_TIME))
        return true;
    outcome.m_strRefusal = MissingLevelMessage(LEVEL_DATE_TIME, CurrentPasswordMask(unit));
    return false;
}

OControlOutcome SendUnitTime(OUnitSession& unit, uint32_t unitTime)
{
    OControlOutcome outcome;
    unit.Line().EnsureOpen(unit);
    outcome.m_bOnline = unit.IsOnline();
    if (!outcome.m_bOnline)
        return outcome;
    // The time goes into the images before the write, which sends it from there; the detail shows
    // it as the unit's local date and time.
    unit.Images().m_PresentValues.m_tSetTime.m_nSeconds = unitTime;
    const ODate d = SecondsToDate(unitTime);
    OAuditCapture capture(unit, "set-clock",
                          StrPrintf("%04d-%02d-%02dT%02d:%02d:%02d, the unit's local time",
                                    d.m_nYear, d.m_nMonth, d.m_nDay, d.m_nHour, d.m_nMinute,
                                    d.m_nSecond));
    // The unit's clock register is read before the write and, when the unit acknowledges, again
    // after it.
    capture.ReadBefore(kUnitClockRegister);
    outcome.m_bWritten = unit.Line().WriteRegisters(unit, REG_SET_TIME, 1);
    CommitAction(capture, outcome.m_bWritten, REG_SET_TIME, std::to_string(unitTime));
    return outcome;
}

std::vector<std::string> ProfileListTexts(const OConfigImage& config)
{
    std::vector<std::string> items;
    for (int p = 0; p < OConfigImage::kProfiles; ++p)
    {
        // The name field may lack a terminator; strnlen bounds it by the field's size.
        const char* name = config.m_Profile[p].m_szName;
        const std::string text = Cp1252ToUtf8(
            std::string_view(name, strnlen(name, sizeof config.m_Profile[p].m_szName)));
        // Numbers are one-based: profile index 2 with an empty name gives "3", and with a name
        // gives "3 : " followed by the name.
        items.push_back(text.empty() ? StrPrintf("%d", p + 1)
                                     : StrPrintf("%d : %s", p + 1, text.c_str()));
    }
    return items;
}

OClockFields ClockFieldsFrom(const std::tm& local)
{
    OClockFields f;
    // Hours 0 to 11 are AM and 12 to 23 are PM; tm_hour 0 becomes 12 AM, 12 becomes 12 PM, and 13
    // becomes 1 PM.
    f.m_nAmPm = local.tm_hour >= 12 ? 1 : 0;
    f.m_nHour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    f.m_nMinute = local.tm_min;
    f.m_nSecond = local.tm_sec;
    f.m_nDay = local.tm_mday;
    // struct tm counts months from 0 and years from 1900.
    f.m_nMonth = local.tm_mon + 1;
    f.m_nYear = local.tm_year + 1900;
    return f;
}

// 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15; an amPm other than 0 or 1 returns hour12
// unchanged.
int HourOf24(int hour12, int amPm)
{
    if (amPm == 1 && hour12 != 12)
        return hour12 + 12;
    if (amPm == 0 && hour12 == 12)
        return 0;
    return hour12;
}

uint32_t UnitTimeOf(const OClockFields& f)
{
    // No checking is done here; ClockFieldsFault is the check for these fields.
    return DateToSeconds(f.m_nYear, f.m_nMonth, f.m_nDay, HourOf24(f.m_nHour, f.m_nAmPm),
                         f.m_nMinute, f.m_nSecond);
}

// Checks the fields in order from year to second and returns the first part that fails; an empty
// fault means all pass.
OClockFault ClockTimeFault(int year, int month, int day, int hour, int minute, int second)
{
    // The unit's calendar makes every fourth year a leap year, which is the
    // Gregorian calendar from 1970 to 2099; past 2099 its time value is wrong.
    if (year < 1970 || year > 2099)
        return {OClockPart::Year, "The year must be 1970 to 2099."};
    if (month < 1 || month > 12)
        return {OClockPart::Month, "The month must be 1 to 12."};
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is already known to be 1 to 12, so the index is in range; February of 2000 gets 29
    // days and of 2001 gets 28.
    const int days = kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    if (day < 1 || day > days)
        return {OClockPart::Day,
                StrPrintf("The day must be 1 to %d in month %d of %d.", days, month, year)};
    if (hour < 0 || hour > 23)
        return {OClockPart::Hour, "The hour must be 0 to 23."};
    if (minute < 0 || minute > 59)
        return {OClockPart::Minute, "The minute must be 0 to 59."};
    if (second < 0 || second > 59)
        return {OClockPart::Second, "The second must be 0 to 59."};
    return {};
}

OClockFault ClockFieldsFault(const OClockFields& f)
{
    // The 12-hour range and the AM/PM flag are checked before conversion, because HourOf24 passes
    // bad values through unchanged.
    if (f.m_nHour < 1 || f.m_nHour > 12 || (f.m_nAmPm != 0 && f.m_nAmPm != 1))
        return {OClockPart::Hour, "The hour must be 1 to 12, AM or PM."};
    return ClockTimeFault(f.m_nYear, f.m_nMonth, f.m_nDay, HourOf24(f.m_nHour, f.m_nAmPm),
                          f.m_nMinute, f.m_nSecond);
}
