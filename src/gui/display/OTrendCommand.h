#pragma once
// The View menu's Trend command: shows or hides the live trend of the active
// present-values window, checked while that window's trend is shown. The
// framework's command numbers all come from the program's table, so this
// command goes by name: its action is "cmdTrend".
#include <QObject>

class CMainFrame;
class QAction;

class OTrendCommand : public QObject
{
    Q_OBJECT

public:
    explicit OTrendCommand(CMainFrame* frame);

    QAction* Action() const { return m_pAction; }
    void UpdateCommandUI();
    void OnTrend();

private:
    CMainFrame* m_pFrame;
    QAction* m_pAction;
};
