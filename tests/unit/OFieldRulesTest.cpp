// The text conversions and range rules shared by the configuration pages
// and vornctl mtr set.
#include "config/OFieldRules.h"

#include <gtest/gtest.h>

TEST(OFieldRulesTest, FixedPointRoundsHalfAwayFromZero)
{
    struct
    {
        const char* text;
        int decimals;
        int32_t stored;
    } cases[] = {
        {"1.499", 2, 150}, {"1.494", 2, 149}, {"12.345", 2, 1235},    {"-0.005", 2, -1},
        {"abc", 2, 0},     {"0.5", 2, 50},    {"3.01", 2, 301},       {"7.2 Hz", 2, 720},
        {"", 2, 0},        {"-1.25", 1, -13}, {"1e12", 2, INT32_MAX}, {"-1e12", 2, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedPointFromText(c.text, c.decimals), c.stored) << c.text;
    EXPECT_EQ(FixedPointText(150, 2), "1.50");
    EXPECT_EQ(FixedPointText(-1, 2), "-0.01");
    EXPECT_EQ(FixedPointText(301, 2), "3.01");
}

TEST(OFieldRulesTest, TemperatureTextInTheDisplayUnitWithoutNegativeZero)
{
    EXPECT_EQ(TemperatureText(0.0f, 2, "%8.3f"), "  32.000");
    EXPECT_EQ(TemperatureText(-0.0004f, 0, "%8.3f"), "   0.000");
    EXPECT_EQ(TemperatureText(-0.0004f, 0, "%.1f"), "0.0");
    EXPECT_EQ(TemperatureText(-0.5f, 0, "%.1f"), "-0.5");
    EXPECT_EQ(TemperatureText(100.0f, 1, "%.2f"), "373.16");
}

TEST(OFieldRulesTest, NumbersUseThreeDigitExponents)
{
    EXPECT_EQ(FormatNumber("%.14e   ", 1.0), "1.00000000000000e+000   ");
    EXPECT_EQ(FormatNumber("%.5f", 2.5), "2.50000");
}

TEST(OFieldRulesTest, WholeTextMustBeANumber)
{
    double d = 0;
    long n = 0;
    EXPECT_TRUE(ParseNumberText(" 1.5 ", d));
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_TRUE(ParseNumberText("1.00000000e+000", d));
    EXPECT_FALSE(ParseNumberText("1.5x", d));
    EXPECT_FALSE(ParseNumberText("", d));
    EXPECT_FALSE(ParseNumberText("nan", d));
    EXPECT_TRUE(ParseIntegerText("-12", n));
    EXPECT_EQ(n, -12);
    EXPECT_FALSE(ParseIntegerText("1.5", n));
    EXPECT_FALSE(ParseIntegerText("99999999999999999999", n));
}

TEST(OFieldRulesTest, RulesRefuseWithTheBoundsNotTheValue)
{
    struct
    {
        int address;
        double value;
        const char* message; // "" passes
    } cases[] = {
        {ADDR_MIN_FREQUENCY, 49,
         "Invalid value!\nPlease enter a value greater than or equal to 0.50"},
        {ADDR_MIN_FREQUENCY, -100,
         "Invalid value!\nPlease enter a value greater than or equal to 0.50"},
        {ADDR_MIN_FREQUENCY, 50, ""},
        {ADDR_MAX_KFACTOR_CHANGE, 10.01,
         "Invalid value!\n\nPlease enter a value between 0.0 and 10.0."},
        {ADDR_MAX_KFACTOR_CHANGE, 10.0, ""},
        {ADDR_MAX_KFACTOR_CHANGE, -0.1,
         "Invalid value!\n\nPlease enter a value between 0.0 and 10.0."},
        {ADDR_PULSE_RESOLUTION, 1000, ""},
        {ADDR_PULSE_RESOLUTION, 1000.1,
         "Invalid value!\n\nPlease enter a value between 0.0 and 1000.0."},
        {ADDR_BLADES, 0, "Please enter an integer between 1 and 99."},
        {ADDR_BLADES, 99, ""},
        {ADDR_RTS_DELAY, 101, "Please enter an integer between 0 and 100."},
        {ADDR_RTS_DELAY, 0, ""},
    };
    for (const auto& c : cases)
    {
        const OFieldRule* rule = FieldRule(c.address);
        ASSERT_NE(rule, nullptr) << c.address;
        EXPECT_EQ(FieldRuleMessage(*rule, c.value), c.message) << c.address << " " << c.value;
    }
    EXPECT_EQ(FieldRule(5050), nullptr); // the K-factor has no range
}

TEST(OFieldRulesTest, CompensationConflictNamesTheOtherPage)
{
    EXPECT_TRUE(CompensationSensorConflict(3, 3));
    EXPECT_FALSE(CompensationSensorConflict(3, 2));
    EXPECT_NE(CompensationSensorConflictMessage(1014).find("sensor type on the Viscosity page"),
              std::string::npos);
    EXPECT_NE(CompensationSensorConflictMessage(1083).find("compensation type on the Flow page"),
              std::string::npos);
}
