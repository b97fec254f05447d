// The gateway and a simulated unit in one process, on the gateway's scaled
// clock (ten times real time), with a real Mosquitto and mosquitto_sub: a
// unit whose clock is set back (an hour, as when daylight saving time ends,
// and a day) files alarm records older by their time than those published
// before, and every one of them is published, once.
#include "gateway/OGateway.h"

#include "MosquittoProcess.h"
#include "TempFolder.h"
#include "gateway/OScaledSystemClock.h"
#include "sim/OSimServer.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace
{

constexpr int kScale = 10;
constexpr int kLongMs = 60000 * kScale; // a real minute, on the scaled clock

// The alarm times of the messages, in the order they came ("2024-05-01T...").
std::vector<std::string> Times(const std::vector<std::string>& lines)
{
    static const std::regex time("\"time\":\"([^\"]+)\"");
    std::vector<std::string> times;
    for (const std::string& l : lines)
    {
        std::smatch m;
        if (std::regex_search(l, m, time))
            times.push_back(m[1]);
    }
    return times;
}

TEST(OGatewayAlarms, AUnitWhoseClockIsSetBackHasEveryNewAlarmPublished)
{
    OScaledSystemClock fast(kScale);
    OClock* before = SetClock(&fast);
    OTempFolder dir;
    OMosquittoBroker broker(dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimServer sim;
    OSimServer::OLine line;
    line.m_bAscii = false;
    sim.SetLine(line);
    OSimUnit& unit = sim.AddUnit(1);
    ASSERT_TRUE(sim.Open() && sim.Start());
    unit.SetAlarmEvery(20000); // two real seconds

    OGatewayConfig config;
    ASSERT_TRUE(config.Parse("[broker]\nurl = mqtt://127.0.0.1:" + std::to_string(broker.Port()) +
                                 "\n[gateway]\nsite = harbor\nstate = state\ninterval = 1\n"
                                 "[line rack]\ndevice = " +
                                 sim.DevicePath() + "\nframing = rtu\nunits = 1\n",
                             dir.File("gateway.conf")))
        << config.ErrorText();
    OSubscriber sub(broker.Port(), "vorn/harbor/rack/1/alarm");
    {
        OGateway gateway(config);
        std::string error;
        ASSERT_TRUE(gateway.Start(error)) << error;
        // The history (fifty records), and an alarm raised since.
        ASSERT_TRUE(sub.WaitUntilLines([](const auto& l) { return l.size() >= 51; }, kLongMs));
        for (const int64_t back : {3600, 86400})
        {
            SCOPED_TRACE(back);
            const std::vector<std::string> times = Times(sub.Lines());
            const std::string newest = *std::max_element(times.begin(), times.end());
            unit.SetTime(unit.Time().m_nSeconds - uint32_t(back));
            const size_t seen = sub.Lines().size();
            ASSERT_TRUE(
                sub.WaitUntilLines([&](const auto& l) { return l.size() >= seen + 2; }, kLongMs));
            // Older by their time than what was published: new all the same.
            const std::vector<std::string> after = Times(sub.Lines());
            EXPECT_LT(after.back(), newest);
        }
        gateway.Stop();
    }
    std::set<std::string> once;
    for (const std::string& l : sub.Lines())
        EXPECT_TRUE(once.insert(l).second) << "twice: " << l;
    sim.Stop();
    SetClock(before);
}

} // namespace
