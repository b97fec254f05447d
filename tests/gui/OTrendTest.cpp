// The live trend of a present-values window: the View menu's command, the
// samples the poll cycle leaves for it (without a request more on the line),
// the half-hour window and the once-a-second redraw.
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "display/OTrendView.h"
#include "display/OVORNView.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QChartView>
#include <QLineSeries>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QValueAxis>
#include <QtTest>

namespace
{
QAction* TrendCommand(OShellRun& run)
{
    return run.Frame().findChild<QAction*>(QStringLiteral("cmdTrend"));
}

uint64_t Requests(OShellRun& run)
{
    return run.App().DemoServer()->Stats().m_nRequests;
}

// Requests on the line for a number of poll cycles.
uint64_t RequestsFor(OShellRun& run, int cycles)
{
    const uint64_t before = Requests(run);
    for (int i = 0; i < cycles; ++i)
        PollOnce();
    return Requests(run) - before;
}
} // namespace

class OTrendTest : public QObject
{
    Q_OBJECT

private slots:
    void viewCommandTogglesTheActiveWindowsTrend()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* trend = TrendCommand(run);
        QVERIFY(trend);
        QVERIFY(trend->isCheckable());
        // In the View menu, after the items that were there before it.
        QMenu* view = nullptr;
        for (QAction* menu : run.Frame().menuBar()->actions())
            if (menu->text() == QStringLiteral("&View"))
                view = menu->menu();
        QVERIFY(view);
        const QList<QAction*> items = view->actions();
        QVERIFY(items.contains(trend));
        QVERIFY(items.indexOf(trend) > items.indexOf(run.Frame().Command(CMD_ALARM_LIST)));

        CChildFrame* first = run.Active();
        CChildFrame* second = run.App().NewDocument();
        QVERIFY(second && second != first);
        QCOMPARE(run.Active(), second);
        run.Frame().UpdateCommandUI();
        QVERIFY(trend->isEnabled());
        QVERIFY(!trend->isChecked());

        // A window just wide enough for its form, in an area with room beside it.
        run.Frame().resize(1800, 1300);
        QApplication::processEvents();
        QVERIFY(run.Frame().MdiArea()->viewport()->width() > 1500);
        second->setGeometry(0, 0, second->View()->width() + 40, second->View()->height() + 80);
        QApplication::processEvents();
        const int narrow = second->width();

        trend->trigger();
        QApplication::processEvents();
        QVERIFY(second->IsTrendShown());
        QVERIFY(!first->IsTrendShown());
        QVERIFY(trend->isChecked());
        QVERIFY(second->Trend()->isVisible());
        // The frame grew for the trend and the form keeps its width beside
        // it: no sideways scrolling.
        QVERIFY(second->width() > narrow);
        auto* scroll = second->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->width() >= second->View()->width());

        // The command follows the active window.
        run.Frame().MdiArea()->setActiveSubWindow(first);
        run.Frame().UpdateCommandUI();
        QVERIFY(!trend->isChecked());
        trend->trigger();
        QVERIFY(first->IsTrendShown());
        QVERIFY(second->IsTrendShown());
        trend->trigger();
        QVERIFY(!first->IsTrendShown());
        QVERIFY(first->Trend()->isHidden());
        QVERIFY(!first->Trend()->IsTimerActive()); // hidden: no redraws
        QVERIFY(second->IsTrendShown());
        QVERIFY(second->Trend()->IsTimerActive());
    }

    void pollCyclesFeedTheTrendWithoutExtraRequests()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        const uint64_t alone = RequestsFor(run, 3);
        QVERIFY(alone >= 3);
        const size_t kept = doc->m_Trend.Size();
        QCOMPARE(kept, size_t(3)); // one sample a successful poll

        TrendCommand(run)->trigger();
        OTrendView* trend = run.Active()->Trend();
        QVERIFY(trend && trend->isVisible());
        QCOMPARE(RequestsFor(run, 3), alone); // the trend asks the unit nothing
        QCOMPARE(doc->m_Trend.Size(), kept + 3);

        trend->Redraw(Clock().NowMs());
        QLineSeries* flow = trend->Series(0);
        QCOMPARE(flow->count(), 6);
        const QPointF last = flow->at(5);
        QVERIFY(last.x() <= 0 && last.x() > -1);
        QCOMPARE(last.y(), double(float(doc->Images().m_PresentValues.m_nFlowRate / 100.0)));
        const OTrendUnits units = TrendUnitsOf(doc->Images().m_Config);
        QCOMPARE(trend->Title(0),
                 QStringLiteral("Flow rate (%1)").arg(QString::fromStdString(units.m_strFlowRate)));
        QCOMPARE(
            trend->Title(1),
            QStringLiteral("Temperature (%1)").arg(QString::fromStdString(units.m_strTemperature)));
        QCOMPARE(trend->Title(2),
                 QStringLiteral("Density (%1)").arg(QString::fromStdString(units.m_strDensity)));
        // The titles stand above the plots, where their width is the chart's.
        for (int q = 0; q < OTrendView::kQuantities; ++q)
        {
            QVERIFY(trend->AxisY(q)->titleText().isEmpty());
            QVERIFY(QFontMetrics(trend->ChartView(q)->chart()->titleFont())
                        .horizontalAdvance(trend->Title(q)) < trend->ChartView(q)->width());
        }
        for (int q = 0; q < OTrendView::kQuantities; ++q)
        {
            QCOMPARE(trend->Series(q)->count(), 6);
            const double y = trend->Series(q)->at(5).y();
            QVERIFY(y >= trend->AxisY(q)->min() && y <= trend->AxisY(q)->max());
        }

        // An offline document is not polled: nothing is added.
        doc->m_nConnState = CONN_OFFLINE;
        PollOnce();
        QCOMPARE(doc->m_Trend.Size(), kept + 3);
    }

    void redrawsAtMostOnceASecond()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        TrendCommand(run)->trigger();
        OTrendView* trend = run.Active()->Trend();
        const int64_t t0 = Clock().NowMs();
        trend->Redraw(t0);
        const int drawn = trend->RedrawCount();

        // Quick feeds within the second: no redraw.
        for (int i = 1; i <= 9; ++i)
        {
            PollOnce();
            QVERIFY(!trend->Tick(t0 + 100 * i));
        }
        QCOMPARE(trend->RedrawCount(), drawn);
        QCOMPARE(trend->Series(0)->count(), 0);
        // A second after the last redraw: one redraw with all of them.
        QVERIFY(trend->Tick(t0 + 1000));
        QVERIFY(!trend->Tick(t0 + 1000));
        QVERIFY(!trend->Tick(t0 + 1999));
        QCOMPARE(trend->RedrawCount(), drawn + 1);
        QCOMPARE(trend->Series(0)->count(), 9);
        // Samples on show slide on with time even with nothing new.
        QVERIFY(trend->Tick(t0 + 2000));

        // Hidden, it neither ticks nor redraws.
        TrendCommand(run)->trigger();
        QVERIFY(!trend->IsTimerActive());
        PollOnce();
        QVERIFY(!trend->Tick(t0 + 10000));
        QCOMPARE(trend->RedrawCount(), drawn + 2);
        // Shown again: the timer runs and what came meanwhile is drawn.
        TrendCommand(run)->trigger();
        QVERIFY(trend->IsTimerActive());
        QVERIFY(trend->Tick(t0 + 10000));
        QCOMPARE(trend->Series(0)->count(), 10);
    }

    void samplesOlderThanHalfAnHourLeaveTheChart()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        TrendCommand(run)->trigger();
        OTrendView* trend = run.Active()->Trend();
        OTrendRing& ring = run.ActiveDoc()->m_Trend;
        const int64_t now = Clock().NowMs() + 3600000;
        // One sample a minute for 40 minutes, the oldest ten too old.
        for (int m = 40; m >= 0; --m)
            ring.Push(OTrendSample{now - m * 60000, float(m), 20.0f, 800.0f});
        trend->Redraw(now);
        for (int q = 0; q < OTrendView::kQuantities; ++q)
        {
            QLineSeries* series = trend->Series(q);
            QCOMPARE(series->count(), 30);
            QCOMPARE(series->at(0).x(), -29.0);
            QCOMPARE(series->at(29).x(), 0.0);
        }
        QCOMPARE(trend->Series(0)->at(0).y(), 29.0);
        // A flat line still gets a range around it.
        QVERIFY(trend->AxisY(1)->min() < 20.0 && trend->AxisY(1)->max() > 20.0);
        // Half an hour later nothing is left to show.
        trend->Redraw(now + OTrendRing::kWindowMs);
        QCOMPARE(trend->Series(0)->count(), 0);
    }

    // Where the unit gave no values for a while the line stops and starts
    // again after the gap; a lone value between two gaps shows as a dot.
    void gapsAreNotDrawnAcross()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        TrendCommand(run)->trigger();
        OTrendView* trend = run.Active()->Trend();
        OTrendRing& ring = run.ActiveDoc()->m_Trend;
        ring.Clear();
        const int64_t now = Clock().NowMs() + 3600000;
        // One a second from ten to five minutes ago, one poll answered four
        // minutes ago, then the last two minutes.
        for (int64_t s = 600; s >= 300; --s)
            ring.Push(OTrendSample{now - s * 1000, float(s), 20.0f, 800.0f});
        ring.Push(OTrendSample{now - 240 * 1000, 240.0f, 20.0f, 800.0f});
        for (int64_t s = 120; s >= 0; --s)
            ring.Push(OTrendSample{now - s * 1000, float(s), 20.0f, 800.0f});
        trend->Redraw(now);
        for (int q = 0; q < OTrendView::kQuantities; ++q)
        {
            QCOMPARE(trend->SegmentCount(q), 3);
            QLineSeries* before = trend->Segment(q, 0);
            QLineSeries* lone = trend->Segment(q, 1);
            QLineSeries* after = trend->Segment(q, 2);
            QCOMPARE(before->at(before->count() - 1).x(), -5.0);
            QCOMPARE(lone->count(), 1);
            QCOMPARE(lone->at(0).x(), -4.0);
            QVERIFY(lone->pointsVisible());
            QCOMPARE(after->at(0).x(), -2.0);
            QCOMPARE(after->at(after->count() - 1).x(), 0.0);
            QVERIFY(!after->pointsVisible());
        }
        // The gaps slide out with time: one line again.
        trend->Redraw(now + 28 * 60000);
        QCOMPARE(trend->SegmentCount(0), 1);
        QCOMPARE(trend->Series(0)->count(), 120); // the oldest is on the edge, out
    }
};

QTEST_MAIN(OTrendTest)
#include "OTrendTest.moc"
