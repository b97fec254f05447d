// vornctl mtr: configuration files.
#include "CliCommon.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/Units.h"
#include "report/OReportText.h"
#include "report/ORptReport.h"

#include <cerrno>
#include <cstdio>

namespace
{

int New(OCliArgs& args)
{
    if (args.m_items.size() != 1 || !args.FirstOption().empty())
        return UsageError("mtr new takes exactly one FILE");
    std::string path = args.Take();
    OConfigImage image;
    std::string error;
    if (!SaveConfigFile(path, image, error))
        return Fail(error);
    return kExitSuccess;
}

int Show(OCliArgs& args)
{
    bool raw = args.TakeFlag("--raw");
    if (args.m_items.size() != 1 || !args.FirstOption().empty())
        return UsageError("mtr show takes [--raw] and exactly one FILE");
    std::string path = args.Take();
    OConfigImage image;
    std::string error;
    if (!LoadConfigFile(path, image, error))
        return Fail(error);

    ORptReport report;
    report.SetReportTitle(
        StrPrintf("VORN CONFIGURATION REPORT - %d ", image.m_Communication.m_nUnitId));
    image.Report(report);
    std::string text;
    if (raw)
        report.RenderTo(text);
    else
        text = ReportPlainText(report);
    WriteOut(text);
    return kExitSuccess;
}

int Convert(OCliArgs& args)
{
    if (args.m_items.size() != 2 || !args.FirstOption().empty())
        return UsageError("mtr convert takes IN and OUT");
    std::string in = args.Take();
    std::string out = args.Take();
    OConfigImage image;
    std::string error;
    if (!LoadConfigFile(in, image, error) || !SaveConfigFile(out, image, error))
        return Fail(error);
    return kExitSuccess;
}

} // namespace

int RunMtrCommand(OCliArgs& args)
{
    if (args.Empty())
        return UsageError("mtr needs a subcommand: new, show or convert");
    std::string sub = args.Take();
    if (sub == "new")
        return New(args);
    if (sub == "show")
        return Show(args);
    if (sub == "convert")
        return Convert(args);
    return UsageError("unknown mtr subcommand '" + sub + "'");
}
