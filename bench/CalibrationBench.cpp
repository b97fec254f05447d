// Timings of the curve fit, run by hand (not a test):
//
//   vorn_calibration_bench [N]   Calculate of the Curve Fit Points dialog with
//                                15 points, N times (default 200): the
//                                controls taken, the fit, the rows, boxes and
//                                plot loaded and repainted (offscreen); and
//                                the fit alone
#include "calibration/OCurveFit.h"
#include "calibration/OCurveFitDlg.h"
#include "config/OConfigImage.h"

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{

// Each row is a K-factor, a flow rate and a viscosity. main loads them into table 0 of profile 0.
const float kPoints[15][3] = {
    {851.989f, 216.82f, 40.0f}, {851.520f, 332.64f, 40.0f}, {851.110f, 318.94f, 25.0f},
    {850.724f, 489.30f, 25.0f}, {850.227f, 360.31f, 12.0f}, {849.837f, 552.76f, 12.0f},
    {849.845f, 459.33f, 6.5f},  {850.088f, 704.68f, 6.5f},  {850.328f, 532.22f, 3.2f},
    {850.375f, 816.49f, 3.2f},  {850.393f, 704.59f, 1.8f},  {850.392f, 1080.92f, 1.8f},
    {850.341f, 1013.39f, 1.1f}, {850.444f, 1554.67f, 1.1f}, {850.452f, 2385.06f, 1.1f},
};

// CPU time of the whole process, all threads included, in seconds.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Seconds on the steady clock; only differences between two readings mean anything.
double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    // At least 1 round, even when the argument is 0 or not a number, so the means and the
    // percentile indices below stay valid.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // Set before the QApplication is built, so the dialog paints offscreen without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    OConfigImage config;
    config.m_General.m_nUnitVolume = 1;
    config.m_General.m_nUnitTime = 0;
    config.m_General.m_fMeterDiameter = 6.0f;
    config.m_Flow.m_fKFactor = 850.25f;
    config.m_Flow.m_fMaxKFactorChange = 0.5f;
    for (int i = 0; i < 15; ++i)
    {
        config.m_Profile[0].m_fFitKFactor[0][i] = kPoints[i][0];
        config.m_Profile[0].m_fFitFlowRate[0][i] = kPoints[i][1];
        config.m_Profile[0].m_fFitViscosity[0][i] = kPoints[i][2];
    }

    OCurveFitDlg dlg(&config, 0, 0);
    dlg.resize(1200, 520);
    // The dialog is filled, shown and painted once before timing starts, so the first paint is not
    // counted.
    dlg.OnInitDialog();
    dlg.show();
    app.processEvents();
    auto* k1 = FindControl<QLineEdit>(&dlg, OCurveFitDlg::IDC_K_FACTOR);

    std::vector<double> wall;
    double cpuTotal = 0;
    for (int i = 0; i < rounds; ++i)
    {
        // A new first point each time, so that everything is drawn anew.
        k1->setText(QString::asprintf("%.3f", 851.9 + 0.001 * (i % 100)));
        // The timer starts after setText, so only the calculation and its repaint are measured.
        // The text cycles over 100 values: round 105 gives 851.905.
        const double w0 = WallSeconds(), c0 = CpuSeconds();
        dlg.OnCalculate();
        app.processEvents(); // the repaint the calculation caused
        wall.push_back(WallSeconds() - w0);
        cpuTotal += CpuSeconds() - c0;
    }
    // Only the last round's fit is checked.
    if (!dlg.Result().FitValid())
    {
        std::fprintf(stderr, "the fit failed\n");
        return 1;
    }
    double wallTotal = 0;
    for (double w : wall)
        wallTotal += w;
    // Sorted for the percentiles. With 200 rounds, the median is element 100 and the 95th
    // percentile is element 190; with 1 round, both are element 0.
    std::sort(wall.begin(), wall.end());
    std::printf(
        "Calculate with 15 points, plot redrawn: mean %.3f ms (%.3f ms CPU), median %.3f ms, "
        "95th percentile %.3f ms, worst %.3f ms over %d\n",
        wallTotal / rounds * 1e3, cpuTotal / rounds * 1e3, wall[wall.size() / 2] * 1e3,
        wall[wall.size() * 95 / 100] * 1e3, wall.back() * 1e3, rounds);

    // The points and the setup are loaded once, outside the loop, so only CalculateCurveFit is
    // timed, 50 times per round (10000 by default).
    const OCurveFitPoints points = LoadCurveFitPoints(config, 0, 0);
    const OCurveFitSetup setup = OCurveFitSetup::FromConfig(config);
    const int fits = rounds * 50;
    const double f0 = CpuSeconds();
    // The standard errors are summed and printed as 1 or 0, so the fit's result is used and the
    // calls cannot be dropped as dead code.
    double sink = 0;
    for (int i = 0; i < fits; ++i)
        sink += CalculateCurveFit(points, setup).m_dStdError;
    std::printf("the fit alone: mean %.1f us CPU over %d (%g)\n", (CpuSeconds() - f0) / fits * 1e6,
                fits, sink > 0 ? 1.0 : 0.0);
    return 0;
}
