// JSON lines for scripts: string escaping, numbers that are not finite, and
// a poll cycle in the units the unit is configured for.
#include "acquisition/OJsonOutput.h"
#include "acquisition/OPresentValues.h"
#include "config/OConfigImage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

TEST(OJsonOutput, StringsAreEscaped)
{
    // Each case pairs raw text with the whole JSON literal it must become, quotes included. The
    // embedded NUL is built with an explicit length of 5, because a plain literal would end the
    // string at it. The degree sign is split from the F so the F is not read as part of the \xB0
    // escape.
    const struct
    {
        std::string text, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"two\nlines\r\t", "\"two\\nlines\\r\\t\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1b[0m", "\"\\u001b[0m\""},
        {"\xC2\xB0"
         "F",
         "\"\xC2\xB0"
         "F\""}, // UTF-8 passes through
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(OJsonOutput, NumbersThatAreNotFiniteAreNull)
{
    EXPECT_EQ(JsonNumber(42.75), "42.75");
    EXPECT_EQ(JsonNumber(-0.5), "-0.5");
    // JSON has no NaN or infinity, so both must come out as the literal null and not as number
    // text a JSON parser would reject.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
}

TEST(OJsonOutput, PollCycleInTheConfiguredUnits)
{
    OConfigImage config;
    config.m_General.m_nUnitTemperature = 2; // Fahrenheit
    OPresentValues pv;
    pv.m_nFlowRate = 12345; // hundredths
    pv.m_fTemperature = 100.0f;
    // One day and 3661 s (1 h 1 min 1 s) after the epoch, so the expected text checks both the
    // date part and the clock part.
    pv.m_tCurrentTime.m_nSeconds = 86400 + 3661; // 1970-01-02 01:01:01
    const std::string json = PollCycleJson(7, config, pv);
    // Position 0 means the object opens with unit_id and then time, in that order.
    EXPECT_EQ(json.find("{\"unit_id\":7,\"time\":\"1970-01-02T01:01:01\","), 0u) << json;
    EXPECT_NE(json.find("\"flow_rate\":{\"value\":123.45,\"unit\":\"gal/min\"}"), std::string::npos)
        << json;
    // The stored 100 comes back as 212, the Fahrenheit value of 100 °C, with the degree sign as
    // UTF-8 in the unit text.
    EXPECT_NE(json.find("\"temperature\":{\"value\":212,\"unit\":\"\xC2\xB0"
                        "F\"}"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.back(), '}');
    EXPECT_EQ(json.find('\n'), std::string::npos); // one line per cycle
}

} // namespace
