#pragma once
// "Password Editor": sets the password of one access level on the unit.
// "&Set" sends it (logging on again with it where the level requires) and
// empties both fields whatever happened; the dialog stays open until
// "Close". The texts never leave the dialog but to the unit.
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class OUnitSession;

class OPasswordEditorDlg : public QDialog
{
    Q_OBJECT

public:
    // Sets the passwords of `unit`.
    explicit OPasswordEditorDlg(OUnitSession& unit, QWidget* parent = nullptr);

    int m_nLevel = 0;
    QString m_strPassword;
    QString m_strConfirm;

    void OnSet();

private:
    OUnitSession& m_rUnit;
    QComboBox* m_pLevel;
    QLineEdit* m_pPassword;
    QLineEdit* m_pConfirm;
};
