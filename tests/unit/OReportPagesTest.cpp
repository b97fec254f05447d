#include "report/OReportPages.h"

#include "report/ORptReport.h"

#include <gtest/gtest.h>

namespace
{

using Lines = std::vector<std::string>;

Lines PageLines(const std::vector<OReportPage>& pages, size_t i)
{
    return i < pages.size() ? pages[i].m_lines : Lines{"<no page>"};
}

TEST(OReportPagesTest, FormFeedStartsANewPageEvenWithRoomLeft)
{
    // A table footer of "\f" renders as an indented line holding the form feed.
    const std::string text = "one\r\n\ttwo\r\n\t \f\r\nthree\r\nfour";
    const auto pages = LayoutPages(text, 60);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(PageLines(pages, 0), (Lines{"one", "\ttwo", "\t "}));
    EXPECT_EQ(PageLines(pages, 1), (Lines{"three", "four"}));
    EXPECT_EQ(pages[1].m_nStart, text.find("three"));
}

TEST(OReportPagesTest, LinesEndAtCarriageReturnFormFeedOrLineFeed)
{
    struct Case
    {
        const char* text;
        int perPage;
        std::vector<Lines> pages;
    };
    const Case cases[] = {
        // Empty lines take a line each.
        {"\r\n\r\nx", 2, {{"", ""}, {"x"}}},
        // Several carriage returns and one line feed end a single line.
        {"a\r\r\r\nb", 10, {{"a", "b"}}},
        // A form feed inside a line ends it and the page; what follows starts the next.
        {"a\fb\r\n", 10, {{"a"}, {"b"}}},
        // Lines of a Linux text end at the line feed.
        {"a\nb\n", 10, {{"a", "b"}}},
        // Text ending after a form feed: printing stops, no empty page follows.
        {"a\r\n\f\r\n", 10, {{"a", ""}}},
        // Two form feeds in a row: the second one's line is a page of its own.
        {"a\f\fb", 10, {{"a"}, {""}, {"b"}}},
        // Tabs stay for the painter.
        {"\t\t x\r\n", 10, {{"\t\t x"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto pages = LayoutPages(c.text, c.perPage);
        ASSERT_EQ(pages.size(), c.pages.size());
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i].m_lines, c.pages[i]) << "page " << i + 1;
    }
}

TEST(OReportPagesTest, FullPagesAndNumbering)
{
    const auto pages = LayoutPages("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", 3);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(PageLines(pages, 0), (Lines{"1", "2", "3"}));
    EXPECT_EQ(PageLines(pages, 1), (Lines{"4", "5", "6"}));
    EXPECT_EQ(PageLines(pages, 2), (Lines{"7"}));
    EXPECT_EQ(pages[0].m_nNumber, 1);
    EXPECT_EQ(pages[2].m_nNumber, 3);
    EXPECT_EQ(pages[0].FooterText(), "-1-");
    EXPECT_EQ(pages[2].FooterText(), "-3-");
    EXPECT_EQ(PageFooterText(12), "-12-");
}

TEST(OReportPagesTest, APageBreakRightAfterAFullPageMakesNoBlankPage)
{
    const auto pages = LayoutPages("1\r\n2\r\n\t \f\r\n3", 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(PageLines(pages, 0), (Lines{"1", "2"}));
    EXPECT_EQ(PageLines(pages, 1), (Lines{"3"}));

    // A form feed after text still carries its text to the next page.
    const auto moved = LayoutPages("1\r\n2\r\nend\f\r\n3", 2);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(PageLines(moved, 1), (Lines{"end"}));
}

TEST(OReportPagesTest, EmptyAndTinyLayouts)
{
    // An empty text still prints one page with its header and footer.
    const auto empty = LayoutPages("", 50);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].m_lines.empty());
    EXPECT_EQ(empty[0].FooterText(), "-1-");

    // An empty report renders an empty line and the indent twice.
    std::string text;
    ORptReport().RenderTo(text);
    const auto report = LayoutPages(text, 50);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].m_lines, (Lines{"", std::string(10, ' ')}));

    // Even a page that fits no line takes one, so printing always ends.
    EXPECT_EQ(LayoutPages("a\r\nb\r\nc", 0).size(), 3u);
}

TEST(OReportPagesTest, HugeReport)
{
    ORptReport report;
    for (int i = 0; i < 2000; ++i)
    {
        ORptTitledTable* table =
            report.GetTable(report.AddTable("Table", i % 10 == 9 && i != 1999 ? "\f" : ""));
        for (int r = 0; r < 10; ++r)
        {
            table->SetRowLabel(r, "Row");
            table->AddLong(0, i * 10 + r);
        }
    }
    std::string text;
    report.RenderTo(text);
    const auto pages = LayoutPages(text, 66);

    // Every line of the text is on exactly one page, in order, without form feeds.
    std::string joined;
    size_t lines = 0;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        ASSERT_EQ(pages[i].m_nNumber, int(i) + 1);
        ASSERT_LE(pages[i].m_lines.size(), 66u);
        ASSERT_FALSE(pages[i].m_lines.empty());
        for (const std::string& line : pages[i].m_lines)
        {
            ASSERT_EQ(line.find('\f'), std::string::npos);
            joined += line;
            ++lines;
        }
    }
    std::string expected;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\f')
            expected += c;
    EXPECT_EQ(joined, expected);
    // 199 page breaks; each of the 200 parts (10 tables of 16 lines, and the
    // report's own first or last line) takes 3 pages of 66 lines.
    EXPECT_EQ(pages.size(), 600u);
    EXPECT_EQ(pages.back().FooterText(), "-600-");
}

TEST(OReportPagesTest, PageOfIndexFindsThePageHoldingTheCaret)
{
    const std::string text = "1\r\n2\r\n3\r\n4\r\n5";
    const auto pages = LayoutPages(text, 2);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(PageOfIndex(pages, 0), 0);
    EXPECT_EQ(PageOfIndex(pages, text.find('3')), 1);
    EXPECT_EQ(PageOfIndex(pages, text.find('4')), 1);
    EXPECT_EQ(PageOfIndex(pages, text.size()), 2);
    EXPECT_EQ(PageOfIndex({}, 5), 0);
}

TEST(OReportPagesTest, ReportDate)
{
    struct Case
    {
        int year, month, day, hour, minute;
        const char* text;
    };
    const Case cases[] = {
        {2024, 3, 5, 14, 7, "March 05, 2024, 02:07 PM"},
        {1999, 12, 31, 0, 0, "December 31, 1999, 12:00 AM"},
        {2030, 7, 1, 12, 59, "July 01, 2030, 12:59 PM"},
    };
    for (const Case& c : cases)
    {
        tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_isdst = -1;
        EXPECT_EQ(FormatReportDate(mktime(&local)), c.text);
    }
}

TEST(OReportPagesTest, PageGeometry)
{
    // 8 x 10.67 inches at 300 dpi; header font 40 high, body lines 50.
    OPageGeometry g = ComputePageGeometry(2400, 3200, 300, 300, 40, 50, true);
    EXPECT_EQ(g.m_nLeft, 75);
    EXPECT_EQ(g.m_nRight, 2325);
    EXPECT_EQ(g.m_nHeaderTop, 150);
    EXPECT_EQ(g.m_nRuleY, 200);   // h + h/4 below the header's top
    EXPECT_EQ(g.m_nBodyTop, 210); // and h/4 more
    EXPECT_EQ(g.m_nBodyBottom, 3140);
    EXPECT_EQ(g.m_nFooterTop, 3160);
    EXPECT_EQ(g.m_nLinesPerPage, 58);

    OPageGeometry bare = ComputePageGeometry(2400, 3200, 300, 300, 40, 50, false);
    EXPECT_EQ(bare.m_nBodyTop, 150);
    EXPECT_EQ(bare.m_nLinesPerPage, 59);
    EXPECT_EQ(ComputePageGeometry(100, 100, 300, 300, 40, 50, true).m_nLinesPerPage, 1);
}

} // namespace
