// Whole-run timings of the gateway's parts, run by hand (not a test):
//
//   vorn_gateway_bench lines [SECONDS]   4 lines x 4 paced simulated units at
//                                        19200 baud RTU, each line with its own
//                                        master and sessions: a line's poll
//                                        cycle (the 100 ms pause, then the
//                                        present values of each unit) alone
//                                        and with all four lines at once, and
//                                        against its wire time plus the pause
//   vorn_gateway_bench outbox [RECORDS]  the outbox: records written (Add,
//                                        durable) per second, then published
//                                        at QoS 1 to a local Mosquitto and
//                                        acknowledged per second: one
//                                        transaction per acknowledgement on
//                                        the network thread (before), and the
//                                        gateway's publisher writing them in
//                                        batches (after)
//   vorn_gateway_bench cpu [WARMUP [SECONDS]]  CPU of the vorn-gateway program
//                                        (next to this benchmark) polling 4 x 4
//                                        paced units, after a warm-up that
//                                        lets it catch up on the histories
//   vorn_gateway_bench catchup [UNITS]  a gateway line of UNITS (4) paced
//                                        units at 19200 baud RTU whose history
//                                        rings are full, values every second:
//                                        each unit's values interval while the
//                                        first catch-up runs, and the catch-up's
//                                        duration beside the time its requests
//                                        take on the wire (with the history
//                                        handshake's own pauses)
//   vorn_gateway_bench outage [SECONDS [LINES UNITS]]  its resident memory and
//                                        state files while the broker is down
//                                        for SECONDS (3600: an hour) and every
//                                        unit (1 line x 2 units unless given)
//                                        ends a batch every second; the files'
//                                        peak, with the backlog, and once the
//                                        broker acknowledged it
//
// Mosquitto is /usr/sbin/mosquitto unless VORN_MOSQUITTO names another.
#include "BenchBroker.h"
#include "BenchProcess.h"
#include "acquisition/OAlarmHistory.h"
#include "acquisition/OBatchHistory.h"
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/ORegisterDef.h"
#include "gateway/OGateway.h"
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewayLine.h"
#include "gateway/OGatewaySink.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OMqttClient.h"
#include "gateway/OOutbox.h"
#include "sim/OSimServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kBaud = 19200;
constexpr int kLines = 4;
constexpr int kUnitsPerLine = 4;
constexpr int kCyclePauseMs = 100; // the poll cycle's pause before its polls

// A scratch folder under /tmp, removed with its files at the end.
struct OScratch
{
    std::string m_strPath;
    OScratch()
    {
        char name[] = "/tmp/vorn-gateway-bench.XXXXXX";
        m_strPath = ::mkdtemp(name) ? name : "";
    }
    ~OScratch()
    {
        if (!m_strPath.empty())
            std::system(("rm -rf '" + m_strPath + "'").c_str());
    }
};

// ---- lines ------------------------------------------------------------------

// One serial line of its own: paced simulated units, the program's master
// bound to its own settings and application, and a session per unit.
struct OBenchLine
{
    OSimServer m_Server;
    OCommSettings m_Settings;
    OAppCore m_App;
    OAppLineHost m_Host{m_App};
    OModbusMaster m_Line{OLineBinding{&m_Settings, &m_Host}};
    std::vector<std::unique_ptr<OUnitSession>> m_sessions;

    ~OBenchLine() { m_Line.Disconnect(); }
    bool Open(int units)
    {
        OSimServer::OLine line;
        line.m_bAscii = false;
        line.m_nBaud = kBaud;
        line.m_bPace = getenv("VORN_BENCH_NOPACE") == nullptr;
        m_Server.SetLine(line);
        for (int u = 1; u <= units; ++u)
        {
            m_Server.AddUnit(u);
            m_sessions.push_back(std::make_unique<OUnitSession>(u));
        }
        if (!m_Server.Open() || !m_Server.Start())
            return false;
        m_Settings.m_nModbusType = OFraming::Rtu;
        m_Settings.m_nBaudIndex = OSimServer::BaudIndex(kBaud);
        m_Line.SetDeviceOverride(m_Server.DevicePath());
        for (auto& s : m_sessions)
            if (!m_Line.EnsureOpen(*s) || !m_Line.ReadGroup(*s, RC_CONFIG))
                return false;
        return true;
    }

    struct OResult
    {
        int m_nCycles = 0;
        double m_fSeconds = 0;
        uint64_t m_nBytes = 0;
        uint64_t m_nRequests = 0;
        bool m_bFailed = false;
        double CycleMs() const { return 1000.0 * m_fSeconds / m_nCycles; }
        // The time the cycle's bytes take on the wire (10 bits a byte in RTU).
        double WireMs() const { return 1000.0 * double(m_nBytes) * 10.0 / kBaud / m_nCycles; }
    };
    // Poll cycles for `seconds`: the pause, then each unit's present values.
    OResult Cycles(double seconds)
    {
        OResult r;
        const uint64_t bytes0 = m_Line.BytesWritten() + m_Line.BytesRead();
        const uint64_t requests0 = m_Line.Stats().Counts().m_nRequests;
        const double t0 = BenchNow();
        while (BenchNow() - t0 < seconds)
        {
            SleepSeconds(kCyclePauseMs / 1000.0);
            for (auto& s : m_sessions)
                if (!m_Line.ReadGroup(*s, RC_PRESENT))
                    r.m_bFailed = true;
            ++r.m_nCycles;
        }
        r.m_fSeconds = BenchNow() - t0;
        r.m_nBytes = m_Line.BytesWritten() + m_Line.BytesRead() - bytes0;
        r.m_nRequests = m_Line.Stats().Counts().m_nRequests - requests0;
        return r;
    }
};

int Lines(double seconds)
{
    std::vector<std::unique_ptr<OBenchLine>> lines;
    for (int i = 0; i < kLines; ++i)
    {
        lines.push_back(std::make_unique<OBenchLine>());
        if (!lines.back()->Open(kUnitsPerLine))
        {
            std::fprintf(stderr, "line %d did not open\n", i + 1);
            return 1;
        }
    }
    std::vector<OBenchLine::OResult> alone(kLines), together(kLines);
    for (int i = 0; i < kLines; ++i)
        alone[i] = lines[i]->Cycles(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLines; ++i)
        threads.emplace_back([&, i] { together[i] = lines[i]->Cycles(seconds); });
    for (std::thread& t : threads)
        t.join();

    std::printf("%d lines x %d paced units, %d baud RTU, %.0f s per run; a cycle is a %d ms "
                "pause, then the present values of each unit\n",
                kLines, kUnitsPerLine, kBaud, seconds, kCyclePauseMs);
    std::printf("line  cycle alone  cycle at once  change   wire  wire+pause  alone/(wire+pause)  "
                "requests/cycle  bytes/cycle\n");
    bool within = true, failed = false;
    for (int i = 0; i < kLines; ++i)
    {
        const OBenchLine::OResult& a = alone[i];
        const OBenchLine::OResult& t = together[i];
        failed = failed || a.m_bFailed || t.m_bFailed;
        const double change = 100.0 * (t.CycleMs() - a.CycleMs()) / a.CycleMs();
        within = within && std::abs(change) <= 5.0;
        const double expected = a.WireMs() + kCyclePauseMs;
        std::printf(
            "%4d  %8.1f ms  %10.1f ms  %+5.1f %%  %5.1f ms  %7.1f ms  %12.3f  %14.1f  %11.0f\n",
            i + 1, a.CycleMs(), t.CycleMs(), change, a.WireMs(), expected, a.CycleMs() / expected,
            double(a.m_nRequests) / a.m_nCycles, double(a.m_nBytes) / a.m_nCycles);
    }
    std::printf("every line at once within 5 %% of alone: %s%s\n", within ? "yes" : "NO",
                failed ? " (SOME READS FAILED)" : "");
    return failed ? 1 : 0;
}

// ---- a broker and the gateway ---------------------------------------------------

// ---- outbox -------------------------------------------------------------------

// Writes `records` batch records of a batch record's size into the outbox
// at path (each durable when Add returns); the seconds it took, or -1.
double FillOutbox(const std::string& path, int records, int64_t firstTicket)
{
    OOutbox outbox;
    if (!outbox.Open(path))
    {
        std::fprintf(stderr, "%s\n", outbox.Error().c_str());
        return -1;
    }
    const std::string payload(600, 'x');
    const double t0 = BenchNow();
    for (int i = 0; i < records; ++i)
    {
        const std::string unit = "rack" + std::to_string(i % 4 + 1) + "/1";
        if (outbox.Add("vorn/bench/" + unit + "/batch", payload, 1, unit, OOutboxKind::Batch,
                       firstTicket + i) != OOutbox::OAdded::Added)
        {
            std::fprintf(stderr, "%s\n", outbox.Error().c_str());
            return -1;
        }
    }
    return BenchNow() - t0;
}

int Outbox(int records)
{
    OScratch scratch;
    const std::string path = scratch.m_strPath + "/" + OOutbox::kFileName;
    const double written = FillOutbox(path, records, 0);
    if (written < 0)
        return 1;
    std::printf("outbox: %d records written (each durable when Add returns) in %.3f s: %.0f "
                "records/s\n",
                records, written, records / written);

    OBroker broker(scratch.m_strPath);
    if (!broker.Start())
        return 1;

    // Before: every acknowledgement its own transaction, written on the
    // client's network thread as it came.
    OOutbox outbox;
    if (!outbox.Open(path))
        return 1;
    OMqttClient client;
    std::atomic<int> acknowledged{0};
    std::atomic<bool> ackFailed{false};
    client.SetOnAcknowledged(
        [&](int64_t id, int)
        {
            if (!outbox.Acknowledge(id))
                ackFailed = true;
            ++acknowledged;
        });
    OMqttClient::OOptions options;
    options.m_nPort = broker.m_nPort;
    std::string error;
    if (!client.Start(options, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < 200 && !client.IsConnected(); ++i)
        SleepSeconds(0.05);
    const size_t kWindow = size_t(options.m_nMaxInflight);
    const double t1 = BenchNow();
    std::set<int64_t> sent;
    while (acknowledged.load() < records && BenchNow() - t1 < 600)
    {
        bool progress = false;
        for (const OOutboxRecord& r : outbox.Pending(int(kWindow) * 2))
        {
            if (sent.count(r.m_nId) || client.InFlight() >= kWindow)
                continue;
            if (!client.Publish(r.m_strTopic, r.m_strPayload, r.m_nQos, false, r.m_nId, error))
            {
                std::fprintf(stderr, "publish: %s\n", error.c_str());
                return 1;
            }
            sent.insert(r.m_nId);
            progress = true;
        }
        if (!progress)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double before = BenchNow() - t1;
    client.Stop();
    outbox.Close();
    std::printf("before: %d records published at QoS 1 and acknowledged, each acknowledgement a "
                "transaction on the network thread, in %.3f s: %.0f records/s%s\n",
                acknowledged.load(), before, acknowledged.load() / before,
                ackFailed.load() ? " (AN ACKNOWLEDGEMENT FAILED)" : "");

    // After: the gateway itself, its publisher writing what arrived together
    // in one transaction. The same number of records, new tickets.
    const std::string state = scratch.m_strPath + "/state";
    ::mkdir(state.c_str(), 0700);
    if (FillOutbox(state + "/" + OOutbox::kFileName, records, records) < 0)
        return 1;
    OGatewayConfig config;
    if (!config.Parse("[broker]\nurl = mqtt://127.0.0.1:" + std::to_string(broker.m_nPort) +
                          "\n[gateway]\nsite = bench\nstate = " + state +
                          "\n[line rack1]\ndevice = " + scratch.m_strPath +
                          "/no-such-tty\nframing = rtu\nunits = 1\n",
                      scratch.m_strPath + "/gateway.conf"))
    {
        std::fprintf(stderr, "%s", config.ErrorText().c_str());
        return 1;
    }
    // Its log (a line or two a minute) goes away with the scratch folder.
    const int savedErr = ::dup(2);
    ::dup2(::open((scratch.m_strPath + "/gateway.log").c_str(), O_WRONLY | O_CREAT, 0600), 2);
    OGateway gateway(config);
    if (!gateway.Start(error))
    {
        ::dup2(savedErr, 2);
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    while (!gateway.BrokerConnected() && BenchNow() - t1 < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double t2 = BenchNow();
    while (gateway.Outbox().PendingCount() > 0 && BenchNow() - t2 < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double after = BenchNow() - t2;
    const int64_t left = gateway.Outbox().PendingCount();
    gateway.Stop();
    ::dup2(savedErr, 2);
    std::printf("after: %d records published and acknowledged by the gateway, acknowledgements "
                "written in batches by its publisher, in %.3f s: %.0f records/s (%.1f times); "
                "%lld left pending\n",
                records, after, records / after, before / after, static_cast<long long>(left));
    return left == 0 && acknowledged.load() == records ? 0 : 1;
}

// ---- the program ----------------------------------------------------------------

// 4 lines x 4 paced simulated units, the configuration that names them and
// the broker, and the gateway program running on it.
struct OGatewayRun
{
    OScratch m_Scratch;
    OBroker m_Broker{m_Scratch.m_strPath};
    std::vector<std::unique_ptr<OSimServer>> m_lines;
    pid_t m_nPid = -1;

    ~OGatewayRun() { End(m_nPid); }
    bool Start(const std::string& program, int64_t batchEveryMs, int lines = kLines,
               int units = kUnitsPerLine)
    {
        if (!m_Broker.Start())
            return false;
        std::ofstream conf(m_Scratch.m_strPath + "/gateway.conf");
        conf << "[broker]\nurl = mqtt://127.0.0.1:" << m_Broker.m_nPort
             << "\n[gateway]\nsite = bench\nstate = state\ninterval = 1\n";
        for (int i = 0; i < lines; ++i)
        {
            auto server = std::make_unique<OSimServer>();
            OSimServer::OLine line;
            line.m_bAscii = false;
            line.m_nBaud = kBaud;
            line.m_bPace = true;
            server->SetLine(line);
            std::string list;
            for (int u = 1; u <= units; ++u)
            {
                server->AddUnit(u).SetBatchEvery(batchEveryMs);
                list += (u > 1 ? "," : "") + std::to_string(u);
            }
            if (!server->Open() || !server->Start())
            {
                std::perror("simulated line");
                return false;
            }
            conf << "[line rack" << i + 1 << "]\ndevice = " << server->DevicePath()
                 << "\nframing = rtu\nbaud = " << kBaud << "\nunits = " << list << "\n";
            m_lines.push_back(std::move(server));
        }
        conf.close();
        ::mkdir((m_Scratch.m_strPath + "/state").c_str(), 0700);
        m_nPid = Spawn({program, "--config", m_Scratch.m_strPath + "/gateway.conf"},
                       m_Scratch.m_strPath + "/gateway.log");
        SleepSeconds(1);
        int status = 0;
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid)
        {
            m_nPid = -1;
            std::fprintf(stderr, "vorn-gateway ended at once; its log:\n");
            std::system(("cat '" + m_Scratch.m_strPath + "/gateway.log' >&2").c_str());
            return false;
        }
        return true;
    }
    uint64_t OutboxBytes() const
    {
        uint64_t total = 0;
        for (const char* suffix : {"", "-wal", "-shm"})
        {
            struct stat st;
            const std::string path = m_Scratch.m_strPath + "/state/" + OOutbox::kFileName + suffix;
            if (::stat(path.c_str(), &st) == 0)
                total += uint64_t(st.st_size);
        }
        return total;
    }
};

// The resident set of a process in kB, from /proc/PID/status.
long ResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int Cpu(const std::string& program, double warmup, double seconds)
{
    OGatewayRun run;
    if (!run.Start(program, 0))
        return 1;
    std::printf("vorn-gateway on %d lines x %d paced units at %d baud: warming up %.0f s "
                "(catch-up from the histories)\n",
                kLines, kUnitsPerLine, kBaud, warmup);
    std::fflush(stdout);
    const double c0 = ProcessCpuSeconds(run.m_nPid);
    SleepSeconds(warmup);
    const double t1 = BenchNow();
    const double c1 = ProcessCpuSeconds(run.m_nPid);
    SleepSeconds(seconds);
    const double c2 = ProcessCpuSeconds(run.m_nPid);
    const double elapsed = BenchNow() - t1;
    const int units = kLines * kUnitsPerLine;
    const double percent = 100.0 * (c2 - c1) / elapsed;
    std::printf("warm-up: %.2f s CPU in %.0f s = %.2f %% of a core\n", c1 - c0, warmup,
                100.0 * (c1 - c0) / warmup);
    std::printf("steady: %.2f s CPU in %.1f s = %.3f %% of a core, %.4f %% per unit polled "
                "(target below 0.2 %%): %s; resident %ld kB\n",
                c2 - c1, elapsed, percent, percent / units,
                percent / units < 0.2 ? "met" : "MISSED", ResidentKb(run.m_nPid));
    return 0;
}

// The number of records the gateway's last counts line says are pending
// ("outbox: N records acknowledged since start, M pending"), from `from` on
// in its log; -1 before there is one.
long PendingInLog(const std::string& logPath, size_t from)
{
    std::ifstream in(logPath);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = log.rfind(" pending\n");
    if (at == std::string::npos || at < from)
        return -1;
    const size_t comma = log.rfind(", ", at);
    return comma == std::string::npos ? -1 : std::atol(log.c_str() + comma + 2);
}

int Outage(const std::string& program, double seconds, int lines, int units)
{
    OGatewayRun run;
    if (!run.Start(program, 1000, lines, units))
        return 1;
    std::printf("vorn-gateway on %d line(s) x %d paced unit(s), a batch every second on each "
                "unit; the broker stops after 60 s (the histories caught up) for %.0f s\n",
                lines, units, seconds);
    SleepSeconds(60);
    std::printf("%6s  %10s  %12s\n", "time", "resident", "state files");
    std::printf("%5.0fs  %7ld kB  %9.0f kB   (broker up)\n", 0.0, ResidentKb(run.m_nPid),
                run.OutboxBytes() / 1024.0);
    std::fflush(stdout);
    run.m_Broker.Stop();
    const double t0 = BenchNow();
    uint64_t peak = 0;
    double nextPrint = 60;
    while (BenchNow() - t0 < seconds)
    {
        SleepSeconds(5);
        peak = std::max(peak, run.OutboxBytes());
        if (BenchNow() - t0 >= nextPrint)
        {
            nextPrint += 60;
            std::printf("%5.0fs  %7ld kB  %9.0f kB   (broker away)\n", BenchNow() - t0,
                        ResidentKb(run.m_nPid), run.OutboxBytes() / 1024.0);
            std::fflush(stdout);
        }
    }
    const uint64_t withBacklog = run.OutboxBytes();
    const std::string log = run.m_Scratch.m_strPath + "/gateway.log";
    std::ifstream in(log);
    const size_t from =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).size();
    if (!run.m_Broker.Start())
        return 1;
    const double t1 = BenchNow();
    uint64_t drainPeak = withBacklog;
    while (PendingInLog(log, from) != 0 && BenchNow() - t1 < 3600)
    {
        SleepSeconds(2);
        drainPeak = std::max(drainPeak, run.OutboxBytes());
    }
    SleepSeconds(2);
    std::printf("state files: %.0f kB at most while the broker was away, %.0f kB with the backlog "
                "in them, %.0f kB at most while it was acknowledged, %.0f kB once it was "
                "(within %.0f s of the broker's return, counted each minute); resident %ld kB\n",
                peak / 1024.0, withBacklog / 1024.0, drainPeak / 1024.0, run.OutboxBytes() / 1024.0,
                BenchNow() - t1, ResidentKb(run.m_nPid));
    return PendingInLog(log, from) == 0 ? 0 : 1;
}

// ---- a first catch-up beside the values ---------------------------------------

// What a gateway line hands on, kept with the time it came: values
// published, records queued (into a real outbox).
class OCatchUpSink : public OGatewaySink
{
public:
    bool Open(const std::string& path) { return m_Outbox.Open(path); }
    void PublishNow(const std::string& topic, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_published[topic].push_back(BenchNow());
    }
    void SetRetained(const std::string&, const std::string&) override {}
    OOutbox& Outbox() override { return m_Outbox; }
    void RecordsQueued() override {}
    OOutboxHealth OutboxHealth() override { return {}; }
    std::vector<double> Times(const std::string& topic)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_published[topic];
    }

private:
    OOutbox m_Outbox;
    std::mutex m_Mutex;
    std::map<std::string, std::vector<double>> m_published;
};

int CatchUp(int units)
{
    constexpr int kIntervalMs = 1000;
    constexpr int kHandshakePauseMs = 100; // before a history request, and before its read
    OScratch scratch;
    OSimServer server;
    OSimServer::OLine simLine;
    simLine.m_bAscii = false;
    simLine.m_nBaud = kBaud;
    simLine.m_bPace = getenv("VORN_BENCH_NOPACE") == nullptr;
    server.SetLine(simLine);
    OGatewayLineConfig config;
    config.m_strName = "bench";
    config.m_nBaud = kBaud;
    for (int u = 1; u <= units; ++u)
    {
        server.AddUnit(u);
        config.m_units.push_back(u);
    }
    OCatchUpSink sink;
    if (scratch.m_strPath.empty() || !server.Open() || !server.Start() ||
        !sink.Open(scratch.m_strPath + "/" + OOutbox::kFileName))
    {
        std::fprintf(stderr, "catchup: the simulated line or the outbox did not open\n");
        return 1;
    }
    config.m_strDevice = server.DevicePath();
    // Every unit's fifty batches and fifty alarm records.
    const int64_t records = int64_t(units) * 100;
    OGatewayLine line(config, "bench", kIntervalMs, sink);
    const double t0 = BenchNow();
    line.Start();
    while (sink.Outbox().PendingCount() < records && BenchNow() - t0 < 600)
        SleepSeconds(0.01);
    const double t1 = BenchNow();
    // The line's bytes at the end, asked on its own thread.
    std::atomic<bool> counted{false};
    uint64_t bytes = 0;
    line.Post(
        [&](OModbusMaster& master)
        {
            bytes = master.BytesWritten() + master.BytesRead();
            counted = true;
        });
    while (!counted.load())
        SleepSeconds(0.001);
    line.Stop();
    server.Stop();
    const int64_t queued = sink.Outbox().PendingCount();
    const double seconds = t1 - t0;
    // The bytes' time at 10 bits a byte (RTU, no parity), and the history
    // handshake's two pauses per record.
    const double wire = double(bytes) * 10.0 / kBaud;
    const double pauses = double(records) * 2 * kHandshakePauseMs / 1000.0;
    std::printf("catch-up of %d units (%lld of %lld records queued): %.1f s; every request on the "
                "wire meanwhile (values too) %.1f s (%.0f kB) + the handshake's pauses %.1f s = "
                "%.1f s; duration / that = %.3f\n",
                units, static_cast<long long>(queued), static_cast<long long>(records), seconds,
                wire, double(bytes) / 1024.0, pauses, wire + pauses, seconds / (wire + pauses));
    // The history requests alone, one per record: the request code written
    // (11 bytes, 8 back) and the record read (8 bytes, 5 + 2 per register back).
    auto perRecord = [](int registers) { return 11 + 8 + 8 + 5 + 2 * registers; };
    const double history =
        double(units) * 50 *
            (perRecord(OBatchHistory::kReadCount) + perRecord(OAlarmHistory::kReadCount)) * 10.0 /
            kBaud +
        pauses;
    std::printf("  the history requests alone: %.1f s with their pauses; duration / that = %.3f\n",
                history, seconds / history);
    bool ok = queued >= records;
    for (int u = 1; u <= units; ++u)
    {
        std::vector<double> times = sink.Times(UnitTopic("bench", "bench", u, OUnitTopic::Values));
        std::erase_if(times, [&](double t) { return t > t1; });
        double longest = 0;
        for (size_t i = 1; i < times.size(); ++i)
            longest = std::max(longest, times[i] - times[i - 1]);
        const double mean =
            times.size() > 1 ? (times.back() - times.front()) / double(times.size() - 1) : 0;
        std::printf("  unit %d: %zu values messages during the catch-up, interval %.3f s on "
                    "average (%.1f %% off), %.3f s at the longest\n",
                    u, times.size(), mean, 100.0 * (mean * 1000.0 - kIntervalMs) / kIntervalMs,
                    longest);
        ok = ok && times.size() > 1;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const std::string self = argv[0];
    const std::string program = self.substr(0, self.find_last_of('/') + 1) + "vorn-gateway";
    if (what == "lines")
        return Lines(argc > 2 ? std::atof(argv[2]) : 30.0);
    if (what == "outbox")
        return Outbox(argc > 2 ? std::atoi(argv[2]) : 2000);
    if (what == "cpu")
        return Cpu(program, argc > 2 ? std::atof(argv[2]) : 150.0,
                   argc > 3 ? std::atof(argv[3]) : 60.0);
    if (what == "catchup")
        return CatchUp(argc > 2 ? std::atoi(argv[2]) : 4);
    if (what == "outage")
        return Outage(program, argc > 2 ? std::atof(argv[2]) : 300.0,
                      argc > 3 ? std::atoi(argv[3]) : 1, argc > 4 ? std::atoi(argv[4]) : 2);
    std::fprintf(stderr,
                 "usage: vorn_gateway_bench lines [SECONDS] | outbox [RECORDS] | "
                 "cpu [WARMUP [SECONDS]] | catchup [UNITS] | outage [SECONDS [LINES UNITS]]\n");
    return 2;
}
