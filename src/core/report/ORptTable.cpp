/*
 * Builds a table column by column and renders it as text lines. Every typed Add and Set call goes
 * through ColumnFor, which creates a column only when col equals the column count, so columns grow
 * one at a time from left to right and keep the type of their first cell. The column setters use
 * ExistingColumn and never create a column. Row labels are stored apart from the columns. Render
 * calls GetWidth before drawing any row, because that call sets the actual width each column's
 * HeadText, FormatRow and FootText use.
 */
#include "report/ORptTable.h"

#include "app/StrUtil.h"

#include <algorithm>
#include <cassert>

// ---- cells ------------------------------------------------------------------

ORptColumn* ORptTable::ColumnFor(int col, int32_t type)
{
    // col equal to the count is allowed: it appends a column of that type.
    assert(col >= 0 && col <= GetColumnCount());
    if (col < 0 || col > GetColumnCount())
        return nullptr;
    if (col == GetColumnCount())
        m_columns.push_back(std::make_unique<ORptColumn>(type));
    ORptColumn* column = m_columns[static_cast<size_t>(col)].get();
    assert(column->GetType() == type);
    // On a type mismatch the result is null and Add or Set drop the value.
    return column->GetType() == type ? column : nullptr;
}

ORptColumn* ORptTable::ExistingColumn(int col)
{
    assert(col >= 0 && col < GetColumnCount());
    if (col < 0 || col >= GetColumnCount())
        return nullptr;
    return m_columns[static_cast<size_t>(col)].get();
}

// Add appends at the column's own end, so columns can differ in length; the shorter ones print
// blank fields for the missing rows.
template <typename Cell, typename Value> void ORptTable::Add(int col, int32_t type, Value value)
{
    if (ORptColumn* column = ColumnFor(col, type))
        column->AddCell(std::make_unique<Cell>(value));
}

// Set can leave empty slots in a column; they print as blank fields.
template <typename Cell, typename Value>
void ORptTable::Set(int col, int row, int32_t type, Value value)
{
    assert(row >= 0);
    if (row < 0)
        return;
    if (ORptColumn* column = ColumnFor(col, type))
        column->SetCell(row, std::make_unique<Cell>(value));
}

void ORptTable::AddLong(int col, int32_t value)
{
    Add<ORptLongCell>(col, RPT_LONG, value);
}
void ORptTable::AddULong(int col, uint32_t value)
{
    Add<ORptULongCell>(col, RPT_ULONG, value);
}
void ORptTable::AddFloat(int col, float value)
{
    Add<ORptFloatCell>(col, RPT_FLOAT, value);
}
void ORptTable::AddDouble(int col, double value)
{
    Add<ORptDoubleCell>(col, RPT_DOUBLE, value);
}
void ORptTable::AddString(int col, const std::string& text)
{
    Add<ORptStringCell>(col, RPT_STRING, text);
}

void ORptTable::SetLong(int col, int row, int32_t value)
{
    Set<ORptLongCell>(col, row, RPT_LONG, value);
}
void ORptTable::SetULong(int col, int row, uint32_t value)
{
    Set<ORptULongCell>(col, row, RPT_ULONG, value);
}
void ORptTable::SetFloat(int col, int row, float value)
{
    Set<ORptFloatCell>(col, row, RPT_FLOAT, value);
}
void ORptTable::SetDouble(int col, int row, double value)
{
    Set<ORptDoubleCell>(col, row, RPT_DOUBLE, value);
}
void ORptTable::SetString(int col, int row, const std::string& text)
{
    Set<ORptStringCell>(col, row, RPT_STRING, text);
}

// ---- columns ----------------------------------------------------------------

void ORptTable::SetColumnCaption(int col, const std::string& text)
{
    if (ORptColumn* column = ExistingColumn(col))
        column->SetCaption(text);
}

void ORptTable::SetColumnFooter(int col, const std::string& text)
{
    if (ORptColumn* column = ExistingColumn(col))
        column->SetFooter(text);
}

void ORptTable::SetColumnWidth(int col, int n)
{
    if (ORptColumn* column = ExistingColumn(col))
        column->SetWidth(n);
}

void ORptTable::SetColumnAlignment(int col, int a)
{
    if (ORptColumn* column = ExistingColumn(col))
        column->SetAlignment(a);
}

void ORptTable::SetColumnPrecision(int col, int p, int notation)
{
    if (ORptColumn* column = ExistingColumn(col))
        column->SetPrecision(p, notation);
}

void ORptTable::SetColumnPrintZeros(int col, bool b)
{
    if (ORptColumn* column = ExistingColumn(col))
        column->SetPrintZeros(b);
}

const ORptColumn* ORptTable::GetColumn(int col) const
{
    if (col < 0 || col >= GetColumnCount())
        return nullptr;
    return m_columns[static_cast<size_t>(col)].get();
}

// ---- rows -------------------------------------------------------------------

void ORptTable::SetRowLabel(int row, const std::string& text)
{
    assert(row >= 0);
    if (row < 0)
        return;
    if (static_cast<size_t>(row) >= m_rowLabels.size())
        m_rowLabels.resize(static_cast<size_t>(row) + 1);
    auto& slot = m_rowLabels[static_cast<size_t>(row)];
    // The label is stored with ":" added, so "Temp" is kept as "Temp:" and counts as 5 in
    // LabelWidth.
    slot.reset(); // the old label goes; an empty text leaves the slot empty
    if (!text.empty())
        slot = std::make_unique<ORptCaption>(text + ":");
}

std::string ORptTable::GetRowLabel(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_rowLabels.size() ||
        !m_rowLabels[static_cast<size_t>(row)])
        return std::string();
    return m_rowLabels[static_cast<size_t>(row)]->GetText();
}

// The table has as many rows as its longest column.
int ORptTable::GetRowCount() const
{
    int rows = 0;
    for (const auto& column : m_columns)
        rows = std::max(rows, column->GetRowCount());
    return rows;
}

int ORptTable::LabelWidth() const
{
    size_t width = 0;
    for (const auto& label : m_rowLabels)
        if (label)
            width = std::max(width, label->GetText().size());
    return static_cast<int>(width);
}

// ---- rendering --------------------------------------------------------------

int ORptTable::GetWidth() const
{
    int labels = LabelWidth();
    // The 2 is the framing blanks of the label cell, " %*s ".
    int width = labels > 0 ? labels + 2 : 0;
    // ComputeWidth includes each column's two framing blanks. Example: labels 5 and columns of 8
    // and 10 give 7 + 8 + 10 = 25.
    for (const auto& column : m_columns)
        width += column->ComputeWidth();
    return std::max(width, 0);
}

std::string ORptTable::Rule(int width) const
{
    // AppendLine later turns the indent into tabs: with tab size 4, five blanks become a tab and a
    // blank.
    return IndentText() + std::string(static_cast<size_t>(width), '_');
}

std::string ORptTable::Render() const
{
    std::string out = HeadingText();
    out += TopMarginText();
    // The caption line already ends in "\r\n" and AppendLine adds another, so an empty line
    // follows the caption. An empty caption still gives one empty line, because the indent alone
    // is all blanks and is stripped.
    AppendLine(out, IndentText() + CaptionLine());

    int width = GetWidth(); // also sets every column's actual width
    // Width is 0 only with no columns and no labels; then only the caption and footer lines are
    // written.
    if (width > 0)
    {
        int labels = LabelWidth();
        int rows = GetRowCount();
        auto labelCell = [&](const std::string& text)
        { return labels > 0 ? StrPrintf(" %*s ", labels, text.c_str()) : std::string(); };

        bool heads = std::any_of(m_columns.begin(), m_columns.end(),
                                 [](const auto& c) { return !c->GetCaption().empty(); });
        // Drawn if any column has a caption; columns without one give blank fields.
        if (heads)
        {
            std::string line = IndentText() + labelCell(std::string());
            for (const auto& column : m_columns)
                line += column->HeadText();
            AppendLine(out, line);
        }
        AppendLine(out, Rule(width));

        for (int row = 0; row < rows; ++row)
        {
            std::string line = IndentText() + labelCell(GetRowLabel(row));
            for (const auto& column : m_columns)
                line += column->FormatRow(row);
            AppendLine(out, line);
            // The rule between rows is left out after the last row, since the closing rule
            // follows.
            if (m_bRowRules && row != rows - 1)
                AppendLine(out, Rule(width));
        }

        // Always drawn, so a table with no rows shows two rules in a row.
        AppendLine(out, Rule(width));
        bool foots = std::any_of(m_columns.begin(), m_columns.end(),
                                 [](const auto& c) { return !c->GetFooter().empty(); });
        if (foots)
        {
            std::string line = IndentText() + labelCell(std::string());
            for (const auto& column : m_columns)
                line += column->FootText();
            AppendLine(out, line);
        }
    }

    // As with the caption, the footer line is followed by an empty line, and an empty footer still
    // gives one.
    AppendLine(out, IndentText() + FooterLine());
    return out;
}
