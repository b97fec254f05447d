// "Value Editor" against the simulated unit: both lists in register-map
// order, the buttons by access class, the two lists moving together, a write
// and a read of every type, the parse message, the command's rules, and what
// a read or write says in the status bar.
#include "config/OValueEditorDlg.h"
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "comm/OUnitSession.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace
{
QComboBox* Combo(QWidget* dlg, int id)
{
    return dlg->findChild<QComboBox*>(QStringLiteral("id%1").arg(id));
}
QPushButton* Button(QWidget* dlg, int id)
{
    return dlg->findChild<QPushButton*>(QStringLiteral("id%1").arg(id));
}
QLineEdit* ValueEdit(QWidget* dlg)
{
    return dlg->findChild<QLineEdit*>(QStringLiteral("id1082"));
}
// Picks an item of a list as the user does.
void Pick(QComboBox* combo, int item)
{
    combo->setCurrentIndex(item);
    Q_EMIT combo->activated(item);
}
// Closes a modal dialog when a check inside it gives up early, so a failure
// ends the test instead of leaving the dialog waiting.
struct OCloseOnExit
{
    QWidget* m_pDlg;
    ~OCloseOnExit()
    {
        if (auto* dlg = qobject_cast<QDialog*>(m_pDlg); dlg && dlg->isVisible())
            dlg->reject();
    }
};
// The last status-bar text.
std::string LastStatus(OShellRun& run)
{
    const auto shown = run.m_ui.ShownOfKind("status");
    return shown.empty() ? std::string() : shown.back().m_strText;
}
void PickAddress(QWidget* dlg, int address)
{
    QComboBox* list = Combo(dlg, 1051);
    const int item = list->findText(QString::number(address));
    QVERIFY2(item >= 0, qPrintable(QString::number(address)));
    Pick(list, item);
}
} // namespace

class OValueEditorDlgTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void listsAndButtonsByAccessClass()
    {
        OScriptedInteraction ui;
        OUserInteraction* oldUI = SetUI(&ui);
        g_App.SetAbortCount(2);
        OValueEditorDlg dlg(TestUnit());
        QCOMPARE(g_App.AbortCount(), 0);
        QComboBox* addresses = Combo(&dlg, 1051);
        QComboBox* descriptions = Combo(&dlg, 1052);
        QCOMPARE(addresses->count(), 677);
        QCOMPARE(descriptions->count(), 677);
        for (int i : {0, 1, 300, 676})
        {
            QCOMPARE(addresses->itemText(i).toStdString(), OValueEditor::AddressItem(i));
            QCOMPARE(descriptions->itemText(i).toStdString(), OValueEditor::DescriptionItem(i));
        }
        // Opened: no selection, so neither button (entry 0 would be write only).
        QCOMPARE(addresses->currentIndex(), -1);
        QCOMPARE(descriptions->currentIndex(), -1);
        QVERIFY(!Button(&dlg, 1081)->isEnabled());
        QVERIFY(!Button(&dlg, 1080)->isEnabled());

        const struct
        {
            const char* m_pszDescription;
            int m_nAddress;
            bool m_bRead, m_bWrite;
        } cases[] = {
            {"Security: Parameter entry password", 1001, false, true}, // write only
            {"General: Firmware revision number", 1101, true, false},  // read only
            {"General: Number of Blades", 1148, true, true},           // parameter
            {"Flow: Active recipe", 5061, true, true},                 // weights & measures
            {"IO: Latched Output Map Configuration 1", 1253, false, false},
            {"Meter Profile: Meter Coefficient A (1)", 2031, true, true},
        };
        for (const auto& c : cases)
        {
            const int item = descriptions->findText(QString::fromLatin1(c.m_pszDescription));
            QVERIFY2(item >= 0, c.m_pszDescription);
            Pick(descriptions, item);
            // The address list moves with the description list.
            QCOMPARE(addresses->currentIndex(), item);
            QCOMPARE(addresses->currentText(), QString::number(c.m_nAddress));
            QCOMPARE(Button(&dlg, 1081)->isEnabled(), c.m_bRead);
            QCOMPARE(Button(&dlg, 1080)->isEnabled(), c.m_bWrite);
        }
        // The coefficient, a double, shows in "%3.8e" form.
        QCOMPARE(ValueEdit(&dlg)->text(), QStringLiteral("0.00000000e+000"));
        // And the other way round.
        PickAddress(&dlg, 1148);
        QCOMPARE(descriptions->currentText(), QStringLiteral("General: Number of Blades"));
        QCOMPARE(ValueEdit(&dlg)->text(), QStringLiteral("0"));

        // Text that does not parse: the message, and the lists stay.
        ValueEdit(&dlg)->setText(QStringLiteral("many"));
        PickAddress(&dlg, 1101);
        QCOMPARE(addresses->currentText(), QStringLiteral("1148"));
        QCOMPARE(ValueEdit(&dlg)->text(), QStringLiteral("many"));
        const auto messages = ui.ShownOfKind("message");
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].m_strText, std::string("Please enter an integer."));
        SetUI(oldUI);
    }

    void commandWritesAndReadsEveryType()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* command = run.Frame().Command(CMD_VALUE_EDITOR);
        run.Frame().UpdateCommandUI();
        QVERIFY(command->isEnabled()); // the window is online

        bool ran = false;
        WhenModal(
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                QCOMPARE(dlg->objectName(), QStringLiteral("id141"));
                // Logging on is a string write (the simulated unit's supervisor).
                PickAddress(dlg, 1040);
                ValueEdit(dlg)->setText(QStringLiteral("super"));
                Button(dlg, 1080)->click();

                const struct
                {
                    int m_nAddress;
                    const char* m_pszWritten;
                    const char* m_pszRead;
                } cases[] = {
                    {1150, "1", "1"},                    // bool
                    {1228, "2", "2"},                    // enumeration
                    {1148, "3", "3"},                    // signed integer
                    {5151, "4321", "4321"},              // unsigned
                    {1280, "12.5", "1.25000000e+001"},   // float
                    {2031, "-0.25", "-2.50000000e-001"}, // double
                    {1102, "Café €uro", "Café €uro"},    // string
                };
                for (const auto& c : cases)
                {
                    PickAddress(dlg, c.m_nAddress);
                    ValueEdit(dlg)->setText(QString::fromUtf8(c.m_pszWritten));
                    Button(dlg, 1080)->click();
                    ValueEdit(dlg)->setText(QStringLiteral("0"));
                    Button(dlg, 1081)->click();
                    QCOMPARE(ValueEdit(dlg)->text(), QString::fromUtf8(c.m_pszRead));
                }
                // What the configuration sheet refuses, or what does not
                // parse, gets its message and the focus; nothing is sent.
                const struct
                {
                    int m_nAddress;
                    const char* m_pszTyped;
                    const char* m_pszMessage;
                } refused[] = {
                    {5052, "50", "Invalid value!\n\nPlease enter a value between 0.0 and 10.0."},
                    {1228, "9", "Please enter a value between 0 and 4."}, // never clamped
                    {1148, "-3", "Please enter an integer between 1 and 99."},
                    {1280, "twelve", "Please enter a number."},
                    {1280, "0x10", "Please enter a number."},
                    {1102, "Zażółć",
                     "1102 \"General: Company name\": the unit cannot hold \"ż\" (U+017C); "
                     "its texts are Windows-1252."},
                };
                for (const auto& c : refused)
                {
                    ValueEdit(dlg)->setText(QStringLiteral("0")); // so the pick goes through
                    PickAddress(dlg, c.m_nAddress);
                    ValueEdit(dlg)->setText(QString::fromUtf8(c.m_pszTyped));
                    Button(dlg, 2)->setFocus();
                    const uint64_t sent = g_Modbus.RequestsSent();
                    Button(dlg, 1080)->click();
                    QCOMPARE(g_Modbus.RequestsSent(), sent);
                    QVERIFY(dlg->isVisible());
                    const auto messages = run.m_ui.ShownOfKind("message");
                    QVERIFY(!messages.empty());
                    QCOMPARE(messages.back().m_strText, std::string(c.m_pszMessage));
                    QCOMPARE(dlg->focusWidget(), ValueEdit(dlg));
                    QCOMPARE(ValueEdit(dlg)->text(), QString::fromUtf8(c.m_pszTyped));
                }
                ValueEdit(dlg)->setText(QStringLiteral("0"));
                PickAddress(dlg, 1228);
                Button(dlg, 1081)->click();
                QCOMPARE(ValueEdit(dlg)->text(), QStringLiteral("2")); // as written above
                Button(dlg, 2)->click();
                ran = true;
            });
        command->trigger();
        QVERIFY(ran);
        // Every write went to the unit: its own image holds them.
        OSimUnit* unit = run.App().DemoServer()->Unit(1);
        QVERIFY(unit);
        const OImages images = unit->Snapshot();
        // A text as the unit's Windows-1252 bytes.
        QCOMPARE(images.m_Config.m_General.m_szCompanyName.Str(), std::string("Caf\xE9 \x80uro"));
        QCOMPARE(images.m_Config.m_IO.m_Input.m_fLow, 12.5f);
        QCOMPARE(int(images.m_CurrentBatch.m_Batch.m_nTicket), 4321);
        QVERIFY(images.m_Config.m_Flow.m_fMaxKFactorChange <= 10.0f);
        QCOMPARE(int(images.m_Config.m_General.m_nBlades), 3);

        // Offline, the command is disabled.
        run.Frame().Command(CMD_ONLINE)->trigger();
        run.Frame().UpdateCommandUI();
        QVERIFY(!command->isEnabled());
    }

    void readAndWriteSayWhatTheyDid()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OSimServer* server = run.App().DemoServer();
        bool ran = false;
        WhenModal(
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                PickAddress(dlg, 1040); // logging on: the password is not repeated
                ValueEdit(dlg)->setText(QStringLiteral("super"));
                Button(dlg, 1080)->click();
                QCOMPARE(LastStatus(run),
                         std::string("1040 \"Security: Requested code\" written to unit 1"));

                const std::string ticket = "5151 \"Current Batch: Ticket number\" ";
                PickAddress(dlg, 5151);
                ValueEdit(dlg)->setText(QStringLiteral("4321"));
                Button(dlg, 1080)->click();
                QCOMPARE(LastStatus(run), ticket + "written to unit 1: 4321");
                Button(dlg, 1081)->click();
                QCOMPARE(LastStatus(run), ticket + "read from unit 1: 4321");

                // A value the typed text does not give says nothing here:
                // its message does.
                const size_t statuses = run.m_ui.ShownOfKind("status").size();
                ValueEdit(dlg)->setText(QStringLiteral("many"));
                Button(dlg, 1080)->click();
                QCOMPARE(run.m_ui.ShownOfKind("status").size(), statuses);

                OSimServer::OFaults faults;
                faults.m_refused = {5151};
                server->SetFaults(faults); // the line is idle between requests
                ValueEdit(dlg)->setText(QStringLiteral("7"));
                Button(dlg, 1080)->click();
                QCOMPARE(LastStatus(run), ticket + "not written to unit 1: the unit refused the "
                                                   "request: exception 2 (illegal data address)");
                Button(dlg, 1081)->click();
                QCOMPARE(LastStatus(run), ticket + "not read from unit 1: the unit refused the "
                                                   "request: exception 2 (illegal data address)");
                server->SetFaults({});

                run.ActiveDoc()->m_nConnState = CONN_OFFLINE;
                Button(dlg, 1080)->click();
                QCOMPARE(LastStatus(run), ticket + "not written to unit 1: offline");
                run.ActiveDoc()->m_nConnState = CONN_ONLINE;
                Button(dlg, 2)->click();
                ran = true;
            });
        run.Frame().Command(CMD_VALUE_EDITOR)->trigger();
        QVERIFY(ran);
    }
};

QTEST_MAIN(OValueEditorDlgTest)
#include "OValueEditorDlgTest.moc"
