// A window refreshed while its document's poll cycle is being read: the
// cycle's blocks land one by one, so the window is shown the last whole
// cycle until the new one is complete, never blocks of two cycles side by side.
#include "SimUnitPeer.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"

#include <functional>
#include <gtest/gtest.h>
#include <tuple>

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

// Services the waits of the line by running a window's refresh.
class ORefreshingInteraction : public OScriptedInteraction
{
public:
    bool PumpPendingMessages() override
    {
        if (m_pfnRefresh)
            m_pfnRefresh();
        return false;
    }
    std::function<void()> m_pfnRefresh;
};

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
    OVORNDoc doc;
    doc.m_nConnState = CONN_ONLINE;
    doc.m_nPollState = POLL_POLLING;
    g_App.OverridePollingRequest(0);
    ASSERT_TRUE(doc.Poll());
    const auto before = Reading(doc.Images().m_PresentValues, doc.Images().m_CurrentBatch);
    m_clock.SleepMs(1000); // the meter runs on: the next cycle reads other values

    // Each reply comes after a pause, during which the line lets the window
    // refresh.
    const auto answer = m_peer.m_Handler;
    m_peer.m_Handler = [&](const OPeerRequest& req)
    {
        std::optional<OPeerReply> reply = answer(req);
        if (reply)
            reply->m_nDelayMs = 150;
        return reply;
    };
    ORefreshingInteraction ui;
    int refreshesWithNewBlocksIn = 0;
    int refreshesShowingTheLastCycle = 0;
    ui.m_pfnRefresh = [&]
    {
        OConfigImage config;
        OPresentValues pv;
        OCurrentBatch batch;
        doc.Snapshot(config, pv, batch);
        // This thread is the one reading the cycle: its images may be looked at.
        if (Reading(doc.Images().m_PresentValues, doc.Images().m_CurrentBatch) != before)
            ++refreshesWithNewBlocksIn;
        if (Reading(pv, batch) == before)
            ++refreshesShowingTheLastCycle;
        else
            ADD_FAILURE() << "a refresh during the cycle showed values of another cycle";
    };
    SetUI(&ui);
    ASSERT_TRUE(doc.Poll());
    SetUI(&m_ui);

    // The unit's values moved, and some refreshes came after blocks of the
    // new cycle were in: the case that matters was met.
    const auto after = Reading(doc.Images().m_PresentValues, doc.Images().m_CurrentBatch);
    ASSERT_NE(after, before);
    EXPECT_GT(refreshesWithNewBlocksIn, 0);
    EXPECT_GT(refreshesShowingTheLastCycle, 0);
    // Once the cycle is whole, it is what a refresh shows.
    OConfigImage config;
    OPresentValues pv;
    OCurrentBatch batch;
    doc.Snapshot(config, pv, batch);
    EXPECT_EQ(Reading(pv, batch), after);
}

} // namespace
