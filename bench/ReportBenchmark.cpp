// The configuration report, the longest report a user prints often: its
// text (builder and render) and its printed pages as a PDF file (layout,
// painting, writing). Targets: text under 50 ms, PDF under 500 ms.
#include "ORptPagePainter.h"
#include "config/OConfigImage.h"
#include "report/OReportPages.h"
#include "report/ORptReport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

namespace
{

// Three named profiles with every table filled: coefficients, viscosity
// points, eleven look-up points and fifteen fit points each way.
OConfigImage FullConfiguration()
{
    OConfigImage image;
    for (int p = 0; p < OConfigImage::kProfiles; ++p)
    {
        OCfgProfile& profile = image.m_Profile[p];
        std::snprintf(profile.m_szName, sizeof profile.m_szName, "Product %d", p + 1);
        profile.m_bUseViscosityPoints = p % 2;
        for (int i = 0; i < 8; ++i)
        {
            profile.m_dForward[i] = 1.234567890123e-3 * (i + 1) * (p + 1);
            profile.m_dReverse[i] = -9.87654321e-4 * (i + 1);
        }
        profile.m_dReLow = 1500.0;
        profile.m_dReHigh = 250000.0;
        profile.m_dReFault = 100.0;
        for (int i = 0; i < OCfgProfile::kLookupPoints; ++i)
            profile.m_Lookup[i] = {100.0f + 50.0f * i, 2.5f + i, 42.75f - 0.01f * i};
        for (int d = 0; d < 2; ++d)
            for (int i = 0; i < OCfgProfile::kFitPoints; ++i)
            {
                profile.m_fFitKFactor[d][i] = 42.7f + 0.01f * i;
                profile.m_fFitViscosity[d][i] = 1.0f + i;
                profile.m_fFitFlowRate[d][i] = 200.0f + 25.0f * i;
            }
    }
    return image;
}

std::string RenderedConfiguration()
{
    const OConfigImage image = FullConfiguration();
    ORptReport report;
    report.SetReportTitle("VORN CONFIGURATION REPORT - 255 ");
    image.Report(report);
    std::string text;
    report.RenderTo(text);
    return text;
}

// Fonts need a GUI application; none needs a display.
void EnsureGuiApplication()
{
    static char name[] = "vorn_bench";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    static int argc = 3;
    static QGuiApplication* app =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

void BM_ConfigurationReportText(benchmark::State& state)
{
    const OConfigImage image = FullConfiguration();
    size_t bytes = 0;
    for (auto _ : state)
    {
        ORptReport report;
        image.Report(report);
        std::string text;
        report.RenderTo(text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ConfigurationReportText)->Unit(benchmark::kMillisecond);

void BM_ConfigurationReportPdf(benchmark::State& state)
{
    EnsureGuiApplication();
    const std::string text = RenderedConfiguration();
    const std::string date = FormatReportDate(std::time(nullptr));
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("report.pdf")).toStdString();
    for (auto _ : state)
    {
        if (!WritePdf(text, "VORN CONFIGURATION REPORT - 255 ", date, path))
        {
            state.SkipWithError("the PDF could not be written");
            break;
        }
    }
}
BENCHMARK(BM_ConfigurationReportPdf)->Unit(benchmark::kMillisecond);

} // namespace
