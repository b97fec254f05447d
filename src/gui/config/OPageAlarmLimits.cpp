/*
 * Builds the alarm limit page as a grid of minimum and maximum boxes, one row per measured
 * quantity, and moves the limits between those boxes and the configuration's alarm limit block.
 * Every exchange, whether a load or a save, ends with CorrectLimits. CorrectLimits raises any
 * maximum below its minimum to that minimum and shows one warning that lists the corrections. The
 * generic 4-20 mA boxes are enabled only while the configuration's input is in generic mode. The
 * temperature and flow unit labels are rewritten from the general settings on each load.
 */
#include "config/OPageAlarmLimits.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "config/OConfigNames.h"
#include "config/OSheet.h"
#include "config/Units.h"
#include "ui/OUserInteraction.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
constexpr uint32_t kInputModeGeneric = 1; // "4 to 20 Input[1]: Mode"

// What is said of one corrected pair: the first line always, the last one
// when it is the only pair corrected.
struct OPairWords
{
    const char* m_pszFirst;
    const char* m_pszLast;
};
// clang-format off
constexpr OPairWords kFrequency = {"Invalid maximum input frequency.\n",
    "\nThe maximum input frequency will be set to the minimum input frequency value."};
constexpr OPairWords kTemperature = {"Invalid maximum temperature.\n",
    "\nThe maximum temperature will be set to the minimum temperature value."};
constexpr OPairWords kViscosity = {"Invalid maximum viscosity.\n",
    "\nThe maximum viscosity will be set to the minimum viscosity value."};
constexpr OPairWords kFlow = {"Invalid maximum flow rate.\n",
    "\nThe maximum flow rate will be set to the minimum flow rate value."};
constexpr OPairWords kCompFlow = {"Invalid maximum compensated flow rate.\n",
    "\nThe maximum compensated flow rate will be set to the minimum compensated flow rate value."};
constexpr OPairWords k4To20 = {"Invalid maximum 4 to 20 input.\n",
    "\nThe maximum 4 to 20 input will be set to the minimum 4 to 20 input value."};
// clang-format on
constexpr const char* kSeveralCorrected =
    "\nThe invalid maximums will be set to their respective minimum values.";
} // namespace

OPageAlarmLimits::OPageAlarmLimits(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&Alarms"), 146, sheet),
      m_pAlarmLimits(&sheet->m_config.m_AlarmLimits), m_pConfig(&sheet->m_config)
{
    auto* limits = new QGroupBox(QStringLiteral("Alarm Limits"), this);
    auto* grid = new QGridLayout(limits);
    grid->addWidget(new QLabel(QStringLiteral("Minimum"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Maximum"), this), 0, 2);
    // Puts the label in column 0 with the minimum box as its buddy, and the minimum and maximum
    // boxes in columns 1 and 2. A unit label goes in column 3 only when one is given; the generic
    // input row passes none.
    auto addRow = [&](int row, const QString& label, int minId, int maxId, QWidget* unit)
    {
        QWidget* minimum = MakeEdit(minId);
        grid->addWidget(MakeLabel(label, minimum), row, 0);
        grid->addWidget(minimum, row, 1);
        grid->addWidget(MakeEdit(maxId), row, 2);
        if (unit)
            grid->addWidget(unit, row, 3);
    };
    addRow(1, QStringLiteral("&Input Frequency"), 1084, 1085,
           new QLabel(QStringLiteral("Hz"), this));
    // The temperature and flow unit labels are static controls with ids, so LoadUnitLabels can
    // find and rewrite them on each load.
    addRow(2, QStringLiteral("&Temperature"), 1086, 1087, MakeStatic(1321));
    addRow(3, QStringLiteral("&Kinematic Viscosity"), 1088, 1089,
           new QLabel(QStringLiteral("cSt"), this));
    addRow(4, QStringLiteral("Fl&ow"), 1090, 1091, MakeStatic(1323));
    addRow(5, QStringLiteral("Co&mpensated Flow"), 1092, 1093, MakeStatic(1322));
    addRow(6, QStringLiteral("Gene&ric 4 to 20 mA Input"), 1094, 1096, nullptr);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Room for the widest flow unit, whichever is chosen later.
    grid->setColumnMinimumWidth(3, fontMetrics().horizontalAdvance(QStringLiteral("ft3/min")));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(limits);
    layout->addStretch();
}

void OPageAlarmLimits::DoDataExchange(ODataExchange* pDX)
{
    OCfgAlarmLimits& a = *m_pAlarmLimits;
    // Read once before the exchange, so both temperature boxes are shown and read in the same
    // unit.
    const int unit = TemperatureUnit(*m_pConfig);
    // Labels are rewritten only on a load; a save leaves them as the user saw them.
    if (!pDX->m_bSaveAndValidate)
        LoadUnitLabels();

    DDX_FixedPoint(pDX, 1084, a.m_nMinFrequency, 2);
    DDX_FixedPoint(pDX, 1085, a.m_nMaxFrequency, 2);
    DDX_Temperature(pDX, 1086, a.m_fMinTemperature, "%.3f", unit);
    DDX_Temperature(pDX, 1087, a.m_fMaxTemperature, "%.3f", unit);
    DDX_FloatFormat(pDX, 1088, a.m_fMinViscosity, "%.3f");
    DDX_FloatFormat(pDX, 1089, a.m_fMaxViscosity, "%.3f");
    DDX_FloatFormat(pDX, 1090, a.m_fMinFlow, "%.3f");
    DDX_FloatFormat(pDX, 1091, a.m_fMaxFlow, "%.3f");
    DDX_FloatFormat(pDX, 1092, a.m_fMinCompFlow, "%.3f");
    DDX_FloatFormat(pDX, 1093, a.m_fMaxCompFlow, "%.3f");
    DDX_FloatFormat(pDX, 1094, a.m_fMin4To20, "%.3f");
    DDX_FloatFormat(pDX, 1096, a.m_fMax4To20, "%.3f");

    // Both generic boxes are exchanged whatever the mode; only their enabled state follows it.
    const bool generic = m_pConfig->m_IO.m_Input.m_nMode == kInputModeGeneric;
    EnableControl(1094, generic);
    EnableControl(1096, generic);

    // In both directions; the boxes show the corrected values at the next load.
    std::string message;
    // Runs after the exchange. On a save it corrects the values just typed, and on a load it
    // corrects the stored ones before the user edits anything.
    if (CorrectLimits(a, message) != 0)
        UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
}

int OPageAlarmLimits::CorrectLimits(OCfgAlarmLimits& limits, std::string& message)
{
    message.clear();
    int count = 0;
    const char* last = "";
    auto note = [&](const OPairWords& words)
    {
        message += words.m_pszFirst;
        last = words.m_pszLast;
        ++count;
    };
    // The frequencies are compared as integers with a plain less-than, unlike the float pairs
    // below.
    if (limits.m_nMaxFrequency < limits.m_nMinFrequency)
    {
        note(kFrequency);
        limits.m_nMaxFrequency = limits.m_nMinFrequency;
    }
    // A maximum that is not a number compares with nothing: invalid too.
    auto pair = [&](const OPairWords& words, float minimum, float& maximum)
    {
        if (!(maximum >= minimum))
        {
            note(words);
            maximum = minimum;
        }
    };
    // Each pair is checked independently, in this order, which is also the order of the first
    // lines in the message.
    pair(kTemperature, limits.m_fMinTemperature, limits.m_fMaxTemperature);
    pair(kViscosity, limits.m_fMinViscosity, limits.m_fMaxViscosity);
    pair(kFlow, limits.m_fMinFlow, limits.m_fMaxFlow);
    pair(kCompFlow, limits.m_fMinCompFlow, limits.m_fMaxCompFlow);
    pair(k4To20, limits.m_fMin4To20, limits.m_fMax4To20);
    // Example: only temperature is bad, with min 20 and max 10. The message is the temperature
    // first line plus its last line, max becomes 20, and 1 is returned. If flow is also bad, both
    // first lines are followed by the several-corrected line, and 2 is returned.
    if (count == 1)
        message += last;
    else if (count > 1)
        message += kSeveralCorrected;
    return count;
}

void OPageAlarmLimits::LoadUnitLabels()
{
    const OCfgGeneral& g = m_pConfig->m_General;
    // TemperatureUnit shows the blank fourth unit as °C, so its label says °C.
    if (auto* label = FindControl<QLabel>(this, 1321))
        label->setText(QString::fromStdString(Cp1252ToUtf8(TemperatureSymbol(*m_pConfig))));
    // Built as the volume name, a slash and the short time name from the general unit settings;
    // both flow rows share it.
    const QString flowUnit = QString::fromStdString(StrPrintf(
        "%s/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume), FlowTimeShortName(g.m_nUnitTime)));
    for (int id : {1323, 1322})
        if (auto* label = FindControl<QLabel>(this, id))
            label->setText(flowUnit);
}
