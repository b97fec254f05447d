#pragma once
// The only kind of table reports hold: a table with a heading
// line rendered before everything else. The heading is always empty in this
// program.
#include "report/ORptTable.h"

class ORptTitledTable : public ORptTable
{
public:
    ORptTitledTable() = default;
    ORptTitledTable(const std::string& caption, const std::string& footer);

    void SetHeading(std::string text) { m_heading.SetText(std::move(text)); }
    const std::string& GetHeading() const { return m_heading.GetText(); }

protected:
    std::string HeadingText() const override { return m_heading.Line(); }

private:
    ORptCaption m_heading;
};
