#pragma once
// "4 to 20 Calibration" (152), the wizard window of the 4-20 mA calibration:
// set points and values in two rows, the result, the instruction of the
// step, and "< &Back", "&Next >" (or "&Finish"), "Cancel" and "&Help". The
// steps, register writes and closing writes are OCalib420Wizard's; this
// window shows the step and exchanges the values; Finish says in the status
// bar whether the unit took the gain and offset. However it closes, the
// unit is released (calibration mode off, forced output back to 0) and
// polling comes back as it was.
//
// Run modally on a document's session inside its command bracket (the menu
// commands of OCalibrationCommands); with polling suspended from
// construction on.
#include "calibration/OCalib420Wizard.h"
#include "config/ODataExchange.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class OCalib420Dlg : public QDialog, public ODataExchanger
{
    Q_OBJECT

public:
    enum : int
    {
        IDD = 152,
        IDC_OFFSET = 1142,
        IDC_GAIN = 1143,
        IDC_VALUE_HEADER = 1146,
        IDC_INSTRUCTIONS = 1317,
        IDC_BACK = 10,
        IDC_NEXT = 1144,
        IDC_HELP = 57670,
    };

    OCalib420Dlg(OUnitSession& unit, OCalib420Channel channel, QWidget* parent = nullptr);

    // Opening (done by exec): title, header, the unit told (input:
    // calibration mode on), step 0 shown.
    void OnInitDialog();
    int exec() override;
    // Every way of closing (Finish, Cancel, Escape, the window's close box).
    void done(int result) override;

    void OnNext();
    void OnBack();
    void OnHelp();

    OCalib420Wizard& Wizard() { return m_wizard; }

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void ShowStep();
    void ExchangeValue(ODataExchange* pDX, int id, float& value, const char* format);

    OCalib420Wizard m_wizard;
    bool m_bInitialised = false;
    QLineEdit* m_pEdits[4];
    QLabel* m_pSetPointHeader;
    QPushButton* m_pBack;
    QPushButton* m_pNext;
};

// The two kinds the menu commands open.
class OCalibInputDlg : public OCalib420Dlg
{
    Q_OBJECT

public:
    explicit OCalibInputDlg(OUnitSession& unit, QWidget* parent = nullptr)
        : OCalib420Dlg(unit, OCalib420Channel::Input, parent)
    {
    }
};

class OCalibOutputDlg : public OCalib420Dlg
{
    Q_OBJECT

public:
    // output: 1 or 2.
    OCalibOutputDlg(OUnitSession& unit, int output, QWidget* parent = nullptr)
        : OCalib420Dlg(unit, output == 2 ? OCalib420Channel::Output2 : OCalib420Channel::Output1,
                       parent)
    {
    }
};
