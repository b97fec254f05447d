// vornctl report: the reports of a present-values window (present values,
// configuration, alarm and batch histories) as text or as printed pages.
#include "CliCommon.h"
#include "CliUnit.h"
#include "ORptPagePainter.h"
#include "app/OAppCore.h"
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

#include <QGuiApplication>

#include <cstdio>
#include <ctime>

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

// Qt's notes about the session (no runtime folder, no display) mean nothing
// to someone writing a PDF; only real trouble reaches standard error.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vornctl: %s\n", message.toLocal8Bit().constData());
}

// The printed pages need fonts, hence a GUI application, but never a display.
bool WritePdfOffscreen(const std::string& text, const std::string& title, const std::string& date,
                       const std::string& path, std::string& error)
{
    qInstallMessageHandler(QuietQtMessages);
    static char name[] = "vornctl";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    int argc = 3;
    QGuiApplication app(argc, argv);
    return WritePdf(text, title, date, path, &error);
}

int Output(const ORptReport& report, bool raw, const std::string& pdf)
{
    // The date in the page header is when the report was made.
    const std::string date = FormatReportDate(std::time(nullptr));
    std::string rendered;
    report.RenderTo(rendered);
    if (!pdf.empty())
    {
        std::string error;
        if (!WritePdfOffscreen(rendered, report.GetReportTitle(), date, pdf, error))
            return Fail(error);
        return kExitSuccess;
    }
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
