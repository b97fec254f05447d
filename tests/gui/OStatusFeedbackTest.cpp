// What the main window says: a status text stays readable while menu and
// toolbar prompts pass over it, the connection pane shows the active window's
// state (and the program's while a command runs in that window), the
// connection-failed dialog names the line it failed on, and the 4-20 mA
// wizard's Finish says whether the unit took the gain and offset.
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "app/OQtInteraction.h"
#include "calibration/OCalib420Dlg.h"
#include "calibration/OCalibrationCommands.h"
#include "comm/OLineDescription.h"
#include "config/ODataExchange.h"
#include "security/OPasswordMask.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QtTest>

namespace
{
void Tip(QWidget& window, const QString& text)
{
    QStatusTipEvent tip(text);
    QApplication::sendEvent(&window, &tip);
}
} // namespace

class OStatusFeedbackTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void statusTextOutlastsPassingPrompts()
    {
        OVirtualClock clock;
        OClock* previous = SetClock(&clock);
        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        CMainFrame& frame = run.Frame();
        // Through the user-interaction interface, as the commands say it.
        OQtInteraction qt;
        qt.SetMainFrame(&frame);
        qt.SetStatusText("Batch ended on unit 1: ticket 1211");
        QCOMPARE(frame.MessageText(), QStringLiteral("Batch ended on unit 1: ticket 1211"));

        // A toolbar button's prompt shows while the mouse is over it and
        // gives the text back when it leaves; a menu closing does the same.
        Tip(frame, QStringLiteral("Open a new present values window."));
        QCOMPARE(frame.MessageText(), QStringLiteral("Open a new present values window."));
        Tip(frame, QString());
        QCOMPARE(frame.MessageText(), QStringLiteral("Batch ended on unit 1: ticket 1211"));
        frame.SetMessageText(QString(), false);
        QCOMPARE(frame.MessageText(), QStringLiteral("Batch ended on unit 1: ticket 1211"));

        // Once held long enough, a passing prompt may take it away.
        clock.Advance(CMainFrame::kStatusHoldMs - 1);
        Tip(frame, QString());
        QCOMPARE(frame.MessageText(), QStringLiteral("Batch ended on unit 1: ticket 1211"));
        clock.Advance(1);
        Tip(frame, QString());
        QCOMPARE(frame.MessageText(), QString());

        // The next text replaces it; "" from the program clears it at once.
        qt.SetStatusText("Latched alarms cleared on unit 1");
        qt.SetStatusText("");
        Tip(frame, QString());
        QCOMPARE(frame.MessageText(), QString());
        run.Stop();
        SetClock(previous);
    }

    // Two windows on one line, one online and one offline: the pane says
    // what the active one is, as soon as another becomes active.
    void connectionPaneFollowsTheActiveWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        CChildFrame* first = run.Active();
        CChildFrame* second = run.App().NewDocument();
        run.Frame().UpdateCommandUI();
        run.Frame().Command(CMD_ONLINE)->trigger(); // the second goes offline
        QCOMPARE(second->Document()->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(first->Document()->m_nConnState.load(), int(CONN_ONLINE));
        QLabel* pane = run.Frame().Pane(PANE_CONNECTION);
        for (int round = 0; round < 2; ++round)
        {
            run.Frame().MdiArea()->setActiveSubWindow(first);
            QCOMPARE(pane->text(), QStringLiteral("ONLINE"));
            run.Frame().MdiArea()->setActiveSubWindow(second);
            QCOMPARE(pane->text(), QStringLiteral("OFFLINE"));
        }

        // While a command runs in the active window a connection being made
        // (or lost) by it shows at once.
        run.Frame().MdiArea()->setActiveSubWindow(first);
        {
            ODocCommandBracket bracket(*first->Document());
            bracket.Document().m_nConnState = CONN_CONNECTING;
            run.Frame().UpdatePanes();
            QCOMPARE(pane->text(), QStringLiteral("CONNECTING"));
            bracket.Document().m_nConnState = CONN_ONLINE;
        }
        run.Frame().UpdatePanes();
        QCOMPARE(pane->text(), QStringLiteral("ONLINE"));
    }

    // The dialog keeps its message and names the device, framing, speed,
    // parity and unit under it, as vornctl does.
    void connectionFailedNamesTheLine()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions({3})));
        const QString device = QString::fromStdString(run.App().DemoServer()->DevicePath());
        OQtInteraction qt;
        qt.SetMainFrame(&run.Frame());
        QString message, line;
        bool lineVisible = false;
        WhenModal(
            [&](QWidget* dlg)
            {
                message = dlg->findChild<QLabel*>(QStringLiteral("id1079"))->text();
                auto* label = dlg->findChild<QLabel*>(QStringLiteral("idLine"));
                line = label->text();
                lineVisible = label->isVisible();
                dlg->findChild<QPushButton*>(QStringLiteral("id2"))->click();
            });
        // As a failing line asks: through its host, on the program's interaction.
        OUserInteraction* previous = SetUI(&qt);
        const OConnectChoice choice = TestLine().ConnectionFailed(kMsgReadFailed);
        SetUI(previous);
        QCOMPARE(choice, CONNECT_OFFLINE);
        QCOMPARE(message, QString::fromLatin1(kMsgReadFailed));
        QCOMPARE(line,
                 device + QStringLiteral(": ASCII, 19200 baud, 7 data bits, odd parity, unit 3"));
        QVERIFY(lineVisible);
        QCOMPARE(line.toStdString(), DescribeLine(TestLine()));
    }

    void fourTwentyFinishSaysWhatTheUnitTook()
    {
        const std::string refused =
            "the unit refused the request: exception 2 (illegal data address)";
        for (bool refuse : {false, true})
        {
            OShellRun run;
            QVERIFY(run.Start(DemoOptions()));
            OSimServer* server = run.App().DemoServer();
            OSimUnit& unit = *server->Unit(1);
            run.m_ui.m_passwordAnswers.push_back({IDOK, unit.Password(LEVEL_SUPERVISOR)});
            run.Frame().UpdateCommandUI();
            run.Frame().Command(CMD_ENTER_PASSWORD)->trigger();
            QString gain, offset;
            bool ran = false;
            WhenModal(
                [&](QWidget* dlg)
                {
                    auto type = [dlg](int id, double value)
                    { FindControl<QLineEdit>(dlg, id)->setText(QString::number(value, 'g', 9)); };
                    auto next = [dlg]
                    { FindControl<QPushButton>(dlg, OCalib420Dlg::IDC_NEXT)->click(); };
                    next(); // the low set point forced
                    type(IDC_CAL_VALUE1, unit.OutputCurrent(0));
                    next();
                    next(); // the high set point forced
                    type(IDC_CAL_VALUE2, unit.OutputCurrent(0));
                    next(); // the result
                    gain = FindControl<QLineEdit>(dlg, OCalib420Dlg::IDC_GAIN)->text();
                    offset = FindControl<QLineEdit>(dlg, OCalib420Dlg::IDC_OFFSET)->text();
                    if (refuse)
                    {
                        OSimServer::OFaults faults;
                        faults.m_refused = {FourTwentyRegisters(OCalib420Channel::Output1).m_nGain};
                        server->SetFaults(faults); // the line is idle between requests
                    }
                    next(); // Finish
                    ran = !dlg->isVisible();
                });
            auto* commands = run.Frame().findChild<OCalibrationCommands*>();
            commands->UpdateCommandUI();
            commands->Action(CMD_CAL_OUTPUT1)->trigger();
            server->SetFaults({});
            QVERIFY(ran);
            const auto status = run.m_ui.ShownOfKind("status");
            QVERIFY(!status.empty());
            if (refuse)
                QCOMPARE(status.back().m_strText,
                         "4-20 mA output 1 calibration not sent to unit 1: " + refused);
            else
                QCOMPARE(QString::fromStdString(status.back().m_strText),
                         QStringLiteral("4-20 mA output 1 calibration sent to unit 1: gain %1, "
                                        "offset %2")
                             .arg(gain, offset));
        }
    }
};

QTEST_MAIN(OStatusFeedbackTest)
#include "OStatusFeedbackTest.moc"
