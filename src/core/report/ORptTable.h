#pragma once
// A report table: right-aligned row labels and typed columns,
// rendered in monospaced columns between rules of underscores.
#include "report/ORptCaption.h"
#include "report/ORptColumn.h"
#include "report/ORptSection.h"

#include <memory>
#include <string>
#include <vector>

class ORptTable : public ORptSection
{
public:
    ORptTable() = default;
    ORptTable(ORptTable&&) = default;
    ORptTable& operator=(ORptTable&&) = default;

    // Append a cell to column col. col may equal the column count, which
    // appends a new column of the value's type first. A col beyond the count
    // or a column of another type is a programming error: asserted in debug,
    // nothing happens in release.
    void AddLong(int col, int32_t value);
    void AddULong(int col, uint32_t value);
    void AddFloat(int col, float value);
    void AddDouble(int col, double value);
    void AddString(int col, const std::string& text);

    // The same column rule; the cell goes to row, replacing (deleting) any
    // cell there and growing the column with empty slots as needed.
    void SetLong(int col, int row, int32_t value);
    void SetULong(int col, int row, uint32_t value);
    void SetFloat(int col, int row, float value);
    void SetDouble(int col, int row, double value);
    void SetString(int col, int row, const std::string& text);

    // Column settings; col must exist (asserted; ignored in release).
    void SetColumnCaption(int col, const std::string& text);
    void SetColumnFooter(int col, const std::string& text);
    void SetColumnWidth(int col, int n);                   // minimum width, n > 0
    void SetColumnAlignment(int col, int a);               // 0 left, 2 right
    void SetColumnPrecision(int col, int p, int notation); // p >= 0; RPT_FIXED or RPT_EXPONENT
    void SetColumnPrintZeros(int col, bool b);

    // Label of row; stored with ":" appended. An empty text removes the label
    // (algorithm 7).
    void SetRowLabel(int row, const std::string& text);
    // The label's text (with its colon), or "" when there is none.
    std::string GetRowLabel(int row) const;
    void SetRowRules(bool b) { m_bRowRules = b ? 1 : 0; }
    bool GetRowRules() const { return m_bRowRules != 0; }

    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    // The column at col, or null.
    const ORptColumn* GetColumn(int col) const;
    // The largest cell count of any column.
    int GetRowCount() const;
    // The length of the longest row label (0 when there are none).
    int LabelWidth() const;

    // Label width + 2 (when there are labels) plus every column's width;
    // also sets every column's actual width (algorithm 3).
    int GetWidth() const;
    // The table's text (algorithm 5).
    std::string Render() const override;

protected:
    // Text rendered before everything else of the table (the titled table's heading).
    virtual std::string HeadingText() const { return std::string(); }

private:
    // The column to add a cell of type to, creating it when col equals the
    // count; null on a precondition failure.
    ORptColumn* ColumnFor(int col, int32_t type);
    ORptColumn* ExistingColumn(int col);
    template <typename Cell, typename Value> void Add(int col, int32_t type, Value value);
    template <typename Cell, typename Value> void Set(int col, int row, int32_t type, Value value);
    std::string Rule(int width) const;

    std::vector<std::unique_ptr<ORptColumn>> m_columns;    // left to right
    std::vector<std::unique_ptr<ORptCaption>> m_rowLabels; // label of row i at i; may be null
    uint8_t m_bRowRules = 0;
};
