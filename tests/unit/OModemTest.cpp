// Dial-up: the modem's result words, the dial settings, and the dialogue of
// the Dial button against a silent line, a modem that answers late, and the
// simulated modem in front of a simulated unit (connecting, polling, hanging
// up; and a busy line).
#include "comm/OModem.h"
#include "OScaledClock.h"
#include "OScriptedInteraction.h"
#include "OTestUnit.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/OSettingsStore.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OPseudoTerminal.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "sim/OSimServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The cases show a fixed priority rather than the order of the words. NO DIALTONE outranks NO
// ANSWER, which outranks NO CARRIER, then BUSY, then CONNECT, then ERROR. So "CONNECT 9600 … BUSY"
// is BUSY, and "NO ANSWER NO DIALTONE CONNECT" is NO DIALTONE. A bare OK, lower-case words and a
// cut-off word give no result.
TEST(OModemResponseTest, ResultWordsByPriority)
{
    const struct
    {
        const char* m_pszText;
        int m_nResult;
    } cases[] = {
        {"", MODEM_NO_RESULT},
        {"ate0\r\r\nOK\r\n", MODEM_NO_RESULT},
        {"\r\nERROR\r\n", MODEM_ERROR},
        {"\r\nCONNECT 9600\r\n", MODEM_CONNECT},
        {"\r\nCONNECT\r\n\r\nERROR\r\n", MODEM_CONNECT},
        {"\r\nBUSY\r\n", MODEM_BUSY},
        {"\r\nCONNECT 9600\r\n\r\nBUSY\r\n", MODEM_BUSY},
        {"\r\nCONNECT 9600\r\n\r\nNO CARRIER\r\n", MODEM_NO_CARRIER},
        {"NO CARRIER BUSY", MODEM_NO_CARRIER},
        {"\r\nNO ANSWER\r\nNO CARRIER", MODEM_NO_ANSWER},
        {"NO ANSWER NO DIALTONE CONNECT", MODEM_NO_DIALTONE},
        {"connect 9600", MODEM_NO_RESULT}, // the words are the modem's, in capitals
        {"CONNE", MODEM_NO_RESULT},        // a word not yet complete
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseModemResponse(c.m_pszText), c.m_nResult) << '"' << c.m_pszText << '"';
}

// Both a lone carriage return and a "\r\n" pair become one "\n". For example, "ate0\r" gives
// "ate0\n", and the following "\r\nOK\r\n" gives "\nOK\n".
TEST(OModemResponseTest, ReplyTextTurnsCarriageReturnsIntoLineBreaks)
{
    EXPECT_EQ(ModemReplyText("ate0\r\r\nOK\r\n\r\nBUSY\r\n\r\n\r\nNo Connection!"),
              "ate0\n\nOK\n\nBUSY\n\n\nNo Connection!");
}

// An empty store yields the defaults: prefix "atdt", empty number and suffix, and 30 seconds.
// Saving writes under the "Dial Setup" section, with the timeout as decimal text.
TEST(ODialSettingsTest, DefaultsAndRoundTrip)
{
    OMemorySettingsStore store;
    ODialSettings settings;
    LoadDialSettings(store, settings);
    EXPECT_EQ(settings.m_strPrefix, "atdt");
    EXPECT_EQ(settings.m_strNumber, "");
    EXPECT_EQ(settings.m_strSuffix, "");
    EXPECT_EQ(settings.m_nTimeout, 30);

    // The aggregate order is prefix, number, suffix, then timeout in seconds.
    settings = {"atdp", "0,5551234", ";", 3600};
    SaveDialSettings(store, settings);
    EXPECT_EQ(store.ReadString("Dial Setup", "Timeout").value_or(""), "3600");
    EXPECT_EQ(store.ReadString("Dial Setup", "Number").value_or(""), "0,5551234");
    ODialSettings back;
    LoadDialSettings(store, back);
    EXPECT_EQ(back.m_strPrefix, "atdp");
    EXPECT_EQ(back.m_strNumber, "0,5551234");
    EXPECT_EQ(back.m_strSuffix, ";");
    EXPECT_EQ(back.m_nTimeout, 3600);

    // The valid timeout range is 1 to 3600 inclusive; both ends and one past each are checked.
    EXPECT_FALSE(IsValidDialTimeout(0));
    EXPECT_TRUE(IsValidDialTimeout(1));
    EXPECT_TRUE(IsValidDialTimeout(3600));
    EXPECT_FALSE(IsValidDialTimeout(3601));
}

// Everything the program wrote to the master side of a pseudo-terminal.
std::string Drain(int fd)
{
    // Reads go in 256-byte pieces until a read returns zero or less, so an empty or failing read
    // ends the text.
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    return text;
}

// The fixture resets the shared unit, comm settings, host state and abort count before each test.
// It installs the scripted UI and puts everything back in TearDown, so no test sees another's
// line, clock or dialogs.
class OModemDialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestUnit().Images() = OImages{};
        TestSettings() = OCommSettings{};
        TestSettings().m_nUnitId = 1;
        TestSettings().m_nModbusType = MODBUS_RTU;
        TestSettings().m_nBaudIndex = 3; // 9600
        TestSettings().m_nParity = OParity::None;
        TestUnit().m_nConnState = CONN_OFFLINE;
        TestHost().SetConnState(CONN_OFFLINE);
        g_App.SetAbortCount(0);
        // SetUI returns the interaction it replaces; it is kept so TearDown can restore it.
        m_pOldUI = SetUI(&m_ui);
        // Disconnecting first keeps a line left open by an earlier test from carrying over.
        TestLine().Disconnect();
    }
    void TearDown() override
    {
        TestLine().Disconnect();
        // Clearing the override and the modem flag lets later tests open the default device as a
        // plain line.
        TestLine().SetDeviceOverride("");
        TestLine().SetModemLine(false);
        SetUI(m_pOldUI);
        TestSettings() = OCommSettings{};
        TestUnit().Images() = OImages{};
    }
    // A test's clock lives on its stack: the line closes while the clock is
    // still there (closing reads it), then the program's clock comes back.
    struct OClockInUse
    {
        explicit OClockInUse(OClock* old) : m_pOld(old) {}
        // Copying is deleted so that only one guard ever disconnects and restores the clock.
        OClockInUse(const OClockInUse&) = delete;
        OClockInUse& operator=(const OClockInUse&) = delete;
        ~OClockInUse()
        {
            TestLine().Disconnect();
            SetClock(m_pOld);
        }
        OClock* m_pOld;
    };
    // The guard must be kept in a local. A discarded result would be destroyed at once and put the
    // old clock back before the dial runs.
    [[nodiscard]] static OClockInUse UseClock(OClock& clock)
    {
        return OClockInUse{SetClock(&clock)};
    }
    // Only shown items of kind "message" are returned; connect and password dialogs are left out.
    std::vector<OScriptedInteraction::OShown> Messages() { return m_ui.ShownOfKind("message"); }

    OScriptedInteraction m_ui;
    OUserInteraction* m_pOldUI = nullptr;
};

// Nobody answers on the pseudo-terminal's master side, so the dial runs into its 3-second timeout.
// The master fd then holds every byte the program sent.
TEST_F(OModemDialTest, SilentModemGetsTheInitialisationAndALoneReturnThenTheHangUp)
{
    OVirtualClock clock(1);
    const auto clockInUse = UseClock(clock);
    OPseudoTerminal pty;
    ASSERT_TRUE(pty.Create());
    TestLine().SetDeviceOverride(pty.SlavePath());

    std::vector<int> seconds;
    const int64_t start = clock.NowMs();
    // The callback records each countdown value the dial reports; -1 marks the countdown being
    // cleared.
    const ODialOutcome outcome =
        g_App.Dial(TestLine(), ODialSettings{"", "", "", 3}, [&](int s) { seconds.push_back(s); });

    EXPECT_EQ(outcome.m_nStatus, DIAL_NO_CONNECTION);
    EXPECT_EQ(outcome.m_nResponse, MODEM_NO_RESULT);
    // Empty prefix, number and suffix: the two commands and a lone carriage
    // return; then, with no answer, the hang-up.
    EXPECT_EQ(Drain(pty.MasterFd()), "\rate0\rat&r1\r\r+++ATH\r");
    EXPECT_EQ(outcome.m_strMessage, "\n\nNo Connection!");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].m_strText, "\n\nNo Connection!");
    // The countdown from the timeout, cleared at the end.
    ASSERT_GE(seconds.size(), 3u);
    EXPECT_EQ(seconds.front(), 3);
    EXPECT_EQ(seconds.back(), -1);
    EXPECT_EQ(seconds[seconds.size() - 2], 1);
    // 3 s, the pauses of the commands, the 3-second timeout and the hang-up.
    EXPECT_GE(clock.NowMs() - start, 3000 + 4000 + 3000 + 6000);
    // A failed dial leaves the line closed, not marked as a modem line, and the unit offline.
    EXPECT_FALSE(TestLine().IsModemLine());
    EXPECT_FALSE(TestLine().IsOpen());
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
}

// Puts "CONNECT 9600" on the line in the read that carries the wait past the
// dial timeout: the reply loop's first wait for input marks its start.
class OLateConnectClock : public OVirtualClock
{
public:
    // The first WaitReadable call sets the start second. The master fd receives the injected
    // reply.
    OLateConnectClock(int masterFd, int timeoutSeconds)
        : OVirtualClock(1), m_nFd(masterFd), m_nTimeout(timeoutSeconds)
    {
    }
    // Example with a 2-second timeout and a start at second 10: a wait of 1000 ms begun at 11500
    // ms ends at second 12. Since 12 − 10 ≥ 2, the words are written now, and the base wait then
    // finds them readable.
    bool WaitReadable(int fd, int timeoutMs) override
    {
        if (m_nStartSeconds < 0)
            m_nStartSeconds = NowMs() / 1000;
        if (!m_bWritten && (NowMs() + timeoutMs) / 1000 - m_nStartSeconds >= m_nTimeout)
        {
            static const char kText[] = "\r\nCONNECT 9600\r\n";
            // The flag is set only when the whole text was written. After a short write the next
            // wait tries again.
            m_bWritten = ::write(m_nFd, kText, sizeof kText - 1) == ssize_t(sizeof kText - 1);
            // The moment of writing is kept so the test can check it fell before the timeout.
            m_nWrittenAtMs = NowMs();
        }
        return OVirtualClock::WaitReadable(fd, timeoutMs);
    }
    // m_nStartSeconds stays -1 until the first wait.
    int m_nFd, m_nTimeout;
    int64_t m_nStartSeconds = -1;
    bool m_bWritten = false;
    int64_t m_nWrittenAtMs = 0;
};

TEST_F(OModemDialTest, ConnectInTheLastReadBeforeTheTimeoutCounts)
{
    OPseudoTerminal pty;
    ASSERT_TRUE(pty.Create());
    OLateConnectClock clock(pty.MasterFd(), 2);
    const auto clockInUse = UseClock(clock);
    TestLine().SetDeviceOverride(pty.SlavePath());

    const ODialOutcome outcome = g_App.Dial(TestLine(), ODialSettings{"atdt", "5551234", "", 2});

    ASSERT_TRUE(clock.m_bWritten);
    // The read that brought the words ended on or past the timeout.
    EXPECT_LT(clock.m_nWrittenAtMs / 1000 - clock.m_nStartSeconds, 2);
    EXPECT_EQ(outcome.m_nStatus, DIAL_CONNECTED);
    EXPECT_EQ(outcome.m_strReply, "\r\nCONNECT 9600\r\n");
    ASSERT_EQ(Messages().size(), 1u);
    // The message is the reply text with its line ends turned into "\n".
    EXPECT_EQ(Messages()[0].m_strText, "\nCONNECT 9600\n");
    EXPECT_TRUE(TestLine().IsModemLine());
    EXPECT_TRUE(TestLine().IsOpen());
    // No hang-up: the last thing sent is the dial command.
    const std::string sent = Drain(pty.MasterFd());
    // "atdt5551234\r" is 12 characters, so these last 12 bytes must be the dial command and not
    // "+++ATH\r".
    EXPECT_EQ(sent.substr(sent.size() - 12), "atdt5551234\r");
}

TEST_F(OModemDialTest, LineThatDoesNotOpenCannotTalkToTheModem)
{
    OVirtualClock clock(1);
    const auto clockInUse = UseClock(clock);
    TestLine().SetDeviceOverride("/nonexistent/ttyMODEM");

    // Default dial settings are used; the device path does not exist, so the line cannot open.
    const ODialOutcome outcome = g_App.Dial(TestLine(), ODialSettings{});

    EXPECT_EQ(outcome.m_nStatus, DIAL_NO_MODEM);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].m_strText, "Could not talk to the modem.");
    EXPECT_EQ(Messages()[0].m_strCaption, "Error");
    // MB_ICONMASK keeps only the icon bits of the flags, so other flag bits do not affect the
    // check.
    EXPECT_EQ(Messages()[0].m_nFlags & MB_ICONMASK, MB_ICONERROR);
    // The open's own dialog came first (answered Offline).
    EXPECT_EQ(m_ui.ShownOfKind("connect").size(), 1u);
    EXPECT_FALSE(TestLine().IsModemLine());
}

// The simulated modem in front of a simulated unit on a pseudo-terminal.
class OSimModemLine
{
public:
    // This builds a binary (not ASCII) line at 9600 baud with unit 1 behind a modem. The modem
    // connects after 200 ms with the given result word; an empty word gives CONNECT, as the next
    // test shows.
    explicit OSimModemLine(const std::string& result)
    {
        OSimServer::OLine line;
        line.m_bAscii = false;
        line.m_nBaud = 9600;
        m_Server.SetLine(line);
        m_Server.AddUnit(1);
        OSimModem::OOptions modem;
        modem.m_bEnabled = true;
        modem.m_strResult = result;
        modem.m_nConnectDelayMs = 200;
        modem.m_nGuardMs = 100; // the scaled clock's 1 s pauses are 100 ms
        m_Server.SetModem(modem);
        // The log callback and Logged both take m_Mutex, so lines added while the server runs are
        // read under the same lock.
        m_Server.SetLog(
            [this](const std::string& text)
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Log.push_back(text);
            });
    }
    // Stop runs in the destructor body, before m_Log and m_Mutex, which the log callback uses, are
    // destroyed.
    ~OSimModemLine() { m_Server.Stop(); }
    // Start is called only when Open succeeded.
    bool Start() { return m_Server.Open() && m_Server.Start(); }
    // Only an exact match of a whole logged line counts.
    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const std::string& line : m_Log)
            if (line == text)
                return true;
        return false;
    }

    OSimServer m_Server;
    std::mutex m_Mutex;
    std::vector<std::string> m_Log;
};

// This is the full path: dial through the simulated modem, read the unit over Modbus inside the
// call, then hang up with the escape followed by ATH.
TEST_F(OModemDialTest, DialsTheSimulatedModemPollsThroughItAndHangsUp)
{
    OScaledClock clock;
    const auto clockInUse = UseClock(clock);
    OSimModemLine sim("");
    ASSERT_TRUE(sim.Start());
    TestLine().SetDeviceOverride(sim.m_Server.DevicePath());

    const ODialOutcome outcome = g_App.Dial(TestLine(), ODialSettings{"atdt", "5551234", "", 30});
    ASSERT_EQ(outcome.m_nStatus, DIAL_CONNECTED) << outcome.m_strReply;
    EXPECT_NE(outcome.m_strReply.find("CONNECT 9600"), std::string::npos);
    EXPECT_TRUE(sim.m_Server.ModemOnline());
    EXPECT_TRUE(sim.Logged("modem: AT command \"ate0\""));
    EXPECT_TRUE(sim.Logged("modem: AT command \"at&r1\""));
    EXPECT_TRUE(sim.Logged("modem: AT command \"atdt5551234\""));
    EXPECT_TRUE(TestLine().IsModemLine());

    // Modbus through the call, as over a direct line.
    EXPECT_TRUE(g_App.Connect(TestUnit()));
    // The revision value 300 comes from the simulated unit, read through the modem call.
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, 300);
    EXPECT_TRUE(TestLine().ReadGroup(TestUnit(), RC_PRESENT));

    // The logs below show the escape left the call up in command mode and ATH then ended it.
    HangUp(TestLine());
    EXPECT_FALSE(TestLine().IsModemLine());
    EXPECT_TRUE(sim.Logged("modem: escape: command mode, the call stays up"));
    EXPECT_TRUE(sim.Logged("modem: AT command \"ATH\""));
    EXPECT_TRUE(sim.Logged("modem: hung up"));
    EXPECT_FALSE(sim.m_Server.ModemCallUp());
}

TEST_F(OModemDialTest, BusyLineReportsNoConnectionAndHangsUp)
{
    OScaledClock clock;
    const auto clockInUse = UseClock(clock);
    OSimModemLine sim("BUSY");
    ASSERT_TRUE(sim.Start());
    TestLine().SetDeviceOverride(sim.m_Server.DevicePath());

    const ODialOutcome outcome = g_App.Dial(TestLine(), ODialSettings{"atdt", "5551234", "", 30});
    EXPECT_EQ(outcome.m_nStatus, DIAL_NO_CONNECTION);
    EXPECT_EQ(outcome.m_nResponse, MODEM_BUSY);
    // Traced: the first "\r" echoes as "\n", "ate0\r" echoes as "ate0\n", and then come "\nOK\n"
    // for ate0 and "\nOK\n" for at&r1 (echo now off). Then "\nBUSY\n", and finally "\n\nNo
    // Connection!".
    EXPECT_EQ(outcome.m_strMessage, "\nate0\n\nOK\n\nOK\n\nBUSY\n\n\nNo Connection!");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].m_strText, outcome.m_strMessage);
    EXPECT_TRUE(sim.Logged("modem: answered BUSY"));
    EXPECT_TRUE(sim.Logged("modem: AT command \"ATH\""));
    EXPECT_FALSE(sim.m_Server.ModemCallUp());
    EXPECT_FALSE(TestLine().IsModemLine());
    EXPECT_FALSE(TestLine().IsOpen());
}

} // namespace
