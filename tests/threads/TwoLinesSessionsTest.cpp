// Two lines polled at once, each serving the sessions of its own two units
// from its own thread, while a third thread copies the sessions as a window
// does: every session ends up with its own unit's values, and nothing of the
// program's (images, connection state, settings' address) is touched. Then
// the same on the lines' own schedulers, with a person's reads from another
// thread and a catch-up between the values.
// Built with ThreadSanitizer by the tsan.polling test.
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "sim/OSimServer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// A pseudo-terminal line at 19200 baud (RTU) with its own settings and
// application, and the sessions of the units it serves (a line holds no
// images: a unit's are its session's).
struct OLineUnderTest
{
    OSimServer m_Server;
    OAppCore m_App;
    OAppLineHost m_Host{m_App};
    // Used from the test's threads directly, or through its scheduler once started.
    OLine m_Scheduler{OCommSettings{}, m_Host};
    OModbusMaster& m_Line = m_Scheduler.Master();
    OCommSettings& m_Settings = m_Scheduler.Settings();
    std::vector<std::unique_ptr<OUnitSession>> m_Sessions;

    explicit OLineUnderTest(std::initializer_list<int> units)
    {
        OSimServer::OLine line;
        line.m_bAscii = false;
        line.m_nBaud = 19200;
        m_Server.SetLine(line);
        for (int unit : units)
        {
            m_Server.AddUnit(unit);
            m_Sessions.push_back(std::make_unique<OUnitSession>(unit));
        }
    }
    ~OLineUnderTest()
    {
        m_Scheduler.Stop();
        m_Line.Disconnect();
        m_Server.Stop();
    }

    bool Open()
    {
        if (!m_Server.Open() || !m_Server.Start())
            return false;
        m_Settings.m_nUnitId = 99; // the program's address: never used for a session
        m_Settings.m_nModbusType = MODBUS_RTU;
        m_Settings.m_nBaudIndex = 4;
        m_Settings.m_nParity = OParity::None;
        m_Line.SetDeviceOverride(m_Server.DevicePath());
        return m_Line.EnsureOpen();
    }

    // What a polling thread does: each unit's configuration once, then its
    // present values in turn. Returns the number of failed reads.
    int Poll(int cycles)
    {
        int failures = 0;
        for (auto& session : m_Sessions)
            failures += m_Line.ReadGroup(*session, RC_CONFIG) ? 0 : 1;
        for (int i = 0; i < cycles; ++i)
            for (auto& session : m_Sessions)
                failures += m_Line.ReadGroup(*session, RC_PRESENT) ? 0 : 1;
        return failures;
    }
};

TEST(TwoLines, EachSessionHoldsItsOwnUnitAndTheProgramIsUntouched)
{
    OLineUnderTest first{1, 2}, second{3, 4};
    ASSERT_TRUE(first.Open()) << first.m_Line.LastErrorText();
    ASSERT_TRUE(second.Open()) << second.m_Line.LastErrorText();

    std::atomic<bool> polling{true};
    std::atomic<int> copies{0};
    // A window's refresh: copies of every session taken under its lock while
    // the lines write them.
    std::thread viewer(
        [&]
        {
            while (polling.load())
                for (OLineUnderTest* line : {&first, &second})
                    for (auto& session : line->m_Sessions)
                    {
                        const auto lock = session->Lock();
                        const OImages copy = session->Images();
                        // Before its configuration is read a session holds
                        // the defaults; after, its own unit's address.
                        const int address = copy.m_Config.m_Communication.m_nUnitId;
                        if (address != OImages().m_Config.m_Communication.m_nUnitId)
                        {
                            EXPECT_EQ(address, session->m_iPcUnitId.load());
                        }
                        ++copies;
                    }
        });
    int failures[2] = {-1, -1};
    std::thread one([&] { failures[0] = first.Poll(10); });
    std::thread two([&] { failures[1] = second.Poll(10); });
    one.join();
    two.join();
    polling = false;
    viewer.join();

    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_GT(copies.load(), 0);
    for (OLineUnderTest* line : {&first, &second})
    {
        for (auto& session : line->m_Sessions)
        {
            const int unit = session->m_iPcUnitId.load();
            SCOPED_TRACE(unit);
            const OImages sim = line->m_Server.Unit(unit)->Snapshot();
            const OImages& own = session->Images();
            EXPECT_EQ(own.m_Config.m_Communication.m_nUnitId, unit);
            EXPECT_EQ(own.m_CurrentBatch.m_Batch.m_nTicket, sim.m_CurrentBatch.m_Batch.m_nTicket);
            EXPECT_EQ(own.m_Config.m_General.m_nFirmwareRevision,
                      sim.m_Config.m_General.m_nFirmwareRevision);
            EXPECT_NE(own.m_PresentValues.m_tCurrentTime.m_nSeconds, 0u);
            EXPECT_EQ(session->m_nConnState.load(), CONN_ONLINE);
        }
        // The line's own state and address were never written: the sessions got it all.
        EXPECT_EQ(line->m_Host.ConnState(), CONN_OFFLINE);
        EXPECT_EQ(line->m_Settings.m_nUnitId, 99);
    }
    // The tickets tell the units apart, so no session took another's reply.
    EXPECT_NE(first.m_Sessions[0]->Images().m_CurrentBatch.m_Batch.m_nTicket,
              first.m_Sessions[1]->Images().m_CurrentBatch.m_Batch.m_nTicket);
}

// A session whose unit stops answering goes offline on its own; its
// neighbour on the same line and the program stay as they were.
TEST(TwoLines, AnOfflineUnitLeavesItsNeighbourOnline)
{
    OLineUnderTest line{5, 6};
    ASSERT_TRUE(line.Open()) << line.m_Line.LastErrorText();
    ASSERT_EQ(line.Poll(1), 0);
    OUnitSession absent(7); // no unit answers to 7 on this line
    absent.m_nConnState = CONN_ONLINE;
    EXPECT_FALSE(line.m_Line.ReadRegisters(absent, 1101, 1));
    EXPECT_EQ(absent.m_nConnState.load(), CONN_OFFLINE);
    for (auto& session : line.m_Sessions)
        EXPECT_EQ(session->m_nConnState.load(), CONN_ONLINE);
    EXPECT_EQ(line.m_Host.ConnState(), CONN_OFFLINE);
    // The failure closed the line (no one chose Retry); the next poll reopens it.
    ASSERT_TRUE(line.m_Line.EnsureOpen(*line.m_Sessions[1]));
    EXPECT_TRUE(line.m_Line.ReadGroup(*line.m_Sessions[1], RC_PRESENT));
    EXPECT_EQ(line.m_Sessions[1]->m_nConnState.load(), CONN_ONLINE);
}

// On each line's scheduler: every unit's values at their interval, a
// person's reads carried from another thread to the line between them, and a
// catch-up of ten steps advancing one step at a time, two lines at once.
TEST(TwoLines, EachLinesSchedulerServesValuesReadsAndACatchUpAtOnce)
{
    OLineUnderTest first{1, 2}, second{3, 4};
    ASSERT_TRUE(first.Open()) << first.m_Line.LastErrorText();
    ASSERT_TRUE(second.Open()) << second.m_Line.LastErrorText();
    ASSERT_EQ(first.Poll(0), 0);
    ASSERT_EQ(second.Poll(0), 0);

    constexpr int kSteps = 10;
    std::atomic<int> cycles{0}, failures{0};
    std::atomic<int> steps[2] = {0, 0};
    OLineUnderTest* lines[2] = {&first, &second};
    for (int i = 0; i < 2; ++i)
    {
        OLineUnderTest& line = *lines[i];
        for (auto& session : line.m_Sessions)
        {
            OUnitSession* unit = session.get();
            line.m_Scheduler.AddValues(50,
                                       [&, unit](OModbusMaster& master)
                                       {
                                           ++(master.ReadGroup(*unit, RC_PRESENT) ? cycles
                                                                                  : failures);
                                           return false;
                                       });
        }
        OUnitSession* history = line.m_Sessions[0].get();
        std::atomic<int>& done = steps[i];
        line.m_Scheduler.Post(OLinePriority::Background,
                              [&, history](OModbusMaster& master)
                              {
                                  if (!master.ReadRegisters(*history, 1101, 1))
                                      ++failures;
                                  return ++done < kSteps;
                              });
        line.m_Scheduler.Start();
    }
    // A person's reads, from this thread, on both lines in turn.
    for (int round = 0; round < 5; ++round)
        for (OLineUnderTest* line : lines)
        {
            OUnitSession* unit = line->m_Sessions[1].get();
            EXPECT_TRUE(line->m_Scheduler.Call([unit](OModbusMaster& master)
                                               { return master.ReadRegisters(*unit, 1101, 1); }));
        }
    // The catch-ups end on their own; the bound only keeps a fault from hanging the run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((steps[0] < kSteps || steps[1] < kSteps) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first.m_Scheduler.Stop();
    second.m_Scheduler.Stop();

    EXPECT_EQ(steps[0].load(), kSteps);
    EXPECT_EQ(steps[1].load(), kSteps);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(cycles.load(), 4);
    for (OLineUnderTest* line : lines)
        for (auto& session : line->m_Sessions)
        {
            SCOPED_TRACE(session->m_iPcUnitId.load());
            EXPECT_EQ(session->Images().m_Config.m_Communication.m_nUnitId,
                      session->m_iPcUnitId.load());
            EXPECT_NE(session->Images().m_PresentValues.m_tCurrentTime.m_nSeconds, 0u);
            EXPECT_EQ(session->m_nConnState.load(), CONN_ONLINE);
        }
}

} // namespace
