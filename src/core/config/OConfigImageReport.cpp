// The configuration report: every section appends its tables to a
// report container of the report engine.
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"
#include "report/ORptReport.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{

// Unless a table says otherwise its top margin is 3.
constexpr int kTopMargin = 3;

// Appends a table with caption and footer and gives it a top margin.
ORptTitledTable& NewTable(ORptReport& report, const std::string& caption,
                          const std::string& footer = "", int topMargin = kTopMargin)
{
    return AppendTable(report, caption, footer, topMargin);
}

// A table with a caption and no rows, used as a section title.
void AddHeading(ORptReport& report, const std::string& caption, int topMargin = kTopMargin)
{
    // The table this returns is dropped on purpose: with no rows, only its caption prints, so it
    // serves as a section title such as "GENERAL" or "FLOW".
    NewTable(report, caption, "", topMargin);
}

// Labels rows 0.. of a table.
void SetRowLabels(ORptTable& table, std::initializer_list<const char*> labels)
{
    // Labels go to consecutive rows starting at 0, in list order. So the list must match the order
    // in which the caller later adds values to a column: five labels name rows 0 to 4, and the
    // first value added lands beside the first label.
    int row = 0;
    for (const char* label : labels)
        table.SetRowLabel(row++, label);
}

// "(Flow Rate = gal/min)" in the units of the image.
std::string FlowRateUnitText(const OConfigImage& image)
{
    // Only the unit names are looked up here: the volume name is indexed by m_nUnitVolume and the
    // short time name by m_nUnitTime. The profile's look-up and fit-point captions both use this
    // text, so those tables always name the units the flow column is converted to.
    return StrPrintf("(Flow Rate = %s/%s)",
                     EnumName(g_szUnitVolumeNames, image.m_General.m_nUnitVolume),
                     FlowTimeShortName(image.m_General.m_nUnitTime));
}

// The Reynolds number of a calibration point, 0 when the meter diameter or the
// viscosity is 0.
double PointReynolds(const OConfigImage& image, float flowBblPerHour, float viscosity)
{
    // The diameter is kept in inches and the flow in barrels per hour. This guard means
    // ReynoldsNumber is never called with a zero diameter or a zero viscosity; such points show 0
    // in the Reynolds column instead.
    double diameter = image.m_General.m_fMeterDiameter;
    if (diameter == 0 || viscosity == 0)
        return 0;
    return ReynoldsNumber(flowBblPerHour, diameter, viscosity);
}

// The alarm conditions of the output contact tables, in report order.
constexpr int kContactAlarmBits[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 18,
                                     19, 14, 15, 16, 23, 22, 24, 29, 25, 26, 27, 28, 17, 30};
// The table holds 29 bits, not in numeric order: 18 and 19 come before 14, and 17 comes near the
// end. Bits 20, 21 and 31 are not listed, so they never appear in a contact table. Adding an entry
// means updating this count.
static_assert(sizeof kContactAlarmBits / sizeof kContactAlarmBits[0] == 29);

// "Missing Pulse A" -> "missing Pulse A"; "RAM Failed Self-Test" stays.
std::string ContactAlarmName(int bit)
{
    // The bit indexes g_szAlarmBitNames directly. Only a name whose first letter is upper case and
    // whose second is lower case is lowered, so acronyms keep their capitals and a one-letter name
    // is left alone.
    std::string name = g_szAlarmBitNames[bit];
    if (name.size() > 1 && std::isupper(static_cast<unsigned char>(name[0])) &&
        std::islower(static_cast<unsigned char>(name[1])))
        name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
}

} // namespace

// ---- general ------------------------------------------------------------------

void OCfgGeneral::Report(ORptReport& report, const OConfigImage& image) const
{
    // The trailing line break in the caption gives the heading an extra blank line that the other
    // section headings do not get.
    AddHeading(report, "GENERAL\r\n");

    // The five labels must stay in the same order as the five AddString calls below. The Unit ID
    // row comes from the communication section, which is one reason Report receives the whole
    // image.
    ORptTitledTable& ident = NewTable(report, "Identification");
    SetRowLabels(ident,
                 {"Firmware Version", "Company Name", "Meter Location", "Meter ID", "Unit ID"});
    // The firmware revision is stored in hundredths, so 123 prints as "1.23". The default of 9999
    // prints as "99.99".
    ident.AddString(0, StrPrintf("%.2f", m_nFirmwareRevision / 100.0));
    ident.AddString(0, m_szCompanyName.Str());
    ident.AddString(0, m_szMeterLocation.Str());
    ident.AddString(0, m_szMeterId.Str());
    ident.AddString(0, StrPrintf("%d", image.m_Communication.m_nUnitId));
    ident.SetColumnAlignment(0, RPT_ALIGN_LEFT);

    ORptTitledTable& units = NewTable(report, "Units");
    // The row order here (Volume, Time, Temperature, Density, Length) differs from the field order
    // in the section; only the label list and the AddString calls need to agree.
    SetRowLabels(units, {"Volume", "Time", "Temperature", "Density", "Length"});
    units.AddString(0, EnumName(g_szUnitVolumeNames, m_nUnitVolume));
    units.AddString(0, EnumName(g_szUnitTimeNames, m_nUnitTime));
    units.AddString(0, EnumName(g_szUnitTemperatureNames, m_nUnitTemperature));
    units.AddString(0, EnumName(g_szUnitDensityNames, m_nUnitDensity));
    units.AddString(0, EnumName(g_szUnitLengthNames, m_nUnitLength));
    units.SetColumnAlignment(0, RPT_ALIGN_LEFT);

    ORptTitledTable& info = NewTable(report, "Information");
    SetRowLabels(info, {"Max Input Frequency", "Max Output Frequency", "Meter Diameter",
                        "Number of Blades"});
    // Numbers go in column 0 and their unit in column 1. A high-speed meter shows 2 kHz for both
    // input and output; otherwise the input is 200 Hz and the output 2000 Hz.
    const char* frequencyUnit = m_bHighSpeed ? "kHz" : "Hz";
    info.AddString(0, StrPrintf("%d    ", m_bHighSpeed ? 2 : 200));
    info.AddString(0, StrPrintf("%d    ", m_bHighSpeed ? 2 : 2000));
    info.AddString(1, frequencyUnit);
    info.AddString(1, frequencyUnit);
    // A length unit other than mm shows inches, the
    // unit the diameter is kept in.
    if (m_nUnitLength == 1)
    {
        // A length unit of 1 converts the stored inches to millimetres, so a 1.0 inch meter shows
        // "25.4" with "mm". The trailing spaces pad the number the same way as the other rows of
        // this table.
        info.AddString(0, StrPrintf("%.1f    ", m_fMeterDiameter * 25.4));
        info.AddString(1, "mm");
    }
    else
    {
        info.AddString(0, StrPrintf("%.3f    ", static_cast<double>(m_fMeterDiameter)));
        info.AddString(1, "in");
    }
    info.AddString(0, StrPrintf("%d    ", m_nBlades));
    // The footer starts with a blank line and then adds each flag that is on as an indented line.
    // It always ends with a form feed, so the flow section starts on a new page.
    std::string footer = "\r\n";
    if (m_bWMWriteProtect)
        footer += info.IndentText() + "Weights and measures write protection on\r\n";
    if (m_bLoadPrinter)
        footer += info.IndentText() + "KLX load printer installed\r\n";
    footer += "\f";
    info.SetFooter(footer);
}

// ---- flow ---------------------------------------------------------------------

void OCfgFlow::Report(ORptReport& report, const OConfigImage&) const
{
    AddHeading(report, "FLOW");

    ORptTitledTable& freq = NewTable(report, "Frequencies");
    SetRowLabels(freq,
                 {"No Flow Frequency", "Maximum Delta Frequency", "Maximum Output Slew Rate"});
    // Both frequencies are stored in hundredths of a hertz: the default of 50 prints as "0.50".
    // The slew rate on the next line is printed as stored.
    freq.AddString(0, StrPrintf("%.2f", m_nMinFrequency / 100.0));
    freq.AddString(0, StrPrintf("%.2f", m_nMaxDeltaFrequency / 100.0));
    freq.AddString(0, StrPrintf("%d   ", m_nMaxFrequencyChange));

    ORptTitledTable& factors = NewTable(report, "Factors");
    SetRowLabels(factors, {"K-Factor", "Pulse Resolution", "Max K-Factor Percent Change"});
    factors.AddString(0, StrPrintf("%.5f", static_cast<double>(m_fKFactor)));
    factors.AddString(0, StrPrintf("%.5f", static_cast<double>(m_fPulseResolution)));
    // The percent sign is appended after the padded number, so it lines up to the right of the
    // value.
    factors.AddString(0, StrPrintf("%.1f  ", static_cast<double>(m_fMaxKFactorChange)) + " %");

    // The "\f" footer ends the page after the Modes table.
    ORptTitledTable& modes = NewTable(report, "Modes", "\f");
    SetRowLabels(modes, {"Active Meter Profile", "Compensation Type", "Bidirectional Mode",
                         "Pickup Coil Connection", "Dual Pulse Security"});
    // The active profile is stored zero-based but shown one-based, so 0 prints as "1". This
    // matches the "METER PROFILE n" captions.
    modes.AddString(0, StrPrintf("%d", m_nActiveProfile + 1));
    modes.AddString(0, EnumName(g_szCompensationNames, m_nCompensation));
    modes.AddString(0, EnumName(g_szBidirectionalNames, m_nBidirectional));
    modes.AddString(0, EnumName(g_szPickupCoilNames, m_nPickupCoils));
    modes.AddString(0, m_bCoilSwitching ? "On" : "Off");
    modes.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

// ---- I/O ----------------------------------------------------------------------

void OCfgIO::Report(ORptReport& report, const OConfigImage& image) const
{
    AddHeading(report, "DIGITAL I/O");

    // Both contact tables are created before the loop, so both always print, even when no alarm is
    // mapped. Only the second one ends the page.
    ORptTitledTable* contact[2] = {&NewTable(report, "Output Contact #1 Configuration"),
                                   &NewTable(report, "Output Contact #2 Configuration", "\f")};
    bool hasLines[2] = {false, false};
    for (int bit : kContactAlarmBits)
    {
        uint32_t mask = 1u << bit;
        // A bit set in neither contact's latched or instant map is skipped. Its name is built once
        // and then shared by both contacts.
        if (!((m_dwLatchedMap[0] | m_dwInstantMap[0] | m_dwLatchedMap[1] | m_dwInstantMap[1]) &
              mask))
            continue;
        std::string name = ContactAlarmName(bit);
        for (int c = 0; c < 2; ++c)
        {
            // When the same bit is both latched and instant on one contact, only the "Latched"
            // line is shown.
            if (m_dwLatchedMap[c] & mask)
                contact[c]->AddString(0, "Latched " + name);
            else if (m_dwInstantMap[c] & mask)
                contact[c]->AddString(0, "Instantaneous " + name);
            else
                continue;
            hasLines[c] = true;
        }
    }
    // A contact with no lines gets "None". The left alignment is applied only when the column
    // holds alarm lines.
    for (int c = 0; c < 2; ++c)
    {
        if (hasLines[c])
            contact[c]->SetColumnAlignment(0, RPT_ALIGN_LEFT);
        else
            contact[c]->AddString(0, "None");
    }

    ORptTitledTable& pulse = NewTable(report, "Pulse Output Configuration");
    SetRowLabels(pulse, {"#1", "#2"});
    for (int i = 0; i < 2; ++i)
    {
        // Each pulse output adds one row: its source name in column 0 and its mode name in column
        // 1.
        pulse.AddString(0, EnumName(g_szPulseSourceNames, m_nPulseSource[i]));
        pulse.AddString(1, EnumName(g_szPulseModeNames, m_nPulseMode[i]));
    }
    pulse.SetColumnCaption(0, "Source");
    pulse.SetColumnAlignment(0, RPT_ALIGN_LEFT);
    pulse.SetColumnCaption(1, "Mode");

    ORptTitledTable& inputs = NewTable(report, "Input Contact Mode Configuration");
    SetRowLabels(inputs, {"#1", "#2", "#3"});
    for (int i = 0; i < 3; ++i)
    {
        // When compensation type 1 is selected, the stored m_nInputMap[1] is not shown at all; the
        // row always reads "Viscometer Input".
        if (i == 1 && image.m_Flow.m_nCompensation == 1) // input #2 carries the viscometer
            inputs.AddString(0, "Viscometer Input");
        else
            inputs.AddString(0, EnumName(g_szInputMapNames, m_nInputMap[i]));
    }
    inputs.SetColumnAlignment(0, RPT_ALIGN_LEFT);

    // The caption carries three line breaks to leave space before the table. The "\f" footer ends
    // the I/O pages.
    ORptTitledTable& analog = NewTable(report, "4 TO 20\r\n\r\n\r\n", "\f");
    SetRowLabels(analog, {"Mode", "Low Eng.", "High Eng.", "Gain", "Offset"});
    // This fills rows 1 to 4 of one column with %.3f text, in label order: low, high, gain,
    // offset. It must run after that column's Mode string has filled row 0.
    auto addValues = [&](int col, float low, float high, float gain, float offset)
    {
        for (float value : {low, high, gain, offset})
            analog.AddString(col, StrPrintf("%.3f", static_cast<double>(value)));
    };
    // The two outputs fill columns 0 and 1, and the input fills column 2. The outputs' m_fCalValue
    // and the input's m_bCalibrating are not reported.
    for (int i = 0; i < 2; ++i)
    {
        const OCfgAnalogOutput& out = m_Output[i];
        analog.AddString(i, EnumName(g_szAnalogOutputModeNames, out.m_nMode));
        addValues(i, out.m_fLow, out.m_fHigh, out.m_fGain, out.m_fOffset);
    }
    // For mode 1, %8s right-aligns the label to eight characters, so a short label lines up with
    // the mode names in the other columns.
    if (m_Input.m_nMode == 1) // Generic: the input's own label
        analog.AddString(2, StrPrintf("%8s", m_Input.m_szLabel.Str().c_str()));
    else
        analog.AddString(2, EnumName(g_szAnalogInputModeNames, m_Input.m_nMode));
    addValues(2, m_Input.m_fLow, m_Input.m_fHigh, m_Input.m_fGain, m_Input.m_fOffset);
    analog.SetColumnCaption(0, "Output 1");
    analog.SetColumnCaption(1, "Output 2");
    analog.SetColumnCaption(2, "Input");
}

// ---- viscometer (the engine's default top margin of 1) --------------------------

void OCfgViscometer::Report(ORptReport& report, const OConfigImage&) const
{
    // Every viscometer table, including its heading, uses this top margin of 1 instead of the
    // usual 3.
    constexpr int kTop = 1;
    AddHeading(report, "VISCOSITY", kTop);

    ORptTitledTable& density = NewTable(report, "Density Constants", "", kTop);
    SetRowLabels(density, {"K0", "K1", "K2", "K18", "K19"});
    for (float k : {m_fK0, m_fK1, m_fK2, m_fK18, m_fK19})
        density.AddFloat(0, k);
    // All five density constants print in exponent form with a precision of 7.
    density.SetColumnPrecision(0, 7, RPT_EXPONENT);
    density.SetFooter("\r\n" + density.IndentText() +
                      (m_bCorrectedDensity ? "Using Temperature Corrected Density"
                                           : "Not Using Temperature Corrected Density"));

    // Column col takes index range + col of each V array. Range 0 therefore shows indices 0 and 1
    // (Ultra Low and Low), and range 2 shows indices 2 and 3 (Medium and High).
    auto rangeTable = [&](const std::string& caption, const std::string& footer, int range,
                          const char* head0, const char* head1)
    {
        ORptTitledTable& table = NewTable(report, caption, footer, kTop);
        SetRowLabels(table, {"V0", "V1", "V2"});
        for (int col = 0; col < 2; ++col)
        {
            table.AddFloat(col, m_fV0[range + col]);
            table.AddFloat(col, m_fV1[range + col]);
            table.AddFloat(col, m_fV2[range + col]);
            table.SetColumnPrecision(col, 7, RPT_EXPONENT);
        }
        table.SetColumnCaption(0, head0);
        table.SetColumnCaption(1, head1);
    };
    rangeTable("Viscometer Range Constants\r\n", "", 0, "Ultra Low", "Low");
    // The second range table has an empty caption, so it reads as a continuation of the first. Its
    // "\f" footer ends the page before the scaling factors.
    rangeTable("", "\f", 2, "Medium", "High");

    ORptTitledTable& scaling = NewTable(report, "Scaling Factors", "", kTop);
    SetRowLabels(scaling, {"V", "Kd", "U"});
    for (float s : {m_fVScale, m_fKdScale, m_fUScale})
        scaling.AddFloat(0, s);
    scaling.SetColumnPrecision(0, 7, RPT_EXPONENT);
}

// ---- temperature and the defaults table ---------------------------------------

void OCfgTemperature::Report(ORptReport& report, const OConfigImage& image) const
{
    // This section has no heading of its own. It follows directly after the viscometer scaling
    // factors.
    ORptTitledTable& temp = NewTable(report, "Temperature");
    SetRowLabels(temp, {"Calibration Offset", "Sensor Type"});
    temp.AddString(0, StrPrintf("%.3f", static_cast<double>(m_fCalOffset)));
    temp.AddString(0, EnumName(g_szSensorTypeNames, m_nSensorType));

    // Defaults: the default temperature of this section, viscosity and density
    // of the viscometer section, in the image's display units.
    ORptTitledTable& defaults = NewTable(report, "Defaults", "\f");
    SetRowLabels(defaults, {"Temperature", "Kinematic Viscosity", "Density"});
    std::string densityUnit;
    // FormatDensity turns the viscometer's default density (kept in kg/m3) into display text and
    // also fills in the unit name, which goes in column 1 of the Density row.
    std::string density = FormatDensity(image, image.m_Viscometer.m_fDefaultDensity, &densityUnit);
    // The default temperature is kept in degrees C and converted to the image's temperature unit.
    // The Point temperatures of a profile are converted the same way.
    defaults.AddFloat(0, TemperatureFromBase(m_fDefaultTemperature, TemperatureUnit(image)));
    defaults.AddFloat(0, image.m_Viscometer.m_fDefaultViscosity);
    defaults.AddFloat(0,
                      static_cast<float>(std::atof(density.c_str()))); // the "%.3f" text read back
    // Fixed precision 3 applies to all three defaults, so the density shows the same three
    // decimals its text had.
    defaults.SetColumnPrecision(0, 3, RPT_FIXED);
    defaults.AddString(1, TemperatureSymbol(image));
    defaults.AddString(1, "cSt");
    defaults.AddString(1, densityUnit);
    defaults.SetColumnAlignment(1, RPT_ALIGN_LEFT);
}

// ---- alarm limits -------------------------------------------------------------

void OCfgAlarmLimits::Report(ORptReport& report, const OConfigImage&) const
{
    // The alarm limits have no separate heading; the caption itself carries the three line breaks.
    ORptTitledTable& limits = NewTable(report, "ALARM LIMITS\r\n\r\n\r\n");
    SetRowLabels(limits, {"Input Frequency", "Temperature", "Kinematic Viscosity", "Flow",
                          "Compensated Flow", "4 to 20 ma Input"});
    // Frequencies in hertz; temperatures stay in degrees Celsius.
    limits.AddFloat(0, m_nMinFrequency / 100.0f);
    // Both frequency limits are stored in hundredths of a hertz: 6000 becomes 60.00 Hz.
    limits.AddFloat(1, m_nMaxFrequency / 100.0f);
    // The pairs must stay in the same order as the row labels after "Input Frequency". Each pair
    // fills the Minimum and Maximum columns of one row.
    const float pairs[][2] = {{m_fMinTemperature, m_fMaxTemperature},
                              {m_fMinViscosity, m_fMaxViscosity},
                              {m_fMinFlow, m_fMaxFlow},
                              {m_fMinCompFlow, m_fMaxCompFlow},
                              {m_fMin4To20, m_fMax4To20}};
    for (const auto& pair : pairs)
    {
        limits.AddFloat(0, pair[0]);
        limits.AddFloat(1, pair[1]);
    }
    limits.SetColumnCaption(0, "Minimum");
    limits.SetColumnCaption(1, "Maximum");
    limits.SetColumnPrecision(0, 3, RPT_FIXED);
    limits.SetColumnPrecision(1, 3, RPT_FIXED);
}

// ---- communication ------------------------------------------------------------

void OCfgCommunication::Report(ORptReport& report, const OConfigImage&) const
{
    // The "\f" footer ends the page, so the profiles that follow start on a new page.
    ORptTitledTable& comm = NewTable(report, "VORN COMMUNICATION", "\f");
    SetRowLabels(comm, {"Unit ID", "Modbus Type", "Baud Rate", "Parity", "RTS Delay"});
    // The Unit ID is printed from the same field that the General Identification table shows. With
    // the default it reads "255".
    comm.AddString(0, StrPrintf("%d", m_nUnitId));
    comm.AddString(0, EnumName(g_szProtocolNames, m_nProtocol));
    comm.AddString(0, EnumName(g_szBaudRateNames, m_nBaudRate));
    comm.AddString(0, EnumName(g_szParityNames, m_nParity));
    comm.AddString(0, StrPrintf("%d", m_nRtsDelay));
    comm.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

// ---- meter profiles -------------------------------------------------------------

void OCfgProfile::Report(ORptReport& report, int profileIndex, const OConfigImage& image) const
{
    // Coefficients.
    std::string caption = StrPrintf("METER PROFILE %d", profileIndex + 1);
    // The name is appended only when its first character is not NUL, so an unnamed profile's
    // caption is just "METER PROFILE n".
    if (m_szName[0] != '\0')
        caption += ":  " + m_szName.Str();
    caption += "\r\n";
    // Profile index 0 prints as "METER PROFILE 1". Its coefficient table uses a top margin of 1.
    ORptTitledTable& coeff = NewTable(report, caption, "", 1);
    SetRowLabels(coeff, {"A", "B", "C", "D", "E", "F", "G", "H"});
    // The eight coefficients each way fill rows A to H. Forward values go in column 0 and reverse
    // values in column 1, both in exponent form with 14 digits.
    for (int i = 0; i < 8; ++i)
    {
        coeff.AddDouble(0, m_dForward[i]);
        coeff.AddDouble(1, m_dReverse[i]);
    }
    coeff.SetColumnCaption(0, "Forward Coefficients");
    coeff.SetColumnCaption(1, "Reverse Coefficients");
    coeff.SetColumnPrecision(0, 14, RPT_EXPONENT);
    coeff.SetColumnPrecision(1, 14, RPT_EXPONENT);

    // Reynolds number limits: one row of six columns.
    ORptTitledTable& limits = NewTable(report, "Reynolds Number Limits", "", 2);
    // This is a single row: the text labels sit in columns 0, 2 and 4, and the numbers in columns
    // 1, 3 and 5. That is why precision is set only on the odd columns.
    limits.AddString(0, "Low:");
    limits.AddDouble(1, m_dReLow);
    limits.AddString(2, "High:");
    limits.AddDouble(3, m_dReHigh);
    limits.AddString(4, "Fault:");
    limits.AddDouble(5, m_dReFault);
    for (int col : {1, 3, 5})
        limits.SetColumnPrecision(col, 3, RPT_FIXED);

    // Viscosity compensation: data points or constants.
    if (m_bUseViscosityPoints)
    {
        // Each calibration point is one column, with temperature in row 0 and viscosity in row 1.
        // Column 2 holds the unit of each row.
        ORptTitledTable& points = NewTable(report, "Viscosity vs. Temperature Data Points", "", 2);
        SetRowLabels(points, {"Temperature", "Kinematic Viscosity"});
        int unit = TemperatureUnit(image);
        for (int col = 0; col < 2; ++col)
        {
            points.AddFloat(col, TemperatureFromBase(m_fCalTemperature[col], unit));
            points.AddFloat(col, m_fCalViscosity[col]);
            points.SetColumnPrecision(col, 3, RPT_FIXED);
        }
        points.SetColumnCaption(0, "Point 1");
        points.SetColumnCaption(1, "Point 2");
        points.AddString(2, TemperatureSymbol(image));
        points.AddString(2, "cSt");
        points.SetColumnAlignment(2, RPT_ALIGN_LEFT);
    }
    else
    {
        // The constants table is also a single row of label and value cells. Column 2 is widened
        // to 10 so that "B: " stands clear of the A value.
        ORptTitledTable& constants = NewTable(report, "Viscosity Compensation Constants", "", 2);
        constants.AddString(0, "A: ");
        constants.AddDouble(1, m_dConstA);
        constants.AddString(2, "B: ");
        constants.SetColumnWidth(2, 10);
        constants.AddDouble(3, m_dConstB);
        constants.SetColumnPrecision(1, 14, RPT_EXPONENT);
        constants.SetColumnPrecision(3, 14, RPT_EXPONENT);
    }

    // Reynolds number look-up points.
    const uint32_t volume = image.m_General.m_nUnitVolume;
    const uint32_t time = image.m_General.m_nUnitTime;
    ORptTitledTable& lookup =
        NewTable(report, "Reynolds Number Look-Up Points - " + FlowRateUnitText(image), "\f", 2);
    // There are eleven rows: i = 0 to 9 are labelled "Low 1" to "Low 10", and i = 10 is "High 1".
    // The flow column is converted to display units, but the Reynolds number is computed from the
    // stored barrels-per-hour value.
    for (int i = 0; i < kLookupPoints; ++i)
    {
        const OLookupPoint& point = m_Lookup[i];
        lookup.SetRowLabel(i, i < 10 ? StrPrintf("Low %d", i + 1) : std::string("High 1"));
        lookup.AddFloat(0, point.m_fKFactor);
        lookup.AddFloat(1, point.m_fViscosity);
        lookup.AddDouble(2, FlowFromBase(point.m_fFlowRate, volume, time));
        lookup.AddDouble(3, PointReynolds(image, point.m_fFlowRate, point.m_fViscosity));
    }
    lookup.SetColumnCaption(0, "K-Factor");
    lookup.SetColumnCaption(1, "Viscosity");
    lookup.SetColumnCaption(2, "Flow Rate");
    lookup.SetColumnCaption(3, "Reynolds Number");
    lookup.SetColumnPrecision(0, 3, RPT_FIXED);
    lookup.SetColumnPrecision(1, 3, RPT_FIXED);
    lookup.SetColumnPrecision(2, 2, RPT_FIXED);
    lookup.SetColumnPrecision(3, 5, RPT_FIXED);

    // The forward fit points come before the reverse ones because only the reverse table's footer
    // ends the page.
    ReportFitPoints(report, 0, image);
    ReportFitPoints(report, 1, image);
}

void OCfgProfile::ReportFitPoints(ORptReport& report, int direction,
                                  const OConfigImage& image) const
{
    // The direction indexes the first dimension of the two-by-fifteen fit arrays. In builds
    // without assert, the check on the next line returns without adding any table.
    assert(direction == 0 || direction == 1);
    if (direction != 0 && direction != 1)
        return;
    const bool forward = direction == 0;
    std::string caption = forward ? "Forward Calibration Curve Fit Points - "
                                  : "Reverse Calibration Curve Fit Points - ";
    caption += FlowRateUnitText(image) + "\r\n";
    // The forward table uses margin 1 and no footer. The reverse table uses margin 3 and ends the
    // page.
    ORptTitledTable& fit = NewTable(report, caption, forward ? "" : "\f", forward ? 1 : 3);
    const uint32_t volume = image.m_General.m_nUnitVolume;
    const uint32_t time = image.m_General.m_nUnitTime;
    for (int i = 0; i < kFitPoints; ++i)
    {
        float flow = m_fFitFlowRate[direction][i];
        float viscosity = m_fFitViscosity[direction][i];
        // Point numbers 1 to 15 are added as floats. Precision 0 on that column prints them as
        // whole numbers.
        fit.AddFloat(0, static_cast<float>(i + 1));
        fit.AddFloat(1, m_fFitKFactor[direction][i]);
        fit.AddFloat(2, viscosity);
        fit.AddDouble(3, FlowFromBase(flow, volume, time));
        fit.AddDouble(4, PointReynolds(image, flow, viscosity));
    }
    fit.SetColumnCaption(0, "Point");
    fit.SetColumnCaption(1, "K-Factor");
    fit.SetColumnCaption(2, "Viscosity");
    fit.SetColumnCaption(3, "Flow Rate");
    fit.SetColumnCaption(4, "Reynolds Number");
    fit.SetColumnPrecision(0, 0, RPT_FIXED);
    fit.SetColumnPrecision(1, 3, RPT_FIXED);
    fit.SetColumnPrecision(2, 3, RPT_FIXED);
    fit.SetColumnPrecision(3, 2, RPT_FIXED);
    fit.SetColumnPrecision(4, 5, RPT_FIXED);
}

// ---- the whole image --------------------------------------------------------------

void OConfigImage::Report(ORptReport& report) const
{
    // The security section contributes nothing.
    m_General.Report(report, *this);
    m_Flow.Report(report, *this);
    m_IO.Report(report, *this);
    m_Viscometer.Report(report, *this);
    m_Temperature.Report(report, *this); // "Temperature" and "Defaults"
    m_AlarmLimits.Report(report, *this);
    m_Communication.Report(report, *this);
    // The profiles come last, after the communication page. Each gets its zero-based index, which
    // the caption shows one-based.
    for (int i = 0; i < kProfiles; ++i)
        m_Profile[i].Report(report, i, *this);
}
