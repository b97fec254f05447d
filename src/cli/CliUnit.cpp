/*
 * Builds the connection a unit command uses: connection options from the command line are laid
 * over the saved PC settings, then a line running on its own thread is created, pointed at a
 * device or at an in-process simulated unit, and optionally logged frame by frame and dialled
 * through a modem. A command calls ParseOptions, then Prepare, then Connect, and reads FailureText
 * for a one-line reason when something fails; the destructor hangs up, waits out late replies and
 * stops the line. OCliInteraction answers the program's dialogs without waiting and records their
 * messages, which FailureText compares against known ones. SIGINT and SIGTERM set a process-wide
 * flag and cancel the line published in s_pLine. OCliPassword takes a password from a file,
 * VORN_PASSWORD or a prompt without echo.
 */
#include "CliUnit.h"
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/OIniSettingsStore.h"
#include "app/OLineChoice.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OFrameLog.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OModem.h"
#include "comm/OUnitSession.h"
#include "config/OConfigNames.h"
#include "security/OAuditTrail.h"
#include "sim/OSimServer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <termios.h>
#include <unistd.h>

// Each option listed here is parsed by OCliSession::ParseOptions, so adding an option means
// changing both.
const char* const kConnectionOptionsText =
    "Connection options (defaults from the saved PC settings):\n"
    "  --device PATH           the serial device (overrides the saved port), or\n"
    "                          tcp://HOST:PORT (a serial device server in raw mode),\n"
    "                          mbap://HOST[:PORT] (Modbus/TCP, port 502) or\n"
    "                          mbaps://HOST[:PORT] (Modbus/TCP Security, port 802)\n"
    "  --ca FILE, --cert FILE, --key FILE\n"
    "                          for mbaps://: the authority that signed the gateway's\n"
    "                          certificate, this user's certificate and its private\n"
    "                          key (PEM; the key readable by its owner only)\n"
    "  --demo                  talk to a simulated unit started in this process\n"
    "  --unit N                unit address 0..255 (0: the first unit that answers)\n"
    "  --rtu, --ascii          framing\n"
    "  --baud N                1200, 2400, 4800, 9600 or 19200\n"
    "  --parity none|odd|even  parity (ASCII only; RTU always runs 8-N-1)\n"
    "  --trace                 diagnostic trace lines on standard error\n"
    "  --frames FILE           append every frame sent and received to FILE, one line\n"
    "                          each: microseconds since the start, TX/RX (RX! check\n"
    "                          error, RX- discarded, TO no answer) and the bytes in hex\n"
    "  --dial NUMBER           reach the unit through a modem on the line: dial\n"
    "                          NUMBER with the saved dial prefix, suffix and timeout\n"
    "                          (section \"Dial Setup\") before the command, hang up\n"
    "                          after it\n";

namespace
{

// Without a line break the whole text comes back; "a\nb" gives "a".
std::string FirstLine(const std::string& text)
{
    size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

// Accepts only a whole decimal number from lo to hi: "12x" fails because end stops at 'x', and
// "300" fails for a high bound of 255; out is left untouched on failure.
bool ParseInt(const std::string& text, int lo, int hi, int& out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The empty check is needed because strtol on "" leaves end at the terminator and returns 0,
    // which would otherwise pass as zero.
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

// Only the first line is kept, so FailureText can compare it with FirstLine of the known port
// messages.
int OCliInteraction::MessageBox(const std::string& text, const std::string&, int flags)
{
    m_strLastMessage = FirstLine(text);
    return CautiousAnswer(flags);
}

// Always chooses Offline, so a failed connection ends at once instead of retrying; the errno is
// kept beside the message.
OConnectChoice OCliInteraction::ConnectionFailed(const std::string& message, int lastError, bool)
{
    m_strLastMessage = FirstLine(message);
    m_nLastError = lastError;
    return CONNECT_OFFLINE;
}

// Every text is stored, an empty one included, but only non-empty ones are echoed, and only in
// verbose mode.
void OCliInteraction::SetStatusText(const std::string& text)
{
    m_strLastStatus = text;
    if (m_bVerbose && !text.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
}

namespace
{
// Set by the handler and never cleared, so Interrupted stays true for the rest of the process.
std::atomic<bool> s_bInterrupted{false};
// The line a signal cancels while a session has it; none before and after
// (a signal that comes while the program ends must not touch a line that
// is already gone).
std::atomic<OModbusFraming*> s_pLine{nullptr};

// Ends whatever the line is doing at its next look; the command then
// fails (or, for poll, ends) and the program exits promptly.
void OnStopSignal(int)
{
    // Only atomic loads and stores happen here; the line is cancelled only while a session has
    // published it in s_pLine.
    s_bInterrupted = true;
    if (OModbusFraming* line = s_pLine.load())
        line->Cancel();
}
} // namespace

bool Interrupted()
{
    return s_bInterrupted.load();
}

// The host starts out with the session's own settings; Prepare later points it at the line's
// settings.
OCliSession::OCliSession() : m_Host(g_App, &m_Settings), m_Unit(1)
{
    SetUI(&m_ui);
    // No SA_RESTART: a wait in poll() returns at once with EINTR.
    struct sigaction action = {};
    // sa_flags stays zero, which leaves SA_RESTART unset.
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

OCliSession::~OCliSession()
{
    if (m_pLine)
    {
        // The steps below run in order: hang up a modem call, wait out late replies unless
        // interrupted, stop the line, then unpublish it.
        OModbusMaster& line = m_pLine->Master();
        // A call is never left up, an interrupted one included.
        if (line.IsModemLine())
            m_pLine->Call([](OModbusMaster& master) { HangUp(master); });
        // The next program to open the line must not meet replies meant
        // for this one: those still on their way are waited out, whether
        // or not the unit has answered before. What the run had to say is
        // out first. After Ctrl-C the user wants out now: the line's file
        // tells the next program how long to wait instead.
        if (!Interrupted() && line.LateRepliesUntilMs() > 0)
        {
            std::fflush(stdout);
            std::fflush(stderr);
            m_pLine->Call([](OModbusMaster& master) { master.WaitOutLateReplies(); });
        }
        m_pLine->Stop();
        // Cleared before m_pLine is destroyed after this body, so a signal arriving later finds no
        // line to cancel.
        s_pLine = nullptr;
        // m_pFrameLog is declared after m_pLine and is therefore destroyed before it; detaching
        // here leaves the line no pointer to a destroyed log.
        line.SetFrameObserver(nullptr);
    }
    if (m_pFrameLog && !m_pFrameLog->WriteError().empty())
        std::fprintf(stderr, "vornctl: the frame log stopped: %s\n",
                     m_pFrameLog->WriteError().c_str());
    // The simulated unit is stopped only after the line that talks to it has stopped.
    if (m_pSim)
        m_pSim->Stop();
    SetUI(nullptr);
    // g_App outlives the session while m_pStore does not, so the store is unhooked here.
    g_App.SetSettingsStore(nullptr);
}

OModbusMaster& OCliSession::Master()
{
    return m_pLine->Master();
}

const OModbusMaster& OCliSession::Master() const
{
    return m_pLine->Master();
}

OCommSettings& OCliSession::Settings()
{
    // Before Prepare creates the line this is the session's own copy; afterwards it is the line's
    // settings, which are the ones in force.
    return m_pLine ? m_pLine->Settings() : m_Settings;
}

const OCommSettings& OCliSession::Settings() const
{
    return m_pLine ? m_pLine->Settings() : m_Settings;
}

// Every word is taken; unknown words are put back in their order, and a repeated option overrides
// an earlier one: "--unit 5 a.cfg --unit 7" leaves m_nUnit 7 and args holding only "a.cfg".
int OCliSession::ParseOptions(OCliArgs& args)
{
    std::deque<std::string> rest;
    while (!args.Empty())
    {
        std::string opt = args.Take();
        // Takes the next word whatever it is, so "--device --demo" makes "--demo" the device.
        auto value = [&](std::string& out)
        {
            if (args.Empty())
                return false;
            out = args.Take();
            return true;
        };
        std::string v;
        if (opt == "--device")
        {
            // An empty word such as --device "" counts as missing.
            if (!value(m_strDevice) || m_strDevice.empty())
                return UsageError("--device needs a PATH");
        }
        else if (opt == "--demo")
            m_bDemo = true;
        else if (opt == "--unit")
        {
            if (!value(v) || !ParseInt(v, 0, 255, m_nUnit))
                return UsageError("--unit needs an address from 0 to 255");
        }
        else if (opt == "--rtu")
            m_nFraming = 0;
        else if (opt == "--ascii")
            m_nFraming = 1;
        else if (opt == "--baud")
        {
            int baud = 0;
            // The range check only filters out non-numbers; BaudIndexOf decides which rates are
            // accepted, being negative for any rate it does not list.
            if (!value(v) || !ParseInt(v, 1, 1000000, baud) || BaudIndexOf(baud) < 0)
                return UsageError("--baud needs 1200, 2400, 4800, 9600 or 19200");
            m_nBaudIndex = BaudIndexOf(baud);
        }
        else if (opt == "--parity")
        {
            // A missing word and an unknown word both yield an empty optional and the same usage
            // message.
            const std::optional<OParity> parity =
                value(v) ? ParityFromWord(v) : std::optional<OParity>();
            if (!parity)
                return UsageError("--parity needs none, odd or even");
            m_nParity = ToInt(*parity);
        }
        else if (opt == "--ca" || opt == "--cert" || opt == "--key")
        {
            // The reference selects the field, so one branch serves all three options.
            std::string& file = opt == "--ca"     ? m_Tls.m_strCaFile
                                : opt == "--cert" ? m_Tls.m_strCertFile
                                                  : m_Tls.m_strKeyFile;
            if (!value(file) || file.empty())
                return UsageError(opt + " needs a FILE");
        }
        else if (opt == "--trace")
            m_bTrace = true;
        else if (opt == "--frames")
        {
            if (!value(m_strFramesPath) || m_strFramesPath.empty())
                return UsageError("--frames needs a FILE");
        }
        else if (opt == "--dial")
        {
            if (!value(m_strDialNumber) || m_strDialNumber.empty())
                return UsageError("--dial needs a NUMBER");
        }
        else
            rest.push_back(opt);
    }
    // Checked after the loop, so where the options stand on the line makes no difference.
    if (m_bDemo && !m_strDevice.empty())
        return UsageError("--demo and --device exclude each other");
    if (!m_Tls.Empty() && (m_bDemo || (!m_strDevice.empty() && !IsMbapsPath(m_strDevice))))
        return UsageError("--ca, --cert and --key go with an mbaps:// device");
    args.m_items = std::move(rest);
    return kExitSuccess;
}

bool OCliSession::Prepare()
{
    // The saved PC settings are the defaults. A demo run never writes them.
    m_pStore = std::make_unique<OIniSettingsStore>(OIniSettingsStore::DefaultPath());
    // Unreadable settings are reported but not fatal; the run continues on defaults.
    if (!m_pStore->Load())
        std::fprintf(stderr, "vornctl: cannot read the settings: %s; using defaults\n",
                     m_pStore->ErrorText().c_str());
    g_App.SetSettingsStore(m_pStore.get());
    OCommSettings& settings = m_Settings;
    // Each note from loading the settings is printed with the store's path.
    for (const std::string& note : g_App.LoadSettings(settings))
        std::fprintf(stderr, "vornctl: %s: %s\n", PathForMessage(m_pStore->Path()).c_str(),
                     note.c_str());
    if (m_bTrace)
    {
        // --trace: this run's lines on standard error.
        SetTraceEnabled(true);
        SetTraceToStderr();
    }

    // A value of -1 means the option was not given, so only the options actually given override
    // the saved settings.
    if (m_nFraming >= 0)
        settings.m_nModbusType = FramingFromInt(m_nFraming);
    if (m_nBaudIndex >= 0)
        settings.m_nBaudIndex = m_nBaudIndex;
    if (m_nParity >= 0)
        settings.m_nParity = ParityFromInt(m_nParity);
    if (m_nUnit >= 0)
        settings.m_nUnitId = m_nUnit;
    // A demo run with no framing option uses ASCII, and for ASCII without --parity odd parity;
    // parity is set after ApplyFramingDefaults, so that call cannot replace it.
    if (m_bDemo && m_nFraming < 0)
        settings.m_nModbusType = OFraming::Ascii;
    ApplyFramingDefaults(settings, settings.m_nModbusType);
    if (settings.m_nModbusType == OFraming::Ascii && m_nParity < 0 && m_bDemo)
        settings.m_nParity = OParity::Odd;

    // The run's own line, with those settings, on a thread of its own; the
    // commands wait for what they ask of it.
    m_pLine = std::make_unique<OLine>(settings, m_Host);
    // From here on the line's settings are the ones in force, both for the host and for
    // Settings().
    m_Host.SetSettings(&m_pLine->Settings());
    OModbusMaster& line = m_pLine->Master();
    m_Unit.SetLine(&line);
    // The run's unit is the one at the PC Unit ID in force.
    TakeSettingsAddress();
    // Publishing the line lets the handler cancel it; a signal that arrived before this point is
    // honoured by cancelling at once.
    s_pLine = &line;
    if (s_bInterrupted.load())
        line.Cancel();

    // Audit recording is switched off and the settings store unhooked, so a demo run neither
    // records nor saves anything.
    if (m_bDemo)
    {
        // Changes to the simulated unit are no changes to a meter.
        SetAuditRecording(false);
        g_App.SetSettingsStore(nullptr);
        m_pSim = std::make_unique<OSimServer>();
        if (!m_strDialNumber.empty())
        {
            // --demo --dial: the simulated unit behind a simulated modem.
            OSimModem::OOptions modem;
            modem.m_bEnabled = true;
            m_pSim->SetModem(modem);
        }
        OSimServer::OLine simLine;
        simLine.m_bAscii = settings.m_nModbusType == OFraming::Ascii;
        simLine.m_nBaud = BaudFromIndex(settings.m_nBaudIndex);
        simLine.m_nParity = simLine.m_bAscii ? ToInt(settings.m_nParity) : 0;
        m_pSim->SetLine(simLine);
        int unit = settings.m_nUnitId;
        // A unit outside 1..247, such as 0 (the first unit that answers) or 250, gives the
        // simulator unit 1.
        m_pSim->AddUnit(unit >= 1 && unit <= 247 ? unit : 1);
        if (!m_pSim->Open() || !m_pSim->Start())
        {
            // errno is whatever Open or Start left behind.
            Fail("cannot start the simulated unit: " + SystemErrorText(errno));
            return false;
        }
        line.SetDeviceOverride(m_pSim->DevicePath());
    }
    else if (!m_strDevice.empty())
        line.SetDeviceOverride(m_strDevice);
    line.SetTlsFilesOverride(m_Tls);
    // The log is opened before the line starts, so the first frame is already recorded.
    if (!m_strFramesPath.empty() && !OpenFrameLog())
        return false;
    m_pLine->Start();
    // Without --dial there is nothing more to do; otherwise the call must come up after the line
    // has started.
    return m_strDialNumber.empty() || Dial();
}

bool OCliSession::Dial()
{
    ODialSettings settings;
    LoadDialSettings(*m_pStore, settings);
    settings.m_strNumber = m_strDialNumber;
    // The saved timeout is checked before any dialling; an out-of-range value ends the run and
    // names the settings file.
    if (!IsValidDialTimeout(settings.m_nTimeout))
    {
        Fail(StrPrintf("%s: the saved dial timeout %d is not from %d to %d seconds",
                       PathForMessage(m_pStore->Path()).c_str(), settings.m_nTimeout,
                       kMinDialTimeout, kMaxDialTimeout));
        return false;
    }
    // The dialogue runs on the line's thread, and this call waits for its outcome.
    const ODialOutcome outcome =
        m_pLine->Call([&](OModbusMaster& line) { return DialModem(line, settings); });
    if (outcome.m_nStatus == DIAL_CONNECTED)
        return true;
    // An interrupt is reported first, whatever status the dial returned.
    if (Interrupted())
    {
        Fail("interrupted");
        return false;
    }
    if (outcome.m_nStatus == DIAL_NO_MODEM)
    {
        // The line's own failure says more, when there was one.
        Fail(std::string(kMsgModemNoTalk) +
             (Master().LastError() != 0 ? " (" + FailureText() + ")" : std::string()));
        return false;
    }
    // The modem's reply, line by line, then "No Connection!".
    std::string text = outcome.m_strMessage;
    size_t start = 0;
    // Prints each non-empty line of the reply: "OK\nNO CARRIER\n" gives "OK" and "NO CARRIER",
    // after which start passes the end; an empty reply prints nothing.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            std::fprintf(stderr, "%s\n", text.substr(start, end - start).c_str());
        start = end + 1;
    }
    return false;
}

bool OCliSession::OpenFrameLog()
{
    const OModbusMaster& line = Master();
    // Without an override, the device is the one the line derives from the saved port number plus
    // one.
    const std::string device = line.DeviceOverride().empty()
                                   ? line.DevicePathFor(Settings().m_nComPort + 1)
                                   : line.DeviceOverride();
    char when[64] = {};
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
    m_pFrameLog = std::make_unique<OFrameLog>();
    std::string error;
    if (!m_pFrameLog->Open(
            m_strFramesPath,
            StrPrintf("vornctl frame log begun %s; times in microseconds from then", when) + "\n" +
                PathForMessage(device) + ": " + DescribeSettings(),
            error))
    {
        Fail("cannot log the frames: " + error);
        // Reset so the destructor does not also report a log that never opened.
        m_pFrameLog.reset();
        return false;
    }
    // From here every frame the master sends or receives goes to the log.
    Master().SetFrameObserver(m_pFrameLog.get());
    return true;
}

bool OCliSession::Connect()
{
    // The unit's address is written back to the settings even when connecting fails.
    const bool ok = g_App.Connect(m_Unit);
    // With unit 0 the first unit that answered is the session's address;
    // the messages name it.
    Settings().m_nUnitId = m_Unit.m_iPcUnitId;
    return ok;
}

void OCliSession::TakeSettingsAddress()
{
    m_Unit.m_iPcUnitId = Settings().m_nUnitId;
}

std::string OCliSession::DescribeSettings() const
{
    return DescribeLineSettings(Settings(), m_pLine ? LineDevice(Master()) : m_strDevice);
}

std::string OCliSession::FailureText() const
{
    // The checks run in order: interrupt, the unit's exception, a dialog saying the line would not
    // open, the device going away, and finally no answer.
    const OModbusMaster& line = Master();
    const std::string device = PathForMessage(LineDevice(line));
    if (Interrupted())
        return "interrupted";
    if (line.LastException() != 0)
        return RefusalText(line.LastException());
    // The dialog that was answered tells whether the line would not open.
    if (m_ui.m_strLastMessage == FirstLine(kMsgPortBusy) ||
        m_ui.m_strLastMessage == FirstLine(kMsgNoDevice) ||
        m_ui.m_strLastMessage == FirstLine(kMsgServerRefused))
    {
        std::string text = "cannot open " + device;
        if (line.LastError() != 0)
            text += ": " + line.LastErrorText();
        return text;
    }
    if (line.LastResult() == OLineResult::DeviceGone && IsTcpPath(device))
        return device + ": the device server closed the connection";
    if (line.LastResult() == OLineResult::DeviceGone && IsNetworkPath(device))
        return device + ": " + line.LastErrorText();
    if (line.LastResult() == OLineResult::DeviceGone)
        return device + ": the device went away (" + line.LastErrorText() + ")";
    return device + ": the unit does not answer (" + DescribeSettings() + ")";
}

int OCliPassword::TakeOptions(OCliArgs& args)
{
    // Scanning stops at the first --password-file, so words after it are not checked here.
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
    {
        if (*it == "--password")
            return UsageError("a password is never taken from the command line: use "
                              "--password-file FILE, VORN_PASSWORD or the prompt");
        if (*it == "--password-file")
        {
            auto next = std::next(it);
            if (next == args.m_items.end())
                return UsageError("--password-file needs a FILE");
            m_strFile = *next;
            m_bFile = true;
            // Removes both the option and its FILE from args.
            args.m_items.erase(it, std::next(next));
            return kExitSuccess;
        }
    }
    return kExitSuccess;
}

bool OCliPassword::Given() const
{
    // A VORN_PASSWORD that is set but empty also counts as given.
    return m_bFile || std::getenv("VORN_PASSWORD") != nullptr;
}

// Sources are tried in order: the file, then the environment, then the terminal prompt.
bool OCliPassword::Get(std::string& password, std::string& error) const
{
    if (m_bFile)
    {
        std::string text;
        if (!ReadInputFile(m_strFile, text, error))
        {
            error = "cannot read the password file: " + error;
            return false;
        }
        // The first line.
        password = text.substr(0, text.find('\n'));
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        return true;
    }
    if (const char* env = std::getenv("VORN_PASSWORD"))
    {
        password = env;
        return true;
    }
    // With standard input not a terminal there is nothing to prompt, so the call fails.
    if (!isatty(0))
    {
        error = "no password: give --password-file FILE, set VORN_PASSWORD, or run on a "
                "terminal";
        return false;
    }
    // Typed without echo.
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    // Echo is turned off for the read and the old terminal state restored before the result is
    // checked, so a failed read still leaves echo on again.
    termios old{};
    tcgetattr(0, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSANOW, &quiet);
    // fgets reads at most 127 characters; anything longer stays unread in stdin.
    char buf[128] = {};
    const bool ok = std::fgets(buf, sizeof buf, stdin) != nullptr;
    tcsetattr(0, TCSANOW, &old);
    std::fputs("\n", stderr);
    if (!ok)
    {
        error = "no password entered";
        return false;
    }
    password = buf;
    // Removes the trailing line break that fgets keeps, along with any CR before it.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    return true;
}
