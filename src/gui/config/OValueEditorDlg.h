#pragma once
// "Value Editor": reads or writes one unit variable directly by its register
// address. The lists, the value text, the buttons' states, the check of a
// value and the read and write are OValueEditor's; this dialog shows its
// controls' state and passes the user's picks and clicks on. A value that
// does not parse or that the variable's rules refuse gets its message and the
// dialog stays as it was, nothing sent. The status bar says what a read or
// write came to (a failed read leaves the value shown).
#include "config/OValueEditor.h"

#include <QDialog>

class OUnitSession;
class QComboBox;
class QLineEdit;
class QPushButton;

class OValueEditorDlg : public QDialog
{
    Q_OBJECT

public:
    // `unit`: the session whose unit is read and written.
    explicit OValueEditorDlg(OUnitSession& unit, QWidget* parent = nullptr);

    void OnAddressChanged(int item);
    void OnDescriptionChanged(int item);
    void OnReadFromMeter();
    void OnWriteToMeter();

    OValueEditor m_Editor;

private:
    // The controls from the editor's state, and the typed text into it.
    void ShowControls();
    void TakeText();
    // After an operation that did nothing: the message, when the value
    // typed was the reason (it does not parse, or the variable's rules
    // refuse it); the focus goes to the value.
    void ReportRefusedValue();
    // What a read or write that reached the line (or found it offline) came
    // to, in the status bar.
    void ReportResult(bool write, bool done);

    OUnitSession& m_unit;
    QComboBox* m_pAddress;
    QComboBox* m_pDescription;
    QLineEdit* m_pValue;
    QPushButton* m_pRead;
    QPushButton* m_pWrite;
};
