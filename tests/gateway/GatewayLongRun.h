#pragma once
// Months of a gateway in minutes: the gateway and two simulated units on one
// line in this process, a real Mosquitto and mosquitto_sub. Unit 1 answers
// all along; unit 2 is silent for a month; the broker is away for a day. Both
// units end a batch every hour and raise an alarm every six.
//
// The clock. On the gateway's scaled clock a day would still take hours; the
// long run's clock is the same clock service with the line's idle time
// skipped: the line thread drives it, and its waits (the values interval,
// the history pauses, a unit that does not answer) pass at once, while a
// wait for a reply gives the simulated unit a real moment to answer first.
// Other threads never move it. While the gateway is connecting to a broker
// that is there, time runs ten times real time instead (the scaled clock of
// the gateway's program tests), so the broker's answer comes within the
// gateway's time for it as it would on any clock.
#include "MosquittoProcess.h"
#include "TempFolder.h"
#include "app/OClock.h"
#include "gateway/OGateway.h"
#include "gateway/OGatewayLine.h"
#include "sim/OSimServer.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <regex>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

class OLongRunClock : public OClock
{
public:
    static constexpr int kHoldScale = 10; // while held: ten times real time

    // graceMs: the real time a simulated unit is given to answer.
    OLongRunClock(int64_t startMs, int graceMs) : m_nNowMs(startMs), m_nGraceMs(graceMs) {}
    // While it says so, time runs at kHoldScale times real time.
    void SetHold(std::function<bool()> hold) { m_fnHold = std::move(hold); }
    // The bytes the line wrote and read, and those the simulated units took
    // and replied; asked on the line's thread. Once the units took all the
    // line wrote and all they replied reached the line, a reply that is not
    // there is not coming, and a wait for one ends at once.
    struct OBytes
    {
        uint64_t m_nWritten = 0, m_nTaken = 0, m_nRead = 0, m_nReplied = 0;
    };
    void SetBytes(std::function<OBytes()> bytes) { m_fnBytes = std::move(bytes); }

    // Stops time (the end of a run: nothing new is made while what was made
    // drains).
    void Freeze() { m_bFrozen = true; }

    int64_t NowMs() override { return m_nNowMs.load(); }
    void SleepMs(int ms) override
    {
        if (ms <= 0)
            return;
        if (!Drives() || m_bFrozen.load())
        {
            // Others wait for time the line makes: a short real nap each.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2)));
            return;
        }
        if (Held())
            std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms) * 1000 / kHoldScale));
        m_nNowMs += ms;
    }
    bool WaitReadable(int fd, int timeoutMs) override
    {
        pollfd p{fd, POLLIN, 0};
        if (!Drives() || m_bFrozen.load())
            return ::poll(&p, 1, std::max(0, std::min(timeoutMs, 50))) == 1;
        if (Held())
        {
            const auto t0 = std::chrono::steady_clock::now();
            const bool ready =
                ::poll(&p, 1, std::max(1, (timeoutMs + kHoldScale - 1) / kHoldScale)) == 1;
            const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t0);
            m_nNowMs += ready ? int64_t(real.count()) * kHoldScale : timeoutMs;
            return ready;
        }
        // Until the reply is there, or the units have settled, or the grace
        // is over. Input the line threw away unread (a purge) never counts
        // as read: what was missing when a grace ended is taken as gone.
        const auto start = std::chrono::steady_clock::now();
        OBytes b;
        for (;;)
        {
            int queued = 0;
            if (::poll(&p, 1, 0) == 1)
            {
                // Readable with nothing to read (a hang-up, an error): the
                // read that follows tells; the wait it ends took its time.
                if (::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0)
                    m_nNowMs += std::max(timeoutMs, 0);
                return true;
            }
            if (m_fnBytes)
            {
                b = m_fnBytes();
                if (b.m_nTaken >= b.m_nWritten && b.m_nRead + m_nThrownAway >= b.m_nReplied)
                    break;
            }
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(m_nGraceMs))
            {
                if (m_fnBytes && b.m_nTaken >= b.m_nWritten && b.m_nReplied > b.m_nRead)
                    m_nThrownAway = b.m_nReplied - b.m_nRead;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        m_nNowMs += std::max(timeoutMs, 0);
        ++m_nTimeouts;
        return false;
    }

private:
    // The gateway names its line threads "line NAME".
    static bool Drives()
    {
        thread_local int t_nDrives = -1;
        if (t_nDrives < 0)
        {
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            t_nDrives = std::string(name).rfind("line ", 0) == 0 ? 1 : 0;
        }
        return t_nDrives == 1;
    }
    bool Held() const { return m_fnHold && m_fnHold(); }

public:
    // Waits for a reply that ended without one.
    uint64_t Timeouts() const { return m_nTimeouts.load(); }

private:
    std::atomic<int64_t> m_nNowMs;
    int m_nGraceMs;
    std::atomic<uint64_t> m_nTimeouts{0};
    std::function<OBytes()> m_fnBytes;
    uint64_t m_nThrownAway = 0; // the line thread's own
    std::atomic<bool> m_bFrozen{false};
    std::function<bool()> m_fnHold;
};

struct OLongRunPlan
{
    int m_nDays = 90;
    int m_nSilentFromDay = 20; // unit 2 answers nothing from this day ...
    int m_nSilentDays = 30;    // ... for this many days
    int m_nBrokerAwayDay = 70; // the broker is away this whole day
    int m_nIntervalSeconds = 3600;
    int64_t m_nBatchEveryMs = 3600 * 1000;
    int64_t m_nAlarmEveryMs = 6 * 3600 * 1000;
    // The real time a simulated unit is given to answer a request: an
    // in-process unit answers in well under a millisecond; every wait for
    // one that is silent costs this much.
    int m_nGraceMs = 20;
};

// What the run looked like at the end of a day.
struct OLongRunDay
{
    int m_nDay = 0;
    long m_nResidentKb = 0;    // this process: the gateway, the units, the test
    int m_nPendingReplies = 0; // requests the line still waits for a reply to
    OOutboxFigures m_Outbox;
    int64_t m_nStateBytes = 0; // the state folder's files
    size_t m_nMessages = 0;    // messages received so far
    bool m_bBrokerUp = true;
    uint64_t m_nTimeouts = 0; // waits for a reply that ended without one, so far
};

class OGatewayLongRun
{
public:
    static constexpr int64_t kDayMs = 86400LL * 1000;

    explicit OGatewayLongRun(const OLongRunPlan& plan)
        : m_Plan(plan), m_Clock(1000, plan.m_nGraceMs)
    {
    }

    // Runs the plan; onDay sees each day's end. False with `error` when the
    // run could not be set up or a day did not end in real time.
    bool Run(std::string& error, const std::function<void(const OLongRunDay&)>& onDay = {})
    {
        OClock* before = SetClock(&m_Clock);
        const bool ok = RunOnClock(error, onDay);
        SetClock(before);
        return ok;
    }

    // The batch tickets of a unit as published, in the order received.
    const std::vector<int>& Tickets(int unit) const { return m_tickets.at(unit); }
    // The alarm messages of a unit as received.
    size_t Alarms(int unit) const { return m_alarms.at(unit); }
    // The tickets in a unit's batch history at the end, oldest first.
    const std::vector<int>& FinalHistory(int unit) const { return m_history.at(unit); }
    const std::vector<OLongRunDay>& Days() const { return m_days; }
    int MaxPendingReplies() const { return m_nMaxPending; }

private:
    static long ResidentKb()
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return -1;
    }
    int64_t StateBytes() const
    {
        int64_t total = 0;
        for (const char* suffix : {"", "-wal", "-shm"})
        {
            struct stat st;
            if (::stat((m_Dir.File("state/") + OOutbox::kFileName + suffix).c_str(), &st) == 0)
                total += int64_t(st.st_size);
        }
        return total;
    }

    bool RunOnClock(std::string& error, const std::function<void(const OLongRunDay&)>& onDay)
    {
        OMosquittoBroker broker(m_Dir.Path(), true);
        std::atomic<bool> brokerUp{false};
        if (!broker.Start())
        {
            error = "mosquitto did not start";
            return false;
        }
        brokerUp = true;
        const std::vector<std::string> session = {"-c", "-i", "vorn-long-run"};
        auto sub = std::make_unique<OSubscriber>(broker.Port(), "vorn/long/+/+/+", session);
        OSimServer sim;
        OSimServer::OLine line;
        line.m_bAscii = false;
        sim.SetLine(line);
        for (int unit : {1, 2})
        {
            sim.AddUnit(unit).SetBatchEvery(m_Plan.m_nBatchEveryMs);
            sim.Unit(unit)->SetAlarmEvery(m_Plan.m_nAlarmEveryMs);
        }
        if (!sim.Open() || !sim.Start())
        {
            error = "the simulated line did not open";
            return false;
        }
        OGatewayConfig config;
        if (!config.Parse("[broker]\nurl = mqtt://127.0.0.1:" + std::to_string(broker.Port()) +
                              "\n[gateway]\nsite = long\nstate = state\ninterval = " +
                              std::to_string(m_Plan.m_nIntervalSeconds) +
                              "\n[line rack]\ndevice = " + sim.DevicePath() +
                              "\nframing = rtu\nunits = 1,2\n",
                          m_Dir.File("gateway.conf")))
        {
            error = config.ErrorText();
            return false;
        }
        OGateway gateway(config);
        m_Clock.SetHold([&] { return brokerUp.load() && !gateway.BrokerConnected(); });
        m_Clock.SetBytes(
            [&]
            {
                const OGatewayLine& l = *gateway.Lines().front();
                return OLongRunClock::OBytes{l.BytesWritten(), sim.BytesHandled(), l.BytesRead(),
                                             sim.BytesReplied()};
            });
        if (!gateway.Start(error))
            return false;
        const int64_t start = m_Clock.NowMs();
        for (int day = 1; day <= m_Plan.m_nDays; ++day)
        {
            sim.SetSilent(2, day > m_Plan.m_nSilentFromDay &&
                                 day <= m_Plan.m_nSilentFromDay + m_Plan.m_nSilentDays);
            const bool away = day == m_Plan.m_nBrokerAwayDay;
            if (away && brokerUp)
            {
                brokerUp = false;
                Collect(sub);
                sub.reset();
                broker.Stop();
            }
            if (!away && !brokerUp)
            {
                // Its wait runs on the clock, which the line runs fast: the
                // broker is given real seconds here.
                if (!broker.Start() && !RealWait([&] { return PortAccepts(broker.Port()); }))
                {
                    error = "mosquitto did not start again";
                    return false;
                }
                brokerUp = true;
                sub = std::make_unique<OSubscriber>(broker.Port(), "vorn/long/+/+/+", session);
            }
            // The line makes the day; this thread takes the messages meanwhile.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            while (m_Clock.NowMs() < start + day * kDayMs)
            {
                if (sub)
                    sub->ReadAvailable();
                Watch(gateway);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (std::chrono::steady_clock::now() > deadline)
                {
                    error = "day " + std::to_string(day) + " did not end in ten minutes";
                    return false;
                }
            }
            if (sub)
                sub->ReadAvailable();
            Collect(sub);
            OLongRunDay d;
            d.m_nDay = day;
            d.m_nResidentKb = ResidentKb();
            d.m_nPendingReplies = gateway.Lines().front()->PendingReplies();
            d.m_Outbox = gateway.Outbox().Figures();
            d.m_nStateBytes = StateBytes();
            d.m_nMessages = m_nMessages;
            d.m_bBrokerUp = brokerUp;
            d.m_nTimeouts = m_Clock.Timeouts();
            m_days.push_back(d);
            if (onDay)
                onDay(d);
        }
        // The units stop making records; two more rounds take what they
        // made (one unit's histories a round); then time stops and the
        // outbox drains. Then the rings as the units hold them.
        for (int unit : {1, 2})
        {
            sim.Unit(unit)->SetBatchEvery(0);
            sim.Unit(unit)->SetAlarmEvery(0);
        }
        const int64_t last = m_Clock.NowMs() + 3LL * m_Plan.m_nIntervalSeconds * 1000;
        if (!RealWait([&] { return m_Clock.NowMs() >= last; }))
        {
            error = "the last rounds did not end";
            return false;
        }
        m_Clock.Freeze();
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < settle && gateway.Outbox().PendingCount() > 0)
        {
            sub->ReadAvailable();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sub->ReadAvailable();
        Collect(sub);
        m_nFinalPending = gateway.Outbox().PendingCount();
        m_nFinalStateBytes = StateBytes();
        gateway.Stop();
        for (int unit : {1, 2})
        {
            std::vector<int>& ring = m_history[unit];
            for (int k = OSimUnit::kHistoryRecords; k >= 1; --k)
                if (sim.Unit(unit)->BatchRecord(k).m_tEnd.m_nSeconds != 0)
                    ring.push_back(sim.Unit(unit)->BatchRecord(k).m_nTicket);
        }
        sim.Stop();
        return true;
    }
    static bool RealWait(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void Watch(OGateway& gateway)
    {
        m_nMaxPending = std::max(m_nMaxPending, gateway.Lines().front()->PendingReplies());
    }
    // What the messages so far tell (tickets, how many alarms), kept; the
    // messages themselves are not, or the run would measure them.
    void Collect(const std::unique_ptr<OSubscriber>& sub)
    {
        if (!sub)
            return;
        static const std::regex ticket("\"ticket\":([0-9]+)");
        for (const std::string& l : sub->TakeLines())
        {
            ++m_nMessages;
            for (int unit : {1, 2})
            {
                const std::string prefix = "vorn/long/rack/" + std::to_string(unit) + "/";
                std::smatch m;
                if (l.rfind(prefix + "batch|", 0) == 0 && std::regex_search(l, m, ticket))
                    m_tickets[unit].push_back(std::stoi(m[1]));
                else if (l.rfind(prefix + "alarm|", 0) == 0)
                    ++m_alarms[unit];
            }
        }
    }

public:
    int64_t FinalPending() const { return m_nFinalPending; }
    // The state folder once the outbox drained at the end, the gateway
    // still running.
    int64_t FinalStateBytes() const { return m_nFinalStateBytes; }

private:
    OLongRunPlan m_Plan;
    OLongRunClock m_Clock;
    OTempFolder m_Dir;
    std::map<int, std::vector<int>> m_tickets{{1, {}}, {2, {}}};
    std::map<int, size_t> m_alarms{{1, 0}, {2, 0}};
    size_t m_nMessages = 0;
    std::vector<OLongRunDay> m_days;
    std::map<int, std::vector<int>> m_history;
    int m_nMaxPending = 0;
    int64_t m_nFinalPending = -1;
    int64_t m_nFinalStateBytes = -1;
};
