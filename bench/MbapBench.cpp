// Whole-run timings of Modbus/TCP through the gateway's server, run by hand
// (not a test):
//
//   vorn_mbap_bench tls-connect [N]   N connections (default 50) to the
//                                     server's Modbus/TCP Security: TCP
//                                     connect and TLS handshake with client
//                                     certificates (EC P-256, made by openssl
//                                     here), as an mbaps:// line opens them;
//                                     p50, p95 and the longest, in ms
//   vorn_mbap_bench read [N]          N reads (default 100) of the firmware
//                                     revision (1101) from a simulated unit
//                                     paced at 19200 baud RTU: made directly
//                                     on its line, then through the server
//                                     over mbap:// and mbaps:// (a forwarder
//                                     with the line to itself); p50 and p95
//                                     of each and the extra time over direct
//   vorn_mbap_bench polled [N]        the vorn-gateway program (next to this
//                                     benchmark) polling 4 paced units on one
//                                     line (interval 1 s, a local Mosquitto):
//                                     N reads (default 200) of 1101 through
//                                     its mbap:// against the same reads made
//                                     directly before it started, p50 and
//                                     p95, and the units' values interval
//                                     (from a subscriber) before and during
//                                     the reads
//
// The server runs in this process; its clients are lines of the program's
// own kind (OModbusMaster) on the loopback interface.
#include "BenchBroker.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OTlsDevice.h"
#include "comm/OUnitSession.h"
#include "gateway/ODirectForwarder.h"
#include "gateway/OGatewayLineHost.h"
#include "gateway/OModbusServer.h"
#include "sim/OSimServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using OClockNow = std::chrono::steady_clock;

double Ms(OClockNow::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct OFigures
{
    double m_fP50 = 0, m_fP95 = 0, m_fMax = 0;
};

OFigures Summarize(std::vector<double> samples)
{
    OFigures f;
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    auto rank = [&samples](double p)
    { return samples[std::min(samples.size() - 1, size_t(p * double(samples.size() - 1) + 0.5))]; };
    f.m_fP50 = rank(0.50);
    f.m_fP95 = rank(0.95);
    f.m_fMax = samples.back();
    return f;
}

// A site authority, the server's certificate for 127.0.0.1 and a
// technician's with the write role, in a folder of their own.
struct OPki
{
    std::string m_strDir;
    OPki()
    {
        char pattern[] = "/tmp/vorn-mbap-bench-XXXXXX";
        m_strDir = ::mkdtemp(pattern) ? pattern : "";
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string script =
            "cd '" + m_strDir +
            "' && umask 077 && printf '[s]\\nsubjectAltName = IP:127.0.0.1\\n[t]\\n"
            "1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:engineer\\n' > ext.cnf"
            " && openssl req -x509 " +
            key + " -keyout ca.key -out ca.crt -days 2 -subj '/CN=bench authority'" +
            " && openssl req " + key +
            " -keyout s.key -out s.csr -subj '/CN=gateway' && openssl x509 -req -in s.csr -CA "
            "ca.crt -CAkey ca.key -CAcreateserial -days 2 -out s.crt -extfile ext.cnf -extensions s"
            " && openssl req " +
            key +
            " -keyout t.key -out t.csr -subj '/CN=tech' && openssl x509 -req -in t.csr -CA ca.crt "
            "-CAkey ca.key -CAcreateserial -days 2 -out t.crt -extfile ext.cnf -extensions t";
        if (m_strDir.empty() || std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0)
        {
            std::fprintf(stderr, "openssl could not make the certificates\n");
            std::exit(1);
        }
    }
    ~OPki()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }
    std::string File(const char* name) const { return m_strDir + "/" + name; }
    OTlsFiles Server() const { return {File("ca.crt"), File("s.crt"), File("s.key")}; }
    OTlsFiles Client() const { return {File("ca.crt"), File("t.crt"), File("t.key")}; }
};

// Simulated units 1..units at 19200 baud RTU, paced, on a pseudo-terminal.
bool StartUnit(OSimServer& sim, int units = 1)
{
    OSimServer::OLine line;
    line.m_bAscii = false;
    line.m_bPace = true;
    sim.SetLine(line);
    for (int u = 1; u <= units; ++u)
        sim.AddUnit(u);
    return sim.Open() && sim.Start();
}

// A line of the program's kind to unit 1 at `device`.
struct OBenchLine
{
    OCommSettings m_Settings;
    OGatewayLineHost m_Host;
    OModbusMaster m_Line{OLineBinding{&m_Settings, &m_Host}};
    OUnitSession m_Unit{1, &m_Line};

    OBenchLine(const std::string& device, const OTlsFiles& tls)
    {
        m_Settings.m_nModbusType = OFraming::Rtu;
        m_Settings.m_nParity = OParity::None;
        m_Settings.m_nDataBits = 8;
        m_Settings.m_nBaudIndex = 4;
        m_Line.SetDeviceOverride(device);
        m_Line.SetTlsFilesOverride(tls);
    }
    ~OBenchLine() { m_Line.Disconnect(); }
    bool Read()
    {
        uint8_t revision[2];
        return m_Line.ReadReg(m_Unit, 1101, revision, 1);
    }
};

OGatewayLineConfig LineOf(const std::string& device)
{
    OGatewayLineConfig config;
    config.m_strDevice = device;
    return config;
}

std::unique_ptr<OModbusServer> Serve(OModbusForwarder& forwarder, const OPki& pki)
{
    OModbusServerOptions o;
    o.m_strLine = "bench";
    o.m_strPlain = "127.0.0.1:0";
    o.m_strTls = "127.0.0.1:0";
    o.m_Tls = pki.Server();
    o.m_writeRoles = {"engineer"};
    auto server = std::make_unique<OModbusServer>(o, forwarder, nullptr);
    std::string error;
    if (!server->Start(error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return server;
}

// The server, its requests carried by a forwarder with the unit's line.
struct OServed
{
    ODirectForwarder m_Forwarder;
    std::unique_ptr<OModbusServer> m_pServer;
    OServed(const std::string& device, const OPki& pki)
        : m_Forwarder(LineOf(device)), m_pServer(Serve(m_Forwarder, pki))
    {
    }
};

int TlsConnect(int n)
{
    OPki pki;
    OSimServer sim;
    if (!StartUnit(sim))
        return 1;
    const OServed served(sim.DevicePath(), pki);
    const std::unique_ptr<OModbusServer>& server = served.m_pServer;
    const std::string path = "mbaps://127.0.0.1:" + std::to_string(server->TlsPort());
    std::vector<double> samples;
    for (int i = 0; i < n; ++i)
    {
        OTlsDevice device;
        OLineParams params;
        params.m_Tls = pki.Client();
        int error = 0;
        const auto start = OClockNow::now();
        const int fd = device.Open(path, params, error);
        const auto end = OClockNow::now();
        if (fd < 0)
        {
            std::fprintf(stderr, "%s\n", device.ErrorText(error, path).c_str());
            return 1;
        }
        device.Close(fd);
        samples.push_back(Ms(end - start));
    }
    const OFigures f = Summarize(samples);
    std::printf("TLS connect (TCP + handshake, EC P-256, client certificate), %d connections:\n"
                "  p50 %.2f ms, p95 %.2f ms, longest %.2f ms\n",
                n, f.m_fP50, f.m_fP95, f.m_fMax);
    return 0;
}

std::vector<double> Reads(OBenchLine& line, int n)
{
    std::vector<double> samples;
    line.Read(); // opens the line, first contact
    for (int i = 0; i < n; ++i)
    {
        const auto start = OClockNow::now();
        if (!line.Read())
        {
            std::fprintf(stderr, "a read failed: %s\n", LineResultText(line.m_Line.LastResult()));
            std::exit(1);
        }
        samples.push_back(Ms(OClockNow::now() - start));
    }
    return samples;
}

// N reads made directly on the unit's line.
bool ReadDirect(const std::string& device, int n, OFigures& figures)
{
    OBenchLine line(device, {});
    if (!line.m_Line.EnsureOpen(line.m_Unit))
        return false;
    figures = Summarize(Reads(line, n));
    return true;
}

int ReadThrough(int n)
{
    OPki pki;
    OSimServer sim;
    if (!StartUnit(sim))
        return 1;
    OFigures direct;
    if (!ReadDirect(sim.DevicePath(), n, direct))
        return 1;
    const OServed served(sim.DevicePath(), pki);
    const std::unique_ptr<OModbusServer>& server = served.m_pServer;
    std::printf("%d reads of 1101, unit paced at 19200 baud RTU:\n", n);
    std::printf("  direct            p50 %6.2f ms, p95 %6.2f ms\n", direct.m_fP50, direct.m_fP95);
    for (const bool tls : {false, true})
    {
        OBenchLine line((tls ? "mbaps://127.0.0.1:" : "mbap://127.0.0.1:") +
                            std::to_string(tls ? server->TlsPort() : server->PlainPort()),
                        tls ? pki.Client() : OTlsFiles{});
        if (!line.m_Line.EnsureOpen(line.m_Unit))
        {
            std::fprintf(stderr, "%s\n", line.m_Line.LastErrorText().c_str());
            return 1;
        }
        const OFigures f = Summarize(Reads(line, n));
        std::printf(
            "  through %-9s p50 %6.2f ms, p95 %6.2f ms (extra: p50 %+.2f ms, p95 %+.2f ms)\n",
            tls ? "mbaps://" : "mbap://", f.m_fP50, f.m_fP95, f.m_fP50 - direct.m_fP50,
            f.m_fP95 - direct.m_fP95);
    }
    return 0;
}

// The intervals between one topic's messages received from `from` to `to`
// (seconds since the epoch), from lines "TIME TOPIC".
std::vector<double> Intervals(const std::string& file, double from, double to)
{
    std::ifstream in(file);
    std::map<std::string, double> last;
    std::vector<double> gaps;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        double t = 0;
        std::string topic;
        if (!(fields >> t >> topic))
            continue;
        if (auto it = last.find(topic); it != last.end() && it->second >= from && t <= to)
            gaps.push_back(1000.0 * (t - it->second));
        last[topic] = t;
    }
    return gaps;
}

int Polled(int n)
{
    constexpr int kUnits = 4;
    OSimServer sim;
    if (!StartUnit(sim, kUnits))
        return 1;
    OFigures direct;
    if (!ReadDirect(sim.DevicePath(), n, direct))
        return 1;

    OPki scratch; // a folder for the run
    OBroker broker(scratch.m_strDir);
    if (!broker.Start())
        return 1;
    const std::string conf = scratch.File("gateway.conf");
    std::ofstream(conf) << "[broker]\nurl = mqtt://127.0.0.1:" << broker.m_nPort
                        << "\n[gateway]\nsite = bench\nstate = " << scratch.File("state")
                        << "\ninterval = 1\n[line rack]\ndevice = " << sim.DevicePath()
                        << "\nframing = rtu\nbaud = 19200\nunits = 1,2,3,4\nserve = 127.0.0.1:0\n";
    const std::string log = scratch.File("gateway.log");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    pid_t gateway = Spawn({self + "/vorn-gateway", "--config", conf}, log);
    const std::string values = scratch.File("values");
    pid_t sub = Spawn({"/bin/sh", "-c",
                       "exec mosquitto_sub -h 127.0.0.1 -p " + std::to_string(broker.m_nPort) +
                           " -t 'vorn/bench/rack/+/values' -F '%U %t' > '" + values + "'"});
    // Served, and every unit's histories read (the catch-ups are over).
    int port = 0;
    for (int i = 0; i < 3000; ++i)
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string t = text.str();
        const std::string served = "serving Modbus/TCP on 127.0.0.1:";
        int caughtUp = 0;
        for (size_t at = t.find("alarm records queued"); at != std::string::npos;
             at = t.find("alarm records queued", at + 1))
            ++caughtUp;
        if (const size_t at = t.find(served); at != std::string::npos && caughtUp >= kUnits)
        {
            port = std::atoi(t.c_str() + at + served.size());
            break;
        }
        SleepSeconds(0.1);
    }
    if (port == 0)
    {
        std::fprintf(stderr, "the gateway did not serve or catch up; its log:\n");
        std::system(("cat '" + log + "' >&2").c_str());
        End(sub);
        End(gateway);
        return 1;
    }
    // A stretch of the gateway's own pace to compare with.
    constexpr double kQuietS = 10;
    SleepSeconds(kQuietS + 1);
    OFigures through;
    double readFrom = 0, readTo = 0;
    {
        OBenchLine line("mbap://127.0.0.1:" + std::to_string(port), {});
        if (!line.m_Line.EnsureOpen(line.m_Unit))
        {
            std::fprintf(stderr, "%s\n", line.m_Line.LastErrorText().c_str());
            return 1;
        }
        // The subscriber's times are the system clock's.
        auto now = []
        {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
        readFrom = now();
        through = Summarize(Reads(line, n));
        readTo = now();
    }
    SleepSeconds(1.5);
    End(sub);
    End(gateway);
    const double window = readTo - readFrom;
    const OFigures before = Summarize(Intervals(values, readFrom - kQuietS - 0.5, readFrom - 0.5));
    const OFigures during = Summarize(Intervals(values, readFrom, readTo));
    std::printf("%d reads of 1101 from unit 1 of 4 paced units at 19200 baud RTU:\n", n);
    std::printf("  direct, before the gateway ran  p50 %6.2f ms, p95 %6.2f ms\n", direct.m_fP50,
                direct.m_fP95);
    std::printf("  through the polling gateway     p50 %6.2f ms, p95 %6.2f ms (extra: p50 %+.2f "
                "ms, p95 %+.2f ms; target p95 within about 150 ms)\n",
                through.m_fP50, through.m_fP95, through.m_fP50 - direct.m_fP50,
                through.m_fP95 - direct.m_fP95);
    std::printf("the units' values interval (configured 1000 ms; target within 10 %%):\n");
    std::printf(
        "  %.0f s before the reads           p50 %6.1f ms, p95 %6.1f ms, longest %6.1f ms\n",
        kQuietS, before.m_fP50, before.m_fP95, before.m_fMax);
    std::printf(
        "  during the reads (%.1f s)         p50 %6.1f ms, p95 %6.1f ms, longest %6.1f ms\n",
        window, during.m_fP50, during.m_fP95, during.m_fMax);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what == "tls-connect")
        return TlsConnect(n > 0 ? n : 50);
    if (what == "read")
        return ReadThrough(n > 0 ? n : 100);
    if (what == "polled")
        return Polled(n > 0 ? n : 200);
    std::fprintf(stderr, "usage: vorn_mbap_bench tls-connect [N] | read [N] | polled [N]\n");
    return 2;
}
