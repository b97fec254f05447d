// Whole-run timings of the serial line, run by hand (not a test):
//
//   vorn_line_bench download [BAUD...]   configuration download from a paced
//                                        simulated unit: elapsed time against
//                                        the time the bytes need on the wire
//   vorn_line_bench poll-cpu SECONDS     CPU used by `vornctl poll` against a
//                                        paced unit and against a unit that
//                                        never answers
//   vorn_line_bench download-tcp [BAUD...] the download over tcp:// on loopback
//                                        from a unit paced at BAUD
//   vorn_line_bench silent               time to fail on a line where nothing
//                                        answers: `vornctl read`, `vornctl
//                                        detect` and the connection check
//   vorn_line_bench detect               time auto-connect needs to find a
//                                        unit at steps 1, 4 and 15
//   vorn_line_bench read [N]             a whole `vornctl read 1101` against
//                                        a paced unit at 19200 baud and
//                                        `mbpoll` for the same register, in
//                                        turn, N runs each (default 20): CPU
//                                        and wall time, median and least, and
//                                        the CPU ratio; then `vornctl
//                                        --version` N times
//   vorn_line_bench slow [MS...]         a unit that answers every request MS
//                                        late (default 1500 and 3000): time to
//                                        the first good value, then per read
//                                        of other variables, in process and
//                                        as a whole `vornctl read`
//   vorn_line_bench two-lines [SECONDS]  poll cycles per second of a line
//                                        polled alone, then of two lines
//                                        polled at once from two threads of
//                                        one process (default 60 s each)
//
// The simulated unit paces every byte at the line's speed (10 bits per byte
// in RTU), in both directions.
#include "BenchProcess.h"
#include "BenchUnit.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OPseudoTerminal.h"
#include "comm/OUnitSession.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterDef.h"
#include "sim/OSimServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

int Download(int baud, bool tcp)
{
    OSimServer server;
    if (!StartUnit(server, false, baud, -1, 1, tcp))
        return 1;
    g_Modbus.SetDeviceOverride(server.DevicePath());
    g_CommSettings.m_nUnitId = 1;
    g_CommSettings.m_nModbusType = OFraming::Rtu;
    g_CommSettings.m_nBaudIndex = OSimServer::BaudIndex(baud);
    if (!g_App.Connect(BenchUnit()))
    {
        std::fprintf(stderr, "no answer at %d baud\n", baud);
        return 1;
    }
    uint64_t w0 = g_Modbus.BytesWritten(), r0 = g_Modbus.BytesRead();
    double t0 = BenchNow();
    DownloadConfiguration(BenchUnit(), RC_CONFIG);
    double elapsed = BenchNow() - t0;
    uint64_t bytes = (g_Modbus.BytesWritten() - w0) + (g_Modbus.BytesRead() - r0);
    double wire = static_cast<double>(bytes) * 10.0 / baud;
    std::printf("download%s at %5d baud: %llu bytes, wire %.3f s, elapsed %.3f s, ratio %.3f%s\n",
                tcp ? " over tcp" : "", baud, static_cast<unsigned long long>(bytes), wire, elapsed,
                elapsed / wire, BenchUnit().IsOnline() ? "" : " (FAILED)");
    g_Modbus.Disconnect();
    server.Stop();
    return 0;
}

// Starts a program (found on PATH when not a path) with its output, and with
// bQuietErrors its error output too, thrown away.
pid_t SpawnQuiet(const std::vector<std::string>& argv, bool bQuietErrors)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (bQuietErrors)
            dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Runs a child until `seconds` have passed, then interrupts it; returns the
// CPU seconds (user + system) it used after its first two seconds (start-up
// and loading its libraries left out).
double ChildCpu(const std::vector<std::string>& argv, double seconds, double* pElapsed)
{
    pid_t pid = SpawnQuiet(argv, false);
    usleep(2000000);
    double t0 = BenchNow();
    double c0 = ProcessCpuSeconds(pid);
    double c1 = c0;
    int status = 0;
    while (BenchNow() - t0 < seconds)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break; // ended early: what it used until then
        c1 = ProcessCpuSeconds(pid);
        usleep(100000);
    }
    *pElapsed = BenchNow() - t0;
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
    return c1 - c0;
}

int PollCpu(const std::string& binDir, double seconds)
{
    OSimServer server;
    if (!StartUnit(server, false, 19200))
        return 1;
    setenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config", 1);
    std::string vornctl = binDir + "/vornctl";
    struct OCase
    {
        const char* name;
        int unit;
    } cases[] = {{"paced unit", 1}, {"unit that never answers", 9}};
    for (const OCase& c : cases)
    {
        double elapsed = 0;
        double cpu = ChildCpu({vornctl, "poll", "--device", server.DevicePath(), "--rtu", "--baud",
                               "19200", "--unit", std::to_string(c.unit)},
                              seconds, &elapsed);
        std::printf("vornctl poll, %s: %.3f s CPU in %.1f s = %.3f%% of one core\n", c.name, cpu,
                    elapsed, 100.0 * cpu / elapsed);
    }
    server.Stop();
    return 0;
}

// Seconds a whole program run takes (its output thrown away).
double RunSeconds(const std::vector<std::string>& argv, int* pStatus = nullptr)
{
    double t0 = BenchNow();
    pid_t pid = SpawnQuiet(argv, true);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pStatus)
        *pStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return BenchNow() - t0;
}

int Silent(const std::string& binDir)
{
    OPseudoTerminal pty; // nobody on the other side
    if (!pty.Create())
        return 1;
    setenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config", 1);
    const std::string vornctl = binDir + "/vornctl";
    std::printf("silent line, vornctl read 1101 (new user's settings): %.3f s\n",
                RunSeconds({vornctl, "read", "1101", "--device", pty.SlavePath()}));
    std::printf("silent line, vornctl detect (15 steps): %.3f s\n",
                RunSeconds({vornctl, "detect", "--device", pty.SlavePath()}));
    g_Modbus.SetDeviceOverride(pty.SlavePath());
    g_CommSettings = OCommSettings{};
    double t0 = BenchNow();
    g_App.Connect(BenchUnit());
    std::printf("silent line, connection check until the dialog is answered: %.3f s\n",
                BenchNow() - t0);
    g_Modbus.Disconnect();
    return 0;
}

// A run against a line that does not answer: when its failure is said (the
// first byte on its error output) and when it ends (after waiting out the
// replies that may still come).
struct OFailedRun
{
    double m_fSaidS = -1;
    double m_fEndedS = 0;
};
OFailedRun TimeFailedRun(const std::vector<std::string>& argv)
{
    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0)
        return {};
    const double t0 = BenchNow();
    pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    OFailedRun run;
    char byte = 0;
    if (read(pipeFds[0], &byte, 1) == 1)
        run.m_fSaidS = BenchNow() - t0;
    char rest[512];
    while (read(pipeFds[0], rest, sizeof rest) > 0)
    {
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.m_fEndedS = BenchNow() - t0;
    return run;
}

// What waiting out replies on their way costs: a read of a unit that never
// answers (failure said after about 3 s, the end once no reply can come),
// and a read of a prompt unit right after a failed one against another
// address, beside the same read alone (nothing is on its way: no wait).
int AfterFailure(const std::string& binDir, int runs)
{
    const std::string vornctl = binDir + "/vornctl";
    setenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config", 1);
    OSimServer server;
    if (!StartUnit(server, false, 19200))
        return 1;
    auto read = [&](int unit)
    {
        return std::vector<std::string>{
            vornctl, "read",   "1101",  "--device", server.DevicePath(),
            "--rtu", "--baud", "19200", "--unit",   std::to_string(unit)};
    };
    std::vector<double> said, ended, alone, after;
    for (int i = 0; i < runs; ++i)
    {
        const OFailedRun failed = TimeFailedRun(read(9));
        said.push_back(failed.m_fSaidS);
        ended.push_back(failed.m_fEndedS);
        after.push_back(RunSeconds(read(1)));
        alone.push_back(RunSeconds(read(1)));
    }
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("a unit that never answers, vornctl read 1101 (%d runs, medians): failure said "
                "after %.3f s, the run ends after %.3f s\n",
                runs, median(said), median(ended));
    std::printf("vornctl read 1101 of a prompt unit: %.3f s right after a failed run, %.3f s "
                "alone (%+.3f s)\n",
                median(after), median(alone), median(after) - median(alone));
    server.Stop();
    return 0;
}

int Detect()
{
    struct OStep
    {
        int step;
        bool ascii;
        int baud;
        int parity;
    } steps[] = {{1, false, 19200, 0}, {4, false, 9600, 0}, {15, true, 1200, 2}};
    for (const OStep& s : steps)
    {
        OSimServer server;
        if (!StartUnit(server, s.ascii, s.baud, s.parity, 7))
            return 1;
        g_Modbus.SetDeviceOverride(server.DevicePath());
        g_CommSettings = OCommSettings{};
        double t0 = BenchNow();
        bool found = g_Modbus.AutoConnect();
        std::printf("auto-connect, unit at step %2d (%s %d): %s in %.3f s\n", s.step,
                    s.ascii ? "ASCII" : "RTU", s.baud, found ? "found" : "NOT FOUND",
                    BenchNow() - t0);
        g_Modbus.Disconnect();
        server.Stop();
    }
    return 0;
}

// What one whole program run cost, as the system accounted it.
struct ORunCost
{
    double m_fWall = 0; // seconds
    double m_fCpu = 0;  // user + system seconds
    int m_nStatus = -1; // exit status, -1 when it did not exit
};

ORunCost RunCost(const std::vector<std::string>& argv)
{
    ORunCost cost;
    const double t0 = BenchNow();
    const pid_t pid = SpawnQuiet(argv, true);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cost.m_fWall = BenchNow() - t0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cost.m_fCpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.m_nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Least(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The runs of one command: CPU and wall seconds of each, the last exit status.
struct ORuns
{
    std::vector<double> m_cpu;
    std::vector<double> m_wall;
    int m_nStatus = -1;

    void Add(const ORunCost& cost)
    {
        m_cpu.push_back(cost.m_fCpu);
        m_wall.push_back(cost.m_fWall);
        m_nStatus = cost.m_nStatus;
    }
    void Print(const char* name) const
    {
        std::printf("%-28s cpu median %6.2f ms, least %6.2f ms; wall median %6.2f ms, least "
                    "%6.2f ms (%zu runs, exit %d)\n",
                    name, 1e3 * Median(m_cpu), 1e3 * Least(m_cpu), 1e3 * Median(m_wall),
                    1e3 * Least(m_wall), m_cpu.size(), m_nStatus);
    }
};

int ReadOnce(const std::string& binDir, int runs)
{
    OSimServer server;
    if (!StartUnit(server, false, 19200))
        return 1;
    setenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config", 1);
    const std::string vornctl = binDir + "/vornctl";
    const std::vector<std::string> read = {
        vornctl, "read",   "1101",  "--device", server.DevicePath(),
        "--rtu", "--baud", "19200", "--unit",   "1"};
    // The same register with another Modbus master: one poll, RTU 19200 8-N-1.
    const std::vector<std::string> peer = {"mbpoll",
                                           "-m",
                                           "rtu",
                                           "-b",
                                           "19200",
                                           "-P",
                                           "none",
                                           "-a",
                                           "1",
                                           "-r",
                                           "1102",
                                           "-c",
                                           "1",
                                           "-1",
                                           "-t",
                                           "4",
                                           server.DevicePath()};
    // One run of each first, not counted: the files in the page cache.
    RunCost(read);
    RunCost(peer);
    ORuns ours, theirs, version;
    // In turn, so that a change in the machine's speed falls on both.
    for (int i = 0; i < runs; ++i)
    {
        ours.Add(RunCost(read));
        theirs.Add(RunCost(peer));
    }
    ours.Print("vornctl read 1101:");
    if (theirs.m_nStatus != 0)
        std::printf("mbpoll did not read the register (exit %d; is it installed?)\n",
                    theirs.m_nStatus);
    else
    {
        theirs.Print("mbpoll, the same register:");
        std::printf("cpu ratio vornctl/mbpoll: %.2f (medians); wall ratio %.2f\n",
                    Median(ours.m_cpu) / Median(theirs.m_cpu),
                    Median(ours.m_wall) / Median(theirs.m_wall));
    }
    server.Stop();
    for (int i = 0; i < runs; ++i)
        version.Add(RunCost({vornctl, "--version"}));
    version.Print("vornctl --version:");
    return 0;
}

int Slow(const std::string& binDir, const std::vector<int>& delays)
{
    setenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config", 1);
    const int kReads = 5;
    const int kVariables[] = {1225, 1148, 1230, 5052, 1101};
    for (int ms : delays)
    {
        OSimServer server;
        OSimServer::OFaults faults;
        faults.m_fSlow = 1.0;
        faults.m_nSlowMs = ms;
        server.SetFaults(faults);
        if (!StartUnit(server, false, 19200))
            return 1;
        g_Modbus.Disconnect();
        g_Modbus.ForgetPending();
        const double t0 = BenchNow();
        if (!ConnectRtu(server, 19200))
            return 1;
        const double first = BenchNow() - t0;
        const double t1 = BenchNow();
        int good = 0;
        for (int i = 0; i < kReads; ++i)
            good += g_Modbus.ReadRegisters(BenchUnit(), kVariables[i % 5], 1) ? 1 : 0;
        const double per = (BenchNow() - t1) / kReads;
        std::printf("unit answering in %d ms: first good value %.3f s, then %.3f s per read "
                    "(%d of %d read, %llu late replies thrown away)\n",
                    ms, first, per, good, kReads,
                    static_cast<unsigned long long>(g_Modbus.Stats().Counts().m_nLateReplies));
        g_Modbus.DrainPending();
        g_Modbus.Disconnect();
        int status = 0;
        const double whole =
            RunSeconds({binDir + "/vornctl", "read", "1101", "1225", "1148", "--device",
                        server.DevicePath(), "--rtu", "--baud", "19200", "--unit", "1"},
                       &status);
        std::printf("  vornctl read of 3 variables: %.3f s (exit %d)\n", whole, status);
        server.Stop();
    }
    return 0;
}

// A line of its own (settings, application) to one paced unit, and the
// session of that unit.
struct OBenchLine
{
    OSimServer m_Server;
    OCommSettings m_Settings;
    OAppCore m_App;
    OModbusMaster m_Line{OLineBinding{&m_Settings, &m_App}};
    OUnitSession m_Session{1};

    ~OBenchLine() { m_Line.Disconnect(); }
    bool Open()
    {
        if (!StartUnit(m_Server, false, 19200))
            return false;
        m_Settings.m_nModbusType = OFraming::Rtu;
        m_Settings.m_nBaudIndex = OSimServer::BaudIndex(19200);
        m_Line.SetDeviceOverride(m_Server.DevicePath());
        return m_Line.EnsureOpen(m_Session) && m_Line.ReadGroup(m_Session, RC_CONFIG);
    }
    // Present-value cycles per second for `seconds`; -1 when a read fails.
    double CyclesPerSecond(double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        int cycles = 0;
        while (std::chrono::steady_clock::now() < end)
        {
            if (!m_Line.ReadGroup(m_Session, RC_PRESENT))
                return -1;
            ++cycles;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return cycles / took.count();
    }
};

int TwoLines(double seconds)
{
    OBenchLine first, second;
    if (!first.Open() || !second.Open())
    {
        std::fprintf(stderr, "a line did not open\n");
        return 1;
    }
    const double alone = first.CyclesPerSecond(seconds);
    double both[2] = {0, 0};
    std::thread one([&] { both[0] = first.CyclesPerSecond(seconds); });
    std::thread two([&] { both[1] = second.CyclesPerSecond(seconds); });
    one.join();
    two.join();
    if (alone <= 0 || both[0] <= 0 || both[1] <= 0)
    {
        std::fprintf(stderr, "a poll failed\n");
        return 1;
    }
    std::printf("two lines, 19200 baud RTU, %.0f s each: alone %.3f cycles/s; at once %.3f and "
                "%.3f cycles/s (%.1f %% and %.1f %% of alone)\n",
                seconds, alone, both[0], both[1], 100.0 * both[0] / alone, 100.0 * both[1] / alone);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "download")
    {
        std::vector<int> rates;
        for (int i = 2; i < argc; ++i)
            rates.push_back(std::atoi(argv[i]));
        if (rates.empty())
            rates = {19200, 9600};
        for (int baud : rates)
            if (Download(baud, false) != 0)
                return 1;
        return 0;
    }
    if (what == "download-tcp")
    {
        std::vector<int> rates;
        for (int i = 2; i < argc; ++i)
            rates.push_back(std::atoi(argv[i]));
        if (rates.empty())
            rates = {19200, 9600};
        for (int baud : rates)
            if (Download(baud, true) != 0)
                return 1;
        return 0;
    }
    std::string self = argv[0];
    std::string dir = self.substr(0, self.find_last_of('/'));
    if (what == "silent")
        return Silent(dir);
    if (what == "detect")
        return Detect();
    if (what == "after-failure")
        return AfterFailure(dir, argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    if (what == "read")
        return ReadOnce(dir, argc > 2 ? std::max(1, std::atoi(argv[2])) : 20);
    if (what == "slow")
    {
        std::vector<int> delays;
        for (int i = 2; i < argc; ++i)
            delays.push_back(std::atoi(argv[i]));
        if (delays.empty())
            delays = {1500, 3000};
        return Slow(dir, delays);
    }
    if (what == "two-lines")
        return TwoLines(argc > 2 ? std::atof(argv[2]) : 60.0);
    if (what == "poll-cpu")
    {
        double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
        std::string self = argv[0];
        std::string dir = self.substr(0, self.find_last_of('/'));
        return PollCpu(dir, seconds);
    }
    std::fprintf(stderr,
                 "usage: vorn_line_bench download [BAUD...] | download-tcp [BAUD...] | "
                 "poll-cpu [SECONDS] | silent | detect | after-failure [RUNS] | read [RUNS] | "
                 "slow [MS...] | "
                 "two-lines [SECONDS]\n");
    return 2;
}
