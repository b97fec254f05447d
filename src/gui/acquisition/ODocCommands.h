#pragma once
// The commands of a present-values window: their actions (named
// "cmd<number>"), what they do to the active window's document, and their
// enable and check rules, applied whenever the frame updates its commands.
// Capture asks for its folder the first time (then remembers it) and says in
// the status bar where the rows go.
#include <QObject>

#include <QString>

#include <functional>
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
    void OnConfiguration();
    void OnEnterPassword();
    void OnLogOff();
    void OnPasswordEditor();
    void OnValueEditor();
    void OnDial();
    void OnControl();
    void OnClose();

    // Asks for the capture folder, starting in the given one; "" when the
    // user cancels. The folder dialog unless a test puts its own answer here.
    std::function<QString(const QString& start)> m_fnChooseCaptureFolder;

private:
    QAction* Add(int command, const QString& text, const QString& prompt, bool checkable);

    CMainFrame* m_pFrame;
    std::map<int, QAction*> m_actions;
};
