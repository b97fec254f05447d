// The commands of a present-values window against simulated units on a
// pseudo-terminal: unit addresses and titles, two windows on one line, going
// online and offline, opening configuration files, and the capture file.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OCaptureFile.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "comm/OPcComSettingsDlg.h"
#include "display/OVORNView.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace
{
QString Title(CChildFrame* frame)
{
    return frame->DocumentTitle();
}

QString NamesTitle(int unit)
{
    return QStringLiteral("%1 : Harbor Fuel Terminal <Loading rack %1 (simulated)>").arg(unit);
}

// Runs the PC settings command with the unit ID typed into the dialog.
void ChangeUnitId(OShellRun& run, int unit)
{
    WhenModal(
        [unit](QWidget* dlg)
        {
            dlg->findChild<QLineEdit*>(QStringLiteral("id1052"))->setText(QString::number(unit));
            dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click();
        });
    run.Frame().Command(CMD_PC_SETTINGS)->trigger();
}

// Time passes virtually: a unit that does not answer costs no real seconds.
// (Only where no answer is expected: a live reply gets just a moment.)
class OVirtualTime
{
public:
    OVirtualTime() : m_pPrevious(SetClock(&m_clock)) {}
    ~OVirtualTime() { SetClock(m_pPrevious); }

private:
    OVirtualClock m_clock{1};
    OClock* m_pPrevious;
};
} // namespace

class ODocCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void unitChangeRereadsTheConfiguration_data()
    {
        QTest::addColumn<int>("unit");
        QTest::newRow("unit 2") << 2;
        QTest::newRow("unit 7") << 7;
    }

    // Two windows on one line: the second one moves to another unit; each
    // poll reads the right unit and nothing leaks between the windows.
    void unitChangeRereadsTheConfiguration()
    {
        QFETCH(int, unit);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions({1, unit})));
        CChildFrame* first = run.Active();
        OVORNDoc* doc1 = first->Document();
        QCOMPARE(doc1->m_nConnState.load(), int(CONN_ONLINE));
        QCOMPARE(Title(first), NamesTitle(1));

        // A second window while the first is online: prompted, same unit.
        CChildFrame* second = run.App().NewDocument();
        QVERIFY(second);
        OVORNDoc* doc2 = second->Document();
        QCOMPARE(run.m_nPrompts, 2);
        QCOMPARE(doc2->m_iPcUnitId.load(), 1);
        QCOMPARE(doc2->m_nConnState.load(), int(CONN_ONLINE));
        QCOMPARE(run.Active(), second);

        ChangeUnitId(run, unit);
        QCOMPARE(doc2->m_iPcUnitId.load(), unit);
        QCOMPARE(Title(second), QStringLiteral("Unit %1").arg(unit));

        TestUnit().Images().m_CurrentBatch.m_Batch.m_nTicket = 4242; // the globals between polls
        PollOnce();
        QCOMPARE(doc2->m_bConfigChanged.load(), 1);
        second->View()->OnTimerTick();
        QCOMPARE(doc2->m_bConfigChanged.load(), 0);
        QCOMPARE(Title(second), NamesTitle(unit));
        PollOnce();

        QCOMPARE(int(doc1->Images().m_CurrentBatch.m_Batch.m_nTicket), 1210);
        QCOMPARE(int(doc2->Images().m_CurrentBatch.m_Batch.m_nTicket), 1200 + 10 * unit);
        QCOMPARE(int(doc1->Images().m_Config.m_Communication.m_nUnitId), 1);
        QCOMPARE(int(doc2->Images().m_Config.m_Communication.m_nUnitId), unit);
        QCOMPARE(Title(first), NamesTitle(1));
        QCOMPARE(int(TestUnit().Images().m_CurrentBatch.m_Batch.m_nTicket), 4242);
        QCOMPARE(doc1->m_bConfigChanged.load(), 0);
    }

    void offlineInOneWindowKeepsTheLineForTheOther()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        CChildFrame* first = run.Active();
        CChildFrame* second = run.App().NewDocument();
        QAction* online = run.Frame().Command(CMD_ONLINE);
        run.Frame().UpdateCommandUI();
        QVERIFY(online->isChecked());

        online->trigger(); // the second window goes offline
        QCOMPARE(second->Document()->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(first->Document()->m_nConnState.load(), int(CONN_ONLINE));
        QCOMPARE(g_Modbus.m_bConnected.load(), 1);
        QVERIFY(!online->isChecked());
        run.Frame().UpdatePanes();
        QCOMPARE(run.Frame().Pane(PANE_CONNECTION)->text(), QStringLiteral("OFFLINE"));

        run.Frame().MdiArea()->setActiveSubWindow(first);
        run.Frame().UpdateCommandUI();
        QVERIFY(online->isChecked());
        online->trigger(); // the last online window: the port closes
        QCOMPARE(first->Document()->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(g_Modbus.m_bConnected.load(), 0);

        first->SetDocumentTitle(QStringLiteral("stale"));
        online->trigger(); // back online: configuration read, title set
        QCOMPARE(first->Document()->m_nConnState.load(), int(CONN_ONLINE));
        QCOMPARE(g_Modbus.m_bConnected.load(), 1);
        QCOMPARE(Title(first), NamesTitle(1));
        QVERIFY(online->isChecked());
    }

    // The desktop program reaches a unit behind a serial device server: the
    // port's device is a tcp:// address in the saved settings.
    void reachesAUnitBehindADeviceServer()
    {
        OSimServer server;
        OSimServer::OLine line;
        line.m_bAscii = true;
        line.m_nBaud = 19200;
        line.m_nParity = 1;
        server.SetLine(line);
        server.AddUnit(1);
        QVERIFY(server.Listen("127.0.0.1", 0));
        QVERIFY(server.Start());
        const std::string savedPath = PortDevicePath(1);

        OShellRun run;
        run.m_store.WriteString("Com Settings", "Baud Rate", "4");
        run.m_store.WriteString("Com Settings", "Device 2", server.DevicePath());
        OStartOptions options;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        QCOMPARE(g_Modbus.OpenDevice(), server.DevicePath());
        QCOMPARE(run.ActiveDoc()->m_nConnState.load(), int(CONN_ONLINE));
        QCOMPARE(Title(run.Active()), NamesTitle(1)); // the configuration came over TCP
        PollOnce();
        QCOMPARE(run.ActiveDoc()->m_nConnState.load(), int(CONN_ONLINE));
        QVERIFY(server.Stats().m_nRequests >= 3);
        run.Stop();
        SetPortDevicePath(1, savedPath);
    }

    void goingOnlineToASilentUnitStaysOffline()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* online = run.Frame().Command(CMD_ONLINE);
        online->trigger();
        ChangeUnitId(run, 9); // nobody answers at 9
        QCOMPARE(Title(run.Active()), QStringLiteral("Unit 9 (not connected)"));
        const OConfigImage before = run.ActiveDoc()->Images().m_Config;

        OVirtualTime time;
        online->trigger(); // the dialog is answered Offline
        const auto failed = run.m_ui.ShownOfKind("connect");
        QCOMPARE(int(failed.size()), 1);
        QVERIFY(failed.front().m_bAllowAuto);
        QCOMPARE(run.ActiveDoc()->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(Title(run.Active()), QStringLiteral("Unit 9 (not connected)"));
        QCOMPARE(run.ActiveDoc()->Images().m_Config.m_Communication.m_nUnitId,
                 before.m_Communication.m_nUnitId);
        QVERIFY(!online->isChecked());
        QCOMPARE(g_App.AllowAutoConnect(), 0);
    }

    // Line settings changed while the window is online are used at once:
    // the line opens again with them and the window is connected anew, the
    // status bar saying how that went (the simulated unit answers at 19200
    // baud only).
    void lineSettingsChangedWhileOnlineApplyAtOnce()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        QVERIFY(doc->IsOnline());
        OVirtualTime time;
        WhenModal(
            [](QWidget* dlg)
            {
                dlg->findChild<QComboBox*>(QStringLiteral("id1050"))->setCurrentIndex(3);
                dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click();
            });
        run.Frame().Command(CMD_PC_SETTINGS)->trigger();
        QCOMPARE(run.m_ui.ShownOfKind("connect").size(), size_t(1));
        QVERIFY(!doc->IsOnline());
        const auto status = run.m_ui.ShownOfKind("status");
        QVERIFY(!status.empty());
        QVERIFY2(status.back().m_strText.starts_with(
                     "Line settings changed: unit 1 does not answer on "),
                 status.back().m_strText.c_str());

        // A setting that is no line's (the response timeout) changes nothing.
        const size_t failures = run.m_ui.ShownOfKind("connect").size();
        WhenModal([](QWidget* dlg)
                  { dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click(); });
        run.Frame().Command(CMD_PC_SETTINGS)->trigger();
        QCOMPARE(run.m_ui.ShownOfKind("connect").size(), failures);
    }

    void openFile_data()
    {
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("pcBaudIndex");
        const QString question = QStringLiteral("Do you wish to set the PC communication settings "
                                                "the same as the settings saved in this file");
        QTest::newRow("settings match") << 4 << true << 0 << "" << 1 << 1 << 4;
        QTest::newRow("mismatch, No") << 3 << true << int(IDNO) << question << 0 << 0 << 4;
        QTest::newRow("mismatch, Yes") << 3 << true << int(IDYES) << question << 0 << 0 << 3;
        QTest::newRow("invalid file")
            << 4 << false << 0 << "The configuration file is invalid and cannot be used." << 0 << -1
            << 4;
    }

    void openFile()
    {
        QFETCH(int, baudIndex);
        QFETCH(bool, valid);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(int, prompts);
        QFETCH(int, state);
        QFETCH(int, pcBaudIndex);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rack.mtr"));
        if (valid)
        {
            OConfigImage file;
            file.m_Communication.m_nUnitId = 1;
            file.m_Communication.m_nProtocol = 1;
            file.m_Communication.m_nBaudRate = uint32_t(baudIndex);
            file.m_Communication.m_nParity = 1u;
            QVERIFY(file.SaveFile(path.toStdString()));
        }
        else
        {
            QFile junk(path);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a configuration");
        }

        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        const int promptsBefore = run.m_nPrompts;
        if (answer)
            run.m_ui.m_messageAnswers.push_back(answer);
        OVirtualTime time; // a unit asked at the wrong speed does not answer
        CChildFrame* opened = run.App().OpenDocument(path);

        const auto shown = run.m_ui.ShownOfKind("message");
        if (message.isEmpty())
            QVERIFY(shown.empty());
        else
            QCOMPARE(QString::fromStdString(shown.front().m_strText), message);
        QCOMPARE(run.m_nPrompts - promptsBefore, prompts);
        QCOMPARE(g_CommSettings.m_nBaudIndex, pcBaudIndex);
        if (state < 0)
        {
            QVERIFY(!opened);
            QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), 1);
            return;
        }
        QVERIFY(opened);
        QCOMPARE(opened->Document()->m_nConnState.load(), state);
        QCOMPARE(run.App().RecentFiles().value(0), QFileInfo(path).absoluteFilePath());
    }

    void captureWritesRowsWhilePolled()
    {
        QTemporaryDir dir;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        doc->m_strCaptureDir = dir.path().toStdString();
        QAction* capture = run.Frame().Command(CMD_CAPTURE);
        capture->trigger();
        QCOMPARE(doc->m_bCapture.load(), 1);
        QVERIFY(capture->isChecked());

        // Polls come several a second; a row is written for each second of
        // the unit's clock, so that no two share a time stamp.
        QFile file(dir.filePath(QStringLiteral("meter001.txt")));
        auto rows = [&file]
        {
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                return QStringList();
            QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
            file.close();
            return lines;
        };
        QElapsedTimer waited;
        waited.start();
        while (rows().size() < 7 && waited.elapsed() < 15000)
        {
            PollOnce();
            QTest::qWait(100);
        }
        const QStringList lines = rows();
        QCOMPARE(lines.size(), 7); // three header lines, three rows, the last line break
        QCOMPARE(lines.mid(0, 3).join(QLatin1Char('\n')) + QLatin1Char('\n'),
                 QString::fromLatin1(CaptureHeader(doc->Images().m_Config).c_str()));
        QVERIFY(lines[0].startsWith(QStringLiteral("      Date,      Time, Flow Rate,")));
        QSet<QString> stamps;
        for (int row : {3, 4, 5})
        {
            QCOMPARE(lines[row].count(QLatin1Char(',')), 7);
            stamps.insert(lines[row].section(QLatin1Char(','), 0, 1));
        }
        QCOMPARE(stamps.size(), 3);

        capture->trigger(); // off: no more rows
        QVERIFY(!capture->isChecked());
        PollOnce();
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromLatin1(file.readAll()).count(QLatin1Char('\n')), 6);
        file.close();

        // An offline window is not polled: capture on writes nothing.
        QVERIFY(file.remove());
        run.Frame().Command(CMD_ONLINE)->trigger();
        capture->trigger();
        PollOnce();
        QVERIFY(!file.exists());
    }

    // The real polling thread and the Qt dialogs: the polling thread reports
    // through the user-interface thread, once.
    void unwritableCaptureFileIsReportedOnce()
    {
        OShellRun run;
        OStartOptions options = DemoOptions();
        options.m_bQtInteraction = true;
        options.m_bStartPolling = true;
        QVERIFY(run.Start(options));
        OVORNDoc* doc = run.ActiveDoc();
        {
            ODocCommandBracket bracket(*doc, 0); // the polling thread reads the folder
            doc->m_strCaptureDir = "/nonexistent-vorn-folder";
        }
        run.Frame().Command(CMD_CAPTURE)->trigger();
        QTRY_VERIFY(run.Frame().MessageText().startsWith(
            QStringLiteral("Cannot write the capture file /nonexistent-vorn-folder/meter001.txt")));
        run.Frame().SetStatusText(QString(), false);
        const uint64_t seen = run.App().DemoServer()->Stats().m_nRequests;
        QTRY_VERIFY(run.App().DemoServer()->Stats().m_nRequests > seen + 6);
        QCoreApplication::processEvents();
        QCOMPARE(run.Frame().MessageText(), QString());
    }

    void passwordPromptToggles()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* prompt = run.Frame().Command(CMD_PASSWORD_PROMPT);
        run.Frame().UpdateCommandUI();
        QVERIFY(prompt->isChecked());
        prompt->trigger();
        QCOMPARE(g_App.AutoLogon(), 0);
        QVERIFY(!prompt->isChecked());
        run.Stop();
        QCOMPARE(run.m_store.ReadString("Settings", "Auto Logon").value_or("?"), std::string("0"));
    }
};

QTEST_MAIN(ODocCommandsTest)
#include "ODocCommandsTest.moc"
