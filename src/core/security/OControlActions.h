#pragma once
// Operating the unit: the actions of the Control Options dialog, shared with
// vornctl control. Each action writes one register (normally a one-shot flag
// the unit acts on) after the permission loop of its level; the unit stays
// the final judge of every write. Also the buttons' enabling rules, the
// profile list's texts and the 12-hour clock of the Time & Date dialog.
//
// Everything here runs with polling paused (the document command bracket,
// or vornctl's only thread) and talks to the unit session it is given, through
// its line and into its images.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class OConfigImage;
class OUnitSession;

// The control registers.
enum : int
{
    REG_ACTIVE_RECIPE = 5061,
    REG_TICKET_NUMBER = 5151,
    REG_RESET_TOTALS = 5700,
    REG_CLEAR_LATCHED = 5701,
    REG_END_BATCH = 5702,
    REG_READ_RTC = 5703,
    REG_SET_RTC = 5704,
    REG_SET_TIME = 5705,
    REG_EEPROM_STATE = 5803,
};

// Which action buttons the mask enables while online ("Clear &Latched
// Alarms" and the two hidden clock buttons have no mask rule). With the
// configuration's weights-and-measures write protection, resetting the
// totals and setting the clock from the PC are enabled by weights & measures
// (bit 7) instead of their own levels (6 and 4).
struct OControlEnabling
{
    bool m_bChangeProfile = false; // 1142, bit 7
    bool m_bChangeTicket = false;  // 1143, bit 7
    bool m_bEndBatch = false;      // 1138, bit 5
    bool m_bResetTotals = false;   // 1136, bit 7 or 6
    bool m_bClockFromPc = false;   // 1141, bit 7 or 4
};
OControlEnabling ControlEnabling(uint16_t mask, bool wmWriteProtect);

// The refusal for a level missing from the mask: the weights-and-measures
// pair for level 7 (key switch or permission), the operation's own text for
// end batch (5), reset totalizer (6) and date and time (4).
std::string MissingLevelMessage(int level, uint16_t mask);

// What an action came to.
struct OControlOutcome
{
    bool m_bWritten = false;  // the register was written and the unit acknowledged it
    bool m_bOnline = false;   // the program was online when the action decided
    bool m_bReloaded = false; // the value was read back: the dialog shows the unit's again
    // Change Active Profile: the unit was told to keep it through a power cycle.
    bool m_bCommitted = false;
    // End Batch: the ticket of the batch ended, read just before; Change
    // Ticket Number: the unit's ticket number afterwards. -1: not known.
    int m_nTicket = -1;
    // When nothing was written for a missing level: the message of that level.
    std::string m_strRefusal;
};

// "Change &Active Profile": the profile index (0..2) becomes the active
// recipe of the unit's configuration; with weights & measures it is written (5061) and
// committed to EEPROM (5803). Without it, the unit's profile is read back.
OControlOutcome ChangeActiveProfile(OUnitSession& unit, int16_t profile);
// "Change &Ticket Number": the number goes into the current batch; after the
// weights-and-measures loop it is written (5151) when parameter entry is
// granted. Without weights & measures it is read back afterwards.
OControlOutcome ChangeTicketNumber(OUnitSession& unit, uint16_t ticket);
// "&End Batch" (5702, bit 5), "Re&set Non-Resettable Pulse Totals" (5700,
// bit 6), "Clear &Latched Alarms" (5701, no level). End Batch reads the
// ticket number (5151) first, so its result names the batch it ended.
OControlOutcome EndBatch(OUnitSession& unit);
OControlOutcome ResetTotals(OUnitSession& unit);
OControlOutcome ClearLatchedAlarms(OUnitSession& unit);
// What the Control Options dialog shows, read again from the unit after a
// command that may have changed it (End Batch moves the ticket on, a write
// the unit did not take leaves the old value): the active recipe (5061) and
// the ticket number (5151), after the usual pause. True when both were read;
// nothing is read offline.
bool ReadControlFields(OUnitSession& unit);
// The two hidden clock buttons (5704 and 5703, bit 4).
OControlOutcome UpdateRtcFromClock(OUnitSession& unit);
OControlOutcome UpdateClockFromRtc(OUnitSession& unit);
// "Update VORN System Clock From &PC", before its Time & Date dialog: the
// date-and-time loop. True when the dialog may be shown (online, bit 4).
bool MayUpdateClockFromPc(OUnitSession& unit, OControlOutcome& outcome);
// Time & Date OK: the time value goes to "Present Values: Set Time (Seconds) "
// (5705).
OControlOutcome SendUnitTime(OUnitSession& unit, uint32_t unitTime);

// The items of the "Active Profile" list: "%d : %s" (profile number 1..3,
// name) or "%d" for a profile without a name, in UTF-8.
std::vector<std::string> ProfileListTexts(const OConfigImage& config);

// The Time & Date dialog's fields.
struct OClockFields
{
    int m_nAmPm = 0; // 0 AM, 1 PM
    int m_nDay = 1;
    int m_nHour = 12; // 1..12
    int m_nMinute = 0;
    int m_nMonth = 1; // 1..12
    int m_nSecond = 0;
    int m_nYear = 1970; // four digits
};
// From a local time: hours 0..11 are AM, 12..23 PM; hour 0 shows as 12 and
// 13..23 as 1..11.
OClockFields ClockFieldsFrom(const std::tm& local);
// Back to 24 hours: PM adds 12 to an hour other than 12; AM makes 12 hour 0.
int HourOf24(int hour12, int amPm);
// The unit's time value (its local seconds since 1970) of the fields.
uint32_t UnitTimeOf(const OClockFields& fields);

// A part of a date and time the unit's clock cannot be set to, and why.
enum class OClockPart
{
    None,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
};
struct OClockFault
{
    OClockPart m_ePart = OClockPart::None;
    std::string m_strMessage; // "The day must be 1 to 30 in month 4 of 2031."
};
// The first part of a local date and time (hour 0..23) the unit's calendar
// does not hold: years 1970 to 2099 (every fourth a leap year), months 1 to
// 12, the days of that month, hours, minutes and seconds. None when it holds.
OClockFault ClockTimeFault(int year, int month, int day, int hour, int minute, int second);
// The same for the Time & Date dialog's fields: an hour 1 to 12 with AM or
// PM, then the 24-hour time they make.
OClockFault ClockFieldsFault(const OClockFields& fields);
