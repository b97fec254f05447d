// The Enter Password dialog against the simulated unit: a password the unit
// does not accept is said in the dialog, which stays for another try with
// its prompt and its width; every prompt gets the same width; the dialog
// names the unit and the port the log-on goes to.
#include "security/OPasswordDlg.h"
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "comm/OModbusMaster.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace
{
// Finds a label by its object name; returns null when there is none, and the caller dereferences
// the result.
QLabel* Label(QWidget* dlg, const char* name)
{
    return dlg->findChild<QLabel*>(QString::fromLatin1(name));
}

// One attempt: fills the password field, then clicks id1, which submits it.
void Type(QWidget* dlg, const QString& password)
{
    dlg->findChild<QLineEdit*>(QStringLiteral("id1297"))->setText(password);
    dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click();
}
} // namespace

// m_run is shared by every test; init starts it again before each test and cleanup stops it after,
// so no run carries over.
class OPasswordDlgTest : public QObject
{
    Q_OBJECT

private:
    OShellRun m_run;

    OSimUnit& Unit() { return *m_run.App().DemoServer()->Unit(1); }

private slots:
    void init()
    {
        OStartOptions options = DemoOptions();
        // Turned on for every test here, since each one drives the dialog as a widget through
        // WhenModal or DoModal.
        options.m_bQtInteraction = true;
        QVERIFY(m_run.Start(options));
    }
    void cleanup() { m_run.Stop(); }

    // Three wrong passwords in the end-batch prompt, then the right one.
    void wrongPasswordsAreSaidAndThePromptStays()
    {
        QList<int> widths;
        QStringList prompts;
        // Starts true, so the later check fails if the handler never ran at all.
        bool refusedBeforeTyping = true;
        int shown = 0;
        WhenModal(
            [&](QWidget* dlg)
            {
                // Counts how often a dialog appears; the expected count of 1 shows that one dialog
                // stayed open through every wrong try.
                ++shown;
                refusedBeforeTyping = Label(dlg, "idRefused")->isVisible();
                // The empty string is among the wrong passwords, so empty input has to be refused
                // too.
                for (const char* wrong : {"wrong", "", "nope12"})
                {
                    // One width before each of the three wrong tries and one more before the right
                    // one: four in all, which must all be the same.
                    widths << dlg->width();
                    Type(dlg, QString::fromLatin1(wrong));
                    QVERIFY(dlg->isVisible());
                    QVERIFY(Label(dlg, "idRefused")->isVisible());
                    QCOMPARE(Label(dlg, "idRefused")->text(),
                             QStringLiteral("The password was not accepted."));
                    prompts << Label(dlg, "id1079")->text();
                    // The typed text is gone; the field is ready for the next try.
                    QVERIFY(dlg->findChild<QLineEdit*>(QStringLiteral("id1297"))->text().isEmpty());
                }
                widths << dlg->width();
                Type(dlg, QString::fromStdString(Unit().Password(LEVEL_END_BATCH)));
            });
        // Returns true once the end-batch level is granted, here at the fourth try inside the one
        // dialog.
        QVERIFY(PromptUntilPermitted(TestUnit(), LEVEL_END_BATCH, kMsgNoEndBatch));
        QCOMPARE(shown, 1);
        QVERIFY(!refusedBeforeTyping);
        QVERIFY(HasLevel(CurrentPasswordMask(TestUnit()), LEVEL_END_BATCH));
        QCOMPARE(widths.size(), 4);
        QCOMPARE(widths.count(widths.front()), 4);
        QCOMPARE(prompts.size(), 3);
        // All three prompts read after the refusals are still kMsgNoEndBatch, so refusing a
        // password keeps the prompt text.
        QCOMPARE(prompts.count(QString::fromLatin1(kMsgNoEndBatch)), 3);
    }

    // Four prompts of very different lengths must all open the dialog at one width.
    void everyPromptGetsOneWidth()
    {
        QList<int> widths;
        for (const char* prompt :
             {kPromptEnterPassword, kMsgNoEndBatch, kMsgKeySwitchOff,
              "Current password only allows modifications to switched inputs 2 and 3."})
        {
            OPasswordDlg dlg(TestUnit(), &m_run.Frame());
            dlg.m_strPrompt = QString::fromLatin1(prompt);
            // The handler adds one width per loop, so this alternates: false for the first prompt
            // (no widths yet), true for the second, false, then true.
            dlg.m_bShowContinue = widths.size() % 2;
            WhenModal(
                [&widths](QWidget* modal)
                {
                    widths << modal->width();
                    modal->close();
                });
            // Closing the window counts as Cancel.
            QCOMPARE(dlg.DoModal(), int(IDCANCEL));
        }
        QCOMPARE(widths.size(), 4);
        QCOMPARE(widths.count(widths.front()), 4);
    }

    void namesTheUnitAndThePort()
    {
        // Unit ID 1 gives the expected "For unit 1 on <device>".
        TestSettings().m_nUnitId = 1;
        OPasswordDlg dlg(TestUnit(), &m_run.Frame());
        dlg.m_strPrompt = QString::fromLatin1(kPromptEnterPassword);
        QString target;
        WhenModal([&target](QWidget* modal)
                  { target = Label(modal, "idTarget")->text(), modal->close(); });
        dlg.DoModal();
        // A non-empty device makes the comparison more than just "For unit 1 on ".
        QVERIFY(!TestLine().OpenDevice().empty());
        QCOMPARE(target, QStringLiteral("For unit 1 on %1")
                             .arg(QString::fromStdString(TestLine().OpenDevice())));
    }
};

QTEST_MAIN(OPasswordDlgTest)
#include "OPasswordDlgTest.moc"
