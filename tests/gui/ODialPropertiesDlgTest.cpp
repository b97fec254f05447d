// "Dialup Properties" and the Dial command: the four settings, the range of
// the timeout, a dial through the simulated modem that logs the window on and
// polls through the call (and hangs up when the window goes offline), and a
// busy line that leaves the dialog open.
#include "comm/ODialPropertiesDlg.h"
#include "../unit/OScaledClock.h"
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "comm/OModem.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <thread>

namespace
{

// Installs an OScaledClock as the program's clock for as long as the object lives. The clock it
// replaced is given back in the destructor, whose body runs before m_clock itself is destroyed, so
// the program never keeps a pointer to a dead clock.
class OScaledTime
{
public:
    OScaledTime() : m_pPrevious(SetClock(&m_clock)) {}
    ~OScaledTime() { SetClock(m_pPrevious); }

private:
    OScaledClock m_clock;
    OClock* m_pPrevious;
};

// Dialog controls are found by object name, built as "id" followed by the number, so Edit(dlg,
// 1303) looks up "id1303".
QLineEdit* Edit(QWidget* dlg, int id)
{
    return dlg->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id));
}

void Click(QWidget* dlg, int id)
{
    dlg->findChild<QPushButton*>(QStringLiteral("id%1").arg(id))->click();
}

// A simulated modem with one unit behind it, on the line settings in force.
class OModemSim
{
public:
    // The simulated line takes its framing, baud and parity from TestSettings, so the program's
    // port settings and the simulator agree. One unit answers at address 1. The modem replies with
    // `result` after a 200 ms connect delay, with a 100 ms guard time.
    explicit OModemSim(const std::string& result)
    {
        OSimServer::OLine line;
        line.m_bAscii = TestSettings().m_nModbusType == OFraming::Ascii;
        line.m_nBaud = BaudFromIndex(TestSettings().m_nBaudIndex);
        line.m_nParity = ToInt(TestSettings().m_nParity);
        m_Server.SetLine(line);
        m_Server.AddUnit(1);
        OSimModem::OOptions modem;
        modem.m_bEnabled = true;
        modem.m_strResult = result;
        modem.m_nConnectDelayMs = 200;
        modem.m_nGuardMs = 100;
        m_Server.SetModem(modem);
    }
    // The server is stopped first, and then the device override is cleared, so a later test opens
    // the line's usual device again.
    ~OModemSim()
    {
        m_Server.Stop();
        TestLine().SetDeviceOverride(std::string());
    }
    // The override is set only when both Open and Start succeed. If Open fails, Start is never
    // called and the program's line is left untouched.
    bool Start()
    {
        if (!m_Server.Open() || !m_Server.Start())
            return false;
        TestLine().SetDeviceOverride(m_Server.DevicePath());
        return true;
    }
    OSimServer m_Server;
};

std::string Stored(const char* name)
{
    return g_App.SettingsStore()->ReadString("Dial Setup", name).value_or("<none>");
}

} // namespace

class ODialPropertiesDlgTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test slot, so globals left by one test (store, UI, line, settings) do not
    // carry into the next.
    void cleanup() { OShellRun::ResetGlobals(); }

    // A memory store and a scripted UI are installed before any dialog is built. They are restored
    // at the end, after both dialog scopes have closed.
    void settingsAreShownCheckedAndSavedByOk()
    {
        OMemorySettingsStore store;
        OScriptedInteraction ui;
        g_App.SetSettingsStore(&store);
        OUserInteraction* oldUI = SetUI(&ui);
        {
            // The defaults, as the dialog shows them.
            ODialPropertiesDlg dlg;
            dlg.show();
            QCOMPARE(Edit(&dlg, 1302)->text(), QStringLiteral("atdt"));
            QCOMPARE(Edit(&dlg, 1303)->text(), QString());
            QCOMPARE(Edit(&dlg, 1304)->text(), QString());
            QCOMPARE(Edit(&dlg, 1319)->text(), QStringLiteral("30"));

            // A timeout outside 1..3600: the range message, nothing saved.
            for (const char* bad : {"0", "3601", "x"})
            {
                // Each bad value is tried with OK (id 1): 0 and 3601 lie just outside 1..3600, and
                // "x" is not a number. Each try should show one message, keep the dialog open and
                // write nothing.
                Edit(&dlg, 1319)->setText(QString::fromLatin1(bad));
                Click(&dlg, 1);
                QVERIFY(dlg.isVisible());
                QVERIFY(store.m_values.empty());
            }
            const auto messages = ui.ShownOfKind("message");
            // One message for each of the three bad values. The first message carries the range
            // text.
            QCOMPARE(messages.size(), size_t(3));
            QCOMPARE(messages[0].m_strText,
                     std::string("Please enter an integer between 1 and 3600."));
            // Nor does Dial send anything.
            Click(&dlg, 3);
            QCOMPARE(ui.ShownOfKind("message").size(), size_t(4));
            QCOMPARE(ui.ShownOfKind("connect").size(), size_t(0));

            // OK without dialing stores the four settings.
            Edit(&dlg, 1302)->setText(QStringLiteral("ATDP"));
            Edit(&dlg, 1303)->setText(QStringLiteral("0,5551234"));
            Edit(&dlg, 1304)->setText(QStringLiteral("W"));
            // 3600 is the top of the range and must be accepted.
            Edit(&dlg, 1319)->setText(QStringLiteral("3600"));
            Click(&dlg, 1);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QCOMPARE(Stored("Prefix"), std::string("ATDP"));
        QCOMPARE(Stored("Number"), std::string("0,5551234"));
        QCOMPARE(Stored("Suffix"), std::string("W"));
        QCOMPARE(Stored("Timeout"), std::string("3600"));
        {
            // They come back; Cancel keeps them as they were.
            ODialPropertiesDlg dlg;
            dlg.show();
            QCOMPARE(Edit(&dlg, 1303)->text(), QStringLiteral("0,5551234"));
            QCOMPARE(Edit(&dlg, 1319)->text(), QStringLiteral("3600"));
            Edit(&dlg, 1303)->setText(QStringLiteral("999"));
            // Button id 2 is Cancel. The edited number must not reach the store.
            Click(&dlg, 2);
        }
        QCOMPARE(Stored("Number"), std::string("0,5551234"));
        SetUI(oldUI);
        g_App.SetSettingsStore(nullptr);
    }

    // The Dial command of an offline window: CONNECT, the log-on, polls
    // through the call; going offline in the last online window hangs up.
    void dialConnectsLogsOnAndPollsThroughTheCall()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        QAction* online = run.Frame().Command(CMD_ONLINE);
        // The demo starts online, so this trigger takes the window offline. Dial then has the line
        // free for the modem.
        online->trigger(); // offline first: the line will go to the modem
        QCOMPARE(doc->m_nConnState.load(), int(CONN_OFFLINE));
        run.Frame().UpdateCommandUI();
        QVERIFY(run.Frame().Command(CMD_DIAL)->isEnabled()); // always, offline too

        OScaledTime time;
        OModemSim sim("");
        QVERIFY(sim.Start());
        // The prompt count is taken before dialing, so the log-on done after CONNECT shows as
        // exactly one more prompt.
        const int prompts = run.m_nPrompts;
        // Registers the answer for the next modal dialog before the command opens it. The dialog
        // must be "id163"; it gets a number and then Dial.
        WhenModal(
            [](QWidget* dlg)
            {
                QCOMPARE(dlg->objectName(), QStringLiteral("id163"));
                Edit(dlg, 1303)->setText(QStringLiteral("5551234"));
                Click(dlg, 3);
            });
        run.Frame().Command(CMD_DIAL)->trigger();

        QVERIFY(sim.m_Server.ModemOnline());
        QCOMPARE(TestLine().IsModemLine(), true);
        QCOMPARE(run.m_nPrompts, prompts + 1); // the window logged on
        QCOMPARE(doc->m_nConnState.load(), int(CONN_ONLINE));
        const auto messages = run.m_ui.ShownOfKind("message");
        QVERIFY(!messages.empty());
        QVERIFY(messages.back().m_strText.find("CONNECT 9600") != std::string::npos);
        QCOMPARE(Stored("Number"), std::string("5551234")); // closed as OK

        // A poll made after the call must add requests at the simulated server, showing that
        // traffic goes through the modem line.
        const uint64_t before = sim.m_Server.Stats().m_nRequests;
        PollOnce();
        QVERIFY(sim.m_Server.Stats().m_nRequests > before);
        QVERIFY(doc->m_tLastGoodPoll.load() != 0);

        // This window is the only online one, so going offline hangs up the call, ends modem mode
        // and closes the port.
        online->trigger(); // the last online window: hang up and close
        QCOMPARE(doc->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(TestLine().IsModemLine(), false);
        QVERIFY(!sim.m_Server.ModemCallUp());
        QCOMPARE(TestLine().m_bConnected.load(), 0);
    }

    void exitHangsUpACallStillUp()
    {
        // The scaled clock is installed before the shell starts, so the whole run uses it.
        OScaledTime time;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        run.Frame().Command(CMD_ONLINE)->trigger();
        OModemSim sim("");
        QVERIFY(sim.Start());
        WhenModal(
            [](QWidget* dlg)
            {
                Edit(dlg, 1303)->setText(QStringLiteral("5551234"));
                Click(dlg, 3);
            });
        run.Frame().Command(CMD_DIAL)->trigger();
        QVERIFY(sim.m_Server.ModemCallUp());
        QCOMPARE(TestLine().IsModemLine(), true);

        // Stopping the shell with the call still up must hang up and leave the line out of modem
        // mode.
        run.Stop(); // the program ends with the call up
        QVERIFY(!sim.m_Server.ModemCallUp());
        QCOMPARE(TestLine().IsModemLine(), false);
    }

    void busyLineLeavesTheDialogOpen()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        run.Frame().Command(CMD_ONLINE)->trigger();
        QCOMPARE(doc->m_nConnState.load(), int(CONN_OFFLINE));

        OScaledTime time;
        // The simulated modem answers every dial with BUSY.
        OModemSim sim("BUSY");
        QVERIFY(sim.Start());
        const int prompts = run.m_nPrompts;
        bool stillOpen = false;
        WhenModal(
            [&](QWidget* dlg)
            {
                Edit(dlg, 1303)->setText(QStringLiteral("5551234"));
                Click(dlg, 3);
                // Read right after Dial, inside the modal handler, to prove the dialog stayed open
                // after the failed call. Cancel then closes it.
                stillOpen = dlg->isVisible();
                QVERIFY(dlg->findChild<QLabel*>(QStringLiteral("id1320"))->text().isEmpty());
                Click(dlg, 2);
            });
        run.Frame().Command(CMD_DIAL)->trigger();

        QVERIFY(stillOpen);
        const auto messages = run.m_ui.ShownOfKind("message");
        QVERIFY(!messages.empty());
        const std::string& text = messages.back().m_strText;
        QVERIFY(text.find("BUSY") != std::string::npos);
        // The failure message must end with three line breaks followed by "No Connection!", which
        // together make 17 characters.
        QVERIFY(text.size() > 14 && text.substr(text.size() - 17) == "\n\n\nNo Connection!");
        // No log-on prompt and no modem mode: the window stays offline and the simulator has no
        // call up.
        QCOMPARE(run.m_nPrompts, prompts);
        QCOMPARE(doc->m_nConnState.load(), int(CONN_OFFLINE));
        QCOMPARE(TestLine().IsModemLine(), false);
        QVERIFY(!sim.m_Server.ModemCallUp());
        QCOMPARE(Stored("Number"), std::string("<none>")); // Cancel: nothing saved
    }
};

QTEST_MAIN(ODialPropertiesDlgTest)
#include "ODialPropertiesDlgTest.moc"
