/*
 * Turns the configuration image, the present values and the current batch into the text, check and
 * enabled state of each control of the present-values form. Fill sets every control in one pass:
 * it calls FillPulseRow for the pulse row and FillAnalogOutput for each analog output, and it
 * keeps the active-alarm names in m_activeAlarms. Controls live in m_controls keyed by id; SetText
 * and SetCheck create an entry on first use, and Control answers a shared default entry for an id
 * never set. The alarm tables tie each alarm bit to its label and boxes, and the free functions
 * build the active-alarm list and the analog output texts.
 */
#include "display/OPresentValuesForm.h"
#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPresentValues.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"
#include "display/OPulseRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// clang-format off
const OAlarmCheckRow g_AlarmCheckMap[24] = {
    {0,  1201, "Missing Pulse A",              1123, 1124},
    {1,  1202, "Missing Pulse B",              1167, 1184},
    {2,  1203, "Min Input Frequency",          1125, 1126},
    {3,  1204, "Max Input Frequency",          1168, 1185},
    {4,  1205, "Min Temperature",              1127, 1128},
    {5,  1206, "Max Temperature",              1169, 1187},
    {6,  1207, "Min Viscosity",                1129, 1130},
    {7,  1208, "Max Viscosity",                1171, 1188},
    {8,  1209, "Min Flow",                     1131, 1132},
    {9,  1210, "Max Flow",                     1172, 1189},
    {10, 1211, "Min Compensated Flow",         1133, 1134},
    {11, 1212, "Max Compensated Flow",         1173, 1191},
    {12, 1213, "Min Generic 4 to 20 mA Input", 1135, 1136},
    {13, 1214, "Max Generic 4 to 20 mA Input", 1175, 1192},
    {18, 1228, "Min Reynolds Number",          1137, 1138},
    {19, 1229, "Max Reynolds Number",          1176, 1193},
    {22, 1223, "Input Freq Overrange",         1186, 1216},
    {23, 1217, "RAM Failed Self-Test",         1161, 1163},
    {24, 1218, "EPROM CRC Failure",            1180, 1196},
    {29, 1233, "NVRAM CRC Failure",            1182, 1215},
    {25, 1219, "Invalid Power Fail CRC",       1162, 1164},
    {26, 1220, "Invalid Config CRC",           1181, 1197},
    {27, 1221, "Failed Temperature Input",     1159, 1160},
    {28, 1222, "Failed Viscometer Input",      1183, 1198},
};

// Holds three group ids, then the map's label ids, then its box ids; the trailing 0 marks the end
// of the list.
const int g_AlarmGroupControls[] = {
    1240, 1241, 1227,
    1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210, 1211, 1212, 1213, 1214,
    1228, 1229, 1217, 1218, 1233, 1219, 1220, 1221, 1222,
    1123, 1124, 1167, 1184, 1125, 1126, 1168, 1185, 1127, 1128, 1169, 1187, 1129, 1130,
    1171, 1188, 1131, 1132, 1172, 1189, 1133, 1134, 1173, 1191, 1135, 1136, 1175, 1192,
    1137, 1138, 1176, 1193,
    1223, 1216, 1186, 1161, 1163, 1180, 1196, 1182, 1215, 1162, 1164, 1181, 1197, 1159,
    1160, 1183, 1198,
    0,
};
// clang-format on

std::vector<const OAlarmCheckRow*> AlarmRowsTopDown()
{
    // The row for bit 22 is moved to the end, while every other row keeps map order, so the list
    // ends "Failed Viscometer Input", "Input Freq Overrange".
    constexpr int kLastRowBit = 22;
    std::vector<const OAlarmCheckRow*> rows;
    const OAlarmCheckRow* last = nullptr;
    for (const OAlarmCheckRow& row : g_AlarmCheckMap)
    {
        if (row.m_nBit == kLastRowBit)
            last = &row;
        else
            rows.push_back(&row);
    }
    if (last)
        rows.push_back(last);
    return rows;
}

std::vector<std::string> ActiveAlarmNames(uint32_t alarms)
{
    // Bits with no row (14 to 17, 20, 21, 30, 31) are never named, so bit 16 set alone gives an
    // empty list.
    std::vector<std::string> names;
    for (const OAlarmCheckRow* row : AlarmRowsTopDown())
        if ((alarms & (1u << row->m_nBit)) != 0)
            names.push_back(row->m_pszLabel);
    return names;
}

std::string ActiveAlarmsText(const std::vector<std::string>& names, size_t shown)
{
    if (names.empty())
        return std::string();
    // A shown value of 0 counts as 1, and one beyond the list counts as all. Example: five names
    // with shown 2 give "Active alarms: A, B and 3 more"; the singular heading is used only for
    // exactly one name.
    shown = std::clamp<size_t>(shown, 1, names.size());
    std::string text = names.size() == 1 ? "Active alarm: " : "Active alarms: ";
    for (size_t i = 0; i < shown; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    if (shown < names.size())
        text += StrPrintf(" and %zu more", names.size() - shown);
    return text;
}

const char* const g_strDirectionNames[2] = {"Forward", "Reverse"};
const char* const g_strTimeUnitNames[2] = {"hr", "min"};
const char* const g_strVolumeUnitNames[5] = {"gal", "bbl", "ft3", "m3", "L"};
const char* const g_strDensityUnitNames[7] = {"kg/m3",   "sg",   "API", "lbs/gal",
                                              "lbs/ft3", "g/cc", "kg/L"};
const char* const g_strInputStateNames[2] = {"De-energized", "Energized"};
const char* const g_strOutputStateNames[2] = {"Open", "Closed"};
const char* const g_szInputFunctionNames[5] = {"Not Used", "Batch End", "Flow Direction",
                                               "Alarm Reset", "Weights & Measures"};
const char* const g_szOutputModeNames[6] = {
    "Disabled",    "Raw Flow Rate",       "Compensated Flow Rate",
    "Temperature", "Kinematic Viscosity", "Density"};

namespace
{

// A state flag shown through a two-entry table: any non-zero value is the second.
template <size_t N> const char* StateLabel(const char* const (&names)[N], int32_t value)
{
    return names[value != 0 ? 1 : 0];
}

} // namespace

std::string FormatFixedPoint(int32_t value, int precision)
{
    // The integer is scaled by 10 to the precision: 12345 with precision 2 prints "123.45".
    return StrPrintf("%.*f", precision, value / std::pow(10.0, precision));
}

std::string FormatTemperature(float degreesC, const char* format, int unit)
{
    float shown = TemperatureFromBase(degreesC, unit);
    // A value just below zero prints as "0.0" rather than "-0.0".
    if (shown > -0.001f && shown < 0.0f)
        shown = 0.0f;
    return StrPrintf(format, static_cast<double>(shown));
}

const OFormControl& OPresentValuesForm::Control(int id) const
{
    // A shared default for unknown ids, so the const lookup never inserts into the map.
    static const OFormControl empty;
    auto it = m_controls.find(id);
    return it == m_controls.end() ? empty : it->second;
}

void OPresentValuesForm::SetText(int id, std::string text)
{
    // operator[] creates the control on first use, which is how every id enters m_controls.
    m_controls[id].m_strText = std::move(text);
}

void OPresentValuesForm::SetCheck(int id, bool checked)
{
    m_controls[id].m_nCheck = checked ? 1 : 0;
}

void OPresentValuesForm::Fill(const OConfigImage& config, const OPresentValues& pv,
                              const OCurrentBatch& batch)
{
    const OBatchRecord& b = batch.m_Batch;
    const OCfgGeneral& g = config.m_General;
    const OCfgFlow& flow = config.m_Flow;
    // Cleared on each fill, so the flag reflects only the batch just shown.
    m_bInvalidDirection = false;

    // Alarm check boxes.
    for (const OAlarmCheckRow& row : g_AlarmCheckMap)
    {
        uint32_t bit = 1u << row.m_nBit;
        SetCheck(row.m_nLatchedId, (b.m_dwLatchedAlarms & bit) != 0);
        SetCheck(row.m_nInstantId, (b.m_dwAlarms & bit) != 0);
    }
    m_activeAlarms = ActiveAlarmNames(b.m_dwAlarms);
    SetCheck(1194, pv.m_bNoFlow != 0);
    SetCheck(1087, pv.m_bSerialOnly != 0);

    SetText(1013, StrPrintf("%.5f", static_cast<double>(flow.m_fPulseResolution)));
    SetText(1150, StrPrintf("%u", b.m_nForwardRaw));
    SetText(1151, StrPrintf("%u", b.m_nReverseRaw));
    SetText(1091, StrPrintf("%u", static_cast<uint32_t>(batch.m_nForwardTotal)));
    SetText(1093, StrPrintf("%u", static_cast<uint32_t>(batch.m_nReverseTotal)));
    SetText(1058, FormatFixedPoint(pv.m_nFlowRate, 2));
    SetText(1089, FormatFixedPoint(pv.m_nAvgFlowRate, 2));

    FillPulseRow(config, pv, batch);

    SetText(1147, StrPrintf("%ld", static_cast<long>(b.m_nTicket)));
    SetText(1064, StrPrintf("%u", static_cast<uint32_t>(pv.m_nTa)));
    SetText(1118, StrPrintf("%u", static_cast<uint32_t>(pv.m_nTb)));

    // Units.
    const char* vol = EnumName(g_strVolumeUnitNames, g.m_nUnitVolume);
    const char* time = EnumName(g_strTimeUnitNames, g.m_nUnitTime);
    SetText(1301, StrPrintf("Flow Rates (%s/%s)", vol, time));
    SetText(1332, StrPrintf("Volume (%s)", vol));
    SetText(1307, StrPrintf("K-Factor (pulses/%s)", vol));

    // Digital I/O.
    const OCfgIO& io = config.m_IO;
    SetText(1105, StateLabel(g_strInputStateNames, pv.m_bStatusInput[0]));
    SetText(1306, EnumName(g_szInputFunctionNames, io.m_nInputMap[0]));
    // With compensation 1, input 2 serves the viscometer: its label says so and its state stays
    // blank.
    if (flow.m_nCompensation == 1)
    {
        SetText(1308, "Viscometer Input");
        SetText(1107, "");
    }
    else
    {
        SetText(1107, StateLabel(g_strInputStateNames, pv.m_bStatusInput[1]));
        SetText(1308, EnumName(g_szInputFunctionNames, io.m_nInputMap[1]));
    }
    SetText(1109, StateLabel(g_strInputStateNames, pv.m_bStatusInput[2]));
    SetText(1309, EnumName(g_szInputFunctionNames, io.m_nInputMap[2]));
    SetText(1106, StateLabel(g_strOutputStateNames, pv.m_bStatusOutput[0]));
    SetText(1108, StateLabel(g_strOutputStateNames, pv.m_bStatusOutput[1]));

    // Flow direction.
    uint32_t direction = static_cast<uint32_t>(b.m_bReverse);
    // A direction value above 1 is flagged through m_bInvalidDirection and shown as Forward, so it
    // never indexes past the two names.
    if (direction > 1)
    {
        m_bInvalidDirection = true;
        direction = 0;
    }
    SetText(1154, g_strDirectionNames[direction]);

    // The meter id may fill its array with no terminating NUL; strnlen bounds the copy to the
    // array.
    SetText(1142, std::string(g.m_szMeterId, strnlen(g.m_szMeterId, sizeof g.m_szMeterId)));

    // Volumes. A pulse resolution of 0 shows 0 rather than infinity.
    float k = flow.m_fKFactor;
    float res = flow.m_fPulseResolution;
    // Volumes are computed only when the K-factor's size exceeds 1e-8 and the resolution is
    // non-zero. Example: compensated count 10000, K-factor 100 and resolution 1 give 100.000.
    if ((k > 1e-8f || k < -1e-8f) && res != 0.0f)
    {
        float fwd = static_cast<float>(static_cast<double>(b.m_nForwardComp) / k / res);
        float rev = static_cast<float>(static_cast<double>(b.m_nReverseComp) / k / res);
        SetText(1166, StrPrintf("%.3f", static_cast<double>(fwd)));
        SetText(1170, StrPrintf("%.3f", static_cast<double>(rev)));
    }
    else
    {
        SetText(1166, "0.000");
        SetText(1170, "0.000");
    }

    // Meter and compensation values.
    SetText(1113, StrPrintf("%5.2f", static_cast<double>(pv.m_fFrequency)));
    SetText(1063, StrPrintf("%.5f", static_cast<double>(k)));
    const char* densityHead =
        config.m_Viscometer.m_bCorrectedDensity ? "Corrected Density" : "Density";
    SetText(1327, densityHead);
    SetText(1328, densityHead);
    const char* densityUnit = EnumName(g_strDensityUnitNames, g.m_nUnitDensity);
    // Density and dynamic viscosity are shown only for compensation 1, while kinematic viscosity
    // (below) is shown for any non-zero compensation.
    if (flow.m_nCompensation == 1)
    {
        SetText(1114, FormatDensity(config, pv.m_fDensity));
        SetText(1122, FormatDensity(config, b.m_fAvgDensity));
        SetText(1112, StrPrintf("%.3f", static_cast<double>(pv.m_fDynamicViscosity)));
    }
    else
    {
        SetText(1114, "");
        SetText(1122, "");
        SetText(1112, "");
    }
    SetText(1334, densityUnit);
    SetText(1335, densityUnit);
    if (flow.m_nCompensation != 0)
    {
        SetText(1115, StrPrintf("%.3f", static_cast<double>(pv.m_fViscosity)));
        SetText(1121, StrPrintf("%.3f", static_cast<double>(b.m_fAvgViscosity)));
    }
    else
    {
        SetText(1115, "");
        SetText(1121, "");
    }
    int tempUnit = TemperatureUnit(config);
    SetText(1116, FormatTemperature(pv.m_fTemperature, "%.1f", tempUnit));
    SetText(1120, FormatTemperature(b.m_fAvgTemperature, "%.1f", tempUnit));
    std::string tempLabel = TemperatureSymbol(config);
    SetText(1312, tempLabel);
    SetText(1313, tempLabel);
    SetText(1117, StrPrintf("%.5f", static_cast<double>(pv.m_fViscosityCorrection)));
    SetText(1119, StrPrintf("%.2f", pv.m_dReynolds));

    // Analog input.
    const OCfgAnalogInput& in = io.m_Input;
    std::string label(in.m_szLabel, strnlen(in.m_szLabel, sizeof in.m_szLabel));
    // A blank label becomes "Not Labeled" for an enabled input and "Disabled" otherwise.
    if (label.empty())
        label = in.m_nMode != 0 ? "Not Labeled" : "Disabled";
    SetText(1303, label);
    // Mode 0 shows nothing, mode 2 is converted as a temperature, and any other mode prints the
    // raw value with three decimals.
    if (in.m_nMode == 0)
        SetText(1296, "");
    else if (in.m_nMode == 2)
        SetText(1296, FormatTemperature(pv.m_f4To20Input, "%.1f", tempUnit));
    else
        SetText(1296, StrPrintf("%.3f", static_cast<double>(pv.m_f4To20Input)));

    // Analog outputs.
    FillAnalogOutput(1304, 1297, io.m_Output[0].m_nMode, io.m_Output[0].m_fLow,
                     io.m_Output[0].m_fHigh, pv.m_f4To20Output[0], config);
    FillAnalogOutput(1305, 1298, io.m_Output[1].m_nMode, io.m_Output[1].m_fLow,
                     io.m_Output[1].m_fHigh, pv.m_f4To20Output[1], config);
    SetText(1111, StrPrintf("%.3f", static_cast<double>(pv.m_fQualityFactor)));

    // Times; one not read yet (0) shows nothing rather than 01/01/70.
    const auto when = [](uint32_t seconds, std::string (*format)(uint32_t))
    { return seconds != 0 ? format(seconds) : std::string(); };
    // A time of 0 leaves both fields blank.
    SetText(1056, when(pv.m_tCurrentTime.m_nSeconds, FormatTime));
    SetText(1057, when(pv.m_tCurrentTime.m_nSeconds, FormatDate));
    SetText(1148, when(b.m_tStart.m_nSeconds, FormatTime));
    SetText(1155, when(b.m_tStart.m_nSeconds, FormatDate));

    // Meter profile.
    int n = flow.m_nActiveProfile;
    // An index outside 0 to 2 uses profile 0. The number shown is one-based: profile 1 named
    // "Light" shows "2 : Light", and an unnamed one shows "2".
    if (n < 0 || n > 2)
        n = 0;
    const OCfgProfile& profile = config.m_Profile[n];
    std::string name(profile.m_szName, strnlen(profile.m_szName, sizeof profile.m_szName));
    SetText(1141,
            name.empty() ? StrPrintf("%d", n + 1) : StrPrintf("%d : %s", n + 1, name.c_str()));

    // Weights and measures status.
    SetText(1199, pv.m_bWMWriteProtect != 0 ? "Unprotected" : "Protected");
    // Bit 16 has no alarm row; it only decides whether the status control 1199 and control 1200
    // are enabled.
    bool wmMode = (b.m_dwAlarms & (1u << 16)) != 0;
    m_controls[1199].m_bEnabled = wmMode;
    m_controls[1200].m_bEnabled = wmMode;
}

void OPresentValuesForm::FillPulseRow(const OConfigImage& config, const OPresentValues& pv,
                                      const OCurrentBatch& batch)
{
    OPulseRow row = FormatPulseRow(config, pv, batch);
    SetText(1326, row.m_strLabel);
    SetText(1333, row.m_strLabel);
    SetText(1092, row.m_strForwardTotal);
    SetText(1094, row.m_strReverseTotal);
    SetText(1152, row.m_strForwardBatch);
    SetText(1153, row.m_strReverseBatch);
    SetText(1088, row.m_strRate);
    SetText(1090, row.m_strAvgRate);
}

std::string AnalogOutputLabel(const OConfigImage& config, uint32_t mode)
{
    const OCfgGeneral& g = config.m_General;
    std::string suffix;
    // Flow modes take the volume and time units, temperature takes the image's symbol, and density
    // takes its unit name; mode 0 and unknown modes get no suffix.
    switch (mode)
    {
    case 1:
    case 2:
        suffix = StrPrintf(" (%s/%s)", EnumName(g_strVolumeUnitNames, g.m_nUnitVolume),
                           EnumName(g_strTimeUnitNames, g.m_nUnitTime));
        break;
    case 3:
        suffix = " (" + TemperatureSymbol(config) + ")";
        break;
    case 4:
        suffix = " (cSt)";
        break;
    case 5:
        suffix = StrPrintf(" (%s)", EnumName(g_strDensityUnitNames, g.m_nUnitDensity));
        break;
    default:
        break;
    }
    return std::string(EnumName(g_szOutputModeNames, mode)) + suffix;
}

const char* AnalogOutputRangeWord(float low, float high, float value)
{
    // An inverted range (low above high) is judged the other way round: low 20, high 4 and value
    // 25 give "Underrange". Equal bounds take the first branch.
    if (low <= high)
    {
        if (value < low)
            return "Underrange";
        if (value > high)
            return "Overrange";
    }
    else
    {
        if (value > low)
            return "Underrange";
        if (value < high)
            return "Overrange";
    }
    // An empty word means the value is within range.
    return "";
}

void OPresentValuesForm::FillAnalogOutput(int labelId, int valueId, uint32_t mode, float low,
                                          float high, float value, const OConfigImage& config)
{
    std::string text;
    switch (mode)
    {
    case 1:
    case 2:
        text = StrPrintf("%.2f", static_cast<double>(value));
        break;
    case 3:
        text = StrPrintf("%.1f", static_cast<double>(value));
        break;
    case 4:
    case 5:
        text = StrPrintf("%.3f", static_cast<double>(value));
        break;
    default:
        break;
    }
    // For modes 1 to 5 an out-of-range word replaces the number; mode 0 and unknown modes leave
    // the value text empty.
    if (mode >= 1 && mode <= 5)
        if (const char* word = AnalogOutputRangeWord(low, high, value); *word)
            text = word;
    SetText(labelId, AnalogOutputLabel(config, mode));
    SetText(valueId, text);
}
