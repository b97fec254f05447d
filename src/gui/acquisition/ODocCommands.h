#pragma once
// The commands of a present-values window: their actions (named
// "cmd<number>"), what they do to the active window's document, and their
// enable and check rules, applied whenever the frame updates its commands.
// Capture asks for its folder the first time (then remembers it; Capture
// Folder changes it) and says in the status bar where the rows go.
#include <QObject>

#include <QString>

#include <functional>
#include <map>
#include <string>

class CMainFrame;
class OVORNDoc;
class QAction;
struct OCommSettings;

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
    // Tools > Capture Folder...: where this window's capture files go, from
    // now on (the next windows start there too).
    void OnCaptureFolder();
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
    // Asks for the window's capture folder; false when the user cancels.
    bool ChooseCaptureFolder(OVORNDoc& doc);
    // After the PC settings: a line open with other settings (framing,
    // speed, parity, port or device) is closed and, for an online window,
    // connected again at once, saying so in the status bar.
    void ApplyLineSettings(OVORNDoc& doc, const OCommSettings& before, const std::string& device);
    QAction* Add(int command, const QString& text, const QString& prompt, bool checkable);

    CMainFrame* m_pFrame;
    std::map<int, QAction*> m_actions;
};
