#include "calibration/OCurveFitDlg.h"
#include "app/StrUtil.h"
#include "calibration/OCalibWidgets.h"
#include "calibration/OCurveFitPlot.h"
#include "config/OConfigImage.h"
#include "config/Units.h"
#include "ui/OUserInteraction.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace OCalibWidgets;

OCurveFitDlg::OCurveFitDlg(OConfigImage* pConfig, int nProfile, int nDirection, QWidget* parent)
    : QDialog(parent), ODataExchanger(this), m_pConfig(pConfig),
      m_nProfile(std::clamp(nProfile, 0, OConfigImage::kProfiles - 1)),
      m_nDirection(nDirection == 1 ? 1 : 0)
{
    setObjectName(QStringLiteral("id%1").arg(IDD));
    setWindowTitle(QStringLiteral("Curve Fit Points"));

    // The points: five rows under a scroll bar.
    auto* table = new QGridLayout;
    table->setHorizontalSpacing(6);
    const QString headers[] = {QString(),
                               QStringLiteral("K-Factor"),
                               QStringLiteral("Flow Rate"),
                               QStringLiteral("Viscosity"),
                               QStringLiteral("Reynolds\nNumber"),
                               QStringLiteral("Calculated\nComp. Factor")};
    for (int c = 0; c < 6; ++c)
    {
        auto* header = new QLabel(headers[c], this);
        header->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        table->addWidget(header, 0, c);
    }
    QLabel* units = Static(this, IDC_FLOW_UNITS);
    units->setAlignment(Qt::AlignHCenter);
    table->addWidget(units, 1, 2);
    for (int r = 0; r < kVisibleRows; ++r)
    {
        QLabel* number = Static(this, IDC_ROW_NUMBER + r);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->addWidget(number, r + 2, 0);
        table->addWidget(Edit(this, IDC_K_FACTOR + r), r + 2, 1);
        table->addWidget(Edit(this, IDC_FLOW_RATE + r), r + 2, 2);
        table->addWidget(Edit(this, IDC_VISCOSITY + r), r + 2, 3);
        table->addWidget(ReadOnlyEdit(this, IDC_REYNOLDS + r, 13), r + 2, 4);
        table->addWidget(ReadOnlyEdit(this, IDC_COMP_FACTOR + r, 12), r + 2, 5);
    }
    m_pScroll = new QScrollBar(Qt::Vertical, this);
    m_pScroll->setObjectName(QStringLiteral("id%1").arg(IDC_SCROLL));
    m_pScroll->setRange(0, kMaxTop);
    m_pScroll->setSingleStep(1);
    m_pScroll->setPageStep(kVisibleRows);
    table->addWidget(m_pScroll, 2, 6, kVisibleRows, 1);
    connect(m_pScroll, &QScrollBar::actionTriggered, this, &OCurveFitDlg::OnScrollAction);

    // The coefficients and the standard error.
    auto* coefBox = new QGroupBox(QStringLiteral("Meter Coefficients"), this);
    auto* coefColumn = new QVBoxLayout(coefBox);
    auto* coefGrid = new QGridLayout;
    for (int k = 0; k < kMeterCoefficients; ++k)
    {
        coefGrid->addWidget(new QLabel(QString(QChar('A' + k)), coefBox), k % 4, (k / 4) * 2);
        coefGrid->addWidget(ReadOnlyEdit(this, kCoefficientIds[k], 24), k % 4, (k / 4) * 2 + 1);
    }
    coefColumn->addLayout(coefGrid);
    auto* stdErrorRow = new QHBoxLayout;
    stdErrorRow->addWidget(new QLabel(QStringLiteral("Standard Error"), coefBox));
    stdErrorRow->addWidget(ReadOnlyEdit(this, IDC_STD_ERROR, 14));
    stdErrorRow->addStretch();
    coefColumn->addLayout(stdErrorRow);

    auto* note = new QLabel(
        QStringLiteral(
            "Calculation of meter coefficients requires the entry of at least 10 points."),
        this);
    note->setWordWrap(true);

    QPushButton* calculate = Button(this, IDC_CALCULATE, QStringLiteral("Calcula&te"));
    QPushButton* ok = Button(this, 1, QStringLiteral("&OK"));
    QPushButton* cancel = Button(this, 2, QStringLiteral("&Cancel"));
    ok->setDefault(true);
    connect(calculate, &QPushButton::clicked, this, &OCurveFitDlg::OnCalculate);
    connect(ok, &QPushButton::clicked, this, &OCurveFitDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &OCurveFitDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(calculate);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* left = new QVBoxLayout;
    left->addLayout(table);
    left->addWidget(coefBox);
    left->addWidget(note);
    left->addStretch();
    left->addLayout(buttons);

    m_pPlot = new OCurveFitPlot(this);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addWidget(m_pPlot, 1);
}

int OCurveFitDlg::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void OCurveFitDlg::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    const OConfigImage& config = *m_pConfig;
    const OCfgProfile& profile = config.m_Profile[m_nProfile];
    m_result = OCurveFitResult{};
    m_points = LoadCurveFitPoints(config, m_nProfile, m_nDirection);
    // The stored points' Reynolds numbers, from their flow rates in bbl/hr.
    const float diameter = config.m_General.m_fMeterDiameter;
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        const float flow = profile.m_fFitFlowRate[m_nDirection][i];
        const float viscosity = profile.m_fFitViscosity[m_nDirection][i];
        m_result.m_dReynolds[i] = diameter != 0 && viscosity != 0 && flow != 0
                                      ? ReynoldsNumber(flow, diameter, viscosity)
                                      : 0;
    }
    const double* coef = MeterCoefficients(config, m_nProfile, m_nDirection);
    std::copy(coef, coef + kMeterCoefficients, m_result.m_dCoef);

    m_bResetScroll = true;
    UpdateData(false);
    OnCalculate();
}

void OCurveFitDlg::OnCalculate()
{
    // A value that is not a number has been named; the calculation goes on
    // with the stored one, which the next load shows again.
    UpdateData(true);
    const OCurveFitSetup setup = OCurveFitSetup::FromConfig(*m_pConfig);
    m_result = CalculateCurveFit(m_points, setup);
    for (const std::string& message : CurveFitMessages(m_result, setup))
        UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
    UpdateData(false);
    m_pPlot->SetData(m_points, m_result, setup.m_fKNominal);
}

void OCurveFitDlg::accept()
{
    if (!UpdateData(true))
        return;
    OnCalculate();
    StoreCurveFitPoints(*m_pConfig, m_nProfile, m_nDirection, m_points);
    if (m_result.FitValid())
        StoreMeterCoefficients(*m_pConfig, m_nProfile, m_nDirection, m_result.m_dCoef);
    QDialog::accept();
}

void OCurveFitDlg::DoDataExchange(ODataExchange* pDX)
{
    const bool load = !pDX->m_bSaveAndValidate;
    if (m_bResetScroll)
    {
        const QSignalBlocker block(m_pScroll);
        m_pScroll->setRange(0, kMaxTop);
        m_pScroll->setValue(0);
        m_nTop = 0;
        m_bResetScroll = false;
    }
    for (int r = 0; r < kVisibleRows; ++r)
    {
        const int i = m_nTop + r;
        if (load)
        {
            int number = i + 1;
            DDX_Text(pDX, IDC_ROW_NUMBER + r, number);
        }
        DDX_FloatFormat(pDX, IDC_K_FACTOR + r, m_points.m_fKFactor[i], kFitKFactorFormat);
        DDX_FloatFormat(pDX, IDC_FLOW_RATE + r, m_points.m_fFlowRate[i], kFitFlowRateFormat);
        DDX_FloatFormat(pDX, IDC_VISCOSITY + r, m_points.m_fViscosity[i], kFitViscosityFormat);
        if (load)
        {
            const OCurveFitCells cells = CurveFitRowCells(m_points, m_result, i);
            QString reynolds = QString::fromStdString(cells.m_strReynolds);
            QString factor = QString::fromStdString(cells.m_strFactor);
            DDX_Text(pDX, IDC_REYNOLDS + r, reynolds);
            DDX_Text(pDX, IDC_COMP_FACTOR + r, factor);
        }
    }
    if (!load)
        return;

    const OCfgGeneral& general = m_pConfig->m_General;
    QString units = QString::fromStdString(
        "(" + FlowUnitsName(general.m_nUnitVolume, general.m_nUnitTime) + ")");
    DDX_Text(pDX, IDC_FLOW_UNITS, units);
    for (int k = 0; k < kMeterCoefficients; ++k)
    {
        if (m_result.FitValid())
            DDX_DoubleFormat(pDX, kCoefficientIds[k], m_result.m_dCoef[k], kFitCoefficientFormat);
        else
        {
            QString empty;
            DDX_Text(pDX, kCoefficientIds[k], empty);
        }
    }
    if (m_result.FitValid())
        DDX_DoubleFormat(pDX, IDC_STD_ERROR, m_result.m_dStdError, kFitStdErrorFormat);
    else
    {
        QString empty;
        DDX_Text(pDX, IDC_STD_ERROR, empty);
    }
}

void OCurveFitDlg::OnScrollAction(int action)
{
    // A request that comes while the last one is still being handled (its
    // message box open) is not taken.
    if (m_bScrolling)
    {
        m_pScroll->setSliderPosition(m_nTop);
        return;
    }
    m_bScrolling = true;
    int pos = m_nTop;
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepSub:
        pos = std::max(0, pos - 1);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        pos += 1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        pos = std::max(0, pos - kVisibleRows);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        pos += kVisibleRows;
        break;
    case QAbstractSlider::SliderToMinimum:
        pos = 0;
        break;
    case QAbstractSlider::SliderToMaximum:
        pos = kMaxTop;
        break;
    case QAbstractSlider::SliderMove:
        pos = m_pScroll->sliderPosition();
        break;
    default:
        break;
    }
    pos = std::clamp(pos, 0, kMaxTop);
    // The rows shown are taken first; text that is not a number keeps them.
    if (UpdateData(true))
    {
        m_nTop = pos;
        UpdateData(false);
    }
    m_pScroll->setSliderPosition(m_nTop);
    m_bScrolling = false;
}
