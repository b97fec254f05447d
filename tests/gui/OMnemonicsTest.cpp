// The keyboard walk: every dialog, every page of the configuration sheet,
// every step of the 4-20 mA wizard and the main window's menus (alone, with
// a present-values window, with a report window) are checked for a missing
// or repeated mnemonic and for a field no label reaches (MnemonicCheck.h).
#include "GuiTestSupport.h"
#include "MnemonicCheck.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OAboutDlg.h"
#include "calibration/OCalib420Dlg.h"
#include "calibration/OCalibrationCommands.h"
#include "calibration/OCurveFitDlg.h"
#include "calibration/OLookupDlg.h"
#include "comm/OConnectFailedDlg.h"
#include "comm/ODialPropertiesDlg.h"
#include "comm/OLineStatsWnd.h"
#include "comm/OModbusMaster.h"
#include "comm/OPcComSettingsDlg.h"
#include "comm/OUnitSession.h"
#include "config/OCompareDlg.h"
#include "config/OConfirmListDlg.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"
#include "config/OTransferDlg.h"
#include "config/OValueEditorDlg.h"
#include "display/OAlarmPopupDlg.h"
#include "display/OProgressDlgQt.h"
#include "display/OReportCommands.h"
#include "help/OHelpWindow.h"
#include "security/OControlDlg.h"
#include "security/OPasswordDlg.h"
#include "security/OPasswordEditorDlg.h"
#include "security/OPasswordMask.h"
#include "security/OTimeSetDlg.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace
{
// Collects what MnemonicProblems finds and fails with all of it, one indented line each, under the
// heading what. QVERIFY2 returns only from this helper, so the calling test goes on checking,
// already marked failed.
void Expect(QWidget* window, const QString& what)
{
    const QStringList problems = MnemonicProblems(window);
    QVERIFY2(problems.isEmpty(),
             qPrintable(what + QStringLiteral(":\n  ") + problems.join(QStringLiteral("\n  "))));
}

// Command state is refreshed first, so that the menus hold the items shown for the current window
// before all menu bar menus are walked.
void ExpectMenus(CMainFrame& frame, const QString& what)
{
    frame.UpdateCommandUI();
    const QStringList problems = MenuProblems(frame.menuBar()->actions(), what);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
}
} // namespace

class OMnemonicsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    // The walker itself finds what it is for.
    void findsMissingRepeatedAndUnreachable()
    {
        // A hand-built dialog the walker must pass: each field has a label buddy or sits in a
        // labelled row, and the plain "OK" button is accepted with no mnemonic, while "Save" below
        // is not.
        QDialog dlg;
        auto* grid = new QGridLayout(&dlg);
        auto* name = new QLineEdit(&dlg);
        auto* label = new QLabel(QStringLiteral("&Name"), &dlg);
        label->setBuddy(name);
        auto* minimum = new QLineEdit(&dlg);
        auto* maximum = new QLineEdit(&dlg);
        auto* range = new QLabel(QStringLiteral("&Range"), &dlg);
        range->setBuddy(minimum);
        grid->addWidget(label, 0, 0);
        grid->addWidget(name, 0, 1);
        grid->addWidget(range, 1, 0);
        grid->addWidget(minimum, 1, 1);
        grid->addWidget(maximum, 1, 2); // reached through its row
        grid->addWidget(new QPushButton(QStringLiteral("OK"), &dlg), 2, 0);
        grid->addWidget(new QPushButton(QStringLiteral("&Go"), &dlg), 2, 1);
        // The first check must find nothing; on failure the message lists what it found.
        QVERIFY2(MnemonicProblems(&dlg).isEmpty(), qPrintable(MnemonicProblems(&dlg).join('\n')));

        // Four faults are added: Save has no mnemonic, Notify repeats the N of Name, Here is a
        // label with no buddy, and the stray field alone in row 5 has no label.
        auto* save = new QPushButton(QStringLiteral("Save"), &dlg);
        auto* again = new QCheckBox(QStringLiteral("&Notify"), &dlg);
        auto* stray = new QLineEdit(&dlg);
        auto* nowhere = new QLabel(QStringLiteral("&Here"), &dlg);
        grid->addWidget(save, 3, 0);
        grid->addWidget(again, 3, 1);
        grid->addWidget(nowhere, 4, 0);
        grid->addWidget(stray, 5, 3);
        const QStringList problems = MnemonicProblems(&dlg);
        // Exactly four problems are expected, and each is matched once by a piece of its message.
        QCOMPARE(problems.size(), 4);
        QVERIFY(problems.filter(QStringLiteral("no mnemonic: QPushButton \"Save\"")).size() == 1);
        QVERIFY(problems.filter(QStringLiteral("N used 2 times")).size() == 1);
        QVERIFY(problems.filter(QStringLiteral("focuses nothing")).size() == 1);
        QVERIFY(problems.filter(QStringLiteral("no label reaches QLineEdit")).size() == 1);
    }

    void configurationSheetEveryPage()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // Each page of the sheet is made active before it is checked, and the page's title heads
        // any failure.
        OSheet sheet(TestUnit(), QStringLiteral("Configuration"));
        for (int i = 0; i < sheet.PageCount(); ++i)
        {
            QVERIFY(sheet.SetActivePage(i));
            Expect(&sheet, sheet.Page(i)->Title());
        }
    }

    void dialogsOfAPresentValuesWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // The vector owns every dialog and deletes them when the test ends.
        std::vector<std::unique_ptr<QWidget>> dialogs;
        dialogs.emplace_back(new OValueEditorDlg(TestUnit()));
        dialogs.emplace_back(new OControlDlg(TestUnit()));
        dialogs.emplace_back(new OTimeSetDlg(TestUnit()));
        dialogs.emplace_back(new OPasswordEditorDlg(TestUnit()));
        auto password = std::make_unique<OPasswordDlg>(TestUnit());
        // Set before the dialog is shown, so the walk covers the password dialog in its Continue
        // form.
        password->m_bShowContinue = 1;
        dialogs.emplace_back(std::move(password));
        dialogs.emplace_back(new OPcComSettingsDlg(&TestLine()));
        dialogs.emplace_back(new ODialPropertiesDlg(nullptr, run.ActiveDoc()));
        dialogs.emplace_back(new OConnectFailedDlg(QStringLiteral("The unit did not answer."), 5,
                                                   QStringLiteral("Input/output error"), true));
        dialogs.emplace_back(new OAboutDlg(TestUnit(), &TestUnit().Images().m_Config));
        dialogs.emplace_back(new OAlarmPopupDlg(0x5, 0x1));
        dialogs.emplace_back(new OTransferDlg(TestUnit(), OTransferDlg::DOWNLOAD));
        dialogs.emplace_back(new OTransferDlg(TestUnit(), OTransferDlg::UPLOAD));
        auto progress = std::make_unique<OProgressDlgQt>();
        progress->SetTexts("Downloading", "Retrieving the alarm history.", "Ok", "Cancel");
        dialogs.emplace_back(std::move(progress));
        // The curve-fit and lookup dialogs get a local copy of the configuration image, so nothing
        // they change reaches the test unit.
        OConfigImage config = TestUnit().Images().m_Config;
        dialogs.emplace_back(new OCurveFitDlg(&config, 0, 0));
        dialogs.emplace_back(new OLookupDlg(&config, 0));
        dialogs.emplace_back(new OCompareDlg(run.Active()));
        dialogs.emplace_back(new OLineStatsWnd(TestLine().Stats()));
        dialogs.emplace_back(new OConfirmListDlg(QStringLiteral("Send these settings?"),
                                                 QStringLiteral("Upload"), {"Setting", "Unit"},
                                                 {{"Meter ID", "7"}}));
        // The help window, as F1 shows it.
        Expect(OHelpWindow::ShowPage(QStringLiteral("index.md"), &run.Frame()),
               QStringLiteral("OHelpWindow"));
        for (auto& dlg : dialogs)
        {
            // Shown, as the data of a dialog are exchanged when it shows.
            dlg->show();
            Expect(dlg.get(), QString::fromLatin1(dlg->metaObject()->className()));
            // Each dialog is hidden again before the next, so only one is shown at a time.
            dlg->hide();
        }
    }

    void everyStepOfTheWizard_data()
    {
        QTest::addColumn<int>("command");
        // One row for the output 1 calibration command, one for the input calibration command.
        QTest::newRow("output 1") << int(CMD_CAL_OUTPUT1);
        QTest::newRow("input") << int(CMD_CAL_INPUT);
    }
    void everyStepOfTheWizard()
    {
        QFETCH(int, command);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OSimUnit& unit = *run.App().DemoServer()->Unit(1);
        // The supervisor password of demo unit 1 is queued as the OK answer for the password
        // prompt that triggering Enter Password opens.
        run.m_ui.m_passwordAnswers.push_back({IDOK, unit.Password(LEVEL_SUPERVISOR)});
        run.Frame().UpdateCommandUI();
        run.Frame().Command(CMD_ENTER_PASSWORD)->trigger();

        int steps = 0;
        bool finished = false;
        // The wizard is modal once its command is triggered below, so its steps are walked in this
        // callback, from inside its own loop.
        WhenModal(
            [&](QWidget* dlg)
            {
                auto* next = FindControl<QPushButton>(dlg, OCalib420Dlg::IDC_NEXT);
                // At most six steps are walked. Each is checked and counted, then advanced with
                // Next, until Next reads "&Finish"; that step is checked but Finish is not
                // clicked.
                for (int step = 0; step < 6 && dlg->isVisible(); ++step)
                {
                    Expect(dlg, QStringLiteral("step %1").arg(step));
                    ++steps;
                    if (next->text() == QStringLiteral("&Finish"))
                    {
                        finished = true;
                        break;
                    }
                    // The currents the set points name, applied or measured.
                    unit.SetInputCurrent(step == 0 ? 4.5 : 19.5);
                    // Only value fields that are not read-only take the unit's output current,
                    // written with 9 significant digits.
                    for (int id : {IDC_CAL_VALUE1, IDC_CAL_VALUE2})
                        if (auto* edit = FindControl<QLineEdit>(dlg, id); !edit->isReadOnly())
                            edit->setText(QString::number(unit.OutputCurrent(0), 'g', 9));
                    next->click();
                }
                // If the wizard is still open after the walk, the button with id 2 is clicked so
                // that the modal loop ends.
                if (dlg->isVisible())
                    FindControl<QPushButton>(dlg, 2)->click();
            });
        auto* commands = run.Frame().findChild<OCalibrationCommands*>();
        commands->UpdateCommandUI();
        commands->Action(command)->trigger();
        // Both flags are read after trigger returns; reaching Finish needs at least three checked
        // steps, the step that shows Finish included.
        QVERIFY(finished);
        QVERIFY(steps >= 3);
    }

    void menusOfTheMainWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // Menus are checked in three states: with the present-values window the shell starts with,
        // with a report window added, and with no window at all, because each state shows
        // different items.
        ExpectMenus(run.Frame(), QStringLiteral("present values"));
        auto* reports = run.Frame().findChild<OReportCommands*>();
        QVERIFY(reports->OpenReport(*run.ActiveDoc(), REPORT_PRESENT_VALUES));
        ExpectMenus(run.Frame(), QStringLiteral("report"));
        run.Frame().MdiArea()->closeAllSubWindows();
        ExpectMenus(run.Frame(), QStringLiteral("no window"));
    }
};

// QTEST_MAIN builds the QApplication and runs the private slots; the .moc include holds the
// Q_OBJECT code for this class.
QTEST_MAIN(OMnemonicsTest)
#include "OMnemonicsTest.moc"
