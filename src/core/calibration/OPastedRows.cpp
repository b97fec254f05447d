/*
 * Turns text pasted from a spreadsheet or text file into rows of trimmed cells for the calibration
 * dialogs. Lines cuts the text into lines, Split cuts a line at the separator, and CellText trims
 * each cell and strips its enclosing quotes. ParsePastedRows picks one separator for the whole
 * text (tab if any tab appears, else comma if any comma does, else none) and checks the lines in
 * order. At the first bad line it returns an error with no rows, so a paste is taken whole or not
 * at all.
 */
#include "calibration/OPastedRows.h"
#include "app/StrUtil.h"
#include "config/OFieldRules.h"

#include <algorithm>

namespace
{

std::string Trim(const std::string& text)
{
    return ::Trim(text, " \t\r\n");
}

// A cell trimmed, without the quotes a CSV writer may put around it.
std::string CellText(const std::string& raw)
{
    // Quotes are removed only when they open and close the cell, and the inside is trimmed again,
    // so "\" 850 \"" becomes "850"; a lone quote character stays as it is.
    std::string cell = Trim(raw);
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
        cell = Trim(cell.substr(1, cell.size() - 2));
    return cell;
}

// n separators give n + 1 cells: "1,,3" gives "1", "", "3", and an empty line gives one empty
// cell.
std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
        cells.push_back(CellText(line.substr(start, at - start)));
    cells.push_back(CellText(line.substr(start)));
    return cells;
}

// Lines end at '\n'; a '\r' just before it is removed, so CRLF text splits the same way, but a
// lone '\r' does not end a line. Blank lines between rows are kept and become empty rows.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    // The line end after the last row, and blank lines after it, end the text.
    while (!lines.empty() && Trim(lines.back()).empty())
        lines.pop_back();
    return lines;
}

bool IsNumber(const std::string& cell)
{
    double value = 0;
    return ParseNumberText(cell, value);
}

} // namespace

// Trailing line ends are dropped by Lines, so "850\r\n" still counts as a single cell, while any
// comma, as in "850,5", counts as several.
bool HoldsSeveralCells(const std::string& text)
{
    return Lines(text).size() > 1 || text.find('\t') != std::string::npos ||
           text.find(',') != std::string::npos;
}

OPastedRows ParsePastedRows(const std::string& text, int nRoom, int nRowWidth)
{
    OPastedRows pasted;
    const std::vector<std::string> lines = Lines(text);
    const bool tabs = text.find('\t') != std::string::npos;
    const bool commas = !tabs && text.find(',') != std::string::npos;
    const char separator = tabs ? '\t' : ',';

    for (size_t n = 0; n < lines.size(); ++n)
    {
        const int lineNumber = int(n) + 1;
        // Without any tab or comma in the text, each line is taken as one cell.
        std::vector<std::string> cells =
            (tabs || commas) ? Split(lines[n], separator) : std::vector{CellText(lines[n])};
        const bool blankLine =
            std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); });
        // Only the first line can be titles: it must not be blank and none of its cells may parse
        // as a number. Later line numbers still count it, so error messages match the pasted text.
        if (n == 0 && !blankLine &&
            std::none_of(cells.begin(), cells.end(),
                         [](const std::string& c) { return IsNumber(c); }))
        {
            pasted.m_bHeaderSkipped = true; // column titles
            continue;
        }
        if (blankLine)
        {
            // An empty row of the sheet: its cells are emptied.
            pasted.m_rows.emplace_back();
            continue;
        }
        // This test runs before trailing blanks are trimmed, so a comma line must hold exactly
        // nRowWidth cells, empty ones included.
        if (commas && int(cells.size()) != nRowWidth)
        {
            pasted.m_strError = StrPrintf(
                "Line %d of the pasted text holds %d values separated by commas; a "
                "comma-separated line holds one point, %d values.\nNumbers are written with a "
                "decimal point.",
                lineNumber, int(cells.size()), nRowWidth);
            pasted.m_rows.clear();
            return pasted;
        }
        // Blank cells at the end of a line are no values.
        while (int(cells.size()) > nRoom && cells.back().empty())
            cells.pop_back();
        // Trimming stops once the row fits, so blanks within the room stay as blank cells; with
        // nRoom 2, "1\t2\t\t" ends as "1", "2".
        if (int(cells.size()) > nRoom)
        {
            pasted.m_strError = StrPrintf("Line %d of the pasted text holds %d values; from the "
                                          "column pasted into there is room for %d.",
                                          lineNumber, int(cells.size()), nRoom);
            pasted.m_rows.clear();
            return pasted;
        }
        for (const std::string& cell : cells)
            if (!cell.empty() && !IsNumber(cell))
            {
                pasted.m_strError =
                    StrPrintf("Line %d of the pasted text holds \"%s\", which is not a number.\n"
                              "Numbers are written with a decimal point and without thousands "
                              "separators.",
                              lineNumber, cell.c_str());
                pasted.m_rows.clear();
                return pasted;
            }
        pasted.m_rows.push_back(std::move(cells));
    }
    // Blank lines count as rows, so this error appears only when the text held nothing or titles
    // alone.
    if (pasted.m_rows.empty())
        pasted.m_strError = pasted.m_bHeaderSkipped ? "The pasted text holds column titles only."
                                                    : "The pasted text holds no values.";
    return pasted;
}
