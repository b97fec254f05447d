#include "app/OChangeHistoryDlg.h"
#include "app/FileUtil.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace
{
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
    const int chosen = m_pUnit->count() > 0 ? m_pUnit->currentData().toInt() : -1;
    m_strPath = QString::fromStdString(AuditLogPath());
    std::string error;
    if (!ReadAuditLog(m_strPath.toStdString(), OAuditFilter(), m_reading, error))
        UI().MessageBox("The change history cannot be read: " + error, "Change History",
                        MB_OK | MB_ICONWARNING);

    std::set<int> units;
    for (const OAuditRecord& r : m_reading.m_records)
        units.insert(r.m_nUnit);
    const QSignalBlocker block(m_pUnit);
    m_pUnit->clear();
    m_pUnit->addItem(QStringLiteral("All units"), -1);
    for (int unit : units)
        m_pUnit->addItem(QStringLiteral("Unit %1").arg(unit), unit);
    const int index = m_pUnit->findData(chosen);
    m_pUnit->setCurrentIndex(index < 0 ? 0 : index);
    ShowRecords();
}

void OChangeHistoryDlg::SetUnitFilter(int unit)
{
    const int index = m_pUnit->findData(unit);
    if (index >= 0)
        m_pUnit->setCurrentIndex(index);
}

std::vector<OAuditRecord> OChangeHistoryDlg::Shown() const
{
    OAuditFilter filter;
    filter.m_nUnit = m_pUnit->count() > 0 ? m_pUnit->currentData().toInt() : -1;
    std::vector<OAuditRecord> shown;
    for (const OAuditRecord& r : m_reading.m_records)
        if (filter.Accepts(r))
            shown.push_back(r);
    return shown;
}

void OChangeHistoryDlg::ShowRecords()
{
    const std::vector<OAuditRecord> shown = Shown();
    const std::vector<std::string> titles = AuditColumnTitles();
    const auto rows = AuditRows(shown);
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
    m_pTable->resizeColumnsToContents();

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
    if (m_fnChooseFile)
        path = m_fnChooseFile();
    else
        path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export Change History"),
            QDir::home().filePath(QStringLiteral("vorn-change-history.csv")),
            QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return false;
    const std::vector<OAuditRecord> shown = Shown();
    const std::string csv = AuditCsv(shown);
    // A device, a pipe or a folder is never replaced by the export.
    std::string error;
    if (IsNonRegularFile(path.toStdString(), &error))
    {
        UI().MessageBox("The change history was not exported: " + error, "Change History",
                        MB_OK | MB_ICONWARNING);
        return false;
    }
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
    UI().SetStatusText(
        QStringLiteral("Exported %1 changes to %2").arg(shown.size()).arg(path).toStdString());
    return true;
}
