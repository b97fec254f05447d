// Whole-run timings of the desktop program, run by hand (not a test):
//
//   vorn_gui_bench refresh [N]      CPU time of one present-values refresh with
//                                   every field changing (offscreen)
//   vorn_gui_bench startup [N]      wall time from starting `vorn-mmi --demo`
//                                   to its main window being shown
//   vorn_gui_bench poll-cpu SECONDS CPU share of `vorn-mmi --demo` (program and
//                                   its in-process simulated unit) while it polls
//   vorn_gui_bench trend-redraw [N] CPU time of one trend redraw with half an
//                                   hour of samples, repaint included (offscreen)
//   vorn_gui_bench trend-cpu SECONDS [hidden]
//                                   CPU share of the program (in this process,
//                                   with its simulated units) polling four
//                                   windows, each with its trend shown (or not,
//                                   for comparison)
#include "BenchProcess.h"
#include "BenchUnit.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/OVORNApp.h"
#include "display/OTrendView.h"
#include "display/OVORNView.h"

#include <QApplication>
#include <QMdiArea>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int Refresh(int argc, char** argv, int rounds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OVORNDoc doc(&BenchLine());
    doc.Images().m_Config.m_IO.m_nPulseSource[0] = 1;
    doc.Images().m_Config.m_Flow.m_nCompensation = 1;
    OVORNView view(&doc);
    view.show();
    app.processEvents();
    double total = 0, worst = 0;
    for (int i = 0; i < rounds; ++i)
    {
        // Every field changes, as on a busy unit.
        doc.Images().m_PresentValues.m_nFlowRate = 10000 + i;
        doc.Images().m_PresentValues.m_fTemperature = 20.0f + i * 0.1f;
        doc.Images().m_PresentValues.m_fDensity = 800.0f + i;
        doc.Images().m_PresentValues.m_fViscosity = 3.0f + i * 0.01f;
        doc.Images().m_PresentValues.m_tCurrentTime.m_nSeconds = 1700000000u + i;
        doc.Images().m_CurrentBatch.m_Batch.m_nForwardRaw = 1000u + i;
        doc.Images().m_CurrentBatch.m_Batch.m_dwAlarms = (i % 2) ? 0x3u : 0u;
        double t0 = CpuSeconds();
        view.Refresh();
        app.processEvents(); // the repaint the refresh caused
        double dt = CpuSeconds() - t0;
        total += dt;
        if (dt > worst)
            worst = dt;
    }
    std::printf("view refresh with repaint: mean %.3f ms CPU, worst %.3f ms over %d refreshes\n",
                1000 * total / rounds, 1000 * worst, rounds);
    return 0;
}

int TrendRedraw(int argc, char** argv, int rounds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OVORNDoc doc(&BenchLine());
    // Half an hour at the poll rate, every value moving.
    int64_t now = 1000000000;
    auto sample = [](int64_t t, int64_t i)
    {
        return OTrendSample{t, static_cast<float>(500 + 100 * std::sin(i * 0.01) + i % 7),
                            static_cast<float>(20 + std::sin(i * 0.001)),
                            static_cast<float>(800 + 5 * std::cos(i * 0.003))};
    };
    int64_t n = 0;
    for (; n < static_cast<int64_t>(OTrendRing::kCapacity); ++n)
        doc.m_Trend.Push(sample(now - OTrendRing::kWindowMs + 100 * (n + 1), n));
    OTrendView view(&doc);
    view.resize(420, 720); // the pane beside a form
    view.show();
    app.processEvents();
    double total = 0, worst = 0;
    for (int i = 0; i < rounds; ++i)
    {
        // A second of new samples, as between two redraws.
        for (int k = 0; k < 10; ++k, ++n)
            doc.m_Trend.Push(sample(now += 100, n));
        double t0 = CpuSeconds();
        view.Redraw(now);
        app.processEvents(); // the repaint the redraw caused
        double dt = CpuSeconds() - t0;
        total += dt;
        if (dt > worst)
            worst = dt;
    }
    std::printf("trend redraw with %zu samples (30 min), repaint included: mean %.3f ms CPU, "
                "worst %.3f ms over %d redraws\n",
                doc.m_Trend.Size(), 1000 * total / rounds, 1000 * worst, rounds);
    return 0;
}

// The program as `vorn-mmi --demo` runs it, in this process, with four
// windows on four simulated units, each showing its trend.
int TrendCpu(int argc, char** argv, double seconds, bool trends)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setApplicationName(QStringLiteral("VORN"));
    OStartOptions options;
    options.m_bDemo = true;
    options.m_demoUnits = {1, 2, 3, 4};
    OVORNApp vorn;
    if (!vorn.InitInstance(options))
    {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::vector<CChildFrame*> windows{vorn.ActiveChild()};
    for (int unit = 2; unit <= 4; ++unit)
    {
        CChildFrame* child = vorn.NewDocument();
        OPollingPause pause(*child->Document());
        child->Document()->m_iPcUnitId = unit; // its configuration is read by the next poll
        windows.push_back(child);
    }
    vorn.MainFrame()->MdiArea()->tileSubWindows();
    for (CChildFrame* child : windows)
        child->ShowTrend(trends);

    double steady = 0;
    int redraws = 0;
    size_t samples = 0;
    QTimer::singleShot(5000, [&] { steady = CpuSeconds(); });
    QTimer::singleShot(static_cast<int>((5 + seconds) * 1000),
                       [&]
                       {
                           steady = CpuSeconds() - steady;
                           // Quitting closes the windows: count first.
                           for (CChildFrame* child : windows)
                           {
                               redraws += trends ? child->Trend()->RedrawCount() : 0;
                               samples += child->Document()->m_Trend.Size();
                           }
                           app.quit();
                       });
    app.exec();
    vorn.ExitInstance();
    std::printf("four windows (trends %s) polling four simulated units (program and units, one "
                "process):\n  steady state: %.3f s CPU in %.0f s = %.2f%% of one core\n"
                "  %zu samples taken, %d trend redraws in %.0f s\n",
                trends ? "shown" : "hidden", steady, seconds, 100.0 * steady / seconds, samples,
                redraws, seconds + 5);
    return 0;
}

std::string BinDir(const char* argv0)
{
    std::string self = argv0;
    return self.substr(0, self.find_last_of('/'));
}

// Runs vorn-mmi with the arguments; returns its wall time and CPU seconds,
// and optionally the CPU used between 5 s after the start and 5 + window s.
bool RunMmi(const std::string& bin, std::vector<std::string> args, double& wall, double& cpu,
            double* pSteady = nullptr, double window = 0)
{
    args.insert(args.begin(), bin + "/vorn-mmi");
    double t0 = BenchNow();
    pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> argvChild;
        for (std::string& a : args)
            argvChild.push_back(a.data());
        argvChild.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", "/tmp/vorn-bench-config", 1);
        freopen("/dev/null", "w", stderr);
        execv(argvChild[0], argvChild.data());
        _exit(127);
    }
    if (pSteady)
    {
        usleep(5000000);
        double a = ProcessCpuSeconds(pid);
        usleep(static_cast<useconds_t>(window * 1e6));
        *pSteady = ProcessCpuSeconds(pid) - a;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    wall = BenchNow() - t0;
    cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
          ru.ru_stime.tv_usec / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "refresh")
        return Refresh(argc, argv, argc > 2 ? std::atoi(argv[2]) : 200);
    if (what == "startup")
    {
        int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
        double best = 1e9, sum = 0;
        for (int i = 0; i < rounds; ++i)
        {
            double wall = 0, cpu = 0;
            // --after 0: the picture is taken as soon as the window is up.
            if (!RunMmi(BinDir(argv[0]),
                        {"--demo", "--screenshot", "/tmp/vorn-bench.png", "--after", "0"}, wall,
                        cpu))
            {
                std::fprintf(stderr, "vorn-mmi --demo failed\n");
                return 1;
            }
            sum += wall;
            if (wall < best)
                best = wall;
        }
        std::printf("start-up to a shown window (--demo, offscreen): best %.3f s, mean %.3f s over "
                    "%d runs\n",
                    best, sum / rounds, rounds);
        return 0;
    }
    if (what == "poll-cpu")
    {
        double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
        double wall = 0, cpu = 0, steady = 0;
        if (!RunMmi(BinDir(argv[0]),
                    {"--demo", "--screenshot", "/tmp/vorn-bench.png", "--after",
                     std::to_string(static_cast<int>(seconds) + 5)},
                    wall, cpu, &steady, seconds))
        {
            std::fprintf(stderr, "vorn-mmi --demo failed\n");
            return 1;
        }
        std::printf(
            "vorn-mmi --demo polling one unit (program and its in-process simulated unit):\n"
            "  steady state: %.3f s CPU in %.0f s = %.2f%% of one core\n"
            "  whole run with start-up and screenshot: %.3f s CPU in %.1f s = %.2f%%\n",
            steady, seconds, 100.0 * steady / seconds, cpu, wall, 100.0 * cpu / wall);
        return 0;
    }
    if (what == "trend-redraw")
        return TrendRedraw(argc, argv, argc > 2 ? std::atoi(argv[2]) : 200);
    if (what == "trend-cpu")
        return TrendCpu(argc, argv, argc > 2 ? std::atof(argv[2]) : 60.0,
                        !(argc > 3 && std::strcmp(argv[3], "hidden") == 0));
    std::fprintf(stderr, "usage: vorn_gui_bench refresh [N] | startup [N] | poll-cpu [SECONDS] | "
                         "trend-redraw [N] | trend-cpu [SECONDS [hidden]]\n");
    return 2;
}
