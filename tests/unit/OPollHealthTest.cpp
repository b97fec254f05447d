// How late a window's values are: the cycle learnt from good polls, the
// missed cycles of a poll in progress, the words the window shows, and a
// document whose unit stops answering, on the virtual clock.
#include "acquisition/OPollHealth.h"
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "acquisition/OVORNDoc.h"
#include "app/OClock.h"

#include <gtest/gtest.h>

namespace
{

// One poll that reads values in `tookMs`, starting at the clock's time.
void GoodPoll(OPollHealth& health, OVirtualClock& clock, int64_t tookMs)
{
    health.PollStarted(clock.NowMs());
    clock.Advance(tookMs);
    health.PollEnded(clock.NowMs(), true);
}

TEST(OPollHealth, MissedCyclesOfThePollInProgress)
{
    // tookMs: the last good poll; waitedMs: how long the next one has run.
    const struct
    {
        int64_t tookMs;
        int64_t waitedMs;
        int missed;
        const char* text;
    } cases[] = {
        // A fast line: a cycle is the window's second.
        {300, 999, 0, ""},
        {300, 1000, 1, "Waiting for unit 7: last values 1 s ago"},
        {300, 1999, 1, "Waiting for unit 7: last values 1 s ago"},
        {300, 2000, 2, "Waiting for unit 7: last values 2 s ago"},
        {300, 4500, 4, "Waiting for unit 7: last values 4 s ago"},
        {300, 130000, 130, "Waiting for unit 7: last values 2 min ago"},
        // A slow line (2 s a poll): a cycle is 3 s.
        {2000, 2999, 0, ""},
        {2000, 3000, 1, "Waiting for unit 7: last values 3 s ago"},
        {2000, 6000, 2, "Waiting for unit 7: last values 6 s ago"},
    };
    for (const auto& c : cases)
    {
        OVirtualClock clock;
        OPollHealth health;
        GoodPoll(health, clock, c.tookMs);
        EXPECT_EQ(health.CycleMs(), std::max<int64_t>(1000, c.tookMs * 3 / 2));
        health.PollStarted(clock.NowMs());
        clock.Advance(c.waitedMs);
        const OPollLook look = health.Look(clock.NowMs());
        EXPECT_EQ(look.m_nMissedCycles, c.missed) << c.tookMs << " " << c.waitedMs;
        EXPECT_EQ(look.m_nAgeMs, c.waitedMs);
        EXPECT_EQ(look.Late(), c.missed >= 1);
        EXPECT_EQ(look.Stale(), c.missed >= 2);
        EXPECT_EQ(OPollHealth::WaitingText(look, 7), c.text) << c.tookMs << " " << c.waitedMs;
    }
}

// Between polls (polling paused for a dialog, another window's poll) values
// grow old, but nobody waits for the unit: nothing is late.
TEST(OPollHealth, OnlyAPollInProgressIsLate)
{
    OVirtualClock clock;
    OPollHealth health;
    EXPECT_FALSE(health.Look(clock.NowMs()).Late());
    EXPECT_EQ(health.Look(clock.NowMs()).m_nAgeMs, -1);

    GoodPoll(health, clock, 200);
    clock.Advance(60000);
    EXPECT_FALSE(health.Look(clock.NowMs()).Late());
    EXPECT_EQ(health.Look(clock.NowMs()).m_nAgeMs, 60000);

    // The first poll of a window whose unit never answered.
    OPollHealth fresh;
    fresh.PollStarted(clock.NowMs());
    clock.Advance(2500);
    const OPollLook look = fresh.Look(clock.NowMs());
    EXPECT_TRUE(look.Stale());
    EXPECT_EQ(OPollHealth::WaitingText(look, 1), "Waiting for unit 1: no values read yet");
}

// A poll that reads nothing ends the wait but teaches no cycle; the next
// good poll brings the window back.
TEST(OPollHealth, BackToNormalAfterAGoodPoll)
{
    OVirtualClock clock;
    OPollHealth health;
    GoodPoll(health, clock, 400);
    health.PollStarted(clock.NowMs());
    clock.Advance(20000);
    EXPECT_TRUE(health.Look(clock.NowMs()).Stale());
    health.PollEnded(clock.NowMs(), false);
    EXPECT_FALSE(health.Look(clock.NowMs()).Late());
    EXPECT_EQ(health.CycleMs(), 1000);
    EXPECT_EQ(health.Look(clock.NowMs()).m_nAgeMs, 20000);

    GoodPoll(health, clock, 300);
    const OPollLook look = health.Look(clock.NowMs());
    EXPECT_FALSE(look.Late());
    EXPECT_EQ(look.m_nAgeMs, 0);
    EXPECT_EQ(OPollHealth::WaitingText(look, 1), "");
}

// A document polling the simulated unit over the line: good polls keep it
// fresh; when the unit stops answering, the document is stale, with the age
// of its values, by the time the connection-failed dialog asks.
class OPollHealthDocTest : public OSimUnitFixture
{
protected:
    // Notes what the window would show when the dialog comes.
    class OWatchingUI : public OScriptedInteraction
    {
    public:
        OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                        bool allowAutoConnect) override
        {
            if (m_pDoc)
                m_looks.push_back(m_pDoc->m_Health.Look(Clock().NowMs()));
            return OScriptedInteraction::ConnectionFailed(message, lastError, allowAutoConnect);
        }
        const OVORNDoc* m_pDoc = nullptr;
        std::vector<OPollLook> m_looks;
    };
};

TEST_F(OPollHealthDocTest, StoppedUnitIsStaleBeforeTheDialog)
{
    OpenLine(MODBUS_RTU);
    OVORNDoc doc(&TestLine());
    doc.m_nConnState = CONN_ONLINE;
    doc.m_nPollState = POLL_POLLING;
    g_App.OverridePollingRequest(0);
    OWatchingUI ui;
    ui.m_pDoc = &doc;
    OUserInteraction* previous = SetUI(&ui);

    ASSERT_TRUE(doc.Poll());
    const int64_t read = Clock().NowMs();
    EXPECT_EQ(doc.m_Health.LastReadMs(), read);
    EXPECT_FALSE(doc.m_Health.Look(read).Late());

    // The unit goes silent: the poll waits through its retries.
    m_peer.m_Handler = [](const OPeerRequest&) { return std::optional<OPeerReply>(); };
    EXPECT_FALSE(doc.Poll());
    ASSERT_EQ(ui.m_looks.size(), 1u);
    const OPollLook atDialog = ui.m_looks[0];
    EXPECT_TRUE(atDialog.Stale());
    EXPECT_GE(atDialog.m_nAgeMs, 2000);
    EXPECT_EQ(OPollHealth::WaitingText(atDialog, 1), "Waiting for unit 1: last values " +
                                                         std::to_string(atDialog.m_nAgeMs / 1000) +
                                                         " s ago");
    // Offline chosen: the document is offline and nothing is waited for.
    EXPECT_EQ(doc.m_nConnState.load(), int(CONN_OFFLINE));
    EXPECT_FALSE(doc.m_Health.Look(Clock().NowMs()).Late());
    EXPECT_EQ(doc.m_Health.LastReadMs(), read);

    SetUI(previous);
    g_App.OverridePollingRequest(1);
}

} // namespace
