#pragma once
// Reading back what a report builder put into a report: tables by caption,
// row labels and cell texts.
#include "report/ORptReport.h"

#include <string>
#include <vector>

// The index of the first table with that caption at or after `from`, or -1.
inline int FindTable(const ORptReport& report, const std::string& caption, int from = 0)
{
    for (int i = from; i < report.GetTableCount(); ++i)
        if (report.GetTable(i)->GetCaption() == caption)
            return i;
    return -1;
}

// A cell as its column formats it; "<none>" for a missing cell or column.
inline std::string CellText(const ORptTable& table, int col, int row)
{
    const ORptColumn* column = table.GetColumn(col);
    if (!column)
        return "<none>";
    const ORptCell* cell = column->GetCell(row);
    if (!cell)
        return "<none>";
    return cell->FormatValue(column->GetPrecision(), column->GetNotation());
}

// The labels of rows 0..GetRowCount()-1, colons included ("" for none).
inline std::vector<std::string> RowLabels(const ORptTable& table)
{
    std::vector<std::string> labels;
    for (int r = 0; r < table.GetRowCount(); ++r)
        labels.push_back(table.GetRowLabel(r));
    return labels;
}

// The cells of one column, row by row.
inline std::vector<std::string> ColumnTexts(const ORptTable& table, int col)
{
    std::vector<std::string> texts;
    for (int r = 0; r < table.GetRowCount(); ++r)
        texts.push_back(CellText(table, col, r));
    return texts;
}
