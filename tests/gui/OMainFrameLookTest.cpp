// What a technician meets in the main window: the program's icon on every
// window, Print and Capture buttons that can be told apart, menu prompts
// that go when the menu closes, and Copy in a present-values window.
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "display/OReportCommands.h"

#include <QClipboard>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QtTest>

namespace
{

// An icon's look at toolbar size, to tell icons apart.
QImage Look(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// How a menu goes away.
enum OMenuClosing
{
    CLOSED_BY_ESCAPE,
    CLOSED_BY_PROGRAM,
    CLOSED_BY_CHOICE, // Return on the item
};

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
    void cleanup() { OShellRun::ResetGlobals(); }

    void iconsOfTheWindowsAndButtons()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!run.Frame().windowIcon().isNull());
        QVERIFY(run.Active());
        QVERIFY(!run.Active()->windowIcon().isNull());
        // The program's own drawing, not a style's stand-in.
        QCOMPARE(Look(run.Frame().windowIcon()),
                 Look(QIcon(QStringLiteral(":/icons/vorn-mmi.svg"))));

        const QList<QAction*> buttons = run.Frame().findChild<QToolBar*>()->actions();
        QAction* print = run.Frame().Command(CMD_FILE_PRINT);
        QAction* capture = run.Frame().Command(CMD_CAPTURE);
        QVERIFY(print && capture);
        QVERIFY(buttons.contains(print) && buttons.contains(capture));
        const QImage save = Look(run.Frame().style()->standardIcon(QStyle::SP_DialogSaveButton));
        const QImage blank = Look(run.Frame().style()->standardIcon(QStyle::SP_FileIcon));
        for (QAction* action : {print, capture})
        {
            QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
            QVERIFY2(!Look(action->icon()).isNull(), qPrintable(action->objectName()));
            QVERIFY2(Look(action->icon()) != save, qPrintable(action->objectName()));
            QVERIFY2(Look(action->icon()) != blank, qPrintable(action->objectName()));
        }
        QVERIFY(Look(print->icon()) != Look(capture->icon()));
    }

    void menuPromptGoesWhenTheMenuCloses_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("closing");
        const QString print = QStringLiteral("Print the report.");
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
        QVERIFY(commands->OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        run.Frame().UpdateCommandUI();
        run.Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&run.Frame()));

        // The menu, opened from the menu bar, with the item under the mouse.
        QMenu* file = MenuTitled(run.Frame(), menu);
        QVERIFY(file);
        QAction* item = run.Frame().Command(command);
        QVERIFY(file->actions().contains(item));
        run.Frame().menuBar()->setActiveAction(file->menuAction());
        QVERIFY(QTest::qWaitForWindowExposed(file));
        file->setActiveAction(item);
        QCOMPARE(run.Frame().MessageText(), prompt);

        switch (closing)
        {
        case CLOSED_BY_ESCAPE:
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
        const int windows = run.Frame().MdiArea()->subWindowList().size();
        run.Frame().UpdateCommandUI();

        QMenu* edit = MenuTitled(run.Frame(), QStringLiteral("&Edit"));
        QVERIFY(edit);
        QAction* copy = run.Frame().Command(CMD_EDIT_COPY);
        QVERIFY(copy);
        QCOMPARE(edit->actions().value(0), copy);
        QVERIFY(copy->isEnabled());

        QApplication::clipboard()->setText(QStringLiteral("before"));
        copy->trigger();
        const QString text = QApplication::clipboard()->text();
        // The present-values report as vornctl prints it: title, then tables.
        QVERIFY2(text.startsWith(QStringLiteral("VORN PRESENT VALUES REPORT - 1 \n")),
                 qPrintable(text.left(80)));
        QVERIFY(text.contains(QStringLiteral("Present Batch Flow Information")));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        QVERIFY(!text.contains(QLatin1Char('\r')));
        // The unit's own values are in it: its company name.
        QString company;
        {
            ODocCommandBracket bracket(*pv->Document());
            company = QString::fromLatin1(g_Images.m_Config.m_General.m_szCompanyName).trimmed();
        }
        QVERIFY(!company.isEmpty());
        QVERIFY2(text.contains(company), qPrintable(company));
        // No window is left behind, and the present-values window stays active.
        QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), windows);
        QCOMPARE(run.Active(), pv);

        // Without a present-values window there is nothing to copy.
        pv->close();
        run.Frame().UpdateCommandUI();
        QVERIFY(!copy->isEnabled());
    }
};

QTEST_MAIN(OMainFrameLookTest)
#include "OMainFrameLookTest.moc"
