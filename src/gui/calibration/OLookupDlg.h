#pragma once
// "Re Look-Up Points" (168): the ten low look-up points and the high point of
// one profile. "Calculate &Reynolds" computes each point's Reynolds number,
// warns about points outside their ranges and sorts the low points, largest
// Reynolds number first (calibration/OLookupPoints.h), saying below the rows
// which ones moved (and in the status bar when OK sorted them). OK writes the points
// into the configuration being edited; Cancel writes nothing (asking first
// when a point was changed). The rows are
// walked and pasted into as one grid (OCalibGrid), and scroll where the
// screen cannot hold them.
//
// Opened by the Profiles page's "&Enter Re Look-Up Points":
//     OLookupDlg dlg(&workingConfig, profile /*0..2*/, this);
//     dlg.exec();   // the page is not reloaded afterwards
#include "calibration/OLookupPoints.h"
#include "config/OControlSnapshot.h"
#include "config/ODataExchange.h"

#include <QDialog>

class OCalibGrid;
class OConfigImage;
class QLabel;
class QScrollArea;

class OLookupDlg : public QDialog, public ODataExchanger
{
    Q_OBJECT

public:
    enum : int
    {
        IDD = 168,
        IDC_FLOW_UNITS = 1356,
        IDC_CALCULATE = 3,
    };
    // Controls of the rows: low points 1..10, then the high point.
    static constexpr int kKFactorIds[kLookupAllPoints] = {1344, 1345, 1346, 1347, 1348, 1349,
                                                          1095, 1098, 1100, 1102, 1124};
    static constexpr int kFlowIds[kLookupAllPoints] = {1104, 1105, 1106, 1107, 1108, 1109,
                                                       1110, 1111, 1112, 1113, 1126};
    static constexpr int kViscosityIds[kLookupAllPoints] = {1350, 1351, 1352, 1353, 1354, 1355,
                                                            1097, 1099, 1101, 1103, 1125};
    static constexpr int kReynoldsIds[kLookupAllPoints] = {1114, 1115, 1116, 1117, 1118, 1119,
                                                           1120, 1121, 1122, 1123, 1127};

    // The configuration is written on OK and must outlive the dialog.
    OLookupDlg(OConfigImage* pConfig, int nProfile, QWidget* parent = nullptr);

    // Opening (done by exec): the points in display units and a first
    // Calculate Reynolds.
    void OnInitDialog();
    // exec also sizes the rows for its screen and puts the focus on the
    // first point's K-factor.
    int exec() override;
    // Sizes the rows for a dialog that gets `available` pixels of height.
    void FitToHeight(int available);

    // "Calculate &Reynolds".
    void OnCalculateReynolds();
    void accept() override; // "&OK"
    // Cancel and Escape: when a point was changed since the dialog opened,
    // asks whether to store the points (as OK), discard them, or go on.
    void reject() override;

    const OLookupPoints& Points() const { return m_points; }
    // Below the rows: which rows the last calculation moved; hidden when
    // none did (LookupOrderNote).
    QLabel* OrderNote() const { return m_pOrderNote; }
    OCalibGrid* Grid() const { return m_pGrid; }
    QScrollArea* RowArea() const { return m_pArea; }

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    OConfigImage* m_pConfig;
    int m_nProfile;
    OLookupPoints m_points; // flow rates in display units
    bool m_bInitialised = false;
    OControlSnapshot m_opened; // the cells as the dialog opened
    QScrollArea* m_pArea;
    OCalibGrid* m_pGrid;
    QLabel* m_pOrderNote = nullptr;
    std::string m_strOrderNote;
};
