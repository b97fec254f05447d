#pragma once
// "Curve Fit Points" (169): up to 15 calibration points of one profile and
// flow direction, in rows the keyboard walks and a paste fills (OCalibGrid):
// all 15 where the screen holds them, under a scroll bar otherwise.
// Calculate fits the meter coefficients (calibration/OCurveFit.h) and shows
// them with each point's Reynolds number and compensation factor, and the
// plot beside the rows draws the points and the fitted curve. OK stores the points and,
// when the fit is valid, the coefficients in the configuration being edited;
// Cancel stores nothing, asking first when a point was changed.
//
// Opened by the Profiles page's "Enter &Calibration Points":
//     OCurveFitDlg dlg(&workingConfig, profile /*0..2*/, direction /*0 fwd, 1 rev*/, this);
//     dlg.exec();   // then reload the page, whatever the result
#include "calibration/OCurveFit.h"
#include "config/OControlSnapshot.h"
#include "config/ODataExchange.h"

#include <QDialog>

class OCalibGrid;
class OConfigImage;
class OCurveFitPlot;
class QLabel;
class QScrollArea;
class QScrollBar;

class OCurveFitDlg : public QDialog, public ODataExchanger
{
    Q_OBJECT

public:
    // Control identifiers. The cells of points 1 to 5 are numbered from
    // IDC_..., those of points 6 to 15 from IDC_..._MORE.
    enum : int
    {
        IDD = 169,
        IDC_ROW_NUMBER = 1404,  // .. 1408
        IDC_K_FACTOR = 1359,    // .. 1363
        IDC_FLOW_RATE = 1379,   // .. 1383
        IDC_VISCOSITY = 1369,   // .. 1373
        IDC_REYNOLDS = 1389,    // .. 1393
        IDC_COMP_FACTOR = 1364, // .. 1368
        IDC_FLOW_UNITS = 1356,
        IDC_STD_ERROR = 1115,
        IDC_SCROLL = 1409, // the rows' scroll bar
        IDC_CALCULATE = 1399,
        IDC_ROW_NUMBER_MORE = 1700,  // .. 1709
        IDC_K_FACTOR_MORE = 1710,    // .. 1719
        IDC_FLOW_RATE_MORE = 1720,   // .. 1729
        IDC_VISCOSITY_MORE = 1730,   // .. 1739
        IDC_REYNOLDS_MORE = 1740,    // .. 1749
        IDC_COMP_FACTOR_MORE = 1750, // .. 1759
    };
    static constexpr int kNumberedRows = 5; // points with the IDC_... numbers
    // The control of a column for point 0..14.
    static constexpr int RowId(int first, int more, int point)
    {
        return point < kNumberedRows ? first + point : more + point - kNumberedRows;
    }
    static constexpr int RowNumberId(int point)
    {
        return RowId(IDC_ROW_NUMBER, IDC_ROW_NUMBER_MORE, point);
    }
    static constexpr int KFactorId(int point)
    {
        return RowId(IDC_K_FACTOR, IDC_K_FACTOR_MORE, point);
    }
    static constexpr int FlowRateId(int point)
    {
        return RowId(IDC_FLOW_RATE, IDC_FLOW_RATE_MORE, point);
    }
    static constexpr int ViscosityId(int point)
    {
        return RowId(IDC_VISCOSITY, IDC_VISCOSITY_MORE, point);
    }
    static constexpr int ReynoldsId(int point)
    {
        return RowId(IDC_REYNOLDS, IDC_REYNOLDS_MORE, point);
    }
    static constexpr int CompFactorId(int point)
    {
        return RowId(IDC_COMP_FACTOR, IDC_COMP_FACTOR_MORE, point);
    }
    static constexpr int kCoefficientIds[kMeterCoefficients] = {1110, 1111, 1112, 1113,
                                                                1114, 1130, 1132, 1134};

    // The configuration is edited in place on OK and must outlive the dialog.
    OCurveFitDlg(OConfigImage* pConfig, int nProfile, int nDirection, QWidget* parent = nullptr);

    // Opening (done by exec): the points in display units, the controls
    // loaded, and a first Calculate.
    void OnInitDialog();
    // exec also sizes the rows for its screen and puts the focus on the
    // first point's K-factor.
    int exec() override;
    // Sizes the rows for a dialog that gets `available` pixels of height.
    void FitToHeight(int available);

    // "Calcula&te".
    void OnCalculate();
    void accept() override; // "&OK"
    // Cancel and Escape: when a point was changed since the dialog opened,
    // asks whether to store the points (as OK), discard them, or go on.
    void reject() override;

    const OCurveFitResult& Result() const { return m_result; }
    const OCurveFitPoints& Points() const { return m_points; }
    OCurveFitPlot* Plot() const { return m_pPlot; }
    OCalibGrid* Grid() const { return m_pGrid; }
    QScrollArea* RowArea() const { return m_pArea; }
    QScrollBar* ScrollBar() const;

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    OConfigImage* m_pConfig;
    int m_nProfile;
    int m_nDirection;
    OCurveFitPoints m_points;   // this direction's; flow rates in display units
    OCurveFitResult m_result;   // Reynolds numbers, validity, coefficients, standard error
    bool m_bResetScroll = true; // the next exchange shows the first rows
    bool m_bInitialised = false;
    OControlSnapshot m_opened; // the cells as the dialog opened

    QScrollArea* m_pArea;
    OCalibGrid* m_pGrid;
    OCurveFitPlot* m_pPlot;
    QLabel* m_pNote; // what a fit needs, while there is none
};
