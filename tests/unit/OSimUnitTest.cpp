/*
 * Tests the simulated unit at register level, with no serial line: reads and writes go straight to
 * OSimUnit. A second OImages stands in for the PC, so values are encoded and decoded through
 * ORegisterMap as the master would. The PC images carry the unit's firmware revision, which
 * decides the byte layout of ranges that differ between revisions. Tests cover the register
 * dialect, firmware differences, passwords and the key switch, one-shot command flags, the
 * histories, live values over virtual time and what survives a power cycle. Most write tests log
 * on first, since a write without permission is acknowledged but not applied.
 */
#include "sim/OSimUnit.h"

#include "app/OClock.h"
#include "config/ORegisterMap.h"
#include "config/Units.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kStartTime = 1700000000; // the unit's calendar at the start of each test

// A unit on a virtual clock, and the PC's view of it: a second images object
// that reads and writes go through, decoded and encoded as the master does.
class OSimUnitTest : public ::testing::Test
{
protected:
    // m_Clock is declared before m_Unit, so it exists when the unit receives its address. The PC's
    // revision is set to match the unit, so ORegisterMap uses the same dialect.
    explicit OSimUnitTest(int firmware = 300) : m_Unit(7, firmware, &m_Clock)
    {
        m_Pc->m_Config.m_General.m_nFirmwareRevision = int16_t(firmware);
        m_Unit.SetTime(kStartTime);
    }

    static const ORegisterDef& Def(int address)
    {
        const ORegisterDef* def = ORegisterMap::FindByAddress(address);
        EXPECT_NE(def, nullptr) << address;
        return *def;
    }
    // The PC-side field of a register.
    template <class T> T& Pc(int address)
    {
        // Points into m_Pc at the field the register maps to. T must match that field's type, e.g.
        // int16_t for 5061.
        return *static_cast<T*>(ORegisterMap::Field(Def(address), *m_Pc));
    }

    // Reads into the PC's images; checks the reply's length against the dialect.
    bool Fetch(int start, int count)
    {
        Bytes data;
        // A refused read returns false and leaves the images untouched. Otherwise the reply's
        // length must equal what the PC expects for its revision before it is decoded.
        if (!m_Unit.Read(start, count, data))
            return false;
        EXPECT_EQ(int(data.size()), ORegisterMap::ByteCountFor(start, count, *m_Pc));
        return ORegisterMap::Decode(*m_Pc, start, count, data.data(), data.size());
    }
    // Writes from the PC's images.
    bool Send(int start, int count)
    {
        // Encode reports the bytes used, and the unit gets exactly that many. For 1251+12 that is
        // 24 bytes at firmware 300 and 20 at 250.
        uint8_t buf[ORegisterMap::kBufferSize];
        size_t used = 0;
        EXPECT_TRUE(ORegisterMap::Encode(*m_Pc, start, count, buf, sizeof buf, &used));
        return m_Unit.Write(start, count, buf, used);
    }
    Bytes Raw(int address)
    {
        Bytes data;
        EXPECT_TRUE(m_Unit.Read(address, 1, data));
        return data;
    }
    void LogOn(const char* password)
    {
        // Copies at most 7 bytes of the password into the requested-code field, then writes 1040,
        // the log-on register.
        CopyText(m_Pc->m_Config.m_Security.m_szRequestedCode, 7, password);
        ASSERT_TRUE(Send(1040, 1));
    }
    uint16_t Mask()
    {
        // 5111 holds the password mask of the levels granted.
        EXPECT_TRUE(Fetch(5111, 1));
        return uint16_t(m_Pc->m_PresentValues.m_nPasswordMask);
    }
    // Sets a one-shot flag and writes it, as the control dialog does.
    void Flag(int address)
    {
        Pc<int32_t>(address) = 1;
        ASSERT_TRUE(Send(address, 1));
    }

    OVirtualClock m_Clock;
    OSimUnit m_Unit;
    std::unique_ptr<OImages> m_Pc = std::make_unique<OImages>();
};

class OSimUnit250Test : public OSimUnitTest
{
protected:
    OSimUnit250Test() : OSimUnitTest(250) {}
};

// ---- the register dialect -----------------------------------------------------------------------

struct OByteCase
{
    int m_nStart, m_nCount;
    int m_nBytes300, m_nBytes250;
};

TEST(OSimUnitDialect, RepliesCarryEveryVariableOfTheRangeInFull)
{
    // Each case gives the data bytes a reply holds at firmware 300 and at 250. A read always
    // covers whole variables, so the byte count is not simply 2 per register.
    const OByteCase cases[] = {
        {1101, 1, 2, 2},    // the firmware revision
        {1102, 20, 40, 40}, // the company name alone
        {1102, 1, 40, 40},  // a variable is never cut short
        {1143, 1, 8, 8},    // an address inside the meter ID gives the meter ID
        {1001, 43, 84, 84}, // nine passwords, the log-on register, the security text
        {1251, 12, 24, 20}, // the pulse output modes need firmware 3.00
        {5345, 3, 8, 0},    // so do the volumes
        {1016, 1, 6, 6},    // a gap gives the variable before it
    };
    OVirtualClock clock;
    // Both units share one clock.
    OSimUnit u300(1, 300, &clock), u250(2, 250, &clock);
    for (const OByteCase& c : cases)
    {
        Bytes d300, d250;
        ASSERT_TRUE(u300.Read(c.m_nStart, c.m_nCount, d300)) << c.m_nStart;
        // Read succeeds at 250 even where it returns no bytes, as for 5345.
        ASSERT_TRUE(u250.Read(c.m_nStart, c.m_nCount, d250)) << c.m_nStart;
        EXPECT_EQ(int(d300.size()), c.m_nBytes300) << c.m_nStart << "+" << c.m_nCount;
        EXPECT_EQ(int(d250.size()), c.m_nBytes250) << c.m_nStart << "+" << c.m_nCount;
    }
}

TEST_F(OSimUnitTest, ReadsGiveTheFirmwareRevisionAndTheUnitsAddress)
{
    // 0x012C is 300, the fixture's firmware revision; 1225 holds address 7.
    EXPECT_EQ(Raw(1101), (Bytes{0x01, 0x2C}));
    EXPECT_EQ(Raw(1225), (Bytes{0x00, 0x07}));
}

TEST_F(OSimUnitTest, ReadsBeyondTheFrameLimitOrOfNothingGetNoReply)
{
    Bytes data;
    // A count of 0 is refused.
    EXPECT_FALSE(m_Unit.Read(1101, 0, data));
    // Grow a read from the first profile until it passes 250 data bytes.
    int count = 1;
    // Grows count while one more register would still fit in kMaxDataBytes, leaving count as the
    // largest read that fits.
    while (ORegisterMap::ByteCountFor(2001, count + 1, *m_Pc) <= OSimUnit::kMaxDataBytes)
        ++count;
    EXPECT_TRUE(m_Unit.Read(2001, count, data));
    EXPECT_EQ(int(data.size()), ORegisterMap::ByteCountFor(2001, count, *m_Pc));
    EXPECT_FALSE(m_Unit.Read(2001, count + 1, data));
}

// The configuration read in blocks, as the PC's group read does, is the
// unit's configuration; written back changed, it becomes the unit's.
TEST_F(OSimUnitTest, BlockTransfersCarryTheWholeConfiguration)
{
    // Groups the configuration registers into address ranges and reads or writes each range as one
    // block. A block is sent once its variables pass 200 bytes, so it can exceed 200 by the size
    // of its last variable. Its range also takes in any non-configuration addresses between first
    // and last.
    auto walk = [this](bool bWrite)
    {
        int first = -1, last = -1, sum = 0;
        auto flush = [&]
        {
            // first < 0 means nothing is pending, so the final call does nothing after an exact
            // flush.
            if (first >= 0)
            {
                ASSERT_TRUE(bWrite ? Send(first, last - first + 1) : Fetch(first, last - first + 1))
                    << first;
            }
            first = -1;
            sum = 0;
        };
        for (int i = 0; i < ORegisterMap::GetCount(); ++i)
        {
            const ORegisterDef& def = ORegisterMap::Entry(i);
            if (!(def.m_nCategory & RC_CONFIG))
                continue;
            if (first < 0)
                first = def.m_nAddress;
            last = def.m_nAddress;
            sum += def.m_nSize;
            if (sum > 200)
                flush();
        }
        flush();
    };
    walk(false);
    OImages unit = m_Unit.Snapshot();
    const OConfigImage& got = m_Pc->m_Config;
    // The images are compared part by part, so a failure names the part that differs.
    EXPECT_TRUE(got.m_General == unit.m_Config.m_General);
    EXPECT_TRUE(got.m_Flow == unit.m_Config.m_Flow);
    for (int p = 0; p < OConfigImage::kProfiles; ++p)
        EXPECT_TRUE(got.m_Profile[p] == unit.m_Config.m_Profile[p]) << p;
    EXPECT_TRUE(got.m_IO == unit.m_Config.m_IO);
    EXPECT_TRUE(got.m_AlarmLimits == unit.m_Config.m_AlarmLimits);
    EXPECT_TRUE(got.m_Communication == unit.m_Config.m_Communication);
    EXPECT_STREQ(got.m_General.m_szCompanyName, "Harbor Fuel Terminal");

    // Logged on as supervisor, so every changed field below is applied.
    LogOn("super");
    CopyText(m_Pc->m_Config.m_General.m_szMeterId, "UPLOAD");
    m_Pc->m_Config.m_Profile[2].m_dReverse[7] = 1.25;
    m_Pc->m_Config.m_Flow.m_fKFactor = 99.5f;
    m_Pc->m_Config.m_IO.m_nInputMap[0] = 4;
    walk(true);
    unit = m_Unit.Snapshot();
    EXPECT_STREQ(unit.m_Config.m_General.m_szMeterId, "UPLOAD");
    EXPECT_EQ(unit.m_Config.m_Profile[2].m_dReverse[7], 1.25);
    EXPECT_EQ(unit.m_Config.m_Flow.m_fKFactor, 99.5f);
    EXPECT_EQ(unit.m_Config.m_IO.m_nInputMap[0], 4u);
}

TEST_F(OSimUnitTest, WriteOnlyVariablesNeverLeaveTheUnit)
{
    LogOn("super");
    Bytes data;
    ASSERT_TRUE(m_Unit.Read(1001, 43, data));
    ASSERT_EQ(data.size(), 84u);
    // Even after a supervisor log-on, the passwords and the log-on register read back as 60 zero
    // bytes, and the 24-byte security text as ASCII zeros.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 60), Bytes(60, 0)); // passwords and log-on
    EXPECT_EQ(std::string(data.begin() + 60, data.end()), std::string(24, '0'));
}

TEST_F(OSimUnitTest, AWriteThatFitsNoLayoutGetsNoReply)
{
    const uint8_t data[3] = {0, 1, 2};
    // Three data bytes match no layout of the register; a count of 0 is refused as well.
    EXPECT_FALSE(m_Unit.Write(1101, 1, data, 3));
    EXPECT_FALSE(m_Unit.Write(1101, 0, data, 0));
}

// ---- firmware revisions -------------------------------------------------------------------------

TEST_F(OSimUnit250Test, AConfigurationFromANewerUnitLeavesOutWhatThisOneLacks)
{
    LogOn("super");
    // The PC encodes as for 3.00, 24 bytes, while the unit at 2.50 has its own layout.
    m_Pc->m_Config.m_General.m_nFirmwareRevision = 300; // as sent from a 3.00 unit's file
    m_Pc->m_Config.m_IO.m_dwInstantMap[1] = 0x1234;
    m_Pc->m_Config.m_IO.m_nPulseMode[0] = 1;
    ASSERT_TRUE(Send(1251, 12)); // 24 bytes
    const OImages unit = m_Unit.Snapshot();
    EXPECT_EQ(unit.m_Config.m_IO.m_dwInstantMap[1], 0x1234u);
    // The unit takes the fields it has, skips the pulse modes and keeps its own revision, 250.
    EXPECT_EQ(unit.m_Config.m_IO.m_nPulseMode[0], 0u);
    EXPECT_EQ(unit.m_Config.m_General.m_nFirmwareRevision, 250);
}

TEST_F(OSimUnitTest, AConfigurationFromAnOlderUnitLeavesThePulseModesAlone)
{
    LogOn("super");
    ASSERT_TRUE(Fetch(1251, 12));
    // After reading the unit's values, the PC switches to the 2.50 layout of 20 bytes, which has
    // no pulse modes. The unit's pulse mode therefore keeps its 0 while the maps are applied.
    m_Pc->m_Config.m_General.m_nFirmwareRevision = 250;
    m_Pc->m_Config.m_IO.m_nPulseMode[0] = 1; // not sent: the file's unit had none
    m_Pc->m_Config.m_IO.m_dwLatchedMap[0] = 0x00FF;
    m_Pc->m_Config.m_IO.m_dwInstantMap[1] = 0xABCD;
    ASSERT_TRUE(Send(1251, 12)); // 20 bytes
    const OImages unit = m_Unit.Snapshot();
    EXPECT_EQ(unit.m_Config.m_IO.m_nPulseMode[0], 0u);
    EXPECT_EQ(unit.m_Config.m_IO.m_dwLatchedMap[0], 0x00FFu);
    EXPECT_EQ(unit.m_Config.m_IO.m_dwInstantMap[1], 0xABCDu);
}

// ---- passwords, the mask and the key switch -----------------------------------------------------

struct OPermissionCase
{
    const char* m_pszPassword; // "" logs on with nothing
    bool m_bKeySwitch;
    bool m_bParameter, m_bWeightsMeasures, m_bSwitchedOutput, m_bInput1, m_bInput2, m_bPassword,
        m_bSupervisorPassword;
};

// Each row gives a password, the key switch, and whether writes of each class are applied. Weight
// and super lose the weights-and-measures class with the key switch off, and an empty password
// grants nothing.
TEST(OSimUnitPermissions, WritesAreAppliedByAccessClassAndOtherwiseOnlyAcknowledged)
{
    // clang-format off
    const OPermissionCase cases[] = {
        //  password  key    param  W&M    out    in1    in2    pw     superpw
        {"",        true,  false, false, false, false, false, false, false},
        {"param",   true,  true,  false, false, false, false, false, false},
        {"switch",  true,  false, false, true,  false, false, false, false},
        {"input",   true,  false, false, false, false, true,  false, false},
        {"codes",   true,  false, false, false, false, false, true,  false},
        {"weight",  true,  true,  true,  true,  true,  true,  false, false},
        {"weight",  false, true,  false, true,  true,  true,  false, false},
        {"super",   true,  true,  true,  true,  true,  true,  true,  true},
        {"super",   false, true,  false, true,  true,  true,  true,  true},
    };
    // clang-format on
    struct OTarget
    {
        int m_nAddress;
        Bytes m_Value;
    };
    const OTarget targets[] = {
        {1102, Bytes{'A', 'C', 'M', 'E'}}, // parameter (the rest of the 40 bytes zero)
        {1146, Bytes{0x40, 0x80, 0, 0}},   // weights and measures: 4.0 in
        {1253, Bytes{0, 0, 0, 5}},         // switched output map
        {5064, Bytes{0, 2}},               // switched input 1
        {5065, Bytes{0, 2}},               // switched input 2
    };
    for (const OPermissionCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_pszPassword) + (c.m_bKeySwitch ? " key on" : " key off"));
        OVirtualClock clock;
        // A fresh unit for each case, so no log-on carries over.
        OSimUnit unit(1, 300, &clock);
        unit.SetKeySwitch(c.m_bKeySwitch);
        // The log-on register takes six bytes, zero-padded.
        Bytes logon(6, 0);
        std::memcpy(logon.data(), c.m_pszPassword, std::strlen(c.m_pszPassword));
        ASSERT_TRUE(unit.Write(1040, 1, logon.data(), logon.size()));

        const bool expected[] = {c.m_bParameter, c.m_bWeightsMeasures, c.m_bSwitchedOutput,
                                 c.m_bInput1, c.m_bInput2};
        for (size_t t = 0; t < std::size(targets); ++t)
        {
            Bytes value = targets[t].m_Value;
            // Pads the value with zeros to the register's full size. An applied write then reads
            // back identical, while a refused one reads back the unit's own value.
            value.resize(ORegisterMap::FindByAddress(targets[t].m_nAddress)->m_nSize, 0);
            // Refused or not, the write is answered.
            ASSERT_TRUE(unit.Write(targets[t].m_nAddress, 1, value.data(), value.size()));
            Bytes back;
            ASSERT_TRUE(unit.Read(targets[t].m_nAddress, 1, back));
            EXPECT_EQ(back == value, expected[t]) << targets[t].m_nAddress;
        }
        const Bytes pw = {'n', 'e', 'w', 0, 0, 0};
        // Password(0) is set through 1001, and Password(8), the supervisor's, through 1037.
        ASSERT_TRUE(unit.Write(1001, 1, pw.data(), pw.size()));
        EXPECT_EQ(unit.Password(0) == "new", c.m_bPassword);
        ASSERT_TRUE(unit.Write(1037, 1, pw.data(), pw.size()));
        EXPECT_EQ(unit.Password(8) == "new", c.m_bSupervisorPassword);

        const Bytes revision = {0x00, 0xFA};
        ASSERT_TRUE(unit.Write(1101, 1, revision.data(), revision.size()));
        EXPECT_EQ(unit.FirmwareRevision(), 300); // read-only, whoever asks
    }
}

TEST_F(OSimUnitTest, TheKeySwitchTakesWeightsAndMeasuresOutOfEveryMask)
{
    // With nobody logged on the mask is 0; super then grants all ten bits, 0x3FF.
    EXPECT_EQ(Mask(), 0);
    LogOn("super");
    EXPECT_EQ(Mask(), 0x3FF);
    m_Unit.SetKeySwitch(false);
    EXPECT_EQ(Mask(), 0x37F); // bit 8 without bit 7: the PC words it as "key switch off"
    ASSERT_TRUE(Fetch(5197, 1));
    // 5197 reports the key switch input as 0 once the switch is off.
    EXPECT_EQ(m_Pc->m_PresentValues.m_bWMKeyInput, 0);
    LogOn("weight");
    // Weight with the key off gives 0x207; turning the key on adds bit 7, 0x80, giving 0x287.
    EXPECT_EQ(Mask(), 0x207);
    m_Unit.SetKeySwitch(true);
    EXPECT_EQ(Mask(), 0x287);
}

TEST_F(OSimUnitTest, LogOffAndWrongPasswordsLeaveNoLevel)
{
    LogOn("super");
    // Logging off, like the wrong password below, drops the level gained before.
    LogOn(OSimUnit::kLogOffWord);
    EXPECT_EQ(Mask(), 0);
    LogOn("super");
    LogOn("nope");
    EXPECT_EQ(Mask(), 0);

    // Levels that share a password are granted together; an empty one never.
    ASSERT_TRUE(m_Unit.SetPassword(4, "same"));
    ASSERT_TRUE(m_Unit.SetPassword(5, "same"));
    ASSERT_TRUE(m_Unit.SetPassword(6, ""));
    LogOn("same");
    // Only the two levels set to "same" are granted.
    EXPECT_EQ(Mask(), OSimUnit::PM_DATE_TIME | OSimUnit::PM_END_BATCH);
    LogOn("");
    EXPECT_EQ(Mask(), 0);
    // Seven characters are rejected.
    EXPECT_FALSE(m_Unit.SetPassword(0, "toolong"));
}

TEST_F(OSimUnitTest, ANewPasswordLogsOnAndSurvivesAPowerCycle)
{
    // The codes level may change passwords; 1019 holds the end-batch password.
    LogOn("codes");
    CopyText(m_Pc->m_Config.m_Security.m_szEndBatch, "go");
    ASSERT_TRUE(Send(1019, 1));
    m_Unit.PowerCycle();
    // A power cycle logs off but keeps the new password.
    EXPECT_EQ(Mask(), 0);
    LogOn("go");
    EXPECT_EQ(Mask(), OSimUnit::PM_END_BATCH);
}

// ---- command flags ------------------------------------------------------------------------------

TEST_F(OSimUnitTest, EndBatchRecordsTheBatchAndStartsTheNext)
{
    // 5151 holds the current batch ticket.
    ASSERT_TRUE(Fetch(5151, 1));
    const uint16_t ticket = m_Pc->m_CurrentBatch.m_Batch.m_nTicket;
    const OBatchRecord newestBefore = m_Unit.BatchRecord(1);

    Flag(5702); // nobody logged on: acknowledged, not done
    EXPECT_EQ(m_Unit.BatchRecord(1).m_nTicket, newestBefore.m_nTicket);

    // 90 s of flow, so the batch ends later than it started and has a forward count.
    m_Clock.Advance(90000);
    LogOn("batch");
    Flag(5702);
    const OBatchRecord done = m_Unit.BatchRecord(1);
    // The ended batch keeps its ticket. The next batch starts at the same instant with the ticket
    // after it.
    EXPECT_EQ(done.m_nTicket, ticket);
    EXPECT_EQ(done.m_tEnd.m_nSeconds, kStartTime + 90);
    EXPECT_GT(done.m_nForwardRaw, 0u);
    EXPECT_EQ(m_Unit.BatchRecord(2).m_nTicket, newestBefore.m_nTicket);

    ASSERT_TRUE(Fetch(5151, 7)); // ticket, start and end times
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_Batch.m_nTicket, uint16_t(ticket + 1));
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_Batch.m_tStart.m_nSeconds, kStartTime + 90);
    ASSERT_TRUE(Fetch(5702, 1));
    EXPECT_EQ(m_Pc->m_PresentValues.m_bEndBatch, 0); // one-shot
    ASSERT_TRUE(Fetch(5202, 1));
    EXPECT_NE(m_Pc->m_CurrentBatch.m_Batch.m_dwAlarms & (1u << 30), 0u); // "Batch End"
}

TEST_F(OSimUnitTest, ResetTotalsNeedsItsLevelAndWeightsAndMeasuresWhenProtected)
{
    // 5 s of flow gives a nonzero total to reset.
    m_Clock.Advance(5000);
    ASSERT_TRUE(Fetch(5161, 1));
    EXPECT_GT(m_Pc->m_CurrentBatch.m_nForwardTotal, 0);

    LogOn("super");
    m_Pc->m_Config.m_General.m_bWMWriteProtect = 1;
    // Super turns on weights-and-measures write protection through 1149.
    ASSERT_TRUE(Send(1149, 1));
    LogOn("reset");
    // With protection on, the reset level alone is not enough: the flag is acknowledged and the
    // total stays.
    Flag(5700);
    ASSERT_TRUE(Fetch(5161, 1));
    EXPECT_GT(m_Pc->m_CurrentBatch.m_nForwardTotal, 0);

    LogOn("super");
    // With the key on, super also holds the weights-and-measures level, so the reset now applies.
    Flag(5700);
    ASSERT_TRUE(Fetch(5161, 11)); // the four totals
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_nForwardTotal, 0);
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_nForwardCompTotal, 0);
    ASSERT_TRUE(Fetch(5700, 1));
    EXPECT_EQ(m_Pc->m_PresentValues.m_bTotalizerRestart, 0);
}

TEST_F(OSimUnitTest, LatchedAlarmsStayUntilClearedWithoutAPassword)
{
    // A temperature limit below the product's temperature raises an alarm.
    LogOn("param");
    // Fetches the unit's limits first, so the PC's images hold the unit's values before one is
    // changed.
    ASSERT_TRUE(Fetch(5005, 3));
    m_Pc->m_Config.m_AlarmLimits.m_fMaxTemperature = 5.0f;
    ASSERT_TRUE(Send(5007, 1));
    ASSERT_TRUE(Fetch(5202, 3));
    EXPECT_NE(m_Pc->m_CurrentBatch.m_Batch.m_dwAlarms & (1u << 5), 0u);
    // The alarm is logged at the start time, as the clock has not moved.
    const OAlarmRecord event = m_Unit.AlarmRecord(1);
    EXPECT_EQ(event.m_tTime.m_nSeconds, kStartTime);
    EXPECT_NE(event.m_dwAlarms & (1u << 5), 0u);

    m_Pc->m_Config.m_AlarmLimits.m_fMaxTemperature = 60.0f;
    ASSERT_TRUE(Send(5007, 1));
    // Raising the limit clears the live bit but not the latched one.
    ASSERT_TRUE(Fetch(5202, 3));
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_Batch.m_dwAlarms & (1u << 5), 0u);
    EXPECT_NE(m_Pc->m_CurrentBatch.m_Batch.m_dwLatchedAlarms & (1u << 5), 0u);

    // Clearing latched alarms works even after logging off.
    LogOn(OSimUnit::kLogOffWord);
    Flag(5701);
    ASSERT_TRUE(Fetch(5202, 3));
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_Batch.m_dwLatchedAlarms & (1u << 5), 0u);
}

TEST_F(OSimUnitTest, SetTimeNeedsTheDateAndTimeLevel)
{
    // 5705 takes the seconds and 5707 the milliseconds of the new time, written together as one
    // 3-register block.
    Pc<uint32_t>(5705) = kStartTime + 3600;
    Pc<int32_t>(5707) = 250;
    // Without the date and time level, the write is acknowledged but the time stays.
    ASSERT_TRUE(Send(5705, 3));
    EXPECT_EQ(m_Unit.Time().m_nSeconds, kStartTime);

    LogOn("clock");
    ASSERT_TRUE(Send(5705, 3));
    EXPECT_EQ(m_Unit.Time(), (OTimeValue{kStartTime + 3600, 250}));
    m_Clock.Advance(2000);
    ASSERT_TRUE(Fetch(5158, 3));
    // 2000 ms on the clock moves the unit's time from 3600 to 3602 s past the start; the
    // milliseconds stay at 250.
    EXPECT_EQ(m_Pc->m_PresentValues.m_tCurrentTime, (OTimeValue{kStartTime + 3602, 250}));
}

// ---- histories ----------------------------------------------------------------------------------

TEST_F(OSimUnitTest, RequestCodesFillTheRecordRegistersAndClear)
{
    LogOn(""); // the handshake needs no password
    Pc<int16_t>(5650) = 3;
    // Writing 3 asks for the third-newest alarm record. The reply block then holds that record,
    // and the request register reads 0 again.
    ASSERT_TRUE(Send(5650, 1));
    ASSERT_TRUE(Fetch(5650, 32));
    EXPECT_EQ(m_Pc->m_PresentValues.m_nAlarmRequest, 0);
    const OAlarmRecord want = m_Unit.AlarmRecord(3);
    const OAlarmRecord& got = m_Pc->m_PresentValues.m_AlarmHistory;
    EXPECT_EQ(got.m_nTicket, want.m_nTicket);
    EXPECT_EQ(got.m_tTime, want.m_tTime);
    EXPECT_EQ(got.m_nForwardRaw, want.m_nForwardRaw);
    EXPECT_EQ(got.m_dwAlarms, want.m_dwAlarms);
    EXPECT_EQ(got.m_nFrequency, want.m_nFrequency);
    EXPECT_NE(want.m_dwAlarms, 0u);

    // 50 asks for the oldest batch record.
    Pc<int16_t>(5601) = 50;
    ASSERT_TRUE(Send(5601, 1));
    ASSERT_TRUE(Fetch(5601, 44));
    EXPECT_EQ(m_Pc->m_PresentValues.m_nBatchRequest, 0);
    const OBatchRecord oldest = m_Unit.BatchRecord(50);
    EXPECT_EQ(m_Pc->m_PresentValues.m_BatchHistory.m_nTicket, oldest.m_nTicket);
    EXPECT_EQ(m_Pc->m_PresentValues.m_BatchHistory.m_tEnd, oldest.m_tEnd);
    EXPECT_EQ(m_Pc->m_PresentValues.m_BatchHistory.m_fAvgDensity, oldest.m_fAvgDensity);

    Pc<int16_t>(5601) = 51; // beyond the history: an empty record
    ASSERT_TRUE(Send(5601, 1));
    ASSERT_TRUE(Fetch(5601, 44));
    EXPECT_EQ(m_Pc->m_PresentValues.m_BatchHistory.m_nTicket, 0);
}

TEST_F(OSimUnitTest, HistoriesHoldFiftyRecordsNewestFirst)
{
    // For each pair of neighbouring records: tickets count up by one toward the newest, batches do
    // not overlap, and alarm times never run backward.
    for (int k = 1; k < OSimUnit::kHistoryRecords; ++k)
    {
        const OBatchRecord newer = m_Unit.BatchRecord(k), older = m_Unit.BatchRecord(k + 1);
        EXPECT_EQ(older.m_nTicket + 1, newer.m_nTicket) << k;
        EXPECT_LE(older.m_tEnd.m_nSeconds, newer.m_tStart.m_nSeconds) << k;
        EXPECT_LT(older.m_tStart.m_nSeconds, older.m_tEnd.m_nSeconds) << k;
        EXPECT_LE(m_Unit.AlarmRecord(k + 1).m_tTime.m_nSeconds,
                  m_Unit.AlarmRecord(k).m_tTime.m_nSeconds)
            << k;
    }
    // Indices past the 50th or below 1 give an empty record.
    EXPECT_EQ(m_Unit.BatchRecord(51).m_nTicket, 0);
    EXPECT_EQ(m_Unit.AlarmRecord(0).m_nTicket, 0);
}

// ---- live values and EEPROM ---------------------------------------------------------------------

TEST_F(OSimUnitTest, LiveValuesMoveWithTimeAndAlarmsComeNowAndThen)
{
    ASSERT_TRUE(Fetch(5161, 1));
    const int32_t total = m_Pc->m_CurrentBatch.m_nForwardTotal;
    ASSERT_TRUE(Fetch(5181, 1));
    // Flow rate is in hundredths, so 22000 is 220 gal/min.
    EXPECT_NEAR(m_Pc->m_PresentValues.m_nFlowRate / 100.0, 220.0, 30.0); // gal/min

    m_Clock.Advance(20 * 60 * 1000);
    ASSERT_TRUE(Fetch(5158, 4));
    // The unit's time has moved 1200 s with the clock.
    EXPECT_EQ(m_Pc->m_PresentValues.m_tCurrentTime.m_nSeconds, kStartTime + 1200);
    // About 150 pulses a second for 20 minutes.
    EXPECT_NEAR(double(m_Pc->m_CurrentBatch.m_nForwardTotal - total), 150.0 * 1200, 30000.0);
    // A flow dip and a warm slug each come at least once in 20 minutes.
    int events = 0;
    // Counts the alarm records logged within the 20 minutes.
    for (int k = 1; k <= OSimUnit::kHistoryRecords; ++k)
    {
        const uint32_t at = m_Unit.AlarmRecord(k).m_tTime.m_nSeconds;
        events += at > kStartTime && at <= kStartTime + 1200 ? 1 : 0;
    }
    EXPECT_GE(events, 2);

    // Flow rates follow the configured units: barrels per hour.
    LogOn("super");
    m_Pc->m_Config.m_General.m_nUnitVolume = 1;
    m_Pc->m_Config.m_General.m_nUnitTime = 0;
    ASSERT_TRUE(Send(5054, 2));
    ASSERT_TRUE(Fetch(5181, 1));
    // 220 gal/min is about 314 bbl/h (220 × 60 / 42), so the reading follows the units sent in the
    // block at 5054.
    EXPECT_NEAR(m_Pc->m_PresentValues.m_nFlowRate / 100.0, 314.0, 40.0);
}

TEST_F(OSimUnitTest, OnlyACommittedConfigurationSurvivesAPowerCycle)
{
    LogOn("param");
    CopyText(m_Pc->m_Config.m_General.m_szCompanyName, "Lost");
    // The change is written but not committed, so the power cycle loses it.
    ASSERT_TRUE(Send(1102, 1));
    m_Unit.PowerCycle();
    EXPECT_STREQ(m_Unit.Snapshot().m_Config.m_General.m_szCompanyName, "Harbor Fuel Terminal");

    LogOn("param");
    CopyText(m_Pc->m_Config.m_General.m_szCompanyName, "Kept");
    ASSERT_TRUE(Send(1102, 1));
    Pc<uint32_t>(5803) = 1; // commit, as after every upload
    ASSERT_TRUE(Send(5803, 1));
    // The commit is counted once.
    EXPECT_EQ(m_Unit.CommitCount(), 1);
    ASSERT_TRUE(Fetch(5803, 1));
    // The EEPROM state reads 0 again once the commit is done.
    EXPECT_EQ(m_Pc->m_PresentValues.m_nEepromState, 0u);
    m_Unit.PowerCycle();
    EXPECT_STREQ(m_Unit.Snapshot().m_Config.m_General.m_szCompanyName, "Kept");
    EXPECT_STREQ(m_Unit.CommittedConfig().m_General.m_szCompanyName, "Kept");
    ASSERT_TRUE(Fetch(5802, 1));
    // The two power cycles in this test give a reset count of 2.
    EXPECT_EQ(m_Pc->m_CurrentBatch.m_nResetCounts, 2);
}

TEST_F(OSimUnitTest, TheActiveProfileTakesOnlyTheThreeProfiles)
{
    LogOn("super");
    // 2 is taken as the active profile.
    Pc<int16_t>(5061) = 2;
    ASSERT_TRUE(Send(5061, 1));
    Pc<int16_t>(5061) = 3;
    // 3 is acknowledged, but the active profile stays 2.
    ASSERT_TRUE(Send(5061, 1));
    ASSERT_TRUE(Fetch(5061, 1));
    EXPECT_EQ(m_Pc->m_Config.m_Flow.m_nActiveProfile, 2);
}

} // namespace
