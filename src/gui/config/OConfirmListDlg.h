#pragma once
// A list the user confirms before something is done (the settings an upload
// will change): the text, a table of rows and OK / Cancel. The table's
// filling is shared with the Compare dialog.
#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QTableWidget;

class OConfirmListDlg : public QDialog
{
    Q_OBJECT

public:
    OConfirmListDlg(const QString& text, const QString& caption,
                    const std::vector<std::string>& columns,
                    const std::vector<std::vector<std::string>>& rows, QWidget* parent = nullptr);

    QTableWidget* Table() const { return m_pTable; }

    // A read-only table of UTF-8 texts, one row per entry, the columns sized
    // to their contents and the last stretched.
    static void FillTable(QTableWidget* table, const std::vector<std::string>& columns,
                          const std::vector<std::vector<std::string>>& rows);

private:
    QTableWidget* m_pTable;
};
