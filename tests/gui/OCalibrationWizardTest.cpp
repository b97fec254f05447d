// The 4-20 mA calibration wizard through the Tools menu's Calibration
// commands, against the demonstration's simulated unit: the steps as a
// technician goes through them (measuring the loop the unit drives, applying
// currents to its input), the infinite-gain restart, and the closing writes
// of Finish, Cancel and the window's close box.
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "calibration/OCalib420Dlg.h"
#include "calibration/OCalibrationCommands.h"
#include "config/OFieldRules.h"
#include "security/OPasswordMask.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include <functional>

namespace
{
// Dereferences the demonstration server's unit 1 with no check, so it may only be called on a run
// started with DemoOptions.
OSimUnit& Unit(OShellRun& run)
{
    return *run.App().DemoServer()->Unit(1);
}

// Finds the calibration commands among the frame's children; the result is null if there are none,
// which the first test checks before using it.
OCalibrationCommands* Commands(OShellRun& run)
{
    return run.Frame().findChild<OCalibrationCommands*>();
}

// Reads the text of any kind of control, so a step can compare edits, labels and buttons (Next
// turning into Finish) with one helper; an unknown id or another widget type gives a marker string
// naming the id, so the comparison fails visibly.
QString Text(QWidget* dlg, int id)
{
    QWidget* w = FindControl(dlg, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    return QStringLiteral("<no control %1>").arg(id);
}

// QVERIFY only returns from this helper, so a missing or read-only edit records the failure while
// the calling step carries on and fails again at its next comparison.
void Type(QWidget* dlg, int id, const QString& text)
{
    auto* edit = FindControl<QLineEdit>(dlg, id);
    QVERIFY(edit);
    QVERIFY(!edit->isReadOnly());
    edit->setText(text);
}

// There is no null check: a button id missing from the window crashes the test rather than failing
// it.
void Click(QWidget* dlg, int id)
{
    FindControl<QPushButton>(dlg, id)->click();
}

// Logs on with the supervisor's password, as a technician does first.
void LogOn(OShellRun& run)
{
    // Queues an OK answer carrying the unit's supervisor password for the prompt the command will
    // show; the answer must be in place before the trigger, because the prompt is answered inside
    // it.
    run.m_ui.m_passwordAnswers.push_back({IDOK, Unit(run).Password(LEVEL_SUPERVISOR)});
    // Commands are refreshed first because triggering a disabled QAction does nothing.
    run.Frame().UpdateCommandUI();
    run.Frame().Command(CMD_ENTER_PASSWORD)->trigger();
}

// Runs a calibration command with `steps` acting on its window.
void RunCommand(OShellRun& run, int command, std::function<void(QWidget*)> steps)
{
    // Set by the handler, so a command that opens no window fails the last check instead of
    // passing with none of its steps run.
    bool ran = false;
    WhenModal(
        [&ran, steps](QWidget* dlg)
        {
            ran = true;
            steps(dlg);
            // A window the steps left open is cancelled.
            if (dlg->isVisible())
                Click(dlg, 2);
        });
    // The calibration actions are disabled while offline (see the first test), and the enabled
    // state is only computed on refresh, so it is refreshed before it is checked.
    Commands(run)->UpdateCommandUI();
    QAction* action = Commands(run)->Action(command);
    QVERIFY(action->isEnabled());
    action->trigger();
    QVERIFY(ran);
}

std::vector<OScriptedInteraction::OShown> Messages(OShellRun& run)
{
    return run.m_ui.ShownOfKind("message");
}
} // namespace

class OCalibrationWizardTest : public QObject
{
    Q_OBJECT

private slots:
    // Resets shared globals after every test function, so no test depends on the order the tests
    // run in.
    void cleanup() { OShellRun::ResetGlobals(); }

    void commandsSitInToolsCalibrationAndNeedAnOnlineWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OCalibrationCommands* commands = Commands(run);
        QVERIFY(commands);
        QMenu* tools = nullptr;
        for (QAction* item : run.Frame().menuBar()->actions())
            if (item->text() == QStringLiteral("&Tools"))
                tools = item->menu();
        QVERIFY(tools);
        QVERIFY(tools->actions().contains(commands->Menu()->menuAction()));
        QCOMPARE(commands->Menu()->title(), QStringLiteral("&Calibration"));
        const QList<QAction*> items = commands->Menu()->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->objectName(), QStringLiteral("cmd32774"));
        QCOMPARE(items[0]->text(), QStringLiteral("4 to 20 Output &1..."));
        QCOMPARE(items[1]->text(), QStringLiteral("4 to 20 Output &2..."));
        QCOMPARE(items[2]->objectName(), QStringLiteral("cmd32776"));
        QCOMPARE(items[2]->text(), QStringLiteral("4 to 20 &Input..."));

        // The demonstration starts online, so all three items are enabled; after Online is toggled
        // they must all turn off.
        run.Frame().UpdateCommandUI();
        for (QAction* item : items)
            QVERIFY(item->isEnabled());
        run.Frame().Command(CMD_ONLINE)->trigger(); // offline
        run.Frame().UpdateCommandUI();
        for (QAction* item : items)
            QVERIFY(!item->isEnabled());
    }

    void outputCalibrationFromMeasuredCurrents()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        LogOn(run);
        OVORNDoc* doc = run.ActiveDoc();
        // Gain and offset are worked out inside the steps, where the measured currents are known,
        // and compared after the window has closed.
        float gain = 0, offset = 0;
        RunCommand(
            run, CMD_CAL_OUTPUT1,
            [&](QWidget* dlg)
            {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("4 to 20 Output 1 Calibration"));
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_VALUE_HEADER), QStringLiteral("&Measured"));
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_INSTRUCTIONS),
                         QStringLiteral("Please enter the desired low current output "
                                        "value..."));
                QVERIFY(!FindControl(dlg, OCalib420Dlg::IDC_BACK)->isEnabled());
                QCOMPARE(Text(dlg, IDC_CAL_SET_POINT1), QStringLiteral("4.5000"));
                QCOMPARE(Text(dlg, IDC_CAL_VALUE1), QString());
                QVERIFY(FindControl<QLineEdit>(dlg, IDC_CAL_VALUE1)->isReadOnly());

                Click(dlg, OCalib420Dlg::IDC_NEXT); // 4.5 mA forced
                // The first Next writes the low set point's value into m_fCalValue, which forces
                // the output; the exact float comparison relies on that value being computed the
                // same way each time.
                QCOMPARE(Unit(run).Snapshot().m_Config.m_IO.m_Output[0].m_fCalValue, 2047.96875f);
                // The simulator's own output current takes the place of a meter reading; nine
                // significant digits let the float round-trip exactly, so the expected gain below
                // matches to the bit.
                const float low = float(Unit(run).OutputCurrent(0));
                Type(dlg, IDC_CAL_VALUE1, QString::number(low, 'g', 9));
                Click(dlg, OCalib420Dlg::IDC_NEXT);
                // The high set point shows as "19.5" while the low one showed "4.5000"; each is
                // compared in the form it takes.
                QCOMPARE(Text(dlg, IDC_CAL_SET_POINT2), QStringLiteral("19.5"));
                Click(dlg, OCalib420Dlg::IDC_NEXT); // 19.5 mA forced
                QCOMPARE(Unit(run).Snapshot().m_Config.m_IO.m_Output[0].m_fCalValue, 63487.03125f);
                const float high = float(Unit(run).OutputCurrent(0));
                Type(dlg, IDC_CAL_VALUE2, QString::number(high, 'g', 9));
                Click(dlg, OCalib420Dlg::IDC_NEXT);
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_NEXT), QStringLiteral("&Finish"));
                // The expected values are computed from the two measured/set pairs, with the
                // offset converted to counts, and then formatted as the window shows them: gain to
                // six decimals, offset in %.6e.
                FourTwentyGainOffset(low, 4.5f, high, 19.5f, gain, offset);
                offset = FourTwentyOffsetToCounts(offset);
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_GAIN),
                         QString::asprintf("%.6f", double(gain)));
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_OFFSET),
                         QString::fromStdString(FormatNumber("%.6e", double(offset))));
                Click(dlg, OCalib420Dlg::IDC_NEXT); // Finish
                QVERIFY(!dlg->isVisible());
            });
        // After Finish, gain and offset are written to the unit and m_fCalValue is back at zero,
        // which releases the output.
        const OImages unit = Unit(run).Snapshot();
        QCOMPARE(unit.m_Config.m_IO.m_Output[0].m_fGain, gain);
        QCOMPARE(unit.m_Config.m_IO.m_Output[0].m_fOffset, offset);
        QCOMPARE(unit.m_Config.m_IO.m_Output[0].m_fCalValue, 0.0f);
        // The window's configuration holds the new values too (the bracket stored them).
        QCOMPARE(doc->Images().m_Config.m_IO.m_Output[0].m_fGain, gain);
        QCOMPARE(doc->Images().m_Config.m_IO.m_Output[0].m_fOffset, offset);
        QVERIFY(Messages(run).empty());
    }

    void cancelAndTheCloseBoxReleaseTheOutput_data()
    {
        // Two rows, each on a different output, a different depth into the wizard and a different
        // way of closing.
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("stepsBefore");
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel at step 3 of output 1") << int(CMD_CAL_OUTPUT1) << 3 << false;
        QTest::newRow("close box at step 1 of output 2") << int(CMD_CAL_OUTPUT2) << 1 << true;
    }
    void cancelAndTheCloseBoxReleaseTheOutput()
    {
        QFETCH(int, command);
        QFETCH(int, stepsBefore);
        QFETCH(bool, closeBox);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        LogOn(run);
        // Only the two output commands appear in the data, so any command other than OUTPUT1 maps
        // to output index 1.
        const int output = command == CMD_CAL_OUTPUT1 ? 0 : 1;
        const OCfgAnalogOutput before = Unit(run).Snapshot().m_Config.m_IO.m_Output[output];
        RunCommand(run, command,
                   [&](QWidget* dlg)
                   {
                       // Step 0 forces the low set point, step 1 types a low reading and then
                       // moves on, and step 2 forces the high set point; 3 steps leaves the output
                       // at the high point, 1 step leaves it at the low point.
                       for (int step = 0; step < stepsBefore; ++step)
                       {
                           if (step == 1)
                               Type(dlg, IDC_CAL_VALUE1, QStringLiteral("4.4"));
                           Click(dlg, OCalib420Dlg::IDC_NEXT);
                       }
                       // Makes sure the output is still forced at the moment of leaving, so the
                       // checks after the window closes really show a release.
                       QVERIFY(Unit(run).Snapshot().m_Config.m_IO.m_Output[output].m_fCalValue !=
                               0.0f);
                       if (closeBox)
                           dlg->close();
                       else
                           Click(dlg, 2);
                   });
        // Cancel and the close box both zero m_fCalValue and leave gain and offset exactly as they
        // were before.
        const OCfgAnalogOutput after = Unit(run).Snapshot().m_Config.m_IO.m_Output[output];
        QCOMPARE(after.m_fCalValue, 0.0f);
        QCOMPARE(after.m_fGain, before.m_fGain);
        QCOMPARE(after.m_fOffset, before.m_fOffset);
    }

    void inputCalibrationRestartsOnEqualReadings()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        LogOn(run);
        // 12 mA is applied before the window opens, so the low and high readings come out equal.
        Unit(run).SetInputCurrent(12.0);
        RunCommand(
            run, CMD_CAL_INPUT,
            [&](QWidget* dlg)
            {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("4 to 20 Input Calibration"));
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_VALUE_HEADER), QStringLiteral("&VORN Value"));
                // Opening the input wizard already puts the unit into calibrating mode.
                QCOMPARE(Unit(run).Snapshot().m_Config.m_IO.m_Input.m_bCalibrating, 1);
                Click(dlg, OCalib420Dlg::IDC_NEXT); // low: 12 mA applied
                QVERIFY(!Text(dlg, IDC_CAL_VALUE1).isEmpty());
                QCOMPARE(Text(dlg, IDC_CAL_SET_POINT2), QStringLiteral("19.5000"));
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_GAIN), QStringLiteral("0.000000"));
                // Equal readings give a zero span, and the gain would divide by zero; the wizard
                // shows one error and starts over at step one with Back disabled.
                Click(dlg, OCalib420Dlg::IDC_NEXT); // high: still 12 mA
                const auto messages = Messages(run);
                QCOMPARE(messages.size(), size_t(1));
                QCOMPARE(messages[0].m_strText,
                         std::string("Invalid value. \nResulting calculation would obtain "
                                     "infinate gain."));
                QCOMPARE(messages[0].m_strCaption, std::string("Error"));
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_INSTRUCTIONS),
                         QStringLiteral("Please enter the value of the applied low current..."));
                QVERIFY(!FindControl(dlg, OCalib420Dlg::IDC_BACK)->isEnabled());

                // Again, with the currents the set points name.
                Type(dlg, IDC_CAL_SET_POINT1, QStringLiteral("4"));
                // The current is applied before Next, because Next is where the reading is taken.
                Unit(run).SetInputCurrent(4.0);
                Click(dlg, OCalib420Dlg::IDC_NEXT);
                Type(dlg, IDC_CAL_SET_POINT2, QStringLiteral("20"));
                Unit(run).SetInputCurrent(20.0);
                Click(dlg, OCalib420Dlg::IDC_NEXT);
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_NEXT), QStringLiteral("&Finish"));
                // Back touches nothing at the unit.
                Click(dlg, OCalib420Dlg::IDC_BACK);
                QCOMPARE(Text(dlg, OCalib420Dlg::IDC_NEXT), QStringLiteral("&Next >"));
                // Going back leaves the unit in calibrating mode.
                QCOMPARE(Unit(run).Snapshot().m_Config.m_IO.m_Input.m_bCalibrating, 1);
                // Going Back throws away the high reading, so the current is applied again before
                // the next reading is taken.
                Unit(run).SetInputCurrent(20.0);
                Click(dlg, OCalib420Dlg::IDC_NEXT);
                Click(dlg, OCalib420Dlg::IDC_NEXT); // Finish
            });
        const OConfigImage unit = Unit(run).Snapshot().m_Config;
        QCOMPARE(unit.m_IO.m_Input.m_bCalibrating, 0);
        // The unit now reads what is applied.
        const float reading4 = 1.0032f * 4.0f - 0.047f, reading20 = 1.0032f * 20.0f - 0.047f;
        QVERIFY(std::abs(unit.m_IO.m_Input.m_fGain * reading4 + unit.m_IO.m_Input.m_fOffset -
                         4.0f) < 1e-3f);
        QVERIFY(std::abs(unit.m_IO.m_Input.m_fGain * reading20 + unit.m_IO.m_Input.m_fOffset -
                         20.0f) < 1e-3f);
        QCOMPARE(run.ActiveDoc()->Images().m_Config.m_IO.m_Input.m_fGain,
                 unit.m_IO.m_Input.m_fGain);
    }

    void aSetPointOutOfRangeIsNamedAndStillUsed()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        LogOn(run);
        RunCommand(run, CMD_CAL_OUTPUT2,
                   [&](QWidget* dlg)
                   {
                       Type(dlg, IDC_CAL_SET_POINT1, QStringLiteral("25"));
                       Click(dlg, OCalib420Dlg::IDC_NEXT);
                       // A set point of 25 raises the range message, yet the wizard still forces
                       // the output at the counts for 25.
                       QCOMPARE(Messages(run).back().m_strText,
                                std::string("Please enter a number between 4 and 20."));
                       QCOMPARE(Unit(run).Snapshot().m_Config.m_IO.m_Output[1].m_fCalValue,
                                FourTwentyCountsForSetPoint(25.0f));
                       Click(dlg, 2);
                   });
        // Cancelling releases the output even after the out-of-range set point was used.
        QCOMPARE(Unit(run).Snapshot().m_Config.m_IO.m_Output[1].m_fCalValue, 0.0f);
    }
};

// QTEST_MAIN supplies main and runs each private slot; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(OCalibrationWizardTest)
#include "OCalibrationWizardTest.moc"
