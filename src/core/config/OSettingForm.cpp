/*
 * Turns a register-map variable and a configuration image into the page, label and display text a
 * settings view shows. Variables outside the meter profiles are found by exact address in the
 * static FixedForm table. Profile variables are matched by their offset from the profile base
 * against kProfileForms, which also builds numbered labels. SettingValue gets the variable's value
 * by encoding it from a temporary copy of the image with ORegisterMap::Convert and decoding the
 * bytes through OValueEditor. It then formats that value according to the form's OShow kind,
 * taking units from the General settings; a variable with no form falls back to the editor's
 * formatting and to its description.
 */
#include "config/OSettingForm.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "calibration/OCurveFit.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/OFieldRules.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"
#include "config/OValueEditor.h"
#include "config/Units.h"

#include <memory>

// A stored enumeration value indexes these names directly, so the order must follow the unit's
// numbering; Listed takes the count from the array length.
const char* const g_szOperatingRangeItems[2] = {
    "200 Hz Max Input Frequency; 2000 Hz Max Output Frequency",
    "2 kHz Max Input Frequency; 2 kHz Max Output Frequency"};
const char* const g_szBidirectionItems[3] = {"Off", "Quadrature", "Input contact"};
const char* const g_szPickupCoilItems[2] = {"1 coil", "2 coil"};
// Output #1 is listed with only the first five names, so a stored 5 there shows as the number "5"
// rather than "Quadrature of Output #1"; output #2 gets all six.
const char* const g_szPulseSourceItems[6] = {
    "Disabled",           "Raw Echo of Input Pulses", "Raw Pulse * Resolution",
    "Compensated Pulses", "Compensated * Resolution", "Quadrature of Output #1"};
// Inputs #2 and #3 use these four names; input #1 uses kInput1Names, which adds a fifth.
const char* const g_szInputContactItems[4] = {"Not Used", "Batch End", "Flow Direction",
                                              "Alarm Reset"};
const char* const g_szEntryOptionItems[2] = {"Direct Entry Of Constants",
                                             "Calculate Constants From Points"};

// clang-format off
const OOutputCondition g_OutputConditions[kOutputConditions] = {
    {0,  "Missing Pulse A Alarm"},
    {1,  "Missing Pulse B Alarm"},
    {2,  "Min Input Frequency Alarm Limit"},
    {3,  "Max Input Frequency Alarm Limit"},
    {4,  "Min Temperature Alarm Limit"},
    {5,  "Max Temperature Alarm Limit"},
    {6,  "Min Viscosity Alarm Limit"},
    {7,  "Max Viscosity Alarm Limit"},
    {8,  "Min Flow Alarm Limit"},
    {9,  "Max Flow Alarm Limit"},
    {10, "Min Compensated Flow Alarm Limit"},
    {11, "Max Compensated Flow Alarm Limit"},
    {12, "Min Generic 4-20 mA Input Limit"},
    {13, "Max Generic 4-20 mA Input Limit"},
    {18, "Min Reynolds Number Alarm Limit"},
    {19, "Max Reynolds Number Alarm Limit"},
    {14, "No-Flow Condition"},
    {15, "Meter Direction"},
    {16, "Weights & Measures Mode"},
    {23, "RAM Failed Self-Test"},
    {22, "Max Input Frequency Exceeded"},
    {24, "EPROM CRC Failure"},
    {29, "NV RAM CRC Failure"},
    {25, "Invalid Power Fail CRC"},
    {26, "Invalid Config CRC"},
    {27, "Failed Temperature Input"},
    {28, "Failed Viscometer Input"},
    {17, "Weights & Measures Program Mode"},
    {30, "Batch End"},
};
// clang-format on

namespace
{
// How a page shows a value.
enum class OShow
{
    Editor,          // the value editor's form (no page shows it)
    Text,            // a text box
    Integer,         // "%d"
    Fixed,           // a fixed-point integer with m_nDecimals
    Number,          // printf m_pszFormat
    Check,           // a check box
    Names,           // a list of m_ppszNames
    TemperatureUnit, // the General page's temperature list: the symbols
    Temperature,     // degrees C in the display unit, m_pszFormat
    TemperatureDiff, // a difference of degrees C in the display unit
    Density,         // kg/m3 in the display unit, "%.3f"
    Diameter,        // inches, or millimetres
    FlowShown,       // held in the display flow unit, m_pszFormat
    FlowBase,        // held in barrels per hour, shown in the display unit
    KFactor,         // "%.5f" pulses per volume unit
    ActiveProfile,   // "2 : Jet"
    Outputs,         // the conditions an output contact follows
    InputEng,        // the 4-20 mA input's scale: degrees for a temperature input
};

// One row of presentation: which page and label a variable appears under and how its raw value
// becomes text.
struct OForm
{
    // Matched exactly against the variable's address by FixedForm; for profile forms it is the
    // looked-up address itself.
    int m_nAddress;
    // One of the page-name constants below; SettingPlace copies it into the result.
    const char* m_pszPage;
    // Null for forms built by FindProfileForm, which returns the expanded label separately.
    const char* m_pszLabel;
    OShow m_eShow;
    const char* m_pszFormat = nullptr; // Number, Temperature, TemperatureDiff, FlowShown, FlowBase
    const char* m_pszUnit = nullptr;   // what stands beside a plain number
    // Only Fixed reads it, and the Fixed helper always sets 2.
    int m_nDecimals = 0;               // Fixed
    // Names shows m_ppszNames[value] only while value < m_nNames; any other value prints as a
    // plain integer.
    const char* const* m_ppszNames = nullptr;
    size_t m_nNames = 0;
};

// The count defaults to the array length; passing a smaller count hides the trailing names from
// that variable.
template <size_t N>
OForm Listed(int address, const char* page, const char* label, const char* const (&names)[N],
             size_t count = N)
{
    return OForm{address, page, label, OShow::Names, nullptr, nullptr, 0, names, count};
}
// Builds a Number form; the format is later passed to FormatNumber and the result trimmed of
// padding spaces.
OForm Number(int address, const char* page, const char* label, const char* format,
             const char* unit = nullptr)
{
    return OForm{address, page, label, OShow::Number, format, unit};
}
// Every fixed-point form uses two decimals and the given unit, which may be null for none.
OForm Fixed(int address, const char* page, const char* label, const char* unit)
{
    return OForm{address, page, label, OShow::Fixed, nullptr, unit, 2};
}

// Input #1 shows the key's name where the weights-and-measures key has it.
const char* const kInput1Names[5] = {"Not Used", "Batch End", "Flow Direction", "Alarm Reset",
                                     "Weights And Measures Key"};

// Page names placed in m_pszPage; profile forms always go to kProfiles.
constexpr const char* kGeneral = "General";
constexpr const char* kFlow = "Flow";
constexpr const char* kDigital = "Digital I/O";
constexpr const char* kAnalog = "4 to 20";
constexpr const char* kViscosity = "Viscosity";
constexpr const char* kAlarms = "Alarms";
constexpr const char* kCommunication = "Communication";
constexpr const char* kProfiles = "Profiles";

// The variables outside the meter profiles, by address.
const OForm* FixedForm(int address)
{
    // clang-format off
    static const OForm forms[] = {
        Fixed(1101, kGeneral, "Firmware Version", nullptr),
        {1102, kGeneral, "Company Name", OShow::Text},
        {1122, kGeneral, "Meter Location", OShow::Text},
        {1142, kGeneral, "Meter ID", OShow::Text},
        {1146, kGeneral, "Meter Diameter", OShow::Diameter},
        {1148, kGeneral, "Number of Blades", OShow::Integer},
        {1149, kGeneral, "Weights and Measures Write Protection", OShow::Check},
        {1150, kGeneral, "KLX Load Printer Installed", OShow::Check},
        Listed(1151, kGeneral, "Operating Range", g_szOperatingRangeItems),
        Listed(1201, kFlow, "Bidirection Mode", g_szBidirectionItems),
        Listed(1202, kFlow, "Pickup Coil Connection", g_szPickupCoilItems),
        {1203, kFlow, "Dual Pulse Security", OShow::Check},
        Fixed(1208, kFlow, "No Flow Frequency", "Hz"),
        Fixed(1210, kFlow, "Max Delta Frequency", "Hz"),
        Fixed(1212, kFlow, "Max Output Slew Rate", "Hz/s"),
        {1225, kCommunication, "Unit ID", OShow::Integer},
        Listed(1227, kCommunication, "Modbus Type", g_szProtocolNames),
        Listed(1228, kCommunication, "Baud Rate", g_szBaudRateNames),
        Listed(1229, kCommunication, "Parity", g_szParityNames),
        {1230, kCommunication, "RTS Delay", OShow::Integer, nullptr, "ms"},
        Listed(1251, kFlow, "Pulse Output #1 Source", g_szPulseSourceItems, 5),
        Listed(1252, kFlow, "Pulse Output #2 Source", g_szPulseSourceItems),
        {1253, kDigital, "Output 1 Latched", OShow::Outputs},
        {1255, kDigital, "Output 1 Instantaneous", OShow::Outputs},
        {1257, kDigital, "Output 2 Latched", OShow::Outputs},
        {1259, kDigital, "Output 2 Instantaneous", OShow::Outputs},
        Listed(1261, kFlow, "Pulse Output #1 Mode", g_szPulseModeNames),
        Listed(1262, kFlow, "Pulse Output #2 Mode", g_szPulseModeNames),
        Listed(1275, kAnalog, "Input Mode", g_szAnalogInputModeNames),
        {1276, kAnalog, "Input Label", OShow::Text},
        {1280, kAnalog, "Input Low Eng.", OShow::InputEng},
        {1282, kAnalog, "Input High Eng.", OShow::InputEng},
        Number(1284, kAnalog, "Input Gain", "%.5f"),
        Number(1286, kAnalog, "Input Offset", "%.5e"),
        Number(1303, kAnalog, "Output 1 Low Eng.", "%.3f"),
        Number(1305, kAnalog, "Output 1 High Eng.", "%.3f"),
        Number(1307, kAnalog, "Output 1 Gain", "%.5f"),
        Number(1309, kAnalog, "Output 1 Offset", "%.5e"),
        Number(1323, kAnalog, "Output 2 Low Eng.", "%.3f"),
        Number(1325, kAnalog, "Output 2 High Eng.", "%.3f"),
        Number(1327, kAnalog, "Output 2 Gain", "%.5f"),
        Number(1329, kAnalog, "Output 2 Offset", "%.5e"),
        Listed(1341, kViscosity, "Sensor Type", g_szSensorTypeNames),
        {1342, kViscosity, "Calibration Offset", OShow::TemperatureDiff, "%8.3f"},
        {1344, kViscosity, "Default Temperature", OShow::Temperature, "%8.3f"},
        Number(1401, kViscosity, "Ultra Low V0", "%.7e"),
        Number(1403, kViscosity, "Ultra Low V1", "%.7e"),
        Number(1405, kViscosity, "Ultra Low V2", "%.7e"),
        Number(1407, kViscosity, "Low V0", "%.7e"),
        Number(1409, kViscosity, "Low V1", "%.7e"),
        Number(1411, kViscosity, "Low V2", "%.7e"),
        Number(1413, kViscosity, "Medium V0", "%.7e"),
        Number(1415, kViscosity, "Medium V1", "%.7e"),
        Number(1417, kViscosity, "Medium V2", "%.7e"),
        Number(1419, kViscosity, "High V0", "%.7e"),
        Number(1421, kViscosity, "High V1", "%.7e"),
        Number(1423, kViscosity, "High V2", "%.7e"),
        Number(1425, kViscosity, "K0", "%.7e"),
        Number(1427, kViscosity, "K1", "%.7e"),
        Number(1429, kViscosity, "K2", "%.7e"),
        Number(1431, kViscosity, "K18", "%.7e"),
        Number(1433, kViscosity, "K19", "%.7e"),
        Number(1435, kViscosity, "V Scale", "%.7e"),
        Number(1437, kViscosity, "Kd Scale", "%.7e"),
        Number(1439, kViscosity, "U Scale", "%.7e"),
        Number(1441, kViscosity, "Default Dynamic Viscosity", "%.3f", "cP"),
        {1443, kViscosity, "Default Density", OShow::Density},
        Fixed(5001, kAlarms, "Input Frequency Minimum", "Hz"),
        Fixed(5003, kAlarms, "Input Frequency Maximum", "Hz"),
        {5005, kAlarms, "Temperature Minimum", OShow::Temperature, "%.3f"},
        {5007, kAlarms, "Temperature Maximum", OShow::Temperature, "%.3f"},
        Number(5009, kAlarms, "Kinematic Viscosity Minimum", "%.3f", "cSt"),
        Number(5011, kAlarms, "Kinematic Viscosity Maximum", "%.3f", "cSt"),
        {5013, kAlarms, "Flow Minimum", OShow::FlowShown, "%.3f"},
        {5015, kAlarms, "Flow Maximum", OShow::FlowShown, "%.3f"},
        {5017, kAlarms, "Compensated Flow Minimum", OShow::FlowShown, "%.3f"},
        {5019, kAlarms, "Compensated Flow Maximum", OShow::FlowShown, "%.3f"},
        Number(5021, kAlarms, "Generic 4 to 20 mA Input Minimum", "%.3f"),
        Number(5023, kAlarms, "Generic 4 to 20 mA Input Maximum", "%.3f"),
        {5050, kFlow, "K-Factor", OShow::KFactor},
        Number(5052, kFlow, "Max K-Factor % Change", "%.1f", "%"),
        Listed(5054, kGeneral, "Volume", g_szUnitVolumeNames),
        Listed(5055, kGeneral, "Time", g_szUnitTimeNames),
        {5056, kGeneral, "Temperature", OShow::TemperatureUnit},
        Listed(5057, kGeneral, "Density", g_szUnitDensityNames),
        Listed(5058, kGeneral, "Length", g_szUnitLengthNames),
        Listed(5059, kFlow, "Compensation Type", g_szCompensationNames),
        {5061, kFlow, "Active Profile", OShow::ActiveProfile},
        Listed(5062, kAnalog, "Output 1 Mode", g_szAnalogOutputModeNames),
        Listed(5063, kAnalog, "Output 2 Mode", g_szAnalogOutputModeNames),
        Listed(5064, kDigital, "Input #1", kInput1Names),
        Listed(5065, kDigital, "Input #2", g_szInputContactItems),
        Listed(5066, kDigital, "Input #3", g_szInputContactItems),
        {5067, kViscosity, "Use Temperature Corrected Density", OShow::Check},
        Number(5068, kFlow, "Pulse Resolution", "%.5f"),
    };
    // clang-format on
    for (const OForm& form : forms)
        if (form.m_nAddress == address)
            return &form;
    // A linear scan of the table; nullptr tells the caller to try the profile forms next.
    return nullptr;
}

// A meter profile's variables: `count` of them from `offset` past the
// profile's base, `stride` addresses apart; the label takes the number k
// (1..count) where it has a %d, or the letter where it has a %c.
struct OProfileForm
{
    // Address offset of the first variable of the row, counted from the profile's base.
    int m_nOffset;
    // Zero marks a single variable; FindProfileForm then uses a step of 1, which with m_nCount 1
    // only matches the offset itself.
    int m_nStride;
    // How many variables the row covers; the label number k runs from 1 to this.
    int m_nCount;
    // A "%d" is replaced by k, a "%c" by the letter 'A' + k - 1; this is plain text substitution,
    // not printf.
    const char* m_pszLabel;
    OShow m_eShow;
    const char* m_pszFormat = nullptr;
    const char* m_pszUnit = nullptr;
    const char* const* m_ppszNames = nullptr;
    size_t m_nNames = 0;
};

// clang-format off
const OProfileForm kProfileForms[] = {
    {0,   0,  1,  "Label", OShow::Text},
    {10,  0,  1,  "Kinematic Viscosity, Point 1", OShow::Number, "%.3f", "cSt"},
    {12,  0,  1,  "Temperature, Point 1", OShow::Temperature, "%.3f"},
    {14,  0,  1,  "Kinematic Viscosity, Point 2", OShow::Number, "%.3f", "cSt"},
    {16,  0,  1,  "Temperature, Point 2", OShow::Temperature, "%.3f"},
    {18,  0,  1,  "Viscosity Compensation Constant A", OShow::Number, "%.14e"},
    {22,  0,  1,  "Viscosity Compensation Constant B", OShow::Number, "%.14e"},
    {26,  0,  1,  "Constant Entry Options", OShow::Names, nullptr, nullptr, g_szEntryOptionItems, 2},
    {30,  4,  8,  "Forward Meter Coefficient %c", OShow::Number, "%.14e"},
    {62,  4,  8,  "Reverse Meter Coefficient %c", OShow::Number, "%.14e"},
    {94,  0,  1,  "Re-Fault", OShow::Number, "%.3f"},
    {98,  0,  1,  "Re-Low", OShow::Number, "%.3f"},
    {102, 0,  1,  "Re-High", OShow::Number, "%.3f"},
    {106, 2,  10, "Re Look-Up Point %d K-Factor", OShow::Number, "%.3f"},
    {126, 2,  10, "Re Look-Up Point %d Flow Rate", OShow::FlowBase, "%.2f"},
    {146, 2,  10, "Re Look-Up Point %d Kinematic Viscosity", OShow::Number, "%.3f", "cSt"},
    {166, 0,  1,  "Re Look-Up High Point K-Factor", OShow::Number, "%.3f"},
    {168, 0,  1,  "Re Look-Up High Point Flow Rate", OShow::FlowBase, "%.2f"},
    {170, 0,  1,  "Re Look-Up High Point Kinematic Viscosity", OShow::Number, "%.3f", "cSt"},
    {172, 12, 15, "Forward Calibration Point %d K-Factor", OShow::Number, kFitKFactorFormat},
    {174, 12, 15, "Forward Calibration Point %d Kinematic Viscosity", OShow::Number, kFitViscosityFormat, "cSt"},
    {176, 12, 15, "Forward Calibration Point %d Flow Rate", OShow::FlowBase, kFitFlowRateFormat},
    {178, 12, 15, "Reverse Calibration Point %d K-Factor", OShow::Number, kFitKFactorFormat},
    {180, 12, 15, "Reverse Calibration Point %d Kinematic Viscosity", OShow::Number, kFitViscosityFormat, "cSt"},
    {182, 12, 15, "Reverse Calibration Point %d Flow Rate", OShow::FlowBase, kFitFlowRateFormat},
};
// clang-format on

// The form of a profile variable, with its profile (1..3) and its label.
bool FindProfileForm(int address, OForm& form, std::string& label)
{
    // The profiles cover addresses 2001 up to 4001 + 352 = 4353 (exclusive).
    const int first = ORegisterMap::ProfileBase(1);
    const int last =
        ORegisterMap::ProfileBase(ORegisterMap::kProfiles) + ORegisterMap::kProfileSpan;
    // Anything outside that range is not a profile variable.
    if (address < first || address >= last)
        return false;
    // Profiles are 1000 addresses apart, so address 3137 gives profile 1 + 1136 / 1000 = 2 and
    // offset 3137 - 3001 = 136.
    const int profile = 1 + (address - first) / (ORegisterMap::ProfileBase(2) - first);
    const int offset = address - ORegisterMap::ProfileBase(profile);
    // The first row that matches wins; offsets in the gap between one profile's span and the next
    // base match no row and give false.
    for (const OProfileForm& p : kProfileForms)
    {
        const int step = p.m_nStride == 0 ? 1 : p.m_nStride;
        const int from = offset - p.m_nOffset;
        // A row matches when the offset lies on its stride within its count; offset 136 fails the
        // row at 106 (30 / 2 = 15 is not below 10) and matches the row at 126 with from = 10.
        if (from < 0 || from % step != 0 || from / step >= p.m_nCount)
            continue;
        // For offset 136 on the row at 126, k = 10 / 2 + 1 = 6, giving "Re Look-Up Point 6 Flow
        // Rate".
        const int k = from / step + 1;
        std::string text = p.m_pszLabel;
        if (const size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(k));
        if (const size_t at = text.find("%c"); at != std::string::npos)
            text.replace(at, 2, std::string(1, char('A' + k - 1)));
        // The label is prefixed with the profile number, for example "Profile 2: Label".
        label = StrPrintf("Profile %d: ", profile) + text;
        // The decimals are left at 0 because no profile row uses Fixed; the label field stays
        // null.
        form = OForm{address,     kProfiles, nullptr,       p.m_eShow, p.m_pszFormat,
                     p.m_pszUnit, 0,         p.m_ppszNames, p.m_nNames};
        return true;
    }
    return false;
}

// The variable's value as the unit would receive it: a text, or a number.
struct ORaw
{
    // Filled only for RT_STRING variables.
    std::string m_strText; // Windows-1252, as the image holds it
    // Filled for every non-string type, converted to double.
    double m_dValue = 0;
    // Filled for every variable, whatever its type.
    std::string m_strEditor; // the value editor's form
};

// Produces the value exactly as it would be sent: the config is copied into fresh images, so any
// clamping Convert does on write affects the copy only.
ORaw RawValue(const ORegisterDef& def, const OConfigImage& config)
{
    auto images = std::make_unique<OImages>();
    images->m_Config = config;
    // Zeroed, so if Convert writes nothing (the sentinel) the editor decodes zeros.
    uint8_t wire[256] = {};
    // Writing direction: the field in the copy is encoded into m_nSize wire bytes, which the
    // editor then decodes.
    ORegisterMap::Convert(def, *images, wire, false);
    OValueEditor editor;
    editor.FromWire(def, wire);
    ORaw raw;
    raw.m_strEditor = editor.FormatValue(def);
    // Every type other than string, float, double and unsigned is read through the editor's signed
    // integer.
    switch (def.m_nType)
    {
    case RT_STRING:
        raw.m_strText = editor.m_strValue;
        break;
    case RT_FLOAT:
        raw.m_dValue = double(editor.m_fValue);
        break;
    case RT_DOUBLE:
        raw.m_dValue = editor.m_dValue;
        break;
    case RT_UNSIGNED:
        raw.m_dValue = double(editor.m_dwValue);
        break;
    default:
        raw.m_dValue = double(editor.m_nValue);
        break;
    }
    return raw;
}

// Strips only spaces, at both ends; empty or all-space text gives an empty string, and "   1.500"
// gives "1.500".
std::string Trimmed(const std::string& text)
{
    const size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos)
        return std::string();
    return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// The display flow unit as "<volume name>/<short time name>" from the General unit settings.
std::string FlowUnit(const OConfigImage& config)
{
    const OCfgGeneral& g = config.m_General;
    return StrPrintf("%s/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume),
                     FlowTimeShortName(g.m_nUnitTime));
}

// Labels follow the table's order, not bit order, so bit 18 is listed before bit 14; set bits
// without a row (20, 21 and 31) are dropped, and a map with no listed bit gives "none".
std::string Outputs(uint32_t map)
{
    std::string text;
    for (const OOutputCondition& c : g_OutputConditions)
        if (map & (uint32_t(1) << c.m_nBit))
            text += (text.empty() ? "" : ", ") + std::string(c.m_pszLabel);
    return text.empty() ? std::string("none") : text;
}
} // namespace

// The unit is appended after one space only when it is non-empty.
std::string OSettingText::Text() const
{
    return m_strUnit.empty() ? m_strValue : m_strValue + " " + m_strUnit;
}

// A fixed form takes precedence, then a profile form; a variable with neither keeps an empty page
// and takes its description, converted from Windows-1252, as its label.
OSettingPlace SettingPlace(const ORegisterDef& def)
{
    OSettingPlace place;
    if (const OForm* form = FixedForm(int(def.m_nAddress)))
    {
        place.m_strPage = form->m_pszPage;
        place.m_strLabel = form->m_pszLabel;
        return place;
    }
    OForm form{};
    if (FindProfileForm(int(def.m_nAddress), form, place.m_strLabel))
    {
        place.m_strPage = form.m_pszPage;
        return place;
    }
    place.m_strLabel = Cp1252ToUtf8(def.m_pszDescription);
    return place;
}

// The form starts as Editor and is replaced by a fixed or profile form when one exists, so each
// variable yields some text.
OSettingText SettingValue(const ORegisterDef& def, const OConfigImage& config)
{
    OForm form{int(def.m_nAddress), nullptr, nullptr, OShow::Editor};
    if (const OForm* fixed = FixedForm(int(def.m_nAddress)))
        form = *fixed;
    else
    {
        std::string label;
        // The profile label is not needed for the value and is discarded.
        if (!FindProfileForm(int(def.m_nAddress), form, label))
            form.m_eShow = OShow::Editor;
    }
    // The value is always taken through the wire encoding, so it matches what would be written to
    // the unit.
    const ORaw raw = RawValue(def, config);
    const double v = raw.m_dValue;
    const OCfgGeneral& g = config.m_General;
    const int temperatureUnit = TemperatureUnit(config);
    const std::string degrees = Cp1252ToUtf8(TemperatureSymbol(temperatureUnit));
    OSettingText t;
    // The form's unit is the default; the temperature, density, diameter, flow and K-factor cases
    // replace it.
    t.m_strUnit = form.m_pszUnit ? form.m_pszUnit : "";
    switch (form.m_eShow)
    {
    case OShow::Editor:
        t.m_strValue = Cp1252ToUtf8(raw.m_strEditor);
        break;
    case OShow::Text:
        t.m_strValue = Cp1252ToUtf8(raw.m_strText);
        break;
    case OShow::Integer:
        // Integers are printed by rounding the double to no decimals.
        t.m_strValue = StrPrintf("%.0f", v);
        break;
    case OShow::Fixed:
        // The value is narrowed to int32_t; Fixed forms always carry two decimals.
        t.m_strValue = FixedPointText(int32_t(v), form.m_nDecimals);
        break;
    case OShow::Number:
        t.m_strValue = Trimmed(FormatNumber(form.m_pszFormat, v));
        break;
    case OShow::Check:
        t.m_strValue = v != 0 ? "Yes" : "No";
        break;
    case OShow::Names:
    {
        const auto index = static_cast<size_t>(v);
        // The range check covers negative values and values beyond the listed names, which print
        // as the plain number.
        t.m_strValue =
            v >= 0 && index < form.m_nNames ? form.m_ppszNames[index] : StrPrintf("%.0f", v);
        break;
    }
    case OShow::TemperatureUnit:
        // Only stored values 0 to 2 have a symbol; any other value shows as empty text.
        t.m_strValue = v >= 0 && v < 3 ? Cp1252ToUtf8(TemperatureSymbol(int(v))) : std::string();
        break;
    case OShow::Temperature:
        // The stored degrees C are converted to the display unit by TemperatureText; the symbol
        // becomes the unit.
        t.m_strValue = Trimmed(TemperatureText(float(v), temperatureUnit, form.m_pszFormat));
        t.m_strUnit = degrees;
        break;
    case OShow::TemperatureDiff:
        t.m_strValue = Trimmed(
            FormatNumber(form.m_pszFormat, temperatureUnit == 2 ? double(float(v) * 1.8f) : v));
        t.m_strUnit = degrees;
        break;
    case OShow::Density:
        // FormatDensity supplies both the text and the unit.
        t.m_strValue = FormatDensity(config, float(v), &t.m_strUnit);
        break;
    case OShow::Diameter:
        // Length unit 1 shows millimetres at 25.4 per inch with one decimal, so 2.0 in gives
        // "50.8"; otherwise inches with three decimals.
        if (g.m_nUnitLength == 1)
        {
            t.m_strValue = FormatNumber("%.1f", double(float(v) * 25.4f));
            t.m_strUnit = "mm";
        }
        else
        {
            t.m_strValue = FormatNumber("%.3f", v);
            t.m_strUnit = "in";
        }
        break;
    case OShow::FlowShown:
        // FlowShown values are already held in the display flow unit, so only the unit text is
        // added.
        t.m_strValue = Trimmed(FormatNumber(form.m_pszFormat, v));
        t.m_strUnit = FlowUnit(config);
        break;
    case OShow::FlowBase:
        // FlowBase values are converted from the base unit to the current volume and time units
        // before formatting.
        t.m_strValue = Trimmed(
            FormatNumber(form.m_pszFormat, FlowFromBase(float(v), g.m_nUnitVolume, g.m_nUnitTime)));
        t.m_strUnit = FlowUnit(config);
        break;
    case OShow::KFactor:
        // Not trimmed, unlike the Number case.
        t.m_strValue = FormatNumber("%.5f", v);
        t.m_strUnit = StrPrintf("pulses/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume));
        break;
    case OShow::ActiveProfile:
    {
        // The stored index is zero-based but shown one-based: index 1 with profile name "Jet"
        // gives "2 : Jet", and an empty name or an index outside the profiles gives just the
        // number.
        const int index = int(v);
        const std::string name = index >= 0 && index < OConfigImage::kProfiles
                                     ? config.m_Profile[index].m_szName.Str()
                                     : std::string();
        t.m_strValue = name.empty() ? StrPrintf("%d", index + 1)
                                    : StrPrintf("%d : %s", index + 1, Cp1252ToUtf8(name).c_str());
        break;
    }
    case OShow::Outputs:
        t.m_strValue = Outputs(uint32_t(v));
        break;
    case OShow::InputEng:
        // Input mode 2 marks a temperature input, so its scale shows as a temperature with one
        // decimal; any other mode is a plain number with three.
        if (config.m_IO.m_Input.m_nMode == 2)
        {
            t.m_strValue = Trimmed(TemperatureText(float(v), temperatureUnit, "%.1f"));
            t.m_strUnit = degrees;
        }
        else
            t.m_strValue = Trimmed(FormatNumber("%.3f", v));
        break;
    }
    return t;
}
