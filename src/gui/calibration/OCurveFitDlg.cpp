/*
 * Builds and runs the "Curve Fit Points" dialog. The layout is a fixed header grid over 15
 * scrolling rows of points, a note, the plot, the coefficient group and the buttons. exec first
 * runs OnInitDialog, which loads the points, fills the controls, runs a first calculation and
 * takes a snapshot of the cells. It then sizes the dialog for the screen and focuses the first
 * K-factor. Calculate reads the cells back, refits, reports warnings and reloads both the controls
 * and the plot. OK stores the points, plus the coefficients when the fit is valid. Cancel compares
 * the cells against the opening snapshot before asking. DoDataExchange moves values by control id:
 * both ways for the three typed columns, load-only for everything else.
 */
#include "calibration/OCurveFitDlg.h"
#include "app/StrUtil.h"
#include "calibration/OCalibGrid.h"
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
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace OCalibWidgets;

namespace
{
constexpr int kColumns = 6; // number, K-factor, flow, viscosity, Reynolds, factor
constexpr int kPlotHeight = 340;
constexpr int kSmallPlotHeight = 200;
} // namespace

// An out-of-range profile is clamped to 0..kProfiles-1, and any direction other than 1 becomes 0;
// for example, direction 2 opens the forward points.
OCurveFitDlg::OCurveFitDlg(OConfigImage* pConfig, int nProfile, int nDirection, QWidget* parent)
    : QDialog(parent), ODataExchanger(this), m_pConfig(pConfig),
      m_nProfile(std::clamp(nProfile, 0, OConfigImage::kProfiles - 1)),
      m_nDirection(nDirection == 1 ? 1 : 0)
{
    setObjectName(QStringLiteral("id%1").arg(IDD));
    setWindowTitle(QStringLiteral("Curve Fit Points"));

    // The points: a fixed header over the rows, which scroll where the
    // screen cannot hold all 15. Columns have fixed widths, so that the
    // header and the rows line up.
    const QString headers[kColumns] = {QString(),
                                       QStringLiteral("&K-Factor"),
                                       QStringLiteral("&Flow Rate"),
                                       QStringLiteral("&Viscosity"),
                                       QStringLiteral("Reynolds\nNumber"),
                                       QStringLiteral("Calculated\nComp. Factor")};
    auto* headerGrid = new QGridLayout;
    auto* rows = new QWidget;
    auto* rowGrid = new QGridLayout(rows);
    for (QGridLayout* grid : {headerGrid, rowGrid})
    {
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(3);
        // An empty stretching column after the six real ones takes any spare width, so the
        // fixed-width columns stay at the left in both grids and line up.
        grid->setColumnStretch(kColumns, 1);
    }
    // Index 0 of each column is its header and 1..15 are the rows. The array is used only to give
    // every cell in a column the same width.
    QWidget* columns[kColumns][kCurveFitPoints + 1] = {}; // header, then the rows
    for (int c = 0; c < kColumns; ++c)
    {
        auto* header = new QLabel(headers[c], this);
        header->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        headerGrid->addWidget(header, 0, c);
        columns[c][0] = header;
    }
    QLabel* units = Static(this, IDC_FLOW_UNITS);
    units->setAlignment(Qt::AlignHCenter);
    // Row 1, column 2 of the header grid puts the units label directly under "Flow Rate".
    headerGrid->addWidget(units, 1, 2);

    m_pArea = new QScrollArea(this);
    m_pArea->setFrameShape(QFrame::NoFrame);
    m_pArea->setWidgetResizable(true);
    m_pGrid = new OCalibGrid(m_pArea, this);
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        QLabel* number = Static(rows, RowNumberId(i));
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLineEdit* kFactor = Edit(rows, KFactorId(i));
        QLineEdit* flow = Edit(rows, FlowRateId(i));
        QLineEdit* viscosity = Edit(rows, ViscosityId(i));
        QWidget* cells[kColumns] = {number,
                                    kFactor,
                                    flow,
                                    viscosity,
                                    ReadOnlyEdit(rows, ReynoldsId(i), 13),
                                    ReadOnlyEdit(rows, CompFactorId(i), 12)};
        for (int c = 0; c < kColumns; ++c)
        {
            rowGrid->addWidget(cells[c], i, c);
            columns[c][i + 1] = cells[c];
        }
        // Only the three typed columns go to the grid for keyboard walking and pasting. The
        // read-only Reynolds and factor cells are left out.
        m_pGrid->AddRow({kFactor, flow, viscosity});
    }
    // A stretching row after the last point keeps the rows packed at the top when the area is
    // taller than they are.
    rowGrid->setRowStretch(kCurveFitPoints, 1);
    // A column's heading takes the focus to its first point.
    for (int c = 1; c <= 3; ++c)
        static_cast<QLabel*>(columns[c][0])->setBuddy(columns[c][1]);
    for (auto& column : columns)
    {
        // The floor is the width of "15", because the number labels are still empty at this point
        // and their size hints would be too narrow for two digits.
        int width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("15"));
        for (QWidget* w : column)
            width = std::max(width, qobject_cast<QLineEdit*>(w) ? w->minimumWidth()
                                                                : w->sizeHint().width());
        for (QWidget* w : column)
            w->setFixedWidth(width);
    }
    m_pArea->setWidget(rows);
    // The scroll bar is named in the id scheme so it can be found by IDC_SCROLL.
    m_pArea->verticalScrollBar()->setObjectName(QStringLiteral("id%1").arg(IDC_SCROLL));

    // The coefficients and the standard error.
    auto* coefBox = new QGroupBox(QStringLiteral("Meter Coefficients"), this);
    auto* coefColumn = new QVBoxLayout(coefBox);
    auto* coefGrid = new QGridLayout;
    for (int k = 0; k < kMeterCoefficients; ++k)
    {
        // The coefficients are laid out as two columns of four: k % 4 picks the row and (k / 4) *
        // 2 the label column. For example, k = 5 gives "F" at row 1, label in column 2, edit in
        // column 3.
        coefGrid->addWidget(new QLabel(QString(QChar('A' + k)), coefBox), k % 4, (k / 4) * 2);
        coefGrid->addWidget(ReadOnlyEdit(this, kCoefficientIds[k], 24), k % 4, (k / 4) * 2 + 1);
    }
    coefColumn->addLayout(coefGrid);
    auto* stdErrorRow = new QHBoxLayout;
    stdErrorRow->addWidget(new QLabel(QStringLiteral("Standard Error"), coefBox));
    stdErrorRow->addWidget(ReadOnlyEdit(this, IDC_STD_ERROR, 14));
    stdErrorRow->addStretch();
    coefColumn->addLayout(stdErrorRow);

    m_pNote = new QLabel(
        QStringLiteral(
            "Calculation of meter coefficients requires the entry of at least 10 points."),
        this);
    m_pNote->setObjectName(QStringLiteral("fitNote"));
    m_pNote->setWordWrap(true);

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
    m_pGrid->SetTabOrder({calculate, ok, cancel});

    // The rows on the left; the plot over the coefficients beside them.
    auto* left = new QVBoxLayout;
    left->addLayout(headerGrid);
    left->addWidget(m_pArea);
    left->addWidget(m_pNote);
    left->addStretch();

    m_pPlot = new OCurveFitPlot(this);
    // Hovering names a point; the keys stay with the rows and buttons.
    m_pPlot->setFocusPolicy(Qt::NoFocus);
    auto* right = new QVBoxLayout;
    right->addWidget(m_pPlot, 1);
    right->addWidget(coefBox);

    auto* panes = new QHBoxLayout;
    panes->addLayout(left);
    // Only the right pane stretches, so extra width goes to the plot while the rows keep their
    // fixed widths.
    panes->addLayout(right, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(panes, 1);
    main->addLayout(buttons);
}

int OCurveFitDlg::exec()
{
    // Runs before QDialog::exec, which blocks; the sizing then works on controls that already hold
    // their loaded text. The guard inside makes a second exec keep the edits instead of reloading.
    OnInitDialog();
    FitToHeight(screen()->availableGeometry().height());
    m_pGrid->FocusCell(0, 0);
    return QDialog::exec();
}

void OCurveFitDlg::FitToHeight(int available)
{
    // The plot tall enough for its axis titles where the screen has room;
    // on a small one it gives up height before the rows scroll.
    m_pPlot->setMinimumHeight(kPlotHeight);
    // Whether the second attempt fits is not checked; the smaller plot is the last thing given up.
    if (!m_pGrid->FitToHeight(this, available))
    {
        m_pPlot->setMinimumHeight(kSmallPlotHeight);
        m_pGrid->FitToHeight(this, available);
    }
}

QScrollBar* OCurveFitDlg::ScrollBar() const
{
    return m_pArea->verticalScrollBar();
}

void OCurveFitDlg::OnInitDialog()
{
    // Only the first call loads, so the user's edits are not overwritten by a later exec.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    const OConfigImage& config = *m_pConfig;
    const OCfgProfile& profile = config.m_Profile[m_nProfile];
    // Cleared first, so nothing from an earlier calculation survives into the first load.
    m_result = OCurveFitResult{};
    m_points = LoadCurveFitPoints(config, m_nProfile, m_nDirection);
    // The stored points' Reynolds numbers, from their flow rates in bbl/hr.
    const float diameter = config.m_General.m_fMeterDiameter;
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        // The Reynolds numbers are computed from the configuration's stored flows and viscosities,
        // not from m_points.
        const float flow = profile.m_fFitFlowRate[m_nDirection][i];
        const float viscosity = profile.m_fFitViscosity[m_nDirection][i];
        // If the meter diameter, the viscosity or the flow is zero, the point's Reynolds number is
        // stored as 0 instead of being computed; an empty row with flow 0 therefore gets 0.
        m_result.m_dReynolds[i] = diameter != 0 && viscosity != 0 && flow != 0
                                      ? ReynoldsNumber(flow, diameter, viscosity)
                                      : 0;
    }
    const double* coef = MeterCoefficients(config, m_nProfile, m_nDirection);
    std::copy(coef, coef + kMeterCoefficients, m_result.m_dCoef);

    // The exchange that follows scrolls the rows back to the first point.
    m_bResetScroll = true;
    UpdateData(false);
    // The first load above shows these stored values. OnCalculate then reads the cells back and
    // replaces m_result with a fresh fit.
    OnCalculate();
    // The snapshot is taken after the first calculation, so its own output does not count as a
    // change when Cancel compares the cells.
    m_opened.Take(this);
}

void OCurveFitDlg::OnCalculate()
{
    // A value that is not a number has been named; the calculation goes on
    // with the stored one, which the next load shows again.
    UpdateData(true);
    // The setup is rebuilt from the whole configuration on every calculation, so the units and the
    // nominal K-factor are read as they stand now.
    const OCurveFitSetup setup = OCurveFitSetup::FromConfig(*m_pConfig);
    m_result = CalculateCurveFit(m_points, setup);
    // Each message gets its own modal warning box, one after another, before the cells are
    // reloaded.
    for (const std::string& message : CurveFitMessages(m_result, setup))
        UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
    UpdateData(false);
    m_pPlot->SetData(m_points, m_result, setup.m_fKNominal);
}

void OCurveFitDlg::accept()
{
    // Text that does not parse keeps the dialog open, and nothing is stored.
    if (!UpdateData(true))
        return;
    // Recalculating here means the stored coefficients always come from exactly the points stored
    // with them.
    OnCalculate();
    StoreCurveFitPoints(*m_pConfig, m_nProfile, m_nDirection, m_points);
    // With an invalid fit the points are still stored, but the configuration keeps its previous
    // coefficients.
    if (m_result.FitValid())
        StoreMeterCoefficients(*m_pConfig, m_nProfile, m_nDirection, m_result.m_dCoef);
    QDialog::accept();
}

void OCurveFitDlg::DoDataExchange(ODataExchange* pDX)
{
    const bool load = !pDX->m_bSaveAndValidate;
    // Runs on whichever exchange comes first after the flag is set, in either direction, and then
    // clears the flag.
    if (m_bResetScroll)
    {
        m_pGrid->ScrollToTop();
        m_bResetScroll = false;
    }
    for (int i = 0; i < kCurveFitPoints; ++i)
    {
        if (load)
        {
            // Loaded from a local copy only; the number is never read back.
            int number = i + 1;
            DDX_Text(pDX, RowNumberId(i), number);
        }
        // These three columns are the only values exchanged both ways.
        DDX_FloatFormat(pDX, KFactorId(i), m_points.m_fKFactor[i], kFitKFactorFormat);
        DDX_FloatFormat(pDX, FlowRateId(i), m_points.m_fFlowRate[i], kFitFlowRateFormat);
        DDX_FloatFormat(pDX, ViscosityId(i), m_points.m_fViscosity[i], kFitViscosityFormat);
        if (load)
        {
            // The Reynolds and factor texts come from CurveFitRowCells and are only ever written
            // to their cells, never read back into m_points.
            const OCurveFitCells cells = CurveFitRowCells(m_points, m_result, i);
            QString reynolds = QString::fromStdString(cells.m_strReynolds);
            QString factor = QString::fromStdString(cells.m_strFactor);
            DDX_Text(pDX, ReynoldsId(i), reynolds);
            DDX_Text(pDX, CompFactorId(i), factor);
        }
    }
    // Saving ends here, because the units, coefficients and standard error are display only.
    if (!load)
        return;

    const OCfgGeneral& general = m_pConfig->m_General;
    QString units = QString::fromStdString(
        "(" + FlowUnitsName(general.m_nUnitVolume, general.m_nUnitTime) + ")");
    DDX_Text(pDX, IDC_FLOW_UNITS, units);
    for (int k = 0; k < kMeterCoefficients; ++k)
    {
        // Without a valid fit the coefficient cells are blanked instead of keeping numbers from an
        // earlier fit.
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
    // What a fit needs is said while there is none; a good fit needs no
    // reminder (its room stays, so nothing moves).
    QSizePolicy keep = m_pNote->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_pNote->setSizePolicy(keep);
    m_pNote->setVisible(!m_result.FitValid());
}

void OCurveFitDlg::reject()
{
    // If the dialog was never initialised, the change flag is false and Cancel closes without
    // asking.
    OCalibWidgets::RejectAskingFirst(*this, m_bInitialised && m_opened.Differs(this));
}
