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
//   vorn_gui_bench two-lines [SECONDS [ROUNDS]]
//                                   requests per second of each of two lines
//                                   (simulated units on two pseudo-terminals,
//                                   a window on each) alone, then both at once,
//                                   in turn; the medians of the rounds
//   vorn_gui_bench silent-line SECONDS
//                                   the user-interface thread's longest stall
//                                   while one of two lines waits out a unit
//                                   that stopped answering (its connection
//                                   dialog answered Retry), and the other
//                                   line's requests per second meanwhile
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
#include "app/OSettingsStore.h"
#include "app/OVORNApp.h"
#include "display/OTrendView.h"
#include "display/OVORNView.h"
#include "sim/OSimServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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

// Lets the event loop run for a while.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A simulated unit 1 on a pseudo-terminal of its own (ASCII, 19200, 7-O-1).
std::unique_ptr<OSimServer> StartSimUnit()
{
    auto server = std::make_unique<OSimServer>();
    server->AddUnit(1);
    if (!server->Open() || !server->Start())
        return nullptr;
    return server;
}

// The program in this process with a window on unit 1 of each server's
// line, each line on its own thread, the settings in memory.
std::unique_ptr<OVORNApp> StartDesktop(OSettingsStore& store,
                                       const std::vector<OSimServer*>& servers)
{
    OStartOptions options;
    options.m_pSettingsStore = &store;
    // The simulated units take no password: connecting is the log-on.
    options.m_fnLogonPrompt = [](OUnitSession& unit, const std::string&)
    {
        if (!unit.IsOnline())
            g_App.Connect(unit);
        return unit.IsOnline();
    };
    options.m_fnChooseLineFirst = [] { return false; };
    for (OSimServer* server : servers)
    {
        OStartLine line;
        line.m_strDevice = server->DevicePath();
        line.m_nFraming = ToInt(OFraming::Ascii);
        line.m_nBaudIndex = 4;
        line.m_nParity = ToInt(OParity::Odd);
        line.m_units = {1};
        options.m_startLines.push_back(line);
    }
    auto vorn = std::make_unique<OVORNApp>();
    if (!vorn->InitInstance(options))
        return nullptr;
    return vorn;
}

// Requests each server answered per second over `seconds`, after a second
// of settling.
std::vector<double> RequestRates(const std::vector<OSimServer*>& servers, double seconds)
{
    RunFor(1000);
    std::vector<uint64_t> before;
    for (OSimServer* server : servers)
        before.push_back(server->Stats().m_nRequests);
    const double t0 = BenchNow();
    RunFor(static_cast<int>(seconds * 1000));
    const double elapsed = BenchNow() - t0;
    std::vector<double> rates;
    for (size_t i = 0; i < servers.size(); ++i)
        rates.push_back(double(servers[i]->Stats().m_nRequests - before[i]) / elapsed);
    return rates;
}

int TwoLines(int argc, char** argv, double seconds, int rounds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::unique_ptr<OSimServer> a = StartSimUnit();
    std::unique_ptr<OSimServer> b = StartSimUnit();
    if (!a || !b)
    {
        std::fprintf(stderr, "cannot start the simulated units\n");
        return 1;
    }
    auto rates = [&](const std::vector<OSimServer*>& servers)
    {
        OMemorySettingsStore store;
        std::unique_ptr<OVORNApp> vorn = StartDesktop(store, servers);
        if (!vorn)
            return std::vector<double>();
        std::vector<double> r = RequestRates(servers, seconds);
        vorn->MainFrame()->close();
        vorn->ExitInstance();
        return r;
    };
    // Rounds in turn, so that a busy spell of the computer falls on every
    // kind of run alike; the medians are compared.
    std::vector<double> aloneA, aloneB, bothA, bothB;
    for (int round = 0; round < rounds; ++round)
    {
        const std::vector<double> ra = rates({a.get()});
        const std::vector<double> rb = rates({b.get()});
        const std::vector<double> both = rates({a.get(), b.get()});
        if (ra.size() != 1 || rb.size() != 1 || both.size() != 2)
        {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        aloneA.push_back(ra[0]);
        aloneB.push_back(rb[0]);
        bothA.push_back(both[0]);
        bothB.push_back(both[1]);
    }
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double mA = median(aloneA), mB = median(aloneB), mAB = median(bothA), mBA = median(bothB);
    std::printf("requests per second, median of %d rounds of %.0f s (a window on unit 1 of each "
                "line, ASCII 19200):\n"
                "  line A alone %.2f, beside line B %.2f (%+.1f%%)\n"
                "  line B alone %.2f, beside line A %.2f (%+.1f%%)\n",
                rounds, seconds, mA, mAB, 100.0 * (mAB / mA - 1), mB, mBA, 100.0 * (mBA / mB - 1));
    a->Stop();
    b->Stop();
    return 0;
}

int SilentLine(int argc, char** argv, double seconds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::unique_ptr<OSimServer> a = StartSimUnit();
    std::unique_ptr<OSimServer> b = StartSimUnit();
    if (!a || !b)
    {
        std::fprintf(stderr, "cannot start the simulated units\n");
        return 1;
    }
    OMemorySettingsStore store;
    std::unique_ptr<OVORNApp> vorn = StartDesktop(store, {a.get(), b.get()});
    if (!vorn)
    {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const double aloneA = RequestRates({a.get()}, seconds)[0];

    // The user-interface thread's ticks: the longest gap between two.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed(), worst = 0;
    bool measuring = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&]
                     {
                         const qint64 now = clock.elapsed();
                         if (measuring)
                             worst = std::max(worst, now - last);
                         last = now;
                     });
    tick.start(5);
    // The connection-failed dialog of the silent line, answered Retry a
    // second after it is shown, as a person would: the line waits again.
    int dialogs = 0;
    double firstDialog = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout,
                     [&]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal || modal->objectName() != QLatin1String("id165"))
                             return;
                         if (modal->property("benchSeen").toBool())
                         {
                             if (auto* retry =
                                     modal->findChild<QAbstractButton*>(QStringLiteral("id1")))
                             {
                                 ++dialogs;
                                 retry->click();
                             }
                             return;
                         }
                         modal->setProperty("benchSeen", true);
                         if (firstDialog < 0)
                             firstDialog = BenchNow();
                     });
    answer.start(1000);

    b->Stop(); // unit B stops answering
    last = clock.elapsed();
    measuring = true;
    const uint64_t before = a->Stats().m_nRequests;
    const double t0 = BenchNow();
    RunFor(static_cast<int>(seconds * 1000));
    const double besideSilent = double(a->Stats().m_nRequests - before) / (BenchNow() - t0);
    measuring = false;
    answer.stop();
    std::printf("line B's unit silent for %.0f s (its connection dialog first up after %.1f s; "
                "%d answered Retry):\n"
                "  user-interface thread's longest stall: %lld ms (5 ms ticks)\n"
                "  line A: %.2f requests/s before, %.2f meanwhile (%+.1f%%)\n",
                seconds, firstDialog < 0 ? -1.0 : firstDialog - t0, dialogs,
                static_cast<long long>(worst), aloneA, besideSilent,
                100.0 * (besideSilent / aloneA - 1));
    // The last dialog, if one is up, goes Offline so the program can end.
    if (QWidget* modal = QApplication::activeModalWidget())
        if (auto* offline = modal->findChild<QAbstractButton*>(QStringLiteral("id2")))
            offline->click();
    RunFor(200);
    vorn->MainFrame()->close();
    vorn->ExitInstance();
    a->Stop();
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
    if (what == "two-lines")
        return TwoLines(argc, argv, argc > 2 ? std::atof(argv[2]) : 5.0,
                        argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    if (what == "silent-line")
        return SilentLine(argc, argv, argc > 2 ? std::atof(argv[2]) : 20.0);
    if (what == "trend-cpu")
        return TrendCpu(argc, argv, argc > 2 ? std::atof(argv[2]) : 60.0,
                        !(argc > 3 && std::strcmp(argv[3], "hidden") == 0));
    std::fprintf(stderr,
                 "usage: vorn_gui_bench refresh [N] | startup [N] | poll-cpu [SECONDS] | "
                 "trend-redraw [N] | two-lines [SECONDS [ROUNDS]] | silent-line [SECONDS] | "
                 "trend-cpu [SECONDS [hidden]]\n");
    return 2;
}
