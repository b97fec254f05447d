// Operating the unit: the Control Options buttons' enabling rules, the
// profile list, the 12-hour clock, and every action against a simulated unit
// with and without its level (the prompt loop, the writes, the read-backs).
#include "security/OControlActions.h"
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/Units.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"

#include <cstring>

namespace
{

// ControlEnabling derives the five buttons' states from the password mask and the
// weights-and-measures protection flag.
TEST(OControlRules, EnablingByMaskAndWeightsMeasuresProtection)
{
    const struct
    {
        const char* m_pszName;
        uint16_t m_nMask;
        bool m_bProtected;
        // Without protection, reset and clock follow their own mask bits; with protection they
        // follow the weights-and-measures bit instead, as the paired rows show.
        OControlEnabling m_Expected; // profile, ticket, end batch, reset, clock
    } cases[] = {
        {"parameter entry only", 0x0001, false, {false, false, false, false, false}},
        {"end batch", 0x0020, false, {false, false, true, false, false}},
        {"reset totalizer", 0x0040, false, {false, false, false, true, false}},
        {"reset totalizer, protected", 0x0040, true, {false, false, false, false, false}},
        {"weights & measures, protected", 0x0080, true, {true, true, false, true, true}},
        {"weights & measures", 0x0080, false, {true, true, false, false, false}},
        {"date and time", 0x0010, false, {false, false, false, false, true}},
        {"date and time, protected", 0x0010, true, {false, false, false, false, false}},
        {"all levels", 0x01FF, true, {true, true, true, true, true}},
        {"key switch off", 0x017F, false, {false, false, true, true, true}},
    };
    // End batch follows only its own bit, whatever the protection; the change profile and ticket
    // buttons need the weights-and-measures bit.
    for (const auto& c : cases)
    {
        const OControlEnabling e = ControlEnabling(c.m_nMask, c.m_bProtected);
        EXPECT_EQ(e.m_bChangeProfile, c.m_Expected.m_bChangeProfile) << c.m_pszName;
        EXPECT_EQ(e.m_bChangeTicket, c.m_Expected.m_bChangeTicket) << c.m_pszName;
        EXPECT_EQ(e.m_bEndBatch, c.m_Expected.m_bEndBatch) << c.m_pszName;
        EXPECT_EQ(e.m_bResetTotals, c.m_Expected.m_bResetTotals) << c.m_pszName;
        EXPECT_EQ(e.m_bClockFromPc, c.m_Expected.m_bClockFromPc) << c.m_pszName;
    }
}

TEST(OControlRules, MissingLevelMessages)
{
    EXPECT_EQ(MissingLevelMessage(LEVEL_END_BATCH, 0),
              "Current password does not have end batch permission.");
    EXPECT_EQ(MissingLevelMessage(LEVEL_RESET_TOTALIZER, 0),
              "Current password does not have reset totalizer permission.");
    EXPECT_EQ(MissingLevelMessage(LEVEL_DATE_TIME, 0),
              "Current password does not have date and time permission.");
    // The second argument is the mask: with the mask the key-switch-off row uses, the
    // weights-and-measures refusal names the key switch instead of the level.
    EXPECT_EQ(MissingLevelMessage(LEVEL_WEIGHTS_MEASURES, 0x0001),
              "Current password does not have weights and measures permission.");
    EXPECT_EQ(MissingLevelMessage(LEVEL_WEIGHTS_MEASURES, 0x017F), kMsgKeySwitchOff);
}

TEST(OControlRules, ProfileListTexts)
{
    OConfigImage config;
    std::strcpy(config.m_Profile[0].m_szName, "Diesel");
    std::strcpy(config.m_Profile[2].m_szName, "Jet");
    // Profiles are numbered from 1; an empty name gives the bare number with no separator.
    EXPECT_EQ(ProfileListTexts(config), (std::vector<std::string>{"1 : Diesel", "2", "3 : Jet"}));
    // A name that fills its buffer to the last byte is cut there.
    std::memset(config.m_Profile[1].m_szName, 'K', sizeof config.m_Profile[1].m_szName);
    EXPECT_EQ(ProfileListTexts(config)[1], "2 : KKKKKKKKKKK");
}

// Midnight maps to 12 AM and noon to 12 PM; 13 becomes 1 PM.
TEST(OControlRules, TwelveHourClock)
{
    const struct
    {
        int m_nHour24;
        int m_nHour12;
        int m_nAmPm;
    } cases[] = {
        {0, 12, 0}, {1, 1, 0}, {11, 11, 0}, {12, 12, 1}, {13, 1, 1}, {23, 11, 1},
    };
    for (const auto& c : cases)
    {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so this is 29 February 2024, a leap
        // day, and the month field must come out as 2.
        local.tm_year = 2024 - 1900;
        local.tm_mon = 1;
        local.tm_mday = 29;
        local.tm_hour = c.m_nHour24;
        local.tm_min = 30;
        local.tm_sec = 15;
        const OClockFields f = ClockFieldsFrom(local);
        EXPECT_EQ(f.m_nHour, c.m_nHour12) << c.m_nHour24;
        EXPECT_EQ(f.m_nAmPm, c.m_nAmPm) << c.m_nHour24;
        EXPECT_EQ(f.m_nMonth, 2);
        EXPECT_EQ(f.m_nYear, 2024);
        EXPECT_EQ(f.m_nDay, 29);
        // And back: the hour sent is the PC's.
        EXPECT_EQ(HourOf24(f.m_nHour, f.m_nAmPm), c.m_nHour24);
        // UnitTimeOf must give the same seconds as DateToSeconds for the 24-hour time, so the
        // round trip keeps the PC's hour.
        EXPECT_EQ(UnitTimeOf(f), DateToSeconds(2024, 2, 29, c.m_nHour24, 30, 15));
    }
}

class OControlActionsTest : public OSimUnitFixture
{
protected:
    // Only the password dialogs count, so other dialogs do not change the prompt counts.
    std::vector<OScriptedInteraction::OShown> Prompts() { return m_ui.ShownOfKind("password"); }
    OImages Unit() { return m_pUnit->Snapshot(); }
    // Lets the simulated process run (totals grow, alarms latch).
    void Run(int seconds) { m_clock.SleepMs(seconds * 1000); }
};

TEST_F(OControlActionsTest, EndBatchWithoutAndWithItsLevel)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    // A minute of process time so the batch has something to close.
    Run(60);
    const int ticket = Unit().m_CurrentBatch.m_Batch.m_nTicket;

    // Without the level: the prompt, Cancel, nothing written.
    OControlOutcome outcome = EndBatch(TestUnit());
    EXPECT_FALSE(outcome.m_bWritten);
    EXPECT_EQ(outcome.m_strRefusal, kMsgNoEndBatch);
    // The first prompt, then the refusal text shown in a second password dialog once it is
    // cancelled with no scripted answer.
    ASSERT_EQ(Prompts().size(), 2u);
    EXPECT_EQ(Prompts()[1].m_strText, kMsgNoEndBatch);
    EXPECT_EQ(Unit().m_CurrentBatch.m_Batch.m_nTicket, ticket);

    // The loop goes on while the password is wrong, and acts once it is right.
    m_ui.m_passwordAnswers.push_back({IDOK, "wrong"});
    m_ui.m_passwordAnswers.push_back({IDOK, m_pUnit->Password(LEVEL_END_BATCH)});
    // The wrong password brings the prompt back; the right one ends the loop, which adds two
    // prompts for four in all.
    outcome = EndBatch(TestUnit());
    EXPECT_TRUE(outcome.m_bWritten);
    EXPECT_TRUE(outcome.m_strRefusal.empty());
    // The outcome's ticket is the one read before the batch ended, while the unit has moved on to
    // the next.
    EXPECT_EQ(outcome.m_nTicket, ticket); // read before: the batch ended
    EXPECT_EQ(Prompts().size(), 4u);
    // The unit closed the batch: a history record, the next ticket, totals restarted.
    const OImages unit = Unit();
    EXPECT_EQ(m_pUnit->BatchRecord(1).m_nTicket, ticket);
    EXPECT_EQ(unit.m_CurrentBatch.m_Batch.m_nTicket, ticket + 1);
    EXPECT_EQ(unit.m_PresentValues.m_bEndBatch, 0);
}

TEST_F(OControlActionsTest, ResetTotalsWithoutAndWithItsLevel)
{
    OpenLine(MODBUS_RTU);
    // The end-batch level does not include reset totalizer, so the first reset is refused.
    LogOnAs(LEVEL_END_BATCH);
    Run(600);
    ASSERT_GT(Unit().m_CurrentBatch.m_nForwardTotal, 0);

    OControlOutcome outcome = ResetTotals(TestUnit());
    EXPECT_FALSE(outcome.m_bWritten);
    EXPECT_EQ(outcome.m_strRefusal, kMsgNoResetTotalizer);
    EXPECT_GT(Unit().m_CurrentBatch.m_nForwardTotal, 0);

    LogOnAs(LEVEL_RESET_TOTALIZER);
    outcome = ResetTotals(TestUnit());
    EXPECT_TRUE(outcome.m_bWritten);
    EXPECT_EQ(Unit().m_CurrentBatch.m_nForwardTotal, 0);
    EXPECT_EQ(Unit().m_CurrentBatch.m_nForwardCompTotal, 0);
}

TEST_F(OControlActionsTest, ClearLatchedAlarmsNeedsNoLevel)
{
    OpenLine(MODBUS_RTU);
    // Runs up to 240 simulated minutes until an alarm latches, so the clear has something to act
    // on.
    for (int minutes = 0; minutes < 240 && Unit().m_CurrentBatch.m_Batch.m_dwLatchedAlarms == 0;
         ++minutes)
        Run(60);
    ASSERT_NE(Unit().m_CurrentBatch.m_Batch.m_dwLatchedAlarms, 0u);
    const OControlOutcome outcome = ClearLatchedAlarms(TestUnit());
    EXPECT_TRUE(outcome.m_bWritten);
    // Clearing alarms shows no password prompt at all.
    EXPECT_TRUE(Prompts().empty());
    EXPECT_EQ(Unit().m_CurrentBatch.m_Batch.m_dwLatchedAlarms, 0u);
}

TEST_F(OControlActionsTest, ChangeActiveProfileTakesEffectAndIsCommitted)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    ASSERT_EQ(Unit().m_Config.m_Flow.m_nActiveProfile, 0);

    // Without weights & measures: nothing written, the unit's profile read back.
    OControlOutcome outcome = ChangeActiveProfile(TestUnit(), 2);
    EXPECT_FALSE(outcome.m_bWritten);
    // After a refusal the action reads the unit's profile back, so the device image shows 0 again
    // instead of the requested 2.
    EXPECT_TRUE(outcome.m_bReloaded);
    EXPECT_EQ(TestUnit().Images().m_Config.m_Flow.m_nActiveProfile, 0);
    EXPECT_EQ(Prompts().back().m_strText,
              "Current password does not have weights and measures permission.");

    LogOnAs(LEVEL_WEIGHTS_MEASURES);
    const int commits = m_pUnit->CommitCount();
    outcome = ChangeActiveProfile(TestUnit(), 2);
    EXPECT_TRUE(outcome.m_bWritten);
    // A profile change is committed to EEPROM as well: the committed configuration shows 2 and the
    // commit count rises by one.
    EXPECT_TRUE(outcome.m_bCommitted);
    EXPECT_FALSE(outcome.m_bReloaded);
    EXPECT_EQ(Unit().m_Config.m_Flow.m_nActiveProfile, 2);
    EXPECT_EQ(m_pUnit->CommittedConfig().m_Flow.m_nActiveProfile, 2);
    EXPECT_EQ(m_pUnit->CommitCount(), commits + 1);
}

TEST_F(OControlActionsTest, KeySwitchOffNamesTheKeySwitch)
{
    OpenLine(MODBUS_RTU);
    m_pUnit->SetKeySwitch(false);
    LogOnAs(LEVEL_SUPERVISOR);
    // Even the supervisor is refused once the key switch is off, and the message names the key
    // switch.
    const OControlOutcome outcome = ChangeActiveProfile(TestUnit(), 1);
    EXPECT_FALSE(outcome.m_bWritten);
    EXPECT_EQ(outcome.m_strRefusal, kMsgKeySwitchOff);
    EXPECT_EQ(Prompts().back().m_strText, kMsgKeySwitchOff);
}

TEST_F(OControlActionsTest, TicketNumberByLevel)
{
    OpenLine(MODBUS_RTU);
    const int ticket = Unit().m_CurrentBatch.m_Batch.m_nTicket;

    // Parameter entry without weights & measures: the number is sent after
    // the refused prompt, the unit keeps its own, and the read-back shows it.
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    // At this level the number is still sent after the refused prompt; the unit ignores it and the
    // read-back shows its own ticket.
    OControlOutcome outcome = ChangeTicketNumber(TestUnit(), 777);
    EXPECT_TRUE(outcome.m_bWritten);
    EXPECT_TRUE(outcome.m_bReloaded);
    EXPECT_FALSE(outcome.m_strRefusal.empty());
    EXPECT_EQ(outcome.m_nTicket, int(ticket)); // the unit kept its own
    EXPECT_EQ(TestUnit().Images().m_CurrentBatch.m_Batch.m_nTicket, ticket);
    EXPECT_EQ(Unit().m_CurrentBatch.m_Batch.m_nTicket, ticket);

    // Nothing at all: nothing sent.
    ASSERT_TRUE(LogOff(TestUnit()));
    const uint64_t frames = m_peer.FramesHandled();
    // Logged off, nothing is written; the single frame the peer handles is the read-back.
    outcome = ChangeTicketNumber(TestUnit(), 778);
    EXPECT_FALSE(outcome.m_bWritten);
    EXPECT_TRUE(outcome.m_bReloaded);
    EXPECT_EQ(m_peer.FramesHandled(), frames + 1); // only the read-back

    LogOnAs(LEVEL_WEIGHTS_MEASURES);
    // With weights and measures the write is taken, so no read-back is needed.
    outcome = ChangeTicketNumber(TestUnit(), 4321);
    EXPECT_TRUE(outcome.m_bWritten);
    EXPECT_FALSE(outcome.m_bReloaded);
    EXPECT_EQ(Unit().m_CurrentBatch.m_Batch.m_nTicket, 4321);
}

TEST_F(OControlActionsTest, ClockFromPcAndTheRtcFlags)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    OControlOutcome outcome;
    // The check fills in the refusal without writing anything.
    EXPECT_FALSE(MayUpdateClockFromPc(TestUnit(), outcome));
    EXPECT_EQ(outcome.m_strRefusal, kMsgNoDateTime);

    LogOnAs(LEVEL_DATE_TIME);
    ASSERT_TRUE(MayUpdateClockFromPc(TestUnit(), outcome));
    const uint32_t rtcBefore = m_pUnit->RtcTime().m_nSeconds;
    const uint32_t target = DateToSeconds(2031, 7, 4, 0, 30, 0);
    // Sets the unit's system clock only; the two-second margins absorb the time the exchange takes
    // on the test clock.
    EXPECT_TRUE(SendUnitTime(TestUnit(), target).m_bWritten);
    EXPECT_NEAR(double(m_pUnit->Time().m_nSeconds), double(target), 2.0);
    // The system clock alone: the RTC runs on.
    EXPECT_NEAR(double(m_pUnit->RtcTime().m_nSeconds), double(rtcBefore), 2.0);

    // The RTC takes the system clock, and gives it back after another change.
    EXPECT_TRUE(UpdateRtcFromClock(TestUnit()).m_bWritten);
    EXPECT_NEAR(double(m_pUnit->RtcTime().m_nSeconds), double(target), 2.0);
    // Moves the system clock one day ahead, so restoring it from the RTC visibly brings it back to
    // the target.
    EXPECT_TRUE(SendUnitTime(TestUnit(), target + 86400).m_bWritten);
    EXPECT_TRUE(UpdateClockFromRtc(TestUnit()).m_bWritten);
    EXPECT_NEAR(double(m_pUnit->Time().m_nSeconds), double(target), 2.0);

    ASSERT_TRUE(LogOff(TestUnit()));
    // Logged off, the RTC action is refused with the date and time message.
    outcome = UpdateClockFromRtc(TestUnit());
    EXPECT_FALSE(outcome.m_bWritten);
    EXPECT_EQ(outcome.m_strRefusal, kMsgNoDateTime);
}

TEST_F(OControlActionsTest, OfflineWritesNothing)
{
    TestUnit().m_nConnState = CONN_OFFLINE;
    const uint64_t frames = m_peer.FramesHandled();
    for (const OControlOutcome& outcome :
         {EndBatch(TestUnit()), ResetTotals(TestUnit()), ClearLatchedAlarms(TestUnit())})
    {
        EXPECT_FALSE(outcome.m_bOnline);
        EXPECT_FALSE(outcome.m_bWritten);
    }
    EXPECT_EQ(m_peer.FramesHandled(), frames);
}

} // namespace
