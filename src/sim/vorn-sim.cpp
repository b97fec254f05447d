// vorn-sim: simulated VORN units on a pseudo-terminal (or behind a TCP port,
// as a serial device server offers them), so that the desktop program,
// vornctl and the tests can run with no hardware.
#include "sim/OSimServer.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{

// Exit statuses of main: 0 after --help, --version or an interrupt, 1 when the line cannot be
// opened or serving cannot start, and 2 for any usage error.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed to standard output by --help, after which main exits 0 without opening any line; it
// describes the options main parses and the unit's write rules, so a change to either is a change
// to this text too.
const char* const kUsageText =
    "usage: vorn-sim [OPTIONS]\n"
    "\n"
    "Simulated VORN units on a pseudo-terminal (or a TCP port, see --tcp). The\n"
    "first line of standard output is the device path to open as the serial port\n"
    "(vornctl --device PATH); the units answer on it until vorn-sim is interrupted\n"
    "(Ctrl-C or SIGTERM).\n"
    "\n"
    "Line:\n"
    "  --tcp [HOST:]PORT     serve the units on a TCP port instead, as a serial\n"
    "                        device server in raw mode does; the first line is then\n"
    "                        tcp://HOST:PORT with the port taken. HOST is 127.0.0.1\n"
    "                        unless given ([ADDR] for IPv6, 0.0.0.0 for every\n"
    "                        network); PORT 0 takes any free port. One connection\n"
    "                        at a time; when it closes, the next is accepted\n"
    "  --unit N[:REV]        a unit at address N (1..247); repeat the option for\n"
    "                        several units on one line, each with its own state\n"
    "                        (default: one unit at 1); REV overrides --firmware\n"
    "  --firmware REV        firmware revision times 100, e.g. 250 or 300, or\n"
    "                        written 2.50 (default 300)\n"
    "  --rtu, --ascii        framing (default ASCII)\n"
    "  --baud N              1200, 2400, 4800, 9600 or 19200 (default 19200);\n"
    "                        requests sent at another speed get no reply (over TCP\n"
    "                        the speed is not checked, --pace still uses it)\n"
    "  --parity none|odd|even  the parity the unit reports and paces with\n"
    "                        (default odd for ASCII, none for RTU)\n"
    "  --pace                write each reply byte at the time it takes on the wire\n"
    "  --batch-every SECONDS every unit ends its batch on its own every SECONDS\n"
    "                        (0.1 to 86400), as if a loading rack finished a truck:\n"
    "                        the same as end batch (5702), without a password\n"
    "  --alarm-every SECONDS every unit raises an alarm on its own every SECONDS\n"
    "                        (0.1 to 86400): a flow above its maximum for a moment,\n"
    "                        latched and filed in the alarm history\n"
    "  --modem               a Hayes modem in front of the units: AT commands are\n"
    "                        answered \"OK\" (echo until ATE0); ATD... answers\n"
    "                        \"CONNECT 9600\" after a second and then passes the line\n"
    "                        to the units; a pause of a second, \"+++\" and another\n"
    "                        pause return to command mode; ATH hangs up\n"
    "  --modem-result WORD   every dial ends with WORD instead of connecting: BUSY,\n"
    "                        \"NO CARRIER\", \"NO ANSWER\", \"NO DIALTONE\" or ERROR\n"
    "                        (implies --modem)\n"
    "\n"
    "Access:\n"
    "  --password LEVEL=TEXT  a password of at most 6 characters; LEVEL is 0..8\n"
    "                        or one of the names below\n"
    "  --keyswitch on|off    the weights-and-measures key switch (default on)\n"
    "\n"
    "Faults, each a probability per reply from 0 to 1:\n"
    "  --drop P              no reply\n"
    "  --slow P              the reply comes after --slow-ms MS (default 1000)\n"
    "  --truncate P          only a leading part of the reply\n"
    "  --corrupt P           one bit of one byte flipped\n"
    "  --stray P             1 to 3 noise bytes before the reply\n"
    "  --seed N              seed of the faults, for repeatable runs (default 1)\n"
    "  --refuse ADDRESS      answer requests that include the register ADDRESS with\n"
    "                        exception 2 (illegal data address); repeatable\n"
    "\n"
    "  --verbose             one line per request, per fault made (\"fault: reply\n"
    "                        dropped\", ...) and per AT command the modem receives,\n"
    "                        on standard error\n"
    "  --help                this text\n"
    "  --version             the version of vorn-sim\n"
    "\n"
    "Passwords (level, name, default):\n"
    "  0 parameter   param     Parameter entry\n"
    "  1 switch      switch    Switch output\n"
    "  2 status      input     Status input\n"
    "  3 security    codes     Security codes\n"
    "  4 datetime    clock     Date and time\n"
    "  5 endbatch    batch     End batch\n"
    "  6 reset       reset     Reset cumulative totalizer\n"
    "  7 wm          weight    Weights & measures\n"
    "  8 supervisor  super     Supervisor\n"
    "Writing a password to 1040 logs on with every level that has it; a wrong\n"
    "password, or \"sghdxu\", leaves no level. An empty password never logs on.\n"
    "\n"
    "The password mask (5111), bit by bit:\n"
    "  each password grants its own level's bit; weights & measures also grants\n"
    "  0, 1, 2 and 9 (all switched inputs); supervisor grants bits 0 to 9. With\n"
    "  the key switch off, bit 7 is taken out of every mask.\n"
    "\n"
    "Writes the unit applies; any other write is acknowledged but not applied,\n"
    "and the PC finds it by reading back:\n"
    "  read-only variables     never\n"
    "  parameters              bit 0\n"
    "  weights & measures      bit 7\n"
    "  switched outputs        bit 1\n"
    "  switched inputs         bit 9; inputs 2 and 3 also with bit 2\n"
    "  passwords 1001..1025    bit 3 or bit 8; supervisor password 1037: bit 8\n"
    "  1040 log-on, 5601 and 5650 history requests, 5701 clear latched alarms,\n"
    "  5803 EEPROM commit      always\n"
    "  5700 reset totals       bit 6      5702 end batch     bit 5\n"
    "  5703, 5704 clock flags  bit 4      5705, 5707 set time  bit 4\n"
    "  With weights-and-measures protection configured (1149), resetting the\n"
    "  totals and setting the time need bit 7 as well. Active recipe 5061 takes\n"
    "  only profiles 0..2.\n"
    "\n"
    "Each unit keeps its own configuration (unit ID = its address) and answers\n"
    "with live values that move with time, alarms now and then, and 50-record\n"
    "alarm and batch histories. The unit ID and communication registers are\n"
    "stored, but the unit keeps its address and line for the whole run. The\n"
    "command flags act as on a unit: end batch (5702) files the batch in the\n"
    "history and starts the next ticket; 5705 sets the system clock alone, 5704\n"
    "copies it into the real-time clock and 5703 (or a power cycle) the\n"
    "real-time clock back into it.\n"
    "\n"
    "Exit status: 0 after an interrupt, 1 when the pseudo-terminal cannot be\n"
    "made or the TCP port cannot be listened on, 2 on a usage error.\n";

// Level names accepted by --password, indexed by level number, so kLevelKeys[7] is "wm";
// ParseLevel compares them without regard to case.
const char* const kLevelKeys[OSimUnit::kLevels] = {"parameter", "switch",   "status",
                                                   "security",  "datetime", "endbatch",
                                                   "reset",     "wm",       "supervisor"};

// The short form, printed to standard error after each usage error message in place of the full
// help text.
const char* const kSynopsis =
    "usage: vorn-sim [--tcp [HOST:]PORT] [--unit N[:REV]]... [--firmware REV]\n"
    "                [--rtu|--ascii] [--baud N] [--parity P] [--pace]\n"
    "                [--batch-every SECONDS] [--alarm-every SECONDS]\n"
    "                [--modem] [--modem-result WORD]\n"
    "                [--password LEVEL=TEXT]... [--keyswitch on|off]\n"
    "                [--drop P] [--slow P] [--slow-ms MS] [--truncate P] [--corrupt P]\n"
    "                [--stray P] [--seed N] [--refuse ADDRESS] [--verbose]\n"
    "Try 'vorn-sim --help' for more.\n";

// Reports one usage error followed by the synopsis and returns kExitUsage, so each check in main
// can end the program with a single return statement.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "vorn-sim: %s\n", message.c_str());
    std::fputs(kSynopsis, stderr);
    return kExitUsage;
}

// Accepts only a decimal string that strtol consumes to its end and that lies in lo..hi, leaving
// value untouched on failure. For example "247" with 1..247 succeeds, "248" fails the range, and
// "12x" fails because end stops at 'x'.
bool ParseInt(const std::string& text, long lo, long hi, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow only through errno, so errno is cleared first; otherwise an error
    // left by earlier code could reject a valid number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// A probability is any number strtod reads completely within 0..1, such as "0.05" or "1"; value is
// left untouched on failure.
bool ParseProbability(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is negated so that "nan", which strtod accepts, fails both comparisons and is
    // rejected.
    if (*end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    value = v;
    return true;
}

// "300", or "3.00" for the same revision.
bool ParseFirmware(const std::string& text, int& revision)
{
    long v = 0;
    // A dotted form is read as a decimal and scaled by 100: "2.50" and "2.5" both give 250. Its
    // bounds 1.0..99.99 match the 100..9999 allowed for the plain integer form.
    if (text.find('.') != std::string::npos)
    {
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(d >= 1.0 && d <= 99.99))
            return false;
        // lround rather than truncation, so that a product that lands just below a whole number
        // through binary rounding still gives the intended revision.
        revision = int(std::lround(d * 100.0));
        return true;
    }
    if (!ParseInt(text, 100, 9999, v))
        return false;
    revision = int(v);
    return true;
}

// Returns the level for a number 0..8 or for a name from kLevelKeys, else -1. A number is tried
// first, so "9" fails the range, then matches no name, and gives -1.
int ParseLevel(const std::string& text)
{
    long v = 0;
    if (ParseInt(text, 0, OSimUnit::kLevels - 1, v))
        return int(v);
    for (int level = 0; level < OSimUnit::kLevels; ++level)
        if (::strcasecmp(text.c_str(), kLevelKeys[level]) == 0)
            return level;
    return -1;
}

// "PORT", "HOST:PORT" or "[ADDR]:PORT"; the host stays as given when absent.
bool ParseTcp(const std::string& text, std::string& host, int& port)
{
    // Starts as the whole text, so a bare "5020" keeps the caller's host and is parsed as the port
    // alone.
    std::string portText = text;
    if (!text.empty() && text[0] == '[')
    {
        const size_t close = text.find(']');
        // Rejects a missing ']', brackets with no ":PORT" after them such as "[::1]", and empty
        // brackets "[]:502", where close is 1.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':' ||
            close == 1)
            return false;
        // "[::1]:5020" gives host "::1" and port text "5020".
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    }
    else if (const size_t colon = text.rfind(':'); colon != std::string::npos)
    {
        // rfind takes the last colon, so "localhost:502" gives host "localhost" and ":502" an
        // empty host, which is rejected. The host is assigned before the checks; when they fail,
        // main ends with a usage error.
        host = text.substr(0, colon);
        // An IPv6 address needs its brackets, so its port cannot be mistaken.
        if (host.empty() || host.find(':') != std::string::npos)
            return false;
        portText = text.substr(colon + 1);
    }
    // The port may be 0, which the help text describes as taking any free port.
    long n = 0;
    if (!ParseInt(portText, 0, 65535, n))
        return false;
    port = int(n);
    return true;
}

// One --unit option as parsed. Units are created only after every option has been read, so a -1
// firmware resolves to the final --firmware value wherever that option appears on the command
// line.
struct OUnitOption
{
    int m_nAddress = 0;
    int m_nFirmware = -1; // -1: --firmware
};

} // namespace

// Parses every option first, with a later single-valued option overriding an earlier one. It then
// builds the server and its units, opens the line, and blocks until SIGINT or SIGTERM.
int main(int argc, char** argv)
{
    std::vector<OUnitOption> units;
    std::vector<std::pair<int, std::string>> passwords;
    int firmware = OSimUnit::kDefaultFirmware;
    bool bKeySwitch = true;
    bool bVerbose = false;
    bool bTcp = false;
    // ParseTcp replaces this only when --tcp names a host.
    std::string tcpHost = "127.0.0.1"; // the network only when asked for
    int tcpPort = 0;
    // Zero leaves automatic batches and alarms off; both values are passed to every unit even when
    // zero.
    int64_t batchEveryMs = 0;
    int64_t alarmEveryMs = 0;
    OSimServer::OLine line;
    OSimServer::OFaults faults;
    OSimModem::OOptions modem;

    // Options are handled strictly left to right. --help and --version return as soon as they are
    // met, so any options after them are never checked.
    for (int i = 1; i < argc; ++i)
    {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h")
        {
            std::fputs(kUsageText, stdout);
            return kExitSuccess;
        }
        if (opt == "--version")
        {
            std::printf("vorn-sim %s\n", VORN_VERSION);
            return kExitSuccess;
        }
        // Whichever of --rtu and --ascii comes last decides the framing.
        if (opt == "--rtu" || opt == "--ascii")
        {
            line.m_bAscii = opt == "--ascii";
            continue;
        }
        if (opt == "--pace")
        {
            line.m_bPace = true;
            continue;
        }
        if (opt == "--verbose")
        {
            bVerbose = true;
            continue;
        }
        if (opt == "--modem")
        {
            modem.m_bEnabled = true;
            continue;
        }
        // Every option that takes a value. A name missing from this list is reported as unknown
        // even if a branch below handles it. The next argument is always consumed as the value,
        // even if it begins with "--".
        static const char* const kWithValue[] = {
            "--unit",         "--firmware",    "--baud",       "--parity",   "--password",
            "--keyswitch",    "--drop",        "--slow",       "--truncate", "--corrupt",
            "--stray",        "--slow-ms",     "--seed",       "--tcp",      "--refuse",
            "--modem-result", "--batch-every", "--alarm-every"};
        bool bKnown = false;
        for (const char* name : kWithValue)
            bKnown = bKnown || opt == name;
        if (!bKnown)
            return UsageError("unknown option '" + opt + "'");
        if (i + 1 >= argc)
            return UsageError(opt + " needs a value");
        const std::string value = argv[++i];
        long n = 0;

        if (opt == "--unit")
        {
            OUnitOption u;
            // With no colon, substr(0, npos) is the whole value. "5:2.50" gives address 5 and
            // firmware 250, while "5" leaves m_nFirmware at -1.
            const size_t colon = value.find(':');
            if (!ParseInt(value.substr(0, colon), 1, 247, n))
                return UsageError("--unit: '" + value + "' is not an address from 1 to 247");
            u.m_nAddress = int(n);
            if (colon != std::string::npos &&
                !ParseFirmware(value.substr(colon + 1), u.m_nFirmware))
                return UsageError("--unit: '" + value + "' has no valid firmware revision");
            // A repeated address is a usage error rather than a second unit.
            for (const OUnitOption& other : units)
                if (other.m_nAddress == u.m_nAddress)
                    return UsageError("--unit: address " + std::to_string(n) + " given twice");
            units.push_back(u);
        }
        else if (opt == "--tcp")
        {
            if (!ParseTcp(value, tcpHost, tcpPort))
                return UsageError("--tcp: '" + value +
                                  "' is not PORT or HOST:PORT with a port from 0 to 65535");
            bTcp = true;
        }
        else if (opt == "--firmware")
        {
            if (!ParseFirmware(value, firmware))
                return UsageError("--firmware: '" + value +
                                  "' is not a revision such as 300 or 2.50");
        }
        else if (opt == "--baud")
        {
            // ParseInt first rejects anything that is not a number. Only speeds for which
            // OSimServer::BaudIndex gives an index of 0 or more are then kept.
            if (!ParseInt(value, 0, 1000000, n) || OSimServer::BaudIndex(int(n)) < 0)
                return UsageError("--baud: '" + value + "' is not 1200, 2400, 4800, 9600 or 19200");
            line.m_nBaud = int(n);
        }
        else if (opt == "--parity")
        {
            static const char* const kParity[] = {"none", "odd", "even"};
            // Set to -1 first so that a value matching none of the three names is caught after the
            // loop. The index found is the parity number: 0 none, 1 odd, 2 even.
            line.m_nParity = -1;
            for (int p = 0; p < 3; ++p)
                if (value == kParity[p])
                    line.m_nParity = p;
            if (line.m_nParity < 0)
                return UsageError("--parity: '" + value + "' is not none, odd or even");
        }
        else if (opt == "--password")
        {
            const size_t eq = value.find('=');
            // Without '=', the level is -1, and the error message quotes the whole value because
            // substr(0, npos) takes all of it.
            const int level = eq == std::string::npos ? -1 : ParseLevel(value.substr(0, eq));
            if (level < 0)
                return UsageError("--password: '" + value.substr(0, eq) +
                                  "' is not a level 0..8 or a level name");
            // Everything after the first '=' is the password, so "0=a=b" gives level 0 the text
            // "a=b".
            const std::string text = value.substr(eq + 1);
            if (text.empty() || text.size() > 6)
                return UsageError("--password: a password has 1 to 6 characters");
            // Passwords are only collected here; they are applied to every unit, in the order
            // given, once the units exist.
            passwords.emplace_back(level, text);
        }
        else if (opt == "--keyswitch")
        {
            if (value != "on" && value != "off")
                return UsageError("--keyswitch: '" + value + "' is not on or off");
            bKeySwitch = value == "on";
        }
        else if (opt == "--slow-ms")
        {
            if (!ParseInt(value, 0, 60000, n))
                return UsageError("--slow-ms: '" + value + "' is not 0 to 60000 milliseconds");
            faults.m_nSlowMs = int(n);
        }
        else if (opt == "--refuse")
        {
            if (!ParseInt(value, 0, 65535, n))
                return UsageError("--refuse: '" + value + "' is not a register address");
            // Repeatable: each --refuse appends one more address.
            faults.m_refused.push_back(int(n));
        }
        else if (opt == "--modem-result")
        {
            if (!OSimModem::IsResultWord(value))
                return UsageError("--modem-result: '" + value +
                                  "' is not BUSY, NO CARRIER, NO ANSWER, NO DIALTONE or ERROR");
            // A result word turns the modem on by itself, as the help text promises.
            modem.m_bEnabled = true;
            modem.m_strResult = value;
        }
        else if (opt == "--batch-every" || opt == "--alarm-every")
        {
            // The seconds become milliseconds rounded to the nearest one, so 0.1 gives 100 and 2.5
            // gives 2500; the conditional expression picks which of the two variables receives
            // them. The negated range test also rejects NaN.
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(seconds >= 0.1 && seconds <= 86400.0))
                return UsageError(opt + ": '" + value +
                                  "' is not a number of seconds from 0.1 to 86400");
            (opt == "--batch-every" ? batchEveryMs : alarmEveryMs) = std::llround(seconds * 1000.0);
        }
        else if (opt == "--seed")
        {
            // 4294967295 is the largest uint32_t, so the cast keeps every accepted value.
            if (!ParseInt(value, 0, 4294967295L, n))
                return UsageError("--seed: '" + value + "' is not a number from 0 to 4294967295");
            faults.m_nSeed = uint32_t(n);
        }
        else
        {
            // Only --drop, --slow, --truncate, --corrupt and --stray reach this branch, because
            // every other name in kWithValue has its own branch above; the final else is therefore
            // --stray.
            double p = 0;
            if (!ParseProbability(value, p))
                return UsageError(opt + ": '" + value + "' is not a probability from 0 to 1");
            if (opt == "--drop")
                faults.m_fDrop = p;
            else if (opt == "--slow")
                faults.m_fSlow = p;
            else if (opt == "--truncate")
                faults.m_fTruncate = p;
            else if (opt == "--corrupt")
                faults.m_fCorrupt = p;
            else
                faults.m_fStray = p;
        }
    }
    // With no --unit, the simulator carries one unit at address 1, using the --firmware revision.
    if (units.empty())
        units.push_back(OUnitOption{1, -1});

    // Line, faults and modem are set before any unit is added and before the line is opened.
    OSimServer server;
    server.SetLine(line);
    server.SetFaults(faults);
    server.SetModem(modem);
    for (const OUnitOption& u : units)
    {
        // A revision given with --unit N:REV takes precedence over --firmware.
        OSimUnit& unit =
            server.AddUnit(u.m_nAddress, u.m_nFirmware >= 0 ? u.m_nFirmware : firmware);
        // Every unit gets the same passwords, key switch and automatic intervals.
        for (const auto& [level, text] : passwords)
            unit.SetPassword(level, text);
        unit.SetKeySwitch(bKeySwitch);
        unit.SetBatchEvery(batchEveryMs);
        unit.SetAlarmEvery(alarmEveryMs);
    }
    // Without --verbose, no log callback is installed.
    if (bVerbose)
        server.SetLog([](const std::string& text)
                      { std::fprintf(stderr, "vorn-sim: %s\n", text.c_str()); });

    // Only one of Listen and Open runs, and strerror(errno) reports the error the failed call
    // left.
    if (bTcp && !server.Listen(tcpHost, tcpPort))
    {
        std::fprintf(stderr, "vorn-sim: cannot listen on %s port %d: %s\n", tcpHost.c_str(),
                     tcpPort, std::strerror(errno));
        return kExitFailure;
    }
    if (!bTcp && !server.Open())
    {
        std::fprintf(stderr, "vorn-sim: cannot create a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return kExitFailure;
    }

    // The serving thread inherits the blocked signals; this thread waits for
    // them. A shell starts background jobs with SIGINT ignored, and an ignored
    // signal never reaches sigwait, so the default is put back first.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // This must come before Start, so that the thread created there starts with both signals
    // blocked; with the default action restored, either signal reaching a thread that does not
    // block it would end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (!server.Start())
    {
        std::fprintf(stderr, "vorn-sim: cannot start serving: %s\n", std::strerror(errno));
        return kExitFailure;
    }
    std::printf("%s\n", server.DevicePath().c_str());
    std::fflush(stdout);
    for (const OUnitOption& u : units)
    {
        // Unit looks up the unit added for this address above. A revision of 250 prints as "2.50"
        // through rev / 100 and rev % 100.
        const int rev = server.Unit(u.m_nAddress)->FirmwareRevision();
        std::fprintf(stderr, "vorn-sim: unit %d, firmware %d.%02d, %s at %d baud\n", u.m_nAddress,
                     rev / 100, rev % 100, line.m_bAscii ? "ASCII" : "RTU", line.m_nBaud);
    }
    // %g prints the interval without trailing zeros, so 1500 ms shows as "1.5 s".
    if (batchEveryMs > 0)
        std::fprintf(stderr, "vorn-sim: every unit ends its batch every %g s\n",
                     double(batchEveryMs) / 1000.0);
    if (alarmEveryMs > 0)
        std::fprintf(stderr, "vorn-sim: every unit raises an alarm every %g s\n",
                     double(alarmEveryMs) / 1000.0);
    // An empty result word means dials connect.
    if (modem.m_bEnabled)
        std::fprintf(stderr, "vorn-sim: behind a modem, dials end with %s\n",
                     modem.m_strResult.empty() ? "CONNECT 9600" : modem.m_strResult.c_str());

    // sigwait returns 0 once SIGINT or SIGTERM is taken from the blocked set. A nonzero return
    // means no signal was taken, so the loop waits again.
    int received = 0;
    while (sigwait(&signals, &received) != 0)
    {
    }
    // Reached only after one of the two signals, so the run ends with status 0 as the help text
    // states.
    server.Stop();
    return kExitSuccess;
}
