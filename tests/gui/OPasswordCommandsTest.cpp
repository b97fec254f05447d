// The password commands of a present-values window against a simulated
// unit's levels, and the configuration command's commit on OK.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"
#include "security/OPasswordDlg.h"
#include "security/OPasswordEditorDlg.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstring>

namespace
{
// The simulated unit numbered 1 of the run's demonstration server, dereferenced without a check.
// The tests read its passwords and mask to compare with what the window shows, so the demo server
// must be running with that unit.
OSimUnit& Unit(OShellRun& run)
{
    return *run.App().DemoServer()->Unit(1);
}

// Refreshes the command UI first, so the enabled state matches the current window before it is
// checked. A failed QVERIFY here only leaves this helper: the failure is recorded and the calling
// test goes on.
void Trigger(OShellRun& run, int command)
{
    run.Frame().UpdateCommandUI();
    QAction* action = run.Frame().Command(command);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    action->trigger();
}
} // namespace

class OPasswordCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every test function, so each test starts from the globals
    // ResetGlobals sets, whatever the last one left.
    void cleanup() { OShellRun::ResetGlobals(); }

    void enterPasswordLogsOnAndLogOffClearsTheMask()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // The queued answer is taken by the first password prompt the command shows: OK with the
        // supervisor password, read from the simulated unit itself so the two cannot drift apart.
        run.m_ui.m_passwordAnswers.push_back({IDOK, Unit(run).Password(LEVEL_SUPERVISOR)});
        Trigger(run, CMD_ENTER_PASSWORD);
        // Only the prompts of kind "password" that the scripted UI recorded; exactly one means the
        // right password was accepted at the first try.
        const auto prompts = run.m_ui.ShownOfKind("password");
        QCOMPARE(prompts.size(), size_t(1));
        QCOMPARE(prompts[0].m_strText, std::string("\n Please enter password:"));
        // The log-on prompt is shown with m_bAllowAuto cleared.
        QVERIFY(!prompts[0].m_bAllowAuto);
        QVERIFY(HasAllLevels(Unit(run).PasswordMask()));
        // The mask the unit answered went to the window's document.
        OVORNDoc& doc = *run.Active()->Document();
        // The same mask has to reach both the unit and the document, so the mask the window acts
        // on matches the unit's.
        QVERIFY(HasAllLevels(CurrentPasswordMask(doc)));

        // Log off has to clear the mask on both sides, and the last status text names no access.
        Trigger(run, CMD_LOG_OFF);
        QCOMPARE(Unit(run).PasswordMask(), uint16_t(0));
        QCOMPARE(CurrentPasswordMask(doc), uint16_t(0));
        QCOMPARE(run.m_ui.ShownOfKind("status").back().m_strText, std::string("Access: none"));
    }

    void passwordCommandsNeedAnOnlineWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // Toggling the online command from the state DemoOptions starts in is what takes the
        // window offline here.
        Trigger(run, CMD_ONLINE); // offline
        // Trigger refreshed the command UI before the toggle, so it is refreshed again to see the
        // offline state.
        run.Frame().UpdateCommandUI();
        for (int command : {CMD_ENTER_PASSWORD, CMD_LOG_OFF, CMD_PASSWORD_EDITOR})
            QVERIFY(!run.Frame().Command(command)->isEnabled());
        // Configuration stays enabled offline, unlike the three password commands.
        QVERIFY(run.Frame().Command(CMD_CONFIGURATION)->isEnabled());
    }

    void passwordEditorPromptsForSecurityCodesThenSets()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // Two answers are queued: a wrong password first, then the security-codes password. The
        // editor opens only after the second one, so both prompts must be shown.
        run.m_ui.m_passwordAnswers.push_back({IDOK, "wrong"});
        run.m_ui.m_passwordAnswers.push_back({IDOK, Unit(run).Password(LEVEL_SECURITY_CODES)});
        bool emptied = false;
        // The handler has to be registered before the trigger: the editor runs its own modal loop,
        // and only this handler can fill it in and close it.
        WhenModal(
            [&](QWidget* dlg)
            {
                QVERIFY(qobject_cast<OPasswordEditorDlg*>(dlg));
                auto* level = dlg->findChild<QComboBox*>(QStringLiteral("id1298"));
                auto* password = dlg->findChild<QLineEdit*>(QStringLiteral("id1299"));
                auto* confirm = dlg->findChild<QLineEdit*>(QStringLiteral("id1083"));
                // Nine levels in the list, and a password field limited to six characters.
                QCOMPARE(level->count(), 9);
                QCOMPARE(password->maxLength(), 6);
                // LEVEL_END_BATCH is used directly as the list index, so the list's order has to
                // follow the level numbers.
                level->setCurrentIndex(LEVEL_END_BATCH);
                password->setText(QStringLiteral("batch2"));
                confirm->setText(QStringLiteral("batch2"));
                // After button id1300 is clicked, both fields are read at once, and the result is
                // kept in a flag that is checked after the dialog has closed.
                dlg->findChild<QPushButton*>(QStringLiteral("id1300"))->click();
                emptied = password->text().isEmpty() && confirm->text().isEmpty();
                // Closing with id2 ends the modal loop; without it Trigger would never return.
                dlg->findChild<QPushButton*>(QStringLiteral("id2"))->click();
            });
        Trigger(run, CMD_PASSWORD_EDITOR);
        const auto prompts = run.m_ui.ShownOfKind("password");
        QCOMPARE(prompts.size(), size_t(2));
        for (const auto& p : prompts)
            QCOMPARE(p.m_strText, std::string(kMsgNoPasswordEditor));
        // The end-batch password on the simulated unit is now "batch2", so setting it went through
        // to the unit.
        QCOMPARE(Unit(run).Password(LEVEL_END_BATCH), std::string("batch2"));
        QVERIFY(emptied);
    }

    void passwordEditorGivenUpOpensNothing()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // Cancel on the first prompt: one prompt is recorded, and no editor stays open as the
        // active modal widget.
        run.m_ui.m_passwordAnswers.push_back({IDCANCEL, ""});
        Trigger(run, CMD_PASSWORD_EDITOR);
        QCOMPARE(run.m_ui.ShownOfKind("password").size(), size_t(1));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void enterPasswordDialogLimitsTheText()
    {
        // Built straight on TestUnit(), without a running shell; the field takes six characters,
        // as the editor's field does, and shows them masked.
        OPasswordDlg dlg(TestUnit());
        QCOMPARE(dlg.findChild<QLineEdit*>(QStringLiteral("id1297"))->maxLength(), 6);
        QCOMPARE(dlg.findChild<QLineEdit*>(QStringLiteral("id1297"))->echoMode(),
                 QLineEdit::Password);
    }

    // OK with unsent edits online asks to send; No still makes the edits the
    // window's configuration (kept as changes not sent).
    void configurationCommandCommitsOnOk()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // The company name the unit holds before the edit, kept to show that the unit is left
        // unchanged afterwards.
        const std::string unitCompany =
            Unit(run).Snapshot().m_Config.m_General.m_szCompanyName.Str();
        // IDNO answers the "send them now?" box, so the edits are kept in the document and never
        // sent.
        run.m_ui.m_messageAnswers.push_back(IDNO);
        WhenModal(
            [](QWidget* dlg)
            {
                auto* sheet = qobject_cast<OSheet*>(dlg);
                QVERIFY(sheet);
                QCOMPARE(sheet->windowTitle(), QStringLiteral("Configuration"));
                // The first page's field id1000 is edited, then sheet button 1 is clicked; that
                // click is what leads to the send question.
                sheet->Page(0)
                    ->findChild<QLineEdit*>(QStringLiteral("id1000"))
                    ->setText(QStringLiteral("Committed Co"));
                sheet->Button(1)->click();
            });
        Trigger(run, CMD_CONFIGURATION);
        const auto boxes = run.m_ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].m_strText, std::string("Your changes have not been sent to the "
                                                 "VORN!\nDo you wish to send them now?"));
        // The document's configuration image holds the edited name, while the unit's snapshot
        // still has the old one.
        QCOMPARE(std::string(run.ActiveDoc()->Images().m_Config.m_General.m_szCompanyName),
                 std::string("Committed Co"));
        QCOMPARE(std::string(Unit(run).Snapshot().m_Config.m_General.m_szCompanyName), unitCompany);
        // The title names what the unit holds, and that changes wait.
        const QString title = run.Active()->DocumentTitle();
        // The window title is built from the unit's company, not the edited one, and ends with the
        // pending-changes suffix.
        QVERIFY2(title.contains(QString::fromStdString(unitCompany)), qPrintable(title));
        QVERIFY2(title.endsWith(QStringLiteral(" (changes not sent)")), qPrintable(title));
    }
};

QTEST_MAIN(OPasswordCommandsTest)
#include "OPasswordCommandsTest.moc"
