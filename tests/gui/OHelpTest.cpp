// Help: the manual's pages as the program carries them (every page the F1
// table names exists, every link of every page leads to a page, every page
// is in the contents), F1 on the main window and in dialogs and sheet pages,
// Help Topics, What's This (Shift+F1), the dialogs' "&Help" buttons, and the
// help window beside a modal dialog.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "calibration/OCalib420Dlg.h"
#include "comm/OConnectFailedDlg.h"
#include "comm/ODialPropertiesDlg.h"
#include "comm/OPcComSettingsDlg.h"
#include "comm/OUnitSession.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"
#include "display/OTrendView.h"
#include "display/OVORNView.h"
#include "help/OContextHelp.h"
#include "help/OHelpWindow.h"
#include "help/OManual.h"
#include "security/OControlDlg.h"
#include "security/OPasswordDlg.h"
#include "security/OPasswordEditorDlg.h"

#include <QAction>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QWhatsThis>
#include <QtTest>

namespace
{
// Yields the page the help window shows, or an empty string when there is no help window or it is
// hidden. An expected page name therefore fails the comparison both when nothing opened and when
// the window was closed.
QString Shown()
{
    OHelpWindow* help = OHelpWindow::Instance();
    return help && help->isVisible() ? help->Page() : QString();
}

// QTest::keyClick sends a press and a release of F1 to this widget. The tests pass
// Qt::ShiftModifier for What's This, and which page opens depends on the widget the keys are sent
// to.
void PressF1(QWidget* widget, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget, Qt::Key_F1, modifiers);
}

// Looks up a descendant by object name and ends the whole run with qFatal when none exists, so a
// renamed control stops the test here rather than as a null dereference later.
QWidget* Control(QWidget* window, const char* name)
{
    auto* w = window->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}
} // namespace

// Most slots start their own demonstration run and check the help window through Shown(). The
// window is a single instance, so each test relies on cleanup having removed the previous one.
class OHelpTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every test function. Without it, a help window left by one test
    // would let the next test's Shown() compare against a stale page.
    void cleanup()
    {
        // Later checks such as !OHelpWindow::Instance() depend on Instance() being null once the
        // window is deleted.
        delete OHelpWindow::Instance();
        QWhatsThis::leaveWhatsThisMode();
        OShellRun::ResetGlobals();
    }

    // The contents page must be one of the manual's pages, and so must every topic the F1 table
    // names. QVERIFY2 prints the missing topic.
    void everyPageTheProgramNamesExists()
    {
        const QStringList pages = OManual::Pages();
        QVERIFY(pages.contains(QString::fromLatin1(OManual::kContents)));
        for (const QString& topic : OContextHelp::Topics())
            QVERIFY2(pages.contains(topic), qPrintable(topic));
    }

    // Reachable pages are the contents page plus each entry's page, and every entry must carry a
    // section. Each manual page is then checked four ways: it is listed, it holds no tag-like text
    // outside code, it has a heading, and every link resolves.
    void everyLinkLeadsToAPageAndEveryPageIsInTheContents()
    {
        QStringList listed{QString::fromLatin1(OManual::kContents)};
        for (const OContentsEntry& entry : OManual::Contents())
        {
            QVERIFY2(!entry.m_strSection.isEmpty(), qPrintable(entry.m_strPage));
            listed << entry.m_strPage;
        }
        // Markdown takes "<word" for the start of an HTML tag and drops the
        // text after it: outside code, a page holds none.
        static const QRegularExpression code(QStringLiteral("```.*?```|`[^`]*`"),
                                             QRegularExpression::DotMatchesEverythingOption);
        // This matches "<" followed by a letter, "/", "!" or "?". So "a < b" passes and "press
        // <Enter>" fails, while "`<Enter>`" passes because the code pattern removes the span
        // first.
        static const QRegularExpression tag(QStringLiteral("<[A-Za-z/!?]"));
        for (const QString& page : OManual::Pages())
        {
            QVERIFY2(listed.contains(page), qPrintable(page + " is not in the contents"));
            // remove works in place, hence the QString copy. Fenced blocks are tried before
            // single-backtick spans, so a fence is not split into inline spans.
            QVERIFY2(!QString(OManual::Text(page)).remove(code).contains(tag), qPrintable(page));
            // A title equal to the page's file name is taken as the sign of a missing heading.
            QVERIFY2(OManual::Title(page) != page, qPrintable(page + " has no heading"));
            for (const QString& link : OManual::Links(page))
                QVERIFY2(OManual::Exists(link), qPrintable(page + " links to " + link));
        }
    }

    // An empty query and an unknown word both find nothing. For "DIALOUT usermod" every hit must
    // hold both words, and "dialout" is compared ignoring case, so the search does not depend on
    // the query's case.
    void searchFindsThePagesHoldingEveryWord()
    {
        QVERIFY(OManual::Search(QString()).isEmpty());
        QVERIFY(OManual::Search(QStringLiteral("xyzzy-no-such-word")).isEmpty());
        const QStringList found = OManual::Search(QStringLiteral("DIALOUT usermod"));
        QVERIFY(!found.isEmpty());
        for (const QString& page : found)
        {
            QVERIFY(OManual::Text(page).contains(QStringLiteral("dialout"), Qt::CaseInsensitive));
            QVERIFY(OManual::Text(page).contains(QStringLiteral("usermod")));
        }

        OHelpWindow* help = OHelpWindow::ShowPage(QStringLiteral("index.md"));
        auto* topics = help->findChild<QTreeWidget*>(QStringLiteral("helpTopics"));
        help->findChild<QLineEdit*>(QStringLiteral("helpSearch"))
            ->setText(QStringLiteral("usermod dialout"));
        // Only setText has run so far: the topics list follows the search text before Return is
        // pressed. It holds one row per page found.
        QCOMPARE(topics->topLevelItemCount(), int(found.size()));
        QTest::keyClick(help->findChild<QLineEdit*>(QStringLiteral("helpSearch")), Qt::Key_Return);
        // Return opens the first hit.
        QCOMPARE(help->Page(), found.front());
        // The browser selects the first query word found. It is lowered so the page may spell it
        // in any case.
        QCOMPARE(help->Browser()->textCursor().selectedText().toLower(), QStringLiteral("usermod"));
        help->Search(QStringLiteral("xyzzy-no-such-word"));
        // With no hit, the list holds a single placeholder row instead of being empty.
        QCOMPARE(topics->topLevelItemCount(), 1);
        QCOMPARE(topics->topLevelItem(0)->text(0), QStringLiteral("No page holds these words."));
    }

    void helpTopicsShowsTheContentsAndPagesGoBackAndForth()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* topics = run.Frame().Command(CMD_HELP_FINDER);
        QVERIFY(topics);
        QCOMPARE(topics->objectName(), QStringLiteral("cmd57667"));
        topics->trigger();
        QCOMPARE(Shown(), QStringLiteral("index.md"));
        OHelpWindow* help = OHelpWindow::Instance();
        QCOMPARE(help->windowTitle(),
                 QStringLiteral("VORN Help - %1").arg(OManual::Title("index.md")));
        // Shown as a page, not as its Markdown source.
        const QString text = help->Browser()->toPlainText();
        QVERIFY(text.startsWith(OManual::Title("index.md")));
        // "](" is Markdown's link syntax, so finding it would mean the page is shown as source
        // rather than rendered.
        QVERIFY(!text.contains(QStringLiteral("](")));
        // The contents list names every page of the contents.
        int items = 0;
        // Only rows carrying a page name in Qt::UserRole are counted. Expected is one per contents
        // entry plus one for the contents page, e.g. 12 entries give 13.
        for (QTreeWidgetItemIterator it(help->findChild<QTreeWidget*>("helpTopics")); *it; ++it)
            items += (*it)->data(0, Qt::UserRole).toString().isEmpty() ? 0 : 1;
        QCOMPARE(items, int(OManual::Contents().size()) + 1);

        // This needs at least two entries. Showing the second page after index.md gives the
        // history two steps for Back and Forward to move between.
        const QString second = OManual::Contents().at(1).m_strPage;
        OHelpWindow::ShowPage(second);
        QCOMPARE(help->windowTitle(), QStringLiteral("VORN Help - %1").arg(OManual::Title(second)));
        help->findChild<QToolButton*>(QStringLiteral("helpBack"))->click();
        QCOMPARE(help->Page(), QStringLiteral("index.md"));
        help->findChild<QToolButton*>(QStringLiteral("helpForward"))->click();
        QCOMPARE(help->Page(), second);
        help->findChild<QToolButton*>(QStringLiteral("helpContents"))->click();
        QCOMPARE(help->Page(), QStringLiteral("index.md"));
    }

    void f1OnTheMainWindowShowsItsActiveWindowOrTheContents()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // F1 on the MDI area and on the demo window's view both give that window's page.
        PressF1(run.Frame().MdiArea());
        QCOMPARE(Shown(), QStringLiteral("present-values.md"));
        // Deleting between presses makes the next Shown() read a window this press opened, not one
        // the previous press left.
        delete OHelpWindow::Instance();
        PressF1(run.Active()->View());
        QCOMPARE(Shown(), QStringLiteral("present-values.md"));

        // With no window open: the contents.
        delete OHelpWindow::Instance();
        // With every sub window closed there is no active window, so F1 falls back to the
        // contents.
        run.Frame().MdiArea()->closeAllSubWindows();
        QVERIFY(!run.Active());
        PressF1(&run.Frame());
        QCOMPARE(Shown(), QStringLiteral("index.md"));
        // The help window itself: its contents, not another page.
        PressF1(OHelpWindow::Instance()->Browser());
        QCOMPARE(Shown(), QStringLiteral("index.md"));
    }

    // Showing the trend leaves the focus with the form: F1 is about the
    // present values until the trend is clicked. F1 is that help, not Help
    // Topics: the menu shows it beside What's This only.
    void f1AfterTheTrendIsShownIsAboutTheForm()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QVERIFY(!run.Frame().Command(CMD_HELP_FINDER)->text().contains(QStringLiteral("F1")));
        // The frame is made the active window before the focus is set and read back from it.
        QApplication::setActiveWindow(&run.Frame());
        CChildFrame* child = run.Active();
        child->View()->setFocus();
        child->ShowTrend(true);
        QVERIFY(child->IsTrendShown());
        QWidget* focus = run.Frame().focusWidget();
        QVERIFY(focus);
        // ShowTrend must not have moved the focus into the trend.
        QVERIFY(!child->Trend()->isAncestorOf(focus));
        PressF1(focus);
        QCOMPARE(Shown(), QStringLiteral("present-values.md"));
        delete OHelpWindow::Instance();
        // Clicked, the trend has the focus and F1 its page.
        QWidget* chart = child->Trend()->ChartView(0);
        // With Qt::ClickFocus the chart takes focus by click, not by Tab. setFocus with
        // Qt::MouseFocusReason gives it focus the way a click would.
        QCOMPARE(chart->focusPolicy(), Qt::ClickFocus);
        chart->setFocus(Qt::MouseFocusReason);
        PressF1(chart);
        QCOMPARE(Shown(), QStringLiteral("trend.md"));
    }

    void shiftF1AndWhatsThisEnterWhatsThisMode()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* whatsThis = run.Frame().Command(CMD_CONTEXT_HELP);
        QCOMPARE(whatsThis->objectName(), QStringLiteral("cmd57669"));
        whatsThis->trigger();
        QVERIFY(QWhatsThis::inWhatsThisMode());
        QWhatsThis::leaveWhatsThisMode();
        PressF1(run.Frame().MdiArea(), Qt::ShiftModifier);
        QVERIFY(QWhatsThis::inWhatsThisMode());
        // Shift+F1 only enters What's This mode and opens no help window.
        QVERIFY(!OHelpWindow::Instance());
        QWhatsThis::leaveWhatsThisMode();
        // The main window's controls have their texts.
        QVERIFY(!Control(&run.Frame(), "id61449")->whatsThis().isEmpty());
        QVERIFY(!run.Frame().Command(CMD_CONFIGURATION)->whatsThis().isEmpty());
    }

    void f1InADialogShowsItsPageBesideIt()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QString shown;
        QWidget* helpParent = nullptr;
        QWidget* dialog = nullptr;
        // The callback runs while the dialog is up. The checks after the trigger read what it
        // captured, and clicking the control named id2 is what lets the trigger return.
        WhenModal(
            [&](QWidget* dlg)
            {
                dialog = dlg;
                PressF1(Control(dlg, "id1052"));
                shown = Shown();
                helpParent = OHelpWindow::Instance()->parentWidget();
                qobject_cast<QPushButton*>(Control(dlg, "id2"))->click();
            });
        run.Frame().Command(CMD_PC_SETTINGS)->trigger();
        QCOMPARE(shown, QStringLiteral("pc-settings.md"));
        // It belonged to the dialog, so it could be used beside it, and
        // stays when the dialog goes.
        QCOMPARE(helpParent, dialog);
        QVERIFY(OHelpWindow::Instance());
        QCOMPARE(OHelpWindow::Instance()->parentWidget(), &run.Frame());
        QCOMPARE(Shown(), QStringLiteral("pc-settings.md"));
    }

    void f1OnTheSheetShowsThePageShown()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        const QStringList expected = {
            QStringLiteral("page-general.md"),  QStringLiteral("page-flow.md"),
            QStringLiteral("page-profiles.md"), QStringLiteral("page-digital-io.md"),
            QStringLiteral("page-4-to-20.md"),  QStringLiteral("page-viscosity.md"),
            QStringLiteral("page-alarms.md"),   QStringLiteral("page-communication.md")};
        // The help window is not deleted between presses, so each Shown() reads whatever the last
        // press put in the one window. The expected list must follow the sheet's page order
        // exactly.
        QStringList fromPage, fromButton;
        WhenModal(
            [&](QWidget* dlg)
            {
                auto* sheet = qobject_cast<OSheet*>(dlg);
                QVERIFY(sheet);
                for (int i = 0; i < sheet->PageCount(); ++i)
                {
                    QVERIFY(sheet->SetActivePage(i));
                    PressF1(sheet->GetActivePage());
                    fromPage << Shown();
                    // F1 on the upload button gives the same page as F1 on the page itself, so F1
                    // follows the active page rather than the widget pressed on.
                    PressF1(sheet->Button(OSheet::ID_UPLOAD));
                    fromButton << Shown();
                }
                sheet->reject();
            });
        run.Frame().Command(CMD_CONFIGURATION)->trigger();
        QCOMPARE(fromPage, expected);
        QCOMPARE(fromButton, expected);
    }

    void everyWhatsThisTextFindsItsControl()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // Each window the table describes, shown once (the sheet: page by page).
        QList<QWidget*> windows = {&run.Frame(), run.Active()->View()};
        // made owns every dialog, including the sheet reached through the raw pointer, until the
        // test returns.
        std::vector<std::unique_ptr<QWidget>> made;
        made.emplace_back(new OPcComSettingsDlg);
        made.emplace_back(new OConnectFailedDlg(QStringLiteral("failed"), 5, QString(), true));
        made.emplace_back(new ODialPropertiesDlg(nullptr, nullptr));
        made.emplace_back(new OControlDlg(TestUnit()));
        made.emplace_back(new OPasswordDlg(TestUnit()));
        made.emplace_back(new OPasswordEditorDlg(TestUnit()));
        auto* sheet = new OSheet(TestUnit(), QStringLiteral("Configuration"));
        made.emplace_back(sheet);
        for (const auto& w : made)
        {
            w->show();
            windows << w.get();
        }
        // Each page is collected after it is made active, so the list holds every page the sheet
        // has.
        for (int i = 0; i < sheet->PageCount(); ++i)
        {
            QVERIFY(sheet->SetActivePage(i));
            windows << sheet->GetActivePage();
        }
        for (const QString& windowClass : OContextHelp::WhatsThisClasses())
        {
            QWidget* window = nullptr;
            // inherits compares meta-object class names. When several collected windows match, the
            // last one in the list is used.
            for (QWidget* w : windows)
                if (w->inherits(qPrintable(windowClass)))
                    window = w;
            QVERIFY2(window, qPrintable(windowClass));
            for (const QString& name : OContextHelp::WhatsThisControls(windowClass))
            {
                auto* widget = window->findChild<QWidget*>(name);
                auto* action = window->findChild<QAction*>(name);
                QVERIFY2(widget || action, qPrintable(windowClass + " " + name));
                // When a widget and an action share the name, the widget's text is the one
                // checked.
                const QString text = widget ? widget->whatsThis() : action->whatsThis();
                QVERIFY2(!text.isEmpty(), qPrintable(windowClass + " " + name));
            }
        }
    }

    void helpButtonsShowTheirDialogsPages()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        struct ODialogCase
        {
            std::function<QDialog*()> m_fnMake;
            const char* m_pszPage;
        };
        const ODialogCase cases[] = {
            {[] { return new OControlDlg(TestUnit()); }, "control.md"},
            {[] { return new OCalibOutputDlg(TestUnit(), 1); }, "calibration-4-20.md"},
            {[] { return new OCalibInputDlg(TestUnit()); }, "calibration-4-20.md"},
        };
        for (const ODialogCase& c : cases)
        {
            // The dialog is never shown. clicking its button works on the hidden widget, and
            // unique_ptr deletes it at the end of the round.
            std::unique_ptr<QDialog> dlg(c.m_fnMake());
            auto* help = dlg->findChild<QPushButton*>(QStringLiteral("id57670"));
            QVERIFY(help);
            QCOMPARE(help->text(), QStringLiteral("&Help"));
            help->click();
            QCOMPARE(Shown(), QString::fromLatin1(c.m_pszPage));
            // Both calibration dialogs expect the same page. Without this delete, the third case
            // could pass on the window the second one left.
            delete OHelpWindow::Instance();
        }
    }
};

// QTEST_MAIN builds main(), which runs every private slot. The moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(OHelpTest)
#include "OHelpTest.moc"
