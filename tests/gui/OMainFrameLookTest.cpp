// What a technician meets in the main window: the program's icon on every
// window, toolbar buttons that can be told apart, menu prompts that go when
// the menu closes, Copy in a present-values window, and lock panes that
// follow the keyboard where the display tells it (left out elsewhere).
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OLockKeys.h"
#include "display/OReportCommands.h"

#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QtTest>

#ifdef VORN_HAVE_X11
#include <X11/XKBlib.h>
#undef Bool
#undef None
#undef Status
#endif

namespace
{

// An icon's look at toolbar size, to tell icons apart.
QImage Look(const QIcon& icon)
{
    // Renders at 16x16 and converts to ARGB32, so QImage's operator== compares two icons pixel by
    // pixel whatever format each pixmap came in; a null icon gives a null image.
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// How a menu goes away.
enum OMenuClosing
{
    // Each value is one row's "closing" column in menuPromptGoesWhenTheMenuCloses, carried as an
    // int and switched on there.
    CLOSED_BY_ESCAPE,
    CLOSED_BY_PROGRAM,
    CLOSED_BY_CHOICE, // Return on the item
};

// Looks only at the menu bar's top-level actions and matches the text with its & marker as it
// stands (e.g. "&File"). Hidden menus are skipped, so a menu hidden for the current window is not
// returned. Gives nullptr when nothing matches, which each caller checks with QVERIFY.
QMenu* MenuTitled(CMainFrame& frame, const QString& title)
{
    for (QAction* a : frame.menuBar()->actions())
        if (a->menu() && a->isVisible() && a->text() == title)
            return a->menu();
    return nullptr;
}

} // namespace

class OMainFrameLookTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so globals set by one OShellRun start do not carry into the
    // next test.
    void cleanup() { OShellRun::ResetGlobals(); }

    void iconsOfTheWindowsAndButtons()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // The application-wide icon, the main frame's and the active child window's are each
        // checked; run.Active() must be non-null before its icon is read.
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!run.Frame().windowIcon().isNull());
        QVERIFY(run.Active());
        QVERIFY(!run.Active()->windowIcon().isNull());
        // The program's own drawing, not a style's stand-in.
        QCOMPARE(Look(run.Frame().windowIcon()),
                 Look(QIcon(QStringLiteral(":/icons/vorn-mmi.svg"))));

        // The first QToolBar child of the frame is taken as the toolbar; print and capture must
        // both be among its actions.
        const QList<QAction*> buttons = run.Frame().findChild<QToolBar*>()->actions();
        QAction* print = run.Frame().Command(CMD_FILE_PRINT);
        QAction* capture = run.Frame().Command(CMD_CAPTURE);
        QVERIFY(print && capture);
        QVERIFY(buttons.contains(print) && buttons.contains(capture));
        // The style's standard save and blank-file icons are the looks a button could fall back
        // to; each command icon must differ from both, and print must differ from capture.
        const QImage save = Look(run.Frame().style()->standardIcon(QStyle::SP_DialogSaveButton));
        const QImage blank = Look(run.Frame().style()->standardIcon(QStyle::SP_FileIcon));
        for (QAction* action : {print, capture})
        {
            // The icon is tested for null first, then its rendered image, so each kind of failure
            // is reported separately, under the action's object name.
            QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
            QVERIFY2(!Look(action->icon()).isNull(), qPrintable(action->objectName()));
            QVERIFY2(Look(action->icon()) != save, qPrintable(action->objectName()));
            QVERIFY2(Look(action->icon()) != blank, qPrintable(action->objectName()));
        }
        QVERIFY(Look(print->icon()) != Look(capture->icon()));

        // No two buttons alike, with a report window's (Copy, Print) there too.
        auto* reports = run.Frame().findChild<OReportCommands*>();
        // Opening a present-values report brings its window's commands in, and UpdateCommandUI
        // refreshes which actions the toolbar shows before they are collected.
        QVERIFY(reports->OpenReport(*run.ActiveDoc(), REPORT_PRESENT_VALUES));
        run.Frame().UpdateCommandUI();
        QList<QAction*> shown;
        // Separators are dropped, since they have no icon to compare.
        for (QAction* action : run.Frame().findChild<QToolBar*>()->actions())
            if (!action->isSeparator())
                shown << action;
        QVERIFY(shown.contains(run.Frame().Command(CMD_EDIT_COPY)));
        QVERIFY(shown.contains(run.Frame().Command(CMD_CONFIGURATION)));
        // Every unordered pair is compared once (j starts past i), so n buttons give n*(n-1)/2
        // checks, e.g. 6 buttons give 15; a failure names both buttons.
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                QVERIFY2(Look(shown[i]->icon()) != Look(shown[j]->icon()),
                         qPrintable(shown[i]->objectName() + QStringLiteral(" looks like ") +
                                    shown[j]->objectName()));
    }

    void lockPanesFollowTheKeyboardOrAreLeftOut()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        const OLockKeys keys;
        // Each pane id is paired with the lock key it shows. A pane must exist exactly when
        // OLockKeys can read that key, so where the key state is unknown the pane is absent rather
        // than shown dark.
        const std::pair<int, OLockKeys::OKey> panes[] = {
            {59137, OLockKeys::CAPS}, {59138, OLockKeys::NUM}, {59139, OLockKeys::SCROLL}};
        for (const auto& [id, key] : panes)
            QCOMPARE(run.Frame().Pane(id) != nullptr, keys.Known(key));
        // Only the xcb platform is expected to report lock keys; on any other platform the test
        // stops once Caps Lock is confirmed unknown.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        {
            // Offscreen and elsewhere nothing tells the keys: no dark panes.
            QVERIFY(!keys.Known(OLockKeys::CAPS));
            return;
        }
#ifdef VORN_HAVE_X11
        // This part is compiled only with the X11 headers; without them the test ends after the
        // pane checks even on xcb.
        QVERIFY(keys.Known(OLockKeys::CAPS));
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QLabel* caps = run.Frame().Pane(59137);
        QCOMPARE(caps->text(), QStringLiteral("CAP"));
        // Turning Caps Lock on first and off last leaves it off once the test is done.
        for (bool on : {true, false})
        {
            // Sets or clears Caps Lock on the core keyboard through XKB. XSync then waits until
            // the X server has processed the request, so UpdatePanes reads the new state and not
            // the old one.
            XkbLockModifiers(x11->display(), XkbUseCoreKbd, LockMask, on ? LockMask : 0);
            XSync(x11->display(), 0);
            run.Frame().UpdatePanes();
            QCOMPARE(keys.IsOn(OLockKeys::CAPS), on);
            // The pane stays in place either way; it is enabled only while the key is on.
            QCOMPARE(caps->isEnabled(), on);
        }
#endif
    }

    void menuPromptGoesWhenTheMenuCloses_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("closing");
        const QString print = QStringLiteral("Print the report.");
        // Two rows close the File menu with Print highlighted, one with Escape and one with
        // QMenu::close; the third leaves the View menu by pressing Return on its toolbar item.
        QTest::newRow("Escape") << "&File" << int(CMD_FILE_PRINT) << print << int(CLOSED_BY_ESCAPE);
        QTest::newRow("closed") << "&File" << int(CMD_FILE_PRINT) << print
                                << int(CLOSED_BY_PROGRAM);
        QTest::newRow("item chosen") << "&View" << int(CMD_VIEW_TOOLBAR)
                                     << "Show or hide the toolbar." << int(CLOSED_BY_CHOICE);
    }

    void menuPromptGoesWhenTheMenuCloses()
    {
        QFETCH(QString, menu);
        QFETCH(int, command);
        QFETCH(QString, prompt);
        QFETCH(int, closing);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        auto* commands = run.Frame().findChild<OReportCommands*>();
        // A configuration report is opened and the command state refreshed, so that the menu under
        // test holds the item checked below.
        QVERIFY(commands->OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        run.Frame().UpdateCommandUI();
        // The frame must be the active window before its menu bar can open a menu and take the
        // keys.
        run.Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&run.Frame()));

        // The menu, opened from the menu bar, with the item under the mouse.
        QMenu* file = MenuTitled(run.Frame(), menu);
        QVERIFY(file);
        QAction* item = run.Frame().Command(command);
        QVERIFY(file->actions().contains(item));
        // Setting the menu bar's active action pops its menu up, as a click on the title would.
        // Waiting for exposure makes sure the menu is on screen before an item is highlighted.
        run.Frame().menuBar()->setActiveAction(file->menuAction());
        QVERIFY(QTest::qWaitForWindowExposed(file));
        // Highlighting the item is what puts its prompt into the frame's message text, so the
        // prompt is checked while the menu is still open.
        file->setActiveAction(item);
        QCOMPARE(run.Frame().MessageText(), prompt);

        switch (closing)
        {
        case CLOSED_BY_ESCAPE:
            // The first Escape closes the popup and leaves the menu bar title highlighted; the
            // second leaves the menu bar.
            QTest::keyClick(file, Qt::Key_Escape);
            QTest::keyClick(run.Frame().menuBar(), Qt::Key_Escape);
            break;
        case CLOSED_BY_PROGRAM:
            file->close();
            break;
        default:
            QTest::keyClick(file, Qt::Key_Return);
            break;
        }
        // QTRY_VERIFY polls, because the menu may hide only after later events are processed; only
        // once it is hidden must the message text be empty.
        QTRY_VERIFY(!file->isVisible());
        QVERIFY2(run.Frame().MessageText().isEmpty(), qPrintable(run.Frame().MessageText()));
    }

    void copyInAPresentValuesWindowTakesItsValues()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        PollOnce();
        CChildFrame* pv = run.Active();
        QVERIFY(pv && pv->Document());
        // The window count is taken before copying, so the check below shows whether Copy left an
        // extra window open.
        const int windows = run.Frame().MdiArea()->subWindowList().size();
        run.Frame().UpdateCommandUI();

        QMenu* edit = MenuTitled(run.Frame(), QStringLiteral("&Edit"));
        QVERIFY(edit);
        QAction* copy = run.Frame().Command(CMD_EDIT_COPY);
        QVERIFY(copy);
        // Copy must be the first item of the Edit menu, and it must be enabled while the
        // present-values window is active.
        QCOMPARE(edit->actions().value(0), copy);
        QVERIFY(copy->isEnabled());

        // The clipboard is seeded with other text, so a Copy that writes nothing fails the
        // startsWith check instead of passing on an old value.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        copy->trigger();
        const QString text = QApplication::clipboard()->text();
        // The present-values report as vornctl prints it: title, then tables.
        QVERIFY2(text.startsWith(QStringLiteral("VORN PRESENT VALUES REPORT - 1 \n")),
                 qPrintable(text.left(80)));
        QVERIFY(text.contains(QStringLiteral("Present Batch Flow Information")));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        // Lines end with a bare \n only, and the text ends with one.
        QVERIFY(!text.contains(QLatin1Char('\r')));
        // The unit's own values are in it: its company name.
        QString company;
        {
            // The document is reached through ODocCommandBracket, held in its own block so that it
            // ends before the clipboard checks run.
            ODocCommandBracket bracket(*pv->Document());
            // The name field is read as Latin-1 and trimmed, so spaces around it cannot stop the
            // match.
            company = QString::fromLatin1(
                          bracket.Document().Images().m_Config.m_General.m_szCompanyName.View())
                          .trimmed();
        }
        // An empty name would make contains() true for any text, so it must be non-empty first.
        QVERIFY(!company.isEmpty());
        QVERIFY2(text.contains(company), qPrintable(company));
        // No window is left behind, and the present-values window stays active.
        QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), windows);
        // Copying must not switch the active window.
        QCOMPARE(run.Active(), pv);

        // Without a present-values window there is nothing to copy.
        pv->close();
        run.Frame().UpdateCommandUI();
        QVERIFY(!copy->isEnabled());
    }
};

// QTEST_MAIN builds the QApplication and runs each private slot in turn; the .moc include carries
// the Q_OBJECT code for a class defined in a .cpp.
QTEST_MAIN(OMainFrameLookTest)
#include "OMainFrameLookTest.moc"
