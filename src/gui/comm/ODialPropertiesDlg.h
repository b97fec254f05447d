#pragma once
// "Dialup Properties": the dial string and timeout of the modem, kept in
// "Dial Setup". "&Dial" runs the modem dialogue (OModem) and, on CONNECT,
// the log-on of the window that opened the dialog, then closes as OK does.
// Another result leaves the dialog open for the next attempt. OK validates
// and saves the four settings; Cancel saves nothing.
#include "config/ODataExchange.h"

#include <QDialog>
#include <QString>

class OVORNDoc;
class QLabel;

class ODialPropertiesDlg : public QDialog, public ODataExchanger
{
    Q_OBJECT

public:
    // pDoc: the present-values document of the window that opened the
    // dialog (it logs on after a connection); nullptr for none.
    explicit ODialPropertiesDlg(QWidget* parent = nullptr, OVORNDoc* pDoc = nullptr);

    QString m_strPrefix;
    QString m_strNumber;
    QString m_strSuffix;
    int m_nTimeout = 30; // seconds

    void OnDial();
    void accept() override;

protected:
    void DoDataExchange(ODataExchange* pDX) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowSecondsLeft(int seconds);
    void SaveSettings();

    OVORNDoc* m_pDoc;
    QLabel* m_pSecondsLeft;
    bool m_bShown = false;
};
