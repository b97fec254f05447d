#pragma once
// "Connection Failed": the line could not be opened or the unit did not
// answer. The user retries, works offline or, when allowed, lets the program
// search the framings and speeds (Auto Connect). The dialog only reports the
// choice; the caller carries it out.
#include "ui/OUserInteraction.h"

#include <QDialog>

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

    // Escape and the close box mean Offline, as button 2 does.
    void reject() override;

private:
    void OnRetry();
    void OnOffline();
    void OnAutoConnect();

    OConnectChoice m_nChoice = CONNECT_RETRY;
    QLabel* m_pLine;
};
