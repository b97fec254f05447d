// A gateway line's catch-ups beside its units' values: the gateway and
// simulated units in one process, on the gateway's scaled clock (ten times
// real time), with a real Mosquitto and mosquitto_sub. Units whose history
// rings are full (fifty batches, fifty alarm records: a hundred history
// requests each) keep publishing their values at the interval while their
// histories are read; with replies dropped or late, the batches still come
// in ticket order, none missing.
#include "gateway/OGateway.h"

#include "MosquittoProcess.h"
#include "TempFolder.h"
#include "gateway/OScaledSystemClock.h"
#include "sim/OSimServer.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>

namespace
{

constexpr int kScale = 10;
constexpr int kLongMs = 60000 * kScale; // a real minute, on the scaled clock

// Lines of mosquitto_sub ("TOPIC|RETAIN|QOS|PAYLOAD") on a unit's topic.
size_t Count(const std::vector<std::string>& lines, const std::string& topic, size_t upTo)
{
    size_t n = 0;
    for (size_t i = 0; i < upTo && i < lines.size(); ++i)
        n += lines[i].rfind(topic + "|", 0) == 0 ? 1 : 0;
    return n;
}

// The gateway on the scaled clock against a simulated line.
class OGatewayCatchUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pBefore = SetClock(&m_Clock);
        ASSERT_TRUE(m_Broker.Start());
    }
    void TearDown() override
    {
        if (m_pGateway)
            m_pGateway->Stop();
        m_pGateway.reset();
        m_Sim.Stop();
        SetClock(m_pBefore);
    }
    void StartGateway(const std::string& units)
    {
        ASSERT_TRUE(m_Sim.Open() && m_Sim.Start());
        ASSERT_TRUE(m_Config.Parse(
            "[broker]\nurl = mqtt://127.0.0.1:" + std::to_string(m_Broker.Port()) +
                "\n[gateway]\nsite = harbor\nstate = state\ninterval = 1\n[line rack]\ndevice = " +
                m_Sim.DevicePath() + "\nframing = rtu\nunits = " + units + "\n",
            m_Dir.File("gateway.conf")))
            << m_Config.ErrorText();
        m_pGateway = std::make_unique<OGateway>(m_Config);
        std::string error;
        ASSERT_TRUE(m_pGateway->Start(error)) << error;
    }

    OScaledSystemClock m_Clock{kScale};
    OClock* m_pBefore = nullptr;
    OTempFolder m_Dir;
    OMosquittoBroker m_Broker{m_Dir.Path()};
    OSimServer m_Sim;
    OGatewayConfig m_Config;
    std::unique_ptr<OGateway> m_pGateway;
};

TEST_F(OGatewayCatchUp, EachUnitsValuesKeepTheirIntervalDuringAFirstCatchUp)
{
    OSimServer::OLine line;
    line.m_bAscii = false;
    m_Sim.SetLine(line);
    for (int unit : {1, 2})
        m_Sim.AddUnit(unit);
    OSubscriber sub(m_Broker.Port(), "vorn/harbor/rack/+/+");
    const int64_t start = Clock().NowMs();
    StartGateway("1,2");
    // Both catch-ups end with their units' alarm records.
    auto alarms = [](const std::vector<std::string>& l, int unit)
    { return Count(l, "vorn/harbor/rack/" + std::to_string(unit) + "/alarm", l.size()); };
    ASSERT_TRUE(sub.WaitUntilLines(
        [&](const auto& l) { return alarms(l, 1) >= 50 && alarms(l, 2) >= 50; }, kLongMs));
    const int64_t seconds = (Clock().NowMs() - start) / 1000;
    // Two hundred history requests with their pauses take the line most of
    // a minute: long enough for the values to tell.
    ASSERT_GE(seconds, 20);
    const std::vector<std::string> lines = sub.Lines();
    for (int unit : {1, 2})
    {
        SCOPED_TRACE(unit);
        const std::string values = "vorn/harbor/rack/" + std::to_string(unit) + "/values";
        // About one a second until the last alarm record came (a line that
        // read a unit's whole history between two of its polls gave one).
        EXPECT_GE(Count(lines, values, lines.size()), size_t(seconds * 7 / 10)) << seconds << " s";
        EXPECT_EQ(Count(lines, "vorn/harbor/rack/" + std::to_string(unit) + "/batch", lines.size()),
                  50u);
    }
}

TEST_F(OGatewayCatchUp, BatchesComeInTicketOrderWhenHistoryReadsFailAndAreReadAgain)
{
    OSimServer::OLine line;
    line.m_bAscii = false;
    m_Sim.SetLine(line);
    // Replies dropped, and replies that come after the line stopped
    // waiting for them (200 ms), which a later request may take for its own.
    OSimServer::OFaults faults;
    faults.m_fDrop = 0.05;
    faults.m_fSlow = 0.05;
    faults.m_nSlowMs = 40; // real: 400 ms on the gateway's clock
    faults.m_nSeed = 7;
    m_Sim.SetFaults(faults);
    for (int unit : {1, 2})
        m_Sim.AddUnit(unit);
    OSubscriber sub(m_Broker.Port(), "vorn/harbor/rack/+/batch");
    StartGateway("1,2");
    // Each unit's whole ring: the fifty tickets before its current one.
    ASSERT_TRUE(sub.WaitUntilLines(
        [&](const auto& l)
        {
            for (int unit : {1, 2})
            {
                const std::vector<int> t =
                    Tickets(l, "vorn/harbor/rack/" + std::to_string(unit) + "/batch");
                if (std::find(t.begin(), t.end(), 1200 + 10 * unit - 1) == t.end())
                    return false;
            }
            return true;
        },
        kLongMs))
        << m_Sim.Stats().m_nDropped << " dropped";
    EXPECT_GT(m_Sim.Stats().m_nDropped, 0u);
    for (int unit : {1, 2})
    {
        SCOPED_TRACE(unit);
        const std::vector<int> tickets =
            Tickets(sub.Lines(), "vorn/harbor/rack/" + std::to_string(unit) + "/batch");
        ASSERT_FALSE(tickets.empty());
        EXPECT_EQ(tickets.front(), 1200 + 10 * unit - 50);
        // Each ticket first seen after the one before it, none missing
        // (QoS 1 may bring one twice).
        std::vector<int> first;
        std::set<int> seen;
        for (int t : tickets)
            if (seen.insert(t).second)
                first.push_back(t);
        for (size_t i = 1; i < first.size(); ++i)
            EXPECT_EQ(first[i], first[i - 1] + 1) << "after ticket " << first[i - 1];
    }
}

} // namespace
