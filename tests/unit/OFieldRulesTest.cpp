// The text conversions and range rules shared by the configuration pages
// and vornctl mtr set.
#include "config/OFieldRules.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"

#include <cfloat>
#include <gtest/gtest.h>
#include <limits>

// Text is scaled by 10^decimals and rounded half away from zero. For example, "-0.005" at 2
// decimals is −0.5 and becomes −1, and "-1.25" at 1 decimal is −12.5 and becomes −13.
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
    // A leading number is taken and trailing text ignored ("7.2 Hz" → 720). Text with no number
    // gives 0, and out-of-range results clamp to INT32_MIN or INT32_MAX.
    for (const auto& c : cases)
        EXPECT_EQ(FixedPointFromText(c.text, c.decimals), c.stored) << c.text;
    // FixedPointText always writes the given number of decimals and keeps the sign of values below
    // one unit, as in −1 → "-0.01".
    EXPECT_EQ(FixedPointText(150, 2), "1.50");
    EXPECT_EQ(FixedPointText(-1, 2), "-0.01");
    EXPECT_EQ(FixedPointText(301, 2), "3.01");
}

TEST(OFieldRulesTest, TemperatureTextInTheDisplayUnitWithoutNegativeZero)
{
    // Unit 2 converts from Celsius, so 0 shows as 32.000, and the format's field width is kept.
    EXPECT_EQ(TemperatureText(0.0f, 2, "%8.3f"), "  32.000");
    // A value that rounds to zero at the format's precision prints without a minus sign. −0.5 does
    // not round to zero, so it keeps its sign.
    EXPECT_EQ(TemperatureText(-0.0004f, 0, "%8.3f"), "   0.000");
    EXPECT_EQ(TemperatureText(-0.0004f, 0, "%.1f"), "0.0");
    EXPECT_EQ(TemperatureText(-0.5f, 0, "%.1f"), "-0.5");
    EXPECT_EQ(TemperatureText(100.0f, 1, "%.2f"), "373.16");
}

TEST(OFieldRulesTest, NumbersUseThreeDigitExponents)
{
    // The exponent is always written with three digits, and text around the conversion is kept as
    // given.
    EXPECT_EQ(FormatNumber("%.14e   ", 1.0), "1.00000000000000e+000   ");
    EXPECT_EQ(FormatNumber("%.5f", 2.5), "2.50000");
}

TEST(OFieldRulesTest, WholeTextMustBeANumber)
{
    double d = 0;
    long n = 0;
    // Spaces around the number are accepted, but the whole remaining text must be consumed: "1.5x"
    // and "" are refused.
    EXPECT_TRUE(ParseNumberText(" 1.5 ", d));
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_TRUE(ParseNumberText("1.00000000e+000", d));
    EXPECT_FALSE(ParseNumberText("1.5x", d));
    EXPECT_FALSE(ParseNumberText("", d));
    EXPECT_FALSE(ParseNumberText("nan", d));
    // Hexadecimal, infinities, values that overflow a double, and a comma as decimal separator are
    // all refused, as is nan.
    for (const char* notDecimal : {"0x10", " 0X1p3", "inf", "-infinity", "1e400", "1,5"})
        EXPECT_FALSE(ParseNumberText(notDecimal, d)) << notDecimal;
    EXPECT_TRUE(ParseIntegerText("-12", n));
    EXPECT_EQ(n, -12);
    // Integers refuse fractional text and values outside the range of long.
    EXPECT_FALSE(ParseIntegerText("1.5", n));
    EXPECT_FALSE(ParseIntegerText("99999999999999999999", n));
}

TEST(OFieldRulesTest, RealTextsAreDecimalAndHeldAsTheFieldHoldsThem)
{
    // The float limits are printed with nine significant digits and three-digit exponents, as
    // FormatNumber writes them.
    const std::string floatTooLarge =
        "The number is too large: this variable holds at most 3.40282347e+038 either side of 0.";
    const std::string floatTooSmall =
        "The number is too small: this variable holds 0 or at least 1.17549435e-038 either "
        "side of 0.";
    const struct
    {
        const char* text;
        float value;         // when taken
        std::string refusal; // "" when taken
    } floats[] = {
        {"12.5", 12.5f, ""},
        {" -0.25 ", -0.25f, ""},
        {"3.4028235e38", FLT_MAX, ""}, // the largest float as printed with 8 digits
        {"-3.4028235e38", -FLT_MAX, ""},
        {"1.17549435e-38", FLT_MIN, ""},
        {"0", 0.0f, ""},
        {"0e-50", 0.0f, ""},
        {"3.5e38", 0, floatTooLarge},
        {"1e39", 0, floatTooLarge},
        {"1e-50", 0, floatTooSmall},  // would be held as 0
        {"-1e-40", 0, floatTooSmall}, // would lose its precision
        {"0x10", 0, "Please enter a number."},
        {"nan", 0, "Please enter a number."},
        {"inf", 0, "Please enter a number."},
        {"12.5 kg", 0, "Please enter a number."},
        {"", 0, "Please enter a number."},
    };
    // A refusal leaves the value untouched at −1. An accepted text sets it to the float it rounds
    // to; "3.4028235e38" lies just above FLT_MAX yet rounds to it and is taken.
    for (const auto& c : floats)
    {
        float value = -1.0f;
        EXPECT_EQ(ParseRealText(c.text, value), c.refusal) << c.text;
        EXPECT_EQ(value, c.refusal.empty() ? c.value : -1.0f) << c.text;
    }
    // The double overload checks the double limits instead, so 3.5e38, refused as a float, is
    // accepted here.
    double d = -1;
    EXPECT_EQ(ParseRealText("1e-300", d), "");
    EXPECT_EQ(d, 1e-300);
    EXPECT_EQ(ParseRealText("3.5e38", d), "");
    EXPECT_EQ(ParseRealText("1e-320", d),
              "The number is too small: this variable holds 0 or at least "
              "2.2250738585072014e-308 either side of 0.");
    EXPECT_EQ(ParseRealText("1e309", d),
              "The number is too large: this variable holds at most 1.7976931348623157e+308 "
              "either side of 0.");
    // The two refusals above did not overwrite d, which still holds the last accepted value.
    EXPECT_EQ(d, 3.5e38);
}

TEST(OFieldRulesTest, VariableRulesAreTheSheetsForEveryVariable)
{
    const struct
    {
        int address;
        double value;
        const char* message; // "" passes
    } cases[] = {
        {5052, 50, "Invalid value!\n\nPlease enter a value between 0.0 and 10.0."}, // field rule
        {5052, 10, ""},
        {1148, 0, "Please enter an integer between 1 and 99."},
        {1230, 40000, "Please enter an integer between 0 and 100."}, // the rule, not int16
        {1208, 49, "Invalid value!\nPlease enter a value greater than or equal to 0.50"},
        {5054, 9, "Please enter a value between 0 and 4."}, // "General: Unit volume", 5 names
        {5054, 4, ""},
        {5054, -1, "Please enter a value between 0 and 4."},
        {1149, 2, "Please enter 0 or 1."}, // a check box
        {1149, 1, ""},
        {1225, 0, "Please enter an integer between 1 and 255."},            // the sheet's unit ID
        {1101, 70000, "Please enter an integer between -32768 and 32767."}, // int16, no rule
        {5151, 65536, "Please enter an integer between 0 and 65535."},      // unsigned 16
        {5151, 65535, ""},
        {5707, 65536, "Please enter an integer between 0 and 65535."}, // a raw word
        {5050, 1e30, ""},                                              // K-factor: no range
        {5050, std::numeric_limits<double>::quiet_NaN(), "Please enter a number."},
        {5050, -std::numeric_limits<double>::infinity(), "Please enter a number."},
        {1142, std::numeric_limits<double>::quiet_NaN(), ""}, // a text has no rule
    };
    // Each address is looked up in the register map, and its rule is applied: a field rule where
    // one exists, otherwise the range of the register's type. A text register passes any value.
    for (const auto& c : cases)
    {
        const ORegisterDef* def = ORegisterMap::FindByAddress(c.address);
        ASSERT_NE(def, nullptr) << c.address;
        EXPECT_EQ(VariableRuleMessage(*def, c.value), c.message) << c.address << " " << c.value;
    }
}

// Every refusal quotes the bounds whatever the value; 49 and −100 get the same text. Bounds are
// inclusive, since 10.0, 1000, 99 and 0 pass.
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
    // Addresses with no range rule return nullptr, so callers must check before calling
    // FieldRuleMessage.
    EXPECT_EQ(FieldRule(5050), nullptr); // the K-factor has no range
}

TEST(OFieldRulesTest, CompensationConflictNamesTheOtherPage)
{
    // Equal values for the two settings conflict, and different ones do not.
    EXPECT_TRUE(CompensationSensorConflict(3, 3));
    EXPECT_FALSE(CompensationSensorConflict(3, 2));
    // The message depends on which address was edited and names the page that holds the other
    // setting.
    EXPECT_NE(CompensationSensorConflictMessage(1014).find("sensor type on the Viscosity page"),
              std::string::npos);
    EXPECT_NE(CompensationSensorConflictMessage(1083).find("compensation type on the Flow page"),
              std::string::npos);
}
