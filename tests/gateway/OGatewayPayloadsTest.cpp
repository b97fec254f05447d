// The gateway's topics and payloads: the names a subscriber relies on, the
// same fields and units as vornctl poll --json, the history records as the
// reports show them, and strings that stay valid JSON whatever the unit holds.
#include "gateway/OGatewayPayloads.h"

#include "gateway/OGatewaySink.h"
#include "gateway/OGatewayTopics.h"

#include "acquisition/OAlarmRecord.h"
#include "acquisition/OBatchRecord.h"
#include "acquisition/OJsonOutput.h"
#include "comm/OLineStats.h"
#include "config/OFixedText.h"
#include "config/OImages.h"
#include "config/Units.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

// Each topic is built under the site and, below it, the line and the unit id; the line name "rack
// 2" keeps its space, and UnitKey drops the site and the topic prefix.
TEST(OGatewayTopics, EveryTopicLivesUnderTheSite)
{
    const struct
    {
        std::string m_strTopic, m_strExpected;
    } cases[] = {
        {UnitTopic("harbor", "rack1", 7, OUnitTopic::Values), "vorn/harbor/rack1/7/values"},
        {UnitTopic("harbor", "rack1", 7, OUnitTopic::Batch), "vorn/harbor/rack1/7/batch"},
        {UnitTopic("harbor", "rack1", 7, OUnitTopic::Alarm), "vorn/harbor/rack1/7/alarm"},
        {UnitTopic("harbor", "rack 2", 247, OUnitTopic::Status), "vorn/harbor/rack 2/247/status"},
        {LineHealthTopic("harbor", "rack1"), "vorn/harbor/rack1/health"},
        {GatewayStatusTopic("harbor"), "vorn/harbor/gateway/status"},
        {UnitKey("rack1", 7), "rack1/7"},
    };
    // The cases are compared one by one, so a failure shows which built topic differs from the
    // text expected.
    for (const auto& c : cases)
        EXPECT_EQ(c.m_strTopic, c.m_strExpected);
}

// A unit's images with its identity and the units a site might choose.
std::unique_ptr<OImages> Unit(int volume, int time, int temperature, int density)
{
    // Only the unit codes, the firmware revision and the three texts are set, and every payload
    // test below reads its units and identity from them; the code each call site passes is named
    // in that call's comment.
    auto images = std::make_unique<OImages>();
    OCfgGeneral& g = images->m_Config.m_General;
    g.m_nUnitVolume = uint32_t(volume);
    g.m_nUnitTime = uint32_t(time);
    g.m_nUnitTemperature = uint32_t(temperature);
    g.m_nUnitDensity = uint32_t(density);
    // A revision of 250 is shown as "2.50" in the status payload.
    g.m_nFirmwareRevision = 250;
    CopyText(g.m_szMeterId, sizeof g.m_szMeterId, "MTR-007");
    CopyText(g.m_szCompanyName, sizeof g.m_szCompanyName, "Harbor Fuel Terminal");
    CopyText(g.m_szMeterLocation, sizeof g.m_szMeterLocation, "Rack 7");
    return images;
}

// The values payload must match PollCycleJson byte for byte, so a subscriber sees the same line as
// vornctl poll --json.
TEST(OGatewayPayloads, ValuesAreVornctlPollJsonLine)
{
    // A flow rate of 31415 in hundredths is shown as 314.15 in m3/hr.
    auto images = Unit(3, 0, 2, 0); // m3/hr, Fahrenheit
    images->m_PresentValues.m_nFlowRate = 31415;
    images->m_PresentValues.m_fTemperature = 20.0f;
    images->m_PresentValues.m_tCurrentTime.m_nSeconds = DateToSeconds(2026, 12, 13, 5, 0, 0);
    const std::string json = ValuesPayload(7, *images);
    EXPECT_EQ(json, PollCycleJson(7, images->m_Config, images->m_PresentValues));
    // rfind with a start of 0 can only match at position 0, so this is a prefix check on the start
    // of the line.
    EXPECT_EQ(json.rfind("{\"unit_id\":7,\"time\":\"2026-12-13T05:00:00\",\"flow_rate\":{\"value\":"
                         "314.15,\"unit\":\"m3/hr\"}",
                         0),
              0u)
        << json;
}

// One batch record with values that test the number formats, shared by the batch payload test.
OBatchRecord Batch()
{
    OBatchRecord r;
    r.m_nTicket = 1234;
    r.m_tStart.m_nSeconds = DateToSeconds(2026, 12, 13, 4, 30, 0);
    r.m_tEnd.m_nSeconds = DateToSeconds(2026, 12, 13, 5, 0, 15);
    // 4000000000 is above 2147483647, so the payload must print the count unsigned and in full.
    r.m_nForwardRaw = 4000000000u; // beyond a signed 32-bit count
    r.m_nForwardComp = 3999000000u;
    r.m_nReverseRaw = 12;
    r.m_nReverseComp = 11;
    r.m_bReverse = 0;
    r.m_fAvgRawFlow = 222.5f;
    r.m_fAvgCompFlow = 222.25f;
    // At the Fahrenheit code used below, 100 °C is reported as 212 °F.
    r.m_fAvgTemperature = 100.0f; // base: Celsius
    r.m_fAvgViscosity = 4.5f;
    r.m_fAvgDensity = 845.0f;                                  // base: kg/m3
    // Bits 4 and 30 make 16 + 1073741824 = 1073741840, and both are listed by name.
    r.m_dwAlarms = (1u << 4) | (1u << 30);                     // min temperature, batch end
    // Bits 9, 15 and 30 make 512 + 32768 + 1073741824 = 1073775104, yet only bit 9 is listed as
    // "Maximum Flow"; the state bits appear in the raw bits only.
    r.m_dwLatchedAlarms = (1u << 9) | (1u << 15) | (1u << 30); // max flow; state bits
    return r;
}

TEST(OGatewayPayloads, ABatchCarriesWhatTheBatchReportShows)
{
    auto images = Unit(0, 1, 2, 0); // gal/min, Fahrenheit, kg/m3
    // The literal is split after \xC2\xB0 because "\xB0F" would be read as a single hex escape and
    // the F would be lost.
    EXPECT_EQ(
        BatchPayload(7, images->m_Config, Batch()),
        "{\"unit_id\":7,\"meter_id\":\"MTR-007\",\"ticket\":1234,"
        "\"start_time\":\"2026-12-13T04:30:00\",\"end_time\":\"2026-12-13T05:00:15\","
        "\"forward_raw_pulses\":4000000000,\"forward_compensated_pulses\":3999000000,"
        "\"reverse_raw_pulses\":12,\"reverse_compensated_pulses\":11,\"direction\":\"Forward\","
        "\"average_raw_flow_rate\":{\"value\":222.5,\"unit\":\"gal/min\"},"
        "\"average_compensated_flow_rate\":{\"value\":222.25,\"unit\":\"gal/min\"},"
        "\"average_temperature\":{\"value\":212,\"unit\":\"\xC2\xB0"
        "F\"},"
        "\"average_kinematic_viscosity\":{\"value\":4.5,\"unit\":\"cSt\"},"
        "\"average_density\":{\"value\":845,\"unit\":\"kg/m3\"},"
        "\"alarms\":[\"Minimum Temperature\",\"Batch End\"],"
        "\"latched_alarms\":[\"Maximum Flow\"],"
        "\"alarm_bits\":1073741840,\"latched_alarm_bits\":1073775104}");
}

TEST(OGatewayPayloads, AnAlarmCarriesWhatTheAlarmReportShows)
{
    // Counts that are never set show as 0 in the expected text, including both reverse counts.
    auto images = Unit(1, 0, 0, 0); // bbl/hr, Celsius
    OAlarmRecord r;
    r.m_nTicket = 1234;
    r.m_tTime.m_nSeconds = DateToSeconds(2026, 1, 2, 3, 4, 5);
    r.m_nForwardRaw = 10;
    r.m_nForwardComp = 9;
    // A set reverse flag gives "Reverse" as the direction, even though the reverse counts are 0.
    r.m_bReverse = 1;
    // 31400 hundredths prints as 314, with no trailing zeros.
    r.m_nRawFlowRate = 31400;
    // -5 hundredths must print as -0.05, keeping its sign below one unit.
    r.m_nFlowRate = -5; // a negative hundredth stays negative
    // 123456 hundredths of a hertz is shown as 1234.56 Hz.
    r.m_nFrequency = 123456;
    r.m_dwAlarms = 0;
    r.m_dwLatchedAlarms = 1u << 15; // a state bit only: no latched alarm to list
    EXPECT_EQ(AlarmPayload(3, images->m_Config, r),
              "{\"unit_id\":3,\"meter_id\":\"MTR-007\",\"ticket\":1234,"
              "\"time\":\"2026-01-02T03:04:05\","
              "\"forward_raw_pulses\":10,\"forward_compensated_pulses\":9,"
              "\"reverse_raw_pulses\":0,\"reverse_compensated_pulses\":0,"
              "\"direction\":\"Reverse\","
              "\"flow_rate\":{\"value\":314,\"unit\":\"bbl/hr\"},"
              "\"compensated_flow_rate\":{\"value\":-0.05,\"unit\":\"bbl/hr\"},"
              "\"frequency\":{\"value\":1234.56,\"unit\":\"Hz\"},"
              "\"alarms\":[],\"latched_alarms\":[],"
              "\"alarm_bits\":0,\"latched_alarm_bits\":32768}");
}

TEST(OGatewayPayloads, StatusNamesTheUnitAndItsConfiguration)
{
    auto images = Unit(0, 1, 0, 0);
    EXPECT_EQ(UnitStatusPayload(true, 7, &images->m_Config),
              "{\"state\":\"online\",\"unit_id\":7,\"meter_id\":\"MTR-007\",\"firmware\":\"2.50\","
              "\"company_name\":\"Harbor Fuel Terminal\",\"meter_location\":\"Rack 7\"}");
    // Without a configuration, only the state and the unit id are written.
    EXPECT_EQ(UnitStatusPayload(false, 7, nullptr), "{\"state\":\"offline\",\"unit_id\":7}");
    EXPECT_EQ(GatewayStatusPayload(true), "{\"state\":\"online\"}");
    EXPECT_EQ(GatewayStatusPayload(false), "{\"state\":\"offline\"}");
}

TEST(OGatewayPayloads, TextsFromTheUnitStayValidJson)
{
    // The unit's texts are Windows-1252 and may hold anything a keypad or
    // a PC wrote: quotes, backslashes, control characters, the degree sign.
    auto images = Unit(0, 1, 0, 0);
    CopyText(images->m_Config.m_General.m_szMeterId, sizeof images->m_Config.m_General.m_szMeterId,
             "A\"\\\x01\xB0");
    // A tab and a newline become \t and \n, and byte E9 becomes é (C3 A9).
    CopyText(images->m_Config.m_General.m_szMeterLocation,
             sizeof images->m_Config.m_General.m_szMeterLocation, "Tank\t3\n\xE9");
    const std::string json = UnitStatusPayload(true, 7, &images->m_Config);
    EXPECT_NE(json.find("\"meter_id\":\"A\\\"\\\\\\u0001\xC2\xB0\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"meter_location\":\"Tank\\t3\\n\xC3\xA9\""), std::string::npos) << json;
    // UTF-8 continuation and lead bytes are all at 0x80 or above, so any byte below 0x20 can only
    // be a control character that was not escaped.
    for (unsigned char c : json)
        EXPECT_GE(c, 0x20) << json; // no raw control character
}

TEST(OGatewayPayloads, TextsKeepTheUnitsCharacters)
{
    // Windows-1252 bytes as vornctl write leaves them, the euro sign and the
    // curly quotes included; a byte the code page does not define shows as U+FFFD.
    auto images = Unit(0, 1, 0, 0);
    OCfgGeneral& g = images->m_Config.m_General;
    // Bytes 80, 93 and 94 must map to €, “ and ” rather than to the Latin-1 code points of the
    // same value.
    CopyText(g.m_szCompanyName, "Caf\xE9 \x80uro \x93Pier 7\x94");
    // 96 maps to an en dash, and 81, which has no Windows-1252 character, becomes U+FFFD.
    CopyText(g.m_szMeterLocation, "Rack \x96 \x81");
    // BA is shown as º.
    CopyText(g.m_szMeterId, "N\xBA 5");
    const std::string json = UnitStatusPayload(true, 7, &images->m_Config);
    EXPECT_NE(json.find("\"company_name\":\"Café €uro “Pier 7”\",\"meter_location\":\"Rack – �\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"meter_id\":\"Nº 5\""), std::string::npos) << json;
    // The history records name the unit the same way.
    EXPECT_NE(BatchPayload(7, images->m_Config, OBatchRecord{}).find("\"meter_id\":\"Nº 5\""),
              std::string::npos);
}

TEST(OGatewayPayloads, HealthTellsTheLinesCountersAndTheOutbox)
{
    OLineCounts counts;
    counts.m_nRequests = 100;
    counts.m_nAnswered = 95;
    counts.m_nTimeouts = 3;
    counts.m_nCheckErrors = 1;
    counts.m_nLateReplies = 2;
    OTurnaround t;
    t.m_nSamples = 95;
    t.m_fMedianMs = 12.5;
    t.m_fP95Ms = 20.25;
    t.m_fMaxMs = 31;
    OOutboxHealth outbox;
    // The three figures land in records, bytes and oldest_age_s, in that order.
    outbox.m_Figures = {1200, 4915200, 5400};
    // 1 << 30 is written as 1073741824.
    outbox.m_nLimitBytes = int64_t(1) << 30;
    outbox.m_bTaking = true;
    outbox.m_nRefused = 7;
    // Exceptions and retries are never set here, so they are written as 0.
    EXPECT_EQ(LineHealthPayload("rack1", counts, t, outbox),
              "{\"line\":\"rack1\",\"requests\":100,\"answered\":95,\"timeouts\":3,"
              "\"check_errors\":1,\"exceptions\":0,\"late_replies\":2,\"retries\":0,"
              "\"turnaround_p95_ms\":20.25,\"turnaround_median_ms\":12.5,"
              "\"turnaround_max_ms\":31,\"outbox\":{\"records\":1200,\"bytes\":4915200,"
              "\"oldest_age_s\":5400,\"limit_bytes\":1073741824,\"taking\":true,"
              "\"refused\":7}}");
    // No answer yet: no turnaround, rather than a turnaround of 0 ms; an
    // empty outbox has no oldest record.
    OOutboxHealth empty;
    // The byte count is reported even with no records, while oldest_age_s is null.
    empty.m_Figures.m_nBytes = 8192;
    empty.m_bTaking = false;
    // With zero samples, all three turnaround fields are written as null, and the limit that was
    // never set is 0.
    EXPECT_EQ(LineHealthPayload("rack1", OLineCounts{}, OTurnaround{}, empty),
              "{\"line\":\"rack1\",\"requests\":0,\"answered\":0,\"timeouts\":0,"
              "\"check_errors\":0,\"exceptions\":0,\"late_replies\":0,\"retries\":0,"
              "\"turnaround_p95_ms\":null,\"turnaround_median_ms\":null,"
              "\"turnaround_max_ms\":null,\"outbox\":{\"records\":0,\"bytes\":8192,"
              "\"oldest_age_s\":null,\"limit_bytes\":0,\"taking\":false,\"refused\":0}}");
}

} // namespace
