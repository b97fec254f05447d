#include "app/OAppCore.h"
#include "app/OClock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// A virtual clock for the handshake's 100 ms and 5 s waits.
class OAppCoreTest : public ::testing::Test
{
protected:
    void SetUp() override { m_pOld = SetClock(&m_clock); }
    void TearDown() override
    {
        m_app.StopPolling();
        SetClock(m_pOld);
    }
    OVirtualClock m_clock;
    OClock* m_pOld = nullptr;
    OAppCore m_app;
};

TEST_F(OAppCoreTest, NestedBracketsRestoreTheOuterState)
{
    m_app.OverridePollingAck(1);
    EXPECT_TRUE(m_app.SuspendPolling(false)); // starts suspended
    bool outer = m_app.SuspendPolling(true);
    bool inner = m_app.SuspendPolling(true);
    EXPECT_FALSE(outer);
    EXPECT_TRUE(inner);
    m_app.SuspendPolling(inner);
    EXPECT_EQ(m_app.IsPollingSuspended(), 1);
    m_app.SuspendPolling(outer);
    EXPECT_EQ(m_app.IsPollingSuspended(), 0);
}

TEST_F(OAppCoreTest, SuspendGivesUpAfterAboutFiveSecondsWithoutAcknowledgement)
{
    m_app.OverridePollingRequest(0);
    m_app.OverridePollingAck(0); // no polling thread to acknowledge
    int64_t start = m_clock.NowMs();
    m_app.SuspendPolling(true);
    int64_t waited = m_clock.NowMs() - start;
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5200);
}

TEST_F(OAppCoreTest, PollingThreadPollsOnlyWhileReleasedAndNeverDuringABracket)
{
    std::atomic<int> polls{0};
    std::atomic<bool> inBracket{false};
    std::atomic<bool> overlap{false};
    ASSERT_TRUE(m_app.StartPolling(
        [&]
        {
            if (inBracket)
                overlap = true;
            ++polls;
        }));
    m_app.SuspendPolling(false);
    while (polls < 3)
        std::this_thread::yield();
    for (int i = 0; i < 50; ++i)
    {
        bool old = m_app.SuspendPolling(true);
        inBracket = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        inBracket = false;
        m_app.SuspendPolling(old);
    }
    m_app.SuspendPolling(true);
    int seen = polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(polls.load(), seen);
    EXPECT_FALSE(overlap.load());
}

TEST_F(OAppCoreTest, SuspendWaitsForALongPollToFinish)
{
    std::atomic<bool> inPoll{false};
    std::atomic<bool> release{false};
    ASSERT_TRUE(m_app.StartPolling(
        [&]
        {
            inPoll = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inPoll = false;
        }));
    m_app.SuspendPolling(false);
    while (!inPoll)
        std::this_thread::yield();
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            release = true;
        });
    m_app.SuspendPolling(true);
    EXPECT_FALSE(inPoll.load()); // the running poll ended before the line was taken
    releaser.join();
}

TEST_F(OAppCoreTest, StopEndsThePollingThread)
{
    ASSERT_TRUE(m_app.StartPolling([] {}));
    m_app.StopPolling();
    EXPECT_EQ(m_app.IsStopPending(), 0);
    EXPECT_FALSE(m_app.IsPollingThread());
}

} // namespace
