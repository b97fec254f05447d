// A present-values window on common screens: the form and the trend side by
// side without a scroll bar, the form drawn as large as its window holds it,
// and the alarm band with the simulated unit's own alarms.
//
// With VORN_LAYOUT_GRABS set to a folder, the main window of every size is
// saved there as a picture (run on a real X display to look at them).
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "app/OVORNApp.h"
#include "display/OTrendView.h"
#include "display/OVORNView.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QtTest>

#include <cmath>

namespace
{
QAction* TrendCommand(OShellRun& run)
{
    return run.Frame().findChild<QAction*>(QStringLiteral("cmdTrend"));
}

// The main window as a first run on a screen of that size opens it.
void OpenOnScreen(OShellRun& run, const QSize& screen)
{
    const QSize size = OVORNApp::FirstGeometry(QRect(QPoint(0, 0), screen)).size();
    // Under a real X server the window's own frame settles only after a
    // round trip: correct until the size is the one wanted.
    for (int i = 0; i < 5 && run.Frame().size() != size; ++i)
    {
        run.Frame().resize(size);
        QTest::qWait(20);
    }
    QCoreApplication::processEvents();
}

void Grab(OShellRun& run, const QString& name)
{
    const QString folder = qEnvironmentVariable("VORN_LAYOUT_GRABS");
    if (!folder.isEmpty())
        run.Frame().grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The form shows whole: no scroll bar, the view inside the scroll area.
bool FormShowsWhole(CChildFrame* child)
{
    auto* scroll = child->findChild<QScrollArea*>();
    return !scroll->verticalScrollBar()->isVisible() &&
           !scroll->horizontalScrollBar()->isVisible() &&
           scroll->viewport()->rect().contains(child->View()->geometry());
}

// Logs the simulated unit on, as the Enter Password command does.
void LogOn(OShellRun& run, const char* password)
{
    run.m_ui.m_passwordAnswers.push_back({IDOK, password});
    run.Frame().Command(CMD_ENTER_PASSWORD)->trigger();
}

// Writes the unit's maximum temperature alarm limit (degrees C).
bool SetMaxTemperature(OVORNDoc& doc, float limit)
{
    ODocCommandBracket bracket(doc);
    TestUnit().Images().m_Config.m_AlarmLimits.m_fMaxTemperature = limit;
    return g_Modbus.WriteRegisters(TestUnit(), 5007, 2);
}
} // namespace

class OWindowLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void formAndTrendFitTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void formAndTrendFitTheScreen()
    {
        QFETCH(QSize, screen);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OpenOnScreen(run, screen);
        QMdiArea* mdi = run.Frame().MdiArea();
        // A window opened on that screen, as the technician opens one.
        CChildFrame* child = run.App().NewDocument();
        QVERIFY(child);
        QCoreApplication::processEvents();
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        Grab(run, QStringLiteral("form-") + size);
        QVERIFY(mdi->viewport()->rect().contains(child->geometry()));
        QVERIFY(FormShowsWhole(child));
        const QSize natural = child->View()->sizeHint();
        // Where the screen has room the form is drawn at least at its own
        // size; where it has not, smaller rather than cut off.
        if (mdi->viewport()->height() >= natural.height() + 60)
            QVERIFY(child->View()->Zoom() >= 1.0);

        // The width beyond the form is the trend's: a wide screen shows it
        // from the start, beside the form.
        QVERIFY(child->IsTrendShown());
        run.Frame().UpdateCommandUI();
        QVERIFY(TrendCommand(run)->isChecked());

        // Ten minutes of values with a gap of two in them, to look at.
        OTrendRing& ring = child->Document()->m_Trend;
        const int64_t now = Clock().NowMs();
        for (int64_t s = 600; s >= 0; --s)
            if (s < 360 || s > 480)
                ring.Push(OTrendSample{now - s * 1000, float(220 + 10 * std::sin(s / 30.0)),
                                       float(19.5 + s / 600.0), float(841 + s / 100.0)});
        QCoreApplication::processEvents();
        child->Trend()->Redraw(now);
        QCoreApplication::processEvents();
        Grab(run, QStringLiteral("trend-") + size);
        QVERIFY(child->IsTrendShown());
        QVERIFY(mdi->viewport()->rect().contains(child->geometry()));
        QVERIFY(FormShowsWhole(child));
        // The trend beside the form, at least as wide as its smallest, and
        // the two take the window's whole width between them.
        OTrendView* trend = child->Trend();
        auto* scroll = child->findChild<QScrollArea*>();
        QVERIFY(trend->width() >= trend->minimumSizeHint().width());
        QVERIFY(trend->geometry().left() >= scroll->geometry().right());
        const auto* splitter = child->findChild<QSplitter*>();
        QCOMPARE(scroll->width() + splitter->handleWidth() + trend->width(), splitter->width());
        QVERIFY(scroll->width() <= child->View()->width() + 4);
        // Every chart shows its whole title.
        for (int q = 0; q < OTrendView::kQuantities; ++q)
            QVERIFY(trend->ChartView(q)->height() >= trend->ChartView(q)->minimumHeight());

        // Hidden: the form takes the room back, and the next window opens
        // without the trend, as the user left it.
        const double beside = child->View()->Zoom();
        TrendCommand(run)->trigger();
        QCoreApplication::processEvents();
        QVERIFY(!child->IsTrendShown());
        QVERIFY(child->View()->Zoom() >= beside);
        QVERIFY(FormShowsWhole(child));
        CChildFrame* next = run.App().NewDocument();
        QCoreApplication::processEvents();
        QVERIFY(!next->IsTrendShown());
        TrendCommand(run)->trigger();
        QVERIFY(next->IsTrendShown());
        QVERIFY(OVORNApp::TrendBesideForm());
    }

    // Window > Cascade overlaps the windows, each as large as the area
    // leaves it below the captions of those behind: none shrinks to a
    // corner of the area.
    void cascadeKeepsTheWindowsLarge()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OpenOnScreen(run, QSize(1366, 768));
        run.App().NewDocument();
        run.App().NewDocument();
        QCoreApplication::processEvents();
        run.Frame().Command(CMD_WINDOW_CASCADE)->trigger();
        QCoreApplication::processEvents();
        QMdiArea* mdi = run.Frame().MdiArea();
        const QSize area = mdi->viewport()->size();
        const QList<QMdiSubWindow*> windows = mdi->subWindowList(QMdiArea::StackingOrder);
        QCOMPARE(windows.size(), qsizetype(3));
        for (int i = 0; i < windows.size(); ++i)
        {
            const QRect g = windows[i]->geometry();
            QVERIFY2(g.width() >= area.width() * 0.8 && g.height() >= area.height() * 0.7,
                     qPrintable(QStringLiteral("%1x%2").arg(g.width()).arg(g.height())));
            if (i > 0)
                QVERIFY(g.top() > windows[i - 1]->geometry().top());
        }
        QCOMPARE(mdi->activeSubWindow(), windows.back());
    }

    // The band names the unit's active alarms and goes when they clear.
    void alarmBandShowsTheUnitsAlarms()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OpenOnScreen(run, QSize(1366, 768));
        CChildFrame* child = run.Active();
        OVORNDoc* doc = child->Document();
        OVORNView* view = child->View();
        QLabel* band = view->AlarmBand();
        PollOnce();
        view->Refresh();
        QVERIFY(band->isHidden());
        const int formTop = view->Control(1227)->geometry().top();

        // A maximum temperature below the process's: the unit raises the alarm.
        LogOn(run, "super");
        QVERIFY(SetMaxTemperature(*doc, 5.0f));
        PollOnce();
        view->Refresh();
        QVERIFY(!band->isHidden());
        QCOMPARE(band->text(), QStringLiteral("Active alarm: Max Temperature"));
        QVERIFY(view->ActiveAlarms().contains(QStringLiteral("Max Temperature")));
        // The band has its own room: the form did not move for it.
        QCOMPARE(view->Control(1227)->geometry().top(), formTop);
        QVERIFY(FormShowsWhole(child));
        Grab(run, QStringLiteral("alarm-band"));

        QVERIFY(SetMaxTemperature(*doc, 60.0f));
        PollOnce();
        view->Refresh();
        QVERIFY(band->isHidden());
    }
};

QTEST_MAIN(OWindowLayoutTest)
#include "OWindowLayoutTest.moc"
