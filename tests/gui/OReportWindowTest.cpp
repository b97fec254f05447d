// Report windows against the simulated unit of the demonstration: the
// report command's windows, titles and enable rules, the read-only text and
// its copy, the report window's menus, printing and preview, the PDF export,
// the progress window of the histories and the alarm popup.
#include "GuiTestSupport.h"
#include "OFixedPitchFont.h"
#include "ORptPagePainter.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "display/OAlarmPopupDlg.h"
#include "display/OProgressDlgQt.h"
#include "display/OReportCommands.h"
#include "display/ORptDoc.h"
#include "display/ORptEditView.h"
#include "report/OReportText.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>

namespace
{

// The frame's report commands (made here when the frame has none of its own).
OReportCommands& Commands(OShellRun& run)
{
    // The new object has the frame as parent, so Qt deletes it with the frame, and the next call
    // finds it; every call within a run returns the same commands.
    if (auto* commands = run.Frame().findChild<OReportCommands*>())
        return *commands;
    return *new OReportCommands(&run.Frame());
}

// Texts as the menu shows them, with '&' markers and the tab-separated shortcut; hidden actions
// and separators are left out.
QStringList VisibleTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            texts << a->text();
    return texts;
}

// The menu's visible commands by their numbers, in order.
QStringList VisibleCommands(QMenu* menu)
{
    // Object names take the form "cmd<number>", as enableRules checks.
    QStringList names;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            names << a->objectName();
    return names;
}

// The title must match exactly, '&' included; hidden menus are skipped, and null is returned when
// none matches.
QMenu* MenuTitled(CMainFrame& frame, const QString& title)
{
    for (QAction* a : frame.menuBar()->actions())
        if (a->menu() && a->isVisible() && a->text() == title)
            return a->menu();
    return nullptr;
}

// The screen position just after the n-th form feed's line.
int AfterFormFeed(const QString& text, int n)
{
    // Starting at -1 makes the first search begin at position 0. For "x\fA\ny\fB\nz" with n 2, the
    // form feeds are at 1 and 5, the next newline is at 7, and the result is 8, where "z" starts.
    int pos = -1;
    for (int i = 0; i < n; ++i)
        pos = text.indexOf(QLatin1Char('\f'), pos + 1);
    return text.indexOf(QLatin1Char('\n'), pos) + 1;
}

// The program's pauses (before each history request and between its reads,
// 50 records a history) pass on a virtual clock, so a retrieval costs no real
// seconds. A reply still gets the real time it would get on the system clock:
// the real grace covers every reply timeout. Made before the run, so the
// simulated unit that reads the clock too never outlives it.
class OVirtualPauses
{
public:
    // m_clock is declared before m_pPrevious, so it is built before this initializer hands its
    // address to SetClock; the destructor puts back the previous clock while m_clock still exists.
    OVirtualPauses() : m_pPrevious(SetClock(&m_clock)) {}
    ~OVirtualPauses() { SetClock(m_pPrevious); }

private:
    OVirtualClock m_clock{10000};
    OClock* m_pPrevious;
};

std::unique_ptr<QPrinter> PdfPrinter(const QString& path)
{
    // High resolution PDF on A4; the page counts checked below (13 and 4) depend on this fixed
    // page size.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}

} // namespace

class OReportWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    // Titles are compared exactly: each ends with a blank, and the batch history title has two
    // blanks before the dash.
    void reportWindowsAndTheirTitles_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("formFeeds");
        QTest::newRow("present values")
            << int(CMD_REPORT_PRESENT_VALUES) << "VORN PRESENT VALUES REPORT - 1 "
            << "Present Batch Flow Information" << 3;
        QTest::newRow("configuration")
            << int(CMD_REPORT_CONFIGURATION) << "VORN CONFIGURATION REPORT - 1 "
            << "Reynolds Number Limits" << 13;
        QTest::newRow("alarm history") << int(CMD_ALARM_HISTORY) << "VORN ALARM HISTORY REPORT - 1 "
                                       << "Alarm Number 50" << 49;
        QTest::newRow("batch history")
            << int(CMD_BATCH_HISTORY) << "VORN BATCH HISTORY REPORT  - 1 "
            << "Batch Number 50" << 49;
    }

    void reportWindowsAndTheirTitles()
    {
        QFETCH(int, command);
        QFETCH(QString, title);
        QFETCH(QString, caption);
        QFETCH(int, formFeeds);
        // Declared before the run, so it is destroyed after it.
        OVirtualPauses pauses;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // One poll runs before the report is opened.
        PollOnce();
        OReportCommands& commands = Commands(run);
        CChildFrame* pv = run.Active();
        // Counted before the command, so exactly one new window can be checked for.
        const int windows = run.Frame().MdiArea()->subWindowList().size();

        commands.UpdateCommandUI();
        QVERIFY(commands.Action(command)->isEnabled());
        commands.Action(command)->trigger();

        CChildFrame* report = run.Active();
        QVERIFY(report != pv);
        QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), windows + 1);
        QCOMPARE(report->DocumentTitle(), title);
        // The main window's title is "VORN - " followed by the report's title.
        QCOMPARE(run.Frame().windowTitle(), QStringLiteral("VORN - ") + title);
        ORptEditView* view = OReportCommands::ReportView(report);
        QVERIFY(view);
        QCOMPARE(view->Title(), title);
        // The document points back to this view through m_pView.
        QCOMPARE(view->GetDocument()->m_pView, view);
        QVERIFY(view->toPlainText().contains(caption));
        QCOMPARE(int(view->toPlainText().count(QLatin1Char('\f'))), formFeeds);
        // The document is back as it was: online, polling off as the test keeps it.
        QCOMPARE(pv->Document()->m_nConnState.load(), int(CONN_ONLINE));
        // Suspending polling for the report must be undone once the window is open.
        QCOMPARE(g_App.IsPollingSuspended(), 0);
    }

    void textIsTheRenderedReportReadOnly()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // OpenReport is called directly, without going through the action or its enable state.
        CChildFrame* frame = Commands(run).OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION);
        QVERIFY(frame);
        ORptEditView* view = OReportCommands::ReportView(frame);

        std::string rendered;
        view->GetDocument()->m_report.RenderTo(rendered);
        // The view keeps the text as rendered, while it displays ReportTextForScreen of that text,
        // which has no '\r'; saving writes the rendered text with its CRLF endings.
        QCOMPARE(view->RenderedText(), rendered);
        const QString screen = QString::fromStdString(ReportTextForScreen(rendered));
        QCOMPARE(view->toPlainText(), screen);
        QVERIFY(!screen.contains(QLatin1Char('\r')));

        QVERIFY(view->isReadOnly());
        view->setFocus();
        // Typing and Delete on the read-only view leave the text unchanged.
        QTest::keyClicks(view, QStringLiteral("xyz"));
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(view->toPlainText(), screen);

        // Fixed pitch, no wrapping, both scroll bars, tab stops of 4 blanks.
        // Measured: fontconfig does not flag every monospaced font (Noto Sans Mono).
        QVERIFY(IsFixedPitch(view->font()));
        QCOMPARE(view->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Tab stops are four space widths of the view's own font.
        QCOMPARE(view->tabStopDistance(),
                 4.0 * view->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
        // The date of the report, in the page header's form.
        QVERIFY(
            QRegularExpression(QStringLiteral("^[A-Z][a-z]+ \\d\\d, \\d{4}, \\d\\d:\\d\\d [AP]M$"))
                .match(view->Date())
                .hasMatch());
    }

    void copyTakesTheSelection()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OReportCommands& commands = Commands(run);
        ORptEditView* view = OReportCommands::ReportView(
            commands.OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        QApplication::clipboard()->setText(QStringLiteral("before"));

        commands.UpdateCommandUI();
        // Copy is enabled only while there is a selection, and the command UI has to be refreshed
        // to see the change.
        QVERIFY(!commands.Action(CMD_EDIT_COPY)->isEnabled()); // nothing selected
        view->selectAll();
        commands.UpdateCommandUI();
        QVERIFY(commands.Action(CMD_EDIT_COPY)->isEnabled());
        commands.Action(CMD_EDIT_COPY)->trigger();
        QCOMPARE(QApplication::clipboard()->text(), view->toPlainText());

        QTextCursor cursor = view->textCursor();
        // Selects from "\t GENERAL" to the end of its line; Ctrl+C must copy only that selection.
        cursor.setPosition(int(view->toPlainText().indexOf(QStringLiteral("\t GENERAL"))));
        cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\t GENERAL"));
    }

    // The history the unit did not give: the message, then its window,
    // empty, as for any report.
    void historyThatFailsOpensItsEmptyWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        // Going offline makes the batch history retrieval fail; the window still opens, empty,
        // after one message.
        doc->m_nConnState = CONN_OFFLINE;
        const int windows = run.Frame().MdiArea()->subWindowList().size();
        CChildFrame* frame = Commands(run).OpenReport(*doc, REPORT_BATCH_HISTORY);
        QVERIFY(frame);
        QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), windows + 1);
        QCOMPARE(run.Active(), frame);
        QCOMPARE(frame->windowTitle(), QStringLiteral("VORN BATCH HISTORY REPORT  - 1 "));
        ORptEditView* view = OReportCommands::ReportView(frame);
        QVERIFY(view && view->isReadOnly());
        QVERIFY2(view->toPlainText().trimmed().isEmpty(), qPrintable(view->toPlainText()));
        const auto shown = run.m_ui.ShownOfKind("message");
        QCOMPARE(int(shown.size()), 1);
        QCOMPARE(shown[0].m_strText,
                 std::string("Batch history load failed.\nCannot display batch history."));
    }

    // Save writes the report's text as the window holds it, starting in the
    // last folder; a place that is no file is refused with its reason.
    void saveWritesTheReportsText()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QTemporaryDir last, chosen;
        // The save dialog starts in this remembered folder.
        OVORNApp::RememberFolder(OVORNApp::kLastFolder, last.path());
        ORptEditView* view = OReportCommands::ReportView(
            Commands(run).OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        QStringList asked;
        QString answer = chosen.filePath(QStringLiteral("rack 1"));
        // Stands in for the file dialog: it records the start path it is asked with and returns
        // answer. answer is captured by reference, so the later change to the pipe takes effect.
        view->m_fnChooseSaveFile = [&](const QString& start)
        {
            asked << start;
            return answer;
        };
        QVERIFY(Commands(run).Action(CMD_FILE_SAVE)->isEnabled());
        Commands(run).Action(CMD_FILE_SAVE)->trigger(); // Ctrl+S
        QCOMPARE(asked.size(), 1);
        // The name is the title simplified: "VORN CONFIGURATION REPORT - 1 " gives "VORN
        // CONFIGURATION REPORT - 1.txt".
        QCOMPARE(asked[0], QDir(last.path()).filePath(view->Title().simplified() + ".txt"));
        // ".txt" is added to a name without one.
        QFile file(answer + QStringLiteral(".txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file holds the rendered text byte for byte, CRLF endings and form feeds included.
        QCOMPARE(bytes, QByteArray::fromStdString(view->RenderedText()));
        QVERIFY(bytes.contains("\r\n") && bytes.contains('\f'));
        // After saving, the remembered folder becomes the chosen file's folder.
        QCOMPARE(OVORNApp::RememberedFolder(OVORNApp::kLastFolder), chosen.path());
        QVERIFY(run.m_ui.ShownOfKind("message").empty());

        // Saved again over it, and refused where no file can be.
        Commands(run).OnFileSave();
        // Saving again to the same name replaces the file; an unchanged size shows nothing was
        // added to it.
        QCOMPARE(file.size(), qint64(bytes.size()));
        answer = chosen.filePath(QStringLiteral("pipe.txt"));
        // A FIFO at the chosen name; its name already ends in ".txt", so the refusal message names
        // answer as it is.
        QCOMPARE(::mkfifo(answer.toLocal8Bit().constData(), 0600), 0);
        Commands(run).OnFileSave();
        const auto shown = run.m_ui.ShownOfKind("message");
        QCOMPARE(int(shown.size()), 1);
        QCOMPARE(shown[0].m_strText,
                 answer.toStdString() + ": not a regular file; the report is saved only to a file");
        QString error;
        // A folder that does not exist makes SaveText return false and give its reason.
        QVERIFY(!view->SaveText(chosen.filePath(QStringLiteral("none/report.txt")), &error));
        QVERIFY(error.contains(QStringLiteral("cannot write the file")));
    }

    // Quick Print prints every page on the printer as Print Setup left it,
    // without a dialog, whatever range was printed before.
    void quickPrintPrintsEveryPageWithoutAsking()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ORptEditView* view = OReportCommands::ReportView(
            Commands(run).OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("quick.pdf"));
        // The application's shared printer is set to print page 2 only, to show that Quick Print
        // ignores that range and leaves it at all pages.
        QPrinter* printer = run.App().Printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(2, 2);
        bool dialog = false;
        // Any modal window that appears is recorded and closed, so a dialog would be seen without
        // blocking the test.
        OModalWatch watch(
            [&](QWidget* modal)
            {
                dialog = true;
                modal->close();
            });
        Commands(run).Action(CMD_FILE_PRINT_DIRECT)->trigger();
        QVERIFY(!dialog);
        // Set once the last page is printed, as printingStopsAfterTheLastPage shows.
        QVERIFY(view->m_bPrintDone);
        QCOMPARE(printer->printRange(), QPrinter::AllPages);
        QVERIFY(QFileInfo(pdf).size() > 0);
        QVERIFY(run.m_ui.ShownOfKind("message").empty());

        // A printer that cannot be written to: said, not silently dropped.
        printer->setOutputFileName(dir.filePath(QStringLiteral("none/quick.pdf")));
        Commands(run).Action(CMD_FILE_PRINT_DIRECT)->trigger();
        const auto shown = run.m_ui.ShownOfKind("message");
        QCOMPARE(int(shown.size()), 1);
        QVERIFY(QString::fromStdString(shown[0].m_strText)
                    .startsWith(QStringLiteral("The report could not be printed")));
    }

    void enableRules_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<int>>("enabled");
        const QList<int> all = {CMD_REPORT_PRESENT_VALUES, CMD_REPORT_CONFIGURATION,
                                CMD_ALARM_HISTORY, CMD_BATCH_HISTORY, CMD_ALARM_POPUP};
        // Offline and while connecting, both history commands are disabled, while the other three
        // stay enabled.
        QTest::newRow("online") << int(CONN_ONLINE) << all;
        QTest::newRow("offline") << int(CONN_OFFLINE)
                                 << QList<int>{CMD_REPORT_PRESENT_VALUES, CMD_REPORT_CONFIGURATION,
                                               CMD_ALARM_POPUP};
        QTest::newRow("connecting")
            << int(CONN_CONNECTING)
            << QList<int>{CMD_REPORT_PRESENT_VALUES, CMD_REPORT_CONFIGURATION, CMD_ALARM_POPUP};
    }

    void enableRules()
    {
        QFETCH(int, state);
        QFETCH(QList<int>, enabled);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OReportCommands& commands = Commands(run);
        // Only the state value is set; nothing is actually disconnected.
        run.ActiveDoc()->m_nConnState = state;
        commands.UpdateCommandUI();
        for (int command : {CMD_REPORT_PRESENT_VALUES, CMD_REPORT_CONFIGURATION, CMD_ALARM_HISTORY,
                            CMD_BATCH_HISTORY, CMD_ALARM_POPUP})
        {
            // Each action's object name is "cmd" followed by its command number.
            QCOMPARE(commands.Action(command)->objectName(), QStringLiteral("cmd%1").arg(command));
            QVERIFY2(commands.Action(command)->isEnabled() == enabled.contains(command),
                     qPrintable(QString::number(command)));
        }
        // A disabled history command does nothing, even when triggered.
        if (!enabled.contains(CMD_ALARM_HISTORY))
        {
            const int windows = run.Frame().MdiArea()->subWindowList().size();
            // OnReport is called directly, skipping the action's enable state; the disabled
            // history must still open no window.
            commands.OnReport(CMD_ALARM_HISTORY);
            QCOMPARE(run.Frame().MdiArea()->subWindowList().size(), windows);
        }
    }

    void menusFollowTheActiveWindow()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OReportCommands& commands = Commands(run);
        CChildFrame* pv = run.Active();
        // The toolbar holds the alarm popup action from the start.
        QVERIFY(run.Frame().findChild<QToolBar*>()->actions().contains(
            commands.Action(CMD_ALARM_POPUP)));

        commands.OpenReport(*run.ActiveDoc(), REPORT_PRESENT_VALUES);
        commands.UpdateCommandUI();
        // Close, Save, Print, Quick Print, Print Preview, Print Setup,
        // Export PDF, Exit.
        QCOMPARE(VisibleCommands(MenuTitled(run.Frame(), QStringLiteral("&File"))),
                 (QStringList{"cmd57602", "cmd57603", "cmd57607", "cmd57608", "cmd57609",
                              "cmd57606", "cmd32810", "cmd57665"}));
        // Save uses the platform's standard Save key.
        QCOMPARE(commands.Action(CMD_FILE_SAVE)->shortcut(), QKeySequence(QKeySequence::Save));
        QMenu* edit = MenuTitled(run.Frame(), QStringLiteral("&Edit"));
        QVERIFY(edit);
        QCOMPARE(VisibleTexts(edit), QStringList{"&Copy\tCtrl+C"});
        for (int command :
             std::initializer_list<int>{CMD_FILE_SAVE, CMD_FILE_PRINT, CMD_FILE_PRINT_DIRECT,
                                        CMD_FILE_PRINT_PREVIEW, CMD_FILE_EXPORT_PDF})
            QVERIFY(commands.Action(command)->isEnabled());
        QStringList view = VisibleTexts(MenuTitled(run.Frame(), QStringLiteral("&View")));
        // While a report window is active, the history and popup items are hidden from View and
        // the popup command is disabled.
        QVERIFY(!view.contains(QStringLiteral("&Alarm History...")));
        QVERIFY(!view.contains(QStringLiteral("A&larm Popup")));
        // The present-values window's commands need a present-values window.
        QVERIFY(!commands.Action(CMD_ALARM_POPUP)->isEnabled());

        // Back on the present-values window, the report's file commands are disabled, and the
        // report's Save item is not shown in File.
        run.Frame().MdiArea()->setActiveSubWindow(pv);
        commands.UpdateCommandUI();
        QStringList file = VisibleTexts(MenuTitled(run.Frame(), QStringLiteral("&File")));
        QVERIFY(!file.contains(QStringLiteral("&Print...\tCtrl+P")));
        QVERIFY(file.contains(QStringLiteral("&New\tCtrl+N")));
        for (int command :
             std::initializer_list<int>{CMD_FILE_SAVE, CMD_FILE_PRINT, CMD_FILE_PRINT_DIRECT,
                                        CMD_FILE_PRINT_PREVIEW, CMD_FILE_EXPORT_PDF})
            QVERIFY(!commands.Action(command)->isEnabled());
        QVERIFY(!file.contains(commands.Action(CMD_FILE_SAVE)->text()));
        view = VisibleTexts(MenuTitled(run.Frame(), QStringLiteral("&View")));
        for (const char* text : {"A&larm Popup", "&Present Values...", "&Configuration...",
                                 "&Alarm History...", "&Batch History..."})
            QVERIFY2(view.contains(QString::fromLatin1(text)), text);
        // The toolbar keeps its Print button, disabled without a report.
        QVERIFY(run.Frame().findChild<QToolBar*>()->actions().contains(
            commands.Action(CMD_FILE_PRINT)));
        // The Print action stays on the toolbar and visible, even though it is disabled.
        QVERIFY(commands.Action(CMD_FILE_PRINT)->isVisible());
    }

    void previewOpensAtTheCaretsPage()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ORptEditView* view = OReportCommands::ReportView(
            Commands(run).OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        QTemporaryDir dir;
        auto printer = PdfPrinter(dir.filePath(QStringLiteral("preview.pdf")));

        // The configuration report takes 13 A4 pages.
        const int pages = view->PagesFor(*printer)->PageCount();
        QCOMPARE(pages, 13);
        for (int page : {1, 3, 13})
        {
            QTextCursor cursor = view->textCursor();
            // Page 1 puts the caret at offset 5; for any other page, the caret goes two characters
            // past the line after form feed page−1. Page 3 uses the second form feed.
            cursor.setPosition(page == 1 ? 5 : AfterFormFeed(view->toPlainText(), page - 1) + 2);
            view->setTextCursor(cursor);
            QCOMPARE(view->CaretPage(*printer), page);

            std::unique_ptr<QPrintPreviewDialog> dlg = view->CreatePreviewDialog(*printer);
            auto* preview = dlg->findChild<QPrintPreviewWidget*>();
            QVERIFY(preview);
            dlg->show();
            // QTRY_COMPARE waits, since the preview lays out its pages after it is shown.
            QTRY_COMPARE(preview->pageCount(), pages);
            QTRY_COMPARE(preview->currentPage(), page);
            dlg->close();
        }
    }

    void printingStopsAfterTheLastPage_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("printed");
        QTest::addColumn<bool>("done");
        // The present-values report has 4 pages. Pages 3 to 99 print 3 and 4, which is 2 pages,
        // and reach the end; pages 2 to 3 print 2 but stop before page 4, so the flag stays false.
        // m_bPrintDone is set only when page 4 is printed.
        QTest::newRow("all") << int(QPrinter::AllPages) << 0 << 0 << 4 << true;
        QTest::newRow("beyond the end") << int(QPrinter::PageRange) << 3 << 99 << 2 << true;
        QTest::newRow("middle") << int(QPrinter::PageRange) << 2 << 3 << 2 << false;
        QTest::newRow("current page") << int(QPrinter::CurrentPage) << 0 << 0 << 1 << false;
    }

    void printingStopsAfterTheLastPage()
    {
        QFETCH(int, range);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, printed);
        QFETCH(bool, done);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        PollOnce();
        ORptEditView* view = OReportCommands::ReportView(
            Commands(run).OpenReport(*run.ActiveDoc(), REPORT_PRESENT_VALUES));
        QTemporaryDir dir;
        auto printer = PdfPrinter(dir.filePath(QStringLiteral("print.pdf")));
        QCOMPARE(view->PagesFor(*printer)->PageCount(), 4);
        printer->setPrintRange(QPrinter::PrintRange(range));
        // A from-to range is given only for the PageRange rows.
        if (from > 0)
            printer->setFromTo(from, to);
        QCOMPARE(view->PrintTo(*printer), printed);
        QCOMPARE(view->m_bPrintDone, done);
        QVERIFY(QFileInfo(printer->outputFileName()).size() > 0);
    }

    void longTextFillsEachPage()
    {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "\tline " + std::to_string(i) + "\r\n";
        QTemporaryDir dir;
        QPdfWriter writer(dir.filePath(QStringLiteral("long.pdf")));
        writer.setPageLayout(PdfPageLayout(QPageSize(QPageSize::A4)));
        ORptPagePainter pages(text, "TITLE", "DATE");
        const int printed = pages.Print(writer);
        const OPageGeometry& g = pages.Geometry();
        const QFontMetrics body(pages.BodyFont(), &writer);
        // A line's step is its height plus the leading; a negative leading adds nothing.
        const int line = body.height() + std::max(0, body.leading());
        // As many lines as the body holds, no more.
        QVERIFY(g.m_nLinesPerPage * line <= g.m_nBodyBottom - g.m_nBodyTop);
        QVERIFY((g.m_nLinesPerPage + 1) * line > g.m_nBodyBottom - g.m_nBodyTop);
        // Pages are rounded up: at 70 lines a page, (300+69)/70 gives 5 pages, and the last page
        // holds 300−4·70 = 20 lines.
        QCOMPARE(printed, (300 + g.m_nLinesPerPage - 1) / g.m_nLinesPerPage);
        QCOMPARE(int(pages.Pages().back().m_lines.size()), 300 - (printed - 1) * g.m_nLinesPerPage);
        // Half an inch above the header, a quarter inch at the sides.
        QCOMPARE(g.m_nHeaderTop, writer.logicalDpiY() / 2);
        QCOMPARE(g.m_nLeft, writer.logicalDpiX() / 4);
        QCOMPARE(g.m_nRight, writer.width() - writer.logicalDpiX() / 4);
    }

    void exportPdf()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ORptEditView* view = OReportCommands::ReportView(
            Commands(run).OpenReport(*run.ActiveDoc(), REPORT_CONFIGURATION));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        QString error;
        QVERIFY(view->ExportPdf(path, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Every PDF file begins with "%PDF-".
        QCOMPARE(file.read(5), QByteArray("%PDF-"));
        QVERIFY(!view->ExportPdf(dir.filePath(QStringLiteral("none/report.pdf")), &error));
        QVERIFY(error.contains(QStringLiteral("cannot write the PDF file")));
    }

    void progressWindowOfTheHistories()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        {
            // Makes sure the frame has its report commands before the progress window is made.
            Commands(run);
            std::unique_ptr<OProgressDlg> made = CreateProgressDlg();
            auto* dlg = dynamic_cast<OProgressDlgQt*>(made.get());
            QVERIFY(dlg);
            QCOMPARE(dlg->objectName(), QStringLiteral("id159"));
            QCOMPARE(dlg->Message()->objectName(), QStringLiteral("id1079"));
            QCOMPARE(dlg->Bar()->objectName(), QStringLiteral("id1078"));
            QCOMPARE(dlg->OkButton()->text(), QStringLiteral("&Upload"));

            dlg->SetTexts("Downloading", "Retrieving alarm history.\nPlease wait.", "Ok", "Cancel");
            // The range 1 to 50 shows as a bar from 0 to 49, so position 50 gives value 49. The
            // flags hide OK and keep Cancel visible but disabled.
            dlg->SetRange(1, 50, PROGRESS_BUTTON_HIDE, PROGRESS_BUTTON_DISABLE);
            dlg->Show();
            dlg->SetPos(50);
            QVERIFY(dlg->isVisible());
            QVERIFY(!dlg->isModal());
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Downloading"));
            QCOMPARE(dlg->Message()->text(),
                     QStringLiteral("Retrieving alarm history.\nPlease wait."));
            QVERIFY(!dlg->OkButton()->isVisible());
            QVERIFY(dlg->CancelButton()->isVisible());
            QVERIFY(!dlg->CancelButton()->isEnabled());
            QCOMPARE(dlg->Bar()->minimum(), 0);
            QCOMPARE(dlg->Bar()->maximum(), 49);
            QCOMPARE(dlg->Bar()->value(), 49);

            // Empty button texts leave the buttons' texts alone.
            dlg->SetTexts("Again", "Message", "", "");
            QCOMPARE(dlg->OkButton()->text(), QStringLiteral("Ok"));
            QCOMPARE(dlg->CancelButton()->text(), QStringLiteral("Cancel"));
        }
        // Without the main window the retrievals go back to the silent stand-in.
        run.Stop();
        // Once the run has stopped, the progress window made is no longer an OProgressDlgQt.
        std::unique_ptr<OProgressDlg> standIn = CreateProgressDlg();
        QVERIFY(!dynamic_cast<OProgressDlgQt*>(standIn.get()));
    }

    void historyShowsItsProgressUnderTheDesktopsOwnDialogs()
    {
        // Uses the virtual clock, so the retrieval's pauses cost no real time.
        OVirtualPauses pauses;
        OShellRun run;
        OStartOptions options = DemoOptions();
        options.m_bQtInteraction = true;
        QVERIFY(run.Start(options));
        // The retrieval lets the event loop run: watch the window meanwhile,
        // at every turn of the loop (the retrieval takes no real time).
        QString caption, message;
        bool okShown = true, cancelEnabled = true;
        QList<int> positions;
        QTimer watch;
        // With an interval of 0, the timer fires at every turn of the event loop the retrieval
        // runs, so the window is sampled all through it.
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this,
                [&]
                {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* dlg = qobject_cast<OProgressDlgQt*>(w); dlg && dlg->isVisible())
                        {
                            caption = dlg->windowTitle();
                            message = dlg->Message()->text();
                            okShown = dlg->OkButton()->isVisible();
                            cancelEnabled = dlg->CancelButton()->isEnabled();
                            // Only changes of position are recorded; they must be more than five,
                            // in rising order, and end at 49.
                            if (positions.isEmpty() || positions.back() != dlg->Bar()->value())
                                positions << dlg->Bar()->value();
                        }
                });
        watch.start();
        Commands(run).Action(CMD_ALARM_HISTORY)->trigger();
        watch.stop();

        QCOMPARE(run.Active()->DocumentTitle(), QStringLiteral("VORN ALARM HISTORY REPORT - 1 "));
        QCOMPARE(caption, QStringLiteral("Downloading"));
        QCOMPARE(message, QStringLiteral("Retrieving alarm history.\nPlease wait."));
        QVERIFY(!okShown);
        QVERIFY(!cancelEnabled);
        QVERIFY(positions.size() > 5);
        QVERIFY(std::is_sorted(positions.begin(), positions.end()));
        QCOMPARE(positions.back(), 49);
        // The window goes with the retrieval.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<OProgressDlgQt*>(w));
    }

    void alarmPopupShowsTheWords_data()
    {
        QTest::addColumn<uint>("alarms");
        QTest::addColumn<uint>("latched");
        QTest::addColumn<QList<int>>("checked");
        QTest::newRow("no alarms") << 0u << 0u << QList<int>{};
        // Bit 24 of the latched word checks box 1266; the bits of 0xC033C000, set in both words,
        // check no box.
        QTest::newRow("latched EPROM") << 0u << (1u << 24) << QList<int>{1266};
        QTest::newRow("bits without a box") << 0xC033C000u << 0xC033C000u << QList<int>{};
        // Bits 22 and 0 of the alarms word check boxes 1216 and 1269. Bit 9 of the alarms word and
        // bit 8 of the latched word check 1286 and 1247 between them.
        QTest::newRow("instantaneous overrange and missing pulse A")
            << ((1u << 22) | 1u) << 0u << QList<int>{1216, 1269};
        QTest::newRow("both words, min and max flow")
            << (1u << 9) << (1u << 8) << QList<int>{1286, 1247};
    }

    void alarmPopupShowsTheWords()
    {
        QFETCH(uint, alarms);
        QFETCH(uint, latched);
        QFETCH(QList<int>, checked);
        OAlarmPopupDlg dlg(alarms, latched);
        QCOMPARE(dlg.objectName(), QStringLiteral("id156"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Alarms"));
        const QList<QCheckBox*> boxes = dlg.findChildren<QCheckBox*>();
        // 48 boxes in all; each box's number is its object name without the "id" prefix, so
        // "id1266" gives 1266.
        QCOMPARE(int(boxes.size()), 48);
        for (QCheckBox* box : boxes)
        {
            const int id = box->objectName().mid(2).toInt();
            QVERIFY2(box->isChecked() == checked.contains(id), qPrintable(box->objectName()));
        }
    }

    void alarmPopupLayoutAndNoInput()
    {
        OAlarmPopupDlg dlg(0, 0);
        dlg.show();
        QStringList labels;
        for (QLabel* label : dlg.findChildren<QLabel*>())
            labels << label->text();
        for (const char* text :
             {"Min Input Frequency", "Max Input Frequency", "Failed Viscometer Input",
              "Invalid Power Fail CRC", "L: Latched\tI: Instantaneous"})
            QVERIFY2(labels.contains(QString::fromLatin1(text)), text);
        // Two blocks, each with its own "L" and "I" column labels.
        QCOMPARE(int(labels.count(QStringLiteral("L"))), 2);
        QCOMPARE(int(labels.count(QStringLiteral("I"))), 2);
        // The left block's L box stands left of its I box, on its label's line.
        QCOMPARE(dlg.Box(1244)->y(), dlg.Box(1269)->y());
        QVERIFY(dlg.Box(1244)->x() < dlg.Box(1269)->x());
        QVERIFY(dlg.Box(1269)->x() < dlg.Box(1256)->x());
        QVERIFY(dlg.findChild<QPushButton*>(QStringLiteral("id1"))->isDefault());
        QVERIFY(dlg.findChild<QPushButton*>(QStringLiteral("id2")));

        // A click and Space leave the box unchecked, and it takes no focus: the boxes only display
        // the words.
        QTest::mouseClick(dlg.Box(1244), Qt::LeftButton);
        QTest::keyClick(dlg.Box(1244), Qt::Key_Space);
        QVERIFY(!dlg.Box(1244)->isChecked());
        QCOMPARE(dlg.Box(1244)->focusPolicy(), Qt::NoFocus);
    }

    void alarmPopupCommandShowsTheDocumentsSnapshot()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OReportCommands& commands = Commands(run);
        OVORNDoc* doc = run.ActiveDoc();
        // The document's words get bit 1 and latched bit 29, while TestUnit()'s alarms word is set
        // to every bit. The checked boxes 1267 and 1282 come from the document's words alone, and
        // neither word is changed by the popup.
        doc->Images().m_CurrentBatch.m_Batch.m_dwAlarms = 1u << 1;
        doc->Images().m_CurrentBatch.m_Batch.m_dwLatchedAlarms = 1u << 29;
        TestUnit().Images().m_CurrentBatch.m_Batch.m_dwAlarms = 0xFFFFFFFFu;
        bool shown = false;
        QList<int> checked;
        int suspended = -1;
        WhenModal(
            [&](QWidget* modal)
            {
                shown = modal->windowTitle() == QStringLiteral("Alarms");
                for (QCheckBox* box : modal->findChildren<QCheckBox*>())
                    if (box->isChecked())
                        checked << box->objectName().mid(2).toInt();
                // Read inside the handler, because polling starts again once the popup closes.
                suspended = doc->IsPollingPaused() ? 1 : 0;
                modal->findChild<QPushButton*>(QStringLiteral("id1"))->click();
            });
        commands.UpdateCommandUI();
        QVERIFY(commands.Action(CMD_ALARM_POPUP)->isEnabled());
        commands.Action(CMD_ALARM_POPUP)->trigger();
        QVERIFY(shown);
        std::sort(checked.begin(), checked.end());
        QCOMPARE(checked, (QList<int>{1267, 1282}));
        // The window's own polling stood still while its snapshot was shown.
        QCOMPARE(suspended, 1);
        QVERIFY(!doc->IsPollingPaused());
        QCOMPARE(TestUnit().Images().m_CurrentBatch.m_Batch.m_dwAlarms, 0xFFFFFFFFu);
        QCOMPARE(doc->Images().m_CurrentBatch.m_Batch.m_dwAlarms, 1u << 1);
    }
};

QTEST_MAIN(OReportWindowTest)
#include "OReportWindowTest.moc"
