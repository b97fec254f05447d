/*
 * Builds the program's main window, an MDI area of child frames with its actions, menus, toolbar
 * and status-bar panes, and keeps them in step with the active child. Actions are kept in
 * m_actions by command number. The document commands' actions are borrowed from ODocCommands, and
 * the other command objects are made once the menus exist. A timer runs OnIdle every kIdleUpdateMs
 * to refresh the panes and enable states; window activation and each menu's opening do the same.
 * Messages set through SetStatusText are held for kStatusHoldMs, so menu prompts pass over them
 * without wiping them. Closing asks every child about unsent changes before any window closes.
 */
#include "app/CMainFrame.h"
#include "acquisition/ODocCommands.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/OAppCore.h"
#include "app/OChangeHistoryCommand.h"
#include "app/OClock.h"
#include "app/OVORNApp.h"
#include "app/Trace.h"
#include "calibration/OCalibrationCommands.h"
#include "comm/OLineToolsCommands.h"
#include "config/OCompareDlg.h"
#include "display/OReportCommands.h"
#include "display/OTrendCommand.h"
#include "help/OContextHelp.h"
#include "icons/OProgramIcons.h"
#include "security/OLogOn.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace
{
// The toolbar's buttons in order; 0 is a separator.
constexpr int kToolbarOrder[] = {
    CMD_EDIT_COPY,  0, CMD_CONFIGURATION, CMD_PC_SETTINGS, 0, CMD_ALARM_POPUP,
    CMD_ALARM_LIST, 0, CMD_CONTROL,       CMD_CAPTURE,     0, CMD_FILE_PRINT,
    CMD_APP_ABOUT,
};

// Lock indicators of the framework's status bar (caps, num, scroll).
constexpr std::pair<int, const char*> kLockPanes[] = {
    {59137, "CAP"}, {59138, "NUM"}, {59139, "SCRL"}};

// The lock panes' ids run on from the first entry's, so the key is the offset: the first pane
// gives key 0, the second key 1 and the third key 2.
OLockKeys::OKey LockKeyOfPane(int id)
{
    return OLockKeys::OKey(id - kLockPanes[0].first);
}

// A sunken, centred label whose fixed width fits sizedBy plus one space on each side. Its width
// stays the same as its text changes, provided no text is wider than sizedBy.
QLabel* MakePane(QWidget* parent, int id, const QString& sizedBy)
{
    auto* pane = new QLabel(parent);
    pane->setObjectName(QStringLiteral("id%1").arg(id));
    pane->setAlignment(Qt::AlignCenter);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    const int margin = 2 * pane->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(sizedBy) + margin);
    return pane;
}
} // namespace

CMainFrame::CMainFrame(OVORNApp& app, QWidget* parent) : QMainWindow(parent), m_app(app)
{
    setObjectName(QStringLiteral("id128"));
    setWindowTitle(QStringLiteral("VORN"));
    setWindowIcon(ProgramIcon(ICON_APPLICATION));

    m_pMdiArea = new QMdiArea(this);
    // Scroll bars appear when a child lies partly outside the viewport, so it can still be
    // reached.
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdiArea);

    // ODocCommands must exist before CreateActions, which copies its actions into m_actions. The
    // trend command must exist before CreateMenus, which puts its action in the View menu.
    m_pDocCommands = new ODocCommands(this);
    m_pTrendCommand = new OTrendCommand(this);
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    // The reports and the report windows' commands join the menus and toolbar.
    m_pReportCommands = new OReportCommands(this);
    // The Tools menu's Calibration popup.
    new OCalibrationCommands(this);
    // View > Line Statistics and Log Frames to File...
    new OLineToolsCommands(this);
    // Tools > Change History
    new OChangeHistoryCommand(this);
    // F1 and Shift+F1 in every window of the program.
    OContextHelp::Install();
    // A menu item's prompt is about that item: it goes when the menu closes.
    for (QMenu* menu : findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToHide, this, [this] { SetMessageText(QString(), false); });

    // Activating a child refreshes the window titles, this frame's caption, the panes and the
    // enable states at once, without waiting for the idle timer.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this,
            [this]
            {
                m_app.UpdateWindowTitles();
                UpdateTitle();
                UpdatePanes();
                UpdateCommandUI();
            });
    // What the framework does in idle time: panes and command states.
    m_pIdleTimer = new QTimer(this);
    // OnIdle runs every kIdleUpdateMs for as long as the frame lives.
    connect(m_pIdleTimer, &QTimer::timeout, this, &CMainFrame::OnIdle);
    m_pIdleTimer->start(kIdleUpdateMs);

    resize(1024, 768);
    // A first pass of enable states and panes runs here, before any timer tick, with no child
    // active yet.
    UpdateCommandUI();
    UpdatePanes();
}

// Registers the action under its number, with object name "cmd<number>". A second call for the
// same command replaces the map entry.
QAction* CMainFrame::AddAction(int command, const QString& text, const QString& prompt)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    // The prompt's first line becomes the status tip and everything after the first newline
    // becomes the tooltip. "Open a meter configuration file.\nOpen" gives the tip "Open a meter
    // configuration file." and the tooltip "Open".
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    action->setToolTip(prompt.section(QLatin1Char('\n'), 1));
    m_actions[command] = action;
    return action;
}

void CMainFrame::CreateActions()
{
    QAction* a = AddAction(CMD_FILE_NEW, QStringLiteral("&New\tCtrl+N"),
                           QStringLiteral("Open a new present values window.\nNew"));
    a->setShortcut(QKeySequence::New);
    connect(a, &QAction::triggered, &m_app, &OVORNApp::OnFileNew);

    a = AddAction(CMD_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"),
                  QStringLiteral("Open a meter configuration file.\nOpen"));
    a->setShortcut(QKeySequence::Open);
    connect(a, &QAction::triggered, &m_app, &OVORNApp::OnFileOpen);

    a = AddAction(
        CMD_FILE_OPEN_UNIT, QStringLiteral("Open &Unit..."),
        QStringLiteral("Open a window on a unit of a line: a serial device or "
                       "tcp://HOST:PORT, with its framing, speed and parity.\nOpen Unit"));
    connect(a, &QAction::triggered, &m_app, &OVORNApp::OnFileOpenUnit);

    a = AddAction(CMD_FILE_COMPARE, QStringLiteral("Co&mpare..."),
                  QStringLiteral("Compare two configurations, setting by setting: files or the "
                                 "active window's unit.\nCompare"));
    connect(a, &QAction::triggered, this, &CMainFrame::OnFileCompare);

    a = AddAction(CMD_FILE_PRINT_SETUP, QStringLiteral("P&rint Setup..."),
                  QStringLiteral("Change the printer and printing options.\nPage Setup"));
    connect(a, &QAction::triggered, &m_app, &OVORNApp::OnFilePrintSetup);

    // Four recent-file slots, made once with no text. UpdateRecentFileMenu fills them and shows
    // them, and slot i opens the application's recent file i.
    for (int i = 0; i < 4; ++i)
    {
        a = AddAction(CMD_FILE_MRU_FIRST + i, QString(),
                      QStringLiteral("Open this configuration file."));
        connect(a, &QAction::triggered, this, [this, i] { m_app.OnOpenRecentFile(i); });
        m_pRecentFiles[i] = a;
    }

    a = AddAction(CMD_APP_EXIT, QStringLiteral("E&xit"),
                  QStringLiteral("Quit the application.\nExit"));
    // Exit closes the main window, so it goes through closeEvent and its questions about unsent
    // changes.
    connect(a, &QAction::triggered, this, &QWidget::close);

    a = AddAction(CMD_VIEW_TOOLBAR, QStringLiteral("&Toolbar"),
                  QStringLiteral("Show or hide the toolbar.\nToggle ToolBar"));
    a->setCheckable(true);
    a->setChecked(true);
    // The check shows or hides the toolbar. The toolbar's visibilityChanged, connected in
    // CreateToolBar, sets the check back when the toolbar is hidden some other way.
    connect(a, &QAction::toggled, this, [this](bool on) { m_pToolBar->setVisible(on); });

    a = AddAction(CMD_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"),
                  QStringLiteral("Show or hide the status bar.\nToggle StatusBar"));
    a->setCheckable(true);
    a->setChecked(true);
    connect(a, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });

    a = AddAction(CMD_WINDOW_CASCADE, QStringLiteral("&Cascade"),
                  QStringLiteral("Arrange windows so they overlap.\nCascade Windows"));
    // Cascade runs CascadeWindows rather than the MDI area's own cascade.
    connect(a, &QAction::triggered, this, &CMainFrame::CascadeWindows);
    a = AddAction(CMD_WINDOW_TILE_HORZ, QStringLiteral("&Tile"),
                  QStringLiteral("Arrange windows as non-overlapping tiles.\nTile Windows"));
    connect(a, &QAction::triggered, m_pMdiArea, &QMdiArea::tileSubWindows);
    // No "Arrange Icons": the MDI area lines minimised windows up by itself.

    // F1 is help about the window or page in use (What's This? is its
    // neighbour): Help Topics has no key of its own.
    a = AddAction(CMD_HELP_FINDER, QStringLiteral("&Help Topics"),
                  QStringLiteral("List the topics of the manual.\nHelp Topics"));
    connect(a, &QAction::triggered, this, [this] { OContextHelp::ShowContents(this); });
    a = AddAction(CMD_CONTEXT_HELP, QStringLiteral("What's &This?\tShift+F1"),
                  QStringLiteral("Show what a control is for: click it next.\nWhat's This"));
    connect(a, &QAction::triggered, this, &OContextHelp::EnterWhatsThisMode);

    a = AddAction(CMD_APP_ABOUT, QStringLiteral("&About VORN..."),
                  QStringLiteral("Display program information, version number and "
                                 "copyright.\nAbout"));
    a->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    connect(a, &QAction::triggered, &m_app, &OVORNApp::OnAppAbout);

    // These actions belong to ODocCommands. m_actions only points at them, so that Command() and
    // the menus find them by number.
    for (int command :
         {CMD_ONLINE, CMD_ALARM_LIST, CMD_PC_SETTINGS, CMD_CAPTURE, CMD_CAPTURE_FOLDER,
          CMD_PASSWORD_PROMPT, CMD_FILE_CLOSE, CMD_CONFIGURATION, CMD_ENTER_PASSWORD, CMD_LOG_OFF,
          CMD_PASSWORD_EDITOR, CMD_DIAL, CMD_VALUE_EDITOR, CMD_CONTROL})
        m_actions[command] = m_pDocCommands->Action(command);
    // Command() returns null for a number not yet registered, so every command used from here on
    // must be in the list above.
    m_actions[CMD_PC_SETTINGS]->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    m_actions[CMD_ALARM_LIST]->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    m_actions[CMD_CAPTURE]->setIcon(ProgramIcon(ICON_CAPTURE));
    m_actions[CMD_CONTROL]->setIcon(style()->standardIcon(QStyle::SP_CommandLink));
    m_actions[CMD_CONFIGURATION]->setIcon(ProgramIcon(ICON_CONFIGURATION));
}

void CMainFrame::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(Command(CMD_FILE_NEW));
    file->addAction(Command(CMD_FILE_OPEN));
    file->addAction(Command(CMD_FILE_OPEN_UNIT));
    file->addAction(Command(CMD_FILE_CLOSE));
    file->addAction(Command(CMD_FILE_COMPARE));
    file->addSeparator();
    file->addAction(Command(CMD_FILE_PRINT_SETUP));
    // The separator before the recent files is kept, so that UpdateRecentFileMenu can hide it
    // while the list is empty.
    m_pRecentSeparator = file->addSeparator();
    for (QAction* recent : m_pRecentFiles)
        file->addAction(recent);
    file->addSeparator();
    file->addAction(Command(CMD_APP_EXIT));
    connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdateRecentFileMenu);

    m_pEditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_pEditMenu->addAction(Command(CMD_CONFIGURATION));
    m_pEditMenu->addAction(Command(CMD_PC_SETTINGS));
    m_pEditMenu->addAction(Command(CMD_PASSWORD_EDITOR));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(Command(CMD_VIEW_TOOLBAR));
    view->addAction(Command(CMD_VIEW_STATUS_BAR));
    view->addSeparator();
    view->addAction(Command(CMD_ALARM_LIST));
    view->addAction(m_pTrendCommand->Action());

    m_pToolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_pToolsMenu->addAction(Command(CMD_ONLINE));
    m_pToolsMenu->addAction(Command(CMD_CAPTURE));
    m_pToolsMenu->addAction(Command(CMD_CAPTURE_FOLDER));
    m_pToolsMenu->addSeparator();
    m_pToolsMenu->addAction(Command(CMD_VALUE_EDITOR));
    m_pToolsMenu->addAction(Command(CMD_DIAL));
    m_pToolsMenu->addAction(Command(CMD_CONTROL));
    m_pToolsMenu->addSeparator();
    m_pToolsMenu->addAction(Command(CMD_ENTER_PASSWORD));
    m_pToolsMenu->addAction(Command(CMD_LOG_OFF));
    m_pToolsMenu->addAction(Command(CMD_PASSWORD_PROMPT));

    m_pWindowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    connect(m_pWindowMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowMenu);
    // The Window menu is rebuilt each time it opens, and once now, so that it holds Cascade and
    // Tile from the start.
    UpdateWindowMenu();

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(Command(CMD_HELP_FINDER));
    help->addAction(Command(CMD_CONTEXT_HELP));
    help->addSeparator();
    help->addAction(Command(CMD_APP_ABOUT));

    // Every menu updates its commands before it opens.
    for (QMenu* menu : {file, m_pEditMenu, view, m_pToolsMenu, m_pWindowMenu, help})
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    UpdateRecentFileMenu();
}

void CMainFrame::CreateToolBar()
{
    m_pToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_pToolBar->setObjectName(QStringLiteral("toolbar128"));
    m_pToolBar->setIconSize(QSize(16, 16));
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    // The toolbar starts with these six commands, and others come later through AddToolbarCommand.
    // Only kToolbarOrder places buttons, so a command missing from that table never shows.
    for (int command : {CMD_CONFIGURATION, CMD_PC_SETTINGS, CMD_ALARM_LIST, CMD_CONTROL,
                        CMD_CAPTURE, CMD_APP_ABOUT})
        m_toolbarActions[command] = Command(command);
    RebuildToolBar();
    // Hiding the toolbar by any means, such as its context menu, unchecks View > Toolbar.
    connect(m_pToolBar, &QToolBar::visibilityChanged, this,
            [this](bool on) { Command(CMD_VIEW_TOOLBAR)->setChecked(on); });
}

void CMainFrame::AddToolbarCommand(int command, QAction* action)
{
    m_toolbarActions[command] = action;
    // A toolbar command that has no number yet also becomes findable through Command(). An
    // existing entry is kept as it is.
    if (!m_actions.count(command))
        m_actions[command] = action;
    RebuildToolBar();
}

void CMainFrame::RebuildToolBar()
{
    m_pToolBar->clear();
    bool pendingSeparator = false;
    for (int command : kToolbarOrder)
    {
        if (command == 0)
        {
            // A separator is pending only when a button already stands before it, and it is
            // written only before the next present button. With the first six commands this gives:
            // Configuration, PC Settings | Alarm List | Control, Capture | About. There is never a
            // leading, trailing or doubled separator.
            pendingSeparator = !m_pToolBar->actions().isEmpty();
            continue;
        }
        auto it = m_toolbarActions.find(command);
        if (it == m_toolbarActions.end())
            continue;
        if (pendingSeparator)
            m_pToolBar->addSeparator();
        pendingSeparator = false;
        m_pToolBar->addAction(it->second);
    }
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // The active window's line: which unit on which device.
    m_panes[PANE_LINE] = new QLabel(bar);
    m_panes[PANE_LINE]->setObjectName(QStringLiteral("id%1").arg(PANE_LINE));
    m_panes[PANE_LINE]->setFrameShape(QFrame::Panel);
    m_panes[PANE_LINE]->setFrameShadow(QFrame::Sunken);
    bar->addPermanentWidget(m_panes[PANE_LINE]);
    // Each of these panes is sized once, for the text named here.
    m_panes[PANE_CONNECTION] = MakePane(bar, PANE_CONNECTION, QStringLiteral("CONNECTING"));
    m_panes[PANE_ALARMS] = MakePane(bar, PANE_ALARMS, QStringLiteral("No alarms present"));
    for (int id : {int(PANE_CONNECTION), int(PANE_ALARMS)})
        bar->addPermanentWidget(m_panes[id]);
    // A lock pane where the display tells its key: lit while the key is on.
    for (const auto& [id, text] : kLockPanes)
        if (m_lockKeys.Known(LockKeyOfPane(id)))
        {
            // A lock pane's text never changes. UpdatePanes only enables it while its key is on
            // and disables it while the key is off.
            m_panes[id] = MakePane(bar, id, QString::fromLatin1(text));
            m_panes[id]->setText(QString::fromLatin1(text));
            bar->addPermanentWidget(m_panes[id]);
        }
}

// Null for a number never registered.
QAction* CMainFrame::Command(int command) const
{
    auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

// Null for a lock pane that was not made because its key is not known.
QLabel* CMainFrame::Pane(int id) const
{
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second;
}

CChildFrame* CMainFrame::ActiveChild() const
{
    // The current window stays current while the main window is not active.
    return qobject_cast<CChildFrame*>(m_pMdiArea->currentSubWindow());
}

// The child is placed inside the area it has just joined. The trend check comes after it is shown
// and activated, when the form has its widths.
void CMainFrame::AddChild(CChildFrame* child)
{
    m_pMdiArea->addSubWindow(child);
    child->PlaceInitially(m_pMdiArea);
    // Caption changes in the child reach this frame's caption.
    connect(child, &CChildFrame::documentTitleChanged, this, &CMainFrame::UpdateTitle);
    child->show();
    m_pMdiArea->setActiveSubWindow(child);
    // The width a wide screen gives beyond the form shows the trend, unless
    // the user turned the trend off last.
    if (OVORNApp::TrendBesideForm())
        child->ShowTrendWhereRoom();
    UpdateTitle();
    UpdateCommandUI();
    UpdatePanes();
}

// An empty text clears the bar. paintNow repaints the bar at once instead of at the next paint.
void CMainFrame::ShowMessage(const QString& text, bool paintNow)
{
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
    if (paintNow)
        statusBar()->repaint();
}

// Used for prompts: an empty prompt brings back the held program message while its hold lasts. For
// example, SetStatusText("Saved") at 1000 ms holds it until 1000 + kStatusHoldMs. A menu closing
// before then shows "Saved" again; a menu closing after then clears the bar.
void CMainFrame::SetMessageText(const QString& text, bool paintNow)
{
    // A prompt passes; what the program said comes back while it is held.
    if (text.isEmpty() && !m_strStatus.isEmpty() && Clock().NowMs() < m_nStatusUntilMs)
        ShowMessage(m_strStatus, paintNow);
    else
        ShowMessage(text, paintNow);
}

// An empty text ends any hold at once by setting its end to 0.
void CMainFrame::SetStatusText(const QString& text, bool paintNow)
{
    m_strStatus = text;
    m_nStatusUntilMs = text.isEmpty() ? 0 : Clock().NowMs() + kStatusHoldMs;
    ShowMessage(text, paintNow);
}

bool CMainFrame::event(QEvent* event)
{
    // Tips from hovered actions go through SetMessageText and are consumed here. When the pointer
    // leaves an item, the empty tip brings the held message back.
    if (event->type() == QEvent::StatusTip)
    {
        SetMessageText(static_cast<QStatusTipEvent*>(event)->tip(), false);
        return true;
    }
    return QMainWindow::event(event);
}

QString CMainFrame::MessageText() const
{
    return statusBar()->currentMessage();
}

void CMainFrame::UpdatePanes(bool paintNow)
{
    CChildFrame* child = ActiveChild();
    const OVORNDoc* doc = child ? child->Document() : nullptr;
    // With no active child, doc is null and is passed on as it is.
    const QString connection = QString::fromStdString(ConnectionPaneText(doc));
    // A line that has reached a unit once: the next start begins with it.
    if (doc && doc->IsOnline())
        m_app.NoteUnitAnswered();
    const QString alarms = QString::fromStdString(AlarmPaneText(doc));
    const QString line = doc ? QString::fromStdString(LogOnTarget(*doc)) : QString();
    // Each pane is written only when its text differs, so a pass with nothing new sets nothing.
    if (m_panes[PANE_LINE]->text() != line)
    {
        m_panes[PANE_LINE]->setText(line);
        // The line pane takes room only while there is a line to name.
        m_panes[PANE_LINE]->setVisible(!line.isEmpty());
    }
    if (m_panes[PANE_CONNECTION]->text() != connection)
        m_panes[PANE_CONNECTION]->setText(connection);
    if (m_panes[PANE_ALARMS]->text() != alarms)
        m_panes[PANE_ALARMS]->setText(alarms);
    // Pane() skips lock panes that were never made.
    for (const auto& [id, text] : kLockPanes)
        if (QLabel* pane = Pane(id))
            pane->setEnabled(m_lockKeys.IsOn(LockKeyOfPane(id)));
    if (paintNow)
        statusBar()->repaint();
}

void CMainFrame::UpdateCommandUI()
{
    CChildFrame* child = ActiveChild();
    // A child without a document shows the Window menu but not Edit or Tools. With no child at
    // all, all three menus are hidden, Cascade and Tile included.
    const bool presentValues = child && child->Document();
    // The menus of a present-values window appear with it.
    m_pEditMenu->menuAction()->setVisible(presentValues);
    m_pToolsMenu->menuAction()->setVisible(presentValues);
    m_pWindowMenu->menuAction()->setVisible(child != nullptr);
    m_pDocCommands->UpdateCommandUI();
    m_pReportCommands->UpdateCommandUI();
    m_pTrendCommand->UpdateCommandUI();
    // The frame keeps no pointer to the calibration commands, so they are looked up among its
    // direct children on each pass.
    if (auto* calibration = findChild<OCalibrationCommands*>(QString(), Qt::FindDirectChildrenOnly))
        calibration->UpdateCommandUI();
}

// Shows one slot per recent file, up to four, and hides the rest.
void CMainFrame::UpdateRecentFileMenu()
{
    const QStringList files = m_app.RecentFiles();
    for (int i = 0; i < 4; ++i)
    {
        QAction* action = m_pRecentFiles[i];
        if (i < files.size())
        {
            // The path is elided in the middle to about 40 average character widths.
            QString shown = fontMetrics().elidedText(files[i], Qt::ElideMiddle,
                                                     fontMetrics().averageCharWidth() * 40);
            // A literal & is doubled so that it is not taken as a mnemonic. "C:/a&b/x.mtr" in the
            // third slot becomes "&3 C:/a&&b/x.mtr": it is shown as "3 C:/a&b/x.mtr", with 3 as
            // its key.
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            action->setVisible(true);
        }
        else
        {
            action->setVisible(false);
        }
    }
    m_pRecentSeparator->setVisible(!files.isEmpty());
}

void CMainFrame::UpdateWindowMenu()
{
    m_pWindowMenu->clear();
    m_pWindowMenu->addAction(Command(CMD_WINDOW_CASCADE));
    m_pWindowMenu->addAction(Command(CMD_WINDOW_TILE_HORZ));
    // The menu lists every subwindow after Cascade and Tile, with the separator added only when
    // there is at least one.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
    if (!windows.isEmpty())
        m_pWindowMenu->addSeparator();
    int n = 0;
    for (QMdiSubWindow* window : windows)
    {
        QString title = window->windowTitle();
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine windows get the keys &1 to &9, and later ones have no key. Titles have
        // their & doubled as in the recent files.
        QAction* action = m_pWindowMenu->addAction(
            n < 9 ? QStringLiteral("&%1 %2").arg(n + 1).arg(title) : title);
        action->setCheckable(true);
        // The current window is the checked one.
        action->setChecked(window == m_pMdiArea->currentSubWindow());
        connect(action, &QAction::triggered, this,
                [this, window] { m_pMdiArea->setActiveSubWindow(window); });
        ++n;
    }
}

void CMainFrame::CascadeWindows()
{
    // Each window as large as the area leaves it when every window below
    // shows its caption above the next; the active one comes last, on top.
    QList<QMdiSubWindow*> windows;
    // Stacking order lists windows from bottom to top, so raising each in turn keeps that order,
    // and the top one ends last. Hidden and minimised windows are left where they are.
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList(QMdiArea::StackingOrder))
        if (window->isVisible() && !window->isMinimized())
            windows << window;
    if (windows.isEmpty())
        return;
    const QSize area = m_pMdiArea->viewport()->size();
    // The offset is one title bar's height, and at least 16 pixels.
    const int step = std::max(
        windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()),
        16);
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i)
    {
        QMdiSubWindow* window = windows[i];
        // A maximised window is restored first, so that the geometry set below applies to it.
        if (window->isMaximized())
            window->showNormal();
        const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
        // For example, three windows in an 800 by 600 area with a 24-pixel title bar each get 752
        // by 552, at (0,0), (24,24) and (48,48). No window is made smaller than its minimum size.
        const int width = std::max(area.width() - step * (n - 1), minimum.width());
        const int height = std::max(area.height() - step * (n - 1), minimum.height());
        window->setGeometry(step * i, step * i, width, height);
        window->raise();
    }
    // The topmost window, the last one raised, becomes the active one.
    m_pMdiArea->setActiveSubWindow(windows.back());
}

void CMainFrame::UpdateTitle()
{
    CChildFrame* child = ActiveChild();
    // For a child whose caption is T, the main caption is "VORN - T". With no child, or an empty
    // caption, it is plain "VORN".
    if (child && !child->DocumentTitle().isEmpty())
        setWindowTitle(QStringLiteral("VORN - %1").arg(child->DocumentTitle()));
    else
        setWindowTitle(QStringLiteral("VORN"));
}

void CMainFrame::OnIdle()
{
    // The panes are refreshed before the command states on each tick.
    UpdatePanes();
    UpdateCommandUI();
}

void CMainFrame::OnFileCompare()
{
    // The active window's unit is offered while it is a present-values window.
    OCompareDlg dlg(ActiveChild(), this);
    dlg.exec();
    // The states are refreshed as soon as the modal dialog returns, rather than at the next idle
    // tick.
    UpdateCommandUI();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Each window's unsent changes are asked about while the program may
    // still stay open.
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window); child && !child->MayClose())
        {
            event->ignore();
            return;
        }
    // The closing flag is set before the children close. CChildFrame::MayClose returns true
    // without asking while g_App.IsClosing() holds.
    g_App.SetClosing(1);
    m_pMdiArea->closeAllSubWindows();
    QMainWindow::closeEvent(event);
}
