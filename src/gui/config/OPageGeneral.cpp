#include "config/OPageGeneral.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "config/OSettingForm.h"
#include "config/OSheet.h"
#include "config/Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
constexpr int kInputMapWMKey = 4;              // the first status input as the W&M key input
constexpr int kQuadratureOfOutput1 = 5;        // pulse output 2 source
constexpr int32_t kLoadPrinterSlewRate = 7200; // 72.00 Hz/s
constexpr float kMillimetresPerInch = 25.4f;
constexpr float kInchesPerMillimetre = 0.03937f;

// The temperature units as the program writes them everywhere ("°C", "K",
// "°F"), and an empty item for a value out of their range.
QStringList TemperatureItems()
{
    QStringList items;
    for (int unit = 0; unit < 3; ++unit)
        items << QString::fromStdString(Cp1252ToUtf8(TemperatureSymbol(unit)));
    return items << QString();
}
} // namespace

OPageGeneral::OPageGeneral(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&General"), 130, sheet), m_pGeneral(&sheet->m_config.m_General)
{
    auto* units = new QGroupBox(QStringLiteral("Display Units"), this);
    auto* unitGrid = new QGridLayout(units);
    auto addUnit = [&](int row, const QString& label, int id, const QStringList& items)
    {
        QComboBox* combo = MakeCombo(id, items);
        unitGrid->addWidget(MakeLabel(label, combo), row, 0);
        unitGrid->addWidget(combo, row, 1);
    };
    addUnit(0, QStringLiteral("&Time"), 1007, NameItems(g_szUnitTimeNames));
    addUnit(1, QStringLiteral("Volume"), 1008, NameItems(g_szUnitVolumeNames));
    addUnit(2, QStringLiteral("T&emperature"), 1009, TemperatureItems());
    addUnit(3, QStringLiteral("Densit&y"), 1011, NameItems(g_szUnitDensityNames));
    addUnit(4, QStringLiteral("Length"), 1012, NameItems(g_szUnitLengthNames));
    // A new length unit shows the diameter in it at once.
    connect(qobject_cast<QComboBox*>(GetDlgItem(1012)), &QComboBox::activated, this,
            [this]
            {
                if (UpdateData(true))
                    UpdateData(false);
            });

    auto* meter = new QGroupBox(QStringLiteral("Meter"), this);
    auto* grid = new QGridLayout(meter);
    auto addEdit = [&](int row, const QString& label, QWidget* edit)
    {
        grid->addWidget(MakeLabel(label, edit), row, 0);
        grid->addWidget(edit, row, 1);
    };
    addEdit(0, QStringLiteral("Company &Name"), MakeEdit(1000, 40));
    addEdit(1, QStringLiteral("Mete&r Location"), MakeEdit(1003, 40));
    addEdit(2, QStringLiteral("Meter &ID"), MakeEdit(1004, 8));
    addEdit(3, QStringLiteral("Firmware Version"), MakeReadOnlyEdit(1002));
    addEdit(4, QStringLiteral("Number of &Blades"), MakeEdit(1006));
    addEdit(5, QStringLiteral("&Meter Diameter"), MakeEdit(1005));
    addEdit(6, QStringLiteral("&Operating Range"),
            MakeCombo(1010, NameItems(g_szOperatingRangeItems)));
    grid->addWidget(MakeCheck(1099, QStringLiteral("&KLX Load Printer Installed")), 7, 0, 1, 2);
    grid->addWidget(MakeCheck(1098, QStringLiteral("Weig&hts and Measures Write Protection")), 8, 0,
                    1, 2);

    // Two columns, each at the top of the page.
    auto* left = new QVBoxLayout;
    left->addWidget(units);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(meter);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 0);
    layout->addLayout(right, 1);
}

void OPageGeneral::DoDataExchange(ODataExchange* pDX)
{
    OCfgGeneral& g = *m_pGeneral;
    // The texts are taken afresh from the configuration at every exchange.
    m_strCompanyName = UnitTextToQString(g.m_szCompanyName.View());
    m_strMeterLocation = UnitTextToQString(g.m_szMeterLocation.View());
    m_strMeterId = UnitTextToQString(g.m_szMeterId.View());

    DDX_CBIndex(pDX, 1007, g.m_nUnitTime);
    DDX_CBIndex(pDX, 1008, g.m_nUnitVolume);
    DDX_CBIndex(pDX, 1009, g.m_nUnitTemperature);
    DDX_CBIndex(pDX, 1011, g.m_nUnitDensity);
    DDX_CBIndex(pDX, 1012, g.m_nUnitLength);
    DDX_Text(pDX, 1000, m_strCompanyName);
    DDV_UnitText(pDX, m_strCompanyName, g.m_szCompanyName.View(), "Company Name");
    DDX_Text(pDX, 1003, m_strMeterLocation);
    DDV_UnitText(pDX, m_strMeterLocation, g.m_szMeterLocation.View(), "Meter Location");
    DDX_Text(pDX, 1004, m_strMeterId);
    DDV_UnitText(pDX, m_strMeterId, g.m_szMeterId.View(), "Meter ID");
    DDX_FixedPointShort(pDX, 1002, g.m_nFirmwareRevision, 2);
    DDX_UShortAsInt(pDX, 1006, g.m_nBlades, ADDR_BLADES);
    DDV_FieldRule(pDX, ADDR_BLADES, g.m_nBlades);
    ExchangeDiameter(pDX);
    DDX_CBIndexInt(pDX, 1010, g.m_bHighSpeed);
    const int32_t loadPrinter = g.m_bLoadPrinter;
    DDX_Check(pDX, 1099, g.m_bLoadPrinter);
    DDX_Check(pDX, 1098, g.m_bWMWriteProtect);

    ApplyRules(loadPrinter != g.m_bLoadPrinter);
}

void OPageGeneral::ExchangeDiameter(ODataExchange* pDX)
{
    OCfgGeneral& g = *m_pGeneral;
    // The text is read in the unit it was shown in: a length unit changed on
    // this page in the same visit applies from the next load, and never
    // rescales the diameter typed or shown in the other unit.
    if (!pDX->m_bSaveAndValidate)
        m_nShownLengthUnit = g.m_nUnitLength;
    const bool millimetres = m_nShownLengthUnit == 1;
    if (pDX->m_bSaveAndValidate)
    {
        float typed = 0;
        DDX_Text(pDX, 1005, typed);
        g.m_fMeterDiameter = millimetres ? typed * kInchesPerMillimetre : typed;
    }
    else
    {
        float shown = millimetres ? g.m_fMeterDiameter * kMillimetresPerInch : g.m_fMeterDiameter;
        DDX_FloatFormat(pDX, 1005, shown, millimetres ? "%.1f" : "%.3f");
    }
}

void OPageGeneral::ApplyRules(bool loadPrinterChanged)
{
    OConfigImage& config = m_pSheet->m_config;
    OCfgGeneral& g = *m_pGeneral;
    uint32_t& firstInput = config.m_IO.m_nInputMap[0];
    if (g.m_bWMWriteProtect)
        firstInput = kInputMapWMKey;
    else if (firstInput == kInputMapWMKey)
        firstInput = 0;

    StoreUnitText(g.m_szCompanyName, m_strCompanyName);
    StoreUnitText(g.m_szMeterLocation, m_strMeterLocation);
    StoreUnitText(g.m_szMeterId, m_strMeterId);

    if (g.m_bHighSpeed != 0)
        config.m_IO.m_nPulseSource[1] = kQuadratureOfOutput1;
    // The output slew rate follows the load printer when the user changes
    // that setting; otherwise the unit keeps its own.
    if (loadPrinterChanged)
        config.m_Flow.m_nMaxFrequencyChange = g.m_bLoadPrinter ? kLoadPrinterSlewRate : 0;
}
