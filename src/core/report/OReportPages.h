#pragma once
// The printed form of a report, independent of any toolkit: the text split
// into pages, the header and footer texts, and the page geometry. A painter
// (desktop print and preview, PDF output) draws each page as laid out here.
//
// Page layout:
// - a line ends at a carriage return or a form feed (or a bare line feed),
//   whichever comes first; after it, carriage returns and one line feed are
//   skipped;
// - an empty line takes a line of the page;
// - a page ends when it holds linesPerPage lines, when the text ends, or
//   right after a line that ended with a form feed;
// - form feeds are never part of a line; tabs stay for the painter to expand.
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

struct OReportPage
{
    int m_nNumber = 1;                // from 1
    size_t m_nStart = 0;              // index in the text of the page's first character
    std::vector<std::string> m_lines; // without line ends

    // The footer, "-%d-" with the page number.
    std::string FooterText() const;
};

// Splits the text into pages of at most linesPerPage lines (at least one line
// per page, whatever is asked). An empty text gives one empty page: the
// header and footer are printed all the same. Printing ends with the last page.
std::vector<OReportPage> LayoutPages(const std::string& text, int linesPerPage);

// The page that holds the text index: the last page whose start is not
// above it (0-based; 0 for an empty list). Print preview opens there.
int PageOfIndex(const std::vector<OReportPage>& pages, size_t index);

// "-%d-".
std::string PageFooterText(int pageNumber);

// The report's date line, "%B %d, %Y, %I:%M %p" (e.g. "March 05, 2024,
// 02:07 PM") in local time, always with English month names and AM/PM.
std::string FormatReportDate(time_t when);

// Where things go on a page, in device units (y grows downward), after the
// margins: half an inch at the top, a quarter inch left and right, none at
// the bottom. The header is drawn when the title or the date is not empty:
// title at the top-left, date ending at the right edge on the same line, a
// rule h + h/4 below, the body h/4 further down. The footer's top is h above
// the page bottom; the body ends h + 2*(h/4) above the page bottom.
struct OPageGeometry
{
    int m_nLeft = 0;
    int m_nRight = 0;
    int m_nHeaderTop = 0; // title and date baseline box top
    bool m_bHeader = false;
    int m_nRuleY = 0; // the rule under the header (when there is one)
    int m_nBodyTop = 0;
    int m_nBodyBottom = 0;
    int m_nFooterTop = 0; // "-%d-" centred between left and right
    int m_nLinesPerPage = 1;
};

// pageWidth/pageHeight: the printable area; dpiX/dpiY: device pixels per
// inch; textHeight: h, the height of the header/footer font; lineHeight: the
// body font's height plus its external leading.
OPageGeometry ComputePageGeometry(int pageWidth, int pageHeight, int dpiX, int dpiY, int textHeight,
                                  int lineHeight, bool header);
