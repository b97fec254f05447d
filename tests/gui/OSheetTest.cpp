// The configuration sheet against a simulated unit: Upload by the send
// decision (full access, switched outputs with "&Continue", no rights),
// the read-back warning, Save and Load, OK's questions, and a page that
// refuses to be left.
#include "config/OSheet.h"
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "comm/OUnitSession.h"
#include "config/OConfigNames.h"
#include "config/OPropertyPage.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>

namespace
{
// The scripted user, and a look at the window whenever a message is shown.
class OWatchingInteraction : public OScriptedInteraction
{
public:
    std::function<void()> m_fnWatch;
    int MessageBox(const std::string& text, const std::string& caption, int flags) override
    {
        if (m_fnWatch)
            m_fnWatch();
        return OScriptedInteraction::MessageBox(text, caption, flags);
    }
};

// Presses the default button of the next modal dialog (the transfer's
// "&Download" or "&Upload").
void PressWhenUp(const char* button = "id1")
{
    WhenModal([button](QWidget* dlg)
              { dlg->findChild<QPushButton*>(QString::fromLatin1(button))->click(); });
}

QLineEdit* Edit(OSheet& sheet, int id)
{
    return sheet.GetActivePage()->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id));
}

std::string UnitCompany(OShellRun& run)
{
    return run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_General.m_szCompanyName.Str();
}

// The last status-bar text.
std::string LastStatus(OShellRun& run)
{
    const auto shown = run.m_ui.ShownOfKind("status");
    return shown.empty() ? std::string() : shown.back().m_strText;
}

void LogOnAs(OShellRun& run, int level)
{
    run.m_ui.m_passwordAnswers.push_back({IDOK, run.App().DemoServer()->Unit(1)->Password(level)});
    QCOMPARE(UI().EnterPassword(*run.ActiveDoc(), "test", false), int(IDOK));
}
} // namespace

class OSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void uploadWithFullAccessSendsWithoutPromptOrReadBack()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        Edit(sheet, 1000)->setText(QStringLiteral("Full Access Co"));
        PressWhenUp();
        sheet.OnUpload();
        QCOMPARE(UnitCompany(run), std::string("Full Access Co"));
        QCOMPARE(run.m_ui.ShownOfKind("password").size(), size_t(1)); // the log-on only
        QVERIFY(run.m_ui.ShownOfKind("message").empty());
        QCOMPARE(bracket.Document().Images().m_Config.m_General.m_szCompanyName, "Full Access Co");
        QCOMPARE(LastStatus(run), std::string("Configuration sent to unit 1"));
        // The preview listed the company first, and was confirmed.
        QCOMPARE(run.m_ui.ShownOfKind("list").size(), size_t(1));
        QCOMPARE(run.m_ui.LastListRows().at(0).at(3), std::string("Full Access Co"));
    }

    // Before the transfer is offered, the settings that will change, against
    // the unit's configuration as the sheet holds it; Cancel sends nothing
    // and leaves the sheet's images as they were.
    void uploadPreviewListsTheChangesAndCancelSendsNothing()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        const std::string before = UnitCompany(run);
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        Edit(sheet, 1000)->setText(QStringLiteral("Preview Co"));
        sheet.m_config.m_Flow.m_fKFactor = 12.5f;
        run.m_ui.m_listAnswers.push_back(IDCANCEL);
        int transfers = 0;
        QTimer guard; // a transfer dialog must not come up
        guard.setInterval(10);
        connect(&guard, &QTimer::timeout,
                [&transfers]
                {
                    if (QWidget* modal = QApplication::activeModalWidget())
                    {
                        ++transfers;
                        modal->findChild<QPushButton*>(QStringLiteral("id2"))->click();
                    }
                });
        guard.start();
        sheet.OnUpload();
        guard.stop();
        QCOMPARE(transfers, 0);
        QCOMPARE(UnitCompany(run), before);
        QCOMPARE(std::string(bracket.Document().Images().m_Config.m_General.m_szCompanyName),
                 before);
        const auto lists = run.m_ui.ShownOfKind("list");
        QCOMPARE(lists.size(), size_t(1));
        QCOMPARE(lists[0].m_strCaption, std::string("Upload Configuration"));
        QCOMPARE(lists[0].m_strText, std::string("These 2 settings of the VORN will change "
                                                 "(against its configuration as last read "
                                                 "from it):"));
        // Only what was changed (the slew rate the Flow page shows as 0.00
        // without a load printer keeps the simulated unit's 10.00 Hz/s),
        // each setting as its page shows it, the register beside it.
        const std::string pulses =
            std::string("pulses/") +
            EnumName(g_szUnitVolumeNames,
                     bracket.Document().Images().m_Config.m_General.m_nUnitVolume);
        const std::vector<std::vector<std::string>> rows = {
            {"General", "Company Name", before, "Preview Co", "1102 General: Company name"},
            {"Flow", "K-Factor", "42.75000 " + pulses, "12.50000 " + pulses,
             "5050 Flow: K-Factor"}};
        QCOMPARE(run.m_ui.LastListRows(), rows);

        // OK sends.
        PressWhenUp();
        sheet.OnUpload();
        QCOMPARE(UnitCompany(run), std::string("Preview Co"));
        QCOMPARE(run.m_ui.ShownOfKind("list").size(), size_t(2));

        // Nothing to change: said so; OK still sends (the unit may have
        // changed since it was read).
        bool offered = false;
        WhenModal(
            [&offered](QWidget* dlg)
            {
                offered = true;
                dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click();
            });
        sheet.OnUpload();
        QVERIFY(offered);
        QCOMPARE(run.m_ui.ShownOfKind("list").back().m_strText,
                 std::string("No setting differs from the VORN's configuration as last read "
                             "from it.\n\nUpload anyway?"));
        QVERIFY(run.m_ui.LastListRows().empty());
    }

    // A greyed field whose content the page prescribes (the slew rate
    // without a load printer shows 0.00, a disabled 4-20 mA input's label
    // "Disabled") is shown so, but an upload leaves the unit's value alone.
    void untouchedGreyedFieldsAreNotSent()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        {
            OConfigImage& config = bracket.Document().Images().m_Config;
            config.m_General.m_bLoadPrinter = 0;
            config.m_Flow.m_nMaxFrequencyChange = 1000;
            config.m_IO.m_Input.m_nMode = 0;
            CopyText(config.m_IO.m_Input.m_szLabel, sizeof config.m_IO.m_Input.m_szLabel, "Tank1");
        }
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        QVERIFY(sheet.SetActivePage(1)); // Flow
        QCOMPARE(sheet.GetActivePage()->findChild<QLabel*>(QStringLiteral("id1022"))->text(),
                 QStringLiteral("0.00"));
        QVERIFY(sheet.SetActivePage(4)); // 4 to 20
        auto* label = sheet.GetActivePage()->findChild<QLineEdit*>(QStringLiteral("id1042"));
        QCOMPARE(label->text(), QStringLiteral("Disabled"));
        QVERIFY(!label->isEnabled());
        PressWhenUp();
        sheet.OnUpload();
        QCOMPARE(sheet.m_config.m_Flow.m_nMaxFrequencyChange, 1000);
        QCOMPARE(sheet.m_config.m_IO.m_Input.m_szLabel.Str(), std::string("Tank1"));
        // Nothing differed from the unit's configuration as the window held it.
        for (const auto& row : run.m_ui.LastListRows())
            QVERIFY2(row.at(4).rfind("1212", 0) != 0 && row.at(4).rfind("1276", 0) != 0,
                     row.at(4).c_str());
    }

    void switchedOutputsContinueReadsBackAndWarns()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SWITCH_OUTPUT);
        const std::string before = UnitCompany(run);
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        Edit(sheet, 1000)->setText(QStringLiteral("Refused Co"));
        run.m_ui.m_passwordAnswers.push_back({IDCONTINUE, ""});
        PressWhenUp();
        sheet.OnUpload();
        const auto prompts = run.m_ui.ShownOfKind("password");
        QCOMPARE(prompts.size(), size_t(2));
        QCOMPARE(prompts[1].m_strText,
                 std::string("Current password only allows modifications to switched outputs."));
        QVERIFY(prompts[1].m_bAllowAuto); // "&Continue" offered
        QCOMPARE(UnitCompany(run), before);
        const auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText, std::string(kMsgSettingRejected));
        QCOMPARE(boxes[0].m_strCaption, std::string("Warning"));
        // The sheet shows what the unit kept.
        QCOMPARE(Edit(sheet, 1000)->text().toStdString(), before);
        QVERIFY(
            LastStatus(run).starts_with("Configuration sent to unit 1; the unit did not take "));
    }

    void noRightsHidesContinueAndSendsNothing()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        const std::string before = UnitCompany(run);
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        Edit(sheet, 1000)->setText(QStringLiteral("Nobody"));
        run.m_ui.m_passwordAnswers.push_back({IDCONTINUE, ""}); // not offered: gives up
        sheet.OnUpload();
        const auto prompts = run.m_ui.ShownOfKind("password");
        QCOMPARE(prompts.size(), size_t(1));
        QCOMPARE(prompts[0].m_strText,
                 std::string("Current password does not allow any parameter modifications"));
        QVERIFY(!prompts[0].m_bAllowAuto);
        QCOMPARE(UnitCompany(run), before);
        QVERIFY(std::strcmp(bracket.Document().Images().m_Config.m_General.m_szCompanyName,
                            "Nobody") != 0);
    }

    void fourToTwentyLimitsAreSentAsZeroUnlessTheInputMeasures()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        sheet.m_config.m_IO.m_Input.m_nMode = 2;
        sheet.m_config.m_AlarmLimits.m_fMin4To20 = 4.5f;
        sheet.m_config.m_AlarmLimits.m_fMax4To20 = 19.5f;
        PressWhenUp();
        sheet.OnUpload();
        const OImages unit = run.App().DemoServer()->Unit(1)->Snapshot();
        QCOMPARE(unit.m_Config.m_AlarmLimits.m_fMin4To20, 0.0f);
        QCOMPARE(unit.m_Config.m_AlarmLimits.m_fMax4To20, 0.0f);
        QCOMPARE(sheet.m_config.m_AlarmLimits.m_fMax4To20, 19.5f);
        // The typed limits were not sent: OK asks to send again.
        run.m_ui.m_messageAnswers.push_back(IDNO);
        sheet.OnOK();
        const auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText, std::string("Your changes have not been sent to the "
                                                 "VORN!\nDo you wish to send them now?"));
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // A file made for older firmware is laid out by the unit's own revision
    // and leaves what that firmware lacks (the pulse output modes) as the
    // unit has them; the read-back counts only what was sent.
    void uploadUsesTheUnitsFirmwareRevision()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        sheet.m_config.m_IO.m_nPulseMode[0] = 1; // sent by a configuration of the unit's own
        PressWhenUp();
        sheet.OnUpload();
        QCOMPARE(run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_IO.m_nPulseMode[0],
                 uint32_t(1));

        // A file saved from a 2.50 unit holds no pulse output modes.
        sheet.m_config.m_General.m_nFirmwareRevision = 250;
        sheet.m_config.m_IO.m_nPulseMode[0] = 0;
        sheet.ReloadActivePage();
        Edit(sheet, 1000)->setText(QStringLiteral("Older File Co"));
        // As a Save of that file leaves it.
        bracket.Document().Images().m_Config.m_General.m_nFirmwareRevision = 250;
        PressWhenUp();
        sheet.OnUpload();
        QCOMPARE(run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_IO.m_nPulseMode[0],
                 uint32_t(1));
        QCOMPARE(UnitCompany(run), std::string("Older File Co"));
        QCOMPARE(bracket.Document().Images().m_Config.m_General.m_nFirmwareRevision, int16_t(300));

        // The parameter-entry level could not change the weights-and-measures
        // pulse modes: were they counted, the read-back would warn.
        LogOnAs(run, LEVEL_PARAMETER_ENTRY);
        Edit(sheet, 1000)->setText(QStringLiteral("Checked Co"));
        run.m_ui.m_passwordAnswers.push_back({IDCONTINUE, ""});
        PressWhenUp();
        sheet.OnUpload();
        QVERIFY(run.m_ui.ShownOfKind("message").empty());
        QCOMPARE(UnitCompany(run), std::string("Checked Co"));
        QCOMPARE(run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_IO.m_nPulseMode[0],
                 uint32_t(1));
    }

    void saveAppendsMtrAndLoadReadsItBack()
    {
        QTemporaryDir dir;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        const QString base = dir.filePath(QStringLiteral("rack1"));
        sheet.m_fnChooseFile = [&](bool) { return base; };
        Edit(sheet, 1000)->setText(QStringLiteral("Saved Co"));
        sheet.OnFileSave();
        QVERIFY(QFile::exists(base + QStringLiteral(".mtr")));
        // Save makes it current.
        QCOMPARE(bracket.Document().Images().m_Config.m_General.m_szCompanyName, "Saved Co");

        Edit(sheet, 1000)->setText(QStringLiteral("Edited"));
        QVERIFY(sheet.GetActivePage()->OnKillActive());
        sheet.m_fnChooseFile = [&](bool) { return base + QStringLiteral(".mtr"); };
        sheet.OnFileOpen();
        QCOMPARE(Edit(sheet, 1000)->text(), QStringLiteral("Saved Co"));
        QCOMPARE(sheet.m_config.m_General.m_szCompanyName, "Saved Co");

        // A folder name with a dot keeps the name as chosen.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("site.v2")));
        const QString dotted = dir.filePath(QStringLiteral("site.v2/rack2"));
        sheet.m_fnChooseFile = [&](bool) { return dotted; };
        sheet.OnFileSave();
        QVERIFY(QFile::exists(dotted));
        QVERIFY(!QFile::exists(dotted + QStringLiteral(".mtr")));
    }

    void invalidFileLeavesTheWorkingCopy()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("bad.mtr"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("garbage");
        file.close();
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        const std::string company = sheet.m_config.m_General.m_szCompanyName.Str();
        sheet.m_fnChooseFile = [&](bool) { return bad; };
        sheet.OnFileOpen();
        const auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText,
                 std::string("The configuration file is invalid and cannot be used."));
        QCOMPARE(boxes[0].m_strCaption, std::string("Error"));
        QCOMPARE(std::string(sheet.m_config.m_General.m_szCompanyName), company);
    }

    void okOfflineAfterLoadWithoutEditsAsksNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.mtr"));
        OConfigImage other;
        CopyText(other.m_General.m_szCompanyName, sizeof other.m_General.m_szCompanyName,
                 "Other Site");
        QVERIFY(other.SaveFile(path.toStdString()));
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        bracket.Document().m_nConnState = CONN_OFFLINE;
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        sheet.m_fnChooseFile = [&](bool) { return path; };
        sheet.OnFileOpen();
        sheet.OnOK();
        QVERIFY(run.m_ui.ShownOfKind("message").empty());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        sheet.CommitChanges();
        QCOMPARE(bracket.Document().Images().m_Config.m_General.m_szCompanyName, "Other Site");
    }

    void okOfflineAfterEditsOffersToSave()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        bracket.Document().m_nConnState = CONN_OFFLINE;
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        bool asked = false;
        sheet.m_fnChooseFile = [&](bool save)
        {
            asked = save;
            return QString(); // the user cancels the file dialog
        };
        Edit(sheet, 1000)->setText(QStringLiteral("Unsaved"));
        run.m_ui.m_messageAnswers.push_back(IDYES);
        sheet.OnOK();
        const auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText, std::string("Your changes have not been saved to "
                                                 "file!\nDo you wish to save them now?"));
        QVERIFY(asked);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // Escape (and Cancel) on a sheet with a changed field asks before the
    // change goes: Cancel goes on editing, Save keeps it in a file, Discard
    // closes. A sheet nobody changed closes at once.
    void escapeOnAChangedSheetAsks()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        {
            OSheet untouched(bracket.Document(), QStringLiteral("Configuration"));
            untouched.show();
            QTest::keyClick(&untouched, Qt::Key_Escape);
            QVERIFY(!untouched.isVisible());
            QVERIFY(run.m_ui.ShownOfKind("message").empty());
        }

        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        sheet.show();
        Edit(sheet, 1000)->setText(QStringLiteral("Typed Co")); // typed, not yet taken
        QVERIFY(sheet.HasChangedFields());
        run.m_ui.m_messageAnswers.push_back(IDCANCEL);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText, std::string("Your changes have not been sent to the "
                                                 "VORN!\nSave them to a file, send them now, "
                                                 "or discard them?"));
        QCOMPARE(boxes[0].m_nFlags & MB_TYPEMASK, int(MB_SAVESENDDISCARD));
        QCOMPARE(Edit(sheet, 1000)->text(), QStringLiteral("Typed Co"));

        // Save: the file holds the typed company, and the sheet closes.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("typed.mtr"));
        sheet.m_fnChooseFile = [&](bool) { return path; };
        run.m_ui.m_messageAnswers.push_back(IDSAVE);
        sheet.reject(); // Cancel
        QVERIFY(!sheet.isVisible());
        OConfigImage saved;
        QVERIFY(saved.LoadFile(path.toStdString()));
        QCOMPARE(saved.m_General.m_szCompanyName.Str(), std::string("Typed Co"));

        // Discard closes and keeps nothing of this sheet's.
        OSheet other(bracket.Document(), QStringLiteral("Configuration"));
        other.show();
        Edit(other, 1003)->setText(QStringLiteral("Gone"));
        run.m_ui.m_messageAnswers.push_back(IDDISCARD);
        QTest::keyClick(&other, Qt::Key_Escape);
        QVERIFY(!other.isVisible());
        QCOMPARE(other.result(), int(QDialog::Rejected));
        QVERIFY(bracket.Document().Images().m_Config.m_General.m_szMeterLocation.Str() !=
                std::string("Gone"));
    }

    void aRefusedValueKeepsTheSheetOpenWithTheFocusOnIt()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        Edit(sheet, 1006)->setText(QStringLiteral("0")); // blades
        sheet.OnOK();
        QVERIFY(sheet.isVisible());
        const auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText, std::string("Please enter an integer between 1 and 99."));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Edit(sheet, 1006)));
        if (sheet.PageCount() > 2)
        {
            // While the refusal is said, the page it is about stays in view
            // (not the Profiles page, unloaded behind the message).
            OWatchingInteraction watching;
            auto* tabs = sheet.findChild<QTabWidget*>();
            int shownDuring = -1;
            watching.m_fnWatch = [&] { shownDuring = tabs->currentIndex(); };
            OUserInteraction* previous = SetUI(&watching);
            QVERIFY(!sheet.SetActivePage(2));
            SetUI(previous);
            QCOMPARE(shownDuring, 0);
            QCOMPARE(sheet.GetActiveIndex(), 0);
            QCOMPARE(tabs->currentIndex(), 0);
        }
        sheet.reject();
    }

    void downloadReplacesTheWorkingCopy()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        Edit(sheet, 1000)->setText(QStringLiteral("Local Edit"));
        PressWhenUp();
        sheet.OnDownload();
        QCOMPARE(Edit(sheet, 1000)->text().toStdString(), UnitCompany(run));
        QCOMPARE(LastStatus(run), std::string("Configuration read from unit 1"));
    }

    // A transfer that stops part way says so, and why; an upload that did
    // not go completely is not made permanent.
    void transfersThatStopSayWhy()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        OSimServer* server = run.App().DemoServer();
        const int commits = server->Unit(1)->CommitCount();
        OSimServer::OFaults faults;
        faults.m_refused = {1102}; // the company name
        server->SetFaults(faults); // the line is idle between requests
        const std::string refused =
            "the unit refused the request: exception 2 (illegal data address)";
        {
            OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
            Edit(sheet, 1000)->setText(QStringLiteral("Stopped Co"));
            PressWhenUp();
            sheet.OnUpload();
            QCOMPARE(LastStatus(run), "Configuration not completely sent to unit 1: " + refused);
            QCOMPARE(server->Unit(1)->CommitCount(), commits);
        }
        g_App.Connect(bracket.Document());
        QCOMPARE(bracket.Document().m_nConnState.load(), int(CONN_ONLINE));
        {
            OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
            PressWhenUp();
            sheet.OnDownload();
            QCOMPARE(LastStatus(run), "Configuration not completely read from unit 1: " + refused);
        }
        server->SetFaults({});
    }

    // The General page's own rules, which reach other blocks.
    void generalPageRules()
    {
        OShellRun::ResetGlobals();
        TestUnit().Images().m_Config.m_General.m_fMeterDiameter = 2.0f;
        TestUnit().Images().m_Config.m_IO.m_nInputMap[0] = 2;
        OScriptedInteraction ui;
        SetUI(&ui);
        {
            OSheet sheet(TestUnit(), QStringLiteral("Configuration"));
            auto* page = sheet.GetActivePage();
            // Millimetres: 2 in shown as 50.8; saved with the 0.03937 factor.
            // The length unit changed and the page left in one go: the text
            // shown in inches is still read as inches.
            page->findChild<QComboBox*>(QStringLiteral("id1012"))->setCurrentIndex(1);
            QVERIFY(page->OnKillActive());
            QCOMPARE(sheet.m_config.m_General.m_fMeterDiameter, 2.0f);
            QVERIFY(page->OnSetActive());
            QCOMPARE(Edit(sheet, 1005)->text(), QStringLiteral("50.8"));
            QVERIFY(page->OnKillActive());
            QCOMPARE(sheet.m_config.m_General.m_fMeterDiameter, 50.8f * 0.03937f);
            // Unchecking W&M protection frees the first input only if it held the key.
            QCOMPARE(sheet.m_config.m_IO.m_nInputMap[0], uint32_t(2));
            page->findChild<QCheckBox*>(QStringLiteral("id1098"))->setChecked(true);
            QVERIFY(page->OnKillActive());
            QCOMPARE(sheet.m_config.m_IO.m_nInputMap[0], uint32_t(4));
            page->findChild<QCheckBox*>(QStringLiteral("id1098"))->setChecked(false);
            QVERIFY(page->OnKillActive());
            QCOMPARE(sheet.m_config.m_IO.m_nInputMap[0], uint32_t(0));
            // The load printer sets the output slew rate; high speed forces quadrature.
            page->findChild<QCheckBox*>(QStringLiteral("id1099"))->setChecked(true);
            page->findChild<QComboBox*>(QStringLiteral("id1010"))->setCurrentIndex(1);
            QVERIFY(page->OnKillActive());
            QCOMPARE(sheet.m_config.m_Flow.m_nMaxFrequencyChange, 7200);
            QCOMPARE(sheet.m_config.m_IO.m_nPulseSource[1], uint32_t(5));
            // Texts are cut to their fields.
            QCOMPARE(Edit(sheet, 1004)->maxLength(), 8);
            QCOMPARE(Edit(sheet, 1002)->text(), QStringLiteral("99.99"));
            QVERIFY(Edit(sheet, 1002)->isReadOnly());
        }
        SetUI(nullptr);
    }

    void transfersAreDisabledOffline()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        bracket.Document().m_nConnState = CONN_OFFLINE;
        OSheet sheet(bracket.Document(), QStringLiteral("Configuration"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(!sheet.Button(OSheet::ID_DOWNLOAD)->isEnabled());
        QVERIFY(!sheet.Button(OSheet::ID_UPLOAD)->isEnabled());
        QVERIFY(sheet.Button(OSheet::ID_FILE_SAVE)->isEnabled());
        sheet.reject();
    }
};

QTEST_MAIN(OSheetTest)
#include "OSheetTest.moc"
