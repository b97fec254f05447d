/*
 * Owns the report's titled tables and joins their rendered text. AddTable returns the new table's
 * index in insertion order, GetTable looks a table up by that index, and AppendTable combines the
 * two and sets the top margin. RenderTo wraps every table's Render in the report's own top margin,
 * indent, caption and footer.
 */
#include "report/ORptReport.h"

#include <cassert>
#include <new>

int ORptReport::AddTable(const std::string& caption, const std::string& footer)
{
    // The nothrow new gives null on failure, reported as -1.
    std::unique_ptr<ORptTitledTable> table(new (std::nothrow) ORptTitledTable(caption, footer));
    if (!table)
        return -1;
    m_items.push_back(std::move(table));
    return GetTableCount() - 1;
}

ORptTitledTable* ORptReport::GetTable(int index)
{
    assert(index >= 0 && index < GetTableCount());
    if (index < 0 || index >= GetTableCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

const ORptTitledTable* ORptReport::GetTable(int index) const
{
    // The const overload reuses the bounds check of the non-const one.
    return const_cast<ORptReport*>(this)->GetTable(index);
}

void ORptReport::RenderTo(std::string& out) const
{
    // Appended as they stand, without AppendLine.
    out = TopMarginText();
    out += IndentText();
    out += CaptionLine();
    for (const auto& table : m_items)
        out += table->Render();
    out += IndentText();
    out += FooterLine();
    // No explicit '\0': std::string keeps the terminating zero byte itself.
}

std::string ORptReport::Render() const
{
    std::string text;
    RenderTo(text);
    return text;
}

ORptTitledTable& AppendTable(ORptReport& report, const std::string& caption,
                             const std::string& footer, int topMargin)
{
    ORptTitledTable* table = report.GetTable(report.AddTable(caption, footer));
    assert(table);
    table->SetTopMargin(topMargin);
    return *table;
}
