/*
 * Adds the report, alarm-popup, printing and Copy commands to the main frame and routes each one
 * to the active child window. UpdateCommandUI is the hub: it runs before each of these menus opens
 * and after a report is made. It treats a child with no OVORNDoc as a report window, swaps the
 * menus with ShowMenusFor when that changes, and sets each action's enabled state. Reports are
 * made by RunReportCommand with one of two hook objects: OReportWindowMaker builds a report window
 * and shows it once filled, and OReportInMemory only fills a report for Copy. The constructor
 * installs a progress-dialog factory, and the destructor puts back the one it replaced.
 */
#include "display/OReportCommands.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "config/OImages.h"
#include "display/OAlarmPopupDlg.h"
#include "display/OProgressDlgQt.h"
#include "display/ORptDoc.h"
#include "display/ORptEditView.h"
#include "icons/OProgramIcons.h"
#include "report/OReportText.h"
#include "ui/OProgressDlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>

namespace
{

// The window side of the report command: a report window made hidden, then
// shown read-only once its report is filled. A history the unit did not give
// leaves its window empty, shown all the same after the message that said so.
class OReportWindowMaker : public OReportWindowHooks
{
public:
    // The frame is only pointed to; the maker does not own it.
    explicit OReportWindowMaker(CMainFrame* frame) : m_pFrame(frame) {}

    ORptReport* CreateReportWindow(const std::string& title) override
    {
        // The child starts with no parent and is handed to the frame only in FinishReportWindow,
        // so it stays unseen while its report is filled.
        m_pChild = new CChildFrame(nullptr);
        m_pDoc = new ORptDoc(m_pChild);
        m_pView = new ORptEditView(m_pDoc);
        // The text window fills the frame and scrolls by itself.
        if (auto* scroll = qobject_cast<QScrollArea*>(m_pChild->widget()))
        {
            scroll->setWidgetResizable(true);
            scroll->setWidget(m_pView);
        }
        else
        {
            m_pChild->setWidget(m_pView);
        }
        // Connected before SetTitle, so the first title already reaches the window.
        QObject::connect(m_pDoc, &ORptDoc::titleChanged, m_pChild.data(),
                         &CChildFrame::SetDocumentTitle);
        m_pDoc->SetTitle(QString::fromStdString(title));
        // The command fills the report that lives in the document, and the view shows it.
        return &m_pDoc->m_report;
    }

    void FinishReportWindow(bool) override
    {
        // The QPointer is null when no window was made or it has been destroyed since.
        if (!m_pChild)
            return;
        // The view is initialised before the child joins the frame; it is made read-only and given
        // focus only after that.
        m_pView->OnInitialUpdate();
        m_pFrame->AddChild(m_pChild);
        // The document's view pointer is checked because the document may hold none.
        if (m_pDoc->m_pView)
            m_pDoc->m_pView->SetReadOnly(true);
        m_pView->setFocus();
    }

    CChildFrame* Child() const { return m_pChild; }

private:
    CMainFrame* m_pFrame;
    // A QPointer clears itself when the window is deleted, so Child never hands back a dangling
    // pointer.
    QPointer<CChildFrame> m_pChild;
    ORptDoc* m_pDoc = nullptr;
    ORptEditView* m_pView = nullptr;
};

// A report made in memory, without a window: what Copy takes from a
// present-values window.
class OReportInMemory : public OReportWindowHooks
{
public:
    ORptReport* CreateReportWindow(const std::string& title) override
    {
        m_report.SetReportTitle(title);
        return &m_report;
    }
    void FinishReportWindow(bool) override {}

    // The report lives as long as this object, so its text can still be read after
    // RunReportCommand returns.
    ORptReport m_report;
};

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QStyle* style)
{
    // The desktop theme's icon is used when it has one, the style's standard icon otherwise.
    return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}

} // namespace

OReportCommands::OReportCommands(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    const QStyle* style = frame->style();
    // Each report command calls OnReport with its own id, which OnReport checks again before
    // running.
    connect(Add(CMD_REPORT_PRESENT_VALUES, QStringLiteral("&Present Values..."),
                QStringLiteral("View the present values report.\nPresent Values")),
            &QAction::triggered, this, [this] { OnReport(CMD_REPORT_PRESENT_VALUES); });
    connect(Add(CMD_REPORT_CONFIGURATION, QStringLiteral("&Configuration..."),
                QStringLiteral("View the configuration report.\nConfiguration Report")),
            &QAction::triggered, this, [this] { OnReport(CMD_REPORT_CONFIGURATION); });
    connect(Add(CMD_ALARM_HISTORY, QStringLiteral("&Alarm History..."),
                QStringLiteral("View the alarm history report.\nAlarm History")),
            &QAction::triggered, this, [this] { OnReport(CMD_ALARM_HISTORY); });
    connect(Add(CMD_BATCH_HISTORY, QStringLiteral("&Batch History..."),
                QStringLiteral("View the batch history report.\nBatch History")),
            &QAction::triggered, this, [this] { OnReport(CMD_BATCH_HISTORY); });

    // From here on, a is reused for each command that needs more than a triggered connection.
    QAction* a = Add(CMD_ALARM_POPUP, QStringLiteral("A&larm Popup"),
                     QStringLiteral("Show the unit's alarms in a window.\nAlarm Popup"));
    a->setIcon(ThemeIcon("dialog-warning", QStyle::SP_MessageBoxWarning, style));
    connect(a, &QAction::triggered, this, &OReportCommands::OnAlarmPopup);

    // The "\tCtrl+P" in the text only displays the key; setShortcut is what binds it.
    a = Add(CMD_FILE_PRINT, QStringLiteral("&Print...\tCtrl+P"),
            QStringLiteral("Print the report.\nPrint"));
    a->setShortcut(QKeySequence::Print);
    a->setIcon(ProgramIcon(ICON_PRINT));
    connect(a, &QAction::triggered, this, &OReportCommands::OnFilePrint);

    a = Add(CMD_FILE_PRINT_DIRECT, QStringLiteral("&Quick Print"),
            QStringLiteral("Print every page of the report on the printer chosen in Print "
                           "Setup, without asking.\nQuick Print"));
    connect(a, &QAction::triggered, this, &OReportCommands::OnFilePrintDirect);

    a = Add(CMD_FILE_SAVE, QStringLiteral("&Save...\tCtrl+S"),
            QStringLiteral("Save the report's text to a file.\nSave"));
    a->setShortcut(QKeySequence::Save);
    connect(a, &QAction::triggered, this, &OReportCommands::OnFileSave);

    a = Add(CMD_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"),
            QStringLiteral("Display the report's pages as they will print.\nPrint Preview"));
    connect(a, &QAction::triggered, this, &OReportCommands::OnFilePrintPreview);

    a = Add(CMD_FILE_EXPORT_PDF, QStringLiteral("&Export PDF..."),
            QStringLiteral("Write the report's pages to a PDF file.\nExport PDF"));
    connect(a, &QAction::triggered, this, &OReportCommands::OnFileExportPdf);

    a = Add(CMD_EDIT_COPY, QStringLiteral("&Copy\tCtrl+C"),
            QStringLiteral("Copy the selection to the Clipboard.\nCopy"));
    a->setShortcut(QKeySequence::Copy);
    a->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), ProgramIcon(ICON_COPY)));
    connect(a, &QAction::triggered, this, &OReportCommands::OnEditCopy);

    InstallMenus();
    // The toolbar gets the same QAction objects, so enabling an action affects its menu item and
    // its button together.
    for (int command : {CMD_ALARM_POPUP, CMD_FILE_PRINT, CMD_EDIT_COPY})
        m_pFrame->AddToolbarCommand(command, Action(command));

    // The history retrievals show their progress in a dialog of this window.
    m_previousProgressFactory =
        SetProgressDlgFactory([frame] { return std::make_unique<OProgressDlgQt>(frame); });
    // Sets the first enabled states before any menu is opened.
    UpdateCommandUI();
}

OReportCommands::~OReportCommands()
{
    // Puts back the factory the constructor replaced, so later retrievals no longer build dialogs
    // of this frame.
    SetProgressDlgFactory(std::move(m_previousProgressFactory));
}

QAction* OReportCommands::Add(int command, const QString& text, const QString& prompt)
{
    auto* action = new QAction(text, m_pFrame);
    // Actions are named "cmd<id>".
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    // A prompt is "status text\ntool tip".
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    action->setToolTip(prompt.section(QLatin1Char('\n'), 1));
    // Adding the same id twice replaces the map entry, but the older action is not deleted.
    m_actions[command] = action;
    return action;
}

QAction* OReportCommands::Action(int command) const
{
    auto it = m_actions.find(command);
    // Null for an id never added. UpdateCommandUI calls setEnabled on the result without a check,
    // so each id it names must have been added here.
    return it == m_actions.end() ? nullptr : it->second;
}

QMenu* OReportCommands::FindMenu(const QString& title) const
{
    // The match is on the exact text, mnemonic ampersand included.
    for (QAction* action : m_pFrame->menuBar()->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

void OReportCommands::InstallMenus()
{
    // Either menu is null when the frame has none by that title; the code after this checks before
    // each use.
    m_pFileMenu = FindMenu(QStringLiteral("&File"));
    m_pViewMenu = FindMenu(QStringLiteral("&View"));
    // The separator belongs to this object and is added to, and removed from, the View menu with
    // the report commands.
    m_pViewSeparator = new QAction(this);
    m_pViewSeparator->setSeparator(true);

    // The present-values window's Edit menu begins with Copy.
    if (QMenu* edit = FindMenu(QStringLiteral("&Edit")))
        edit->insertAction(edit->actions().value(0), Action(CMD_EDIT_COPY));

    // A report window's own Edit menu; the present-values window's is the
    // frame's.
    m_pReportEditMenu = new QMenu(QStringLiteral("&Edit"), m_pFrame);
    m_pReportEditMenu->setObjectName(QStringLiteral("reportEditMenu"));
    m_pReportEditMenu->addAction(Action(CMD_EDIT_COPY));
    // The report Edit menu goes before View, or at the end of the bar when there is no View menu.
    m_pFrame->menuBar()->insertMenu(m_pViewMenu ? m_pViewMenu->menuAction() : nullptr,
                                    m_pReportEditMenu);

    for (QMenu* menu : {m_pFileMenu, m_pReportEditMenu, m_pViewMenu})
        if (menu)
            connect(menu, &QMenu::aboutToShow, this, &OReportCommands::UpdateCommandUI);
    // The menus start in the layout for a non-report window.
    ShowMenusFor(false);
}

void OReportCommands::ShowMenusFor(bool report)
{
    // The same actions serve the toolbar, so the menus take them in and out
    // rather than hide them.
    m_bReportMenus = report;
    // The order matters: the first four go before Print Setup, the fifth after it.
    const QList<QAction*> printing = {Action(CMD_FILE_SAVE), Action(CMD_FILE_PRINT),
                                      Action(CMD_FILE_PRINT_DIRECT), Action(CMD_FILE_PRINT_PREVIEW),
                                      Action(CMD_FILE_EXPORT_PDF)};
    const QList<QAction*> viewing = {
        Action(CMD_ALARM_POPUP),           m_pViewSeparator,
        Action(CMD_REPORT_PRESENT_VALUES), Action(CMD_REPORT_CONFIGURATION),
        Action(CMD_ALARM_HISTORY),         Action(CMD_BATCH_HISTORY)};
    if (m_pFileMenu)
    {
        // Each action is removed first, so calling this again never adds one twice.
        for (QAction* action : printing)
            m_pFileMenu->removeAction(action);
        if (report)
        {
            // "&Save...", "&Print...", "&Quick Print" and "Print Pre&view"
            // before "P&rint Setup...", "&Export PDF..." after it.
            QAction* setup = m_pFrame->Command(CMD_FILE_PRINT_SETUP);
            const QList<QAction*> items = m_pFileMenu->actions();
            // items is taken before anything is inserted, so items[at + 1] is what followed Print
            // Setup. A File menu of Open, Print Setup, Exit becomes Open, Save, Print, Quick
            // Print, Preview, Print Setup, Export PDF, Exit.
            const qsizetype at = setup ? items.indexOf(setup) : -1;
            if (at < 0)
            {
                // Without Print Setup in the menu, all five go at the end.
                m_pFileMenu->addActions(printing);
            }
            else
            {
                m_pFileMenu->insertActions(setup, printing.mid(0, 4));
                m_pFileMenu->insertAction(at + 1 < items.size() ? items[at + 1] : nullptr,
                                          printing[4]);
            }
        }
    }
    if (m_pViewMenu)
    {
        for (QAction* action : viewing)
            m_pViewMenu->removeAction(action);
        // The View menu's report commands appear only when the active window is not a report.
        if (!report)
            m_pViewMenu->addActions(viewing);
    }
    // The report Edit menu's title is hidden rather than removed, so it keeps its place before
    // View.
    m_pReportEditMenu->menuAction()->setVisible(report);
}

ORptEditView* OReportCommands::ReportView(CChildFrame* child)
{
    // A report window is a child with no document; the view is searched for among its descendants.
    return child && !child->Document() ? child->findChild<ORptEditView*>() : nullptr;
}

ORptEditView* OReportCommands::ActiveReportView() const
{
    return ReportView(m_pFrame->ActiveChild());
}

void OReportCommands::UpdateCommandUI()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    ORptEditView* report = ReportView(child);

    // The menus are rebuilt only when the kind of active window changes.
    if (m_bReportMenus != (report != nullptr))
        ShowMenusFor(report != nullptr);
    for (int command : {CMD_REPORT_PRESENT_VALUES, CMD_REPORT_CONFIGURATION, CMD_ALARM_HISTORY,
                        CMD_BATCH_HISTORY, CMD_ALARM_POPUP})
        Action(command)->setEnabled(PresentValuesCommandState(command, doc, false).m_bEnabled);
    for (int command : {int(CMD_FILE_SAVE), int(CMD_FILE_PRINT), int(CMD_FILE_PRINT_DIRECT),
                        int(CMD_FILE_PRINT_PREVIEW), int(CMD_FILE_EXPORT_PDF)})
        Action(command)->setEnabled(report != nullptr);
    // In a report, Copy needs a selection. Elsewhere it follows the Present Values command, since
    // it copies that report's text.
    Action(CMD_EDIT_COPY)
        ->setEnabled(
            report ? report->textCursor().hasSelection()
                   : PresentValuesCommandState(CMD_REPORT_PRESENT_VALUES, doc, false).m_bEnabled);

    // A report window's File menu: Close, the printing commands, Exit.
    for (int command : {CMD_FILE_NEW, CMD_FILE_OPEN, CMD_FILE_OPEN_UNIT, CMD_FILE_COMPARE})
        if (QAction* action = m_pFrame->Command(command))
            action->setVisible(!report);
    // The first four recent-file entries are hidden in a report window; this function never shows
    // them again.
    if (report)
        for (int i = 0; i < 4; ++i)
            if (QAction* recent = m_pFrame->Command(CMD_FILE_MRU_FIRST + i))
                recent->setVisible(false);
}

CChildFrame* OReportCommands::OpenReport(OVORNDoc& doc, OReportKind kind)
{
    // The maker lives only for this call, but the window it made is the frame's by then, so the
    // returned pointer stays valid after this function returns.
    OReportWindowMaker maker(m_pFrame);
    RunReportCommand(doc, kind, maker);
    // The new window is active by now, so the menus switch to the report layout.
    UpdateCommandUI();
    return maker.Child();
}

void OReportCommands::OnReport(int command)
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    // The rules hold for a button pressed before the idle update ran.
    if (!doc || !PresentValuesCommandState(command, doc, false).m_bEnabled)
        return;
    // Reports are made only from a window that has a document, never from another report.
    OpenReport(*doc, ReportOfCommand(command));
}

void OReportCommands::OnAlarmPopup()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    if (!doc)
        return;
    std::unique_ptr<OAlarmPopupDlg> dlg;
    {
        // The bracket lasts through reading the alarm words and the whole modal exec.
        ODocCommandBracket bracket(*doc);
        const OBatchRecord& batch = doc->Images().m_CurrentBatch.m_Batch;
        dlg = std::make_unique<OAlarmPopupDlg>(batch.m_dwAlarms, batch.m_dwLatchedAlarms, m_pFrame);
        // Modal: this call returns only after the dialog is closed.
        dlg->exec();
    }
    // The dialog goes only after the bracket has ended.
    dlg.reset();
}

void OReportCommands::OnFilePrint()
{
    if (ORptEditView* view = ActiveReportView())
        view->OnFilePrint();
}

void OReportCommands::OnFilePrintDirect()
{
    if (ORptEditView* view = ActiveReportView())
        view->OnFilePrintDirect();
}

void OReportCommands::OnFileSave()
{
    if (ORptEditView* view = ActiveReportView())
        view->OnFileSave();
}

void OReportCommands::OnFilePrintPreview()
{
    if (ORptEditView* view = ActiveReportView())
        view->OnFilePrintPreview();
}

void OReportCommands::OnFileExportPdf()
{
    if (ORptEditView* view = ActiveReportView())
        view->OnFileExportPdf();
}

void OReportCommands::OnEditCopy()
{
    if (ORptEditView* view = ActiveReportView())
    {
        // In a report only the selection is copied, using the text view's own copy.
        view->copy();
        return;
    }
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    if (!doc || !PresentValuesCommandState(CMD_REPORT_PRESENT_VALUES, doc, false).m_bEnabled)
        return;
    // The window's values as its present-values report's text.
    OReportInMemory made;
    // A failed report leaves the clipboard as it was; on success it gets the whole report as plain
    // text.
    if (RunReportCommand(*doc, REPORT_PRESENT_VALUES, made))
        QApplication::clipboard()->setText(QString::fromStdString(ReportPlainText(made.m_report)));
}
