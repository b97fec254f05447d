/*
 * Builds a confirmation dialog with a word-wrapped text, a read-only table of rows under the given
 * column titles, and OK / Cancel buttons wired to accept and reject. The constructor hands the
 * table's filling to the static FillTable, which has no dependence on the dialog. The table is
 * hidden when there are no rows, and the dialog is enlarged only when the table is shown.
 */
#include "config/OConfirmListDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

OConfirmListDlg::OConfirmListDlg(const QString& text, const QString& caption,
                                 const std::vector<std::string>& columns,
                                 const std::vector<std::vector<std::string>>& rows, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OConfirmListDlg"));
    setWindowTitle(caption);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("confirmText"));
    label->setWordWrap(true);
    m_pTable = new QTableWidget(this);
    m_pTable->setObjectName(QStringLiteral("confirmTable"));
    FillTable(m_pTable, columns, rows);
    // With no rows only the text and the buttons remain visible; the table's stretch factor of 1
    // below then has nothing to stretch.
    m_pTable->setVisible(!rows.empty());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The names follow the "id<number>" convention, so FindControl(dialog, 1) finds OK and
    // FindControl(dialog, 2) finds Cancel.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_pTable, 1);
    layout->addWidget(buttons);
    // The width is at least 720, or the size hint when that is wider; the height is fixed at 420.
    if (!rows.empty())
        resize(qMax(sizeHint().width(), 720), 420);
}

void OConfirmListDlg::FillTable(QTableWidget* table, const std::vector<std::string>& columns,
                                const std::vector<std::vector<std::string>>& rows)
{
    // clear() drops the old items and header labels, so refilling the same table never leaves
    // cells from an earlier call behind.
    table->clear();
    table->setColumnCount(int(columns.size()));
    table->setRowCount(int(rows.size()));
    QStringList titles;
    for (const std::string& c : columns)
        titles << QString::fromStdString(c);
    table->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[size_t(r)].size()) && c < int(columns.size()); ++c)
        {
            auto* item = new QTableWidgetItem(QString::fromStdString(rows[size_t(r)][size_t(c)]));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table->setItem(r, c, item);
        }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    // Sizing runs after every item is set, because it measures the texts already present.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
}
