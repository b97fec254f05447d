/*
 * Tests BuildPresentValuesReport. It reads the test unit's config, present values and current
 * batch images and adds fourteen captioned tables to an ORptReport. Each test writes a few image
 * fields, rebuilds the report through Table, and reads row labels and cell text with the
 * ReportTestUtil helpers. Parameterized suites run the same checks over compensation modes,
 * pulse-output sources and analog-output modes. FormatAnalogOutputText is also tested on its own,
 * and one test lays the rendered text out into pages.
 */
#include "display/OPresentValuesReport.h"
#include "OTestUnit.h"

#include "ReportTestUtil.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/Units.h"
#include "report/OReportPages.h"
#include "report/ORptReport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

using Strings = std::vector<std::string>;

class OPresentValuesReportTest : public ::testing::Test
{
protected:
    // TestUnit() is shared by all tests, so its images are reset both before and after each test.
    // Otherwise values written by one test would show up in the next.
    void SetUp() override { TestUnit().Images() = OImages{}; }
    void TearDown() override { TestUnit().Images() = OImages{}; }

    OConfigImage& Config() { return TestUnit().Images().m_Config; }
    OPresentValues& PV() { return TestUnit().Images().m_PresentValues; }
    OCurrentBatch& Batch() { return TestUnit().Images().m_CurrentBatch; }

    // Builds a fresh report and gives the table with that caption.
    const ORptTable& Table(const std::string& caption)
    {
        // Starts from an empty report on each call. The returned reference points into m_report,
        // so the next Table call replaces the tables it refers to; each table must be used before
        // Table is called again.
        m_report = ORptReport();
        BuildPresentValuesReport(TestUnit(), m_report);
        int index = FindTable(m_report, caption);
        EXPECT_GE(index, 0) << caption;
        // FindTable gives a negative index when no caption matches. The EXPECT above records the
        // failure, and the clamp to 0 keeps GetTable from being called with a negative index.
        return *m_report.GetTable(std::max(index, 0));
    }

    ORptReport m_report;
};

TEST_F(OPresentValuesReportTest, WorkedExampleOfTheStatusTable)
{
    PV().m_bNoFlow = 1;
    PV().m_bSerialOnly = 0;
    PV().m_bWMWriteProtect = 0;
    // A rule line is a tab, a space and 32 underscores. It frames the Status rows above and below.
    const std::string rule = "\t " + std::string(32, '_') + "\r\n";
    // The flags map to words as follows: m_bNoFlow 1 gives X, m_bSerialOnly 0 gives an empty
    // value, and m_bWMWriteProtect 0 reads Protected. The second half of the test shows the
    // reverse: 1 reads Unprotected.
    const std::string expected = "\r\n\r\n\r\n"
                                 "\t Status\r\n"
                                 "\r\n" +
                                 rule +
                                 "\t   No-Flow Condition:  X\r\n"
                                 "\t\t Reduced Op Mode:\r\n"
                                 "\t  Weights & Measures:  Protected\r\n" +
                                 rule + "\r\n";
    EXPECT_EQ(Table("Status").Render(), expected);

    PV().m_bNoFlow = 0;
    PV().m_bSerialOnly = 1;
    PV().m_bWMWriteProtect = 1;
    EXPECT_EQ(ColumnTexts(Table("Status"), 0), (Strings{"", "X", "Unprotected"}));
}

TEST_F(OPresentValuesReportTest, FourteenTablesWithTheirCaptionsFootersAndMargins)
{
    // The chosen volume and time units appear in the Flow Rates caption. Some captions end in a
    // line break, and tables 4, 8 and 12 have a form-feed footer.
    Config().m_General.m_nUnitVolume = 1; // bbl
    Config().m_General.m_nUnitTime = 0;   // hr
    ORptReport report;
    BuildPresentValuesReport(TestUnit(), report);
    struct Expected
    {
        const char* caption;
        const char* footer;
        int top;
    };
    const Expected tables[] = {
        {"Identification", "", 3},
        {"Present Batch Information", "", 3},
        {"Present Batch Averages", "", 3},
        {"Present Batch Flow Information\r\n", "\f", 3},
        {"Status", "", 3},
        {"Meter", "", 3},
        {"Non-Resettable Pulse Totals\r\n", "", 4},
        {"Flow Rates (bbl/hr)\r\n", "\f", 4},
        {"Compensation", "", 3},
        {"I/O States", "", 3},
        {"4 to 20 ma Input", "", 3},
        {"4 to 20 ma Outputs", "\f", 3},
        {"Viscometer", "", 3},
        {"Alarm Status\r\n", "", 3},
    };
    ASSERT_EQ(report.GetTableCount(), 14);
    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.GetTable(i)->GetCaption(), tables[i].caption);
        EXPECT_EQ(report.GetTable(i)->GetFooter(), tables[i].footer);
        EXPECT_EQ(report.GetTable(i)->GetTopMargin(), tables[i].top);
    }
}

TEST_F(OPresentValuesReportTest, PagesBreakAfterTablesFourEightAndTwelve)
{
    ORptReport report;
    BuildPresentValuesReport(TestUnit(), report);
    std::string text;
    report.RenderTo(text);
    // Only the three form-feed footers add '\f' to the rendered text.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);

    // With 1000 passed to LayoutPages, the text splits into exactly four pages, and the checks
    // below place each table group on its own page.
    const std::vector<OReportPage> pages = LayoutPages(text, 1000);
    ASSERT_EQ(pages.size(), 4u);
    auto holds = [](const OReportPage& page, const std::string& what)
    {
        return std::any_of(page.m_lines.begin(), page.m_lines.end(),
                           [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(holds(pages[0], "Present Batch Flow Information"));
    EXPECT_TRUE(holds(pages[1], "Status"));
    EXPECT_TRUE(holds(pages[1], "Flow Rates"));
    EXPECT_TRUE(holds(pages[2], "Compensation"));
    EXPECT_TRUE(holds(pages[2], "4 to 20 ma Outputs"));
    EXPECT_TRUE(holds(pages[3], "Viscometer"));
    EXPECT_TRUE(holds(pages[3], "Alarm Status"));
}

TEST_F(OPresentValuesReportTest, IdentificationAndBatchInformation)
{
    std::strcpy(Config().m_General.m_szCompanyName, "Quillon");
    std::strcpy(Config().m_General.m_szMeterLocation, "Dock 4");
    std::strcpy(Config().m_General.m_szMeterId, "METER001");
    Config().m_Communication.m_nUnitId = 17;
    const ORptTable& id = Table("Identification");
    EXPECT_EQ(RowLabels(id),
              (Strings{"Company Name:", "Meter Location:", "Meter ID:", "Unit ID:"}));
    EXPECT_EQ(ColumnTexts(id, 0), (Strings{"Quillon", "Dock 4", "METER001", "17"}));
    EXPECT_EQ(id.GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);

    // A ticket of 65535 prints in full. Dates go in the first column as MM/DD/YY, and times go in
    // the second.
    Batch().m_Batch.m_nTicket = 65535;
    Batch().m_Batch.m_tStart.m_nSeconds = DateToSeconds(2024, 3, 5, 14, 7, 9);
    PV().m_tCurrentTime.m_nSeconds = DateToSeconds(2024, 3, 5, 16, 0, 1);
    // Profile index 1 prints as the one-based 2, with its name in the second column.
    Config().m_Flow.m_nActiveProfile = 1;
    std::strcpy(Config().m_Profile[1].m_szName, "RECIPE #2");
    const ORptTable& info = Table("Present Batch Information");
    EXPECT_EQ(RowLabels(info),
              (Strings{"Ticket Number:", "Start Time:", "Current Time:", "Meter Profile:"}));
    EXPECT_EQ(ColumnTexts(info, 0), (Strings{"65535", "03/05/24", "03/05/24", "2"}));
    EXPECT_EQ(ColumnTexts(info, 1), (Strings{"", "14:07:09", "16:00:01", "RECIPE #2"}));

    // A profile number out of range is printed as it stands, without a name.
    Config().m_Flow.m_nActiveProfile = 3;
    EXPECT_EQ(CellText(Table("Present Batch Information"), 0, 3), "4");
    EXPECT_EQ(CellText(Table("Present Batch Information"), 1, 3), "");
}

// Expected rows for one compensation mode: labels and values of the averages table, labels, values
// and units of the compensation table, and the label and state of the second I/O input.
struct CompensationCase
{
    uint32_t mode;
    Strings averagesLabels;
    Strings averagesValues;
    Strings compensationLabels;
    Strings compensationValues;
    Strings compensationUnits;
    std::string secondInputLabel;
    std::string secondInputState;
};

class OPresentValuesCompensationTest : public OPresentValuesReportTest,
                                       public ::testing::WithParamInterface<CompensationCase>
{
};

TEST_P(OPresentValuesCompensationTest, RowsFollowTheCompensationMode)
{
    const CompensationCase& c = GetParam();
    Config().m_Flow.m_nCompensation = c.mode;
    // These defaults should show only in mode 0, which lists the default density and viscosity.
    // Input 2 is mapped to Flow Direction, and its state 1 reads Energized except where mode 1
    // gives that row to the viscometer.
    Config().m_Viscometer.m_bCorrectedDensity = 1;
    Config().m_Viscometer.m_fDefaultDensity = 850.0f;
    Config().m_Viscometer.m_fDefaultViscosity = 3.5f;
    Config().m_IO.m_nInputMap[1] = 2; // Flow Direction
    PV().m_bStatusInput[1] = 1;
    Batch().m_Batch.m_fAvgTemperature = 21.25f;
    Batch().m_Batch.m_fAvgViscosity = 4.5f;
    Batch().m_Batch.m_fAvgDensity = 845.5f;
    PV().m_fTemperature = 19.0f;
    PV().m_fDensity = 846.0f;
    PV().m_fDynamicViscosity = 3.8f;
    PV().m_fViscosity = 4.25f;
    PV().m_fViscosityCorrection = 0.99876f;
    // Reynolds prints with two decimals, 12345.678 giving 12345.68. The compensation factor keeps
    // five, giving 0.99876.
    PV().m_dReynolds = 12345.678;

    const ORptTable& averages = Table("Present Batch Averages");
    EXPECT_EQ(RowLabels(averages), c.averagesLabels);
    EXPECT_EQ(ColumnTexts(averages, 0), c.averagesValues);

    const ORptTable& comp = Table("Compensation");
    EXPECT_EQ(RowLabels(comp), c.compensationLabels);
    EXPECT_EQ(ColumnTexts(comp, 0), c.compensationValues);
    EXPECT_EQ(ColumnTexts(comp, 1), c.compensationUnits);
    EXPECT_EQ(comp.GetColumn(1)->GetAlignment(), RPT_ALIGN_LEFT);

    const ORptTable& io = Table("I/O States");
    EXPECT_EQ(io.GetRowLabel(1), c.secondInputLabel);
    EXPECT_EQ(CellText(io, 0, 1), c.secondInputState);
}

// The literal is split in two so that the "C" is not read as part of the \x escape; "\xB0C" would
// be a single escape.
const std::string kDegC = "\xB0"
                          "C";

INSTANTIATE_TEST_SUITE_P(
    Modes, OPresentValuesCompensationTest,
    ::testing::Values(
        CompensationCase{0,
                         {"Temperature:"},
                         {"21.2  "},
                         {"Temperature:", "Default Density:", "Default Dynamic Viscosity:",
                          "Compensation Factor:", "Reynolds Number:"},
                         {"19.0    ", "850.000  ", "3.500  ", "0.99876", "12345.68"},
                         {kDegC, "kg/m3", "cP", "<none>", "<none>"},
                         "Flow Direction:",
                         "Energized"},
        CompensationCase{1,
                         {"Temperature:", "Kinematic Viscosity:", "Corrected Density:"},
                         {"21.2  ", "4.500", "845.500"},
                         {"Temperature:", "Corrected Density:", "Dynamic Viscosity:",
                          "Kinematic Viscosity:", "Compensation Factor:", "Reynolds Number:"},
                         {"19.0    ", "846.000  ", "3.800  ", "4.250  ", "0.99876", "12345.68"},
                         {kDegC, "kg/m3", "cP", "cSt", "<none>", "<none>"},
                         "Viscometer Input:",
                         ""},
        CompensationCase{
            2,
            {"Temperature:", "Kinematic Viscosity:"},
            {"21.2  ", "4.500"},
            {"Temperature:", "Kinematic Viscosity:", "Compensation Factor:", "Reynolds Number:"},
            {"19.0    ", "4.250  ", "0.99876", "12345.68"},
            {kDegC, "cSt", "<none>", "<none>"},
            "Flow Direction:",
            "Energized"}));

TEST_F(OPresentValuesReportTest, DensityLabelAndTemperatureUnits)
{
    Config().m_Flow.m_nCompensation = 1;
    // With m_bCorrectedDensity off, the density row reads "Density:". Unit 5 divides kg/m3 by
    // 1000, so 850 prints as 0.850. The kinematic viscosity was never set and prints 0.000.
    Config().m_Viscometer.m_bCorrectedDensity = 0;
    Config().m_General.m_nUnitTemperature = 1; // K: adds 273.16
    Config().m_General.m_nUnitDensity = 5;     // g/cc
    Batch().m_Batch.m_fAvgTemperature = 20.0f;
    Batch().m_Batch.m_fAvgDensity = 850.0f;
    const ORptTable& averages = Table("Present Batch Averages");
    EXPECT_EQ(averages.GetRowLabel(2), "Density:");
    EXPECT_EQ(ColumnTexts(averages, 0), (Strings{"293.2  ", "0.000", "0.850"}));
    EXPECT_EQ(ColumnTexts(averages, 1), (Strings{"K", "cSt", "g/cc"}));

    Config().m_General.m_nUnitTemperature = 2;  // F
    Batch().m_Batch.m_fAvgTemperature = -0.01f; // no near-zero correction in the report
    Config().m_Flow.m_nCompensation = 0;
    // In Fahrenheit, -0.01 °C is 31.982 and prints 32.0. -17.8 °C is -0.04 °F and keeps its sign
    // as -0.0, because the report has no near-zero correction.
    EXPECT_EQ(CellText(Table("Present Batch Averages"), 0, 0), "32.0  ");
    Batch().m_Batch.m_fAvgTemperature = -17.8f;
    EXPECT_EQ(CellText(Table("Present Batch Averages"), 0, 0), "-0.0  ");
}

// Expected second-row cells of the flow, totals and rates tables for one pulse-output source, each
// given as a forward and reverse pair.
struct PulseCase
{
    uint32_t source;
    std::string label;
    Strings batchRow;  // table 4, second row, forward and reverse
    Strings totalsRow; // table 7, second row
    Strings ratesRow;  // table 8, second row
};

class OPresentValuesPulseTest : public OPresentValuesReportTest,
                                public ::testing::WithParamInterface<PulseCase>
{
};

TEST_P(OPresentValuesPulseTest, SecondRowsFollowPulseOutputOne)
{
    const PulseCase& c = GetParam();
    Config().m_IO.m_nPulseSource[0] = c.source;
    Config().m_Flow.m_fPulseResolution = 0.5f;
    Batch().m_Batch.m_nForwardRaw = 1001;
    Batch().m_Batch.m_nReverseRaw = 7;
    Batch().m_Batch.m_nForwardComp = 10;
    Batch().m_Batch.m_nReverseComp = 3;
    Batch().m_nForwardTotal = 5001;
    Batch().m_nReverseTotal = 9;
    Batch().m_nForwardCompTotal = 4000;
    Batch().m_nReverseCompTotal = 8;
    // The first rates row is the raw rate in hundredths, whatever the source: 12345 gives 123.45
    // and -100 gives -1.00.
    PV().m_nFlowRate = 12345;
    PV().m_nAvgFlowRate = -100;
    PV().m_nCompFlowRate = 12000;
    PV().m_nAvgCompFlowRate = 11000;

    const ORptTable& flow = Table("Present Batch Flow Information\r\n");
    EXPECT_EQ(flow.GetRowLabel(1), c.label);
    EXPECT_EQ(CellText(flow, 0, 0), "1001    ");
    EXPECT_EQ(CellText(flow, 1, 0), "7    ");
    EXPECT_EQ((Strings{CellText(flow, 0, 1), CellText(flow, 1, 1)}), c.batchRow);
    const ORptTable& totals = Table("Non-Resettable Pulse Totals\r\n");
    EXPECT_EQ(totals.GetRowLabel(1), c.label);
    EXPECT_EQ((Strings{CellText(totals, 0, 0), CellText(totals, 1, 0)}), (Strings{"5001", "9"}));
    EXPECT_EQ((Strings{CellText(totals, 0, 1), CellText(totals, 1, 1)}), c.totalsRow);
    const ORptTable& rates = Table("Flow Rates (gal/min)\r\n");
    EXPECT_EQ(rates.GetRowLabel(1), c.label);
    EXPECT_EQ((Strings{CellText(rates, 0, 0), CellText(rates, 1, 0)}),
              (Strings{"123.45", "-1.00"}));
    EXPECT_EQ((Strings{CellText(rates, 0, 1), CellText(rates, 1, 1)}), c.ratesRow);
}

// Worked numbers at resolution 0.5. Raw x Res. multiplies and drops fractions: 1001 becomes 500, 7
// becomes 3, 5001 becomes 2500 and 9 becomes 4. Compensated divides: 10 becomes 20, 3 becomes 6,
// 4000 becomes 8000 and 8 becomes 16, and the compensated rates 12000 and 11000 read 120.00 and
// 110.00. When disabled, the batch cells keep only their padding.
INSTANTIATE_TEST_SUITE_P(
    Sources, OPresentValuesPulseTest,
    ::testing::Values(
        PulseCase{0, "Disabled:", {"    ", "    "}, {"", ""}, {"", ""}},
        PulseCase{1, "Raw:", {"1001    ", "7    "}, {"5001", "9"}, {"123.45", "42949671.96"}},
        PulseCase{2, "Raw x Res.:", {"500    ", "3    "}, {"2500", "4"}, {"123.45", "42949671.96"}},
        PulseCase{3, "Compensated:", {"20    ", "6    "}, {"8000", "16"}, {"120.00", "110.00"}},
        PulseCase{4, "Comp. x Res.:", {"10    ", "3    "}, {"4000", "8"}, {"120.00", "110.00"}}));

TEST_F(OPresentValuesReportTest, BatchVolumes)
{
    Config().m_General.m_nUnitVolume = 3; // m3
    Config().m_Flow.m_fKFactor = 100.0f;
    Config().m_Flow.m_fPulseResolution = 0.5f;
    Batch().m_Batch.m_nForwardComp = 12345;
    Batch().m_Batch.m_nReverseComp = 4000000000u; // unsigned, not negative
    // Volume is compensated count / (K-factor × resolution). Forward is 12345 / 50 = 246.900, and
    // reverse is 4000000000 / 50 = 80000000.000.
    const ORptTable& flow = Table("Present Batch Flow Information\r\n");
    EXPECT_EQ(flow.GetRowLabel(2), "Volume (m3):");
    EXPECT_EQ(CellText(flow, 0, 2), "246.900");
    EXPECT_EQ(CellText(flow, 1, 2), "80000000.000");
    EXPECT_EQ(flow.GetColumn(0)->GetCaption(), "Forward");
    EXPECT_EQ(flow.GetColumn(1)->GetCaption(), "Reverse");

    // Without a usable K-factor or resolution the volumes are 0.
    for (auto [k, res] : {std::pair{0.0f, 1.0f}, std::pair{5e-9f, 1.0f}, std::pair{100.0f, 0.0f}})
    {
        Config().m_Flow.m_fKFactor = k;
        Config().m_Flow.m_fPulseResolution = res;
        const ORptTable& t = Table("Present Batch Flow Information\r\n");
        EXPECT_EQ(CellText(t, 0, 2), "0.000") << k << " " << res;
        EXPECT_EQ(CellText(t, 1, 2), "0.000");
    }
}

TEST_F(OPresentValuesReportTest, MeterTable)
{
    PV().m_fFrequency = 123.456f;
    Config().m_Flow.m_fKFactor = 42.123456f;
    Config().m_Flow.m_fPulseResolution = 0.25f;
    Config().m_General.m_fMeterDiameter = 2.0f;
    Batch().m_Batch.m_bReverse = 1;
    const ORptTable& meter = Table("Meter");
    // Frequency has two decimals, and K-factor and pulse resolution have five. Diameter is in
    // inches with three decimals unless the length unit is 1, which gives millimetres: 2 × 25.4 =
    // 50.8.
    EXPECT_EQ(RowLabels(meter), (Strings{"Frequency:", "Flow Direction:", "K-Factor:",
                                         "Pulse Resolution:", "Meter Diameter:"}));
    EXPECT_EQ(ColumnTexts(meter, 0),
              (Strings{"123.46", "Reverse", "42.12346", "0.25000", "2.000 in"}));

    Config().m_General.m_nUnitLength = 1;
    EXPECT_EQ(CellText(Table("Meter"), 0, 4), "50.8 mm");
    // Any other length unit shows inches.
    Config().m_General.m_nUnitLength = 7;
    EXPECT_EQ(CellText(Table("Meter"), 0, 4), "2.000 in");
}

TEST_F(OPresentValuesReportTest, InvalidDirectionBecomesForwardInTheImages)
{
    // Unlike the form, building the report writes the corrected 0 back into the batch image. It
    // does so for 2 and for -1.
    Batch().m_Batch.m_bReverse = 2;
    EXPECT_EQ(CellText(Table("Meter"), 0, 1), "Forward");
    EXPECT_EQ(Batch().m_Batch.m_bReverse, 0);
    Batch().m_Batch.m_bReverse = -1;
    EXPECT_EQ(CellText(Table("Meter"), 0, 1), "Forward");
    EXPECT_EQ(Batch().m_Batch.m_bReverse, 0);
}

TEST_F(OPresentValuesReportTest, AnalogInput)
{
    // The default input mode is disabled, with an empty value.
    EXPECT_EQ(Table("4 to 20 ma Input").GetRowLabel(0), "Disabled:");
    EXPECT_EQ(CellText(Table("4 to 20 ma Input"), 0, 0), "");

    // A mode without a label: the value alone, three decimals, no conversion.
    Config().m_IO.m_Input.m_nMode = 2;
    Config().m_General.m_nUnitTemperature = 2;
    PV().m_f4To20Input = 12.34567f;
    const ORptTable& input = Table("4 to 20 ma Input");
    EXPECT_EQ(input.GetRowLabel(0), "");
    EXPECT_EQ(input.GetColumn(0)->GetType(), RPT_FLOAT);
    EXPECT_EQ(CellText(input, 0, 0), "12.346");
    EXPECT_EQ(input.Render().find(":"), std::string::npos);

    // A configured label replaces the mode's label and gains a trailing colon.
    std::strcpy(Config().m_IO.m_Input.m_szLabel, "PRESSURE");
    EXPECT_EQ(Table("4 to 20 ma Input").GetRowLabel(0), "PRESSURE:");
}

// Mode, range ends and value passed to FormatAnalogOutputText for output 1, with the expected
// label and text.
struct AnalogOutputCase
{
    uint32_t mode;
    float low, high, value;
    std::string label;
    std::string text;
};

class OAnalogOutputTextTest : public OPresentValuesReportTest,
                              public ::testing::WithParamInterface<AnalogOutputCase>
{
};

TEST_P(OAnalogOutputTextTest, LabelAndValue)
{
    const AnalogOutputCase& c = GetParam();
    Config().m_General.m_nUnitVolume = 0;
    Config().m_General.m_nUnitTime = 1;
    Config().m_General.m_nUnitTemperature = 1;
    Config().m_General.m_nUnitDensity = 3;
    Config().m_IO.m_Output[1].m_nMode = c.mode;
    // Both outputs start as "old", so each case proves that both are overwritten, including with
    // empty strings.
    std::string label = "old", text = "old";
    FormatAnalogOutputText(TestUnit(), 1, c.low, c.high, c.value, label, text);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(text, c.text);
}

// Values print as passed, without unit conversion: 293.16 in the Kelvin mode gives "293.2  ", and
// 7.1 in lbs/gal gives 7.100. Under and Over follow the configured low and high ends, even when
// low is above high. Mode 6 has no label and no text.
INSTANTIATE_TEST_SUITE_P(
    Modes, OAnalogOutputTextTest,
    ::testing::Values(AnalogOutputCase{0, 0, 100, 50, "Disabled", ""},
                      AnalogOutputCase{1, 0, 100, 12.5f, "Raw Flow Rate (gal/min)", "12.50 "},
                      AnalogOutputCase{2, 0, 100, 99, "Compensated Flow Rate (gal/min)", "99.00 "},
                      AnalogOutputCase{3, 0, 400, 293.16f, "Temperature (K)", "293.2  "},
                      AnalogOutputCase{4, 0, 100, 4.25f, "Kinematic Viscosity (cSt)", "4.250"},
                      AnalogOutputCase{5, 0, 100, 7.1f, "Density (lbs/gal)", "7.100"},
                      AnalogOutputCase{1, 0, 100, -1, "Raw Flow Rate (gal/min)", "Underrange"},
                      AnalogOutputCase{1, 0, 100, 101, "Raw Flow Rate (gal/min)", "Overrange"},
                      AnalogOutputCase{4, 100, 0, 101, "Kinematic Viscosity (cSt)", "Underrange"},
                      AnalogOutputCase{4, 100, 0, -1, "Kinematic Viscosity (cSt)", "Overrange"},
                      AnalogOutputCase{6, 0, 100, 50, "", ""}));

TEST_F(OPresentValuesReportTest, AnalogOutputsTable)
{
    Config().m_IO.m_Output[0].m_nMode = 4;
    Config().m_IO.m_Output[0].m_fHigh = 10;
    PV().m_f4To20Output[0] = 3.5f;
    const ORptTable& outputs = Table("4 to 20 ma Outputs");
    // Output 1 at 3.5 in the range 0..10 shows its value. Output 2 keeps the default disabled mode
    // and stays blank.
    EXPECT_EQ(RowLabels(outputs), (Strings{"Kinematic Viscosity (cSt):", "Disabled:"}));
    EXPECT_EQ(ColumnTexts(outputs, 0), (Strings{"3.500", ""}));
}

TEST_F(OPresentValuesReportTest, IOStatesAndViscometer)
{
    Config().m_IO.m_nInputMap[0] = 1;
    Config().m_IO.m_nInputMap[1] = 4;
    Config().m_IO.m_nInputMap[2] = 9; // no name: the row has no label
    PV().m_bStatusInput[0] = 5;
    PV().m_bStatusOutput[1] = 1;
    const ORptTable& io = Table("I/O States");
    // Rows list the three inputs by their mapped names and then the two outputs. Map value 9 has
    // no name, so its row label is empty. Any nonzero input state (5 here) reads Energized; for
    // outputs, 0 reads Open and 1 reads Closed.
    EXPECT_EQ(RowLabels(io),
              (Strings{"Batch End:", "Weights & Measures:", "", "Output 1:", "Output 2:"}));
    EXPECT_EQ(ColumnTexts(io, 0),
              (Strings{"Energized", "De-energized", "De-energized", "Open", "Closed"}));
    EXPECT_EQ(io.GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);

    PV().m_nTa = -1;
    PV().m_nTb = 250;
    PV().m_fQualityFactor = 0.98765f;
    const ORptTable& visc = Table("Viscometer");
    EXPECT_EQ(RowLabels(visc), (Strings{"Ta:", "Tb:", "Quality Factor:"}));
    // Ta of -1 prints as its 32-bit unsigned value 4294967295. The quality factor is rounded to
    // three decimals, 0.98765 giving 0.988.
    EXPECT_EQ(ColumnTexts(visc, 0), (Strings{"4294967295    ", "250    ", "0.988"}));
}

TEST_F(OPresentValuesReportTest, AlarmTableInTheFormsOrder)
{
    // Rows follow the form's top-down alarm order, so bit 0 lands on row 0, bit 24 on row 18 and
    // bit 28 on row 23. Bits 30 and 16 have no row, so they mark nothing.
    Batch().m_Batch.m_dwLatchedAlarms = (1u << 24) | (1u << 0) | (1u << 30);
    Batch().m_Batch.m_dwAlarms = (1u << 28) | (1u << 16);
    const ORptTable& alarms = Table("Alarm Status\r\n");
    const Strings labels = RowLabels(alarms);
    ASSERT_EQ(labels.size(), 24u);
    EXPECT_EQ(labels[0], "Missing Pulse A:");
    EXPECT_EQ(labels[12], "Minimum 4 to 20 ma Input:");
    EXPECT_EQ(labels[14], "Minimum Reynolds Number:");
    EXPECT_EQ(labels[16], "Input Freq Overrange:");
    EXPECT_EQ(labels[18], "EPROM CRC failure:");
    EXPECT_EQ(labels[19], "NVRAM CRC Failure:");
    EXPECT_EQ(labels[23], "Failed Viscometer Input:");
    Strings latched(24, ""), instant(24, "");
    latched[0] = "X";
    latched[18] = "X";
    instant[23] = "X";
    EXPECT_EQ(ColumnTexts(alarms, 0), latched);
    EXPECT_EQ(ColumnTexts(alarms, 1), instant);
    EXPECT_EQ(alarms.GetColumn(0)->GetCaption(), "L");
    EXPECT_EQ(alarms.GetColumn(1)->GetCaption(), "I");
}

} // namespace
