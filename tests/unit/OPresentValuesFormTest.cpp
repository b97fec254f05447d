/*
 * Tests the present-values window built by OPresentValuesForm::Fill from a config image, the
 * present values and the current batch. Fill fills controls by id with texts, check states and
 * enabled flags. Each test sets a few fields of the fixture's three images, calls Fill, and reads
 * controls back through Text and Control. The file also covers the alarm-band helpers
 * (ActiveAlarmNames, ActiveAlarmsText, AlarmRowsTopDown), the zero-terminated g_AlarmGroupControls
 * list, and the FormatFixedPoint and FormatTemperature helpers.
 */
#include "display/OPresentValuesForm.h"
#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPresentValues.h"
#include "config/OConfigImage.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Google Test builds a new fixture for each test, so every test starts from default-constructed
// images and an empty form.
class OPresentValuesFormTest : public ::testing::Test
{
protected:
    // Fills the same form again on every call and returns it so a Text lookup can follow. Tests
    // that call this twice rely on a later Fill replacing what the earlier one set.
    const OPresentValuesForm& Fill()
    {
        m_form.Fill(m_config, m_pv, m_batch);
        return m_form;
    }
    OConfigImage m_config;
    OPresentValues m_pv;
    OCurrentBatch m_batch;
    OPresentValuesForm m_form;
};

TEST_F(OPresentValuesFormTest, InvalidDirectionShowsForwardAndIsReported)
{
    // A direction value of 2 is neither 0 nor 1. The form shows Forward and raises
    // m_bInvalidDirection, and the next Fill with a valid 1 clears the flag again.
    m_batch.m_Batch.m_bReverse = 2;
    EXPECT_EQ(Fill().Text(1154), "Forward");
    EXPECT_TRUE(m_form.m_bInvalidDirection);
    m_batch.m_Batch.m_bReverse = 1;
    EXPECT_EQ(Fill().Text(1154), "Reverse");
    EXPECT_FALSE(m_form.m_bInvalidDirection);
}

// Expected texts of the second pulse row for one pulse source. The trailing comments are the
// control ids read for each field, and an empty string means the control is left blank.
struct PulseRowCase
{
    uint32_t source;
    float resolution;
    const char* label;
    const char* fwdTotal; // 1092
    const char* fwdBatch; // 1152
    const char* rate;     // 1088
};

TEST_F(OPresentValuesFormTest, SecondPulseRowFollowsPulseOutputOne)
{
    m_batch.m_nForwardTotal = 1001;
    m_batch.m_nForwardCompTotal = 3000;
    m_batch.m_Batch.m_nForwardRaw = 7;
    m_batch.m_Batch.m_nForwardComp = 10;
    m_pv.m_nFlowRate = 12345;
    m_pv.m_nCompFlowRate = 500;
    // Worked numbers at resolution 0.5. Raw x Res. multiplies raw counts: 1001 becomes 500 and 7
    // becomes 3, with the fraction dropped. Compensated divides compensated counts: 3000 becomes
    // 6000 and 10 becomes 20. Comp. x Res. shows the counts unchanged. Rates are hundredths: 12345
    // gives 123.45 and 500 gives 5.00. Source 5 has no label and blanks every field.
    const PulseRowCase cases[] = {
        {0, 1.0f, "Disabled", "", "", ""},
        {1, 1.0f, "Raw", "1001", "7", "123.45"},
        {2, 0.5f, "Raw x Res.", "500", "3", "123.45"},
        {3, 0.5f, "Compensated", "6000", "20", "5.00"},
        {4, 0.5f, "Comp. x Res.", "3000", "10", "5.00"},
        {5, 1.0f, "", "", "", ""},
        {3, 0.0f, "Compensated", "0", "0", "5.00"}, // resolution 0 shows 0
    };
    for (const PulseRowCase& c : cases)
    {
        m_config.m_IO.m_nPulseSource[0] = c.source;
        m_config.m_Flow.m_fPulseResolution = c.resolution;
        Fill();
        EXPECT_EQ(m_form.Text(1326), c.label) << c.source;
        EXPECT_EQ(m_form.Text(1333), c.label) << c.source;
        EXPECT_EQ(m_form.Text(1092), c.fwdTotal) << c.source;
        EXPECT_EQ(m_form.Text(1152), c.fwdBatch) << c.source;
        EXPECT_EQ(m_form.Text(1088), c.rate) << c.source;
    }
    // Checked after the loop has gone through every source: the first row's rate does not follow
    // the pulse source.
    EXPECT_EQ(m_form.Text(1058), "123.45"); // the first row is always raw
}

struct RangeCase
{
    float low, high, value;
    const char* text;
};

TEST_F(OPresentValuesFormTest, AnalogOutputRangeWords)
{
    m_config.m_IO.m_Output[0].m_nMode = 1;
    m_config.m_General.m_nUnitVolume = 0;
    m_config.m_General.m_nUnitTime = 1;
    // Under and Over follow the configured ends, not the smaller and larger number. With low 100
    // and high 0, a value of 101 is past the low end and reads Underrange. A value equal to an end
    // (100 in 0..100) is still in range and shown as a number.
    const RangeCase cases[] = {
        {0, 100, -1, "Underrange"},  {0, 100, 101, "Overrange"}, {0, 100, 50, "50.00"},
        {100, 0, 101, "Underrange"}, {100, 0, -1, "Overrange"},  {100, 0, 50, "50.00"},
        {0, 100, 100, "100.00"},
    };
    for (const RangeCase& c : cases)
    {
        m_config.m_IO.m_Output[0].m_fLow = c.low;
        m_config.m_IO.m_Output[0].m_fHigh = c.high;
        m_pv.m_f4To20Output[0] = c.value;
        EXPECT_EQ(Fill().Text(1297), c.text) << c.low << ".." << c.high << " " << c.value;
    }
    // Mode 1 with these volume and time units gives the gal/min label. The second output keeps its
    // default mode, so it reads Disabled and its value is blank.
    EXPECT_EQ(m_form.Text(1304), "Raw Flow Rate (gal/min)");
    EXPECT_EQ(m_form.Text(1305), "Disabled");
    EXPECT_EQ(m_form.Text(1298), "");
}

TEST_F(OPresentValuesFormTest, CompensationOffBlanksDensitiesAndViscosities)
{
    m_pv.m_fTemperature = 21.25f;
    m_pv.m_fViscosity = 3.0f;
    m_pv.m_fDensity = 850.0f;
    m_config.m_Flow.m_nCompensation = 0;
    // With compensation off, the density and viscosity controls are blank, while temperature still
    // shows: 21.25 is displayed as 21.2.
    Fill();
    for (int id : {1114, 1122, 1112, 1115, 1121})
        EXPECT_EQ(m_form.Text(id), "") << id;
    EXPECT_EQ(m_form.Text(1116), "21.2");
    m_config.m_Flow.m_nCompensation = 1;
    Fill();
    EXPECT_EQ(m_form.Text(1114), "850.000");
    EXPECT_EQ(m_form.Text(1115), "3.000");
    EXPECT_EQ(m_form.Text(1308), "Viscometer Input");
}

TEST_F(OPresentValuesFormTest, ProfileLabelFallsBackToTheFirstProfile)
{
    std::strcpy(m_config.m_Profile[0].m_szName, "CRUDE");
    // An active profile of -1 or 3 falls back to profile 1 and its name. Profile 1 shows as the
    // one-based number 2, and because that profile has no name there is no " : " suffix.
    for (int16_t n : {-1, 3})
    {
        m_config.m_Flow.m_nActiveProfile = n;
        EXPECT_EQ(Fill().Text(1141), "1 : CRUDE") << n;
    }
    m_config.m_Flow.m_nActiveProfile = 1;
    EXPECT_EQ(Fill().Text(1141), "2");
}

TEST_F(OPresentValuesFormTest, WeightsAndMeasuresTextIsEnabledByBit16Only)
{
    // Bit 16 alone checks none of the alarm boxes and leaves 1199 and 1200 enabled. When bit 16 is
    // clear, 1199 is disabled. The second Fill checks that each bit reaches its own instantaneous
    // or latched box.
    m_batch.m_Batch.m_dwAlarms = 1u << 16;
    Fill();
    for (const OAlarmCheckRow& row : g_AlarmCheckMap)
    {
        EXPECT_EQ(m_form.Control(row.m_nInstantId).m_nCheck, 0) << row.m_nBit;
        EXPECT_EQ(m_form.Control(row.m_nLatchedId).m_nCheck, 0) << row.m_nBit;
    }
    EXPECT_TRUE(m_form.Control(1199).m_bEnabled);
    EXPECT_TRUE(m_form.Control(1200).m_bEnabled);
    m_batch.m_Batch.m_dwAlarms = (1u << 0) | (1u << 29);
    m_batch.m_Batch.m_dwLatchedAlarms = 1u << 22;
    Fill();
    EXPECT_FALSE(m_form.Control(1199).m_bEnabled);
    EXPECT_EQ(m_form.Control(1124).m_nCheck, 1); // Missing Pulse A, instantaneous
    EXPECT_EQ(m_form.Control(1215).m_nCheck, 1); // NVRAM CRC, instantaneous
    EXPECT_EQ(m_form.Control(1186).m_nCheck, 1); // Input Freq Overrange, latched
    EXPECT_EQ(m_form.Control(1123).m_nCheck, 0);
}

// Volume is compensated count divided by pulse resolution and by K-factor: 1000 / 0.5 / 4 =
// 500.000. A K-factor of 1e-9 or a resolution of 0 gives 0.000 instead of a huge or undefined
// result.
TEST_F(OPresentValuesFormTest, VolumesGuardTinyKFactorsAndZeroResolution)
{
    m_batch.m_Batch.m_nForwardComp = 1000;
    m_config.m_Flow.m_fKFactor = 4.0f;
    m_config.m_Flow.m_fPulseResolution = 0.5f;
    EXPECT_EQ(Fill().Text(1166), "500.000");
    m_config.m_Flow.m_fKFactor = 1e-9f;
    EXPECT_EQ(Fill().Text(1166), "0.000");
    m_config.m_Flow.m_fKFactor = 4.0f;
    m_config.m_Flow.m_fPulseResolution = 0.0f;
    EXPECT_EQ(Fill().Text(1166), "0.000");
}

TEST_F(OPresentValuesFormTest, AlarmGroupListsSeventyFiveControls)
{
    int n = 0;
    // The list ends at its first 0 entry, so the count stops there.
    while (g_AlarmGroupControls[n] != 0)
        ++n;
    EXPECT_EQ(n, 75);
}

// The alarm band names the instantaneous alarms as the alarm group labels
// them, top to bottom; words that are no alarm of the group (W&M mode, batch
// end) and latched alarms are not listed.
TEST_F(OPresentValuesFormTest, ActiveAlarmsByTheirGroupLabels)
{
    const struct
    {
        uint32_t alarms;
        uint32_t latched;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {0, 1u << 9, ""},
        {(1u << 16) | (1u << 30), 0, ""},
        {1u << 9, 0, "Active alarm: Max Flow"},
        {(1u << 22) | (1u << 5) | (1u << 23), 0,
         "Active alarms: Max Temperature, RAM Failed Self-Test, Input Freq Overrange"},
    };
    for (const auto& c : cases)
    {
        m_batch.m_Batch.m_dwAlarms = c.alarms;
        m_batch.m_Batch.m_dwLatchedAlarms = c.latched;
        EXPECT_EQ(ActiveAlarmsText(Fill().m_activeAlarms), c.text) << std::hex << c.alarms;
    }
    // Where the band has no room for all of them.
    const std::vector<std::string> names = ActiveAlarmNames((1u << 0) | (1u << 8) | (1u << 9));
    // The second argument limits how many names are spelled out. With a limit of 1, and also with
    // 0, the text shows one name and counts the rest; with a limit of 3, all three names are
    // listed.
    EXPECT_EQ(ActiveAlarmsText(names, 1), "Active alarms: Missing Pulse A and 2 more");
    EXPECT_EQ(ActiveAlarmsText(names, 0), "Active alarms: Missing Pulse A and 2 more");
    EXPECT_EQ(ActiveAlarmsText(names, 3), "Active alarms: Missing Pulse A, Min Flow, Max Flow");
    const std::vector<const OAlarmCheckRow*> rows = AlarmRowsTopDown();
    // The alarm group has 24 rows read top to bottom, and the bottom row is bit 22.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows.back()->m_nBit, 22);
}

// A window that never read its unit shows no 01/01/70 00:00:00.
TEST_F(OPresentValuesFormTest, TimesNotReadShowNothing)
{
    // A time of 0 seconds counts as never read, so the date and time controls stay empty.
    for (int id : {1056, 1057, 1148, 1155})
        EXPECT_EQ(Fill().Text(id), "") << id;
    m_pv.m_tCurrentTime.m_nSeconds = 1;
    m_batch.m_Batch.m_tStart.m_nSeconds = 86400;
    // One second gives 01/01/70 00:00:01, and 86400 seconds is one day later, 01/02/70.
    EXPECT_EQ(Fill().Text(1057), "01/01/70");
    EXPECT_EQ(Fill().Text(1056), "00:00:01");
    EXPECT_EQ(Fill().Text(1155), "01/02/70");
}

TEST(FormatHelpers, FixedPointAndTemperature)
{
    EXPECT_EQ(FormatFixedPoint(150, 2), "1.50");
    EXPECT_EQ(FormatFixedPoint(-12345, 2), "-123.45");
    // Unit 2 converts 0 °C to 32.000 with the given width. A reading of -0.0004 rounds to "0.000"
    // rather than "-0.000".
    EXPECT_EQ(FormatTemperature(0.0f, "%8.3f", 2), "  32.000");
    EXPECT_EQ(FormatTemperature(-0.0004f, "%.3f", 0), "0.000");
}

} // namespace
