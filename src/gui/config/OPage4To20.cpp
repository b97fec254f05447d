/*
 * Provides the "4 to 20" property page: one analog input and two analog outputs. Each channel is a
 * grid column holding a mode combo and four numeric edits, and the input also has a label of at
 * most kLabelChars characters. Every exchange first matches the output lists to the
 * configuration's firmware revision and forces the input mode when flow compensation or the
 * temperature sensor uses 4 to 20. It then exchanges the fields, showing the input's low and high
 * as temperatures when the input mode is temperature. Choosing an input mode saves the page, puts
 * the stored label back and reloads, so the label and greyed state follow the new mode.
 */
#include "config/OPage4To20.h"
#include "config/OSheet.h"
#include "config/Units.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstring>

namespace
{
constexpr uint32_t kCompensation4To20 = 3;
constexpr uint32_t kSensor4To20 = 3;
constexpr uint32_t kInputDisabled = 0;
constexpr uint32_t kInputGeneric = 1;
constexpr uint32_t kInputTemperature = 2;
constexpr uint32_t kInputViscosity = 3;
constexpr int16_t kDensityFirmware = 300; // older units have no density output
// A list with more than kDensityItem items is taken to hold "Density" at that index.
constexpr int kDensityItem = 5;
constexpr int kLabelChars = 8;

QStringList OutputModes()
{
    return NameItems(g_szAnalogOutputModeNames);
}
} // namespace

OPage4To20::OPage4To20(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&4 to 20"), 135, sheet), m_pIO(&sheet->m_config.m_IO)
{
    auto* box = new QGroupBox(QStringLiteral("4-20 mA"), this);
    auto* grid = new QGridLayout(box);
    const QStringList rows = {"Mode", "Low Eng.", "High Eng.", "Gain", "Offset"};
    for (int row = 0; row < rows.size(); ++row)
        grid->addWidget(new QLabel(rows[row], this), row + 1, 0);

    // One column per channel: mode, low, high, gain, offset.
    auto addColumn = [&](int column, QWidget* heading, std::initializer_list<QWidget*> controls)
    {
        grid->addWidget(heading, 0, column);
        int row = 1;
        for (QWidget* control : controls)
            grid->addWidget(control, row++, column);
    };
    QComboBox* input = MakeCombo(1032, NameItems(g_szAnalogInputModeNames));
    QComboBox* output1 = MakeCombo(1026, OutputModes());
    QComboBox* output2 = MakeCombo(1037, OutputModes());
    QLineEdit* label = MakeEdit(1042, kLabelChars);
    // The input's label is the only field of its row: "La&bel" reaches it.
    grid->addWidget(MakeLabel(QStringLiteral("La&bel"), label), int(rows.size()) + 1, 0);
    addColumn(1, MakeLabel(QStringLiteral("&Input"), input),
              {input, MakeEdit(1033), MakeEdit(1034), MakeEdit(1035), MakeEdit(1036), label});
    addColumn(2, MakeLabel(QStringLiteral("Output &1"), output1),
              {output1, MakeEdit(1027), MakeEdit(1028), MakeEdit(1029), MakeEdit(1030)});
    addColumn(3, MakeLabel(QStringLiteral("Output &2"), output2),
              {output2, MakeEdit(1038), MakeEdit(1039), MakeEdit(1040), MakeEdit(1041)});

    // Chosen by the user only: a load that selects an item does not count.
    connect(input, &QComboBox::activated, this, &OPage4To20::OnInputSelChange);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addStretch();
}

void OPage4To20::DoDataExchange(ODataExchange* pDX)
{
    OCfgIO& io = *m_pIO;
    // Both steps run on save as well as on load; on load, the forced mode reaches combo 1032
    // before that combo is exchanged.
    SyncDensityItems();
    ForceInputMode();

    // The input mode is exchanged before the low and high values, so on save a newly chosen
    // temperature mode makes ExchangeInputValue read them as temperatures.
    DDX_CBIndex(pDX, 1032, io.m_Input.m_nMode);
    DDX_CBIndex(pDX, 1026, io.m_Output[0].m_nMode);
    ExchangeInputValue(pDX, 1034, io.m_Input.m_fHigh);
    ExchangeInputValue(pDX, 1033, io.m_Input.m_fLow);
    DDX_FloatFormat(pDX, 1035, io.m_Input.m_fGain, "%.5f");
    DDX_FloatFormat(pDX, 1036, io.m_Input.m_fOffset, "%.5e");
    DDX_FloatFormat(pDX, 1028, io.m_Output[0].m_fHigh, "%.3f");
    DDX_FloatFormat(pDX, 1029, io.m_Output[0].m_fGain, "%.5f");
    DDX_FloatFormat(pDX, 1027, io.m_Output[0].m_fLow, "%.3f");
    DDX_FloatFormat(pDX, 1030, io.m_Output[0].m_fOffset, "%.5e");
    DDX_FloatFormat(pDX, 1039, io.m_Output[1].m_fHigh, "%.3f");
    DDX_FloatFormat(pDX, 1040, io.m_Output[1].m_fGain, "%.5f");
    DDX_FloatFormat(pDX, 1038, io.m_Output[1].m_fLow, "%.3f");
    DDX_FloatFormat(pDX, 1041, io.m_Output[1].m_fOffset, "%.5e");
    DDX_CBIndex(pDX, 1037, io.m_Output[1].m_nMode);
    ExchangeLabel(pDX);
}

void OPage4To20::SyncDensityItems()
{
    // The list follows the firmware revision of the configuration, which a
    // Load or Download may change while the sheet is open.
    const bool density = m_pSheet->m_config.m_General.m_nFirmwareRevision >= kDensityFirmware;
    for (int id : {1026, 1037})
    {
        auto* combo = FindControl<QComboBox>(this, id);
        // The list holds "Density" exactly when a sixth item exists.
        const bool present = combo->count() > kDensityItem;
        if (!density && present)
            combo->removeItem(kDensityItem);
        else if (density && !present)
            combo->addItem(QStringLiteral("Density"));
    }
}

void OPage4To20::ForceInputMode()
{
    const OConfigImage& config = m_pSheet->m_config;
    uint32_t& mode = m_pIO->m_Input.m_nMode;
    // Compensation is tested first, so when both settings use 4 to 20, the viscosity mode wins.
    if (config.m_Flow.m_nCompensation == kCompensation4To20)
    {
        mode = kInputViscosity;
        EnableControl(1032, false);
    }
    else if (config.m_Temperature.m_nSensorType == kSensor4To20)
    {
        mode = kInputTemperature;
        EnableControl(1032, false);
    }
    else
        EnableControl(1032, true);
}

void OPage4To20::ExchangeInputValue(ODataExchange* pDX, int id, float& value)
{
    // In temperature mode, the values are shown with one decimal in the configuration's
    // temperature unit and held in degrees C; any other mode uses plain "%.3f".
    if (m_pIO->m_Input.m_nMode == kInputTemperature)
        DDX_Temperature(pDX, id, value, "%.1f", TemperatureUnit(m_pSheet->m_config));
    else
        DDX_FloatFormat(pDX, id, value, "%.3f");
}

void OPage4To20::ExchangeLabel(ODataExchange* pDX)
{
    OCfgAnalogInput& input = m_pIO->m_Input;
    if (pDX->m_bSaveAndValidate)
    {
        // A greyed label shows what the mode makes it ("Temp", ...): the
        // unit keeps its own, untouched, as it keeps any setting not changed.
        if (!GetDlgItem(1042)->isEnabled())
            return;
        DDX_Text(pDX, 1042, m_strLabel);
        DDV_UnitText(pDX, m_strLabel, input.m_szLabel.View(), "Input Label");
        // StoreUnitText changes nothing when the text is unchanged. A text the unit cannot hold
        // has already failed in DDV_UnitText above.
        StoreUnitText(input.m_szLabel, m_strLabel);
        return;
    }
    // On load, the disabled, temperature and viscosity modes show a fixed word. Any other mode
    // shows the stored label, but the label is enabled only in the generic mode, so a mode outside
    // 0 to 3 shows the stored label greyed.
    switch (input.m_nMode)
    {
    case kInputDisabled:
        m_strLabel = QStringLiteral("Disabled");
        break;
    case kInputTemperature:
        m_strLabel = QStringLiteral("Temp");
        break;
    case kInputViscosity:
        m_strLabel = QStringLiteral("Visc");
        break;
    default:
        m_strLabel = UnitTextToQString(input.m_szLabel.View());
        break;
    }
    DDX_Text(pDX, 1042, m_strLabel);
    // The enabled state set here is what the save branch tests to decide whether to store the
    // label.
    EnableControl(1042, input.m_nMode == kInputGeneric);
}

void OPage4To20::OnInputSelChange()
{
    OCfgAnalogInput& input = m_pIO->m_Input;
    char remembered[sizeof input.m_szLabel];
    // The stored label is kept aside because the save step below may overwrite it with what the
    // label box holds.
    CopyText(remembered, input.m_szLabel);
    // If any field on the page fails its check, the reload is skipped; the failure has already
    // been shown and the combo keeps the new choice.
    if (UpdateData(true))
    {
        // Putting the old label back means a mode change never keeps text typed into the label
        // under the previous mode; the reload then shows the fixed word or the stored label for
        // the new mode.
        CopyText(input.m_szLabel, remembered);
        UpdateData(false);
    }
}
