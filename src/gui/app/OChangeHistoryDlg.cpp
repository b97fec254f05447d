/*
 * Reads the audit log into m_reading and shows it in a table, newest first, filtered by the unit
 * chosen. Reload rereads the file and rebuilds the unit list. Changing the unit only reruns
 * ShowRecords on the data already read. ShowRecords rebuilds the table and the summary. Shown()
 * applies the same filter and order for both the table and OnExport. OnExport writes those rows as
 * a CSV file with a byte-order mark.
 */
#include "app/OChangeHistoryDlg.h"
#include "app/FileUtil.h"
#include "app/OVORNApp.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <set>

namespace
{
// The columns in the order the table shows them (the export keeps the file's).
const char* const kShownOrder[] = {"Time (UTC)", "Unit", "Action", "Address", "Description",
                                   "Before",     "Sent", "After",  "Detail",  "Meter ID",
                                   "Device",     "User", "Program"};

// The size is passed, so the text is converted in full rather than up to its first zero byte.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
} // namespace

OChangeHistoryDlg::OChangeHistoryDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("idChangeHistory"));
    setWindowTitle(QStringLiteral("Change History"));

    auto* unitLabel = new QLabel(QStringLiteral("&Unit:"), this);
    m_pUnit = new QComboBox(this);
    m_pUnit->setObjectName(QStringLiteral("historyUnit"));
    unitLabel->setBuddy(m_pUnit);
    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    refresh->setObjectName(QStringLiteral("historyRefresh"));
    // With autoDefault off, pressing Enter in the dialog does not press Refresh or Export.
    refresh->setAutoDefault(false);
    auto* exportCsv = new QPushButton(QStringLiteral("&Export CSV..."), this);
    exportCsv->setObjectName(QStringLiteral("historyExport"));
    exportCsv->setAutoDefault(false);
    m_pSummary = new QLabel(this);
    m_pSummary->setObjectName(QStringLiteral("historySummary"));
    m_pSummary->setWordWrap(true);
    m_pTable = new QTableWidget(this);
    m_pTable->setObjectName(QStringLiteral("historyTable"));
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->verticalHeader()->hide();
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Only redisplays the records already read; the file is read again only by Refresh or Reload.
    connect(m_pUnit, &QComboBox::currentIndexChanged, this, &OChangeHistoryDlg::ShowRecords);
    connect(refresh, &QPushButton::clicked, this, &OChangeHistoryDlg::Reload);
    connect(exportCsv, &QPushButton::clicked, this, &OChangeHistoryDlg::OnExport);

    auto* top = new QHBoxLayout;
    top->addWidget(unitLabel);
    top->addWidget(m_pUnit);
    top->addStretch(1);
    top->addWidget(refresh);
    top->addWidget(exportCsv);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pSummary);
    layout->addWidget(m_pTable, 1);
    layout->addWidget(close);
    resize(1000, 560);
}

void OChangeHistoryDlg::Reload()
{
    // The unit chosen is kept before the list is cleared. It is -1 (all) on the first Reload, when
    // the list is still empty.
    const int chosen = m_pUnit->count() > 0 ? m_pUnit->currentData().toInt() : -1;
    m_strPath = QString::fromStdString(AuditLogPath());
    std::string error;
    // After a warning the method still goes on to fill the list and the table from m_reading.
    if (!ReadAuditLog(m_strPath.toStdString(), OAuditFilter(), m_reading, error))
        UI().MessageBox("The change history cannot be read: " + error, "Change History",
                        MB_OK | MB_ICONWARNING);

    // The set sorts the units and drops repeats: records for units 7, 2 and 7 give "All units",
    // "Unit 2", "Unit 7".
    std::set<int> units;
    for (const OAuditRecord& r : m_reading.m_records)
        units.insert(r.m_nUnit);
    // Without the blocker, clear, addItem and setCurrentIndex would each fire currentIndexChanged
    // and rebuild the table. It is rebuilt once, at the end.
    const QSignalBlocker block(m_pUnit);
    m_pUnit->clear();
    m_pUnit->addItem(QStringLiteral("All units"), -1);
    for (int unit : units)
        m_pUnit->addItem(QStringLiteral("Unit %1").arg(unit), unit);
    // If the unit chosen is no longer in the history, findData gives -1 and the list falls back to
    // "All units".
    const int index = m_pUnit->findData(chosen);
    m_pUnit->setCurrentIndex(index < 0 ? 0 : index);
    ShowRecords();
}

void OChangeHistoryDlg::SetUnitFilter(int unit)
{
    // A unit that has no records is not in the list, so the choice stays as it was.
    const int index = m_pUnit->findData(unit);
    if (index >= 0)
        m_pUnit->setCurrentIndex(index);
}

std::vector<OAuditRecord> OChangeHistoryDlg::Shown() const
{
    OAuditFilter filter;
    filter.m_nUnit = m_pUnit->count() > 0 ? m_pUnit->currentData().toInt() : -1;
    // Newest first: the file holds them in the order they were made.
    std::vector<OAuditRecord> shown;
    // Iterating in reverse gives newest first.
    for (auto it = m_reading.m_records.rbegin(); it != m_reading.m_records.rend(); ++it)
        if (filter.Accepts(*it))
            shown.push_back(*it);
    return shown;
}

void OChangeHistoryDlg::ShowRecords()
{
    const std::vector<OAuditRecord> shown = Shown();
    const std::vector<std::string> titles = AuditColumnTitles();
    const auto rows = AuditRows(shown);
    // clear() also drops the header labels, which are set again just below.
    m_pTable->clear();
    m_pTable->setColumnCount(int(titles.size()));
    m_pTable->setRowCount(int(rows.size()));
    QStringList headers;
    for (const std::string& t : titles)
        headers << FromUtf8(t);
    m_pTable->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[size_t(r)].size()); ++c)
            m_pTable->setItem(r, c, new QTableWidgetItem(FromUtf8(rows[size_t(r)][size_t(c)])));
    // What changed first, who and where after it: the time, the unit and
    // the action, then each setting with its values before, sent and after.
    // A column nothing in it fills (a detail no record has) takes no room.
    QHeaderView* header = m_pTable->horizontalHeader();
    // Each title in kShownOrder has its logical column looked up and moved to that visual place. A
    // title not in AuditColumnTitles gives logical == size and is skipped; titles not listed keep
    // their places after the ones moved.
    for (int visual = 0; visual < int(std::size(kShownOrder)); ++visual)
    {
        const int logical =
            int(std::find(titles.begin(), titles.end(), kShownOrder[visual]) - titles.begin());
        if (logical < int(titles.size()))
            header->moveSection(header->visualIndex(logical), visual);
    }
    for (int c = 0; c < m_pTable->columnCount(); ++c)
    {
        bool empty = true;
        for (int r = 0; r < m_pTable->rowCount() && empty; ++r)
            empty = m_pTable->item(r, c) == nullptr || m_pTable->item(r, c)->text().isEmpty();
        // A column is hidden only when every cell is empty. With no rows, nothing is hidden, so
        // the headers still show.
        m_pTable->setColumnHidden(c, empty && m_pTable->rowCount() > 0);
    }
    m_pTable->resizeColumnsToContents();
    // A long device path or description is cut in the table (whole in its
    // tool tip and the export), so that the values stay in view.
    const int widest = fontMetrics().averageCharWidth() * 36;
    for (int c = 0; c < m_pTable->columnCount(); ++c)
        if (m_pTable->columnWidth(c) > widest)
            m_pTable->setColumnWidth(c, widest);
    for (int r = 0; r < m_pTable->rowCount(); ++r)
        for (int c = 0; c < m_pTable->columnCount(); ++c)
            if (QTableWidgetItem* item = m_pTable->item(r, c))
                item->setToolTip(item->text());

    // The summary counts the records read, not only the rows shown: 3 of 10 when one unit's 3
    // records out of 10 are shown.
    QString summary = m_reading.m_records.empty()
                          ? QStringLiteral("No changes recorded yet (%1).").arg(m_strPath)
                          : QStringLiteral("%1 of %2 changes shown, from %3.")
                                .arg(shown.size())
                                .arg(m_reading.m_records.size())
                                .arg(m_strPath);
    if (!m_reading.m_damagedLines.empty())
    {
        QStringList lines;
        for (int line : m_reading.m_damagedLines)
            lines << QString::number(line);
        summary += QStringLiteral(" Lines %1 of the file are no change records and are not shown.")
                       .arg(lines.join(QStringLiteral(", ")));
    }
    m_pSummary->setText(summary);
}

bool OChangeHistoryDlg::OnExport()
{
    QString path;
    // When m_fnChooseFile is set, no dialog opens and the folder is not remembered.
    if (m_fnChooseFile)
        path = m_fnChooseFile();
    else
    {
        path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Export Change History"),
                                         QDir(OVORNApp::RememberedFolder(OVORNApp::kLastFolder))
                                             .filePath(QStringLiteral("vorn-change-history.csv")),
                                         QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (!path.isEmpty())
            OVORNApp::RememberFolder(OVORNApp::kLastFolder, QFileInfo(path).absolutePath());
    }
    if (path.isEmpty())
        return false;
    // A name typed without a suffix is a CSV file.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // The same filter and newest-first order as the table, so the file matches what is shown.
    const std::vector<OAuditRecord> shown = Shown();
    // UTF-8 with its byte-order mark: a spreadsheet then reads a meter ID
    // or a text value with accents as it is.
    const std::string csv = "\xEF\xBB\xBF" + AuditCsv(shown);
    // A device, a pipe or a folder is never replaced by the export.
    std::string error;
    // Checked before QSaveFile opens the path.
    if (IsNonRegularFile(path.toStdString(), &error))
    {
        UI().MessageBox("The change history was not exported: " + error, "Change History",
                        MB_OK | MB_ICONWARNING);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), qint64(csv.size())) != qint64(csv.size()) || !file.commit())
    {
        UI().MessageBox(
            "The change history was not exported: " + PathForMessage(path.toStdString()) + ": " +
                file.errorString().toStdString(),
            "Change History", MB_OK | MB_ICONWARNING);
        return false;
    }
    // The count is the number of rows written, which is the number shown under the current filter.
    UI().SetStatusText(
        QStringLiteral("Exported %1 changes to %2").arg(shown.size()).arg(path).toStdString());
    return true;
}
