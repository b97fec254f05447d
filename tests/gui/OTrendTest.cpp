// The live trend of a present-values window: the View menu's command, the
// samples the poll cycle leaves for it (without a request more on the line),
// the half-hour window and the once-a-second redraw.
#include "GuiTestSupport.h"
#include "acquisition/OPresentValues.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "config/OConfigImage.h"
#include "display/ORoundAxis.h"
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

#include <cmath>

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

// The window's unit shows the units samples are kept in (bbl/hr, degrees
// C, kg/m3): a sample pushed is drawn as it is.
void InBaseUnits(OShellRun& run)
{
    OCfgGeneral& g = run.ActiveDoc()->Images().m_Config.m_General;
    g.m_nUnitVolume = 1;
    g.m_nUnitTime = 0;
    g.m_nUnitTemperature = 0;
    g.m_nUnitDensity = 0;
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
        // The unit's reading, through base units and back.
        const double reading = doc->Images().m_PresentValues.m_nFlowRate / 100.0;
        QVERIFY2(std::fabs(last.y() - reading) <= 1e-5 * std::fabs(reading),
                 qPrintable(QString::number(last.y())));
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
        InBaseUnits(run);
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

    // The unit's display units change (gal/min to L/min, degrees C to F):
    // the half hour kept is drawn in the new units under the new titles,
    // never relabelled.
    void aChangeOfUnitsConvertsThePointsKept()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        TrendCommand(run)->trigger();
        OTrendView* trend = run.Active()->Trend();
        OVORNDoc* doc = run.ActiveDoc();
        OCfgGeneral& units = doc->Images().m_Config.m_General;
        units.m_nUnitVolume = 0; // gal
        units.m_nUnitTime = 1;   // per minute
        units.m_nUnitTemperature = 0;
        doc->m_Trend.Clear();
        OPresentValues pv;
        pv.m_nFlowRate = 10000; // 100.00 gal/min
        pv.m_fTemperature = 20.0f;
        pv.m_fDensity = 850.0f;
        const int64_t now = Clock().NowMs() + 3600000;
        for (int s = 60; s >= 0; s -= 10)
            doc->m_Trend.Push(TrendSampleOf(now - s * 1000, doc->Images().m_Config, pv));
        trend->Redraw(now);
        QCOMPARE(trend->Title(0), QStringLiteral("Flow rate (gal/min)"));
        QCOMPARE(trend->Series(0)->count(), 7);
        for (const QPointF& p : trend->Series(0)->points())
            QVERIFY(std::fabs(p.y() - 100.0) < 1e-3);

        units.m_nUnitVolume = 4; // L
        units.m_nUnitTemperature = 2;
        QVERIFY(trend->Tick(now + 1000));
        QCOMPARE(trend->Title(0), QStringLiteral("Flow rate (L/min)"));
        QCOMPARE(trend->Title(1), QString::fromUtf8("Temperature (\u00b0F)"));
        QCOMPARE(trend->Series(0)->count(), 7);
        for (const QPointF& p : trend->Series(0)->points())
            QVERIFY2(std::fabs(p.y() - 378.54) < 1e-2, qPrintable(QString::number(p.y())));
        for (const QPointF& p : trend->Series(1)->points())
            QVERIFY2(std::fabs(p.y() - 68.0) < 1e-3, qPrintable(QString::number(p.y())));
        // The axis holds the converted points, in round steps (1, 2 or 5
        // times a power of ten), each tick a whole number of them.
        ORoundAxis* axis = trend->AxisY(0);
        QVERIFY(axis->min() < 378.54 && axis->max() > 378.54);
        const double mantissa = axis->Step() / std::pow(10.0, std::floor(std::log10(axis->Step())));
        QVERIFY2(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                     std::fabs(mantissa - 5) < 1e-9,
                 qPrintable(QString::number(axis->Step())));
        QVERIFY(axis->TickLabels().size() >= 2);
        for (const QString& label : axis->TickLabels())
        {
            const double ticks = label.toDouble() / axis->Step();
            QVERIFY2(std::fabs(ticks - std::round(ticks)) < 1e-6, qPrintable(label));
        }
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
        InBaseUnits(run);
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
