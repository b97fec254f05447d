#pragma once
// Tools > Change History: every change this user's programs made to a unit
// (the desktop program's and vornctl's), one row per setting changed, with
// its value before, sent and after; a filter by unit and an export of the
// rows shown to a CSV file. Read afresh each time it is shown.
#include "app/OAuditLog.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QTableWidget;

class OChangeHistoryDlg : public QDialog
{
    Q_OBJECT

public:
    explicit OChangeHistoryDlg(QWidget* parent = nullptr);

    // Reads the history again and shows it under the unit chosen (kept
    // when that unit is still in the history).
    void Reload();
    // Shows the records of one unit, or of every unit (-1).
    void SetUnitFilter(int unit);
    // Asks for a file and writes the rows shown to it as CSV; false when
    // nothing was written (the user was told why, or chose no file).
    bool OnExport();

    QTableWidget* Table() const { return m_pTable; }
    QComboBox* UnitFilter() const { return m_pUnit; }
    QLabel* Summary() const { return m_pSummary; }

    // Instead of the file dialog (tests): returns the path chosen, or "".
    std::function<QString()> m_fnChooseFile;

private:
    void ShowRecords();
    std::vector<OAuditRecord> Shown() const;

    OAuditReading m_reading;
    QString m_strPath;
    QComboBox* m_pUnit;
    QLabel* m_pSummary;
    QTableWidget* m_pTable;
};
