// vornctl report: the reports of a present-values window (present values,
// configuration, alarm and batch histories) as text or as printed pages.
#include "CliCommon.h"
#include "CliUnit.h"
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigImage.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "display/OReportCommand.h"
#include "report/OReportPages.h"
#include "report/OReportText.h"
#include "report/ORptReport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct OReportName
{
    const char* m_pszName;
    OReportKind m_nKind;
};

const OReportName kReports[] = {
    {"present", REPORT_PRESENT_VALUES},
    {"config", REPORT_CONFIGURATION},
    {"alarms", REPORT_ALARM_HISTORY},
    {"batches", REPORT_BATCH_HISTORY},
};

// Removes "OPTION VALUE" wherever it stands; status is set on a missing value.
bool TakeValue(OCliArgs& args, const std::string& option, std::string& value, int& status)
{
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
        if (*it == option)
        {
            auto next = std::next(it);
            if (next == args.m_items.end() || next->empty())
            {
                status = UsageError(option + " needs a FILE");
                return false;
            }
            value = *next;
            args.m_items.erase(it, std::next(next));
            return true;
        }
    return false;
}

// The report's data from the unit: the configuration always (identification
// and units), the present values for their report; the histories read their
// records while they build.
bool ReadFromUnit(OUnitSession& unit, OReportKind kind)
{
    DownloadConfiguration(unit, RC_CONFIG);
    if (!unit.IsOnline())
        return false;
    if (kind == REPORT_PRESENT_VALUES)
    {
        unit.Line().EnsureOpen(unit);
        unit.Line().ReadGroup(unit, RC_PRESENT);
    }
    return unit.IsOnline();
}

// The program that writes the printed pages (src/print/vornctl-pdf.cpp):
// only a run that makes a PDF loads Qt's GUI and printing libraries. It is
// found from this program's own place, VORN_PDF_WRITER being the way from
// the bin folder, the same in the build tree and in the installed package.
bool PdfWriterPath(std::string& path, std::string& error)
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
    {
        error = "cannot find the PDF writer: /proc/self/exe: " + ec.message();
        return false;
    }
    path = (self.parent_path() / VORN_PDF_WRITER).lexically_normal().string();
    return true;
}

// The whole text to a descriptor; false with errno set.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the pages to a PDF file with the PDF writer; returns the exit
// status. The writer says itself why a file could not be written.
int WritePdfFile(const std::string& text, const std::string& title, const std::string& date,
                 const std::string& path)
{
    std::string writer, error;
    if (!PdfWriterPath(writer, error))
        return Fail(error);
    // The report goes to the writer's standard input from a file in memory:
    // no pipe to keep filled, nothing left on a disk.
    const int input = memfd_create("vornctl-report", MFD_CLOEXEC);
    if (input < 0)
        return Fail("cannot hand the report to the PDF writer: " + SystemErrorText(errno));
    if (!WriteAll(input, text) || lseek(input, 0, SEEK_SET) != 0)
    {
        const int cause = errno;
        close(input);
        return Fail("cannot hand the report to the PDF writer: " + SystemErrorText(cause));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    std::string arguments[] = {writer, path, title, date};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), nullptr};
    pid_t pid = -1;
    const int started = posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input);
    if (started != 0)
        return Fail(PathForMessage(writer) +
                    ": cannot start the PDF writer: " + SystemErrorText(started));
    int status = 0;
    // A signal interrupts the wait only (Ctrl-C reaches the writer too): the
    // writer's end is waited for still.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return Fail("the PDF writer was lost: " + SystemErrorText(errno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kExitSuccess;
    if (WIFEXITED(status))
        return kExitFailure; // the writer said why
    return Fail(StrPrintf("the PDF writer ended by signal %d (%s)", WTERMSIG(status),
                          strsignal(WTERMSIG(status))));
}

int Output(const ORptReport& report, bool raw, const std::string& pdf)
{
    // The date in the page header is when the report was made.
    const std::string date = FormatReportDate(std::time(nullptr));
    std::string rendered;
    report.RenderTo(rendered);
    if (!pdf.empty())
        return WritePdfFile(rendered, report.GetReportTitle(), date, pdf);
    if (raw)
    {
        WriteOut(rendered);
        return kExitSuccess;
    }
    const std::string text = ReportPlainText(report);
    WriteOut(text);
    return kExitSuccess;
}

} // namespace

int RunReportCommand(OCliArgs& args)
{
    if (args.Empty())
        return UsageError("report needs a report: present, config, alarms or batches");
    const std::string name = args.Take();
    OReportKind kind = REPORT_NONE;
    for (const OReportName& r : kReports)
        if (name == r.m_pszName)
            kind = r.m_nKind;
    if (kind == REPORT_NONE)
        return UsageError("unknown report '" + name + "'");

    int status = kExitSuccess;
    const bool raw = args.TakeFlag("--raw");
    std::string pdf, file;
    TakeValue(args, "--pdf", pdf, status);
    if (status == kExitSuccess)
        TakeValue(args, "--file", file, status);
    if (status != kExitSuccess)
        return status;
    if (raw && !pdf.empty())
        return UsageError("report takes --raw or --pdf, not both");

    ORptReport report;
    if (!file.empty())
    {
        if (kind != REPORT_CONFIGURATION)
            return UsageError("--file FILE.mtr goes with the configuration report only");
        if (!args.Empty())
            return UsageError("report config --file takes no connection options");
        OConfigImage image;
        std::string error;
        if (!LoadConfigFile(file, image, error))
            return Fail(error);
        // The file's configuration in a session of its own: no unit is asked.
        OUnitSession unit;
        OConfigImage& config = unit.Images().m_Config;
        config.CopyFrom(image);
        report.SetReportTitle(ReportTitle(kind, config.m_Communication.m_nUnitId));
        BuildReport(unit, kind, report);
        return Output(report, raw, pdf);
    }

    OCliSession session;
    if ((status = session.ParseOptions(args)) != kExitSuccess)
        return status;
    if (!args.Empty())
        return UsageError("report takes [--raw | --pdf FILE] and connection options only");
    if (!session.Prepare())
        return kExitFailure;
    OUnitSession& unit = session.Unit();
    if (!session.Connect() || !ReadFromUnit(unit, kind))
        return Fail(session.FailureText());
    report.SetReportTitle(ReportTitle(kind, unit.Images().m_Config.m_Communication.m_nUnitId));
    if (!BuildReport(unit, kind, report))
    {
        // The history's own message, then why the line failed if it did.
        std::string message = session.m_ui.m_strLastMessage;
        if (!unit.IsOnline())
            message += " (" + session.FailureText() + ")";
        return Fail(message);
    }
    return Output(report, raw, pdf);
}
