#pragma once
// "Enter Password": the user types one of the unit's passwords; OK logs on
// (the unit answers with a new password mask). Closes with OK when the
// program is online afterwards, with Cancel otherwise; "&Continue" (shown
// only when asked for) closes with 3 and sends nothing. A password the unit
// does not accept (it grants no level) is said in the dialog, which stays
// for another try. The dialog names the unit and port the log-on goes to,
// and keeps its width whatever its prompt says.
#include "security/OLogOn.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class OUnitSession;

class OPasswordDlg : public QDialog
{
    Q_OBJECT

public:
    enum : int
    {
        ResultContinue = 3, // "&Continue"
    };

    // Logs on to `unit`.
    explicit OPasswordDlg(OUnitSession& unit, QWidget* parent = nullptr);

    QString m_strPrompt = QStringLiteral("Password insufficent for action.\nNew password.");
    QString m_strPassword;
    int m_bShowContinue = 0;

    // Shows the dialog modally; returns IDOK, IDCANCEL or ResultContinue.
    int DoModal();

protected:
    void showEvent(QShowEvent* event) override;
    // Sends the password; what the unit made of it.
    virtual OLogOnResult LogOnWith(const QString& password);

private:
    void OnEnterPassword();
    void OnContinue();

    OUnitSession& m_rUnit;
    QLabel* m_pTarget;
    QLabel* m_pPrompt;
    QLineEdit* m_pPassword;
    QLabel* m_pRefused;
    QPushButton* m_pContinue;
};
