// vornctl commands that talk to a unit: detect, read, write, logon,
// download, upload, diff and poll.
#include "CliCommon.h"
#include "CliUnit.h"
#include "acquisition/OCaptureFile.h"
#include "acquisition/OJsonOutput.h"
#include "app/Cp1252.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigComparison.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "config/OValueEditor.h"
#include "security/OAuditTrail.h"
#include "security/OLogOn.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{

bool ParseAddress(const std::string& text, int& address)
{
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > 65535)
        return false;
    address = static_cast<int>(v);
    return true;
}

// Writes the password to the log-on register and reads the mask back.
bool LogOn(OUnitSession& unit, const std::string& password, uint16_t& mask)
{
    Clock().SleepMs(100);
    if (!SendLogOnWord(unit, password))
        return false;
    Clock().SleepMs(100);
    if (!ReadPasswordMask(unit))
        return false;
    mask = CurrentPasswordMask(unit);
    return true;
}

// Session set-up shared by every command: options, settings, line, unit.
int Begin(OCliSession& session, OCliArgs& args, bool connect = true)
{
    int status = session.ParseOptions(args);
    if (status != kExitSuccess)
        return status;
    if (!session.Prepare())
        return kExitFailure;
    if (connect && !session.Connect())
        return Fail(session.FailureText());
    return kExitSuccess;
}

int LogOnFrom(const OCliPassword& source, OCliSession& session, uint16_t* pMask = nullptr)
{
    std::string password, error;
    if (!source.Get(password, error))
        return Fail(error);
    uint16_t mask = 0;
    if (!LogOn(session.Unit(), password, mask))
        return Fail(session.FailureText());
    if (pMask)
        *pMask = mask;
    return kExitSuccess;
}

int Detect(OCliArgs& args)
{
    OCliSession session;
    bool verbose = args.TakeFlag("--verbose") || args.TakeFlag("-v");
    const bool json = args.TakeFlag("--json");
    session.m_ui.m_bVerbose = verbose;
    if (int status = Begin(session, args, false); status != kExitSuccess)
        return status;
    if (!args.Empty())
        return UsageError("detect takes no arguments but connection options");
    OModbusMaster& line = session.Master();
    const bool found = line.AutoConnect();
    // The scan may have found the unit at another address.
    session.TakeSettingsAddress();
    if (!found)
    {
        // Interrupted, or a device that could not be had, says so; else the
        // scan's own words.
        if (Interrupted() || !line.ScanFailure().empty())
            return Fail(line.ScanFailure());
        std::fprintf(stderr, "Auto connect could not locate the VORN!\n");
        return kExitFailure;
    }
    if (json)
    {
        const OCommSettings& c = session.Settings();
        std::printf("{\"device\":%s,\"framing\":\"%s\",\"baud\":%d,\"data_bits\":%d,"
                    "\"parity\":\"%s\",\"unit_id\":%d}\n",
                    JsonString(line.OpenDevice()).c_str(), FramingWord(c.m_nModbusType),
                    BaudFromIndex(c.m_nBaudIndex), c.m_nDataBits, ParityWord(c.m_nParity),
                    c.m_nUnitId);
        return kExitSuccess;
    }
    std::printf("%s\n", session.DescribeSettings().c_str());
    return kExitSuccess;
}

// "NAME: message", unless the message names the variable already.
std::string Named(const std::string& name, const std::string& message)
{
    return message.compare(0, name.size() + 1, name + ":") == 0 ? message : name + ": " + message;
}

// Whether a value read back is the one written: texts are compared as
// formatted, a text as far as the variable holds it.
bool SameValue(const ORegisterDef& def, const std::string& sent, const std::string& readBack)
{
    if (def.m_nType != RT_STRING)
        return sent == readBack;
    std::string cut = sent.substr(0, def.m_nSize);
    while (!cut.empty() && cut.back() == '\0')
        cut.pop_back();
    // The unit may keep one character less, for the terminating NUL.
    return readBack == cut ||
           (readBack.size() + 1 == cut.size() && cut.compare(0, readBack.size(), readBack) == 0);
}

// {"address":5050,"description":"Flow: K-Factor","value":42.75}: texts as
// strings (the editor shows them in UTF-8), everything else as numbers.
std::string ValueJson(const OValueEditor& editor)
{
    const ORegisterDef& def = editor.CurrentEntry();
    std::string value;
    if (def.m_nType == RT_STRING)
        value = JsonString(editor.Text());
    else
        value = JsonNumber(std::strtod(editor.Text().c_str(), nullptr));
    return StrPrintf("{\"address\":%d,\"description\":%s,\"value\":%s}", editor.m_nCurAddress,
                     JsonString(Cp1252ToUtf8(def.m_pszDescription)).c_str(), value.c_str());
}

// A variable the value editor reads or writes, by its address text.
bool SelectVariable(OValueEditor& editor, const std::string& addressText, bool write,
                    std::string& name, int& status)
{
    int address = 0;
    if (!ParseAddress(addressText, address))
    {
        status = UsageError("'" + addressText + "' is not a register address");
        return false;
    }
    if (!ORegisterMap::FindByAddress(address))
    {
        status = Fail(StrPrintf(
            "%d: no unit variable starts at this address (see vornctl registers)", address));
        return false;
    }
    if (!editor.SelectAddress(address))
    {
        status = Fail(StrPrintf("%d: ", address) + OneLine(editor.LastError()));
        return false;
    }
    name = OValueEditor::FieldName(editor.CurrentEntry());
    if (write ? !editor.m_Controls.m_bWriteEnabled : !editor.m_Controls.m_bReadEnabled)
    {
        status = Fail(name + (write ? ": the value editor does not write this variable"
                                    : ": the value editor does not read this variable"));
        return false;
    }
    return true;
}

int ReadOrWrite(OCliArgs& args, bool write)
{
    OCliSession session;
    OCliPassword password;
    int status = password.TakeOptions(args);
    if (status != kExitSuccess)
        return status;
    const bool json = !write && args.TakeFlag("--json");
    status = session.ParseOptions(args);
    if (status != kExitSuccess)
        return status;
    if (write ? args.m_items.size() != 2 : args.m_items.empty())
        return UsageError(write ? "write takes ADDRESS VALUE" : "read takes ADDRESS...");
    // Every address is checked before the line is touched.
    std::vector<std::string> addresses;
    if (write)
        addresses.push_back(args.Take());
    else
        while (!args.Empty())
            addresses.push_back(args.Take());
    OValueEditor editor;
    editor.Open();
    std::string name;
    for (const std::string& text : addresses)
        if (!SelectVariable(editor, text, write, name, status))
            return status;
    // The value is checked as the configuration sheet checks it before the
    // line is touched: a refused value sends nothing.
    if (write && !editor.CheckValue(editor.CurrentEntry(), args.m_items.front()))
        return Fail(Named(name, OneLine(editor.LastError())));
    if (!session.Prepare())
        return kExitFailure;
    if (!session.Connect())
        return Fail(session.FailureText());
    if (password.Given())
        if (int s = LogOnFrom(password, session); s != kExitSuccess)
            return s;
    if (write)
    {
        // The change history names the unit by its meter ID.
        if (AuditRecording())
            ReadUnitIdentity(session.Unit());
        editor.SetText(args.m_items.front());
        if (!editor.WriteToMeter(session.Unit()))
            return Fail(
                name + ": " +
                (editor.LastError().empty() ? session.FailureText() : OneLine(editor.LastError())));
        // The unit acknowledges a write it refuses (password level, key
        // switch): a setting is read back and compared. Command flags and
        // present values are left alone, since the unit acts on them.
        const ORegisterDef& def = editor.CurrentEntry();
        if (!(def.m_nCategory & RC_CONFIG) || !editor.m_Controls.m_bReadEnabled)
            return kExitSuccess;
        const std::string sent = editor.FormatValue(def);
        // The write read the value back for the change history; asked
        // again only to learn why that read failed.
        std::string readBack;
        if (editor.ReadBack())
            readBack = *editor.ReadBack();
        else if (editor.ReadFromMeter(session.Unit()))
            readBack = editor.FormatValue(def);
        else
            return Fail(name + ": the write was acknowledged but the value cannot be read back: " +
                        (editor.LastError().empty() ? session.FailureText() : editor.LastError()));
        if (!SameValue(def, sent, readBack))
            return Fail(name + ": the unit did not apply the value: password level or key switch");
        return kExitSuccess;
    }
    // One line per variable, in the order asked.
    for (const std::string& text : addresses)
    {
        SelectVariable(editor, text, false, name, status);
        if (!editor.ReadFromMeter(session.Unit()))
            return Fail(name + ": " +
                        (editor.LastError().empty() ? session.FailureText() : editor.LastError()));
        if (json)
            std::printf("%s\n", ValueJson(editor).c_str());
        else
            std::printf("%s\n", editor.Text().c_str());
        std::fflush(stdout);
    }
    return kExitSuccess;
}

int Logon(OCliArgs& args)
{
    OCliSession session;
    OCliPassword password;
    int status = password.TakeOptions(args);
    if (status != kExitSuccess)
        return status;
    if ((status = Begin(session, args)) != kExitSuccess)
        return status;
    if (!args.Empty())
        return UsageError("logon takes no arguments but connection and password options");
    uint16_t mask = 0;
    if ((status = LogOnFrom(password, session, &mask)) != kExitSuccess)
        return status;
    std::printf("0x%04X %s\n", mask, DescribeMask(mask).c_str());
    return kExitSuccess;
}

int Download(OCliArgs& args)
{
    OCliSession session;
    std::string out;
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
        if (*it == "-o" || *it == "--output")
        {
            auto next = std::next(it);
            if (next == args.m_items.end())
                return UsageError("-o needs a FILE");
            out = *next;
            args.m_items.erase(it, std::next(next));
            break;
        }
    if (out.empty())
        return UsageError("download needs -o FILE.mtr");
    std::string error;
    if (!CheckSaveTarget(out, error))
        return Fail(error); // before the line is touched
    if (int status = Begin(session, args); status != kExitSuccess)
        return status;
    if (!args.Empty())
        return UsageError("download takes -o FILE and connection options only");
    OUnitSession& unit = session.Unit();
    DownloadConfiguration(unit, RC_CONFIG);
    if (!unit.IsOnline())
        return Fail(session.FailureText());
    if (!SaveConfigFile(out, unit.Images().m_Config, error))
        return Fail(error);
    return kExitSuccess;
}

int Upload(OCliArgs& args)
{
    OCliSession session;
    OCliPassword password;
    int status = password.TakeOptions(args);
    if (status != kExitSuccess)
        return status;
    const bool continueAnyway = args.TakeFlag("--continue");
    if ((status = session.ParseOptions(args)) != kExitSuccess)
        return status;
    if (args.m_items.size() != 1)
        return UsageError("upload takes FILE.mtr");
    std::string path = args.Take();
    OConfigImage file;
    std::string error;
    if (!LoadConfigFile(path, file, error))
        return Fail(error);
    if (!session.Prepare())
        return kExitFailure;
    if (!session.Connect())
        return Fail(session.FailureText());
    if (password.Given())
        if ((status = LogOnFrom(password, session)) != kExitSuccess)
            return status;

    // The send decision of the configuration sheet, without its dialog: full
    // parameter rights send; otherwise its message, unless --continue where
    // the sheet would offer "&Continue".
    OUnitSession& unit = session.Unit();
    if (!ReadPasswordMask(unit))
        return Fail(session.FailureText());
    const OSendPrompt decision = SendPromptFor(CurrentPasswordMask(unit));
    if (!decision.m_bFullAccess && !(continueAnyway && decision.m_bShowContinue))
        return Fail(decision.m_strMessage);

    // The change history records each setting the upload changes, from the
    // unit's value before: the configuration is read first.
    OConfigImage& config = unit.Images().m_Config;
    auto before = std::make_unique<OConfigImage>();
    if (AuditRecording())
    {
        DownloadConfiguration(unit, RC_CONFIG);
        if (!unit.IsOnline())
            return Fail(session.FailureText());
        *before = config;
    }
    // The unit's own firmware revision (read on connecting) lays out the
    // blocks; what goes is what both it and the file's revision hold.
    const int fileRevision = PrepareUpload(unit, file);
    if (UploadConfiguration(unit, RC_CONFIG, fileRevision) != 1)
        return Fail(session.FailureText());
    // What was sent, enumerations clamped on the way out.
    OConfigImage sent = config;
    // From here the unit may have changed: every way out is recorded.
    std::error_code ec;
    const std::string detail = std::filesystem::absolute(path, ec).string();
    auto record = [&](const OConfigImage* pReadBack, bool complete)
    { RecordUpload(unit, *before, sent, fileRevision, pReadBack, ec ? path : detail, complete); };
    if (!unit.IsOnline())
    {
        record(nullptr, false);
        return Fail(session.FailureText());
    }
    CommitToEeprom(unit);
    if (!unit.IsOnline())
    {
        record(nullptr, false);
        return Fail(session.FailureText());
    }
    if (decision.m_bFullAccess)
    {
        record(nullptr, true);
        return kExitSuccess;
    }
    DownloadConfiguration(unit, RC_CONFIG);
    if (!unit.IsOnline())
    {
        record(nullptr, true);
        return Fail(session.FailureText());
    }
    record(&config, true);
    const auto refused = RefusedSettings(RC_CONFIG, sent, config, fileRevision);
    if (refused.empty())
        return kExitSuccess;
    for (const ORegisterDef* def : refused)
        std::fprintf(stderr, "refused: %u \"%s\"\n", def->m_nAddress, def->m_pszDescription);
    return Fail(kMsgSettingRejected);
}

// The configuration of a file against the unit's, as read now: as mtr diff,
// with the file as A and the unit as B.
int Diff(OCliArgs& args)
{
    OCliSession session;
    const bool json = args.TakeFlag("--json");
    int status = session.ParseOptions(args);
    if (status != kExitSuccess)
        return status;
    if (args.m_items.size() != 1 || !args.FirstOption().empty())
        return UsageError("diff takes [--json] FILE.mtr and connection options");
    OConfigImage file;
    std::string error;
    if (!LoadConfigFile(args.Take(), file, error))
    {
        Fail(error);
        return kExitTrouble; // before the line is touched
    }
    // Whatever fails from here is trouble (2), never "they differ" (1).
    if (!session.Prepare())
        return kExitTrouble;
    if (!session.Connect())
    {
        Fail(session.FailureText());
        return kExitTrouble;
    }
    // Read into the session's own image, which no file is made from.
    OUnitSession& unit = session.Unit();
    DownloadConfiguration(unit, RC_CONFIG);
    if (!unit.IsOnline())
    {
        Fail(session.FailureText());
        return kExitTrouble;
    }
    return PrintDifferences(OConfigComparison(file, unit.Images().m_Config), "the file", "the unit",
                            json);
}

int Poll(OCliArgs& args)
{
    OCliSession session;
    long count = -1;
    const bool json = args.TakeFlag("--json");
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
        if (*it == "--count")
        {
            auto next = std::next(it);
            char* end = nullptr;
            if (next == args.m_items.end() || (count = std::strtol(next->c_str(), &end, 10)) < 1 ||
                *end != '\0')
                return UsageError("--count needs a number of cycles, 1 or more");
            args.m_items.erase(it, std::next(next));
            break;
        }
    if (int status = Begin(session, args); status != kExitSuccess)
        return status;
    if (!args.Empty())
        return UsageError("poll takes --count N, --json and connection options only");

    // The units of the values are the unit's own: its configuration first.
    OUnitSession& unit = session.Unit();
    if (!unit.Line().ReadGroup(unit, RC_CONFIG) && !Interrupted())
        return Fail(session.FailureText());
    bool header = false;
    for (long cycle = 0; (count < 0 || cycle < count) && !Interrupted(); ++cycle)
    {
        Clock().SleepMs(100);
        unit.Line().EnsureOpen(unit);
        unit.Line().ReadGroup(unit, RC_PRESENT);
        if (Interrupted())
            break; // asked to stop: the rows so far are the result
        if (!unit.IsOnline())
            return Fail(session.FailureText());
        std::string text;
        if (json)
            text = PollCycleJson(unit.m_iPcUnitId, unit.Images().m_Config,
                                 unit.Images().m_PresentValues) +
                   "\n";
        else
        {
            if (!header)
            {
                text = CaptureHeader(unit.Images().m_Config);
                header = true;
            }
            text += CaptureRow(unit.Images().m_Config, unit.Images().m_PresentValues);
        }
        // Output that cannot be written (a full disk) ends the poll; the
        // stream's error makes the exit a failure that says why.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0)
            break;
    }
    return kExitSuccess;
}

} // namespace

int RunDetectCommand(OCliArgs& args)
{
    return Detect(args);
}
int RunReadCommand(OCliArgs& args)
{
    return ReadOrWrite(args, false);
}
int RunWriteCommand(OCliArgs& args)
{
    return ReadOrWrite(args, true);
}
int RunLogonCommand(OCliArgs& args)
{
    return Logon(args);
}
int RunDownloadCommand(OCliArgs& args)
{
    return Download(args);
}
int RunUploadCommand(OCliArgs& args)
{
    return Upload(args);
}
int RunDiffCommand(OCliArgs& args)
{
    return Diff(args);
}
int RunPollCommand(OCliArgs& args)
{
    return Poll(args);
}
