// Replies that come after their time, on the virtual clock: a simulated unit
// behind the test peer answers late by a chosen amount, on every request or
// on every second one, in RTU and ASCII. Whatever the pattern, a value the
// line returns is the unit's own value for that variable, and a command is
// acted on once.
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "comm/OLateReplyFile.h"
#include "config/ORegisterMap.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{

// 2-byte variables whose values differ on the simulated unit, so a reply
// taken for the wrong request shows as a wrong value.
const int kVariables[] = {1101, 1225, 1148, 1230, 1101, 1148};

class OLateReplyTest : public OSimUnitFixture
{
protected:
    void SetUp() override
    {
        OSimUnitFixture::SetUp();
        m_peer.m_Handler = [this](const OPeerRequest& req) -> std::optional<OPeerReply>
        {
            if (m_pfnBeforeAnswer && !m_pfnBeforeAnswer(req))
                return std::nullopt;
            std::optional<OPeerReply> reply = Answer(req);
            const int n = m_nAnswered++;
            if (reply && (m_nEvery <= 1 || n % m_nEvery == 0))
                reply->m_nDelayMs = m_nLateMs;
            return reply;
        };
        // Distinct values for the variables above.
        WriteUnit(1148, 7);
        WriteUnit(1230, 42);
    }

    // Logs the unit on as supervisor at its own registers, past the line.
    void LogOnUnit()
    {
        uint8_t text[6] = {};
        const std::string password = m_pUnit->Password(8);
        std::copy(password.begin(), password.end(), text);
        ASSERT_TRUE(m_pUnit->Write(1040, 3, text, sizeof text));
    }
    void WriteUnit(int address, int value)
    {
        const uint8_t data[2] = {uint8_t(value >> 8), uint8_t(value)};
        LogOnUnit();
        ASSERT_TRUE(m_pUnit->Write(address, 1, data, 2));
    }
    std::vector<uint8_t> UnitValue(int address)
    {
        std::vector<uint8_t> data;
        EXPECT_TRUE(m_pUnit->Read(address, 1, data));
        return data;
    }
    // One attempt at a variable, as the value editor reads it.
    bool ReadOnce(int address, std::vector<uint8_t>& value)
    {
        value.assign(2, 0);
        return g_Modbus.ReadReg(TestUnit(), address, value.data(), 1);
    }
    // The line as the program opens it, the unit not heard from yet.
    void Connect(OFraming framing)
    {
        g_CommSettings.m_nUnitId = 1;
        g_CommSettings.m_nModbusType = framing;
        g_CommSettings.m_nBaudIndex = 4;
        g_CommSettings.m_nParity = framing == MODBUS_ASCII ? OParity::Odd : OParity::None;
        m_bConnected = g_App.Connect(TestUnit());
    }

    int m_nLateMs = 0;
    int m_nEvery = 1; // 1: every reply late; 2: every second one
    int m_nAnswered = 0;
    bool m_bConnected = false;
    // Return false to leave a request unanswered (before the unit sees it).
    std::function<bool(const OPeerRequest&)> m_pfnBeforeAnswer;
};

struct OLateCase
{
    int m_nLateMs;
    int m_nEvery;
    OFraming m_nFraming;
};

class OLateReplyTable : public OLateReplyTest, public ::testing::WithParamInterface<OLateCase>
{
};

TEST_P(OLateReplyTable, EveryValueReturnedIsTheUnitsOwn)
{
    const OLateCase c = GetParam();
    m_nLateMs = c.m_nLateMs;
    m_nEvery = c.m_nEvery;
    Connect(c.m_nFraming);
    // A unit not heard from yet gets 3 s for its first reply (the first
    // reply is late in both patterns, and the unit answers in turn).
    if (c.m_nLateMs <= 3000)
    {
        ASSERT_TRUE(m_bConnected) << "late by " << c.m_nLateMs;
    }
    if (!m_bConnected)
    {
        g_Modbus.ClearCancel();
        ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    }
    int good = 0;
    for (int round = 0; round < 2; ++round)
        for (int address : kVariables)
        {
            std::vector<uint8_t> value;
            if (ReadOnce(address, value))
            {
                ++good;
                EXPECT_EQ(HexText(value), HexText(UnitValue(address)))
                    << "variable " << address << ", late by " << c.m_nLateMs;
            }
            // The ranges the program reads with retries, into the images.
            if (g_Modbus.ReadRegisters(TestUnit(), address, 1))
            {
                ++good;
                std::vector<uint8_t> wire(2);
                ORegisterMap::Convert(*ORegisterMap::FindByAddress(address), TestUnit().Images(),
                                      wire.data(), false);
                EXPECT_EQ(HexText(wire), HexText(UnitValue(address)))
                    << "variable " << address << " (retried), late by " << c.m_nLateMs;
            }
        }
    // Once the unit has answered, it gets the 5 s every reply may take.
    if (m_bConnected)
    {
        EXPECT_EQ(good, 4 * int(std::size(kVariables)));
    }
}

std::vector<OLateCase> LateCases()
{
    std::vector<OLateCase> cases;
    for (OFraming framing : {MODBUS_RTU, MODBUS_ASCII})
        for (int every : {1, 2})
            for (int late : {300, 600, 1500, 3000, 4900})
                cases.push_back({late, every, framing});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Patterns, OLateReplyTable, ::testing::ValuesIn(LateCases()),
                         [](const ::testing::TestParamInfo<OLateCase>& info)
                         {
                             const OLateCase& c = info.param;
                             return std::string(c.m_nFraming == MODBUS_ASCII ? "Ascii" : "Rtu") +
                                    (c.m_nEvery > 1 ? "EverySecond" : "Every") + "Late" +
                                    std::to_string(c.m_nLateMs);
                         });

TEST_F(OLateReplyTest, ALateReplyIsThrownAwayAndCountedBeforeADifferentRequest)
{
    Connect(MODBUS_RTU);
    ASSERT_TRUE(m_bConnected);
    // The unit now answers in 5.2 s, past the 5 s an answering unit gets.
    m_nLateMs = 5200;
    std::vector<uint8_t> value;
    EXPECT_FALSE(ReadOnce(1148, value));
    EXPECT_EQ(g_Modbus.LastResult(), OLineResult::NoAnswer);
    EXPECT_EQ(g_Modbus.PendingReplies(), 1);
    m_nLateMs = 0;
    const uint64_t lateBefore = g_Modbus.Stats().Counts().m_nLateReplies;
    ASSERT_TRUE(ReadOnce(1230, value));
    EXPECT_EQ(HexText(value), HexText(UnitValue(1230)));
    EXPECT_EQ(g_Modbus.Stats().Counts().m_nLateReplies, lateBefore + 1);
    EXPECT_TRUE(Traced("RECEIVE: a late reply of unit 1 to 1148+1 thrown away\n"));
}

TEST_F(OLateReplyTest, ALateReplyAnswersAnIdenticalRetriedRead)
{
    // The first reply comes after the 200 ms a unit not heard from gets.
    m_nLateMs = 500;
    m_nEvery = 1000; // only the first
    g_CommSettings.m_nUnitId = 1;
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    TestUnit().m_nConnState = CONN_ONLINE;
    ASSERT_TRUE(g_Modbus.ReadRegisters(TestUnit(), 1148, 1));
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nBlades, 7);
    EXPECT_TRUE(g_Modbus.HasAnswered(1));
    // The late window counts from the first request: the slower reading.
    EXPECT_GE(g_Modbus.TurnaroundMs(1), 500);
}

TEST_F(OLateReplyTest, ASlowUnitIsLearntAndReadAtItsPace)
{
    for (int late : {1500, 3000})
    {
        SCOPED_TRACE(late);
        g_Modbus.Disconnect();
        m_nLateMs = late;
        Connect(MODBUS_RTU);
        ASSERT_TRUE(m_bConnected);
        EXPECT_GE(g_Modbus.TurnaroundMs(1), late);
        for (int address : kVariables)
        {
            std::vector<uint8_t> value;
            ASSERT_TRUE(ReadOnce(address, value)) << address;
            EXPECT_EQ(HexText(value), HexText(UnitValue(address)));
        }
    }
}

TEST_F(OLateReplyTest, ASilentLineIsReportedAfterTheFirstContactTime)
{
    m_pfnBeforeAnswer = [](const OPeerRequest&) { return false; };
    const int64_t start = m_clock.NowMs();
    Connect(MODBUS_RTU);
    EXPECT_FALSE(m_bConnected);
    const int64_t took = m_clock.NowMs() - start;
    EXPECT_GE(took, OModbusMaster::kFirstContactMs);
    EXPECT_LE(took, OModbusMaster::kFirstContactMs + 200);
}

// Replies outlive the program that asked: a first run gives up on a unit it
// never heard from and leaves the line with two requests unanswered, whose
// replies come after 3.5 s and 4.9 s. A second run on the device, knowing
// nothing of the first (its memory gone, as a new process's is), must not
// take them for the answers to its own reads of other variables.
struct OLeftBehindCase
{
    const char* m_pszName;
    OFraming m_nFraming;
};

class OLeftBehindTable : public OLateReplyTest,
                         public ::testing::WithParamInterface<OLeftBehindCase>
{
};

TEST_P(OLeftBehindTable, ASecondRunTakesNoReplyMeantForTheFirst)
{
    const OLeftBehindCase c = GetParam();
    std::vector<int> delays = {3500, 4900};
    m_peer.m_Handler = [&](const OPeerRequest& req) -> std::optional<OPeerReply>
    {
        std::optional<OPeerReply> reply = Answer(req);
        if (reply && !delays.empty())
        {
            reply->m_nDelayMs = delays.front();
            delays.erase(delays.begin());
        }
        return reply;
    };
    WriteUnit(1225, 1);
    const int64_t start = m_clock.NowMs();
    Connect(c.m_nFraming);
    ASSERT_FALSE(m_bConnected);
    // The failure is known after the first contact's time, not later.
    EXPECT_LE(m_clock.NowMs() - start, OModbusMaster::kFirstContactMs + 300);
    EXPECT_EQ(g_Modbus.PendingReplies(), 2);
    // The first program leaves at once (killed, interrupted).
    g_Modbus.Disconnect();
    // The second knows nothing of the first.
    g_Modbus.ForgetPending();
    g_Modbus.ClearCancel();
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    const uint64_t lateBefore = g_Modbus.Stats().Counts().m_nLateReplies;
    int read = 0;
    for (int address : {1148, 5151, 1225, 1230})
    {
        std::vector<uint8_t> value;
        if (g_Modbus.ReadRegisters(TestUnit(), address, 1))
        {
            ++read;
            std::vector<uint8_t> wire(2);
            ORegisterMap::Convert(*ORegisterMap::FindByAddress(address), TestUnit().Images(),
                                  wire.data(), false);
            EXPECT_EQ(HexText(wire), HexText(UnitValue(address))) << "variable " << address;
        }
    }
    // Every read was answered, after the first run's replies were thrown away.
    EXPECT_EQ(read, 4);
    EXPECT_EQ(g_Modbus.Stats().Counts().m_nLateReplies, lateBefore + 2);
}

INSTANTIATE_TEST_SUITE_P(Framings, OLeftBehindTable,
                         ::testing::Values(OLeftBehindCase{"Rtu", MODBUS_RTU},
                                           OLeftBehindCase{"Ascii", MODBUS_ASCII}),
                         [](const ::testing::TestParamInfo<OLeftBehindCase>& info)
                         { return info.param.m_pszName; });

TEST_F(OLateReplyTest, AClosedLineLeavesTheTimeItsRepliesMayComeAndNothingOnceTheyCannot)
{
    m_pfnBeforeAnswer = [](const OPeerRequest&) { return false; };
    Connect(MODBUS_RTU);
    ASSERT_FALSE(m_bConnected);
    OLateReplyFile file;
    file.Bind(m_pty.SlavePath());
    const int64_t until = g_Modbus.LateRepliesUntilMs();
    ASSERT_GT(until, m_clock.NowMs());
    g_Modbus.Disconnect();
    // As long as a reply to the last request may come: 5 s and the slack.
    const OLateReplyFile::OWord word = file.Read();
    EXPECT_GT(word.m_nRemainingMs, 0);
    EXPECT_LE(word.m_nRemainingMs, OLateReplyFile::kMaxWaitMs);
    EXPECT_EQ(word.m_nReplies, 2); // the request and its retry
    // Reopened and waited out, with nothing on its way: the file goes.
    g_Modbus.ForgetPending();
    m_pfnBeforeAnswer = nullptr;
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    ASSERT_TRUE(g_Modbus.ReadRegisters(TestUnit(), 1101, 1));
    EXPECT_EQ(g_Modbus.LateRepliesUntilMs(), 0);
    g_Modbus.Disconnect();
    EXPECT_FALSE(std::filesystem::exists(file.Path()));
}

TEST_F(OLateReplyTest, AUnitSilentForAMonthCostsNothingAndIsReadAtItsPaceWhenBack)
{
    Connect(MODBUS_RTU);
    ASSERT_TRUE(m_bConnected);
    m_pfnBeforeAnswer = [](const OPeerRequest&) { return false; };
    size_t mostPending = 0;
    // A retry every hour for thirty days, the same read each time.
    constexpr int kRoundMs = 60 * 60 * 1000;
    for (int round = 0; round < 30 * 24; ++round)
    {
        EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), 1148, 1));
        g_Modbus.EnsureOpen(TestUnit());
        mostPending = std::max(mostPending, size_t(g_Modbus.PendingReplies()));
        m_clock.SleepMs(kRoundMs);
    }
    EXPECT_LE(mostPending, size_t(OModbusMaster::kAttempts));
    // Back: its reply answers the request just sent, and its pace is its own.
    m_pfnBeforeAnswer = nullptr;
    ASSERT_TRUE(g_Modbus.ReadRegisters(TestUnit(), 1148, 1));
    EXPECT_LT(g_Modbus.TurnaroundMs(1), 1000);
    EXPECT_LT(g_Modbus.LateWindowMs(1), 1500);
}

// A command write whose acknowledgement does not come in time: the unit acted
// (or not) and the line finds out before it asks again.
struct OCommandCase
{
    const char* m_pszName;
    int m_nAckLateMs;     // the acknowledgement's delay; -1: none comes
    bool m_bFirstReaches; // the first request reaches the unit
    bool m_bOk;           // WriteReg succeeds
};

class OCommandOnceTable : public OLateReplyTest, public ::testing::WithParamInterface<OCommandCase>
{
};

TEST_P(OCommandOnceTable, OneEndBatchGivesOneTicket)
{
    const OCommandCase c = GetParam();
    Connect(MODBUS_RTU);
    ASSERT_TRUE(m_bConnected);
    LogOnUnit();
    const uint16_t ticket = m_pUnit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket;
    int endBatchWrites = 0;
    m_pfnBeforeAnswer = [&](const OPeerRequest& req)
    {
        if (req.m_nFunction != 16 || req.m_nStart != 5702)
        {
            m_nLateMs = 0;
            return true;
        }
        ++endBatchWrites;
        if (endBatchWrites == 1 && !c.m_bFirstReaches)
            return false; // lost on the way: the unit never saw it
        m_nLateMs = c.m_nAckLateMs;
        return true;
    };
    if (c.m_nAckLateMs < 0)
    {
        // The unit acts, and its acknowledgement is lost.
        m_pfnBeforeAnswer = [&, inner = m_pfnBeforeAnswer](const OPeerRequest& req)
        {
            if (!inner(req))
                return false;
            if (req.m_nFunction == 16 && req.m_nStart == 5702 && endBatchWrites == 1)
            {
                m_pUnit->Write(req.m_nStart, req.m_nCount, req.m_Data.data(), req.m_Data.size());
                return false;
            }
            return true;
        };
    }
    const uint8_t one[2] = {0, 1};
    EXPECT_EQ(g_Modbus.WriteReg(TestUnit(), 5702, one, 1), c.m_bOk);
    // Let whatever is still on its way arrive.
    m_nLateMs = 0;
    ASSERT_TRUE(g_Modbus.ReadRegisters(TestUnit(), 5151, 1));
    EXPECT_EQ(m_pUnit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket, uint16_t(ticket + 1));
    EXPECT_EQ(TestUnit().Images().m_CurrentBatch.m_Batch.m_nTicket, uint16_t(ticket + 1));
}

INSTANTIATE_TEST_SUITE_P(Acknowledgements, OCommandOnceTable,
                         ::testing::Values(OCommandCase{"OnTime", 0, true, true},
                                           OCommandCase{"Late4900", 4900, true, true},
                                           OCommandCase{"Late5200", 5200, true, true},
                                           OCommandCase{"AckLost", -1, true, true},
                                           OCommandCase{"RequestLost", 0, false, true}),
                         [](const ::testing::TestParamInfo<OCommandCase>& info)
                         { return info.param.m_pszName; });

} // namespace
