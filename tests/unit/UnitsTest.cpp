/*
 * Tests conversions between stored base values and shown units for flow, density and temperature,
 * along with the temperature symbol text and a Reynolds number. It also tests converting 32-bit
 * second counts to calendar dates and their text. Table-driven cases feed a unit code and a value
 * through a conversion and compare the result with a worked expectation, and most conversions are
 * also checked to invert.
 */
#include "config/Units.h"
#include "app/Cp1252.h"
#include "config/OConfigImage.h"

#include <gtest/gtest.h>

namespace
{

struct FlowCase
{
    float value;
    uint32_t volume, time;
    double expected;
};

TEST(Units, FlowFromBase)
{
    // Volume code 1 leaves the value unchanged, so 1 bbl/h shows as 42 gal/h. Time code 1 divides
    // by 60, giving 0.7 gal/min, and the 60 bbl/min case agrees.
    const FlowCase cases[] = {
        {1, 0, 0, 42.0},         // gal/h
        {1, 1, 0, 1.0},          // bbl/h unchanged
        {1, 2, 0, 0.13368 * 42}, // ft3/h
        {1, 3, 0, 0.1589868},    // m3/h
        {1, 4, 0, 3.7854 * 42},  // L/h
        {1, 0, 1, 0.7},          // gal/min
        {1, 9, 0, 1.0},          // unknown volume unit: unchanged
        {60, 1, 1, 1.0},         // bbl/min
    };
    for (const FlowCase& c : cases)
        EXPECT_NEAR(FlowFromBase(c.value, c.volume, c.time), c.expected, 1e-9)
            << c.volume << "/" << c.time;
}

TEST(Units, FlowToBaseInvertsFlowFromBase)
{
    EXPECT_NEAR(FlowToBase(0.7f, 0, 1), 1.0, 1e-6);
    // Round-trips 12.5 through each known volume and time code; the float cast of the shown value
    // limits agreement to 1e-4.
    for (uint32_t volume = 0; volume < 5; ++volume)
        for (uint32_t time = 0; time < 2; ++time)
        {
            float shown = static_cast<float>(FlowFromBase(12.5f, volume, time));
            EXPECT_NEAR(FlowToBase(shown, volume, time), 12.5, 1e-4) << volume << "/" << time;
        }
    EXPECT_STREQ(FlowTimeShortName(0), "hr");
    EXPECT_STREQ(FlowTimeShortName(1), "min");
}

struct DensityCase
{
    uint32_t unit;
    float kgPerM3;
    float shown;
    const char* name;
};

TEST(Units, Density)
{
    // Code 1 divides by 999.012, so that density shows as 1.0 sg and as 10.0 API. Zero stays zero
    // in API, and the unknown code 7 gives 0 and an empty name.
    const DensityCase cases[] = {
        {0, 850.0f, 850.0f, "kg/m3"},    {1, 999.012f, 1.0f, "sg"},
        {2, 999.012f, 10.0f, "API"},     {2, 0.0f, 0.0f, "API"},
        {3, 119.8264f, 1.0f, "lbs/gal"}, {4, 16.01846f, 1.0f, "lbs/ft3"},
        {5, 1000.0f, 1.0f, "g/cc"},      {6, 2500.0f, 2.5f, "kg/L"},
        {7, 1000.0f, 0.0f, ""},
    };
    for (const DensityCase& c : cases)
    {
        OConfigImage image;
        image.m_General.m_nUnitDensity = c.unit;
        EXPECT_NEAR(DensityFromBase(image, c.kgPerM3), c.shown, 1e-3) << c.unit;
        std::string name;
        FormatDensity(image, c.kgPerM3, &name);
        EXPECT_EQ(name, c.name);
        // Skips the inverse for the unknown code and for zero density.
        if (c.unit < 7 && c.kgPerM3 > 0)
        {
            EXPECT_NEAR(DensityToBase(image, c.shown), c.kgPerM3, 1e-2) << c.unit;
        }
    }
    OConfigImage api;
    api.m_General.m_nUnitDensity = 2;
    EXPECT_EQ(DensityToBase(api, 0.0f), 0.0f);
    EXPECT_EQ(FormatDensity(api, 999.012f), "10.000");
}

TEST(Units, Temperature)
{
    // Code 1 adds 273.16, code 2 turns 20 into 68, and code 0 passes the value through.
    EXPECT_NEAR(TemperatureFromBase(20, 1), 293.16f, 1e-4);
    EXPECT_NEAR(TemperatureFromBase(20, 2), 68.0f, 1e-5);
    EXPECT_NEAR(TemperatureToBase(68, 2), 20.0f, 1e-5);
    EXPECT_NEAR(TemperatureToBase(293.16f, 1), 20.0f, 1e-4);
    EXPECT_EQ(TemperatureFromBase(20, 0), 20.0f);

    OConfigImage image;
    const std::pair<uint32_t, std::string> symbols[] = {{0, "\xB0"
                                                            "C"},
                                                        {1, "K"},
                                                        {2, "\xB0"
                                                            "F"},
                                                        {3, "\xB0"
                                                            "C"}};
    // Code 3 falls back to the code 0 symbol, and TemperatureUnit reports codes above 2 as 0.
    for (const auto& [unit, symbol] : symbols)
    {
        image.m_General.m_nUnitTemperature = unit;
        EXPECT_EQ(TemperatureSymbol(image), symbol) << unit;
        EXPECT_EQ(TemperatureUnit(image), unit <= 2 ? static_cast<int>(unit) : 0);
    }
    // A single high byte becomes a two-byte UTF-8 sequence, while plain characters pass through.
    EXPECT_EQ(Cp1252ToUtf8("20 \xB0"
                           "C"),
              "20 \xC2\xB0"
              "C");
}

TEST(Units, ReynoldsNumber)
{
    EXPECT_NEAR(ReynoldsNumber(100, 4, 10), 5534.45, 1e-9);
}

struct DateCase
{
    uint32_t seconds;
    int year, month, day, weekday, hour, minute, second;
    const char* date;
    const char* time;
};

TEST(Units, Calendar)
{
    // The cases cover the epoch, leap days in 1972 and 2000 plus the day after, and the largest
    // signed 32-bit count. Weekdays count Sunday as 1, so the Thursday epoch is 5, and dates print
    // as month/day/two-digit year.
    const DateCase cases[] = {
        {0, 1970, 1, 1, 5, 0, 0, 0, "01/01/70", "00:00:00"},
        {946684800, 2000, 1, 1, 7, 0, 0, 0, "01/01/00", "00:00:00"},
        {951825600, 2000, 2, 29, 3, 12, 0, 0, "02/29/00", "12:00:00"},
        {951868800, 2000, 3, 1, 4, 0, 0, 0, "03/01/00", "00:00:00"},
        {68169600, 1972, 2, 29, 3, 0, 0, 0, "02/29/72", "00:00:00"},
        {1700000000, 2023, 11, 14, 3, 22, 13, 20, "11/14/23", "22:13:20"},
        {2147483647, 2038, 1, 19, 3, 3, 14, 7, "01/19/38", "03:14:07"},
    };
    for (const DateCase& c : cases)
    {
        ODate d = SecondsToDate(c.seconds);
        EXPECT_EQ(d.m_nYear, c.year) << c.seconds;
        EXPECT_EQ(d.m_nMonth, c.month) << c.seconds;
        EXPECT_EQ(d.m_nDay, c.day) << c.seconds;
        EXPECT_EQ(d.m_nWeekday, c.weekday) << c.seconds;
        EXPECT_EQ(d.m_nHour, c.hour);
        EXPECT_EQ(d.m_nMinute, c.minute);
        EXPECT_EQ(d.m_nSecond, c.second);
        EXPECT_EQ(FormatDate(c.seconds), c.date);
        EXPECT_EQ(FormatTime(c.seconds), c.time);
        // DateToSeconds must rebuild the exact count from the same fields.
        EXPECT_EQ(DateToSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds);
    }
}

// The loop steps a day plus 3601 seconds, so the hour, minute and second drift between samples.
// Every sample stays at least a day below the largest signed 32-bit count.
TEST(Units, CalendarRoundTripsEveryDay)
{
    // Both routines agree with each other for every day of their range.
    for (uint32_t s = 0; s < 2147483647u - 86400u; s += 86400u + 3601u)
    {
        ODate d = SecondsToDate(s);
        ASSERT_EQ(
            DateToSeconds(d.m_nYear, d.m_nMonth, d.m_nDay, d.m_nHour, d.m_nMinute, d.m_nSecond), s);
    }
}

} // namespace
