// The dialogs of the connection path: "Connection Failed" (alone, and raised
// by a poll on the polling thread), and "Enter Password" logging on to a
// simulated unit.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "app/OQtInteraction.h"
#include "comm/OConnectFailedDlg.h"
#include "comm/OLine.h"
#include "comm/OPseudoTerminal.h"
#include "security/OPasswordDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class ODialogsTest : public QObject
{
    Q_OBJECT

private:
    // Answers every "Connection Failed" dialog with Offline, calling seen()
    // first, as long as the watch lives.
    static std::unique_ptr<OModalWatch> AnswerOffline(std::function<void()> seen)
    {
        return std::make_unique<OModalWatch>(
            [seen](QWidget* modal)
            {
                seen();
                modal->findChild<QPushButton*>(QStringLiteral("id2"))->click();
            },
            OModalWatch::Every, QStringLiteral("id165"));
    }

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void connectFailed_data()
    {
        QTest::addColumn<bool>("allowAuto");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("choice");
        QTest::newRow("retry") << false << 13 << "id1" << int(CONNECT_RETRY);
        QTest::newRow("offline") << true << 5 << "id2" << int(CONNECT_OFFLINE);
        QTest::newRow("auto connect") << true << 0 << "id1305" << int(CONNECT_AUTO);
        QTest::newRow("escape") << false << 0 << "" << int(CONNECT_OFFLINE);
    }

    void connectFailed()
    {
        QFETCH(bool, allowAuto);
        QFETCH(int, error);
        QFETCH(QString, button);
        QFETCH(int, choice);

        OConnectFailedDlg dlg(QStringLiteral("The communications port is busy.\nYou may retry the "
                                             "connection or work offline."),
                              error, QStringLiteral("Permission denied"), allowAuto);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Connection Failed"));
        QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("id1080"))->text(),
                 error ? QStringLiteral("Last error code: %1").arg(error) : QString());
        QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("idLastErrorText"))->text(),
                 error ? QStringLiteral("Permission denied") : QString());
        const QStringList texts = {QStringLiteral("&Retry"), QStringLiteral("&Offline"),
                                   QStringLiteral("&Auto Connect")};
        const QStringList ids = {QStringLiteral("id1"), QStringLiteral("id2"),
                                 QStringLiteral("id1305")};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(dlg.findChild<QPushButton*>(ids[i])->text(), texts[i]);
        QCOMPARE(dlg.findChild<QPushButton*>(QStringLiteral("id1305"))->isEnabled(), allowAuto);

        dlg.show();
        if (button.isEmpty())
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.findChild<QPushButton*>(button)->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(int(dlg.Choice()), choice);
    }

    // A poll that loses its unit asks on the user-interface thread, without
    // Auto Connect; Offline there takes the window offline.
    void pollingFailureAsksOnTheUserInterfaceThread()
    {
        OShellRun run;
        OStartOptions options = DemoOptions();
        options.m_bQtInteraction = true;
        options.m_bStartPolling = true;
        QVERIFY(run.Start(options));
        OVORNDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->m_nConnState.load(), int(CONN_ONLINE));

        int dialogs = 0;
        bool autoEnabled = true;
        auto answer = std::make_unique<OModalWatch>(
            [&](QWidget* modal)
            {
                ++dialogs;
                autoEnabled = modal->findChild<QPushButton*>(QStringLiteral("id1305"))->isEnabled();
                modal->findChild<QPushButton*>(QStringLiteral("id2"))->click();
            },
            OModalWatch::Every, QStringLiteral("id165"));

        OVirtualClock clock(1); // the missing replies cost no real time
        OClock* previous = SetClock(&clock);
        {
            ODocCommandBracket bracket(*doc, 0);
            doc->m_iPcUnitId = 9; // nobody answers there
        }
        QTRY_COMPARE(doc->m_nConnState.load(), int(CONN_OFFLINE));
        g_App.SuspendPolling(true);
        SetClock(previous);
        answer.reset();

        QCOMPARE(dialogs, 1);
        QVERIFY(!autoEnabled);
        QCOMPARE(TestLine().m_bConnected.load(), 0);
    }

    // Going online to a unit that never answers: the event loop keeps
    // running while the line waits (timers fire, input is looked at), and a
    // click stops the checks at the next transaction; the connection-failed
    // dialog then asks at once (Offline here).
    void failingConnectKeepsTheWindowResponsive()
    {
        OPseudoTerminal pty; // nobody answers on its other side
        QVERIFY(pty.Create());
        OQtInteraction ui;
        SetUI(&ui);
        QWidget window;
        window.show();
        TestLine().SetDeviceOverride(pty.SlavePath());
        TestSettings().m_nModbusType = OFraming::Rtu;
        TestSettings().m_nBaudIndex = 4;

        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this,
                [&]
                {
                    if (++ticks == 3)
                        QTest::mouseClick(&window, Qt::LeftButton);
                });
        tick.start(20);
        int dialogs = 0;
        auto watch = AnswerOffline([&] { ++dialogs; });

        // The line runs on its own thread as in the program; this thread
        // waits for it as the program's does.
        OLine& line = TestLineObject();
        line.SetWaiter([&ui](const std::function<bool()>& finished) { ui.WaitForLine(finished); });
        line.Start();
        const uint64_t sentBefore = TestLine().RequestsSent();
        QVERIFY(!g_App.Connect(TestUnit()));
        line.Stop();
        line.SetWaiter(nullptr);
        tick.stop();
        watch.reset();
        SetUI(nullptr);
        QVERIFY(ticks >= 3);
        QCOMPARE(dialogs, 1);
        QVERIFY(TestLine().RequestsSent() - sentBefore <= 2);
        QCOMPARE(TestUnit().m_nConnState.load(), int(CONN_OFFLINE));
    }

    // Offline in the connection-failed dialog ends the attempt there: no
    // further checks of the unit, no second dialog.
    void offlineEndsAFailingConnect()
    {
        OPseudoTerminal pty;
        QVERIFY(pty.Create());
        OQtInteraction ui;
        SetUI(&ui);
        TestLine().SetDeviceOverride(pty.SlavePath());
        TestSettings().m_nModbusType = OFraming::Rtu;
        TestSettings().m_nBaudIndex = 4;
        uint64_t sentAtDialog = 0;
        int dialogs = 0;
        auto watch = AnswerOffline(
            [&]
            {
                ++dialogs;
                sentAtDialog = TestLine().RequestsSent();
            });
        const uint64_t sentBefore = TestLine().RequestsSent();
        QVERIFY(!g_App.Connect(TestUnit()));
        watch.reset();
        SetUI(nullptr);
        QCOMPARE(dialogs, 1);
        // A unit not heard from is asked twice, then listened to.
        QCOMPARE(sentAtDialog - sentBefore, uint64_t(OModbusMaster::kFirstContactRequests));
        QCOMPARE(TestLine().RequestsSent(), sentAtDialog);
        QCOMPARE(TestLine().m_bConnected.load(), 0);
    }

    void enterPassword()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        g_App.SetAbortCount(3);

        OPasswordDlg dlg(TestUnit(), &run.Frame());
        QCOMPARE(g_App.AbortCount(), 0);
        dlg.m_strPrompt = QStringLiteral("\n Please enter password:");
        bool continueShown = true;
        QString typed;
        WhenModal(
            [&](QWidget* modal)
            {
                continueShown = modal->findChild<QPushButton*>(QStringLiteral("id3"))->isVisible();
                QCOMPARE(modal->findChild<QLabel*>(QStringLiteral("id1079"))->text(),
                         QStringLiteral("\n Please enter password:"));
                auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("id1297"));
                QTest::keyClicks(edit, QStringLiteral("abcdefgh"));
                typed = edit->text();
                edit->setText(QStringLiteral("super"));
                modal->findChild<QPushButton*>(QStringLiteral("id1"))->click();
            });
        QCOMPARE(dlg.DoModal(), int(IDOK));
        QVERIFY(!continueShown);
        QCOMPARE(typed, QStringLiteral("abcdef"));
        QVERIFY(TestUnit().Images().m_PresentValues.m_nPasswordMask &
                (1 << 8)); // supervisor granted
        QCOMPARE(TestUnit().Images().m_Config.m_Security.m_szRequestedCode[0], '\0');

        OPasswordDlg again(TestUnit(), &run.Frame());
        again.m_bShowContinue = 1;
        WhenModal(
            [&](QWidget* modal)
            {
                auto* button = modal->findChild<QPushButton*>(QStringLiteral("id3"));
                continueShown = button->isVisible();
                button->click();
            });
        QCOMPARE(again.DoModal(), int(OPasswordDlg::ResultContinue));
        QVERIFY(continueShown);
    }
};

QTEST_MAIN(ODialogsTest)
#include "ODialogsTest.moc"
