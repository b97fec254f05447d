#pragma once
// A typed column of a report table. Its head and foot are the
// item's caption and footer, its alignment the item's alignment (default right).
#include "report/ORptCell.h"
#include "report/ORptItem.h"

#include <memory>
#include <string>
#include <vector>

class ORptColumn : public ORptItem
{
public:
    explicit ORptColumn(int32_t type);

    int32_t GetType() const { return m_nType; }

    // Minimum field width, n > 0.
    void SetWidth(int n);
    int GetWidth() const { return m_nWidth; }
    // Digits after the point (p >= 0) and notation (RPT_FIXED or RPT_EXPONENT).
    void SetPrecision(int p, int notation);
    int GetPrecision() const { return m_nPrecision; }
    int GetNotation() const { return m_nNotation; }
    void SetPrintZeros(bool b) { m_bPrintZeros = b ? 1 : 0; }
    bool GetPrintZeros() const { return m_bPrintZeros != 0; }
    // The field width of the last ComputeWidth().
    int GetActualWidth() const { return m_nActualWidth; }

    // The number of row slots (cells and empty slots).
    int GetRowCount() const { return static_cast<int>(m_cells.size()); }
    // The cell at row, or null for an empty slot or a row beyond the column.
    const ORptCell* GetCell(int row) const;
    // Appends a cell; the caller has checked its type.
    void AddCell(std::unique_ptr<ORptCell> cell);
    // Puts a cell at row, deleting the one there and growing with empty slots.
    void SetCell(int row, std::unique_ptr<ORptCell> cell);

    // The cell text in a field of width: a blank, the value aligned in width
    // characters (wider values widen the field), a blank (algorithm 2).
    std::string FormatCell(int row, int width) const;
    // The length of FormatCell(row, m_nWidth).
    int CellLength(int row) const;
    // Sets m_nActualWidth and returns the column's width including its two
    // framing blanks (algorithm 4).
    int ComputeWidth() const;
    // FormatCell(row, m_nActualWidth).
    virtual std::string FormatRow(int row) const;
    // Head and foot printed as a string cell in a field of m_nActualWidth.
    std::string HeadText() const;
    std::string FootText() const;
    // Not used on a column: the empty string.
    std::string Render() const override { return std::string(); }

private:
    std::string Field(const std::string& text, int width) const;

    int32_t m_nType;
    int32_t m_nPrecision = 2;
    int32_t m_nWidth = 1;
    mutable int32_t m_nActualWidth = 1;
    int32_t m_nNotation = RPT_FIXED;
    std::vector<std::unique_ptr<ORptCell>> m_cells;
    int32_t m_bPrintZeros = 1;
};
