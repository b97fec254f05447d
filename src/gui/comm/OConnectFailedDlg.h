#pragma once
// "Connection Failed": the line could not be opened or the unit did not
// answer. The user retries, works offline or, when allowed, lets the program
// search the framings and speeds (Auto Connect), or changes the PC settings
// (device, speed) and retries with them. The dialog only reports the choice;
// the caller carries it out.
#include "ui/OUserInteraction.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class OConnectFailedDlg : public QDialog
{
    Q_OBJECT

public:
    // errorText: the system's text for the code (e.g. which group may use
    // the device), shown under the code.
    OConnectFailedDlg(const QString& message, int lastError, const QString& errorText,
                      bool allowAutoConnect, QWidget* parent = nullptr);

    // The line the failure was on, under the message: its device, framing,
    // speed, parity and unit ("/dev/ttyUSB0: RTU, 9600 baud, ...").
    void SetLineText(const QString& text);
    QString LineText() const;

    // Retry until a button says otherwise.
    OConnectChoice Choice() const { return m_nChoice; }

    // "&Settings..." beside the other buttons: the handler shows the PC
    // settings and returns true when they were changed; the dialog then ends
    // as Retry does, with the new settings. Without a handler the button is
    // greyed (a failure during polling, as Auto Connect is).
    void SetSettingsHandler(std::function<bool()> handler);

    // Escape and the close box mean Offline, as button 2 does.
    void reject() override;

private:
    void OnRetry();
    void OnOffline();
    void OnAutoConnect();
    void OnSettings();

    OConnectChoice m_nChoice = CONNECT_RETRY;
    QLabel* m_pLine;
    QPushButton* m_pSettings;
    std::function<bool()> m_fnSettings;
};
