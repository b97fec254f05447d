/*
 * Compares two meter configurations, each side either a configuration file or the unit of the
 * window the dialog was opened for. The constructor builds one row of controls per side and starts
 * with a file against that unit, or a file against a file. UpdateControls enables the path field
 * and Browse button only for file sides. OnCompare reads side A and then side B through ReadSide,
 * which tells the user why a side failed, then runs OConfigComparison and fills the table and a
 * count summary. Reading a unit side downloads its configuration into the window's document while
 * keeping the window's unsent edits.
 */
#include "config/OCompareDlg.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/OAppCore.h"
#include "app/OVORNApp.h"
#include "comm/OModbusMaster.h"
#include "config/OConfigComparison.h"
#include "config/OConfigImage.h"
#include "config/OConfigTransfer.h"
#include "config/OConfirmListDlg.h"
#include "config/ORegisterDef.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace
{
const char* const kFileFilter = "Meter Configuration (*.mtr);;All Files (*)";
// Index 0 is side A and index 1 is side B. These names appear in labels, object names, messages
// and column names.
const char* const kSideNames[2] = {"A", "B"};

void Tell(const QString& message)
{
    UI().MessageBox(message.toStdString(), "Compare", MB_OK | MB_ICONERROR);
}
} // namespace

OCompareDlg::OCompareDlg(CChildFrame* unitWindow, QWidget* parent)
    : QDialog(parent), m_pUnitWindow(unitWindow && unitWindow->Document() ? unitWindow : nullptr)
{
    setObjectName(QStringLiteral("OCompareDlg"));
    setWindowTitle(QStringLiteral("Compare Configurations"));

    auto* sides = new QGridLayout;
    for (int side = 0; side < 2; ++side)
    {
        const QString name = QString::fromLatin1(kSideNames[side]);
        auto* label = new QLabel(QStringLiteral("&%1:").arg(name), this);
        m_pSource[side] = new QComboBox(this);
        m_pSource[side]->setObjectName(QStringLiteral("compareSource%1").arg(name));
        m_pSource[side]->addItem(QStringLiteral("Configuration file"), SOURCE_FILE);
        // A side's list therefore has one item, file, or two items, file and unit.
        if (m_pUnitWindow)
            m_pSource[side]->addItem(QStringLiteral("Unit of the active window (%1)")
                                         .arg(m_pUnitWindow->Document()->m_iPcUnitId.load()),
                                     SOURCE_UNIT);
        label->setBuddy(m_pSource[side]);
        m_pPath[side] = new QLineEdit(this);
        m_pPath[side]->setObjectName(QStringLiteral("compareFile%1").arg(name));
        // A mnemonic of its own for each side's button.
        m_pBrowse[side] = new QPushButton(
            side == 0 ? QStringLiteral("B&rowse...") : QStringLiteral("Br&owse..."), this);
        m_pBrowse[side]->setObjectName(QStringLiteral("compareBrowse%1").arg(name));
        m_pBrowse[side]->setAutoDefault(false);
        sides->addWidget(label, side, 0);
        sides->addWidget(m_pSource[side], side, 1);
        sides->addWidget(m_pPath[side], side, 2);
        sides->addWidget(m_pBrowse[side], side, 3);
        sides->setColumnStretch(2, 1);
        connect(m_pSource[side], &QComboBox::currentIndexChanged, this,
                &OCompareDlg::UpdateControls);
        // side is captured by value, so each Browse button fills its own side's path.
        connect(m_pBrowse[side], &QPushButton::clicked, this, [this, side] { OnBrowse(side); });
    }

    auto* compare = new QPushButton(QStringLiteral("&Compare"), this);
    compare->setObjectName(QStringLiteral("compareRun"));
    compare->setDefault(true);
    connect(compare, &QPushButton::clicked, this, &OCompareDlg::OnCompare);
    m_pSummary = new QLabel(this);
    m_pSummary->setObjectName(QStringLiteral("compareSummary"));
    m_pTable = new QTableWidget(this);
    m_pTable->setObjectName(QStringLiteral("compareTable"));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* run = new QHBoxLayout;
    run->addWidget(compare);
    run->addWidget(m_pSummary, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides);
    layout->addLayout(run);
    layout->addWidget(m_pTable, 1);
    layout->addWidget(close);
    resize(820, 520);

    // A file against the active window's unit when there is one.
    SetSide(0, SOURCE_FILE);
    // The second side reads the unit when there is a window, else a second file.
    SetSide(1, m_pUnitWindow ? SOURCE_UNIT : SOURCE_FILE);
}

void OCompareDlg::SetSide(int side, OSource source, const QString& path)
{
    // findData gives -1 for a source that is not listed, such as the unit with no window; index 0,
    // the file item, is used then.
    const int index = m_pSource[side]->findData(source);
    m_pSource[side]->setCurrentIndex(index < 0 ? 0 : index);
    // An empty path leaves the field's current text.
    if (!path.isEmpty())
        m_pPath[side]->setText(path);
    UpdateControls();
}

void OCompareDlg::UpdateControls()
{
    for (int side = 0; side < 2; ++side)
    {
        const bool file = m_pSource[side]->currentData().toInt() == SOURCE_FILE;
        m_pPath[side]->setEnabled(file);
        m_pBrowse[side]->setEnabled(file);
    }
}

void OCompareDlg::OnBrowse(int side)
{
    QString path;
    // When m_fnChooseFile is set, it supplies the path in place of the file dialog, and no folder
    // is remembered.
    if (m_fnChooseFile)
        path = m_fnChooseFile();
    else
    {
        // The dialog starts at the field's current path, or at the remembered folder when the
        // field is empty.
        const QString start = m_pPath[side]->text().isEmpty()
                                  ? OVORNApp::RememberedFolder(OVORNApp::kLastFolder)
                                  : m_pPath[side]->text();
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), start,
                                            QString::fromLatin1(kFileFilter));
        if (!path.isEmpty())
            OVORNApp::RememberFolder(OVORNApp::kLastFolder, QFileInfo(path).absolutePath());
    }
    if (!path.isEmpty())
        m_pPath[side]->setText(path);
}

bool OCompareDlg::ReadSide(int side, OConfigImage& config, QString& name)
{
    const QString sideName = QString::fromLatin1(kSideNames[side]);
    if (m_pSource[side]->currentData().toInt() == SOURCE_FILE)
    {
        const QString path = m_pPath[side]->text();
        if (path.isEmpty())
        {
            Tell(QStringLiteral("Choose the configuration file for %1.").arg(sideName));
            m_pPath[side]->setFocus();
            return false;
        }
        std::string error;
        // A load failure and an image that loads but is not valid are both rejected. The loader's
        // own error is shown if it gave one, else the path with the generic message.
        if (!config.LoadFile(path.toLocal8Bit().toStdString(), &error) || !config.IsValid())
        {
            Tell(error.empty()
                     ? path + QStringLiteral(": ") + QString::fromLatin1(kInvalidConfigMessage)
                     : QString::fromLocal8Bit(error.c_str()));
            return false;
        }
        name = QStringLiteral("%1: %2").arg(sideName, QFileInfo(path).fileName());
        return true;
    }
    // The unit's configuration as it is now, read into its window's session.
    OVORNDoc* doc = m_pUnitWindow ? m_pUnitWindow->Document() : nullptr;
    // The window may still be there without a document; the side then cannot be read.
    if (!doc)
    {
        Tell(QStringLiteral("The unit's window was closed."));
        return false;
    }
    const int unit = doc->m_iPcUnitId;
    // An offline unit is refused before any traffic starts.
    if (doc->m_nConnState != CONN_ONLINE)
    {
        Tell(QStringLiteral("Unit %1 is offline: go online (Tools > Online) to compare with it.")
                 .arg(unit));
        return false;
    }
    {
        ODocCommandBracket bracket(*doc);
        // Changes the window holds and the unit has not received stay the
        // window's: the unit's configuration read now is kept beside them.
        std::unique_ptr<OConfigImage> edits;
        // The edits are copied before the download, because the downloaded configuration is read
        // back from the same Images().m_Config.
        if (doc->HasUnsentEdits())
            edits = std::make_unique<OConfigImage>(doc->Images().m_Config);
        // Opening the line may leave the document offline; IsOnline is checked again before the
        // download.
        doc->Line().EnsureOpen(*doc);
        if (doc->IsOnline())
        {
            OWaitCursor wait;
            DownloadConfiguration(*doc, RC_CONFIG);
        }
        // The read counts as done only if the document is still online after the download.
        const bool read = doc->IsOnline();
        if (read)
            config = doc->Images().m_Config;
        if (edits)
        {
            // When the read succeeded, a separate copy of the unit's configuration goes to
            // SetUnitConfig. The window's edits are then put back under the document's lock,
            // whether or not the read succeeded.
            if (read)
                doc->SetUnitConfig(std::make_unique<OConfigImage>(config));
            const auto lock = doc->Lock();
            doc->Images().m_Config = *edits;
        }
        if (!read)
        {
            Tell(QStringLiteral("The configuration of unit %1 could not be read.").arg(unit));
            return false;
        }
    }
    // For example, side B on unit 5 is named "B: Unit 5".
    name = QStringLiteral("%1: Unit %2").arg(sideName).arg(unit);
    return true;
}

bool OCompareDlg::OnCompare()
{
    // The table and summary are cleared first, so a failed read leaves them empty rather than
    // showing the last result.
    m_pSummary->clear();
    OConfirmListDlg::FillTable(m_pTable, {}, {});
    auto a = std::make_unique<OConfigImage>();
    auto b = std::make_unique<OConfigImage>();
    QString nameA, nameB;
    // Evaluation stops at the first failure, so side B, which may be a unit download, is not read
    // when side A fails.
    if (!ReadSide(0, *a, nameA) || !ReadSide(1, *b, nameB))
        return false;
    const OConfigComparison comparison(*a, *b);
    OConfirmListDlg::FillTable(
        m_pTable, OConfigComparison::ShownColumns(nameA.toStdString(), nameB.toStdString()),
        comparison.ShownRows(*a, *b));
    const int n = int(comparison.m_differences.size());
    // The summary reports the number of differences: 0 gives "equal", 1 the singular and 3 gives
    // "3 settings differ."
    m_pSummary->setText(n == 0   ? QStringLiteral("The configurations are equal.")
                        : n == 1 ? QStringLiteral("1 setting differs.")
                                 : QStringLiteral("%1 settings differ.").arg(n));
    return true;
}
