// Whole-run timings of the serial line, run by hand (not a test):
//
//   vorn_line_bench download [BAUD...]   configuration download from a paced
//                                        simulated unit: elapsed time against
//                                        the time the bytes need on the wire
//   vorn_line_bench poll-cpu SECONDS     CPU used by `vornctl poll` against a
//                                        paced unit and against a unit that
//                                        never answers
//
// The simulated unit paces every byte at the line's speed (10 bits per byte
// in RTU), in both directions.
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterDef.h"
#include "sim/OSimServer.h"
#include "BenchProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{


int Download(int baud)
{
    OSimServer server;
    OSimServer::OLine line;
    line.m_bAscii = false;
    line.m_nBaud = baud;
    line.m_bPace = getenv("VORN_BENCH_NOPACE") == nullptr;
    server.SetLine(line);
    server.AddUnit(1);
    if (!server.Open() || !server.Start())
    {
        std::perror("simulated unit");
        return 1;
    }
    g_Modbus.SetDeviceOverride(server.DevicePath());
    g_CommSettings.m_nUnitId = 1;
    g_CommSettings.m_nModbusType = OFraming::Rtu;
    g_CommSettings.m_nBaudIndex = OSimServer::BaudIndex(baud);
    if (!g_App.Connect())
    {
        std::fprintf(stderr, "no answer at %d baud\n", baud);
        return 1;
    }
    uint64_t w0 = g_Modbus.BytesWritten(), r0 = g_Modbus.BytesRead();
    double t0 = BenchNow();
    DownloadConfiguration(RC_CONFIG);
    double elapsed = BenchNow() - t0;
    uint64_t bytes = (g_Modbus.BytesWritten() - w0) + (g_Modbus.BytesRead() - r0);
    double wire = static_cast<double>(bytes) * 10.0 / baud;
    std::printf("download at %5d baud: %llu bytes, wire %.3f s, elapsed %.3f s, ratio %.3f%s\n",
                baud, static_cast<unsigned long long>(bytes), wire, elapsed, elapsed / wire,
                g_App.m_nConnState == CONN_ONLINE ? "" : " (FAILED)");
    g_Modbus.Disconnect();
    server.Stop();
    return 0;
}

// Runs a child until `seconds` have passed, then interrupts it; returns the
// CPU seconds (user + system) it used after its first two seconds (start-up
// and loading its libraries left out).
double ChildCpu(const std::vector<std::string>& argv, double seconds, double* pElapsed)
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
        execv(args[0], args.data());
        _exit(127);
    }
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
    OSimServer::OLine line;
    line.m_bAscii = false;
    line.m_nBaud = 19200;
    line.m_bPace = true;
    server.SetLine(line);
    server.AddUnit(1);
    if (!server.Open() || !server.Start())
    {
        std::perror("simulated unit");
        return 1;
    }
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
        double cpu = ChildCpu({vornctl, "poll", "--device", server.DevicePath(), "--rtu",
                               "--baud", "19200", "--unit", std::to_string(c.unit)},
                              seconds, &elapsed);
        std::printf("vornctl poll, %s: %.3f s CPU in %.1f s = %.3f%% of one core\n", c.name, cpu,
                    elapsed, 100.0 * cpu / elapsed);
    }
    server.Stop();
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
            if (Download(baud) != 0)
                return 1;
        return 0;
    }
    if (what == "poll-cpu")
    {
        double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
        std::string self = argv[0];
        std::string dir = self.substr(0, self.find_last_of('/'));
        return PollCpu(dir, seconds);
    }
    std::fprintf(stderr, "usage: vorn_line_bench download [BAUD...] | poll-cpu [SECONDS]\n");
    return 2;
}
