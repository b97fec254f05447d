#pragma once
// The commands of a present-values window: their actions (named
// "cmd<number>"), what they do to the active window's document, and their
// enable and check rules, applied whenever the frame updates its commands.
#include <QObject>

#include <map>

class CMainFrame;
class QAction;

class ODocCommands : public QObject
{
    Q_OBJECT

public:
    explicit ODocCommands(CMainFrame* frame);

    QAction* Action(int command) const;
    // Enables and checks every action by the rules, for the active window.
    void UpdateCommandUI();

    void OnOnline();
    void OnAlarmList();
    void OnPcSettings();
    void OnCapture();
    void OnPasswordPrompt();
    void OnClose();

private:
    QAction* Add(int command, const QString& text, const QString& prompt, bool checkable);

    CMainFrame* m_pFrame;
    std::map<int, QAction*> m_actions;
};
