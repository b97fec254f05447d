// View > Line Statistics and Log Frames to File...: the window shows the
// line's counters and its turnaround histogram, live, and Reset starts them
// afresh; the frame log gets every frame the demonstration's polls send and
// receive until it is stopped.
#include "GuiTestSupport.h"
#include "comm/OLineStats.h"
#include "comm/OLineStatsWnd.h"
#include "comm/OLineToolsCommands.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class OLineToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void statisticsWindowShowsTheCountersAndTheHistogram()
    {
        OLineStats stats;
        for (int i = 0; i < 12; ++i)
            stats.CountRequest();
        for (double ms : {14.0, 15.0, 15.0, 16.0, 18.0, 17.0, 15.0, 14.0, 16.0, 601.0})
            stats.CountAnswer(ms);
        stats.CountTimeout();
        stats.CountRetry();
        stats.CountCheckError();
        stats.CountRetry();
        stats.SetBytes(96, 72);

        OLineStatsWnd wnd(stats);
        wnd.SetResponseTimeoutMs(200);
        wnd.Refresh();
        auto value = [&](const char* name) { return wnd.Value(QString::fromLatin1(name))->text(); };
        QCOMPARE(value("requests"), QStringLiteral("12"));
        QCOMPARE(value("answered"), QStringLiteral("10"));
        QCOMPARE(value("timeouts"), QStringLiteral("1"));
        QCOMPARE(value("check_errors"), QStringLiteral("1"));
        QCOMPARE(value("exceptions"), QStringLiteral("0"));
        QCOMPARE(value("late_replies"), QStringLiteral("0"));
        QCOMPARE(value("retries"), QStringLiteral("2"));
        QCOMPARE(value("bytes_out"), QStringLiteral("96"));
        QCOMPARE(value("bytes_in"), QStringLiteral("72"));
        QCOMPARE(value("turnaround"),
                 QStringLiteral("min 14.0 ms, median 15.5 ms, p95 601.0 ms, max 601.0 ms"));
        QCOMPARE(value("verdict"), QStringLiteral("noisy line: 8 % check errors: look at "
                                                  "termination and grounding"));

        // Every answer is in the histogram, in bands of round width.
        QBarSet* bars = wnd.HistogramSet();
        qreal total = 0;
        for (int i = 0; i < bars->count(); ++i)
            total += bars->at(i);
        QCOMPARE(total, qreal(10));
        QVERIFY(bars->count() <= OLineStatsWnd::kHistogramBins);
        const QStringList bands = wnd.HistogramAxis()->categories();
        QCOMPARE(bands.size(), bars->count());
        QCOMPARE(bands.first(), QStringLiteral("0")); // 0 to 50 ms
        QCOMPARE(bars->at(0), qreal(9));
        QCOMPARE(bands.last(), QStringLiteral("600"));
        QCOMPARE(bars->at(bars->count() - 1), qreal(1));

        // Live: the timer runs, and what the line counts next shows.
        QVERIFY(wnd.RefreshTimer()->isActive());
        stats.CountRequest();
        stats.CountAnswer(15);
        QTRY_COMPARE(value("requests"), QStringLiteral("13"));
        total = 0;
        for (int i = 0; i < bars->count(); ++i)
            total += bars->at(i);
        QCOMPARE(total, qreal(11));

        // Reset starts afresh, the byte counts included.
        auto* reset = wnd.findChild<QPushButton*>(QStringLiteral("statReset"));
        QVERIFY(reset);
        reset->click();
        QCOMPARE(value("requests"), QStringLiteral("0"));
        QCOMPARE(value("bytes_out"), QStringLiteral("0"));
        QCOMPARE(value("turnaround"), QStringLiteral("none measured"));
        QCOMPARE(value("verdict"), QStringLiteral("no requests yet"));
        QCOMPARE(wnd.HistogramSet()->count(), 0);
    }

    // A unit away for a while: every answer came within 9 ms, then nothing
    // for a spell (timeouts, retries) and its queued replies late when it
    // came back. That is no slow unit to raise the Response timeout for.
    void verdictAfterAnOutageBlamesNoSlowUnit()
    {
        OLineStats stats;
        for (int i = 0; i < 40; ++i)
        {
            stats.CountRequest();
            stats.CountAnswer(i % 2 ? 9.0 : 7.0);
        }
        for (int i = 0; i < 20; ++i)
        {
            stats.CountRequest();
            stats.CountTimeout();
            stats.CountRetry();
        }
        for (int i = 0; i < 4; ++i)
            stats.CountLateReply();
        for (int i = 0; i < 40; ++i)
        {
            stats.CountRequest();
            stats.CountAnswer(8.0);
        }
        OLineStatsWnd wnd(stats);
        wnd.SetResponseTimeoutMs(200);
        wnd.Refresh();
        const QString verdict = wnd.Value(QStringLiteral("verdict"))->text();
        QVERIFY2(!verdict.contains(QStringLiteral("slow unit")), qPrintable(verdict));
        QCOMPARE(verdict, QStringLiteral("missed replies: 20 % of the requests went unanswered: "
                                         "look at the wiring, the RS-485 direction (RTS) and "
                                         "other masters on the line"));
    }

    void viewMenuOpensTheStatisticsOfTheLineAndLogsItsFrames()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        auto* commands = run.Frame().findChild<OLineToolsCommands*>();
        QVERIFY(commands);
        QMenu* view = nullptr;
        for (QAction* menu : run.Frame().menuBar()->actions())
            if (menu->text() == QStringLiteral("&View"))
                view = menu->menu();
        QVERIFY(view);
        QVERIFY(view->actions().contains(commands->StatisticsAction()));
        QVERIFY(view->actions().contains(commands->LogFramesAction()));
        QCOMPARE(commands->StatisticsAction()->objectName(), QStringLiteral("cmdLineStatistics"));
        QCOMPARE(commands->LogFramesAction()->objectName(), QStringLiteral("cmdLogFrames"));

        // The window reads the program's line: a poll shows in it.
        commands->StatisticsAction()->trigger();
        OLineStatsWnd* wnd = commands->StatisticsWindow();
        QVERIFY(wnd && wnd->isVisible());
        QVERIFY(wnd->findChild<QLabel*>(QStringLiteral("statLine"))
                    ->text()
                    .contains(QString::fromStdString(g_Modbus.OpenDevice())));
        const qulonglong before = wnd->Value(QStringLiteral("requests"))->text().toULongLong();
        PollOnce();
        wnd->Refresh();
        QVERIFY(wnd->Value(QStringLiteral("requests"))->text().toULongLong() > before);

        // Frames are logged from the start until the log is stopped.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.log"));
        QVERIFY(commands->StartFrameLog(path));
        QVERIFY(commands->LogFramesAction()->isChecked());
        PollOnce();
        commands->StopFrameLog();
        QVERIFY(!commands->LogFramesAction()->isChecked());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("# vorn-mmi frame log begun ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("# ") +
                                    QString::fromStdString(g_Modbus.OpenDevice())));
        QVERIFY(lines[2].contains(QStringLiteral(" TX  3A "))); // the demonstration talks ASCII
        QVERIFY(lines[3].contains(QStringLiteral(" RX  3A ")));
        const int logged = lines.size();
        PollOnce();
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(),
            logged);

        // A file that cannot be logged to says why and leaves the command off.
        QVERIFY(!commands->StartFrameLog(dir.path()));
        QVERIFY(!commands->LogFramesAction()->isChecked());
        QVERIFY(run.m_ui.Shown().back().m_strText.find("The frames cannot be logged: ") == 0);

        // A log still running when the program ends is closed with it.
        QVERIFY(commands->StartFrameLog(path));
        run.Stop();
        QVERIFY(!g_Modbus.IsOpen());
    }
};

QTEST_MAIN(OLineToolsTest)
#include "OLineToolsTest.moc"
