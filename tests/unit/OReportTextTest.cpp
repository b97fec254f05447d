/*
 * Checks how rendered report text becomes screen text: a CRLF becomes a LF, a lone CR stays, and
 * Windows-1252 bytes become UTF-8. It also checks how a screen position maps back to an index in
 * the rendered text, and that the plain text is the title line followed by the screen text.
 */
#include "report/OReportText.h"
#include "report/ORptReport.h"

#include <gtest/gtest.h>

namespace
{

TEST(OReportTextTest, ScreenTextDropsOnlyTheReturnOfALineEnd)
{
    const struct
    {
        std::string rendered;
        std::string screen;
    } cases[] = {
        {"", ""},
        {"\r\n     ", "\n     "},
        {"\tA\r\n\t \f\r\nB", "\tA\n\t \f\nB"},
        {"a\rb\r\r\n", "a\rb\r\n"}, // a lone return stays
        {"20.0 \xB0"
         "C",
         "20.0 \xC2\xB0"
         "C"}, // Windows-1252 degree sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportTextForScreen(c.rendered), c.screen) << c.rendered;
}

TEST(OReportTextTest, ScreenPositionsMapBackToTheRenderedText)
{
    // Screen: "ab\n\xB0\f\nc" -- positions 0..6 are characters, 7 is the end.
    const std::string rendered = "ab\r\n\xB0\f\r\nc";
    const struct
    {
        size_t pos;
        size_t index;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {6, 8}, {7, 9}, {100, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(RenderedIndexOfScreenPos(rendered, c.pos), c.index) << "pos " << c.pos;
}

TEST(OReportTextTest, PlainTextIsTheTitleLineThenTheScreenTextEndingOneLine)
{
    ORptReport report;
    report.SetReportTitle("VORN TEST REPORT - 1 ");
    AppendTable(report,
                "Temperature \xB0"
                "F",
                "", 1);
    std::string rendered;
    report.RenderTo(rendered);
    // Rendered text ends without a newline, so the plain text is expected to add one.
    ASSERT_NE(rendered.back(), '\n');

    const std::string text = ReportPlainText(report);
    EXPECT_EQ(text, "VORN TEST REPORT - 1 \n" + ReportTextForScreen(rendered) + "\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("Temperature \xC2\xB0"
                        "F"),
              std::string::npos);
}

} // namespace
