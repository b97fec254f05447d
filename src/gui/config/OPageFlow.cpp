/*
 * Builds the Flow page and moves values between its controls and the flow, I/O and general blocks
 * of the sheet's configuration image. DoDataExchange runs in both directions: a load fills the
 * controls, including read-only values worked out from other blocks (slew rate, active profile,
 * K-factor unit), and a save reads and checks them, after which a '4 to 20' compensation rewrites
 * the 4-20 mA input's mode and label. ApplyPulseModeRules runs inside every exchange, between the
 * two pulse-mode exchanges. Picking a #2 source or #1 mode saves and reloads the page so the rules
 * show at once.
 */
#include "config/OPageFlow.h"
#include "app/StrUtil.h"
#include "config/OConfigNames.h"
#include "config/OSettingForm.h"
#include "config/OSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
// Combo index of the compensation that claims the 4-20 mA input.
constexpr uint32_t kCompensation4To20 = 3;
// Input mode written into the I/O block when that compensation is saved.
constexpr uint32_t kInputModeViscosity = 3;
constexpr uint32_t kQuadratureOfOutput1 = 5;   // pulse output 2 source
constexpr int16_t kFirstModeFirmware = 300;    // older units have no volume mode
constexpr int32_t kLoadPrinterSlewRate = 7200; // 72.00 Hz/s

// Output #1 has every source but output #2's quadrature of it.
QStringList PulseSources()
{
    // Items 0 to 4 only; item 5 is kQuadratureOfOutput1, which only output #2 may take, because
    // the combo index is the stored source value.
    return NameItems(g_szPulseSourceItems).mid(0, 5);
}

QStringList PulseModes()
{
    return NameItems(g_szPulseModeNames);
}
} // namespace

// Both pointers lead into the sheet's configuration image, so every exchange reads and writes that
// image directly.
OPageFlow::OPageFlow(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&Flow"), 131, sheet), m_pFlow(&sheet->m_config.m_Flow),
      m_pConfig(&sheet->m_config)
{
    auto* flow = new QGroupBox(QStringLiteral("Flow"), this);
    auto* grid = new QGridLayout(flow);
    // A QLabel control is a read-only value that cannot take focus, so it gets a plain caption;
    // any other control gets a mnemonic label bound to it.
    auto addRow = [&](int row, const QString& label, QWidget* control, QWidget* unit = nullptr)
    {
        grid->addWidget(qobject_cast<QLabel*>(control) ? new QLabel(label, this)
                                                       : MakeLabel(label, control),
                        row, 0);
        grid->addWidget(control, row, 1);
        if (unit)
            grid->addWidget(unit, row, 2);
    };
    addRow(0, QStringLiteral("&No Flow Frequency"), MakeEdit(1015), new QLabel("Hz", this));
    addRow(1, QStringLiteral("&K-Factor"), MakeEdit(1063), MakeStatic(1306));
    addRow(2, QStringLiteral("Pulse &Resolution"), MakeEdit(1013));
    addRow(3, QStringLiteral("&Max Delta Frequency"), MakeEdit(1021), new QLabel("Hz", this));
    QLabel* slewRate = MakeStatic(1022);
    // A computed value: no field to go to.
    grid->addWidget(MakeStatic(1328, QStringLiteral("Max Output Slew Rate")), 4, 0);
    grid->addWidget(slewRate, 4, 1);
    grid->addWidget(MakeStatic(1329, QStringLiteral("Hz/s")), 4, 2);
    addRow(5, QStringLiteral("Active Profile"), MakeStatic(1024));
    addRow(6, QStringLiteral("Ma&x K-Factor % Change"), MakeEdit(1064), new QLabel("%", this));
    addRow(7, QStringLiteral("Compensation &Type"),
           MakeCombo(1014, NameItems(g_szCompensationNames)));
    addRow(8, QStringLiteral("&Bidirection Mode"),
           MakeCombo(1016, NameItems(g_szBidirectionItems)));
    addRow(9, QStringLiteral("P&ickup Coil Connection"),
           MakeCombo(1020, NameItems(g_szPickupCoilItems)));
    grid->addWidget(MakeCheck(1012, QStringLiteral("Dual Puls&e Security")), 10, 0, 1, 3);

    auto* pulses = new QGroupBox(QStringLiteral("Pulse Outputs"), this);
    auto* pulseGrid = new QGridLayout(pulses);
    pulseGrid->addWidget(new QLabel(QStringLiteral("Source"), this), 0, 1);
    pulseGrid->addWidget(new QLabel(QStringLiteral("Mode"), this), 0, 2);
    QComboBox* source1 = MakeCombo(1056, PulseSources());
    pulseGrid->addWidget(MakeLabel(QStringLiteral("#&1"), source1), 1, 0);
    pulseGrid->addWidget(source1, 1, 1);
    pulseGrid->addWidget(MakeCombo(1057, PulseModes()), 1, 2);
    QComboBox* source2 = MakeCombo(1058, NameItems(g_szPulseSourceItems));
    pulseGrid->addWidget(MakeLabel(QStringLiteral("#&2"), source2), 2, 0);
    pulseGrid->addWidget(source2, 2, 1);
    pulseGrid->addWidget(MakeCombo(1059, PulseModes()), 2, 2);

    // Chosen by the user only: a load that selects an item does not count.
    for (int id : {1058, 1057})
        connect(FindControl<QComboBox>(this, id), &QComboBox::activated, this,
                &OPageFlow::OnPulseSelChange);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(flow);
    layout->addWidget(pulses);
    layout->addStretch();
}

void OPageFlow::DoDataExchange(ODataExchange* pDX)
{
    OCfgFlow& f = *m_pFlow;
    OConfigImage& config = *m_pConfig;
    OCfgIO& io = config.m_IO;

    // The slew rate belongs to the load printer: shown as the printer
    // setting makes it, never typed. What the unit holds is left alone
    // unless the printer setting is changed (General page): an untouched
    // setting is never sent other than it is.
    const bool loadPrinter = config.m_General.m_bLoadPrinter != 0;
    // On a load the field shows 72.00 Hz/s with the load printer and 0.00 without; this local
    // value is only displayed, and the flow block's own slew rate is left as it is.
    int32_t slewRate = loadPrinter ? kLoadPrinterSlewRate : 0;
    // Caption, value and unit grey out together when there is no load printer.
    for (int id : {1328, 1022, 1329})
        EnableControl(id, loadPrinter);

    // Two decimals: the stored integer is in hundredths, so 1500 shows as 15.00 Hz.
    DDX_FixedPoint(pDX, 1015, f.m_nMinFrequency, 2);
    DDV_FieldRule(pDX, ADDR_MIN_FREQUENCY, f.m_nMinFrequency);
    DDX_FloatFormat(pDX, 1063, f.m_fKFactor, "%.5f");
    DDX_FloatFormat(pDX, 1013, f.m_fPulseResolution, "%.5f");
    DDV_FieldRule(pDX, ADDR_PULSE_RESOLUTION, f.m_fPulseResolution);
    DDX_FixedPoint(pDX, 1021, f.m_nMaxDeltaFrequency, 2);
    if (!pDX->m_bSaveAndValidate)
        DDX_FixedPoint(pDX, 1022, slewRate, 2);
    ExchangeActiveProfile(pDX);
    DDX_FloatFormat(pDX, 1064, f.m_fMaxKFactorChange, "%.1f");
    DDV_FieldRule(pDX, ADDR_MAX_KFACTOR_CHANGE, f.m_fMaxKFactorChange);
    DDX_CBIndex(pDX, 1014, f.m_nCompensation);
    // Checked after the index is read, so the conflict test sees the newly chosen compensation.
    DDV_CompensationSensorConflict(pDX, config, 1014);
    if (pDX->m_bSaveAndValidate && f.m_nCompensation == kCompensation4To20)
    {
        // The 4-20 mA input now measures viscosity.
        io.m_Input.m_nMode = kInputModeViscosity;
        // The copy is bounded by the size of the label array.
        CopyText(io.m_Input.m_szLabel, sizeof io.m_Input.m_szLabel, "Visc");
    }
    DDX_CBIndex(pDX, 1016, f.m_nBidirectional);
    DDX_CBIndex(pDX, 1020, f.m_nPickupCoils);
    DDX_Check(pDX, 1012, f.m_bCoilSwitching);
    // Load only: the K-factor unit follows the General page's volume unit, shown as "pulses/"
    // followed by that unit's name.
    if (!pDX->m_bSaveAndValidate)
        FindControl<QLabel>(this, 1306)
            ->setText(QStringLiteral("pulses/%1")
                          .arg(QString::fromLatin1(
                              EnumName(g_szUnitVolumeNames, config.m_General.m_nUnitVolume))));

    // Both sources come before the modes, because ApplyPulseModeRules reads the #2 source.
    DDX_CBIndex(pDX, 1056, io.m_nPulseSource[0]);
    DDX_CBIndex(pDX, 1058, io.m_nPulseSource[1]);
    // Forced before the #1 mode is shown too, so that a greyed combo never
    // shows a mode the unit does not get.
    if (config.m_General.m_nFirmwareRevision < kFirstModeFirmware)
        io.m_nPulseMode[0] = 0;
    DDX_CBIndex(pDX, 1057, io.m_nPulseMode[0]);
    // Placed between the two mode exchanges: on a load the #2 combo then shows whatever mode the
    // rules forced.
    ApplyPulseModeRules();
    DDX_CBIndex(pDX, 1059, io.m_nPulseMode[1]);
}

void OPageFlow::ExchangeActiveProfile(ODataExchange* pDX)
{
    // Load only: the active profile is shown here, never edited.
    if (pDX->m_bSaveAndValidate)
        return;
    const int index = m_pFlow->m_nActiveProfile;
    // An index outside the profiles gives an empty name, so only the number appears: index -1
    // shows "0".
    const char* name =
        index >= 0 && index < OConfigImage::kProfiles ? m_pConfig->m_Profile[index].m_szName : "";
    // Numbers are one-based: index 1 with a named profile shows "2 : " followed by that name.
    QString text = name[0] ? QStringLiteral("%1 : %2").arg(index + 1).arg(UnitTextToQString(name))
                           : QString::number(index + 1);
    DDX_Text(pDX, 1024, text);
}

void OPageFlow::ApplyPulseModeRules()
{
    OCfgIO& io = m_pConfig->m_IO;
    // A high-speed range makes the General page force source #2 to quadrature, so its combo greys
    // out.
    EnableControl(1058, m_pConfig->m_General.m_bHighSpeed == 0);
    // The revision is held in hundredths, as the General page shows it with two decimals, so 300
    // means 3.00.
    if (m_pConfig->m_General.m_nFirmwareRevision < kFirstModeFirmware)
    {
        EnableControl(1057, false);
        EnableControl(1059, false);
        io.m_nPulseMode[0] = 0;
        io.m_nPulseMode[1] = 0;
    }
    else if (io.m_nPulseSource[1] == kQuadratureOfOutput1)
    {
        // A quadrature output pulses as output #1 does.
        EnableControl(1057, true);
        EnableControl(1059, false);
        // The forced copy makes the quadrature output run in the same mode as output #1.
        io.m_nPulseMode[1] = io.m_nPulseMode[0];
    }
    else
    {
        EnableControl(1057, true);
        EnableControl(1059, true);
    }
}

void OPageFlow::OnPulseSelChange()
{
    // The reload runs only when the save succeeds, so that it shows new enable states and forced
    // modes; on failure what was typed stays.
    if (UpdateData(true))
        UpdateData(false);
}
