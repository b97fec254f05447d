// A window refreshed while its document's poll cycle is being read on its
// line's thread: the cycle's blocks land one by one, so the window is shown
// the last whole cycle until the new one is complete, never blocks of two
// cycles side by side.
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{

// Values from blocks far apart in the unit's register map (the clock at
// 5158, the forward total at 5161, the flow rate at 5181, Ta at 5309, the
// temperature at 5321): one cycle's reading of each.
auto Reading(const OPresentValues& pv, const OCurrentBatch& batch)
{
    return std::make_tuple(pv.m_tCurrentTime.m_nSeconds, batch.m_nForwardTotal, pv.m_nFlowRate,
                           pv.m_nTa, pv.m_fTemperature);
}

class ODocPollCycleTest : public OSimUnitFixture
{
protected:
    void TearDown() override
    {
        SetUI(&m_ui);
        g_App.OverridePollingRequest(1);
        OSimUnitFixture::TearDown();
    }
};

TEST_F(ODocPollCycleTest, ARefreshDuringACycleShowsTheLastWholeCycle)
{
    OpenLine(MODBUS_RTU);
    OVORNDoc doc(&TestLine());
    doc.m_nConnState = CONN_ONLINE;
    doc.m_nPollState = POLL_POLLING;
    g_App.OverridePollingRequest(0);
    ASSERT_TRUE(doc.Poll());
    const auto before = Reading(doc.Images().m_PresentValues, doc.Images().m_CurrentBatch);
    m_clock.SleepMs(1000); // the meter runs on: the next cycle reads other values

    // Each reply comes after a pause (on the clock, and a real moment): the
    // cycle is read on a thread of its own, as a line's thread reads it,
    // while this thread refreshes the window as the user-interface thread does.
    const auto answer = m_peer.m_Handler;
    m_peer.m_Handler = [&](const OPeerRequest& req)
    {
        std::optional<OPeerReply> reply = answer(req);
        if (reply)
        {
            reply->m_nDelayMs = 150;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return reply;
    };
    using OReading = std::remove_const_t<decltype(before)>;
    std::vector<std::pair<OReading, OReading>> refreshes; // shown, in the images then
    std::atomic<bool> done{false};
    bool polled = false;
    std::thread poller(
        [&]
        {
            polled = doc.Poll();
            done = true;
        });
    while (!done)
    {
        OConfigImage config;
        OPresentValues pv;
        OCurrentBatch batch;
        doc.Snapshot(config, pv, batch);
        OReading live;
        {
            const auto lock = doc.Lock();
            live = Reading(doc.Images().m_PresentValues, doc.Images().m_CurrentBatch);
        }
        refreshes.emplace_back(Reading(pv, batch), live);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    poller.join();
    ASSERT_TRUE(polled);

    // The unit's values moved; every refresh showed one whole cycle, the
    // last or the new; and some came after blocks of the new cycle were in
    // while the last cycle was shown: the case that matters was met.
    const auto after = Reading(doc.Images().m_PresentValues, doc.Images().m_CurrentBatch);
    ASSERT_NE(after, before);
    int refreshesWithNewBlocksIn = 0;
    for (const auto& [shown, live] : refreshes)
    {
        EXPECT_TRUE(shown == before || shown == after)
            << "a refresh during the cycle showed values of two cycles";
        if (shown == before && live != before)
            ++refreshesWithNewBlocksIn;
    }
    EXPECT_GT(refreshesWithNewBlocksIn, 0);
    // Once the cycle is whole, it is what a refresh shows.
    OConfigImage config;
    OPresentValues pv;
    OCurrentBatch batch;
    doc.Snapshot(config, pv, batch);
    EXPECT_EQ(Reading(pv, batch), after);
}

} // namespace
