// A line over TCP to a serial device server, played by the simulator on a
// loopback port: transactions, a connection the server drops, addresses that
// cannot be opened, and two lines in one process that share nothing.
#include "OScriptedInteraction.h"
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OTcpDevice.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "sim/OSimServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Register read by the drop tests as a one-register transaction; its value lands in the images'
// firmware revision, which the test then checks against the simulated unit's 300.
constexpr int kFirmware = 1101;
constexpr int kRequestedCode = 1040; // 3 registers of text
constexpr int kMeterId = 1142;       // 4 registers of text
// One register whose read fills m_PresentValues.m_nPasswordMask; WritesReachTheUnit reads it to
// confirm the password was accepted before writing the meter ID.
constexpr int kPasswordMask = 5111;

// A line with settings and application of its own and its unit's session,
// opened as the program opens its line: RTU at 19200 baud.
struct OOwnLine
{
    // Members are built in declaration order: the host needs m_App, the line needs the settings
    // and host, and the unit needs the line, so reordering these fields would hand a constructor a
    // member not yet built.
    OCommSettings m_Settings;
    OAppCore m_App;
    OAppLineHost m_Host{m_App};
    OModbusMaster m_Line{OLineBinding{&m_Settings, &m_Host}};
    OUnitSession m_Unit{1, &m_Line};
    // A reference into the unit's own images, so a test reads exactly what this line's
    // transactions wrote and nothing another OOwnLine holds.
    OImages& m_Images = m_Unit.Images();

    // The destructor body runs before any member is destroyed, so the line is disconnected while
    // the unit, host and settings it points at still exist.
    ~OOwnLine() { m_Line.Disconnect(); }

    bool Open(const std::string& path, int unit)
    {
        // The unit ID goes both into the settings and into the unit session.
        m_Settings.m_nUnitId = unit;
        m_Settings.m_nModbusType = MODBUS_RTU;
        m_Settings.m_nBaudIndex = 4;
        m_Settings.m_nParity = OParity::None;
        m_Unit.m_iPcUnitId = unit;
        m_Line.SetDeviceOverride(path);
        // On failure the connection state is left as EnsureOpen left it;
        // NothingListeningOffersTheDialogWithTheRefusal expects CONN_OFFLINE there after an
        // Offline answer.
        if (!m_Line.EnsureOpen(m_Unit))
            return false;
        // Marked online only once the line really opened.
        m_Unit.m_nConnState = CONN_ONLINE;
        return true;
    }
};

// The scripted user, noting the error text the line had when it asked.
class OLineUser : public OScriptedInteraction
{
public:
    // Copies the line's error text at the moment the dialog is raised, before the scripted answer
    // (for example a retry) can replace it, then answers exactly as the base class would.
    OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                    bool allowAutoConnect) override
    {
        if (m_pLine)
            m_errorTexts.push_back(m_pLine->LastErrorText());
        return OScriptedInteraction::ConnectionFailed(message, lastError, allowAutoConnect);
    }
    // Left null unless a test sets it; with it null ConnectionFailed records nothing and only
    // answers.
    const OSerialPort* m_pLine = nullptr;
    std::vector<std::string> m_errorTexts;
};

// Each test installs its scripted user as the program's UI and puts the previous one back
// afterwards, so every dialog a line raises is answered from m_connectAnswers and recorded for
// Dialogs().
class OTcpLineTest : public ::testing::Test
{
protected:
    void SetUp() override { m_pOldUI = SetUI(&m_user); }
    void TearDown() override { SetUI(m_pOldUI); }

    // RTU units at 19200 baud; over TCP on a free loopback port unless a
    // pseudo-terminal is asked for.
    static void Serve(OSimServer& server, int address, int firmware, bool bTcp = true)
    {
        OSimServer::OLine line;
        line.m_bAscii = false;
        server.SetLine(line);
        server.AddUnit(address, firmware);
        // Port 0 lets the system pick a free loopback port; DevicePath() then reports the real
        // one. On failure errno's text is printed to show why the socket or terminal could not be
        // set up.
        ASSERT_TRUE(bTcp ? server.Listen("127.0.0.1", 0) : server.Open()) << std::strerror(errno);
        ASSERT_TRUE(server.Start());
    }

    // Only the connection dialogs; whatever else the user was shown is ignored by these checks.
    std::vector<OScriptedInteraction::OShown> Dialogs() const
    {
        return m_user.ShownOfKind("connect");
    }

    OLineUser m_user;
    OUserInteraction* m_pOldUI = nullptr;
};

void SetText(char* field, size_t size, const char* text)
{
    // snprintf truncates to size - 1 characters and always terminates the field, so a text longer
    // than its register field is cut rather than overrunning it.
    std::snprintf(field, size, "%s", text);
}

TEST_F(OTcpLineTest, SimulatorListensOnTheLoopbackPortItReports)
{
    OSimServer server;
    Serve(server, 1, 300);
    std::string host, port;
    ASSERT_TRUE(OTcpDevice::ParseAddress(server.DevicePath(), host, port)) << server.DevicePath();
    EXPECT_EQ(host, "127.0.0.1");
    // A port other than "0" shows DevicePath() reports the bound port, not the one Listen was
    // asked for.
    EXPECT_NE(port, "0");
    EXPECT_FALSE(server.DropClient()); // nobody connected yet
}

TEST_F(OTcpLineTest, ConfigurationAndPresentValuesAreReadOverTheConnection)
{
    OSimServer server;
    Serve(server, 7, 300);
    OOwnLine own;
    ASSERT_TRUE(own.Open(server.DevicePath(), 7)) << own.m_Line.LastErrorText();
    EXPECT_STREQ(own.m_Line.Device()->Kind(), "tcp");

    ASSERT_TRUE(own.m_Line.ReadGroup(own.m_Unit, RC_CONFIG));
    // Taken after the configuration read but before the present values, so it is the lower bound
    // for the totals below.
    const OImages before = server.Unit(7)->Snapshot();
    const OConfigImage& got = own.m_Images.m_Config;
    EXPECT_EQ(got.m_General.m_nFirmwareRevision, 300);
    EXPECT_EQ(got.m_Communication.m_nUnitId, 7);
    EXPECT_EQ(got.m_Flow.m_fKFactor, before.m_Config.m_Flow.m_fKFactor);
    EXPECT_STREQ(got.m_General.m_szCompanyName, before.m_Config.m_General.m_szCompanyName);

    ASSERT_TRUE(own.m_Line.ReadGroup(own.m_Unit, RC_PRESENT));
    const OImages after = server.Unit(7)->Snapshot();
    // The totals only grow: what was read lies between the two looks.
    const uint32_t total = uint32_t(own.m_Images.m_CurrentBatch.m_nForwardTotal);
    EXPECT_LE(uint32_t(before.m_CurrentBatch.m_nForwardTotal), total);
    EXPECT_GE(uint32_t(after.m_CurrentBatch.m_nForwardTotal), total);
    EXPECT_GT(own.m_Images.m_PresentValues.m_fForwardVolume, 0.0f);

    EXPECT_EQ(own.m_Unit.m_nConnState.load(), CONN_ONLINE);
    EXPECT_TRUE(Dialogs().empty());
    // One connection for both groups: the line kept its socket open between transactions.
    EXPECT_EQ(server.Stats().m_nConnections, 1u);
}

TEST_F(OTcpLineTest, WritesReachTheUnit)
{
    OSimServer server;
    Serve(server, 2, 300);
    OOwnLine own;
    ASSERT_TRUE(own.Open(server.DevicePath(), 2));

    // Log on with the parameter-entry password, then change the meter ID.
    SetText(own.m_Images.m_Config.m_Security.m_szRequestedCode,
            sizeof own.m_Images.m_Config.m_Security.m_szRequestedCode, "param");
    // Three registers, the width of the requested-code text; the unit checks the code on this
    // write.
    ASSERT_TRUE(own.m_Line.WriteRegisters(own.m_Unit, kRequestedCode, 3));
    ASSERT_TRUE(own.m_Line.ReadRegisters(own.m_Unit, kPasswordMask, 1));
    EXPECT_EQ(own.m_Images.m_PresentValues.m_nPasswordMask & OSimUnit::PM_PARAMETER,
              OSimUnit::PM_PARAMETER);
    SetText(own.m_Images.m_Config.m_General.m_szMeterId,
            sizeof own.m_Images.m_Config.m_General.m_szMeterId, "TCP-2");
    ASSERT_TRUE(own.m_Line.WriteRegisters(own.m_Unit, kMeterId, 4));

    // Read from the simulator's side, so the text really crossed the connection rather than only
    // sitting in the local images.
    EXPECT_STREQ(server.Unit(2)->Snapshot().m_Config.m_General.m_szMeterId, "TCP-2");
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(OTcpLineTest, DroppedConnectionIsReopenedOnRetry)
{
    OSimServer server;
    Serve(server, 1, 300);
    OOwnLine own;
    m_user.m_pLine = &own.m_Line;
    ASSERT_TRUE(own.Open(server.DevicePath(), 1));
    ASSERT_TRUE(own.m_Line.ReadRegisters(own.m_Unit, kFirmware, 1));

    // The server closes its end; the line notices only on its next transaction.
    ASSERT_TRUE(server.DropClient());
    // The single scripted answer for the one dialog expected; the read then repeats on a reopened
    // connection and succeeds.
    m_user.m_connectAnswers = {CONNECT_RETRY};
    EXPECT_TRUE(own.m_Line.ReadRegisters(own.m_Unit, kFirmware, 1));

    // Like an unplugged adapter: the dialog, then a new connection.
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].m_strText, kMsgReadFailed);
    EXPECT_EQ(dialogs[0].m_nLastError, EIO);
    ASSERT_EQ(m_user.m_errorTexts.size(), 1u);
    EXPECT_NE(m_user.m_errorTexts[0].find("the device server closed the connection"),
              std::string::npos)
        << m_user.m_errorTexts[0];
    // Two connections: the first, which the server dropped, and the one opened on retry.
    EXPECT_EQ(server.Stats().m_nConnections, 2u);
    EXPECT_EQ(own.m_Line.m_bConnected.load(), 1);
    EXPECT_EQ(own.m_Unit.m_nConnState.load(), CONN_ONLINE);
    EXPECT_EQ(own.m_Images.m_Config.m_General.m_nFirmwareRevision, 300);

    // The new connection carries the next transactions without a word.
    EXPECT_TRUE(own.m_Line.ReadGroup(own.m_Unit, RC_PRESENT));
    EXPECT_EQ(Dialogs().size(), 1u);
}

// An Offline answer gives up: the read fails, the line stays closed and no second connection is
// made.
TEST_F(OTcpLineTest, DroppedConnectionAnsweredOfflineStaysClosed)
{
    OSimServer server;
    Serve(server, 1, 300);
    OOwnLine own;
    ASSERT_TRUE(own.Open(server.DevicePath(), 1));
    ASSERT_TRUE(server.DropClient());
    m_user.m_connectAnswers = {CONNECT_OFFLINE};
    EXPECT_FALSE(own.m_Line.ReadRegisters(own.m_Unit, kFirmware, 1));
    EXPECT_EQ(Dialogs().size(), 1u);
    EXPECT_FALSE(own.m_Line.IsOpen());
    EXPECT_EQ(own.m_Unit.m_nConnState.load(), CONN_OFFLINE);
    EXPECT_EQ(server.Stats().m_nConnections, 1u);
}

TEST_F(OTcpLineTest, AddressesThatCannotBeOpenedSaySo)
{
    struct OCase
    {
        const char* m_pszPath;
        int m_nError;
        const char* m_pszText; // part of LastErrorText()
    };
    // Port 1 on loopback is refused because the test assumes nothing listens there; the other
    // three are malformed addresses, rejected with EINVAL before any connection is tried.
    const OCase cases[] = {
        {"tcp://127.0.0.1:1", ECONNREFUSED, "nothing accepts connections at 127.0.0.1:1"},
        {"tcp://nohost", EINVAL, "write it as tcp://HOST:PORT"},
        {"tcp://[::1", EINVAL, "write it as tcp://HOST:PORT"},
        {"tcp://h:99999", EINVAL, "write it as tcp://HOST:PORT"},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszPath);
        // A fresh port per case, so no error text or state carries over from the previous address.
        OSerialPort port;
        port.SetDeviceOverride(c.m_pszPath);
        EXPECT_FALSE(port.Open(1, 19200, 8, 0, 0));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastError(), c.m_nError);
        EXPECT_NE(port.LastErrorText().find(c.m_pszText), std::string::npos)
            << port.LastErrorText();
    }
}

TEST_F(OTcpLineTest, NothingListeningOffersTheDialogWithTheRefusal)
{
    OOwnLine own;
    // No answer is scripted here, so the dialog is answered without one.
    EXPECT_FALSE(own.Open("tcp://127.0.0.1:1", 1)); // answered Offline
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // The refusal gets its own message and keeps ECONNREFUSED as the error, distinct from the EIO
    // of a dropped connection.
    EXPECT_EQ(dialogs[0].m_strText, kMsgServerRefused);
    EXPECT_EQ(dialogs[0].m_nLastError, ECONNREFUSED);
    EXPECT_EQ(own.m_Unit.m_nConnState.load(), CONN_OFFLINE);
}

TEST(OTcpDeviceTest, ParseAddress)
{
    struct OCase
    {
        const char* m_pszPath;
        bool m_bValid;
        const char* m_pszHost;
        const char* m_pszPort;
    };
    // Valid addresses need the tcp scheme, a host, and a decimal port from 1 to 65535 with a
    // trailing slash allowed; IPv6 hosts must be bracketed and come back without their brackets.
    const OCase cases[] = {
        {"tcp://127.0.0.1:502", true, "127.0.0.1", "502"},
        {"tcp://gateway.local:4001", true, "gateway.local", "4001"},
        {"tcp://gateway.local:4001/", true, "gateway.local", "4001"},
        {"tcp://[::1]:502", true, "::1", "502"},
        {"tcp://h:1", true, "h", "1"},
        {"tcp://h:65535", true, "h", "65535"},
        {"tcp://nohost", false, "", ""},
        {"tcp://[::1", false, "", ""},
        {"tcp://[::1]", false, "", ""},
        {"tcp://[::1]502", false, "", ""},
        {"tcp://[]:502", false, "", ""},
        {"tcp://::1:502", false, "", ""}, // IPv6 without brackets
        {"tcp://h:99999", false, "", ""},
        {"tcp://h:65536", false, "", ""},
        {"tcp://h:0", false, "", ""},
        {"tcp://h:", false, "", ""},
        {"tcp://:502", false, "", ""},
        {"tcp://h:5o2", false, "", ""},
        {"tcp://h:+502", false, "", ""},
        {"tcp://h:-1", false, "", ""},
        {"tcp://", false, "", ""},
        {"udp://h:502", false, "", ""},
        {"/dev/ttyS0", false, "", ""},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszPath);
        std::string host, port;
        ASSERT_EQ(OTcpDevice::ParseAddress(c.m_pszPath, host, port), c.m_bValid);
        // For rejected addresses only the result is checked, not what host and port were left
        // holding.
        if (!c.m_bValid)
            continue;
        EXPECT_EQ(host, c.m_pszHost);
        EXPECT_EQ(port, c.m_pszPort);
    }
}

// A pseudo-terminal line and a TCP line in one process, used at the same
// time, each bound to its own settings, images and application.
TEST_F(OTcpLineTest, TwoLinesShareNothing)
{
    OSimServer ptyServer, tcpServer;
    // The pseudo-terminal unit runs firmware 250, older than the TCP unit, so the two images can
    // be told apart by what they hold.
    Serve(ptyServer, 3, 250, false);
    Serve(tcpServer, 9, 300);
    OOwnLine onPty, onTcp;
    ASSERT_TRUE(onPty.Open(ptyServer.DevicePath(), 3)) << onPty.m_Line.LastErrorText();
    ASSERT_TRUE(onTcp.Open(tcpServer.DevicePath(), 9)) << onTcp.m_Line.LastErrorText();
    EXPECT_STREQ(onPty.m_Line.Device()->Kind(), "tty");

    const OImages ptyBefore = ptyServer.Unit(3)->Snapshot();
    const OImages tcpBefore = tcpServer.Unit(9)->Snapshot();
    bool ptyOk = false, tcpOk = false;
    // The firmware first: what the present values hold depends on it.
    auto poll = [](OOwnLine& own, bool& ok)
    {
        // A failed firmware read stops the loop at once; ok then reports the first failure.
        ok = own.m_Line.ReadRegisters(own.m_Unit, kFirmware, 1);
        // Three present-value polls per line, so the two threads' transactions overlap on their
        // separate lines.
        for (int i = 0; i < 3 && ok; ++i)
            ok = own.m_Line.ReadGroup(own.m_Unit, RC_PRESENT);
    };
    // std::ref because std::thread copies its arguments; without it each thread would poll a copy
    // and the flags here would never change.
    std::thread ptyThread(poll, std::ref(onPty), std::ref(ptyOk));
    std::thread tcpThread(poll, std::ref(onTcp), std::ref(tcpOk));
    ptyThread.join();
    tcpThread.join();
    // Taken after both threads have joined, so they bound every total either line read from above.
    const OImages ptyAfter = ptyServer.Unit(3)->Snapshot();
    const OImages tcpAfter = tcpServer.Unit(9)->Snapshot();
    ASSERT_TRUE(ptyOk);
    ASSERT_TRUE(tcpOk);

    EXPECT_EQ(onPty.m_Images.m_Config.m_General.m_nFirmwareRevision, 250);
    EXPECT_EQ(onTcp.m_Images.m_Config.m_General.m_nFirmwareRevision, 300);
    struct OLook
    {
        const OOwnLine& m_Own;
        const OImages& m_Before;
        const OImages& m_After;
    };
    // The same bracketing of totals as in the single-line test, checked for each line against its
    // own server.
    for (const OLook& look : {OLook{onPty, ptyBefore, ptyAfter}, OLook{onTcp, tcpBefore, tcpAfter}})
    {
        // Traces by unit ID, 3 or 9, so a failure names the line it belongs to.
        SCOPED_TRACE(look.m_Own.m_Settings.m_nUnitId);
        const uint32_t total = uint32_t(look.m_Own.m_Images.m_CurrentBatch.m_nForwardTotal);
        EXPECT_LE(uint32_t(look.m_Before.m_CurrentBatch.m_nForwardTotal), total);
        EXPECT_GE(uint32_t(look.m_After.m_CurrentBatch.m_nForwardTotal), total);
        EXPECT_EQ(look.m_Own.m_Unit.m_nConnState.load(), CONN_ONLINE);
    }
    // The forward volume exists from firmware 3.00 on: only the TCP line's
    // unit has it, so only its images hold it.
    EXPECT_EQ(onPty.m_Images.m_PresentValues.m_fForwardVolume, 0.0f);
    EXPECT_GT(onTcp.m_Images.m_PresentValues.m_fForwardVolume, 0.0f);
    // Each line still has the unit ID its own Open set; neither Open overwrote the other's
    // settings.
    EXPECT_EQ(onPty.m_Settings.m_nUnitId, 3);
    EXPECT_EQ(onTcp.m_Settings.m_nUnitId, 9);
    EXPECT_TRUE(Dialogs().empty());
}

} // namespace
