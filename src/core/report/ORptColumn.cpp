#include "report/ORptColumn.h"

#include <algorithm>
#include <cassert>

ORptColumn::ORptColumn(int32_t type) : m_nType(type)
{
    assert(type >= RPT_LONG && type <= RPT_STRING);
}

void ORptColumn::SetWidth(int n)
{
    assert(n > 0);
    if (n > 0)
        m_nWidth = n;
}

void ORptColumn::SetPrecision(int p, int notation)
{
    assert(p >= 0 && (notation == RPT_FIXED || notation == RPT_EXPONENT));
    if (p >= 0 && (notation == RPT_FIXED || notation == RPT_EXPONENT))
    {
        m_nPrecision = p;
        m_nNotation = notation;
    }
}

const ORptCell* ORptColumn::GetCell(int row) const
{
    if (row < 0 || row >= GetRowCount())
        return nullptr;
    return m_cells[static_cast<size_t>(row)].get();
}

void ORptColumn::AddCell(std::unique_ptr<ORptCell> cell)
{
    m_cells.push_back(std::move(cell));
}

void ORptColumn::SetCell(int row, std::unique_ptr<ORptCell> cell)
{
    assert(row >= 0);
    if (row < 0)
        return;
    if (row >= GetRowCount())
        m_cells.resize(static_cast<size_t>(row) + 1);
    m_cells[static_cast<size_t>(row)] = std::move(cell); // deletes the old cell
}

// " %-*s " (left) or " %*s " (right) of text; centre splits the padding,
// the odd blank going to the right (the original had no centre format).
std::string ORptColumn::Field(const std::string& text, int width) const
{
    size_t pad = width > 0 && static_cast<size_t>(width) > text.size()
                     ? static_cast<size_t>(width) - text.size()
                     : 0;
    std::string out(1, ' ');
    if (m_nAlign == RPT_ALIGN_LEFT)
    {
        out += text;
        out.append(pad, ' ');
    }
    else if (m_nAlign == RPT_ALIGN_CENTER)
    {
        out.append(pad / 2, ' ');
        out += text;
        out.append(pad - pad / 2, ' ');
    }
    else
    {
        out.append(pad, ' ');
        out += text;
    }
    out += ' ';
    return out;
}

std::string ORptColumn::FormatCell(int row, int width) const
{
    const ORptCell* cell = GetCell(row);
    if (!cell)
        return Field(std::string(), width); // blanks of the field plus the framing blanks
    // The value is formatted first and padded afterwards, so the field width
    // counts the exponent's three digits.
    std::string text = Field(cell->FormatValue(m_nPrecision, m_nNotation), width);
    if (!m_bPrintZeros && m_nType != RPT_STRING && cell->IsZero())
        return std::string(text.size(), ' ');
    return text;
}

int ORptColumn::CellLength(int row) const
{
    return static_cast<int>(FormatCell(row, m_nWidth).size());
}

int ORptColumn::ComputeWidth() const
{
    m_nActualWidth = m_nWidth;
    int n = static_cast<int>(HeadText().size());
    for (int row = 0; row < GetRowCount(); ++row)
        n = std::max(n, CellLength(row));
    // The foot does not take part.
    m_nActualWidth = n - 2;
    return n;
}

std::string ORptColumn::FormatRow(int row) const
{
    return FormatCell(row, m_nActualWidth);
}

std::string ORptColumn::HeadText() const
{
    return Field(GetCaption(), m_nActualWidth);
}

std::string ORptColumn::FootText() const
{
    return Field(GetFooter(), m_nActualWidth);
}
