/*
 * Builds the present-values report as a sequence of titled tables filled from a unit's images.
 * BuildPresentValuesReport gathers the shared inputs once into an OContext: references to the
 * configuration, present values and current batch, the unit names, and the formatted pulse row. It
 * then appends the tables in a fixed order, one Add function per table. Only AddMeter writes back,
 * resetting an out-of-range flow direction in the batch image. FormatAnalogOutputText is public
 * and is also used by AddAnalogOutputs.
 */
#include "display/OPresentValuesReport.h"

#include "app/StrUtil.h"
#include "comm/OUnitSession.h"
#include "config/OConfigNames.h"
#include "config/OImages.h"
#include "config/Units.h"
#include "display/OPresentValuesForm.h"
#include "display/OPulseRow.h"
#include "report/ORptReport.h"

#include <cassert>
#include <cstring>

namespace
{

// A state flag shown through a two-entry table: any non-zero value is the second.
const char* StateLabel(const char* const (&names)[2], int32_t value)
{
    // Any non-zero value picks index 1, so -1 or 7 read like 1, and the index never leaves 0..1.
    return names[value != 0 ? 1 : 0];
}

// A single-argument StrPrintf; floats passed in are promoted to double.
std::string Fmt(const char* format, double value)
{
    return StrPrintf(format, value);
}

// Everything the tables share, taken once from the images.
struct OContext
{
    // The first four members are references into the session's images, so a context must not
    // outlive them. batch is non-const because AddMeter corrects the flow direction in place.
    // Members are aggregate-initialized in this declared order.
    const OUnitSession& unit;
    const OConfigImage& config;
    const OPresentValues& pv;
    OCurrentBatch& batch;
    std::string vol;         // volume unit name
    std::string time;        // time unit name
    int tempUnit;            // 0 C, 1 K, 2 F
    std::string tempLabel;   // its symbol
    std::string densityUnit; // density unit name
    // Formatted once, before any table is added, so AddBatchFlow, AddPulseTotals and AddFlowRates
    // share its label and texts.
    OPulseRow pulse;
};

std::string DisplayTemperature(const OContext& c, float celsius, const char* format)
{
    // Unlike the form, no near-zero correction.
    return Fmt(format, TemperatureFromBase(celsius, c.tempUnit));
}

void AddIdentification(ORptReport& report, const OContext& c)
{
    // Each row takes one value in column 0, the unit ID as a decimal; column 0 is left-aligned
    // because all its values are text.
    ORptTitledTable& t = AppendTable(report, "Identification", "", 3);
    t.SetRowLabel(0, "Company Name");
    t.SetRowLabel(1, "Meter Location");
    t.SetRowLabel(2, "Meter ID");
    t.SetRowLabel(3, "Unit ID");
    t.AddString(0, c.config.m_General.m_szCompanyName.Str());
    t.AddString(0, c.config.m_General.m_szMeterLocation.Str());
    t.AddString(0, c.config.m_General.m_szMeterId.Str());
    t.AddString(0, StrPrintf("%d", c.config.m_Communication.m_nUnitId));
    t.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

void AddBatchInformation(ORptReport& report, const OContext& c)
{
    const OBatchRecord& b = c.batch.m_Batch;
    ORptTitledTable& t = AppendTable(report, "Present Batch Information", "", 3);
    t.SetRowLabel(0, "Ticket Number");
    t.AddString(0, StrPrintf("%u", b.m_nTicket));
    // The ticket has no second part, so column 1 gets an empty string; in the rows below, column 0
    // holds the date and column 1 the time.
    t.AddString(1, "");
    t.SetRowLabel(1, "Start Time");
    t.AddString(0, FormatDate(b.m_tStart.m_nSeconds));
    t.AddString(1, FormatTime(b.m_tStart.m_nSeconds));
    t.SetRowLabel(2, "Current Time");
    t.AddString(0, FormatDate(c.pv.m_tCurrentTime.m_nSeconds));
    t.AddString(1, FormatTime(c.pv.m_tCurrentTime.m_nSeconds));
    // The profile number as it stands; a number without a profile has no name.
    const int n = c.config.m_Flow.m_nActiveProfile;
    t.SetRowLabel(3, "Meter Profile");
    // Shown 1-based: a stored 0 prints "1" with the first profile's name, and a stored -1 prints
    // "0" with no name.
    t.AddString(0, StrPrintf("%d", n + 1));
    t.AddString(1, n >= 0 && n < OConfigImage::kProfiles ? c.config.m_Profile[n].m_szName.Str()
                                                         : std::string());
}

void AddBatchAverages(ORptReport& report, const OContext& c)
{
    const OBatchRecord& b = c.batch.m_Batch;
    const uint32_t mode = c.config.m_Flow.m_nCompensation;
    ORptTitledTable& t = AppendTable(report, "Present Batch Averages", "", 3);
    // Rows are numbered as they are added. Mode 0 gives one row (temperature), mode 1 gives three
    // (temperature, kinematic viscosity, density), and any other mode gives two.
    int row = 0;
    t.SetRowLabel(row++, "Temperature");
    t.AddString(0, DisplayTemperature(c, b.m_fAvgTemperature, "%.1f  "));
    t.AddString(1, c.tempLabel);
    if (mode != 0)
    {
        t.SetRowLabel(row++, "Kinematic Viscosity");
        t.AddString(0, Fmt("%.3f", b.m_fAvgViscosity));
        t.AddString(1, "cSt");
    }
    if (mode == 1)
    {
        t.SetRowLabel(row++,
                      c.config.m_Viscometer.m_bCorrectedDensity ? "Corrected Density" : "Density");
        t.AddString(0, FormatDensity(c.config, b.m_fAvgDensity));
        t.AddString(1, c.densityUnit);
    }
}

void AddBatchFlow(ORptReport& report, const OContext& c)
{
    const OBatchRecord& b = c.batch.m_Batch;
    const OCfgFlow& flow = c.config.m_Flow;
    // The "\f" here, in AddFlowRates and in AddAnalogOutputs places the report's three page
    // breaks.
    ORptTitledTable& t = AppendTable(report, "Present Batch Flow Information\r\n", "\f", 3);
    t.SetRowLabel(0, "Raw Pulses");
    t.AddString(0, StrPrintf("%u    ", b.m_nForwardRaw));
    t.AddString(1, StrPrintf("%u    ", b.m_nReverseRaw));
    t.SetRowLabel(1, c.pulse.m_strLabel);
    t.AddString(0, c.pulse.m_strForwardBatch + "    ");
    t.AddString(1, c.pulse.m_strReverseBatch + "    ");
    // A pulse resolution of 0 gives volumes of 0 rather than infinity.
    float fwd = 0.0f;
    float rev = 0.0f;
    const float k = flow.m_fKFactor;
    // A K-factor within 1e-8 of zero counts as zero. Example: 2000 compensated forward pulses,
    // K-factor 100 and resolution 0.5 give 2000 / 100 / 0.5 = 40, shown "40.000".
    if ((k >= 1e-8f || k <= -1e-8f) && flow.m_fPulseResolution != 0.0f)
    {
        fwd =
            static_cast<float>(static_cast<double>(b.m_nForwardComp) / k / flow.m_fPulseResolution);
        rev =
            static_cast<float>(static_cast<double>(b.m_nReverseComp) / k / flow.m_fPulseResolution);
    }
    t.SetRowLabel(2, StrPrintf("Volume (%s)", c.vol.c_str()));
    t.AddString(0, Fmt("%.3f", fwd));
    t.AddString(1, Fmt("%.3f", rev));
    t.SetColumnCaption(0, "Forward");
    t.SetColumnCaption(1, "Reverse");
}

void AddStatus(ORptReport& report, const OContext& c)
{
    ORptTitledTable& t = AppendTable(report, "Status", "", 3);
    t.SetRowLabel(0, "No-Flow Condition");
    // A set flag shows "X" and a clear one a blank; the Weights & Measures row always shows one of
    // its two words.
    t.AddString(0, c.pv.m_bNoFlow != 0 ? "X" : "");
    t.SetRowLabel(1, "Reduced Op Mode");
    t.AddString(0, c.pv.m_bSerialOnly != 0 ? "X" : "");
    t.SetRowLabel(2, "Weights & Measures");
    t.AddString(0, c.pv.m_bWMWriteProtect != 0 ? "Unprotected" : "Protected");
    t.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

void AddMeter(ORptReport& report, OContext& c)
{
    const OCfgFlow& flow = c.config.m_Flow;
    const OCfgGeneral& g = c.config.m_General;
    ORptTitledTable& t = AppendTable(report, "Meter", "", 3);
    t.SetRowLabel(0, "Frequency");
    t.AddString(0, Fmt("%.2f", c.pv.m_fFrequency));
    // An invalid direction becomes Forward in the session's images, silently.
    if (static_cast<uint32_t>(c.batch.m_Batch.m_bReverse) > 1)
        c.batch.m_Batch.m_bReverse = 0;
    t.SetRowLabel(1, "Flow Direction");
    t.AddString(0, g_strDirectionNames[c.batch.m_Batch.m_bReverse]);
    t.SetRowLabel(2, "K-Factor");
    t.AddString(0, Fmt("%.5f", flow.m_fKFactor));
    t.SetRowLabel(3, "Pulse Resolution");
    t.AddString(0, Fmt("%.5f", flow.m_fPulseResolution));
    t.SetRowLabel(4, "Meter Diameter");
    // A length unit other than millimetres shows inches.
    if (g.m_nUnitLength == 1)
        t.AddString(0, Fmt("%.1f mm", static_cast<float>(g.m_fMeterDiameter * 25.4f)));
    else
        t.AddString(0, Fmt("%.3f in", g.m_fMeterDiameter));
}

void AddPulseTotals(ORptReport& report, const OContext& c)
{
    ORptTitledTable& t = AppendTable(report, "Non-Resettable Pulse Totals\r\n", "", 4);
    t.SetRowLabel(0, "Raw");
    // Totals are shown as 32-bit unsigned decimals. The second row's texts are empty when the
    // pulse row has no values.
    t.AddString(0, StrPrintf("%u", static_cast<uint32_t>(c.batch.m_nForwardTotal)));
    t.AddString(1, StrPrintf("%u", static_cast<uint32_t>(c.batch.m_nReverseTotal)));
    t.SetRowLabel(1, c.pulse.m_strLabel);
    t.AddString(0, c.pulse.m_strForwardTotal);
    t.AddString(1, c.pulse.m_strReverseTotal);
    t.SetColumnCaption(0, "Forward");
    t.SetColumnCaption(1, "Reverse");
    t.SetColumnPrecision(0, 2, RPT_FIXED);
    t.SetColumnPrecision(1, 2, RPT_FIXED);
}

void AddFlowRates(ORptReport& report, const OContext& c)
{
    ORptTitledTable& t = AppendTable(
        report, StrPrintf("Flow Rates (%s/%s)\r\n", c.vol.c_str(), c.time.c_str()), "\f", 4);
    t.SetRowLabel(0, "Raw");
    // Rates are stored in hundredths: 12345 shows as "123.45".
    t.AddString(0, Fmt("%.2f", c.pv.m_nFlowRate / 100.0));
    t.AddString(1, Fmt("%.2f", c.pv.m_nAvgFlowRate / 100.0));
    t.SetRowLabel(1, c.pulse.m_strLabel);
    t.AddString(0, c.pulse.m_strRate);
    t.AddString(1, c.pulse.m_strAvgRate);
    t.SetColumnCaption(0, "Instantaneous");
    t.SetColumnCaption(1, "Average");
    t.SetColumnPrecision(0, 2, RPT_FIXED);
    t.SetColumnPrecision(1, 2, RPT_FIXED);
}

void AddCompensation(ORptReport& report, const OContext& c)
{
    const uint32_t mode = c.config.m_Flow.m_nCompensation;
    const OCfgViscometer& visc = c.config.m_Viscometer;
    ORptTitledTable& t = AppendTable(report, "Compensation", "", 3);
    int row = 0;
    // Writes the label, value and optional unit at the current row, then advances it, so the rows
    // shown depend only on which add calls run. A null unit leaves column 1 of that row unset.
    auto add = [&t, &row](const std::string& label, const std::string& value, const char* unit)
    {
        t.SetRowLabel(row, label);
        t.SetString(0, row, value);
        if (unit)
            t.SetString(1, row, unit);
        ++row;
    };
    // Mode 0 gives Temperature, Default Density, Default Dynamic Viscosity, Compensation Factor
    // and Reynolds Number. Mode 1 gives Temperature, Density, Dynamic Viscosity, Kinematic
    // Viscosity and the last two. Any other mode gives Temperature, Kinematic Viscosity and the
    // last two.
    add("Temperature", DisplayTemperature(c, c.pv.m_fTemperature, "%.1f    "), c.tempLabel.c_str());
    if (mode == 1)
    {
        add(visc.m_bCorrectedDensity ? "Corrected Density" : "Density",
            FormatDensity(c.config, c.pv.m_fDensity) + "  ", c.densityUnit.c_str());
        add("Dynamic Viscosity", Fmt("%.3f  ", c.pv.m_fDynamicViscosity), "cP");
    }
    if (mode != 0)
        add("Kinematic Viscosity", Fmt("%.3f  ", c.pv.m_fViscosity), "cSt");
    if (mode == 0)
    {
        add("Default Density", FormatDensity(c.config, visc.m_fDefaultDensity) + "  ",
            c.densityUnit.c_str());
        add("Default Dynamic Viscosity", Fmt("%.3f  ", visc.m_fDefaultViscosity), "cP");
    }
    add("Compensation Factor", Fmt("%.5f", c.pv.m_fViscosityCorrection), nullptr);
    add("Reynolds Number", Fmt("%.2f", c.pv.m_dReynolds), nullptr);
    t.SetColumnAlignment(1, RPT_ALIGN_LEFT);
}

void AddIOStates(ORptReport& report, const OContext& c)
{
    const OCfgIO& io = c.config.m_IO;
    ORptTitledTable& t = AppendTable(report, "I/O States", "", 3);
    t.SetRowLabel(0, EnumName(g_szInputFunctionNames, io.m_nInputMap[0]));
    t.AddString(0, StateLabel(g_strInputStateNames, c.pv.m_bStatusInput[0]));
    // With compensation mode 1 the second input is labelled as the viscometer input, and its state
    // is left blank rather than read from m_bStatusInput[1].
    if (c.config.m_Flow.m_nCompensation == 1)
    {
        t.SetRowLabel(1, "Viscometer Input");
        t.AddString(0, "");
    }
    else
    {
        t.SetRowLabel(1, EnumName(g_szInputFunctionNames, io.m_nInputMap[1]));
        t.AddString(0, StateLabel(g_strInputStateNames, c.pv.m_bStatusInput[1]));
    }
    t.SetRowLabel(2, EnumName(g_szInputFunctionNames, io.m_nInputMap[2]));
    t.AddString(0, StateLabel(g_strInputStateNames, c.pv.m_bStatusInput[2]));
    t.SetRowLabel(3, "Output 1");
    t.AddString(0, StateLabel(g_strOutputStateNames, c.pv.m_bStatusOutput[0]));
    t.SetRowLabel(4, "Output 2");
    t.AddString(0, StateLabel(g_strOutputStateNames, c.pv.m_bStatusOutput[1]));
    t.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

void AddAnalogInput(ORptReport& report, const OContext& c)
{
    const OCfgAnalogInput& in = c.config.m_IO.m_Input;
    ORptTitledTable& t = AppendTable(report, "4 to 20 ma Input", "", 3);
    // Mode 0 shows a single "Disabled" row with an empty value; any other mode shows the reading
    // with three decimals.
    if (in.m_nMode != 0)
    {
        // An empty label leaves the row unlabelled.
        t.SetRowLabel(0, in.m_szLabel.Str());
        t.AddFloat(0, c.pv.m_f4To20Input);
        t.SetColumnPrecision(0, 3, RPT_FIXED);
    }
    else
    {
        t.SetRowLabel(0, "Disabled");
        t.AddString(0, "");
    }
}

void AddAnalogOutputs(ORptReport& report, const OContext& c)
{
    ORptTitledTable& t = AppendTable(report, "4 to 20 ma Outputs", "\f", 3);
    // One row per output. Each row takes its range from the configuration and its value from the
    // present values, and FormatAnalogOutputText supplies the label and text.
    for (int i = 0; i < 2; ++i)
    {
        const OCfgAnalogOutput& out = c.config.m_IO.m_Output[i];
        std::string label;
        std::string text;
        FormatAnalogOutputText(c.unit, i, out.m_fLow, out.m_fHigh, c.pv.m_f4To20Output[i], label,
                               text);
        t.SetRowLabel(i, label);
        t.AddString(0, text);
    }
}

void AddViscometer(ORptReport& report, const OContext& c)
{
    ORptTitledTable& t = AppendTable(report, "Viscometer", "", 3);
    t.SetRowLabel(0, "Ta");
    t.AddString(0, StrPrintf("%u    ", static_cast<uint32_t>(c.pv.m_nTa)));
    t.SetRowLabel(1, "Tb");
    t.AddString(0, StrPrintf("%u    ", static_cast<uint32_t>(c.pv.m_nTb)));
    t.SetRowLabel(2, "Quality Factor");
    t.AddString(0, Fmt("%.3f", c.pv.m_fQualityFactor));
}

void AddAlarms(ORptReport& report, const OContext& c)
{
    const OBatchRecord& b = c.batch.m_Batch;
    ORptTitledTable& t = AppendTable(report, "Alarm Status\r\n", "", 3);
    int row = 0;
    // One row per map entry, in the map's order rather than AlarmRowsTopDown's, labelled by the
    // bit's name. Example: bit 3 set only in m_dwAlarms gives a blank under L and an X under I.
    for (const OAlarmCheckRow& alarm : g_AlarmCheckMap)
    {
        const uint32_t bit = 1u << alarm.m_nBit;
        t.SetRowLabel(row++, g_szAlarmBitNames[alarm.m_nBit]);
        t.AddString(0, (b.m_dwLatchedAlarms & bit) ? "X" : "");
        t.AddString(1, (b.m_dwAlarms & bit) ? "X" : "");
    }
    t.SetColumnCaption(0, "L");
    t.SetColumnCaption(1, "I");
}

} // namespace

void FormatAnalogOutputText(const OUnitSession& unit, int index, float low, float high, float value,
                            std::string& label, std::string& text)
{
    // Both outputs are cleared first, so an index other than 0 or 1 returns two empty strings.
    label.clear();
    text.clear();
    if (index < 0 || index > 1)
        return;
    const OConfigImage& config = unit.Images().m_Config;
    const uint32_t mode = config.m_IO.m_Output[index].m_nMode;
    // Modes 1 and 2 use two decimals, mode 3 one, and modes 4 and 5 three. Any other mode leaves
    // the text empty but still gets a label below.
    switch (mode)
    {
    case 1:
    case 2:
        text = Fmt("%.2f ", value);
        break;
    case 3:
        text = Fmt("%.1f  ", value);
        break;
    case 4:
    case 5:
        text = Fmt("%.3f", value);
        break;
    default:
        break;
    }
    if (mode >= 1 && mode <= 5)
        if (const char* word = AnalogOutputRangeWord(low, high, value); *word)
            text = word;
    label = AnalogOutputLabel(config, mode);
}

void BuildPresentValuesReport(OUnitSession& unit, ORptReport& report)
{
    OImages& images = unit.Images();
    const OConfigImage& config = images.m_Config;
    const OCfgGeneral& g = config.m_General;
    // The initializers must follow OContext's member order. The pulse row is formatted here,
    // before AddMeter can change the batch image.
    OContext c{unit,
               config,
               images.m_PresentValues,
               images.m_CurrentBatch,
               EnumName(g_strVolumeUnitNames, g.m_nUnitVolume),
               EnumName(g_strTimeUnitNames, g.m_nUnitTime),
               TemperatureUnit(config),
               TemperatureSymbol(config),
               EnumName(g_strDensityUnitNames, g.m_nUnitDensity),
               FormatPulseRow(config, images.m_PresentValues, images.m_CurrentBatch)};

    // Each call appends one table, so this call order is the order of the tables in the report.
    AddIdentification(report, c);
    AddBatchInformation(report, c);
    AddBatchAverages(report, c);
    AddBatchFlow(report, c);
    AddStatus(report, c);
    AddMeter(report, c);
    AddPulseTotals(report, c);
    AddFlowRates(report, c);
    AddCompensation(report, c);
    AddIOStates(report, c);
    AddAnalogInput(report, c);
    AddAnalogOutputs(report, c);
    AddViscometer(report, c);
    AddAlarms(report, c);
}
