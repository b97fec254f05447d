/*
 * Tests the string and file helpers and the trace switch: exponent widening and formatting,
 * trailing-blank trimming, file existence and size, system error texts, and whether Trace reaches
 * a listener only while enabled.
 */
#include "app/StrUtil.h"
#include "app/Trace.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace
{

TEST(StrUtil, ExponentsHaveThreeDigits)
{
    // Two-digit exponents gain a leading zero and three-digit ones stay. Each number in a string
    // is widened in place with its spacing kept, and text that merely contains e+ is left alone.
    const std::pair<std::string, std::string> cases[] = {
        {"1.2345670e+03", "1.2345670e+003"},
        {"-1.0e-07", "-1.0e-007"},
        {"1.0e+100", "1.0e+100"}, // already three digits
        {" 1.5e+00  2.5e-12 ", " 1.5e+000  2.5e-012 "},
        {"Meter e+12", "Meter e+12"}, // not a number
        {"inf", "inf"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WidenExponents(in), out) << in;
    EXPECT_EQ(FormatExp(1.0, 8), "1.00000000e+000");
    EXPECT_EQ(FormatExp(1234.567, 7), "1.2345670e+003");
}

TEST(StrUtil, TrimTrailingBlanksRemovesOnlySpaces)
{
    // Only spaces are stripped, so the trim stops at the tab and the tab survives.
    std::string s = "abc \t  ";
    TrimTrailingBlanks(s);
    EXPECT_EQ(s, "abc \t");
    char c[] = "x   ";
    TrimTrailingBlanks(c);
    EXPECT_STREQ(c, "x");
}

TEST(StrUtil, FileStatus)
{
    EXPECT_FALSE(FileExists("/nonexistent/file"));
    EXPECT_EQ(FileSize("/nonexistent/file"), -1);
    EXPECT_TRUE(FileExists("/"));
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_LE(SystemErrorText(EACCES).size(), 100u);
}

TEST(Trace, EmitsOnlyWhenSwitchedOn)
{
    std::vector<std::string> lines;
    SetTraceListener([&](const std::string& s) { lines.push_back(s); });
    SetTraceEnabled(false);
    Trace("RECEIVE ERROR: RTU timed out\n");
    EXPECT_TRUE(lines.empty());
    SetTraceEnabled(true);
    Trace("Id = %d\n", 7);
    SetTraceEnabled(false);
    // Clearing the listener keeps later tests from collecting trace lines.
    SetTraceListener(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Id = 7\n");
}

} // namespace
