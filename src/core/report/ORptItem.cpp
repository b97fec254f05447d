#include "report/ORptItem.h"

#include <cassert>

void ORptItem::SetLeftMargin(int n)
{
    assert(n >= 0);
    if (n >= 0)
        m_nLeftMargin = n;
}

void ORptItem::SetTopMargin(int n)
{
    assert(n >= 0);
    if (n >= 0)
        m_nTopMargin = n;
}

void ORptItem::SetAlignment(int a)
{
    assert(a >= RPT_ALIGN_LEFT && a <= RPT_ALIGN_RIGHT);
    if (a >= RPT_ALIGN_LEFT && a <= RPT_ALIGN_RIGHT)
        m_nAlign = a;
}

std::string ORptItem::IndentText() const
{
    return std::string(static_cast<size_t>(m_nLeftMargin), ' ');
}

std::string ORptItem::TopMarginText() const
{
    std::string text;
    for (int i = 0; i < m_nTopMargin; ++i)
        text += "\r\n";
    return text;
}

void ORptItem::AppendLine(std::string& out, const std::string& line) const
{
    // 1. Blanks (spaces only) at the end of the line go.
    size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ')
        --end;
    // 2. Leading blanks: every complete group of m_nTabSize becomes a tab; the
    //    rest stay blanks.
    size_t lead = 0;
    while (lead < end && line[lead] == ' ')
        ++lead;
    if (m_nTabSize > 0)
    {
        size_t tabs = lead / static_cast<size_t>(m_nTabSize);
        out.append(tabs, '\t');
        out.append(lead % static_cast<size_t>(m_nTabSize), ' ');
    }
    else
    {
        out.append(lead, ' ');
    }
    // 3. The rest of the line and the line break.
    out.append(line, lead, end - lead);
    out += "\r\n";
}
