#include "calibration/OLookupDlg.h"
#include "app/StrUtil.h"
#include "calibration/OCalibGrid.h"
#include "calibration/OCalibWidgets.h"
#include "calibration/OCurveFit.h"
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
#include <QVBoxLayout>

#include <algorithm>

using namespace OCalibWidgets;

namespace
{
constexpr const char* kKFactorFormat = "%.3f";
constexpr const char* kFlowFormat = "%.2f";
constexpr const char* kViscosityFormat = "%.3f";
constexpr const char* kReynoldsFormat = "%.5lf";
} // namespace

OLookupDlg::OLookupDlg(OConfigImage* pConfig, int nProfile, QWidget* parent)
    : QDialog(parent), ODataExchanger(this), m_pConfig(pConfig),
      m_nProfile(std::clamp(nProfile, 0, OConfigImage::kProfiles - 1))
{
    setObjectName(QStringLiteral("id%1").arg(IDD));
    setWindowTitle(QStringLiteral("Re Look-Up Points"));

    // One grid per group: headers, the units label under "Flow Rate", rows.
    // The columns have one width in both groups, so that they line up.
    const int numberWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("10"));
    auto makeGroup = [this, numberWidth](QWidget* parent, const QString& title, int first,
                                         int count, bool withUnits)
    {
        auto* box = new QGroupBox(title, parent);
        auto* grid = new QGridLayout(box);
        grid->setVerticalSpacing(3);
        grid->setColumnMinimumWidth(0, numberWidth);
        grid->setColumnStretch(5, 1);
        // The low points' headings take the focus to their first row; the
        // high point is reached through its group's title.
        const bool mnemonics = first == 0;
        const QString headers[] = {
            mnemonics ? QStringLiteral("&K-Factor") : QStringLiteral("K-Factor"),
            mnemonics ? QStringLiteral("&Flow Rate") : QStringLiteral("Flow Rate"),
            mnemonics ? QStringLiteral("&Viscosity") : QStringLiteral("Viscosity"),
            QStringLiteral("Reynolds Number")};
        QLabel* headings[4];
        for (int c = 0; c < 4; ++c)
        {
            headings[c] = new QLabel(headers[c], box);
            headings[c]->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            grid->addWidget(headings[c], 0, c + 1);
        }
        if (withUnits)
        {
            QLabel* units = Static(box, IDC_FLOW_UNITS);
            units->setAlignment(Qt::AlignHCenter);
            grid->addWidget(units, 1, 2);
        }
        for (int r = 0; r < count; ++r)
        {
            const int i = first + r;
            if (count > 1)
            {
                auto* number = new QLabel(QString::number(i + 1), box);
                number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                number->setFixedWidth(numberWidth);
                grid->addWidget(number, r + 2, 0);
            }
            QLineEdit* kFactor = Edit(box, kKFactorIds[i]);
            QLineEdit* flow = Edit(box, kFlowIds[i]);
            QLineEdit* viscosity = Edit(box, kViscosityIds[i]);
            QLineEdit* reynolds = ReadOnlyEdit(box, kReynoldsIds[i], 14);
            for (QLineEdit* cell : {kFactor, flow, viscosity, reynolds})
                cell->setFixedWidth(cell->minimumWidth());
            grid->addWidget(kFactor, r + 2, 1);
            grid->addWidget(flow, r + 2, 2);
            grid->addWidget(viscosity, r + 2, 3);
            grid->addWidget(reynolds, r + 2, 4);
            if (r == 0 && mnemonics)
            {
                headings[0]->setBuddy(kFactor);
                headings[1]->setBuddy(flow);
                headings[2]->setBuddy(viscosity);
            }
            // The high point is a group of its own: a paste never runs into it.
            m_pGrid->AddRow({kFactor, flow, viscosity}, first < kLookupLowPoints ? 0 : 1);
        }
        return box;
    };

    // The rows scroll where the screen cannot hold them all.
    m_pArea = new QScrollArea(this);
    m_pArea->setFrameShape(QFrame::NoFrame);
    m_pArea->setWidgetResizable(true);
    m_pGrid = new OCalibGrid(m_pArea, this);
    auto* rows = new QWidget;
    auto* groups = new QVBoxLayout(rows);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->addWidget(makeGroup(rows, QStringLiteral("Re > 0 and Re < Re-Low Points"), 0,
                                kLookupLowPoints, true));
    groups->addWidget(makeGroup(rows, QStringLiteral("Re > Re-&High and Re < Re-Fault Point"),
                                kLookupLowPoints, 1, false));
    groups->addStretch();
    m_pArea->setWidget(rows);

    QPushButton* calculate = Button(this, IDC_CALCULATE, QStringLiteral("Calculate &Reynolds"));
    QPushButton* ok = Button(this, 1, QStringLiteral("&OK"));
    QPushButton* cancel = Button(this, 2, QStringLiteral("&Cancel"));
    ok->setDefault(true);
    connect(calculate, &QPushButton::clicked, this, &OLookupDlg::OnCalculateReynolds);
    connect(ok, &QPushButton::clicked, this, &OLookupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &OLookupDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(calculate);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    m_pGrid->SetTabOrder({calculate, ok, cancel});

    // What Calculate Reynolds did to the order of the rows typed.
    m_pOrderNote = new QLabel(this);
    m_pOrderNote->setObjectName(QStringLiteral("orderNote"));
    m_pOrderNote->setWordWrap(true);
    m_pOrderNote->setTextFormat(Qt::PlainText);
    m_pOrderNote->hide();

    auto* main = new QVBoxLayout(this);
    main->addWidget(m_pArea);
    main->addStretch();
    main->addWidget(m_pOrderNote);
    main->addLayout(buttons);
}

int OLookupDlg::exec()
{
    OnInitDialog();
    FitToHeight(screen()->availableGeometry().height());
    m_pGrid->FocusCell(0, 0);
    return QDialog::exec();
}

void OLookupDlg::FitToHeight(int available)
{
    m_pGrid->FitToHeight(this, available);
}

void OLookupDlg::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    m_points = LoadLookupPoints(*m_pConfig, m_nProfile);
    UpdateData(false);
    OnCalculateReynolds();
    m_opened.Take(this);
}

void OLookupDlg::OnCalculateReynolds()
{
    // Text that is not a number has been named; the calculation goes on.
    UpdateData(true);
    const OLookupResult result =
        CalculateLookupPoints(m_points, OLookupSetup::FromConfig(*m_pConfig, m_nProfile));
    for (const std::string& message : LookupMessages(result))
        UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
    UpdateData(false);
    // The rows moved: said below them, not left for the user to find out.
    m_strOrderNote = LookupOrderNote(result, m_points);
    m_pOrderNote->setText(QString::fromStdString(m_strOrderNote));
    m_pOrderNote->setVisible(!m_strOrderNote.empty());
    if (!m_strOrderNote.empty())
    {
        // The note takes the lines it needs at the rows' width, below the
        // high point and never over it: the dialog grows for it.
        const int width = std::max(m_pArea->width(), m_pArea->sizeHint().width());
        m_pOrderNote->setMinimumHeight(m_pOrderNote->heightForWidth(width));
        if (layout())
            layout()->activate();
        if (height() < minimumSizeHint().height())
            resize(this->width(), minimumSizeHint().height());
    }
}

void OLookupDlg::accept()
{
    UpdateData(true);
    OnCalculateReynolds();
    // The window closes: what the sort did is said in the status bar.
    if (!m_strOrderNote.empty())
        UI().SetStatusText(m_strOrderNote);
    StoreLookupPoints(*m_pConfig, m_nProfile, m_points);
    // The framework's OK checks the controls once more; the points stay
    // written either way.
    if (UpdateData(true))
        QDialog::accept();
}

void OLookupDlg::DoDataExchange(ODataExchange* pDX)
{
    const bool load = !pDX->m_bSaveAndValidate;
    for (int i = 0; i < kLookupAllPoints; ++i)
    {
        DDX_FloatFormat(pDX, kKFactorIds[i], m_points.m_fK[i], kKFactorFormat);
        DDX_FloatFormat(pDX, kFlowIds[i], m_points.m_fFlow[i], kFlowFormat);
        DDX_FloatFormat(pDX, kViscosityIds[i], m_points.m_fVisc[i], kViscosityFormat);
        if (load)
            DDX_DoubleFormat(pDX, kReynoldsIds[i], m_points.m_dRe[i], kReynoldsFormat);
    }
    if (load)
    {
        const OCfgGeneral& general = m_pConfig->m_General;
        QString units = QString::fromStdString(
            "(" + FlowUnitsName(general.m_nUnitVolume, general.m_nUnitTime) + ")");
        DDX_Text(pDX, IDC_FLOW_UNITS, units);
    }
}

void OLookupDlg::reject()
{
    OCalibWidgets::RejectAskingFirst(*this, m_bInitialised && m_opened.Differs(this));
}
