// The order in which a line's users get the wire. On a virtual clock, with
// steps that cost what their transactions would: an interactive read posted
// during a catch-up goes out after at most the step in progress; values that
// are due are never starved by background work; background work advances
// between them. And on a line's own thread: a call from another thread gets
// its typed result, and a pause waits for the cycle that is running.
#include "comm/OLine.h"
#include "comm/OLineQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs the queue as a line's thread would, each step taking its cost in
// virtual milliseconds, and keeps what ran and when.
struct OQueueRun
{
    OLineQueue m_Queue;
    OModbusMaster m_Master{OLineBinding{}}; // the steps here never talk
    int64_t m_nNowMs = 0;
    std::vector<std::pair<int64_t, std::string>> m_Log; // start, name

    // A step that costs `ms` and logs `name`; `more` steps follow it.
    OLineStep Step(const std::string& name, int ms, int more = 0)
    {
        auto left = std::make_shared<int>(more);
        return [this, name, ms, left](OModbusMaster&)
        {
            m_Log.emplace_back(m_nNowMs, name);
            m_nNowMs += ms;
            return (*left)-- > 0;
        };
    }
    // Runs until `untilMs`; idle time passes to the next due cycle.
    void RunUntil(int64_t untilMs, const std::function<void()>& atEachStep = nullptr)
    {
        while (m_nNowMs < untilMs)
        {
            if (atEachStep)
                atEachStep();
            const auto pick = m_Queue.Next(m_nNowMs);
            if (!pick)
            {
                const int64_t due = m_Queue.NextDueMs();
                if (due < 0)
                    return;
                m_nNowMs = std::max(m_nNowMs + 1, due);
                continue;
            }
            const int64_t start = m_nNowMs;
            const bool more = (*pick->m_pStep)(m_Master);
            m_Queue.Ran(*pick, more, start, m_nNowMs);
        }
    }
    std::vector<int64_t> Starts(const std::string& name) const
    {
        std::vector<int64_t> starts;
        for (const auto& [at, what] : m_Log)
            if (what == name)
                starts.push_back(at);
        return starts;
    }
};

TEST(OLineQueueTest, AnInteractiveReadPostedDuringACatchUpWaitsAtMostTheStepInProgress)
{
    OQueueRun run;
    // A catch-up of a hundred history requests, 200 ms each.
    run.m_Queue.Post(OLinePriority::Background, run.Step("history", 200, 99));
    bool posted = false;
    run.RunUntil(5000,
                 [&]
                 {
                     if (!posted && run.m_nNowMs >= 1010)
                     {
                         run.m_Queue.Post(OLinePriority::Interactive, run.Step("read", 30));
                         posted = true;
                     }
                 });
    ASSERT_EQ(run.Starts("read").size(), 1u);
    // Posted at 1010 ms, during the history step begun at 1000: it goes
    // when that step ends, at 1200.
    EXPECT_EQ(run.Starts("read")[0], 1200);
}

TEST(OLineQueueTest, ValuesKeepTheirIntervalWhileBackgroundWorkAdvancesBetweenThem)
{
    OQueueRun run;
    // Two units' values every second (150 ms a cycle), two catch-ups.
    run.m_Queue.AddValues(1000, run.Step("values 1", 150), 0);
    run.m_Queue.AddValues(1000, run.Step("values 2", 150), 0);
    run.m_Queue.Post(OLinePriority::Background, run.Step("history 1", 200, 1000));
    run.m_Queue.Post(OLinePriority::Background, run.Step("history 2", 200, 1000));
    run.RunUntil(20000);
    for (const char* unit : {"values 1", "values 2"})
    {
        SCOPED_TRACE(unit);
        const std::vector<int64_t> starts = run.Starts(unit);
        ASSERT_GE(starts.size(), 19u);
        // Each cycle at most one background step (200 ms) and the other
        // unit's cycle after it was due, and the delays never add up: each
        // is due one interval after the one before was due.
        for (size_t i = 1; i < starts.size(); ++i)
        {
            EXPECT_LE(starts[i] - starts[i - 1], 1000 + 200 + 150) << "cycle " << i;
            EXPECT_LE(starts[i], starts[0] + int64_t(i) * 1000 + 200 + 150) << "cycle " << i;
        }
        EXPECT_GE(starts.size(), 20u);
    }
    // The catch-ups take turns and both advance.
    EXPECT_GT(run.Starts("history 1").size(), 20u);
    EXPECT_GT(run.Starts("history 2").size(), 20u);
    const size_t a = run.Starts("history 1").size(), b = run.Starts("history 2").size();
    EXPECT_LE(std::max(a, b) - std::min(a, b), 1u);
}

TEST(OLineQueueTest, TheLongestOverdueCycleGoesFirstAndASlowCycleNeverBursts)
{
    OQueueRun run;
    // A cycle longer than its interval is followed by the next at once,
    // and the other unit still gets its turn in between.
    run.m_Queue.AddValues(100, run.Step("slow", 250), 0);
    run.m_Queue.AddValues(1000, run.Step("other", 50), 0);
    run.RunUntil(3000);
    const std::vector<int64_t> slow = run.Starts("slow");
    const std::vector<int64_t> other = run.Starts("other");
    ASSERT_GE(other.size(), 3u);
    for (size_t i = 1; i < other.size(); ++i)
        EXPECT_LE(other[i] - other[i - 1], 1000 + 250);
    for (size_t i = 1; i < slow.size(); ++i)
        EXPECT_GE(slow[i] - slow[i - 1], 250);
}

TEST(OLineQueueTest, PausedValuesAreNotPickedAndAPostedJobCanBeDropped)
{
    OQueueRun run;
    const uint64_t values = run.m_Queue.AddValues(100, run.Step("values", 10), 0);
    run.m_Queue.PauseValues(values, true);
    const uint64_t job = run.m_Queue.Post(OLinePriority::Background, run.Step("history", 10, 5));
    run.m_Queue.Drop(job);
    EXPECT_FALSE(run.m_Queue.Next(0).has_value());
    run.m_Queue.PauseValues(values, false);
    run.m_Queue.PauseAllValues(true);
    EXPECT_FALSE(run.m_Queue.Next(0).has_value());
    EXPECT_EQ(run.m_Queue.NextDueMs(), -1);
    run.m_Queue.PauseAllValues(false);
    ASSERT_TRUE(run.m_Queue.Next(0).has_value());
    EXPECT_EQ(run.m_Queue.Next(0)->m_ePriority, OLinePriority::Values);
}

// ---- the line's own thread -----------------------------------------------------------------

class ONoHost : public OLineHost
{
public:
    OConnectChoice LineFailed(const OLineFailure&) override { return CONNECT_OFFLINE; }
    int ResponseTimeoutMs() const override { return 200; }
    int ConnState() const override { return m_nState; }
    void SetConnState(int state) override { m_nState = state; }
    std::atomic<int> m_nState{0};
};

TEST(OLineTest, ACallFromAnotherThreadRunsOnTheLinesThreadBeforeTheNextBackgroundStep)
{
    ONoHost host;
    OLine line(OCommSettings{}, host);
    line.Start();
    std::mutex mutex;
    std::vector<std::string> log;
    auto note = [&](const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(what);
    };
    std::atomic<int> steps{0};
    std::atomic<bool> lineThread{false};
    line.Post(OLinePriority::Background,
              [&](OModbusMaster&)
              {
                  note("history");
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  return ++steps < 50;
              });
    while (steps.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int answer = line.Call(
        [&](OModbusMaster& master)
        {
            lineThread = line.IsLineThread() && &master == &line.Master();
            note("read");
            return 42;
        });
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(lineThread.load());
    line.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    size_t read = 0;
    while (read < log.size() && log[read] != "read")
        ++read;
    ASSERT_LT(read, log.size());
    // At most the step in progress, and the one a race may have begun, went before it.
    EXPECT_LE(read, size_t(steps.load() >= 50 ? 50 : 6));
    EXPECT_LT(steps.load(), 50) << "the call waited for the whole catch-up";
}

TEST(OLineTest, APauseWaitsForTheCycleThatIsRunningAndNoCycleStartsUntilResumed)
{
    ONoHost host;
    OLine line(OCommSettings{}, host);
    line.Start();
    std::atomic<bool> inCycle{false};
    std::atomic<int> cycles{0};
    std::atomic<bool> overlap{false};
    const uint64_t values =
        line.AddValues(10,
                       [&](OModbusMaster&)
                       {
                           inCycle = true;
                           std::this_thread::sleep_for(std::chrono::milliseconds(15));
                           ++cycles;
                           inCycle = false;
                           return false;
                       });
    while (cycles.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 20; ++i)
    {
        line.PauseValues(values, true);
        const int before = cycles.load();
        overlap = overlap || inCycle.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        overlap = overlap || inCycle.load() || cycles.load() != before;
        line.PauseValues(values, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(overlap.load());
    line.RemoveValues(values);
    const int after = cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cycles.load(), after);
    line.Stop();
}

} // namespace
