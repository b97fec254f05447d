#pragma once
// The Tools menu's Change History command (cmd32841, numbered after File >
// Compare's 32840): shows the change history window, one for the program.
#include <QObject>

class CMainFrame;
class OChangeHistoryDlg;
class QAction;

// The command's number, as its QAction's name "cmd32841".
constexpr int CMD_CHANGE_HISTORY = 32841;

class OChangeHistoryCommand : public QObject
{
    Q_OBJECT

public:
    explicit OChangeHistoryCommand(CMainFrame* frame);

    QAction* Action() const { return m_pAction; }
    // The window, once shown.
    OChangeHistoryDlg* Window() const { return m_pWindow; }

    void OnChangeHistory();

private:
    CMainFrame* m_pFrame;
    QAction* m_pAction;
    OChangeHistoryDlg* m_pWindow = nullptr;
};
