// The gateway's Modbus/TCP server against peers nobody here wrote: mbpoll
// reads through its plain Modbus/TCP, and a Modbus/TCP Security client made
// of pymodbus reads and writes with certificates made here by openssl; the
// units are simulated on a pseudo-terminal and reached through a forwarder
// with a line of its own. Malformed frames, requests the units cannot take,
// the client limit and the idle time are tried with raw sockets.
#include "gateway/OModbusServer.h"
#include "MosquittoProcess.h"
#include "TempFolder.h"
#include "app/OAuditLog.h"
#include "comm/OMbapFrame.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "gateway/ODirectForwarder.h"
#include "gateway/OGatewayLineHost.h"
#include "sim/OSimServer.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

using OBytes = std::vector<uint8_t>;

// What a command printed on standard output (its standard error joins it).
std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(("timeout 60 " + command + " 2>&1").c_str(), "r"))
    {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A site authority with the gateway's certificate (for 127.0.0.1) and two
// technicians' (roles "engineer" and "viewer"); another authority and a
// certificate of its own with the role "engineer".
bool MakeCertificates(const OTempFolder& dir)
{
    dir.Write("ext.cnf", "[gateway]\nsubjectAltName = IP:127.0.0.1\n"
                         "[engineer]\n1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:engineer\n"
                         "[viewer]\n1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:viewer\n");
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string script = "cd '" + dir.Path() + "' && umask 077";
    for (const char* ca : {"site", "other"})
        script += std::string(" && openssl req -x509 ") + key + " -keyout " + ca + "-ca.key -out " +
                  ca + "-ca.crt -days 2 -subj '/CN=" + ca + " authority'";
    const struct
    {
        const char *m_pszName, *m_pszCa, *m_pszSection;
    } certs[] = {{"gateway", "site", "gateway"},
                 {"engineer", "site", "engineer"},
                 {"viewer", "site", "viewer"},
                 {"stranger", "other", "engineer"}};
    for (const auto& c : certs)
        script += std::string(" && openssl req ") + key + " -keyout " + c.m_pszName + ".key -out " +
                  c.m_pszName + ".csr -subj '/O=site/CN=" + c.m_pszName +
                  "' && openssl x509 -req -in " + c.m_pszName + ".csr -CA " + c.m_pszCa +
                  "-ca.crt -CAkey " + c.m_pszCa + "-ca.key -CAcreateserial -days 2 -out " +
                  c.m_pszName + ".crt -extfile ext.cnf -extensions " + c.m_pszSection;
    return std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

// A plain Modbus/TCP connection of the test's own.
class ORawClient
{
public:
    explicit ORawClient(int port)
    {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_nFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }
    ~ORawClient()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    ORawClient(const ORawClient&) = delete;
    ORawClient& operator=(const ORawClient&) = delete;

    bool Send(const OBytes& bytes) const
    {
        return ::send(m_nFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    void EndSending() const { ::shutdown(m_nFd, SHUT_WR); }
    // The next whole frame's PDU; empty when the server closed the
    // connection (or nothing came in ms).
    OBytes ReplyPdu(int ms = 5000)
    {
        for (;;)
        {
            OMbapFrame frame;
            size_t used = 0;
            if (ParseMbapFrame(m_in.data(), m_in.size(), frame, used) == OMbapParse::Frame)
            {
                m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(used));
                return frame.m_Pdu;
            }
            if (!Receive(ms))
                return {};
        }
    }
    // Whether the server closed the connection within ms.
    bool Closed(int ms = 5000)
    {
        while (Receive(ms))
        {
        }
        return m_bEnd;
    }

private:
    bool Receive(int ms)
    {
        pollfd p{m_nFd, POLLIN, 0};
        if (m_nFd < 0 || ::poll(&p, 1, ms) <= 0)
            return false;
        uint8_t buffer[512];
        const ssize_t n = ::recv(m_nFd, buffer, sizeof buffer, 0);
        if (n <= 0)
        {
            m_bEnd = true;
            return false;
        }
        m_in.insert(m_in.end(), buffer, buffer + n);
        return true;
    }

    int m_nFd = -1;
    OBytes m_in;
    bool m_bEnd = false;
};

class OModbusServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeCertificates(m_Dir)) << "openssl could not make the test certificates";
        OSimServer::OLine line;
        line.m_bAscii = false;
        m_Sim.SetLine(line);
        m_Sim.AddUnit(1);
        m_Sim.AddUnit(2);
        OSimServer::OFaults faults;
        faults.m_refused = {1280};
        m_Sim.SetFaults(faults);
        ASSERT_TRUE(m_Sim.Open());
        ASSERT_TRUE(m_Sim.Start());
        OGatewayLineConfig config;
        config.m_strName = "rack1";
        config.m_strDevice = m_Sim.DevicePath();
        config.m_units = {1};
        m_pForwarder = std::make_unique<ODirectForwarder>(config);
        m_Options.m_strLine = "rack1";
        m_Options.m_strDevice = m_Sim.DevicePath();
        m_Options.m_strPlain = "127.0.0.1:0";
        m_Options.m_strTls = "127.0.0.1:0";
        m_Options.m_Tls = {m_Dir.File("site-ca.crt"), m_Dir.File("gateway.crt"),
                           m_Dir.File("gateway.key")};
        m_Options.m_writeRoles = {"engineer"};
        m_Options.m_strAuditPath = m_Dir.File("state/audit.jsonl");
    }
    void TearDown() override
    {
        m_pServer.reset();
        m_pForwarder.reset();
        m_Sim.Stop();
    }

    void Serve()
    {
        m_pServer = std::make_unique<OModbusServer>(m_Options, *m_pForwarder,
                                                    [this](const std::string& line)
                                                    {
                                                        std::lock_guard<std::mutex> lock(m_mutex);
                                                        m_log.push_back(line);
                                                    });
        std::string error;
        ASSERT_TRUE(m_pServer->Start(error)) << error;
    }
    // pymodbus's Modbus/TCP Security client with `who`'s certificate (its
    // authority trusted for the server's), one output line per operation.
    std::string Pymodbus(const std::string& who, const std::string& ops, int unit = 1)
    {
        return RunCommand("/usr/bin/python3 " VORN_MBAPS_CLIENT " 127.0.0.1 " +
                          std::to_string(m_pServer->TlsPort()) + " " + m_Dir.File("site-ca.crt") +
                          " " + m_Dir.File(who + ".crt") + " " + m_Dir.File(who + ".key") + " " +
                          std::to_string(unit) + " " + ops);
    }
    std::vector<OAuditRecord> Audit()
    {
        OAuditReading reading;
        std::string error;
        EXPECT_TRUE(ReadAuditLog(m_Options.m_strAuditPath, OAuditFilter(), reading, error))
            << error;
        EXPECT_TRUE(reading.m_damagedLines.empty());
        return reading.m_records;
    }
    std::string Log()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        for (const std::string& line : m_log)
            text += line + "\n";
        return text;
    }

    OTempFolder m_Dir;
    OSimServer m_Sim;
    std::unique_ptr<ODirectForwarder> m_pForwarder;
    OModbusServerOptions m_Options;
    std::unique_ptr<OModbusServer> m_pServer;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST_F(OModbusServerTest, GenericClientsReadThroughIt)
{
    Serve();
    const std::string mbpoll =
        RunCommand("mbpoll -m tcp -p " + std::to_string(m_pServer->PlainPort()) +
                   " -a 2 -t 4 -r 1101 -c 1 -0 -1 -o 5 127.0.0.1");
    EXPECT_NE(mbpoll.find("[1101]: \t300"), std::string::npos) << mbpoll;
    EXPECT_EQ(Pymodbus("engineer", "read:1101:1"), "ok [300]\n");
    EXPECT_EQ(Pymodbus("viewer", "read:1101:1", 2), "ok [300]\n");
    EXPECT_NE(Log().find("client \"CN=viewer,O=site\" from 127.0.0.1:"), std::string::npos)
        << Log();
    EXPECT_TRUE(Audit().empty()); // reads leave no record
}

TEST_F(OModbusServerTest, TheCertificateDecidesWhoMayConnectAndWhoMayWrite)
{
    Serve();
    // Another authority's certificate is refused at the handshake (under TLS
    // 1.3 the client learns it at its first request): no answer comes.
    const std::string stranger = Pymodbus("stranger", "read:1101:1");
    EXPECT_EQ(stranger.find("ok"), std::string::npos) << stranger;
    EXPECT_TRUE(WaitUntil([this] { return m_pServer->Stats().m_nHandshakeFailed >= 1; }));
    EXPECT_NE(Log().find("refused at the handshake: certificate verify failed: unable to get "
                         "local issuer certificate"),
              std::string::npos)
        << Log();
    EXPECT_EQ(m_pServer->Stats().m_nConnections, 0u);

    // A role that may not write: exception 01, and the line never sees it.
    const uint64_t before = m_Sim.Stats().m_nRequests;
    EXPECT_EQ(Pymodbus("viewer", "write:1148:7 read:1148:1"), "exception 1\nok [6]\n");
    EXPECT_EQ(m_Sim.Stats().m_nRequests, before + 2); // the first contact's 1101 and the read
    EXPECT_EQ(m_pServer->Stats().m_nWritesRefused, 1u);
    EXPECT_TRUE(Audit().empty());

    // The write role logs on (the parameter password) and writes.
    EXPECT_EQ(Pymodbus("engineer", "write:1040:0x7061,0x7261,0x6D00 write:1148:7 read:1148:1"),
              "ok []\nok []\nok [7]\n");
    const std::vector<OAuditRecord> records = Audit();
    ASSERT_EQ(records.size(), 2u);
    for (const OAuditRecord& r : records)
    {
        EXPECT_EQ(r.m_strUser, "CN=engineer,O=site");
        EXPECT_EQ(r.m_strProgram, "vorn-gateway");
        EXPECT_EQ(r.m_strDevice, m_Sim.DevicePath());
        EXPECT_EQ(r.m_nUnit, 1);
        EXPECT_EQ(r.m_strAction, "remote-write");
        EXPECT_EQ(r.m_strDetail, "line rack1, Modbus/TCP Security, answer: ok");
        EXPECT_TRUE(r.m_bComplete);
        ASSERT_EQ(r.m_changes.size(), 1u);
    }
    // The password itself is never kept.
    EXPECT_EQ(records[0].m_changes[0].m_nAddress, 1040);
    EXPECT_FALSE(records[0].m_changes[0].m_sent);
    EXPECT_EQ(records[1].m_changes[0].m_nAddress, 1148);
    EXPECT_EQ(records[1].m_changes[0].m_strDescription, "General: Number of Blades");
    EXPECT_EQ(records[1].m_changes[0].m_sent, "00 07");
}

// The program's own line over mbaps:// with `who`'s certificate: the
// firmware revision read through the server, or why not.
std::string ReadOverTls(int port, const OTempFolder& dir, const std::string& who)
{
    OCommSettings settings;
    OGatewayLineHost host;
    OModbusMaster line(OLineBinding{&settings, &host});
    line.SetDeviceOverride("mbaps://127.0.0.1:" + std::to_string(port));
    line.SetTlsFilesOverride(
        {dir.File("site-ca.crt"), dir.File(who + ".crt"), dir.File(who + ".key")});
    OUnitSession unit(2, &line);
    uint8_t revision[2] = {};
    std::string result;
    if (!line.EnsureOpen(unit))
        result = "not open: " + host.TakeFailure() + ": " + line.LastErrorText();
    else if (!line.ReadReg(unit, 1101, revision, 1))
        result = std::string(LineResultText(line.LastResult())) + ": " + line.LastErrorText();
    else
        result = std::to_string(revision[0] << 8 | revision[1]);
    line.Disconnect();
    return result;
}

TEST_F(OModbusServerTest, TheProgramsOwnLineReadsOverTlsWithACertificateTheServerTrusts)
{
    Serve();
    EXPECT_EQ(ReadOverTls(m_pServer->TlsPort(), m_Dir, "viewer"), "300");
    // The server refuses the stranger once the client's handshake is done
    // (TLS 1.3): the line says so when its reply does not come.
    const std::string refused = ReadOverTls(m_pServer->TlsPort(), m_Dir, "stranger");
    EXPECT_NE(refused, "300");
    // The reason travels in the server's alert; on a loaded machine the
    // client's request can cross it, and the line then says only that the
    // server closed the connection.
    if (refused.find("unknown ca") == std::string::npos)
        EXPECT_NE(refused.find("closed the connection"), std::string::npos) << refused;
}

struct OMalformedCase
{
    const char* m_pszName;
    OBytes m_Bytes;
    bool m_bEndSending; // the client ends its side after the bytes
};

TEST_F(OModbusServerTest, AMalformedFrameClosesItsConnectionWithoutReachingTheLine)
{
    m_Options.m_nFrameMs = 500;
    Serve();
    const OMalformedCase cases[] = {
        {"protocol id 1", {0, 1, 0, 1, 0, 6, 1, 3, 0x04, 0x4D, 0, 1}, false},
        {"a PDU of 254 bytes", {0, 1, 0, 0, 0, 255, 1}, false},
        {"no function code", {0, 1, 0, 0, 0, 1, 1}, false},
        {"a header cut short", {0, 1, 0, 0, 0}, true},
    };
    const uint64_t requests = m_Sim.Stats().m_nRequests;
    for (const OMalformedCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        ORawClient client(m_pServer->PlainPort());
        ASSERT_TRUE(client.Send(k.m_Bytes));
        if (k.m_bEndSending)
            client.EndSending();
        EXPECT_TRUE(client.Closed());
    }
    EXPECT_EQ(m_pServer->Stats().m_nMalformed, 4u);
    // A header that never ends, the connection kept open.
    ORawClient stalled(m_pServer->PlainPort());
    ASSERT_TRUE(stalled.Send({0, 1, 0, 0}));
    EXPECT_TRUE(stalled.Closed());
    EXPECT_NE(Log().find("a frame cut short"), std::string::npos) << Log();
    EXPECT_EQ(m_pServer->Stats().m_nForwarded, 0u);
    EXPECT_EQ(m_Sim.Stats().m_nRequests, requests);
}

struct OAnswerCase
{
    const char* m_pszName;
    uint8_t m_nUnit;
    OBytes m_Pdu;
    OBytes m_Reply;
};

TEST_F(OModbusServerTest, EachRequestGetsItsAnswerOnOneConnection)
{
    Serve();
    const OAnswerCase cases[] = {
        {"a read", 1, {3, 0x04, 0x4D, 0, 1}, {3, 2, 0x01, 0x2C}},
        {"unit 0 is no unit", 0, {3, 0x04, 0x4D, 0, 1}, {0x83, 0x0A}},
        {"unit 248 is no unit", 248, {3, 0x04, 0x4D, 0, 1}, {0x83, 0x0A}},
        {"a function the units do not know", 1, {4, 0x04, 0x4D, 0, 1}, {0x84, 0x01}},
        {"a count of 0", 1, {3, 0x04, 0x4D, 0, 0}, {0x83, 0x03}},
        {"a byte count that disagrees", 1, {16, 0x04, 0x7C, 0, 1, 4, 0, 7}, {0x90, 0x03}},
        {"a register no unit has", 1, {3, 0x7F, 0xFF, 0, 1}, {0x83, 0x02}},
        {"function 6 on a 32-bit register", 2, {6, 0x05, 0x00, 0x01, 0x2D}, {0x86, 0x03}},
        {"the unit's own refusal", 2, {3, 0x05, 0x00, 0, 2}, {0x83, 0x02}},
        // Last: the line then waits out the reply that may still come.
        {"a unit that is not on the line", 9, {3, 0x04, 0x4D, 0, 1}, {0x83, 0x0B}},
    };
    ORawClient client(m_pServer->PlainPort());
    uint16_t id = 0x1230;
    for (const OAnswerCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        ASSERT_TRUE(client.Send(MbapFrameBytes(++id, k.m_nUnit, k.m_Pdu)));
        EXPECT_EQ(client.ReplyPdu(), k.m_Reply);
    }
}

// A line whose device cannot be opened (a USB adapter pulled out): every
// request is answered 0A, and the client keeps its connection.
TEST_F(OModbusServerTest, ALineThatIsNotOpenAnswersPathUnavailable)
{
    OGatewayLineConfig config;
    config.m_strName = "rack1";
    config.m_strDevice = m_Dir.File("no-such-device");
    m_pForwarder = std::make_unique<ODirectForwarder>(config);
    Serve();
    ORawClient client(m_pServer->PlainPort());
    for (uint16_t id : {7, 8})
    {
        ASSERT_TRUE(client.Send(MbapFrameBytes(id, 1, {3, 0x04, 0x4D, 0, 1})));
        EXPECT_EQ(client.ReplyPdu(), (OBytes{0x83, 0x0A})) << id;
    }
}

TEST_F(OModbusServerTest, ClientsAreLimitedAndAnIdleConnectionIsClosed)
{
    m_Options.m_nIdleMs = 1500;
    Serve();
    std::vector<std::unique_ptr<ORawClient>> clients;
    for (int i = 0; i < m_Options.m_nMaxClients; ++i)
        clients.push_back(std::make_unique<ORawClient>(m_pServer->PlainPort()));
    ORawClient ninth(m_pServer->PlainPort());
    EXPECT_TRUE(ninth.Closed(1000));
    EXPECT_EQ(m_pServer->Stats().m_nRefusedFull, 1u) << Log();
    ASSERT_TRUE(clients[0]->Send(MbapFrameBytes(1, 1, {3, 0x04, 0x4D, 0, 1})));
    EXPECT_EQ(clients[0]->ReplyPdu(), (OBytes{3, 2, 0x01, 0x2C}));
    // Nothing asked for the idle time: each of the eight is closed.
    for (auto& c : clients)
        EXPECT_TRUE(c->Closed(3000));
    EXPECT_EQ(m_pServer->Stats().m_nIdleClosed, 8u);
    EXPECT_NE(Log().find("idle for 1.5 s"), std::string::npos) << Log();
}

} // namespace
