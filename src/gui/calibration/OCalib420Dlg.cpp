/*
 * Builds the 4-20 mA calibration window and drives it from an OCalib420Wizard that holds the steps
 * and values. The constructor lays out two rows of set point and value edits, the result box, the
 * instruction label and the buttons, and exec runs OnInitDialog once before the modal loop. Next
 * and Back move the wizard, then ShowStep makes only the wizard's active edit writable and loads
 * the wizard's values through DoDataExchange. Next first reads the edits back, and on the last
 * step it reports to the status bar and accepts. done closes the wizard on every way out.
 */
#include "calibration/OCalib420Dlg.h"
#include "calibration/OCalibWidgets.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "help/OContextHelp.h"
#include "ui/OResultTexts.h"
#include "ui/OUserInteraction.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace OCalibWidgets;

namespace
{
// Edit ids in grid order: index k lands at row 1 + k / 2, column (k % 2) * 2, so 0 and 1 are the
// first row's set point and value, and 2 and 3 the second row's.
constexpr int kEditIds[4] = {IDC_CAL_SET_POINT1, IDC_CAL_VALUE1, IDC_CAL_SET_POINT2,
                             IDC_CAL_VALUE2};
// Set points are taken only inside 4 to 20 mA inclusive: 4.0 and 20.0 pass, 3.9 and 20.1 fail.
constexpr float kMinSetPoint = 4.0f;
constexpr float kMaxSetPoint = 20.0f;

// The framework's float range check.
void CheckSetPoint(ODataExchange* pDX, float value)
{
    // Checked only when reading the edits; the negated form also fails a NaN, since every
    // comparison with NaN is false.
    if (pDX->m_bSaveAndValidate && !(kMinSetPoint <= value && value <= kMaxSetPoint))
        pDX->Fail("Please enter a number between 4 and 20.");
}
} // namespace

OCalib420Dlg::OCalib420Dlg(OUnitSession& unit, OCalib420Channel channel, QWidget* parent)
    : QDialog(parent), ODataExchanger(this), m_wizard(unit, channel)
{
    setObjectName(QStringLiteral("id%1").arg(IDD));
    setWindowTitle(QStringLiteral("4 to 20 Calibration"));

    auto* grid = new QGridLayout;
    m_pSetPointHeader = new QLabel(QStringLiteral("&Set Point"), this);
    grid->addWidget(m_pSetPointHeader, 0, 0, Qt::AlignHCenter);
    grid->addWidget(Static(this, IDC_VALUE_HEADER), 0, 2, Qt::AlignHCenter);
    for (int k = 0; k < 4; ++k)
    {
        m_pEdits[k] = Edit(this, kEditIds[k]);
        // For k = 3: row 2, column 2, with its "mA" label in column 3.
        const int row = 1 + k / 2, column = (k % 2) * 2;
        grid->addWidget(m_pEdits[k], row, column);
        grid->addWidget(new QLabel(QStringLiteral("mA"), this), row, column + 1);
    }

    auto* result = new QGroupBox(QStringLiteral("Result"), this);
    auto* resultGrid = new QGridLayout(result);
    resultGrid->addWidget(new QLabel(QStringLiteral("Offset"), result), 0, 0);
    resultGrid->addWidget(ReadOnlyEdit(this, IDC_OFFSET, 14), 0, 1);
    resultGrid->addWidget(new QLabel(QStringLiteral("Gain"), result), 1, 0);
    resultGrid->addWidget(ReadOnlyEdit(this, IDC_GAIN, 14), 1, 1);

    QLabel* instructions = Static(this, IDC_INSTRUCTIONS);
    instructions->setWordWrap(true);
    instructions->setMinimumHeight(instructions->fontMetrics().height() * 2);

    m_pBack = Button(this, IDC_BACK, QStringLiteral("< &Back"));
    m_pNext = Button(this, IDC_NEXT, QStringLiteral("&Next >"));
    m_pNext->setDefault(true);
    QPushButton* cancel = Button(this, 2, QStringLiteral("Cancel"));
    QPushButton* help = Button(this, IDC_HELP, QStringLiteral("&Help"));
    connect(m_pBack, &QPushButton::clicked, this, &OCalib420Dlg::OnBack);
    connect(m_pNext, &QPushButton::clicked, this, &OCalib420Dlg::OnNext);
    connect(cancel, &QPushButton::clicked, this, &OCalib420Dlg::reject);
    connect(help, &QPushButton::clicked, this, &OCalib420Dlg::OnHelp);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pBack);
    buttons->addWidget(m_pNext);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(help);

    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addWidget(result);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(instructions);
    main->addLayout(buttons);
}

int OCalib420Dlg::exec()
{
    // The m_bInitialised guard in OnInitDialog keeps a second exec from opening the wizard again.
    OnInitDialog();
    return QDialog::exec();
}

void OCalib420Dlg::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    setWindowTitle(QString::fromStdString(m_wizard.Title()));
    if (auto* header = FindControl<QLabel>(this, IDC_VALUE_HEADER))
        header->setText(QStringLiteral("&") + QString::fromStdString(m_wizard.ValueHeader()));
    m_wizard.Open();
    ShowStep();
}

void OCalib420Dlg::done(int result)
{
    // Calibration mode off or the forced output released, on every route.
    m_wizard.Close();
    QDialog::done(result);
}

void OCalib420Dlg::OnNext()
{
    // A set point out of range has been named; the step runs with it as typed.
    UpdateData(true);
    // Next returns true only when the wizard has finished; otherwise the step it moved to is
    // shown.
    if (m_wizard.Next())
    {
        // Finish: whether the unit took the gain and offset.
        OUnitSession& unit = m_wizard.Unit();
        UI().SetStatusText(CalibrationResultText(
            m_wizard.Channel(), unit.m_iPcUnitId, m_wizard.FinishedOnline(), m_wizard.Written(),
            m_wizard.m_fResultGain, m_wizard.m_fResultOffset, LastLineFault(unit.Line())));
        // accept goes through done, so the wizard is closed here too.
        accept();
        return;
    }
    ShowStep();
}

void OCalib420Dlg::OnBack()
{
    m_wizard.Back();
    ShowStep();
}

void OCalib420Dlg::OnHelp()
{
    OContextHelp::ShowHelpFor(this);
}

void OCalib420Dlg::ShowStep()
{
    // Compared with the edit ids below; an id that matches none of the four leaves all four
    // read-only.
    const int active = m_wizard.ActiveControl();
    for (int k = 0; k < 4; ++k)
        m_pEdits[k]->setReadOnly(kEditIds[k] != active);
    m_pBack->setEnabled(m_wizard.Step() > 0);
    m_pNext->setText(m_wizard.IsLastStep() ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
    // The headings take the focus to the row of the step.
    const int row = active == kEditIds[2] || active == kEditIds[3] ? 1 : 0;
    // row * 2 picks edit 0 or 2 as the set point heading's buddy; row * 2 + 1 picks the value
    // edit.
    m_pSetPointHeader->setBuddy(m_pEdits[row * 2]);
    if (auto* header = FindControl<QLabel>(this, IDC_VALUE_HEADER))
        header->setBuddy(m_pEdits[row * 2 + 1]);
    // Runs after the read-only states are set, so the new step's values are the ones shown.
    UpdateData(false);
    // The edits not taking input now look like the dialog around them.
    for (int k = 0; k < 4; ++k)
    {
        // Each edit starts again from the dialog's palette, so an edit that becomes active gets
        // its normal base colour back.
        QPalette palette = this->palette();
        if (kEditIds[k] != active)
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        m_pEdits[k]->setPalette(palette);
        if (kEditIds[k] == active)
        {
            m_pEdits[k]->setFocus(Qt::OtherFocusReason);
            m_pEdits[k]->selectAll();
        }
    }
}

void OCalib420Dlg::ExchangeValue(ODataExchange* pDX, int id, float& value, const char* format)
{
    // A field the wizard does not show in this step is blanked when loading and not read when
    // saving, so its float keeps its value.
    if (!m_wizard.Shows(id))
    {
        if (!pDX->m_bSaveAndValidate)
        {
            QString empty;
            DDX_Text(pDX, id, empty);
        }
        return;
    }
    if (format)
        DDX_FloatFormat(pDX, id, value, format);
    else
        DDX_Text(pDX, id, value);
}

void OCalib420Dlg::DoDataExchange(ODataExchange* pDX)
{
    // Runs before every exchange, in both directions, ahead of any field.
    m_wizard.BeforeExchange();
    ExchangeValue(pDX, IDC_CAL_SET_POINT1, m_wizard.m_fSetPoint1, "%.4f");
    if (m_wizard.Shows(IDC_CAL_SET_POINT1))
        CheckSetPoint(pDX, m_wizard.m_fSetPoint1);
    ExchangeValue(pDX, IDC_CAL_VALUE1, m_wizard.m_fValue1, nullptr);
    // The output wizard shows set point 2 in the framework's own float format.
    ExchangeValue(pDX, IDC_CAL_SET_POINT2, m_wizard.m_fSetPoint2,
                  m_wizard.IsInput() ? "%.4f" : nullptr);
    if (m_wizard.Shows(IDC_CAL_SET_POINT2))
        CheckSetPoint(pDX, m_wizard.m_fSetPoint2);
    ExchangeValue(pDX, IDC_CAL_VALUE2, m_wizard.m_fValue2, nullptr);
    // On saving, only the four edits are read; the result and the instruction are output only.
    if (pDX->m_bSaveAndValidate)
        return;
    // Offset in exponent form, gain in fixed form, both with six decimals.
    DDX_FloatFormat(pDX, IDC_OFFSET, m_wizard.m_fResultOffset, "%.6e");
    DDX_FloatFormat(pDX, IDC_GAIN, m_wizard.m_fResultGain, "%.6f");
    QString instruction = QString::fromStdString(m_wizard.Instruction());
    DDX_Text(pDX, IDC_INSTRUCTIONS, instruction);
}
