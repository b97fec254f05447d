// What the desktop program tells a technician about its windows: stale values
// of an offline window, the file behind a window, the window sizes kept
// between runs, where capture files go and what a log-on granted.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/ODocCommands.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "display/OReportCommands.h"
#include "display/ORptEditView.h"
#include "display/OVORNView.h"
#include "security/OPasswordDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace
{
std::time_t s_now = 0;
std::time_t FixedNow()
{
    return s_now;
}

// Shown in the disabled colours (while the widget itself stays enabled).
bool Greyed(const QWidget* w)
{
    const QPalette& p = w->palette();
    return p.color(QPalette::Active, w->foregroundRole()) ==
           p.color(QPalette::Disabled, w->foregroundRole());
}

QString ClockText(std::time_t t)
{
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss"));
}

QString Documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// A start without a unit on the line: the log-on prompt is refused.
OStartOptions Offline(OShellRun& run)
{
    run.m_bAcceptLogon = false;
    OStartOptions options;
    options.m_bQtInteraction = false;
    options.m_bStartPolling = false;
    return options;
}
} // namespace

class OWindowStateTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        SetWallClock(nullptr);
        OShellRun::ResetGlobals();
    }

    void offlineWindowGreysItsValuesAndSaysHowOld()
    {
        QVERIFY(QApplication::palette().color(QPalette::Active, QPalette::WindowText) !=
                QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
        SetWallClock(&FixedNow);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        CChildFrame* child = run.Active();
        OVORNView* view = child->View();
        OVORNDoc* doc = child->Document();
        const QString live = child->DocumentTitle();
        const QList<QWidget*> values = {view->Control(1147), view->Control(1058),
                                        view->Control(1301), view->Control(1194)};
        QAction* online = run.Frame().Command(CMD_ONLINE);

        s_now = 1765602723;
        PollOnce();
        view->OnTimerTick();
        for (QWidget* w : values)
            QVERIFY2(!Greyed(w), qPrintable(w->objectName()));
        QCOMPARE(child->DocumentTitle(), live);

        online->trigger(); // the user takes the window offline
        for (QWidget* w : values)
            QVERIFY2(Greyed(w), qPrintable(w->objectName()));
        QVERIFY(view->Control(1147)->isEnabled());
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Ticket #"))
                QVERIFY(!Greyed(label)); // the form's fixed texts keep their colour
        QCOMPARE(child->DocumentTitle(),
                 live + QStringLiteral(" (offline, last values %1)").arg(ClockText(s_now)));
        QVERIFY(run.Frame().windowTitle().endsWith(ClockText(s_now) + QLatin1Char(')')));

        online->trigger(); // back online
        for (QWidget* w : values)
            QVERIFY2(!Greyed(w), qPrintable(w->objectName()));
        QCOMPARE(child->DocumentTitle(), live);

        // A poll that loses the unit leaves the window offline; the next tick
        // greys it and names the last poll that read values.
        s_now += 75;
        PollOnce();
        const std::time_t lastGood = s_now;
        s_now += 30;
        doc->m_nConnState = CONN_OFFLINE;
        view->OnTimerTick();
        for (QWidget* w : values)
            QVERIFY2(Greyed(w), qPrintable(w->objectName()));
        QCOMPARE(child->DocumentTitle(),
                 live + QStringLiteral(" (offline, last values %1)").arg(ClockText(lastGood)));
    }

    // Offline by the connection-failed dialog's Offline, after a late poll
    // had already greyed the values, looks as Tools > Online's offline does:
    // the title says since when, and the alarms read last are no longer in
    // the red band as if current. Back online, the band shows again.
    void offlineAfterALatePollLooksAsAnyOffline()
    {
        SetWallClock(&FixedNow);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        CChildFrame* child = run.Active();
        OVORNView* view = child->View();
        OVORNDoc* doc = child->Document();
        const QString live = child->DocumentTitle();

        s_now = 1765602723;
        PollOnce();
        doc->Images().m_CurrentBatch.m_Batch.m_dwAlarms = 1u << 5;
        view->OnTimerTick();
        QVERIFY(!view->AlarmBand()->isHidden());
        QVERIFY(!view->ActiveAlarms().isEmpty());

        // The next poll hangs: the values go grey, the window still online.
        doc->m_Health.PollStarted(Clock().NowMs() - 5000);
        view->OnTimerTick();
        QVERIFY(view->ShowsStaleValues());
        QCOMPARE(child->DocumentTitle(), live);

        // The user answers Offline in the connection-failed dialog.
        doc->m_nConnState = CONN_OFFLINE;
        doc->m_Health.PollEnded(Clock().NowMs(), false);
        view->OnTimerTick();
        QCOMPARE(child->DocumentTitle(),
                 live + QStringLiteral(" (offline, last values %1)").arg(ClockText(s_now)));
        QVERIFY(view->AlarmBand()->isHidden());
        QVERIFY(view->ActiveAlarms().isEmpty());

        // Online again: the unit's alarms come back with its values.
        run.Frame().Command(CMD_ONLINE)->trigger();
        QVERIFY(doc->IsOnline());
        PollOnce();
        doc->Images().m_CurrentBatch.m_Batch.m_dwAlarms = 1u << 5;
        view->OnTimerTick();
        QCOMPARE(child->DocumentTitle(), live);
        QVERIFY(!view->AlarmBand()->isHidden());
    }

    void fileWindowIsTitledByItsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rack 7.mtr"));
        OConfigImage file;
        file.m_Communication.m_nUnitId = 3;
        file.m_Communication.m_nProtocol = 1;
        file.m_Communication.m_nBaudRate = 3; // not the PC's: the window stays offline
        file.m_Communication.m_nParity = 1u;
        std::strcpy(file.m_General.m_szCompanyName, "Quillon");
        std::strcpy(file.m_General.m_szMeterLocation, "Dock 3");
        QVERIFY(file.SaveFile(path.toStdString()));

        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        const QString live = run.Active()->DocumentTitle();
        QCOMPARE(live, QStringLiteral("1 : Harbor Fuel Terminal <Loading rack 1 (simulated)>"));
        run.m_ui.m_messageAnswers.push_back(IDNO);
        CChildFrame* opened = run.App().OpenDocument(path);
        QVERIFY(opened);
        QCOMPARE(opened->Document()->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(opened->DocumentTitle(),
                 QStringLiteral("rack 7.mtr - 3 : Quillon <Dock 3> (not connected)"));
        QCOMPARE(run.Frame().windowTitle(),
                 QStringLiteral("VORN - rack 7.mtr - 3 : Quillon <Dock 3> (not connected)"));
    }

    // The Open and Export PDF dialogs start in the last folder used; the
    // first time, and when that folder is gone, in the documents folder.
    void fileDialogsStartInTheLastFolderUsed()
    {
        OShellRun run;
        QVERIFY(run.Start(Offline(run)));
        QCOMPARE(OVORNApp::RememberedFolder(OVORNApp::kLastFolder), Documents());

        auto dir = std::make_unique<QTemporaryDir>();
        const QString path = dir->filePath(QStringLiteral("unit.mtr"));
        QVERIFY(OConfigImage().SaveFile(path.toStdString()));
        run.m_ui.m_messageAnswers.push_back(IDNO);
        QVERIFY(run.App().OpenDocument(path));
        QCOMPARE(OVORNApp::RememberedFolder(OVORNApp::kLastFolder), dir->path());
        QCOMPARE(run.m_store.ReadString("Settings", "Last Folder").value_or("?"),
                 dir->path().toStdString());

        const QString gone = dir->path();
        dir.reset();
        QCOMPARE(OVORNApp::StoredFolder(OVORNApp::kLastFolder), gone);
        QCOMPARE(OVORNApp::RememberedFolder(OVORNApp::kLastFolder), Documents());
    }

    void exportPdfStartsInTheLastFolderAndRemembersItsOwn()
    {
        QTemporaryDir last;
        QTemporaryDir chosen;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNApp::RememberFolder(OVORNApp::kLastFolder, last.path());
        ORptEditView* view = OReportCommands::ReportView(
            run.Frame().ReportCommands()->OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        QVERIFY(view);
        QString shown;
        const QString pdf = chosen.filePath(QStringLiteral("rack.pdf"));
        WhenModal(
            [&](QWidget* modal)
            {
                auto* dlg = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dlg);
                shown = dlg->directory().absolutePath();
                // Typed as a user would: selectFile leaves the name field
                // alone while it has the focus, which a window that became
                // active first gives it.
                if (QWidget* focused = dlg->focusWidget())
                    focused->clearFocus();
                dlg->selectFile(pdf);
                static_cast<QDialog*>(dlg)->accept(); // as the Save button does
            });
        view->OnFileExportPdf();
        QCOMPARE(shown, last.path());
        QVERIFY(QFile::exists(pdf));
        QCOMPARE(OVORNApp::RememberedFolder(OVORNApp::kLastFolder), chosen.path());
    }

    void mainWindowOpensAtItsLastGeometry()
    {
        OMemorySettingsStore store;
        const QRect chosen(40, 50, 700, 500);
        {
            OShellRun run;
            OStartOptions options = Offline(run);
            options.m_pSettingsStore = &store;
            QVERIFY(run.Start(options));
            // The first run: most of the screen, whatever its size.
            const QRect available = run.Frame().screen()->availableGeometry();
            QCOMPARE(run.Frame().size(), OVORNApp::FirstGeometry(available).size());
            QVERIFY(available.contains(run.Frame().frameGeometry()));
            run.Frame().setGeometry(chosen);
            run.Stop();
        }
        QVERIFY(!store.ReadString("Settings", "Main Window Geometry").value_or("").empty());
        {
            OShellRun run;
            OStartOptions options = Offline(run);
            options.m_pSettingsStore = &store;
            QVERIFY(run.Start(options));
            QCOMPARE(run.Frame().geometry(), chosen);
        }
    }

    void childShowsTheWholeFormWhenTheAreaHoldsIt_data()
    {
        // The MDI area's size against what the child needs for its whole form.
        QTest::addColumn<QSize>("spare");
        QTest::addColumn<bool>("whole");
        QTest::newRow("area just holds the form") << QSize(4, 4) << true;
        QTest::newRow("area much larger") << QSize(600, 500) << true;
        QTest::newRow("area too low") << QSize(4, -40) << false;
        QTest::newRow("area too narrow") << QSize(-40, 400) << false;
    }

    void childShowsTheWholeFormWhenTheAreaHoldsIt()
    {
        QFETCH(QSize, spare);
        QFETCH(bool, whole);
        OShellRun run;
        QVERIFY(run.Start(Offline(run)));
        QMdiArea* mdi = run.Frame().MdiArea();
        CChildFrame* first = run.Active();
        const QSize needed = first->View()->sizeHint().grownBy(first->contentsMargins());
        // Under a real X server the window's own frame settles only after a
        // round trip: correct the size until the area is the one wanted.
        const QSize target = needed + spare;
        for (int i = 0; i < 5 && mdi->viewport()->size() != target; ++i)
        {
            run.Frame().resize(run.Frame().size() + (target - mdi->viewport()->size()));
            QTest::qWait(20);
        }
        const QSize area = mdi->viewport()->size();
        QCOMPARE(area, target);
        if (spare == QSize(4, 4)) // 0.9 of the area alone would cut the form off
            QVERIFY(CChildFrame::InitialGeometry(area).height() < needed.height());

        CChildFrame* child = run.App().NewDocument();
        QVERIFY(child);
        QCoreApplication::processEvents();
        auto* scroll = child->findChild<QScrollArea*>();
        const QSize form = child->View()->sizeHint();
        QCOMPARE(child->geometry(), CChildFrame::InitialGeometry(area, needed));
        QCOMPARE(child->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(child->width(), area.width());
        if (whole)
        {
            QVERIFY2(scroll->viewport()->width() >= form.width() &&
                         scroll->viewport()->height() >= form.height(),
                     qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                    .arg(form.width())
                                    .arg(form.height())
                                    .arg(scroll->viewport()->width())
                                    .arg(scroll->viewport()->height())));
            QVERIFY(child->View()->Zoom() >= 1.0);
        }
        else
        {
            // Too low: all the area's height; too narrow: the documented
            // place. The form is drawn smaller instead of scrolling.
            QCOMPARE(child->height(), spare.height() < 0
                                          ? area.height()
                                          : CChildFrame::InitialGeometry(area).height());
            QVERIFY(child->View()->Zoom() < 1.0);
        }
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->viewport()->rect().contains(child->View()->geometry()));
    }

    void captureGoesToTheChosenFolder()
    {
        QTemporaryDir dir;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommands* commands = run.Frame().DocCommands();
        QStringList asked;
        QString answer;
        commands->m_fnChooseCaptureFolder = [&](const QString& start)
        {
            asked << start;
            return answer;
        };
        QAction* capture = run.Frame().Command(CMD_CAPTURE);

        capture->trigger(); // the user cancels the folder: no capture
        QCOMPARE(asked, QStringList{Documents()});
        QCOMPARE(run.ActiveDoc()->m_bCapture.load(), 0);
        QVERIFY(!capture->isChecked());

        answer = dir.path();
        capture->trigger();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(run.ActiveDoc()->m_bCapture.load(), 1);
        const QString file = dir.filePath(QStringLiteral("meter001.txt"));
        QCOMPARE(run.Frame().MessageText(), QStringLiteral("Capturing to ") + file);
        PollOnce();
        QFile rows(file);
        QVERIFY(rows.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromLatin1(rows.readAll()).count(QLatin1Char('\n')), 4);
        QCOMPARE(run.m_store.ReadString("Settings", "Capture Folder").value_or("?"),
                 dir.path().toStdString());

        // Off and on again, and in a new window: the folder is remembered.
        capture->trigger();
        QCOMPARE(run.ActiveDoc()->m_bCapture.load(), 0);
        CChildFrame* second = run.App().NewDocument();
        QCOMPARE(run.Active(), second);
        capture->trigger();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(second->Document()->m_bCapture.load(), 1);
        QCOMPARE(run.Frame().MessageText(), QStringLiteral("Capturing to ") + file);

        // Tools > Capture Folder... moves it, starting from where it is.
        QTemporaryDir other;
        answer = other.path();
        run.Frame().Command(CMD_CAPTURE_FOLDER)->trigger();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.back(), QDir::cleanPath(dir.path()));
        const QString moved = other.filePath(QStringLiteral("meter001.txt"));
        QCOMPARE(run.Frame().MessageText(), QStringLiteral("Capturing to ") + moved);
        QCOMPARE(run.m_store.ReadString("Settings", "Capture Folder").value_or("?"),
                 other.path().toStdString());
        // Cancelled: the folder stays.
        answer.clear();
        run.Frame().Command(CMD_CAPTURE_FOLDER)->trigger();
        QCOMPARE(QString::fromStdString(second->Document()->CapturePath()), moved);
    }

    void logOnSaysWhatItGranted_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("supervisor") << "super"
                                    << "Access: all levels, all switched inputs";
        QTest::newRow("one level") << "switch"
                                   << "Access: Switch output";
        QTest::newRow("wrong password") << "wrong"
                                        << "Access: none";
    }

    void logOnSaysWhatItGranted()
    {
        QFETCH(QString, password);
        QFETCH(QString, status);
        OShellRun run;
        OStartOptions options = DemoOptions();
        options.m_bQtInteraction = true;
        QVERIFY(run.Start(options));
        run.Frame().SetMessageText(QString(), false);

        OPasswordDlg dlg(TestUnit(), &run.Frame());
        WhenModal(
            [password](QWidget* modal)
            {
                modal->findChild<QLineEdit*>(QStringLiteral("id1297"))->setText(password);
                modal->findChild<QPushButton*>(QStringLiteral("id1"))->click();
                // A password the unit did not take leaves the dialog up.
                if (modal->isVisible())
                    modal->findChild<QPushButton*>(QStringLiteral("id2"))->click();
            });
        dlg.DoModal();
        QCOMPARE(run.Frame().MessageText(), status);
    }
};

QTEST_MAIN(OWindowStateTest)
#include "OWindowStateTest.moc"
