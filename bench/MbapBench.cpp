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
//
// The server runs in this process; its clients are lines of the program's
// own kind (OModbusMaster) on the loopback interface.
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
#include <memory>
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

// A simulated unit at 19200 baud RTU, paced, on a pseudo-terminal.
bool StartUnit(OSimServer& sim)
{
    OSimServer::OLine line;
    line.m_bAscii = false;
    line.m_bPace = true;
    sim.SetLine(line);
    sim.AddUnit(1);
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

int ReadThrough(int n)
{
    OPki pki;
    OSimServer sim;
    if (!StartUnit(sim))
        return 1;
    OFigures direct;
    {
        OBenchLine line(sim.DevicePath(), {});
        if (!line.m_Line.EnsureOpen(line.m_Unit))
            return 1;
        direct = Summarize(Reads(line, n));
    }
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

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what == "tls-connect")
        return TlsConnect(n > 0 ? n : 50);
    if (what == "read")
        return ReadThrough(n > 0 ? n : 100);
    std::fprintf(stderr, "usage: vorn_mbap_bench tls-connect [N] | read [N]\n");
    return 2;
}
