// vornctl: the command-line tool over the VORN core, for scripts and for
// people without a desktop.
#include "CliCommon.h"
#include "CliUnit.h"
#include "security/OAuditTrail.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int RunFitCommand(OCliArgs& args);     // CmdFit.cpp
int RunControlCommand(OCliArgs& args); // CmdControl.cpp
int RunDoctorCommand(OCliArgs& args);  // CmdDoctor.cpp
int RunAuditCommand(OCliArgs& args);   // CmdAudit.cpp

namespace
{

struct OCommand
{
    const char* m_pszName;
    int (*m_pfnRun)(OCliArgs& args);
};

const OCommand kCommands[] = {
    {"mtr", &RunMtrCommand},           {"registers", &RunRegistersCommand},
    {"detect", &RunDetectCommand},     {"read", &RunReadCommand},
    {"write", &RunWriteCommand},       {"logon", &RunLogonCommand},
    {"download", &RunDownloadCommand}, {"upload", &RunUploadCommand},
    {"poll", &RunPollCommand},         {"report", &RunReportCommand},
    {"fit", &RunFitCommand},           {"control", &RunControlCommand},
    {"diff", &RunDiffCommand},         {"doctor", &RunDoctorCommand},
    {"audit", &RunAuditCommand},
};

} // namespace

const char* const kUsageText =
    "usage: vornctl COMMAND [ARGS]\n"
    "       vornctl --help | --version\n"
    "\n"
    "Configuration files:\n"
    "  mtr new FILE            write a configuration file holding the defaults\n"
    "  mtr show [--raw] FILE   print the configuration report of FILE\n"
    "  mtr convert IN OUT      load a configuration file of any version, save the newest form\n"
    "  mtr get FILE VARIABLE   print one variable of FILE as the value editor shows it;\n"
    "                          VARIABLE is a register address or its exact description\n"
    "  mtr set FILE VARIABLE VALUE  change one variable of FILE with the configuration\n"
    "                          sheet's range rules (a refused value leaves FILE as it was);\n"
    "                          VALUE is decimal, as for write\n"
    "  mtr diff [--json] A B   print each setting that differs between two files, one\n"
    "                          line each: ADDRESS \"DESCRIPTION\": A-VALUE -> B-VALUE;\n"
    "                          a variable one file's firmware lacks: \"not in A\"\n"
    "                          (exit status as diff's: 0 equal, 1 different, 2 trouble)\n"
    "\n"
    "Calibration:\n"
    "  fit POINTS.csv --k-factor K --diameter INCHES [--units VOLUME/TIME]\n"
    "      [--max-change PERCENT]\n"
    "                          fit the meter coefficients A..H to calibration points, one\n"
    "                          \"K-factor,flow rate,viscosity\" a line (10 to 15 points; flow\n"
    "                          in VOLUME/TIME, default bbl/hr: gal|bbl|ft3|m3|L / hr|min;\n"
    "                          viscosity in cSt; '#' starts a comment line); prints the\n"
    "                          coefficients, the standard error and each point's Reynolds\n"
    "                          number and compensation factor\n"
    "  fit [POINTS.csv] --file FILE.mtr --profile 1|2|3 [--direction forward|reverse]\n"
    "      [--store]           the same with the K-factor, diameter, units, percent limit\n"
    "                          and (without POINTS.csv) the points of a configuration file;\n"
    "                          --store writes the points and coefficients into it\n"
    "\n"
    "Register map:\n"
    "  registers               list every unit variable: address, description, type,\n"
    "                          size, access, category, minimum firmware revision\n"
    "\n"
    "Talking to a unit (connection options below):\n"
    "  detect [-v] [--json]    search the framings and speeds for a unit (auto connect)\n"
    "  read [--json] ADDRESS...  read variables and print their values, one line each\n"
    "  write ADDRESS VALUE     write one variable; VALUE is decimal (hexadecimal such as\n"
    "                          0x10 is refused) and must pass the configuration sheet's\n"
    "                          checks (mtr set's), else nothing is sent\n"
    "  logon                   send a password; print the password mask and its levels\n"
    "  download -o FILE.mtr    read the whole configuration into a file\n"
    "  diff [--json] FILE.mtr  mtr diff of FILE (A) against the unit's configuration\n"
    "                          as read now (B); passwords are never compared\n"
    "  upload [--continue] FILE.mtr  send a configuration and store it in the unit's\n"
    "                          EEPROM; without full parameter rights it says why and\n"
    "                          sends nothing, unless --continue: then it sends, reads\n"
    "                          back and reports each setting the unit refused\n"
    "  poll [--count N] [--json]  read the present values every cycle; one line per cycle\n"
    "  report present|config|alarms|batches [--raw | --pdf FILE]\n"
    "                          print a report of the unit (the histories read 50 records\n"
    "                          each, some ten seconds); --raw: the exact report bytes;\n"
    "                          --pdf: write the printed pages to FILE instead\n"
    "  report config --file FILE.mtr [--raw | --pdf FILE]\n"
    "                          the configuration report of a file, without a unit\n"
    "  control end-batch | clear-alarms | reset-totals | profile 1|2|3 | ticket N\n"
    "  control set-clock [now | YYYY-MM-DDTHH:MM:SS]\n"
    "                          operate the unit as the Control Options dialog does: end\n"
    "                          the batch, clear the latched alarms, reset the\n"
    "                          non-resettable totals, make a profile active, set the\n"
    "                          ticket number, set the unit's clock (local time); a\n"
    "                          missing password level ends it with the operation's\n"
    "                          message\n"
    "  doctor [--count N] [--json]  check the device and the computer (what the device\n"
    "                          is, who holds it, a USB adapter's latency timer, brltty,\n"
    "                          RS-485 mode), read the firmware revision N times\n"
    "                          (default 50) and print the line's counters, the\n"
    "                          turnaround times and a verdict; exit 0 when healthy;\n"
    "                          --json: one object per read, a summary last\n"
    "\n"
    "Change history (every change made to a unit by this program or vorn-mmi: upload,\n"
    "write, control; kept in $XDG_STATE_HOME/vorn/audit.jsonl, else\n"
    "~/.local/state/vorn/audit.jsonl):\n"
    "  audit [--json] [--unit N] [--since DATE]\n"
    "                          print the changes: time (UTC), user, program, device, unit,\n"
    "                          meter ID, action, and each setting before -> after;\n"
    "                          --json: the records, one object per line; DATE is UTC:\n"
    "                          YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]\n"
    "\n"
    "Passwords (logon, and before read, write, upload or control when given) come from\n"
    "--password-file FILE, the environment variable VORN_PASSWORD, or a prompt on\n"
    "the terminal; never from the command line.\n"
    "\n"
    "--json: one JSON object per line (a value, the unit found, a poll cycle) with\n"
    "named fields and their units, for scripts and data collectors.\n"
    "\n"
    "Exit status: 0 success, 1 failure (a change made but not recorded in the change\n"
    "history included), 2 usage error.\n";

int UsageError(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "vornctl: %s\n", message.c_str());
    std::fputs(kUsageText, stderr);
    std::fputs("\n", stderr);
    std::fputs(kConnectionOptionsText, stderr);
    return kExitUsage;
}

int Fail(const std::string& message)
{
    // After Ctrl-C or SIGTERM whatever failed failed because of it: one
    // message says so, whichever step noticed first.
    std::fprintf(stderr, "vornctl: %s\n", Interrupted() ? "interrupted" : message.c_str());
    return kExitFailure;
}

namespace
{

// Options given before the command (`vornctl --demo read 1101`, as users of
// similar tools type them) go after it, where the commands look for them.
bool MoveLeadingOptions(OCliArgs& args, std::string& unknown)
{
    static const char* const kWithValue[] = {"--device",        "--unit", "--baud",  "--parity",
                                             "--password-file", "--dial", "--frames"};
    static const char* const kFlags[] = {"--demo", "--rtu", "--ascii", "--trace", "--json"};
    std::deque<std::string> leading;
    while (!args.Empty() && args.m_items.front().size() > 1 && args.m_items.front()[0] == '-')
    {
        const std::string opt = args.m_items.front();
        if (opt == "-h" || opt == "--help" || opt == "--version")
            break;
        bool known = false;
        for (const char* f : kFlags)
            known = known || opt == f;
        bool withValue = false;
        for (const char* f : kWithValue)
            withValue = withValue || opt == f;
        if (!known && !withValue)
        {
            unknown = opt;
            return false;
        }
        leading.push_back(args.Take());
        if (withValue && !args.Empty())
            leading.push_back(args.Take());
    }
    if (args.Empty())
        return true; // no command: the usage text says what is missing
    std::string name = args.Take();
    args.m_items.insert(args.m_items.begin(), leading.begin(), leading.end());
    args.m_items.push_front(name);
    return true;
}

// Output that could not be written (a full disk, a closed pipe) is a failure.
int FinishOutput(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        const int error = errno;
        std::fprintf(stderr, "vornctl: cannot write the output: %s\n", std::strerror(error));
        return kExitFailure;
    }
    return status;
}

int RunCommand(OCliArgs& args)
{
    std::string unknown;
    if (!MoveLeadingOptions(args, unknown))
        return UsageError("unknown option '" + unknown + "'");
    if (args.m_items.empty())
        return UsageError("");
    std::string name = args.Take();
    if (name == "-h" || name == "--help" || name == "help")
    {
        std::fputs(kUsageText, stdout);
        std::fputs("\n", stdout);
        std::fputs(kConnectionOptionsText, stdout);
        return kExitSuccess;
    }
    if (name == "--version")
    {
        std::printf("vornctl %s\n", VORN_VERSION);
        return kExitSuccess;
    }
    for (const OCommand& c : kCommands)
        if (name == c.m_pszName)
            return c.m_pfnRun(args);
    return UsageError("unknown command '" + name + "'");
}

} // namespace

int main(int argc, char** argv)
{
    OCliArgs args;
    for (int i = 1; i < argc; ++i)
        args.m_items.emplace_back(argv[i]);
    // A change that could not be recorded is said at once; the run fails,
    // though the change was made.
    SetAuditProgram("vornctl");
    SetAuditFailureHandler([](const std::string& message)
                           { std::fprintf(stderr, "vornctl: %s\n", message.c_str()); });
    int status = RunCommand(args);
    if (!AuditFailure().empty())
        status = kExitFailure;
    return FinishOutput(status);
}
