// Changes a window's unit has not received (the sheet's OK answered No to
// "send them now?"): going online again, closing the window or taking
// another unit asks first, and Save, Send, Discard and Cancel each do what
// they say. The window is titled by what its unit holds, and says that
// changes wait.
#include "acquisition/OUnsentEdits.h"
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"
#include "security/OPasswordMask.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
std::string UnitLocation(OShellRun& run)
{
    return run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_General.m_szMeterLocation.Str();
}

std::string WindowLocation(OVORNDoc* doc)
{
    return doc->Images().m_Config.m_General.m_szMeterLocation.Str();
}

// The sheet through the Configuration command: a new meter location, OK,
// and No to "send them now?".
void EditLocationWithoutSending(OShellRun& run, const QString& location)
{
    WhenModal(
        [location](QWidget* w)
        {
            auto* sheet = qobject_cast<OSheet*>(w);
            QVERIFY(sheet);
            sheet->GetActivePage()
                ->findChild<QLineEdit*>(QStringLiteral("id1003"))
                ->setText(location);
            sheet->OnOK();
        });
    run.m_ui.m_messageAnswers.push_back(IDNO);
    run.Frame().Command(CMD_CONFIGURATION)->trigger();
}

void LogOnAsSupervisor(OShellRun& run)
{
    run.m_ui.m_passwordAnswers.push_back(
        {IDOK, run.App().DemoServer()->Unit(1)->Password(LEVEL_SUPERVISOR)});
    QCOMPARE(UI().EnterPassword(*run.ActiveDoc(), "test", false), int(IDOK));
}

// The question about the changes, the last one asked.
int LastQuestionButtons(OShellRun& run)
{
    const auto asked = run.m_ui.ShownOfKind("message");
    return asked.empty() ? -1 : asked.back().m_nFlags & MB_TYPEMASK;
}
} // namespace

class OUnsentEditsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        g_fnChooseUnsentEditsFile = nullptr;
        OShellRun::ResetGlobals();
    }

    void goingOnlineAgainAsksBeforeTheUnitsConfigurationReplacesThem()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        LogOnAsSupervisor(run);
        CChildFrame* child = run.Active();
        OVORNDoc* doc = child->Document();
        const std::string unitLocation = UnitLocation(run);
        const QString live = child->DocumentTitle();

        EditLocationWithoutSending(run, QStringLiteral("Bay 9"));
        QVERIFY(doc->HasUnsentEdits());
        QCOMPARE(WindowLocation(doc), std::string("Bay 9"));
        QCOMPARE(UnitLocation(run), unitLocation);
        // Titled by what the unit holds, saying that changes wait.
        QCOMPARE(child->DocumentTitle(), live + QStringLiteral(" (changes not sent)"));

        QAction* online = run.Frame().Command(CMD_ONLINE);
        online->trigger(); // offline: nothing replaced
        QCOMPARE(WindowLocation(doc), std::string("Bay 9"));

        // Online again: asked once the unit answers; Cancel keeps the
        // changes and the window offline, reading nothing.
        const size_t asked = run.m_ui.ShownOfKind("message").size();
        run.m_ui.m_messageAnswers.push_back(IDCANCEL);
        online->trigger();
        QCOMPARE(run.m_ui.ShownOfKind("message").size(), asked + 1);
        QCOMPARE(LastQuestionButtons(run), int(MB_SAVESENDDISCARD));
        QVERIFY(!doc->IsOnline());
        QVERIFY(doc->HasUnsentEdits());
        QCOMPARE(WindowLocation(doc), std::string("Bay 9"));

        // Send: the unit gets them (the upload as the sheet sends it, its
        // preview against the unit's configuration), and the window is online.
        run.m_ui.m_messageAnswers.push_back(IDSEND);
        WhenModal([](QWidget* dlg)
                  { dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click(); });
        online->trigger();
        QVERIFY(doc->IsOnline());
        QCOMPARE(UnitLocation(run), std::string("Bay 9"));
        QVERIFY(!doc->HasUnsentEdits());
        QCOMPARE(WindowLocation(doc), std::string("Bay 9"));
        const auto rows = run.m_ui.LastListRows();
        QVERIFY(!rows.empty());
        QVERIFY(child->DocumentTitle().contains(QStringLiteral("<Bay 9>")));
        QVERIFY(!child->DocumentTitle().contains(QStringLiteral("not sent")));
    }

    void discardLetsTheUnitsConfigurationInAndSaveKeepsAFile()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        const std::string unitLocation = UnitLocation(run);
        QAction* online = run.Frame().Command(CMD_ONLINE);

        EditLocationWithoutSending(run, QStringLiteral("Bay 10"));
        online->trigger();
        run.m_ui.m_messageAnswers.push_back(IDDISCARD);
        online->trigger();
        QVERIFY(doc->IsOnline());
        QVERIFY(!doc->HasUnsentEdits());
        QCOMPARE(WindowLocation(doc), unitLocation);

        // Save writes them to a file first; then the unit's come in.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept"));
        g_fnChooseUnsentEditsFile = [path] { return path; };
        EditLocationWithoutSending(run, QStringLiteral("Bay 11"));
        online->trigger();
        run.m_ui.m_messageAnswers.push_back(IDSAVE);
        online->trigger();
        QVERIFY(doc->IsOnline());
        QCOMPARE(WindowLocation(doc), unitLocation);
        OConfigImage saved;
        QVERIFY(saved.LoadFile((path + QStringLiteral(".mtr")).toStdString()));
        QCOMPARE(saved.m_General.m_szMeterLocation.Str(), std::string("Bay 11"));
        QCOMPARE(UnitLocation(run), unitLocation);
    }

    void closingTheWindowAsks()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        CChildFrame* child = run.Active();
        EditLocationWithoutSending(run, QStringLiteral("Bay 12"));

        run.m_ui.m_messageAnswers.push_back(IDCANCEL);
        child->close();
        QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), qsizetype(1));
        QVERIFY(child->Document()->HasUnsentEdits());
        // The program does not end over them either.
        run.m_ui.m_messageAnswers.push_back(IDCANCEL);
        QVERIFY(!run.Frame().close());
        QVERIFY(!g_App.IsClosing());

        run.m_ui.m_messageAnswers.push_back(IDDISCARD);
        child->close();
        QApplication::processEvents();
        QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), qsizetype(0));
    }

    // The sheet shown on a window with unsent changes offers to send them
    // again: its comparison is with what the unit holds.
    void theSheetKnowsTheyAreNotSent()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        EditLocationWithoutSending(run, QStringLiteral("Bay 13"));
        ODocCommandBracket bracket(*doc);
        OSheet sheet(*doc, QStringLiteral("Configuration"));
        sheet.SetUnitConfig(doc->UnitConfig());
        QVERIFY(!sheet.HasChangedFields()); // nothing typed in this sheet
        run.m_ui.m_messageAnswers.push_back(IDNO);
        const size_t asked = run.m_ui.ShownOfKind("message").size();
        sheet.OnOK();
        const auto messages = run.m_ui.ShownOfKind("message");
        QCOMPARE(messages.size(), asked + 1);
        QCOMPARE(messages.back().m_strText,
                 std::string("Your changes have not been sent to the VORN!\nDo you wish to send "
                             "them now?"));
    }
};

QTEST_MAIN(OUnsentEditsTest)
#include "OUnsentEditsTest.moc"
