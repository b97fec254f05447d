// vornctl: the command-line tool over the VORN core, for scripts and for
// people without a desktop.
#include "CliCommon.h"
#include "CliUnit.h"
#include "security/OAuditTrail.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

int RunFitCommand(OCliArgs& args);     // CmdFit.cpp
int RunControlCommand(OCliArgs& args); // CmdControl.cpp
int RunDoctorCommand(OCliArgs& args);  // CmdDoctor.cpp
int RunAuditCommand(OCliArgs& args);   // CmdAudit.cpp

namespace
{

// The manual's sections, in its order.
enum OSection
{
    SECTION_FILES,
    SECTION_CALIBRATION,
    SECTION_REGISTERS,
    SECTION_UNIT,
    SECTION_HISTORY,
};

const char* const kHistoryTitle =
    "Change history (every change made to a unit by this program or vorn-mmi: upload,\n"
    "write, control; kept in $XDG_STATE_HOME/vorn/audit.jsonl, else\n"
    "~/.local/state/vorn/audit.jsonl):\n";

const char* const kSectionTitles[] = {
    "Configuration files:\n",
    "Calibration:\n",
    "Register map:\n",
    "Talking to a unit (connection options below):\n",
    kHistoryTitle,
};

// What a command's own help adds to its lines of the manual.
constexpr unsigned kNoteConnection = 1; // the connection options
constexpr unsigned kNotePassword = 2;   // where passwords come from
constexpr unsigned kNoteJson = 4;       // what --json prints

struct OCommand
{
    const char* m_pszName;
    int (*m_pfnRun)(OCliArgs& args);
    OSection m_nSection;
    // The command's lines in the manual, as `vornctl COMMAND --help` prints
    // them too.
    const char* m_pszUsage;
    unsigned m_nNotes;
};

// In the manual's order.
const OCommand kCommands[] = {
    {"mtr", &RunMtrCommand, SECTION_FILES,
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
     "                          (exit status as diff's: 0 equal, 1 different, 2 trouble)\n",
     0},
    {"fit", &RunFitCommand, SECTION_CALIBRATION,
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
     "                          --store writes the points and coefficients into it\n",
     0},
    {"registers", &RunRegistersCommand, SECTION_REGISTERS,
     "  registers               list every unit variable: address, description, type,\n"
     "                          size, access, category, minimum firmware revision\n",
     0},
    {"detect", &RunDetectCommand, SECTION_UNIT,
     "  detect [-v] [--json]    search the framings and speeds for a unit (auto connect)\n",
     kNoteConnection | kNoteJson},
    {"read", &RunReadCommand, SECTION_UNIT,
     "  read [--json] ADDRESS...  read variables and print their values, one line each\n",
     kNoteConnection | kNotePassword | kNoteJson},
    {"write", &RunWriteCommand, SECTION_UNIT,
     "  write ADDRESS VALUE     write one variable; VALUE is decimal (hexadecimal such as\n"
     "                          0x10 is refused) and must pass the configuration sheet's\n"
     "                          checks (mtr set's), else nothing is sent\n",
     kNoteConnection | kNotePassword},
    {"logon", &RunLogonCommand, SECTION_UNIT,
     "  logon                   send a password; print the password mask and its levels\n",
     kNoteConnection | kNotePassword},
    {"download", &RunDownloadCommand, SECTION_UNIT,
     "  download -o FILE.mtr    read the whole configuration into a file\n", kNoteConnection},
    {"diff", &RunDiffCommand, SECTION_UNIT,
     "  diff [--json] FILE.mtr  mtr diff of FILE (A) against the unit's configuration\n"
     "                          as read now (B); passwords are never compared\n",
     kNoteConnection},
    {"upload", &RunUploadCommand, SECTION_UNIT,
     "  upload [--continue] FILE.mtr  send a configuration and store it in the unit's\n"
     "                          EEPROM; without full parameter rights it says why and\n"
     "                          sends nothing, unless --continue: then it sends, reads\n"
     "                          back and reports each setting the unit refused\n",
     kNoteConnection | kNotePassword},
    {"poll", &RunPollCommand, SECTION_UNIT,
     "  poll [--count N] [--json]  read the present values every cycle; one line per cycle\n",
     kNoteConnection | kNoteJson},
    {"report", &RunReportCommand, SECTION_UNIT,
     "  report present|config|alarms|batches [--raw | --pdf FILE]\n"
     "                          print a report of the unit (the histories read 50 records\n"
     "                          each, some ten seconds); --raw: the exact report bytes;\n"
     "                          --pdf: write the printed pages to FILE instead\n"
     "  report config --file FILE.mtr [--raw | --pdf FILE]\n"
     "                          the configuration report of a file, without a unit\n",
     kNoteConnection},
    {"control", &RunControlCommand, SECTION_UNIT,
     "  control end-batch | clear-alarms | reset-totals | profile 1|2|3 | ticket N\n"
     "  control set-clock [now | YYYY-MM-DDTHH:MM:SS]\n"
     "                          operate the unit as the Control Options dialog does: end\n"
     "                          the batch, clear the latched alarms, reset the\n"
     "                          non-resettable totals, make a profile active, set the\n"
     "                          ticket number, set the unit's clock (local time); a\n"
     "                          missing password level ends it with the operation's\n"
     "                          message\n",
     kNoteConnection | kNotePassword},
    {"doctor", &RunDoctorCommand, SECTION_UNIT,
     "  doctor [--count N] [--json]  check the device and the computer (what the device\n"
     "                          is, who holds it, a USB adapter's latency timer, brltty,\n"
     "                          RS-485 mode), read the firmware revision N times\n"
     "                          (default 50) and print the line's counters, the\n"
     "                          turnaround times and a verdict; exit 0 when healthy;\n"
     "                          --json: one object per read, a summary last\n",
     kNoteConnection},
    {"audit", &RunAuditCommand, SECTION_HISTORY,
     "  audit [--json] [--unit N] [--since DATE]\n"
     "                          print the changes: time (UTC), user, program, device, unit,\n"
     "                          meter ID, action, and each setting before -> after;\n"
     "                          --json: the records, one object per line; DATE is UTC:\n"
     "                          YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]\n",
     0},
};

const char* const kUsageHead = "usage: vornctl COMMAND [ARGS]\n"
                               "       vornctl COMMAND --help\n"
                               "       vornctl --help | --version\n";

const char* const kPasswordNote =
    "Passwords (logon, and before read, write, upload or control when given) come from\n"
    "--password-file FILE, the environment variable VORN_PASSWORD, or a prompt on\n"
    "the terminal; never from the command line.\n";

const char* const kJsonNote =
    "--json: one JSON object per line (a value, the unit found, a poll cycle) with\n"
    "named fields and their units, for scripts and data collectors.\n";

const char* const kExitNote =
    "Exit status: 0 success, 1 failure (a change made but not recorded in the change\n"
    "history included), 2 usage error.\n";

// The command being run, which a usage error names.
const OCommand* s_pCommand = nullptr;

const OCommand* FindCommand(const std::string& name)
{
    for (const OCommand& c : kCommands)
        if (name == c.m_pszName)
            return &c;
    return nullptr;
}

// The whole manual: every command, the notes, the connection options.
std::string ManualText()
{
    std::string text = kUsageHead;
    const OCommand* previous = nullptr;
    for (const OCommand& c : kCommands)
    {
        if (!previous || previous->m_nSection != c.m_nSection)
            text += std::string("\n") + kSectionTitles[c.m_nSection];
        text += c.m_pszUsage;
        previous = &c;
    }
    text += std::string("\n") + kPasswordNote + "\n" + kJsonNote + "\n" + kExitNote + "\n" +
            kConnectionOptionsText;
    return text;
}

// One command's help: its lines of the manual under their section's title,
// and the notes and options that concern it.
std::string CommandHelpText(const OCommand& command)
{
    std::string text = kSectionTitles[command.m_nSection];
    text += command.m_pszUsage;
    if (command.m_nNotes & kNotePassword)
        text += std::string("\n") + kPasswordNote;
    if (command.m_nNotes & kNoteJson)
        text += std::string("\n") + kJsonNote;
    text += std::string("\n") + kExitNote;
    if (command.m_nNotes & kNoteConnection)
        text += std::string("\n") + kConnectionOptionsText;
    return text;
}

} // namespace

int UsageError(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "vornctl: %s\n", message.c_str());
    // One line to say where the usage is: the whole manual would bury the
    // message.
    std::fprintf(stderr, "Try 'vornctl%s%s --help' for more information.\n", s_pCommand ? " " : "",
                 s_pCommand ? s_pCommand->m_pszName : "");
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

bool IsHelpWord(const std::string& word)
{
    return word == "-h" || word == "--help";
}

// "mtr, fit, ... doctor or audit"
std::string CommandNames()
{
    std::string names;
    const size_t count = std::size(kCommands);
    for (size_t i = 0; i < count; ++i)
        names += (i == 0           ? ""
                  : i + 1 == count ? " or "
                                   : ", ") +
                 std::string(kCommands[i].m_pszName);
    return names;
}

// --help, -h or help: the manual, or with a command's name (`vornctl help
// read`) that command's help.
int PrintHelp(OCliArgs& args)
{
    for (const std::string& word : args.m_items)
    {
        if (word.size() > 1 && word[0] == '-')
            continue; // an option given with it changes nothing
        const OCommand* command = FindCommand(word);
        if (!command)
            return UsageError("unknown command '" + word + "'");
        WriteOut(CommandHelpText(*command));
        return kExitSuccess;
    }
    WriteOut(ManualText());
    return kExitSuccess;
}

int RunCommand(OCliArgs& args)
{
    std::string unknown;
    if (!MoveLeadingOptions(args, unknown))
        return UsageError("unknown option '" + unknown + "'");
    if (args.m_items.empty())
        return UsageError("a command is needed: " + CommandNames());
    std::string name = args.Take();
    if (IsHelpWord(name) || name == "help")
        return PrintHelp(args);
    if (name == "--version")
    {
        std::printf("vornctl %s\n", VORN_VERSION);
        return kExitSuccess;
    }
    s_pCommand = FindCommand(name);
    if (!s_pCommand)
        return UsageError("unknown command '" + name + "'");
    // `vornctl COMMAND --help` anywhere among the command's words: its help,
    // before anything is checked or opened.
    for (const std::string& word : args.m_items)
        if (IsHelpWord(word))
        {
            WriteOut(CommandHelpText(*s_pCommand));
            return kExitSuccess;
        }
    return s_pCommand->m_pfnRun(args);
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
