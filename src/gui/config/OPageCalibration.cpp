/*
 * Builds the viscosity page from five group boxes and exchanges the viscometer constants, the
 * temperature sensor settings and the defaults with the configuration. Only one viscometer range's
 * V0, V1 and V2 are in the boxes at a time. m_nRangeButton picks the array index, and a range
 * click saves the shown range before loading the new one. Choosing the '4 to 20' sensor on a save
 * puts the configuration's 4-20 mA input into temperature mode. Density and the calibration offset
 * are stored in base units and converted through the configured units for display.
 */
#include "config/OPageCalibration.h"
#include "app/Cp1252.h"
#include "config/OSheet.h"
#include "config/Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
constexpr uint32_t kSensor4To20 = 3;
constexpr uint32_t kInputModeTemperature = 2;
constexpr int kFahrenheit = 2;
// A temperature difference changes scale only.
constexpr float kFahrenheitPerCelsius = 1.8f;
constexpr float kCelsiusPerFahrenheit = 0.5555556f;
} // namespace

OPageCalibration::OPageCalibration(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&Viscosity"), 137, sheet),
      m_pViscometer(&sheet->m_config.m_Viscometer), m_pTemperature(&sheet->m_config.m_Temperature)
{
    // Lays each label and edit pair side by side along one row, two columns per pair. Three pairs
    // fill columns 0 to 5, which the check box below spans.
    auto addEdits =
        [&](QGridLayout* grid, int row, std::initializer_list<std::pair<const char*, int>> edits)
    {
        int column = 0;
        for (const auto& [label, id] : edits)
        {
            QLineEdit* edit = MakeEdit(id);
            grid->addWidget(MakeLabel(QString::fromLatin1(label), edit), row, column++);
            grid->addWidget(edit, row, column++);
        }
    };

    auto* constants = new QGroupBox(QStringLiteral("Densitometer and Viscometer Constants"), this);
    auto* constantGrid = new QGridLayout(constants);
    addEdits(constantGrid, 0, {{"K&0", 1038}, {"K&1", 1039}, {"K&2", 1040}});
    addEdits(constantGrid, 1, {{"K1&8", 1050}, {"K1&9", 1051}});
    constantGrid->addWidget(MakeCheck(1310, QStringLiteral("Use Temperature Corrected Dens&ity")),
                            2, 0, 1, 6);

    auto* ranges = new QGroupBox(QStringLiteral("Viscometer Range Constants"), this);
    auto* rangeGrid = new QGridLayout(ranges);
    // Each radio box heads its column's V constant.
    const std::pair<const char*, int> buttons[] = {{"Ult&ra Low", ID_RANGE_ULTRA_LOW},
                                                   {"L&ow", ID_RANGE_LOW},
                                                   {"&Medium", ID_RANGE_MEDIUM},
                                                   {"&High", ID_RANGE_HIGH}};
    int column = 0;
    // Each button spans two columns, matching the label and edit pairs laid out below.
    for (const auto& [label, id] : buttons)
    {
        QRadioButton* radio = MakeRadio(id, QString::fromLatin1(label));
        rangeGrid->addWidget(radio, 0, column, 1, 2);
        column += 2;
        // The id is captured by value because the buttons array is gone once the constructor
        // returns.
        connect(radio, &QRadioButton::clicked, this, [this, id = id] { OnRangeClicked(id); });
    }
    addEdits(rangeGrid, 1, {{"V0", 1047}, {"V1", 1048}, {"V2", 1049}});

    auto* scales = new QGroupBox(QStringLiteral("Scaling Factors"), this);
    auto* scaleGrid = new QGridLayout(scales);
    addEdits(scaleGrid, 0, {{"V Scal&e", 1041}, {"&Kd Scale", 1042}, {"U Scale", 1043}});

    auto* temperature = new QGroupBox(QStringLiteral("Temperature"), this);
    auto* temperatureGrid = new QGridLayout(temperature);
    QComboBox* sensor = MakeCombo(1083, NameItems(g_szSensorTypeNames));
    temperatureGrid->addWidget(MakeLabel(QStringLiteral("Se&nsor Type"), sensor), 0, 0);
    temperatureGrid->addWidget(sensor, 0, 1);
    addEdits(temperatureGrid, 1, {{"Cali&bration Offset", 1044}});

    auto* defaults = new QGroupBox(QStringLiteral("Defaults"), this);
    auto* defaultGrid = new QGridLayout(defaults);
    auto addDefault = [&](int row, const QString& label, int id, QLabel* unit)
    {
        QLineEdit* edit = MakeEdit(id);
        defaultGrid->addWidget(MakeLabel(label, edit), row, 0);
        defaultGrid->addWidget(edit, row, 1);
        defaultGrid->addWidget(unit, row, 2);
    };
    addDefault(0, QStringLiteral("D&ynamic Viscosity"), 1046,
               new QLabel(QStringLiteral("cP"), this));
    addDefault(1, QStringLiteral("Density"), 1052, MakeStatic(1316));
    addDefault(2, QStringLiteral("&Temperature"), 1045, MakeStatic(1315));

    auto* layout = new QGridLayout(this);
    layout->addWidget(constants, 0, 0);
    layout->addWidget(ranges, 1, 0);
    layout->addWidget(scales, 2, 0);
    layout->addWidget(temperature, 0, 1);
    layout->addWidget(defaults, 1, 1, 2, 1, Qt::AlignTop);
    layout->setRowStretch(3, 1);

    // Checks Ultra Low, the default of m_nRangeButton, before any data is loaded.
    CheckRangeButton();
}

void OPageCalibration::DoDataExchange(ODataExchange* pDX)
{
    OConfigImage& config = m_pSheet->m_config;
    OCfgViscometer& v = *m_pViscometer;
    OCfgTemperature& t = *m_pTemperature;
    // The range button ids run consecutively, so Ultra Low (1311) gives index 0 and High (1314)
    // gives index 3 of the V arrays.
    const int range = m_nRangeButton - ID_RANGE_ULTRA_LOW;

    DDX_FloatFormat(pDX, 1038, v.m_fK0, "%.7e");
    DDX_FloatFormat(pDX, 1039, v.m_fK1, "%.7e");
    DDX_FloatFormat(pDX, 1040, v.m_fK2, "%.7e");
    DDX_FloatFormat(pDX, 1050, v.m_fK18, "%.7e");
    DDX_FloatFormat(pDX, 1051, v.m_fK19, "%.7e");
    DDX_FloatFormat(pDX, 1047, v.m_fV0[range], "%.7e");
    DDX_FloatFormat(pDX, 1048, v.m_fV1[range], "%.7e");
    DDX_FloatFormat(pDX, 1049, v.m_fV2[range], "%.7e");
    DDX_Check(pDX, 1310, v.m_bCorrectedDensity);
    DDX_FloatFormat(pDX, 1041, v.m_fVScale, "%.7e");
    DDX_FloatFormat(pDX, 1042, v.m_fKdScale, "%.7e");
    DDX_FloatFormat(pDX, 1043, v.m_fUScale, "%.7e");
    DDX_CBIndex(pDX, 1083, t.m_nSensorType);
    // Placed after the sensor index is exchanged and before the input is claimed, so on a save it
    // sees the newly chosen sensor type.
    DDV_CompensationSensorConflict(pDX, config, 1083);
    // Only a save claims the input; a load never changes the input's mode or label.
    if (pDX->m_bSaveAndValidate && t.m_nSensorType == kSensor4To20)
    {
        // The 4-20 mA input now measures temperature.
        OCfgAnalogInput& input = config.m_IO.m_Input;
        input.m_nMode = kInputModeTemperature;
        // Bounded by the size of the label buffer.
        CopyText(input.m_szLabel, sizeof input.m_szLabel, "Temp");
    }
    DDX_FloatFormat(pDX, 1046, v.m_fDefaultViscosity, "%.3f");
    ExchangeDensity(pDX);
    // Set on both loads and saves, so the label follows the unit used for the default temperature
    // box below.
    FindControl<QLabel>(this, 1315)
        ->setText(QString::fromStdString(Cp1252ToUtf8(TemperatureSymbol(config))));
    DDX_Temperature(pDX, 1045, t.m_fDefaultTemperature, "%8.3f", TemperatureUnit(config));
    ExchangeCalOffset(pDX);
}

void OPageCalibration::ExchangeDensity(ODataExchange* pDX)
{
    const OConfigImage& config = m_pSheet->m_config;
    float& density = m_pViscometer->m_fDefaultDensity; // kg/m3
    if (pDX->m_bSaveAndValidate)
    {
        // On a save the typed number is taken in the display unit and then converted to the base
        // unit. The unit label is not touched on this path.
        float typed = 0;
        DDX_Text(pDX, 1052, typed);
        density = DensityToBase(config, typed);
    }
    else
    {
        std::string unit;
        // FormatDensity returns both the number's text and the unit name, and the unit name goes
        // to the static label beside the box.
        QString text = QString::fromStdString(FormatDensity(config, density, &unit));
        DDX_Text(pDX, 1052, text);
        FindControl<QLabel>(this, 1316)->setText(QString::fromStdString(unit));
    }
}

void OPageCalibration::ExchangeCalOffset(ODataExchange* pDX)
{
    // Converted on a copy: only a save changes the stored offset.
    const bool fahrenheit = TemperatureUnit(m_pSheet->m_config) == kFahrenheit;
    float& offset = m_pTemperature->m_fCalOffset; // degrees C
    float shown = fahrenheit ? offset * kFahrenheitPerCelsius : offset;
    DDX_FloatFormat(pDX, 1044, shown, "%8.3f");
    if (pDX->m_bSaveAndValidate)
        offset = fahrenheit ? shown * kCelsiusPerFahrenheit : shown;
}

void OPageCalibration::OnRangeClicked(int id)
{
    // The shown constants go to the range they were shown for first.
    if (UpdateData(true))
    {
        m_nRangeButton = id;
        UpdateData(false);
    }
    // Runs on both paths, so a refused click leaves the old range's button checked.
    CheckRangeButton();
}

void OPageCalibration::CheckRangeButton()
{
    // The buttons are exclusive: checking the selected one unchecks a
    // clicked one that was refused.
    FindControl<QRadioButton>(this, m_nRangeButton)->setChecked(true);
}
