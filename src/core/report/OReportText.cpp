/*
 * Converts the engine's rendered bytes into the text a window shows and maps screen positions
 * back. IsDroppedReturn is the single rule that both ReportTextForScreen and
 * RenderedIndexOfScreenPos apply, so they drop the same carriage returns and their counts stay in
 * step. ReportPlainText renders the report, converts it and puts the title first.
 */
#include "report/OReportText.h"
#include "app/Cp1252.h"
#include "report/ORptReport.h"

namespace
{

// A carriage return that the screen text drops: the one before a line feed.
bool IsDroppedReturn(const std::string& text, size_t i)
{
    return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
}

} // namespace

std::string ReportTextForScreen(const std::string& rendered)
{
    std::string text;
    text.reserve(rendered.size());
    for (size_t i = 0; i < rendered.size(); ++i)
        if (!IsDroppedReturn(rendered, i))
            text += rendered[i];
    return Cp1252ToUtf8(text);
}

size_t RenderedIndexOfScreenPos(const std::string& rendered, size_t pos)
{
    size_t shown = 0;
    // Example: in "a\r\nb" the '\r' is skipped, the '\n' is screen position 1, and position 2
    // returns 3, the 'b'.
    for (size_t i = 0; i < rendered.size(); ++i)
    {
        if (IsDroppedReturn(rendered, i))
            continue;
        if (shown == pos)
            return i;
        ++shown;
    }
    return rendered.size();
}

std::string ReportPlainText(const ORptReport& report)
{
    std::string rendered;
    report.RenderTo(rendered);
    std::string text = report.GetReportTitle() + "\n" + ReportTextForScreen(rendered);
    // text holds at least the "\n" after the title, so back() always has a character.
    if (text.back() != '\n')
        text += '\n';
    return text;
}
