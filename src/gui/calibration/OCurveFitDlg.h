#pragma once
// "Curve Fit Points" (169): up to 15 calibration points of one profile and
// flow direction, five rows at a time under a scroll bar; Calculate fits the
// meter coefficients (calibration/OCurveFit.h) and shows them with each
// point's Reynolds number and compensation factor, and the plot beside the
// table draws the points and the fitted curve. OK stores the points and,
// when the fit is valid, the coefficients in the configuration being edited;
// Cancel stores nothing.
//
// Opened by the Profiles page's "Enter &Calibration Points":
//     OCurveFitDlg dlg(&workingConfig, profile /*0..2*/, direction /*0 fwd, 1 rev*/, this);
//     dlg.exec();   // then reload the page, whatever the result
#include "calibration/OCurveFit.h"
#include "config/ODataExchange.h"

#include <QDialog>

class OConfigImage;
class OCurveFitPlot;
class QScrollBar;

class OCurveFitDlg : public QDialog, public ODataExchanger
{
    Q_OBJECT

public:
    static constexpr int kVisibleRows = 5;
    static constexpr int kMaxTop = kCurveFitPoints - kVisibleRows; // scroll range 0..10

    // Control identifiers.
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
        IDC_SCROLL = 1409,
        IDC_CALCULATE = 1399,
    };
    static constexpr int kCoefficientIds[kMeterCoefficients] = {1110, 1111, 1112, 1113,
                                                                1114, 1130, 1132, 1134};

    // The configuration is edited in place on OK and must outlive the dialog.
    OCurveFitDlg(OConfigImage* pConfig, int nProfile, int nDirection, QWidget* parent = nullptr);

    // Opening (done by exec): the points in display units, the controls
    // loaded, and a first Calculate.
    void OnInitDialog();
    int exec() override;

    // "Calcula&te".
    void OnCalculate();
    void accept() override; // "&OK"

    const OCurveFitResult& Result() const { return m_result; }
    const OCurveFitPoints& Points() const { return m_points; }
    OCurveFitPlot* Plot() const { return m_pPlot; }
    QScrollBar* ScrollBar() const { return m_pScroll; }
    int TopPoint() const { return m_nTop; } // index of the first visible point

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void OnScrollAction(int action);

    OConfigImage* m_pConfig;
    int m_nProfile;
    int m_nDirection;
    OCurveFitPoints m_points; // this direction's; flow rates in display units
    OCurveFitResult m_result; // Reynolds numbers, validity, coefficients, standard error
    bool m_bResetScroll = true;
    bool m_bScrolling = false; // a scroll request is being handled
    bool m_bInitialised = false;
    int m_nTop = 0;

    QScrollBar* m_pScroll;
    OCurveFitPlot* m_pPlot;
};
