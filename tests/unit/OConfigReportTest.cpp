// The configuration report over the report engine.
#include "config/OConfigImage.h"
#include "report/ORptReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Fills a fresh report from the image and returns the whole rendered text, so tests can compare
// exact output, including CR LF pairs and form feeds.
std::string RenderReport(const OConfigImage& image)
{
    ORptReport report;
    image.Report(report);
    std::string text;
    report.RenderTo(text);
    return text;
}

// The n-th table (from 0) whose caption is caption, or null.
const ORptTitledTable* FindTable(const ORptReport& report, const std::string& caption, int n = 0)
{
    // The short-circuit matters here: `n` is decremented only when the caption matches, so `n`
    // counts matching tables. With n = 1 the first match is skipped and the second is returned.
    // Fewer than n + 1 matches gives null.
    for (int i = 0; i < report.GetTableCount(); ++i)
        if (report.GetTable(i)->GetCaption() == caption && n-- == 0)
            return report.GetTable(i);
    return nullptr;
}

// The values of a column as the column prints them, without field padding;
// "<empty>" for an empty slot.
std::vector<std::string> Values(const ORptTable& table, int col)
{
    std::vector<std::string> values;
    const ORptColumn* column = table.GetColumn(col);
    // A missing column yields an empty list rather than a failure, so a comparison against
    // expected values reports the mismatch instead of crashing.
    if (!column)
        return values;
    // The loop runs over the column's own row count, not the table's, so a column with fewer cells
    // than the table has rows returns a shorter list.
    for (int row = 0; row < column->GetRowCount(); ++row)
    {
        const ORptCell* cell = column->GetCell(row);
        // Each cell is formatted with its column's precision and notation, so the strings reflect
        // the column settings exactly as printed.
        values.push_back(cell ? cell->FormatValue(column->GetPrecision(), column->GetNotation())
                              : "<empty>");
    }
    return values;
}

// Row labels in row order, one for each row the table reports.
std::vector<std::string> Labels(const ORptTable& table)
{
    std::vector<std::string> labels;
    for (int row = 0; row < table.GetRowCount(); ++row)
        labels.push_back(table.GetRowLabel(row));
    return labels;
}

using Strings = std::vector<std::string>;

} // namespace

// ---- structure --------------------------------------------------------------------

struct TableShape
{
    // The caption is stored exactly as printed, including any trailing CR LF pairs that belong to
    // it.
    std::string caption;
    // Top margin of the table, compared with `GetTopMargin`.
    int top;
    // Footer text, empty when the table has none; a form feed here marks where a printed page
    // breaks.
    std::string footer;
};

// Pins the full table sequence of a default image: caption, top margin, footer and an empty
// heading for every table, in order.
TEST(ConfigReport, TablesComeInSectionOrderWithTheirMarginsAndFooters)
{
    // The fixed sections come first (23 tables). The entry with an empty caption is the second
    // half of the viscometer range constants, which has only column captions.
    const std::vector<TableShape> head = {
        {"GENERAL\r\n", 3, ""},
        {"Identification", 3, ""},
        {"Units", 3, ""},
        {"Information", 3, "\r\n\f"},
        {"FLOW", 3, ""},
        {"Frequencies", 3, ""},
        {"Factors", 3, ""},
        {"Modes", 3, "\f"},
        {"DIGITAL I/O", 3, ""},
        {"Output Contact #1 Configuration", 3, ""},
        {"Output Contact #2 Configuration", 3, "\f"},
        {"Pulse Output Configuration", 3, ""},
        {"Input Contact Mode Configuration", 3, ""},
        {"4 TO 20\r\n\r\n\r\n", 3, "\f"},
        {"VISCOSITY", 1, ""},
        {"Density Constants", 1, "\r\n     Not Using Temperature Corrected Density"},
        {"Viscometer Range Constants\r\n", 1, ""},
        {"", 1, "\f"},
        {"Scaling Factors", 1, ""},
        {"Temperature", 3, ""},
        {"Defaults", 3, "\f"},
        {"ALARM LIMITS\r\n\r\n\r\n", 3, ""},
        {"VORN COMMUNICATION", 3, "\f"},
    };
    std::vector<TableShape> expected = head;
    // Each of the three meter profiles adds six tables, so a default image reports 23 + 18 = 41
    // tables. Without a profile name, the caption is just the number.
    for (int n = 1; n <= 3; ++n)
    {
        expected.push_back({"METER PROFILE " + std::to_string(n) + "\r\n", 1, ""});
        expected.push_back({"Reynolds Number Limits", 2, ""});
        expected.push_back({"Viscosity Compensation Constants", 2, ""});
        expected.push_back({"Reynolds Number Look-Up Points - (Flow Rate = gal/min)", 2, "\f"});
        expected.push_back(
            {"Forward Calibration Curve Fit Points - (Flow Rate = gal/min)\r\n", 1, ""});
        expected.push_back(
            {"Reverse Calibration Curve Fit Points - (Flow Rate = gal/min)\r\n", 3, "\f"});
    }

    OConfigImage image;
    ORptReport report;
    image.Report(report);
    // This is a fatal check, so the indexed lookups below never run past the end of the report.
    ASSERT_EQ(report.GetTableCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const ORptTitledTable* table = report.GetTable(static_cast<int>(i));
        // Tags any failure with the table index and expected caption, since the same caption
        // repeats across profiles.
        SCOPED_TRACE("table " + std::to_string(i) + " " + expected[i].caption);
        EXPECT_EQ(table->GetCaption(), expected[i].caption);
        EXPECT_EQ(table->GetTopMargin(), expected[i].top);
        EXPECT_EQ(table->GetFooter(), expected[i].footer);
        EXPECT_EQ(table->GetHeading(), "");
    }
}

// ---- a fresh image ---------------------------------------------------------------

TEST(ConfigReport, FreshImageKeyLines)
{
    // Checks selected whole lines of a default image's rendering rather than the full text, so
    // unrelated layout changes do not break this test.
    std::string text = RenderReport(OConfigImage());
    std::vector<std::string> lines;
    // Splits on CR LF. Text after the last CR LF, here the trailing spaces, is not collected as a
    // line.
    for (size_t pos = 0, next; (next = text.find("\r\n", pos)) != std::string::npos; pos = next + 2)
        lines.push_back(text.substr(pos, next - pos));
    auto has = [&](const std::string& line)
    { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // Lines must match whole, tabs and spaces included. `Unit ID:  255` appears twice with
    // different indentation: once under Identification and once in the communication section.
    const char* expected[] = {
        "\t  Firmware Version:  99.99",
        "\t\t\t   Unit ID:  255",
        "\t\t   Volume:  gal",
        "\t\t\t Time:  Per minute",
        "\t  Temperature:  C",
        "\t\t  Density:  kg/m3",
        "\t\t   Length:  in",
        "\t   Max Input Frequency:    200      Hz",
        "\t  Max Output Frequency:   2000      Hz",
        "\t\t\tMeter Diameter:  1.000      in",
        "\t\t  Number of Blades:      2",
        "\t\t\t No Flow Frequency:  0.50",
        "\t\t\t\t\t\t K-Factor:  1.00000",
        "\t  Max K-Factor Percent Change:  0.0   %",
        "\t\tActive Meter Profile:  1",
        "\t\t\t Sensor Type:   None",
        "\t\t  Unit ID:  255",
        "\t  Modbus Type:  ASCII",
        "\t\tBaud Rate:  19200",
        "\t\t   Parity:  Odd",
    };
    for (const char* line : expected)
        EXPECT_TRUE(has(line)) << "missing line: " << line;
    // The start and end checks pin the leading blank lines before the first caption and the final
    // form-feed footer, followed by the trailing spaces.
    EXPECT_TRUE(text.starts_with("\r\n     \r\n\r\n\r\n\t GENERAL\r\n"));
    EXPECT_TRUE(text.ends_with("\t \f\r\n\r\n     "));
}

// With both contact maps at zero, each contact table holds a single `None` cell. Both tables are
// checked against their complete rendering.
TEST(ConfigReport, FreshImageHasNoneUnderBothOutputContacts)
{
    OConfigImage image;
    ORptReport report;
    image.Report(report);
    for (const char* caption :
         {"Output Contact #1 Configuration", "Output Contact #2 Configuration"})
    {
        const ORptTitledTable* table = FindTable(report, caption);
        ASSERT_NE(table, nullptr);
        // Contact #1 has no footer, so its rendering ends with one CR LF. Contact #2 carries the
        // form-feed footer, which renders as a tab, a space, the form feed and two CR LF pairs.
        std::string footer = table->GetFooter().empty() ? "\r\n" : "\t \f\r\n\r\n";
        // The three leading CR LF pairs match the top margin of 3. The single value sits between
        // two underscore rules.
        EXPECT_EQ(table->Render(), std::string("\r\n\r\n\r\n\t ") + caption +
                                       "\r\n\r\n"
                                       "\t ______\r\n"
                                       "\t  None\r\n"
                                       "\t ______\r\n" +
                                       footer);
    }
}

TEST(ConfigReport, FreshImageMatchesTheGoldenFile)
{
    // `VORN_TEST_DATA` must be defined by the build as the directory of the golden files.
    const std::string path = std::string(VORN_TEST_DATA) + "/config_report_fresh.txt";
    std::string text = RenderReport(OConfigImage());
    if (std::getenv("VORN_UPDATE_GOLDEN")) // regenerate, then review line by line
        std::ofstream(path, std::ios::binary) << text;
    // Binary mode keeps CR LF pairs and form feeds byte for byte on every platform.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str());
}

// ---- general ------------------------------------------------------------------------

TEST(ConfigReport, GeneralTables)
{
    OConfigImage image;
    // The revision is printed in hundredths: 250 becomes `2.50`.
    image.m_General.m_nFirmwareRevision = 250;
    std::strcpy(image.m_General.m_szCompanyName, "Quillon");
    std::strcpy(image.m_General.m_szMeterId, "A1");
    // The Identification Unit ID comes from the communication settings, not the general ones.
    image.m_Communication.m_nUnitId = 7;
    image.m_General.m_nUnitVolume = 9; // outside the list: an empty text
    // Unit indices pick names from fixed lists: temperature 2 is `F`, density 2 is `API`, length 1
    // is `mm`.
    image.m_General.m_nUnitTemperature = 2;
    image.m_General.m_nUnitDensity = 2;
    image.m_General.m_nUnitLength = 1;
    // The diameter is stored in inches and shown in the length unit: 2.0 in × 25.4 = 50.8 mm.
    image.m_General.m_fMeterDiameter = 2.0f;
    // With the high-speed flag set, both frequency rows read 2 in kHz instead of the default Hz
    // figures.
    image.m_General.m_bHighSpeed = 1;
    image.m_General.m_nBlades = 6;
    ORptReport report;
    image.Report(report);

    const ORptTitledTable* ident = FindTable(report, "Identification");
    ASSERT_NE(ident, nullptr);
    EXPECT_EQ(Labels(*ident), (Strings{"Firmware Version:", "Company Name:", "Meter Location:",
                                       "Meter ID:", "Unit ID:"}));
    EXPECT_EQ(Values(*ident, 0), (Strings{"2.50", "Quillon", "", "A1", "7"}));
    EXPECT_EQ(ident->GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);

    const ORptTitledTable* units = FindTable(report, "Units");
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(Values(*units, 0), (Strings{"", "Per minute", "F", "API", "mm"}));

    const ORptTitledTable* info = FindTable(report, "Information");
    ASSERT_NE(info, nullptr);
    // Numeric cells carry their trailing spaces as part of the formatted value. The unit column
    // holds only three cells, so the blade-count row has no unit.
    EXPECT_EQ(Values(*info, 0), (Strings{"2    ", "2    ", "50.8    ", "6    "}));
    EXPECT_EQ(Values(*info, 1), (Strings{"kHz", "kHz", "mm"}));
    // Text tables such as Identification align left, while this numeric table aligns right.
    EXPECT_EQ(info->GetColumn(0)->GetAlignment(), RPT_ALIGN_RIGHT);
    EXPECT_EQ(info->GetFooter(), "\r\n\f");
}

// One combination of the two option flags and the footer it must produce.
struct FooterCase
{
    int writeProtect;
    int loadPrinter;
    std::string footer;
};

class InformationFooterTest : public testing::TestWithParam<FooterCase>
{
};

TEST_P(InformationFooterTest, ListsTheOptions)
{
    OConfigImage image;
    image.m_General.m_bWMWriteProtect = GetParam().writeProtect;
    image.m_General.m_bLoadPrinter = GetParam().loadPrinter;
    ORptReport report;
    image.Report(report);
    const ORptTitledTable* info = FindTable(report, "Information");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFooter(), GetParam().footer);
}

// Each set option adds one indented line, with write protection always before the load printer.
// The footer always ends with CR LF and a form feed.
INSTANTIATE_TEST_SUITE_P(
    ConfigReport, InformationFooterTest,
    testing::Values(FooterCase{0, 0, "\r\n\f"},
                    FooterCase{1, 0, "\r\n     Weights and measures write protection on\r\n\f"},
                    FooterCase{0, 1, "\r\n     KLX load printer installed\r\n\f"},
                    FooterCase{1, 1,
                               "\r\n     Weights and measures write protection on\r\n"
                               "     KLX load printer installed\r\n\f"}));

// ---- flow -------------------------------------------------------------------------

TEST(ConfigReport, FlowTables)
{
    OConfigImage image;
    // Stored in hundredths: 125 prints as `1.25` and 1000 as `10.00`. The change limit of 40
    // prints as a whole number with trailing padding.
    image.m_Flow.m_nMinFrequency = 125;
    image.m_Flow.m_nMaxDeltaFrequency = 1000;
    image.m_Flow.m_nMaxFrequencyChange = 40;
    // The K-factor shows five decimals, rounded: 250.123456 becomes `250.12346`.
    image.m_Flow.m_fKFactor = 250.123456f;
    image.m_Flow.m_fMaxKFactorChange = 2.5f;
    // The active profile is shown one higher than stored: 2 prints as `3`, just as the default
    // prints `1`.
    image.m_Flow.m_nActiveProfile = 2;
    image.m_Flow.m_nCompensation = 3;
    image.m_Flow.m_nBidirectional = 1;
    image.m_Flow.m_nPickupCoils = 1;
    image.m_Flow.m_bCoilSwitching = 1;
    ORptReport report;
    image.Report(report);
    EXPECT_EQ(Values(*FindTable(report, "Frequencies"), 0), (Strings{"1.25", "10.00", "40   "}));
    EXPECT_EQ(Values(*FindTable(report, "Factors"), 0),
              (Strings{"250.12346", "1.00000", "2.5   %"}));
    EXPECT_EQ(Values(*FindTable(report, "Modes"), 0),
              (Strings{"3", "4 to 20", "Quadrature", "2 Coil", "On"}));
}

// ---- I/O ------------------------------------------------------------------------------

struct ContactCase
{
    // Test name suffix, used by the name generator of the instantiation.
    const char* name;
    // Per-contact bit masks. Index 0 feeds contact #1 and index 1 feeds contact #2.
    uint32_t latched[2];
    uint32_t instant[2];
    // Expected condition lines of each contact, or `None` when nothing is listed.
    Strings contact1;
    Strings contact2;
};

class OutputContactTest : public testing::TestWithParam<ContactCase>
{
};

TEST_P(OutputContactTest, ListsConditionsPerContact)
{
    const ContactCase& c = GetParam();
    OConfigImage image;
    // Both masks of both contacts are written, so each case fully determines what is reported.
    for (int i = 0; i < 2; ++i)
    {
        image.m_IO.m_dwLatchedMap[i] = c.latched[i];
        image.m_IO.m_dwInstantMap[i] = c.instant[i];
    }
    ORptReport report;
    image.Report(report);
    const Strings* expected[2] = {&c.contact1, &c.contact2};
    const char* captions[2] = {"Output Contact #1 Configuration",
                               "Output Contact #2 Configuration"};
    for (int i = 0; i < 2; ++i)
    {
        const ORptTitledTable* table = FindTable(report, captions[i]);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(Values(*table, 0), *expected[i]) << captions[i];
        // A `None` list is right-aligned, while a list of conditions is left-aligned.
        bool none = *expected[i] == Strings{"None"};
        EXPECT_EQ(table->GetColumn(0)->GetAlignment(), none ? RPT_ALIGN_RIGHT : RPT_ALIGN_LEFT);
    }
}

// A mask with only bit n set. n must be in 0–31, or the shift is undefined.
constexpr uint32_t Bit(int n)
{
    return 1u << n;
}

// The cases show the rules. When the same bit is set in both maps, only the latched line appears.
// Bits 20, 21 and 31 are never listed. The listing order is fixed by the report, not by bit
// number. Names led by an acronym keep their capitals, while the others start lowercase after the
// prefix.
INSTANTIATE_TEST_SUITE_P(
    ConfigReport, OutputContactTest,
    testing::Values(
        ContactCase{"Nothing", {0, 0}, {0, 0}, {"None"}, {"None"}},
        ContactCase{"InstantOnOneLatchedOnTwo",
                    {0, Bit(0)},
                    {Bit(0), 0},
                    {"Instantaneous missing Pulse A"},
                    {"Latched missing Pulse A"}},
        ContactCase{"LatchedWinsOverInstant",
                    {Bit(0), 0},
                    {Bit(0), 0},
                    {"Latched missing Pulse A"},
                    {"None"}},
        ContactCase{"CapitalsKept",
                    {Bit(23) | Bit(24) | Bit(29), 0},
                    {0, 0},
                    {"Latched RAM Failed Self-Test", "Latched EPROM CRC failure",
                     "Latched NVRAM CRC Failure"},
                    {"None"}},
        ContactCase{"ReportOrderOfBits",
                    {0, 0},
                    {Bit(14) | Bit(18) | Bit(17) | Bit(30) | Bit(22) | Bit(23), 0},
                    {"Instantaneous minimum Reynolds Number", "Instantaneous no-Flow Condition",
                     "Instantaneous RAM Failed Self-Test", "Instantaneous input Freq Overrange",
                     "Instantaneous weights and Measures Unprotected", "Instantaneous batch End"},
                    {"None"}},
        ContactCase{"FutureBitsNeverListed",
                    {Bit(20) | Bit(21) | Bit(31), 0},
                    {0, Bit(20)},
                    {"None"},
                    {"None"}},
        ContactCase{"OnlyContactTwo",
                    {0, Bit(26)},
                    {0, Bit(27)},
                    {"None"},
                    {"Latched invalid Config CRC", "Instantaneous failed Temperature Input"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputContactCase
{
    const char* name;
    // Flow compensation mode, which changes what some input codes are called.
    uint32_t compensation;
    // Function codes of input contacts #1–#3.
    uint32_t maps[3];
    Strings expected;
};

class InputContactTest : public testing::TestWithParam<InputContactCase>
{
};

TEST_P(InputContactTest, NamesTheFunction)
{
    OConfigImage image;
    image.m_Flow.m_nCompensation = GetParam().compensation;
    for (int i = 0; i < 3; ++i)
        image.m_IO.m_nInputMap[i] = GetParam().maps[i];
    ORptReport report;
    image.Report(report);
    const ORptTitledTable* table = FindTable(report, "Input Contact Mode Configuration");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Labels(*table), (Strings{"#1:", "#2:", "#3:"}));
    EXPECT_EQ(Values(*table, 0), GetParam().expected);
}

// Code 0 reads `Not Used`. Under compensation 1, contact #2 reads `Viscometer Input` even though
// code 2 reads `Flow Direction` under compensation 2. Code 9 is outside the list and gives an
// empty text.
INSTANTIATE_TEST_SUITE_P(
    ConfigReport, InputContactTest,
    testing::Values(InputContactCase{"Fresh", 0, {0, 0, 0}, {"Not Used", "Not Used", "Not Used"}},
                    InputContactCase{"ViscometerTakesInput2",
                                     1,
                                     {1, 2, 3},
                                     {"Batch End", "Viscometer Input", "Alarm Reset"}},
                    InputContactCase{"TemperatureCompensation",
                                     2,
                                     {4, 2, 9},
                                     {"Weights & Measures", "Flow Direction", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigReport, PulseOutputsAndAnalogTable)
{
    OConfigImage image;
    // Source 5 names `Quadrature Output`, while the untouched source of output #2 stays
    // `Disabled`. Modes 0 and 1 name `Pulse` and `Volume`.
    image.m_IO.m_nPulseSource[0] = 5;
    image.m_IO.m_nPulseMode[1] = 1;
    image.m_IO.m_Output[0].m_nMode = 2;
    image.m_IO.m_Output[0].m_fLow = 1.5f;
    image.m_IO.m_Output[1].m_fHigh = 100.0f;
    // In input mode 1 the analog input column shows the user label, left-padded to `   Press`,
    // rather than a mode name.
    image.m_IO.m_Input.m_nMode = 1;
    std::strcpy(image.m_IO.m_Input.m_szLabel, "Press");
    image.m_IO.m_Input.m_fOffset = -0.25f;
    ORptReport report;
    image.Report(report);

    const ORptTitledTable* pulse = FindTable(report, "Pulse Output Configuration");
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(Labels(*pulse), (Strings{"#1:", "#2:"}));
    EXPECT_EQ(Values(*pulse, 0), (Strings{"Quadrature Output", "Disabled"}));
    EXPECT_EQ(Values(*pulse, 1), (Strings{"Pulse", "Volume"}));
    EXPECT_EQ(pulse->GetColumn(0)->GetCaption(), "Source");
    EXPECT_EQ(pulse->GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);
    EXPECT_EQ(pulse->GetColumn(1)->GetCaption(), "Mode");

    const ORptTitledTable* analog = FindTable(report, "4 TO 20\r\n\r\n\r\n");
    ASSERT_NE(analog, nullptr);
    EXPECT_EQ(Labels(*analog), (Strings{"Mode:", "Low Eng.:", "High Eng.:", "Gain:", "Offset:"}));
    // Columns 0 and 1 are the two analog outputs and column 2 is the input. All values use three
    // decimals, and a negative offset keeps its sign.
    EXPECT_EQ(Values(*analog, 0),
              (Strings{"Compensated Flow Rate", "1.500", "0.000", "0.000", "0.000"}));
    EXPECT_EQ(Values(*analog, 1), (Strings{"Disabled", "0.000", "100.000", "0.000", "0.000"}));
    EXPECT_EQ(Values(*analog, 2), (Strings{"   Press", "0.000", "0.000", "0.000", "-0.250"}));
    EXPECT_EQ(analog->GetColumn(2)->GetCaption(), "Input");

    image.m_IO.m_Input.m_nMode = 3; // a named mode shows its name, not the label
    ORptReport named;
    image.Report(named);
    EXPECT_EQ(Values(*FindTable(named, "4 TO 20\r\n\r\n\r\n"), 2)[0], "Viscosity");
}

// ---- viscometer, temperature, defaults, alarm limits, communication -------------------

TEST(ConfigReport, ViscometerTablesUseSevenDigitExponents)
{
    OConfigImage image;
    // The viscometer tables print seven decimals with a three-digit exponent: 12.34567 becomes
    // `1.2345670e+001`.
    image.m_Viscometer.m_fK0 = 12.34567f;
    // Range arrays are indexed by range: 0 is Ultra Low and 1 is Low, in the captioned table,
    // while 2 is Medium and 3 is High, in the uncaptioned one. Rows are V0, V1 and V2, so
    // `m_fV2[3]` lands in row 2 of the High column.
    image.m_Viscometer.m_fV0[0] = 1.0f;
    image.m_Viscometer.m_fV1[1] = -2.0f;
    image.m_Viscometer.m_fV2[3] = 0.001f;
    // The scale factor set here fills the third row of Scaling Factors.
    image.m_Viscometer.m_fUScale = 3.0f;
    // The flag switches the Density Constants footer from the `Not Using` wording to the `Using`
    // wording.
    image.m_Viscometer.m_bCorrectedDensity = 1;
    ORptReport report;
    image.Report(report);

    const ORptTitledTable* density = FindTable(report, "Density Constants");
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(Values(*density, 0)[0], "1.2345670e+001");
    EXPECT_EQ(density->GetFooter(), "\r\n     Using Temperature Corrected Density");

    const ORptTitledTable* low = FindTable(report, "Viscometer Range Constants\r\n");
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(Labels(*low), (Strings{"V0:", "V1:", "V2:"}));
    EXPECT_EQ(Values(*low, 0), (Strings{"1.0000000e+000", "0.0000000e+000", "0.0000000e+000"}));
    EXPECT_EQ(Values(*low, 1), (Strings{"0.0000000e+000", "-2.0000000e+000", "0.0000000e+000"}));
    EXPECT_EQ(low->GetColumn(0)->GetCaption(), "Ultra Low");
    EXPECT_EQ(low->GetColumn(1)->GetCaption(), "Low");

    // The second range table is found by its empty caption, and it is the only table with one.
    const ORptTitledTable* high = FindTable(report, "");
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->GetColumn(0)->GetCaption(), "Medium");
    EXPECT_EQ(high->GetColumn(1)->GetCaption(), "High");
    EXPECT_EQ(Values(*high, 1)[2], "1.0000000e-003");

    EXPECT_EQ(Values(*FindTable(report, "Scaling Factors"), 0),
              (Strings{"0.0000000e+000", "0.0000000e+000", "3.0000000e+000"}));
}

struct DefaultsCase
{
    const char* name;
    // Index into the temperature unit list: 0 is °C, 1 is K, 2 is °F, as the cases show.
    uint32_t temperatureUnit;
    // Index into the density unit list: 0 is kg/m3, 1 is sg, 2 is API.
    uint32_t densityUnit;
    // Stored in Celsius and converted to the display unit.
    float temperature;
    float density;
    Strings values;
    Strings units;
};

class DefaultsTest : public testing::TestWithParam<DefaultsCase>
{
};

TEST_P(DefaultsTest, ShowsDisplayUnits)
{
    const DefaultsCase& c = GetParam();
    OConfigImage image;
    image.m_General.m_nUnitTemperature = c.temperatureUnit;
    image.m_General.m_nUnitDensity = c.densityUnit;
    image.m_Temperature.m_fDefaultTemperature = c.temperature;
    // The viscosity is the same in every case, showing that it is never converted and is always in
    // cSt.
    image.m_Viscometer.m_fDefaultViscosity = 12.5f;
    image.m_Viscometer.m_fDefaultDensity = c.density;
    ORptReport report;
    image.Report(report);
    const ORptTitledTable* defaults = FindTable(report, "Defaults");
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(Labels(*defaults), (Strings{"Temperature:", "Kinematic Viscosity:", "Density:"}));
    EXPECT_EQ(Values(*defaults, 0), c.values);
    EXPECT_EQ(Values(*defaults, 1), c.units);
    EXPECT_EQ(defaults->GetColumn(1)->GetAlignment(), RPT_ALIGN_LEFT);
}

INSTANTIATE_TEST_SUITE_P(
    ConfigReport, DefaultsTest,
    testing::Values(
        DefaultsCase{"Celsius",
                     0,
                     0,
                     20.0f,
                     850.0f,
                     {"20.000", "12.500", "850.000"},
                     {"\xB0"
                      "C",
                      "cSt", "kg/m3"}},
        DefaultsCase{"Fahrenheit",
                     2,
                     0,
                     20.0f,
                     850.0f,
                     {"68.000", "12.500", "850.000"},
                     {"\xB0"
                      "F",
                      "cSt", "kg/m3"}},
        DefaultsCase{
            "Kelvin", 1, 1, 20.0f, 999.012f, {"293.160", "12.500", "1.000"}, {"K", "cSt", "sg"}},
        DefaultsCase{"Api",
                     0,
                     2,
                     -5.0f,
                     999.012f,
                     {"-5.000", "12.500", "10.000"},
                     {"\xB0"
                      "C",
                      "cSt", "API"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigReport, TemperatureAlarmLimitsAndCommunication)
{
    OConfigImage image;
    // The calibration offset prints with three decimals, and sensor type 2 is named `DS1820`.
    image.m_Temperature.m_fCalOffset = -1.25f;
    image.m_Temperature.m_nSensorType = 2;
    image.m_General.m_nUnitTemperature = 2; // alarm limits stay in degrees C
    // Alarm frequencies are stored in hundredths: 150 shows as `1.500` and 200000 as `2000.000`.
    image.m_AlarmLimits.m_nMinFrequency = 150;
    image.m_AlarmLimits.m_nMaxFrequency = 200000;
    image.m_AlarmLimits.m_fMaxTemperature = 80.0f;
    image.m_AlarmLimits.m_fMin4To20 = 4.0f;
    image.m_Communication.m_nUnitId = 12;
    // Protocol 0 is RTU, baud index 3 is 9600 and parity 2 is Even, against ASCII, 19200 and Odd
    // in a default image.
    image.m_Communication.m_nProtocol = 0;
    image.m_Communication.m_nBaudRate = 3;
    image.m_Communication.m_nParity = 2u;
    image.m_Communication.m_nRtsDelay = 15;
    ORptReport report;
    image.Report(report);

    EXPECT_EQ(Values(*FindTable(report, "Temperature"), 0), (Strings{"-1.250", "DS1820"}));

    const ORptTitledTable* limits = FindTable(report, "ALARM LIMITS\r\n\r\n\r\n");
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(Labels(*limits), (Strings{"Input Frequency:", "Temperature:", "Kinematic Viscosity:",
                                        "Flow:", "Compensated Flow:", "4 to 20 ma Input:"}));
    EXPECT_EQ(Values(*limits, 0), (Strings{"1.500", "0.000", "0.000", "0.000", "0.000", "4.000"}));
    EXPECT_EQ(Values(*limits, 1),
              (Strings{"2000.000", "80.000", "0.000", "0.000", "0.000", "0.000"}));
    EXPECT_EQ(limits->GetColumn(0)->GetCaption(), "Minimum");
    EXPECT_EQ(limits->GetColumn(1)->GetCaption(), "Maximum");

    const ORptTitledTable* comm = FindTable(report, "VORN COMMUNICATION");
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(Values(*comm, 0), (Strings{"12", "RTU", "9600", "Even", "15"}));
    EXPECT_EQ(comm->GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);
}

// ---- meter profiles ------------------------------------------------------------------

TEST(ConfigReport, ProfileCoefficientsLimitsAndConstants)
{
    OConfigImage image;
    // Profile index 1 is meter profile 2. Its name is appended to its caption after a colon and
    // two spaces, while unnamed profile 1 keeps the plain caption.
    std::strcpy(image.m_Profile[1].m_szName, "Crude");
    // Coefficients print fourteen decimals with a three-digit exponent. Forward values fill column
    // 0 and reverse values fill column 1, one row per letter A–H.
    image.m_Profile[1].m_dForward[0] = 1.2345678901234;
    image.m_Profile[1].m_dReverse[7] = -2.5e-7;
    image.m_Profile[1].m_dReLow = 1000;
    image.m_Profile[1].m_dReHigh = 250000.5;
    image.m_Profile[1].m_dReFault = 50;
    image.m_Profile[1].m_dConstA = 0.5;
    image.m_Profile[1].m_dConstB = -3;
    ORptReport report;
    image.Report(report);

    EXPECT_NE(FindTable(report, "METER PROFILE 1\r\n"), nullptr);
    const ORptTitledTable* coeff = FindTable(report, "METER PROFILE 2:  Crude\r\n");
    ASSERT_NE(coeff, nullptr);
    EXPECT_EQ(Labels(*coeff), (Strings{"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:"}));
    EXPECT_EQ(Values(*coeff, 0)[0], "1.23456789012340e+000");
    EXPECT_EQ(Values(*coeff, 1)[7], "-2.50000000000000e-007");
    EXPECT_EQ(coeff->GetColumn(0)->GetCaption(), "Forward Coefficients");
    EXPECT_EQ(coeff->GetColumn(1)->GetCaption(), "Reverse Coefficients");

    // The second occurrence is profile 2's, since each profile reports this caption once.
    const ORptTitledTable* limits = FindTable(report, "Reynolds Number Limits", 1);
    ASSERT_NE(limits, nullptr);
    // The limits form a single row of six cells, alternating label and value, so each column list
    // holds exactly one string.
    ASSERT_EQ(limits->GetColumnCount(), 6);
    const Strings row = {"Low:", "1000.000", "High:", "250000.500", "Fault:", "50.000"};
    for (int col = 0; col < 6; ++col)
        EXPECT_EQ(Values(*limits, col), Strings{row[static_cast<size_t>(col)]});

    const ORptTitledTable* constants = FindTable(report, "Viscosity Compensation Constants", 1);
    ASSERT_NE(constants, nullptr);
    // The constant labels are cells with a trailing space, placed between the value columns.
    EXPECT_EQ(Values(*constants, 0), Strings{"A: "});
    EXPECT_EQ(Values(*constants, 1), Strings{"5.00000000000000e-001"});
    EXPECT_EQ(Values(*constants, 2), Strings{"B: "});
    EXPECT_EQ(constants->GetColumn(2)->GetWidth(), 10);
    EXPECT_EQ(Values(*constants, 3), Strings{"-3.00000000000000e+000"});
}

TEST(ConfigReport, ProfileViscosityPointsInTheDisplayUnit)
{
    OConfigImage image;
    image.m_General.m_nUnitTemperature = 2;
    // Profile index 2 is meter profile 3.
    OCfgProfile& profile = image.m_Profile[2];
    // With viscosity points enabled, this profile reports a points table in place of its constants
    // table. Only two constants tables remain, so the third lookup returns null.
    profile.m_bUseViscosityPoints = 1;
    profile.m_fCalTemperature[0] = 20.0f;
    profile.m_fCalTemperature[1] = 100.0f;
    profile.m_fCalViscosity[0] = 30.0f;
    profile.m_fCalViscosity[1] = 2.5f;
    ORptReport report;
    image.Report(report);
    EXPECT_EQ(FindTable(report, "Viscosity Compensation Constants", 2), nullptr);
    const ORptTitledTable* points = FindTable(report, "Viscosity vs. Temperature Data Points");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetTopMargin(), 2);
    EXPECT_EQ(Labels(*points), (Strings{"Temperature:", "Kinematic Viscosity:"}));
    // Temperatures convert to the display unit (20 °C is 68.000 °F and 100 °C is 212.000 °F),
    // while viscosities stay in cSt. Column 2 holds the units.
    EXPECT_EQ(Values(*points, 0), (Strings{"68.000", "30.000"}));
    EXPECT_EQ(Values(*points, 1), (Strings{"212.000", "2.500"}));
    EXPECT_EQ(Values(*points, 2), (Strings{"\xB0"
                                           "F",
                                           "cSt"}));
    EXPECT_EQ(points->GetColumn(0)->GetCaption(), "Point 1");
    EXPECT_EQ(points->GetColumn(1)->GetCaption(), "Point 2");
    EXPECT_EQ(points->GetColumn(2)->GetAlignment(), RPT_ALIGN_LEFT);
}

struct LookupCase
{
    const char* name;
    // Meter diameter that feeds the Reynolds number.
    float diameter;
    OLookupPoint point;
    // Expected flow text in the display unit.
    std::string flow;
    // Expected Reynolds number text, with five decimals.
    std::string reynolds;
};

class LookupPointTest : public testing::TestWithParam<LookupCase>
{
};

TEST_P(LookupPointTest, ShowsFlowInDisplayUnitsAndTheReynoldsNumber)
{
    const LookupCase& c = GetParam();
    OConfigImage image; // gallons per minute
    image.m_General.m_fMeterDiameter = c.diameter;
    // Lookup index 10 is the first High row, after Low 1–10. The fit arrays are filled at curve 1,
    // point 14, which is the fifteenth row of the reverse fit table.
    image.m_Profile[0].m_Lookup[10] = c.point;
    image.m_Profile[0].m_fFitFlowRate[1][14] = c.point.m_fFlowRate;
    image.m_Profile[0].m_fFitViscosity[1][14] = c.point.m_fViscosity;
    image.m_Profile[0].m_fFitKFactor[1][14] = c.point.m_fKFactor;
    ORptReport report;
    image.Report(report);

    const ORptTitledTable* lookup =
        FindTable(report, "Reynolds Number Look-Up Points - (Flow Rate = gal/min)");
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->GetRowLabel(0), "Low 1:");
    EXPECT_EQ(lookup->GetRowLabel(9), "Low 10:");
    EXPECT_EQ(lookup->GetRowLabel(10), "High 1:");
    EXPECT_EQ(Values(*lookup, 2)[10], c.flow);
    EXPECT_EQ(Values(*lookup, 3)[10], c.reynolds);
    // An untouched lookup row shows a Reynolds number of zero.
    EXPECT_EQ(Values(*lookup, 3)[0], "0.00000");

    const ORptTitledTable* reverse =
        FindTable(report, "Reverse Calibration Curve Fit Points - (Flow Rate = gal/min)\r\n");
    ASSERT_NE(reverse, nullptr);
    EXPECT_EQ(reverse->GetRowCount(), 15);
    // The fit tables have no row labels. The point number sits in column 0, which shifts flow and
    // Reynolds one column right compared with the lookup table.
    EXPECT_EQ(reverse->LabelWidth(), 0);
    EXPECT_EQ(Values(*reverse, 0)[14], "15");
    EXPECT_EQ(Values(*reverse, 3)[14], c.flow);
    EXPECT_EQ(Values(*reverse, 4)[14], c.reynolds);
}

// A stored flow of 100 shows as `70.00` in every case. A zero viscosity or a zero diameter gives a
// Reynolds number of `0.00000`.
INSTANTIATE_TEST_SUITE_P(
    ConfigReport, LookupPointTest,
    testing::Values(LookupCase{"Normal", 4.0f, {100.0f, 10.0f, 1.5f}, "70.00", "5534.45000"},
                    LookupCase{"ViscosityZero", 4.0f, {100.0f, 0.0f, 1.5f}, "70.00", "0.00000"},
                    LookupCase{"DiameterZero", 0.0f, {100.0f, 10.0f, 1.5f}, "70.00", "0.00000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigReport, FitPointTables)
{
    OConfigImage image;
    // Volume 1 with time 0 makes the captions read `bbl/hr`, so profile captions follow the
    // display units.
    image.m_General.m_nUnitVolume = 1;
    image.m_General.m_nUnitTime = 0;
    ORptReport report;
    image.Report(report);
    const ORptTitledTable* forward =
        FindTable(report, "Forward Calibration Curve Fit Points - (Flow Rate = bbl/hr)\r\n", 2);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->GetTopMargin(), 1);
    EXPECT_EQ(forward->GetFooter(), "");
    const Strings heads = {"Point", "K-Factor", "Viscosity", "Flow Rate", "Reynolds Number"};
    // Fixed-point precision per column: point, K-factor, viscosity, flow rate, Reynolds number.
    const int precisions[] = {0, 3, 3, 2, 5};
    ASSERT_EQ(forward->GetColumnCount(), 5);
    for (int col = 0; col < 5; ++col)
    {
        EXPECT_EQ(forward->GetColumn(col)->GetCaption(), heads[static_cast<size_t>(col)]);
        EXPECT_EQ(forward->GetColumn(col)->GetPrecision(), precisions[col]);
        EXPECT_EQ(forward->GetColumn(col)->GetNotation(), RPT_FIXED);
    }
    // Point numbers count from 1.
    EXPECT_EQ(Values(*forward, 0)[0], "1");
    EXPECT_NE(FindTable(report, "Reynolds Number Look-Up Points - (Flow Rate = bbl/hr)"), nullptr);
}
