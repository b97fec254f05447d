#pragma once
// The MDI main window: menus, toolbar, status bar and the two panes that say
// whether the active present-values window is connected and whether its unit
// reports alarms. Commands and panes are brought up to date when the program
// is idle (a short timer) and whenever another window becomes active.
#include "app/OLockKeys.h"

#include <QMainWindow>

#include <cstdint>
#include <map>

class CChildFrame;
class ODocCommands;
class OReportCommands;
class OTrendCommand;
class OVORNApp;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class QToolBar;

class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kIdleUpdateMs = 200;
    // How long what the program says stays against menu prompts passing over it.
    static constexpr int kStatusHoldMs = 10000;

    explicit CMainFrame(OVORNApp& app, QWidget* parent = nullptr);

    QMdiArea* MdiArea() const { return m_pMdiArea; }
    // The current child window (the last one activated), or none.
    CChildFrame* ActiveChild() const;
    // Adds a child at its first place and makes it the active one.
    void AddChild(CChildFrame* child);

    // The action of a command number ("cmd<number>"), or none.
    QAction* Command(int command) const;
    ODocCommands* DocCommands() const { return m_pDocCommands; }
    OReportCommands* ReportCommands() const { return m_pReportCommands; }
    // Puts an action into the toolbar at the place its command has in the
    // toolbar's order; commands without an action are left out.
    void AddToolbarCommand(int command, QAction* action);

    // The first pane: menu prompts and tooltips' texts ("" clears it, or
    // brings back a status text still held).
    void SetMessageText(const QString& text, bool paintNow);
    // What the program says in the first pane (a command's result, progress):
    // held for kStatusHoldMs (clock service), so a prompt passing over it
    // does not wipe it, and shown after that until something else is said.
    // "" clears it.
    void SetStatusText(const QString& text, bool paintNow);
    QString MessageText() const;
    // The connection and alarm panes from the active document, the lock
    // panes from the keyboard.
    void UpdatePanes(bool paintNow = false);
    // A pane by its number; the lock panes (59137 to 59139) exist only
    // where the display tells the lock keys (app/OLockKeys.h).
    QLabel* Pane(int id) const;
    // Enables and checks the commands; shows the menus of the active window.
    void UpdateCommandUI();
    void UpdateRecentFileMenu();
    // File > Compare...: the Compare Configurations dialog.
    void OnFileCompare();
    // Window > Cascade: the windows overlap, each as large as the area
    // leaves it below the captions of those behind it.
    void CascadeWindows();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Status tips (menu and toolbar prompts) go through SetMessageText.
    bool event(QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void RebuildToolBar();
    void UpdateWindowMenu();
    void UpdateTitle();
    void OnIdle();
    void ShowMessage(const QString& text, bool paintNow);
    QAction* AddAction(int command, const QString& text, const QString& prompt);

    OVORNApp& m_app;
    QMdiArea* m_pMdiArea;
    ODocCommands* m_pDocCommands;
    OReportCommands* m_pReportCommands = nullptr;
    OTrendCommand* m_pTrendCommand = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QMenu* m_pEditMenu = nullptr;
    QMenu* m_pToolsMenu = nullptr;
    QMenu* m_pWindowMenu = nullptr;
    QAction* m_pRecentSeparator = nullptr;
    QAction* m_pRecentFiles[4] = {};
    std::map<int, QAction*> m_actions;
    std::map<int, QAction*> m_toolbarActions;
    std::map<int, QLabel*> m_panes;
    OLockKeys m_lockKeys;
    QTimer* m_pIdleTimer;
    QString m_strStatus;          // the status text held
    int64_t m_nStatusUntilMs = 0; // until when (clock service)
};
