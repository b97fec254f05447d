// The program-wide polling switch over the program's lines: brackets nest,
// no cycle of any line runs while polling is suspended, and suspending waits
// for a cycle that is running.
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/OLine.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{

class OAppCoreTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_app.RemoveLine(&m_line);
        m_line.Stop();
    }
    OAppCore m_app;
    OAppLineHost m_host{m_app};
    OLine m_line{OCommSettings{}, m_host};
};

TEST_F(OAppCoreTest, NestedBracketsRestoreTheOuterState)
{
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

TEST_F(OAppCoreTest, LinesPollOnlyWhileReleasedAndNeverDuringABracket)
{
    std::atomic<int> polls{0};
    std::atomic<bool> inBracket{false};
    std::atomic<bool> overlap{false};
    m_line.Start();
    const uint64_t id = m_line.AddValues(1,
                                         [&](OModbusMaster&)
                                         {
                                             if (inBracket)
                                                 overlap = true;
                                             ++polls;
                                             return false;
                                         });
    m_app.AddLine(&m_line); // suspended, as the program starts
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
    m_line.RemoveValues(id); // before this scope's counters go
}

TEST_F(OAppCoreTest, SuspendWaitsForALongPollToFinish)
{
    std::atomic<bool> inPoll{false};
    std::atomic<bool> release{false};
    // The switch holds the line before its cycle can start: a cycle already
    // running would hold AddLine, and with it this thread, until released.
    m_app.AddLine(&m_line);
    m_line.Start();
    const uint64_t id =
        m_line.AddValues(1,
                         [&](OModbusMaster&)
                         {
                             inPoll = true;
                             while (!release)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             inPoll = false;
                             return false;
                         });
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
    // The cycle reads this scope's flags: it goes before they do (the line
    // leaving the switch releases its values).
    m_line.RemoveValues(id);
}

} // namespace
