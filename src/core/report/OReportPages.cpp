/*
 * Turns report text into printed pages and works out where the header, body and footer sit on a
 * page. NextLine is the one line splitter: LayoutPages calls it again and again, moving pos to
 * each line's m_nNext, so every page's m_nStart is an index into the same text that PageOfIndex
 * later searches. The page footer and the date line are plain formatting. ComputePageGeometry does
 * not look at the text; its m_nLinesPerPage is never below 1, the same lower bound LayoutPages
 * enforces.
 */
#include "report/OReportPages.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace
{

// One line from pos: its text and where the next line begins.
struct OLine
{
    std::string m_strText;
    bool m_bFormFeed = false;
    size_t m_nNext = 0;
};

// Example: in "ab\f\r\r\ncd" from 0, end is 2, the form feed sets m_bFormFeed, both returns and
// the line feed are skipped, and m_nNext is 6, the 'c'. When pos is below the text's size, m_nNext
// is always at least pos + 1.
OLine NextLine(const std::string& text, size_t pos)
{
    OLine line;
    size_t end = text.find_first_of("\r\f\n", pos);
    if (end == std::string::npos)
        end = text.size();
    line.m_strText = text.substr(pos, end - pos);
    size_t next = end;
    // A form feed counts only as the terminator itself: with "\r\f" this line ends without it, and
    // the next call returns an empty line that carries it.
    if (next < text.size() && text[next] == '\f')
    {
        line.m_bFormFeed = true;
        ++next;
    }
    while (next < text.size() && text[next] == '\r')
        ++next;
    // Only one line feed goes, so "\n\n" leaves an empty line behind.
    if (next < text.size() && text[next] == '\n')
        ++next;
    line.m_nNext = next;
    return line;
}

// A line with nothing to draw: blanks and tabs only.
bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

std::string OReportPage::FooterText() const
{
    return PageFooterText(m_nNumber);
}

std::string PageFooterText(int pageNumber)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "-%d-", pageNumber);
    return buf;
}

// Each inner pass moves pos forward by at least one character, so the loops end; the do-while
// gives the empty text its one page.
std::vector<OReportPage> LayoutPages(const std::string& text, int linesPerPage)
{
    if (linesPerPage < 1)
        linesPerPage = 1;
    std::vector<OReportPage> pages;
    size_t pos = 0;
    do
    {
        OReportPage page;
        page.m_nNumber = static_cast<int>(pages.size()) + 1;
        page.m_nStart = pos;
        while (pos < text.size())
        {
            // Checked before reading, so a full page never takes a line. Example with 2 lines a
            // page and "a\nb\n\f": after "a" and "b" the blank form-feed line is consumed here and
            // the text ends, giving one page instead of a second page holding a single empty line.
            if (static_cast<int>(page.m_lines.size()) == linesPerPage)
            {
                // A full page followed by a page break with nothing to draw:
                // the break is taken here, not on a page of its own.
                OLine next = NextLine(text, pos);
                if (next.m_bFormFeed && IsBlank(next.m_strText))
                    pos = next.m_nNext;
                break;
            }
            OLine line = NextLine(text, pos);
            page.m_lines.push_back(std::move(line.m_strText));
            pos = line.m_nNext;
            // A form feed closes the page even when it is not full.
            if (line.m_bFormFeed)
                break;
        }
        pages.push_back(std::move(page));
    } while (pos < text.size());
    return pages;
}

// Page starts ascend, so the last start not above index is the page holding it. Example: starts 0,
// 120, 250 and index 130 give 1; an index past the text gives the last page.
int PageOfIndex(const std::vector<OReportPage>& pages, size_t index)
{
    int found = 0;
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].m_nStart <= index)
            found = static_cast<int>(i);
    return found;
}

std::string FormatReportDate(time_t when)
{
    tm local{};
    // If the time cannot be converted the date line is empty.
    if (!localtime_r(&when, &local))
        return std::string();
    // The C locale whatever the program's locale, so the month names and
    // AM/PM stay as the report has always shown them.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char buf[128];
    // If the C locale cannot be made, strftime uses the program's locale. A zero n, when the text
    // does not fit, gives an empty string.
    size_t n = c ? strftime_l(buf, sizeof buf, "%B %d, %Y, %I:%M %p", &local, c)
                 : strftime(buf, sizeof buf, "%B %d, %Y, %I:%M %p", &local);
    if (c)
        freelocale(c);
    return std::string(buf, n);
}

// Example: dpi 600, h 100, page height 6000, line height 110, header: left 150, header top 300,
// rule at 425, body 450 to 5850, footer top 5900, 5400 / 110 = 49 lines. The quarters use integer
// division.
OPageGeometry ComputePageGeometry(int pageWidth, int pageHeight, int dpiX, int dpiY, int textHeight,
                                  int lineHeight, bool header)
{
    OPageGeometry geo;
    const int h = textHeight;
    geo.m_nLeft = dpiX / 4;
    geo.m_nRight = pageWidth - dpiX / 4;
    geo.m_nHeaderTop = dpiY / 2;
    geo.m_bHeader = header;
    int y = geo.m_nHeaderTop;
    if (header)
    {
        y += h + h / 4;
        geo.m_nRuleY = y;
        y += h / 4;
    }
    geo.m_nBodyTop = y;
    geo.m_nBodyBottom = pageHeight - (h + 2 * (h / 4));
    geo.m_nFooterTop = pageHeight - h;
    const int body = geo.m_nBodyBottom - geo.m_nBodyTop;
    // A zero line height or a body with no room gives 0, raised to 1 below.
    geo.m_nLinesPerPage = lineHeight > 0 && body > 0 ? body / lineHeight : 0;
    if (geo.m_nLinesPerPage < 1)
        geo.m_nLinesPerPage = 1;
    return geo;
}
