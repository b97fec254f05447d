#pragma once
// The point rows of a calibration dialog as one grid for the keyboard: Tab
// and Shift+Tab run row by row through the cells before the buttons, Up and
// Down go to the same column in the next row, Page Up and Page Down by the
// rows in view, and the focused row is always scrolled into view. Rows
// copied from a spreadsheet (tab- or comma-separated K-factor, flow rate and
// viscosity, calibration/OPastedRows.h) are pasted from the focused cell
// down and to the right.
//
// Rows belong to groups; a paste fills rows of its own group only (the
// look-up dialog's high point never takes a low point's row).
//
//     auto* grid = new OCalibGrid(scrollArea, this);
//     grid->AddRow({kFactor, flow, viscosity});
//     ...
//     grid->SetTabOrder({calculate, ok, cancel});
//     grid->FitToHeight(this, screen()->availableGeometry().height());
#include <QObject>

#include <initializer_list>
#include <vector>

class QLineEdit;
class QScrollArea;
class QWidget;

class OCalibGrid : public QObject
{
    Q_OBJECT

public:
    // The cells live in area's widget.
    OCalibGrid(QScrollArea* area, QObject* parent);

    // One row of editable cells, left to right (K-factor, flow rate, viscosity).
    void AddRow(std::initializer_list<QLineEdit*> cells, int nGroup = 0);
    int RowCount() const { return int(m_rows.size()); }
    QLineEdit* Cell(int row, int column) const;
    // The focused cell's row and column; false when no cell has the focus.
    bool FocusedCell(int& row, int& column) const;

    // Tab order: the cells row by row, then `after` in that order.
    void SetTabOrder(std::initializer_list<QWidget*> after) const;

    // The rows wholly in view (at least 1).
    int PageRows() const;
    // Focuses a cell, clamped to the grid, and scrolls its row into view.
    void FocusCell(int row, int column) const;

    // Fills cells from text starting at the cell `from`. A single value is
    // inserted into the cell as typed text; rows that do not fit in the group,
    // and text that cannot be taken, are reported (the latter pastes nothing).
    void Paste(QLineEdit* from, const QString& text);

    // Sizes the scroll area for a dialog that gets `available` pixels of
    // height (a screen's, title bar included): every row when they fit,
    // otherwise as many as do, the rest under the scroll bar. True when
    // every row shows.
    bool FitToHeight(QWidget* dialog, int available) const;
    // Scrolls back to the first row.
    void ScrollToTop() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ORow
    {
        std::vector<QLineEdit*> m_cells;
        int m_nGroup = 0;
    };
    bool Find(const QObject* cell, int& row, int& column) const;
    int RowPitch() const;
    void ScrollIntoView(int row, int column) const;
    void ShowContextMenu(QLineEdit* cell, const class QPoint& globalPos);

    QScrollArea* m_pArea;
    std::vector<ORow> m_rows;
};
