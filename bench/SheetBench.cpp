// Timings of the configuration sheet, run by hand (not a test):
//
//   vorn_sheet_bench open [BAUD]     opening the sheet on a live unit with its
//                                    download (the Download button's transfer)
//                                    from a simulated unit paced at BAUD
//                                    (19200 by default), against the time the
//                                    bytes need on the wire
//   vorn_sheet_bench switch [N]      leaving one page (its checks) and loading
//                                    the next, N times round every page:
//                                    mean and worst per switch (offscreen)
#include "BenchProcess.h"
#include "BenchUnit.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterDef.h"
#include "config/OSheet.h"
#include "sim/OSimServer.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

int Open(int argc, char** argv, int baud)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OSimServer server;
    if (!StartUnit(server, false, baud) || !ConnectRtu(server, baud))
        return 1;
    const uint64_t w0 = BenchLine().BytesWritten(), r0 = BenchLine().BytesRead();
    const double t0 = BenchNow();
    DownloadConfiguration(BenchUnit(), RC_CONFIG);
    OSheet sheet(BenchUnit(), QStringLiteral("Configuration"));
    sheet.show();
    app.processEvents();
    const double elapsed = BenchNow() - t0;
    const uint64_t bytes = (BenchLine().BytesWritten() - w0) + (BenchLine().BytesRead() - r0);
    const double wire = double(bytes) * 10.0 / baud;
    std::printf("sheet open with download at %d baud: %llu bytes, wire %.3f s, elapsed %.3f s, "
                "ratio %.3f%s\n",
                baud, static_cast<unsigned long long>(bytes), wire, elapsed, elapsed / wire,
                BenchUnit().IsOnline() ? "" : " (FAILED)");
    sheet.reject();
    BenchLine().Disconnect();
    server.Stop();
    return 0;
}

int Switch(int argc, char** argv, int rounds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OSheet sheet(BenchUnit(), QStringLiteral("Configuration"));
    sheet.show();
    app.processEvents();
    double total = 0, worst = 0;
    int switches = 0;
    for (int r = 0; r < rounds; ++r)
        for (int page = 0; page < sheet.PageCount(); ++page)
        {
            const int next = (sheet.GetActiveIndex() + 1) % sheet.PageCount();
            const double t0 = BenchNow();
            if (!sheet.SetActivePage(next))
            {
                std::fprintf(stderr, "page %d refused to be left\n", sheet.GetActiveIndex());
                return 1;
            }
            app.processEvents(); // the repaint of the new page
            const double dt = BenchNow() - t0;
            total += dt;
            worst = std::max(worst, dt);
            ++switches;
        }
    std::printf("page switch over %d pages: mean %.3f ms, worst %.3f ms over %d switches\n",
                sheet.PageCount(), total / switches * 1e3, worst * 1e3, switches);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "open") == 0)
        return Open(argc, argv, argc >= 3 ? std::atoi(argv[2]) : 19200);
    if (argc >= 2 && std::strcmp(argv[1], "switch") == 0)
        return Switch(argc, argv, argc >= 3 ? std::atoi(argv[2]) : 50);
    std::fputs("usage: vorn_sheet_bench open [BAUD] | switch [N]\n", stderr);
    return 2;
}
