#pragma once
// The report container: titled tables in report order and the
// report title, rendered into one text.
#include "report/ORptSection.h"
#include "report/ORptTitledTable.h"

#include <memory>
#include <string>
#include <vector>

class ORptReport : public ORptSection
{
public:
    ORptReport() = default;
    ORptReport(ORptReport&&) = default;
    ORptReport& operator=(ORptReport&&) = default;

    // Appends a new titled table with that caption and footer and returns its
    // index (-1 if it could not be created).
    int AddTable(const std::string& caption, const std::string& footer);
    // The table at index; index must be below the count (asserted; null in release).
    ORptTitledTable* GetTable(int index);
    const ORptTitledTable* GetTable(int index) const;
    int GetTableCount() const { return static_cast<int>(m_items.size()); }

    void SetReportTitle(std::string text) { m_strTitle = std::move(text); }
    const std::string& GetReportTitle() const { return m_strTitle; }

    // Replaces out with the report's text (algorithm 6): an empty line, 5
    // blanks, every table's text, and 5 blanks without a line break. The
    // original ended its buffer with a zero byte; here that is std::string's
    // own terminator (out.c_str()), no '\0' character is part of the text.
    void RenderTo(std::string& out) const;
    // The same text.
    std::string Render() const override;

private:
    std::vector<std::unique_ptr<ORptTitledTable>> m_items; // in report order
    std::string m_strTitle;                                // the printed page header
};

// Appends a table with its caption, footer and top margin: how every report
// builder starts a table.
ORptTitledTable& AppendTable(ORptReport& report, const std::string& caption,
                             const std::string& footer, int topMargin);
