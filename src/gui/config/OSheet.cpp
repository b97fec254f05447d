#include "config/OSheet.h"
#include "app/OAppCore.h"
#include "app/OVORNApp.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigComparison.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/OPage4To20.h"
#include "config/OPageAlarmLimits.h"
#include "config/OPageCalibration.h"
#include "config/OPageCommunication.h"
#include "config/OPageDigitalIO.h"
#include "config/OPageFlow.h"
#include "config/OPageGeneral.h"
#include "config/OPageRecipe.h"
#include "config/OPropertyPage.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"
#include "config/OTransferDlg.h"
#include "security/OAuditTrail.h"
#include "security/OPermissions.h"
#include "ui/OResultTexts.h"
#include "ui/OUserInteraction.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cerrno>

namespace
{
// The extra buttons, right to left from OK.
struct OExtraButton
{
    const char* m_pszLabel;
    int m_nId;
    double m_dWidthFactor;
};
constexpr OExtraButton kExtraButtons[] = {
    {"Do&wnload", OSheet::ID_DOWNLOAD, 1.0},
    {"&Upload", OSheet::ID_UPLOAD, 1.0},
    {"&Load", OSheet::ID_FILE_OPEN, 0.8},
    {"&Save", OSheet::ID_FILE_SAVE, 0.8},
};

const char* const kFileFilter = "Meter Configuration (*.mtr);;All Files (*)";

// The sheet's transfers go to the PC Unit ID in force, which its Download
// takes from the sheet's copy and the unit's window adopts only when the
// sheet is confirmed: the session is lent that address for one transfer,
// and an address learnt from the reply (PC Unit ID 0) stays the program's.
class OLentAddress
{
public:
    explicit OLentAddress(OUnitSession& unit) : m_unit(unit), m_nOwn(unit.m_iPcUnitId)
    {
        m_unit.m_iPcUnitId = m_unit.Line().Settings().m_nUnitId;
    }
    ~OLentAddress()
    {
        m_unit.Line().Settings().m_nUnitId = m_unit.m_iPcUnitId;
        m_unit.m_iPcUnitId = m_nOwn;
    }
    OLentAddress(const OLentAddress&) = delete;
    OLentAddress& operator=(const OLentAddress&) = delete;

private:
    OUnitSession& m_unit;
    int m_nOwn;
};
} // namespace

OSheet::OSheet(OUnitSession& unit, const QString& caption, QWidget* parent, int firstPage)
    : QDialog(parent), m_pFileConfig(std::make_unique<OConfigImage>()), m_unit(unit)
{
    setObjectName(QStringLiteral("OSheet"));
    setWindowTitle(caption);
    m_config.CopyFrom(m_unit.Images().m_Config);
    m_pFileConfig->CopyFrom(m_unit.Images().m_Config);
    m_pcSettings = m_unit.Line().Settings();

    m_pTabs = new QTabWidget(this);
    // In tab order.
    AddPage(new OPageGeneral(this));
    AddPage(new OPageFlow(this));
    AddPage(new OPageRecipe(this));
    AddPage(new OPageDigitalIO(this));
    AddPage(new OPage4To20(this));
    AddPage(new OPageCalibration(this));
    AddPage(new OPageAlarmLimits(this));
    AddPage(new OPageCommunication(this));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("id2"));
    connect(ok, &QPushButton::clicked, this, &OSheet::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Left of OK, right to left: Download, Upload, Load, Save; the file
    // buttons a little narrower.
    auto* buttons = new QHBoxLayout;
    const int width = qMax(ok->sizeHint().width(), cancel->sizeHint().width());
    std::vector<QPushButton*> extra;
    for (const OExtraButton& b : kExtraButtons)
    {
        auto* button = new QPushButton(QString::fromLatin1(b.m_pszLabel), this);
        button->setObjectName(QStringLiteral("id%1").arg(b.m_nId));
        button->setAutoDefault(false);
        button->setFixedWidth(int(width * b.m_dWidthFactor));
        extra.push_back(button);
    }
    buttons->addStretch();
    for (auto it = extra.rbegin(); it != extra.rend(); ++it)
        buttons->addWidget(*it);
    ok->setFixedWidth(width);
    cancel->setFixedWidth(width);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Tab order: OK, Cancel, then the extra buttons as created.
    QWidget::setTabOrder(ok, cancel);
    QWidget* previous = cancel;
    for (QPushButton* button : extra)
    {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    connect(Button(ID_DOWNLOAD), &QPushButton::clicked, this, &OSheet::OnDownload);
    connect(Button(ID_UPLOAD), &QPushButton::clicked, this, &OSheet::OnUpload);
    connect(Button(ID_FILE_OPEN), &QPushButton::clicked, this, &OSheet::OnFileOpen);
    connect(Button(ID_FILE_SAVE), &QPushButton::clicked, this, &OSheet::OnFileSave);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addLayout(buttons);

    // A click counted before the sheet came up must not abort its transfers.
    g_App.SetAbortCount(0);
    Trace("ABORT cleared\n");

    m_nActive = qBound(0, firstPage, PageCount() - 1);
    m_pTabs->setCurrentIndex(m_nActive);
    connect(m_pTabs, &QTabWidget::currentChanged, this, &OSheet::OnCurrentChanged);
    if (OPropertyPage* page = GetActivePage())
        page->OnSetActive();
}

OSheet::~OSheet() = default;

void OSheet::AddPage(OPropertyPage* page)
{
    m_pages.push_back(page);
    m_pTabs->addTab(page, page->TabText());
}

OPropertyPage* OSheet::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)] : nullptr;
}

OPropertyPage* OSheet::GetActivePage() const
{
    return Page(m_nActive);
}

int OSheet::GetActiveIndex() const
{
    return m_nActive;
}

QPushButton* OSheet::Button(int id) const
{
    return findChild<QPushButton*>(QStringLiteral("id%1").arg(id), Qt::FindDirectChildrenOnly);
}

bool OSheet::SetActivePage(int index)
{
    if (index == m_nActive)
        return true;
    m_pTabs->setCurrentIndex(index);
    return m_nActive == index;
}

void OSheet::OnCurrentChanged(int index)
{
    if (m_bSwitching || index == m_nActive)
        return;
    // The page being left stays in view while it is checked (a refused
    // value's message never stands over a page not loaded yet), and the
    // next one is loaded before it is shown.
    m_bSwitching = true;
    m_pTabs->setCurrentIndex(m_nActive);
    m_bSwitching = false;
    OPropertyPage* leaving = GetActivePage();
    if (leaving && !leaving->OnKillActive())
        return; // the page keeps the focus on the offending control
    m_nActive = index;
    if (OPropertyPage* page = GetActivePage())
        page->OnSetActive();
    m_bSwitching = true;
    m_pTabs->setCurrentIndex(m_nActive);
    m_bSwitching = false;
}

void OSheet::ReloadActivePage()
{
    if (OPropertyPage* page = GetActivePage())
        page->OnSetActive();
}

int OSheet::DoModal()
{
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void OSheet::CommitChanges()
{
    MakeSessionConfig(m_config);
    SetLineSettings(m_unit.Line(), m_pcSettings);
}

void OSheet::SetUnitConfig(const OConfigImage* unitConfig)
{
    m_pUnitConfig = unitConfig ? std::make_unique<OConfigImage>(*unitConfig) : nullptr;
}

const OConfigImage& OSheet::UnitConfiguration() const
{
    return m_pUnitConfig ? *m_pUnitConfig : m_unit.Images().m_Config;
}

void OSheet::MakeSessionConfig(const OConfigImage& config)
{
    OConfigImage& session = m_unit.Images().m_Config;
    if (!m_pUnitConfig && !config.IsEqual(session))
        m_pUnitConfig = std::make_unique<OConfigImage>(session);
    else if (m_pUnitConfig && config.IsEqual(*m_pUnitConfig))
        m_pUnitConfig.reset();
    session.CopyFrom(config);
}

bool OSheet::HasChangedFields() const
{
    const OPropertyPage* page = GetActivePage();
    return !m_config.IsEqual(m_unit.Images().m_Config) || (page && page->HasChangedControls());
}

void OSheet::reject()
{
    if (HasChangedFields())
    {
        const bool online = m_unit.IsOnline();
        const int answer = UI().MessageBox(
            online ? "Your changes have not been sent to the VORN!\nSave them to a file, send "
                     "them now, or discard them?"
                   : "Your changes have not been sent to the VORN!\nSave them to a file or "
                     "discard them?",
            "VORN", (online ? MB_SAVESENDDISCARD : MB_SAVEDISCARD) | MB_ICONQUESTION);
        switch (answer)
        {
        case IDSAVE:
            if (!SaveToFile())
                return;
            break;
        case IDSEND:
            OnUpload();
            // Closed only once the unit holds what the sheet shows.
            if (m_pUnitConfig || !m_config.IsEqual(m_unit.Images().m_Config))
                return;
            break;
        case IDDISCARD:
            break;
        default:
            return;
        }
    }
    QDialog::reject();
}

void OSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitialised)
    {
        m_bInitialised = 1;
        EnableTransfers();
    }
}

void OSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_bInitialised)
        EnableTransfers();
}

void OSheet::EnableTransfers()
{
    const bool online = m_unit.IsOnline();
    Button(ID_DOWNLOAD)->setEnabled(online);
    Button(ID_UPLOAD)->setEnabled(online);
}

QString OSheet::ChooseFile(bool save)
{
    if (m_fnChooseFile)
        return m_fnChooseFile(save);
    const QString start =
        OVORNApp::RememberedFolder(OVORNApp::kLastFolder) + QStringLiteral("/default.mtr");
    QString path = save ? QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), start,
                                                       QString::fromLatin1(kFileFilter))
                        : QFileDialog::getOpenFileName(this, QStringLiteral("Open"), start,
                                                       QString::fromLatin1(kFileFilter));
    if (!path.isEmpty())
        OVORNApp::RememberFolder(OVORNApp::kLastFolder, QFileInfo(path).absolutePath());
    return path;
}

void OSheet::OnFileSave()
{
    SaveToFile();
}

bool OSheet::SaveToFile()
{
    if (OPropertyPage* page = GetActivePage(); page && !page->OnKillActive())
        return false;
    QString path = ChooseFile(true);
    if (path.isEmpty())
        return false;
    // The saved configuration becomes the session's, sent or not.
    MakeSessionConfig(m_config);
    OConfigImage& config = m_unit.Images().m_Config;
    if (!path.contains(QLatin1Char('.')))
        path += QStringLiteral(".mtr");
    const std::string target = path.toLocal8Bit().toStdString();
    errno = 0;
    if (!config.SaveFile(target))
    {
        // The previous file is still there: the save writes a new one and
        // renames it only when complete.
        std::string message = "Cannot save the configuration to " + target;
        if (errno != 0)
            message += ": " + SystemErrorText(errno);
        UI().MessageBox(message + ".", "Error", MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void OSheet::OnFileOpen()
{
    const QString path = ChooseFile(false);
    if (path.isEmpty())
        return;
    if (m_pFileConfig->LoadFile(path.toLocal8Bit().toStdString()) && m_pFileConfig->IsValid())
    {
        m_config.CopyFrom(*m_pFileConfig);
        ReloadActivePage();
    }
    else
        UI().MessageBox(kInvalidConfigMessage, "Error", MB_OK | MB_ICONERROR);
}

void OSheet::OnDownload()
{
    // A page that does not validate does not stop a download: it is replaced.
    if (OPropertyPage* page = GetActivePage())
        page->OnKillActive();
    m_unit.Line().Settings().m_nUnitId = m_pcSettings.m_nUnitId;
    const int unit = m_unit.Line().Settings().m_nUnitId;
    OModbusMaster& line = m_unit.Line();
    {
        const OLentAddress lent(m_unit);
        line.EnsureOpen(m_unit);
    }
    if (!m_unit.IsOnline())
    {
        UI().SetStatusText(DownloadResultText(unit, false, false, LastLineFault(line)));
        return;
    }
    OTransferDlg dlg(m_unit, OTransferDlg::DOWNLOAD, this);
    int result;
    {
        const OLentAddress lent(m_unit);
        result = dlg.DoModal();
    }
    if (result == IDOK)
    {
        // The session's configuration is the unit's again.
        m_pUnitConfig.reset();
        m_config.CopyFrom(m_unit.Images().m_Config);
        ReloadActivePage();
        UI().SetStatusText(
            DownloadResultText(unit, dlg.Attempted(), dlg.Complete(), LastLineFault(line)));
    }
    // The transfer may have ended offline.
    EnableTransfers();
}

void OSheet::OnUpload()
{
    Upload();
    // The transfer may have ended offline.
    EnableTransfers();
}

void OSheet::Upload()
{
    // What the upload came to, in the status bar once it is over.
    OUploadReport report;
    report.m_nUnit = m_unit.Line().Settings().m_nUnitId;
    OModbusMaster& line = m_unit.Line();
    auto say = [&report, &line]
    { UI().SetStatusText(UploadResultText(report, LastLineFault(line))); };
    {
        const OLentAddress lent(m_unit);
        line.EnsureOpen(m_unit);
    }
    OSendDecision decision;
    {
        const OLentAddress lent(m_unit);
        decision = DecideSend(m_unit);
    }
    if (decision == OSendDecision::Abandon)
        return;
    if (!m_unit.IsOnline())
    {
        say();
        return;
    }
    if (OPropertyPage* page = GetActivePage(); page && !page->OnKillActive())
        return;

    // The unit's own firmware revision decides which registers it has, not
    // the one a loaded (or saved) file was made with: asked afresh.
    {
        const OLentAddress lent(m_unit);
        line.ReadRegisters(m_unit, ORegisterMap::kFirmwareAddress, 1);
    }
    if (!m_unit.IsOnline())
    {
        say();
        return;
    }
    OConfigImage& config = m_unit.Images().m_Config;
    OConfigImage backup;
    backup.CopyFrom(config);
    // What the unit holds, as far as the program knows: the session's
    // configuration, unless it holds changes not sent yet.
    OConfigImage before;
    before.CopyFrom(UnitConfiguration());
    const int fileRevision = PrepareUpload(m_unit, m_config);
    // The 4-20 input alarm limits mean something only for input mode 1.
    if (config.m_IO.m_Input.m_nMode != 1)
    {
        config.m_AlarmLimits.m_fMin4To20 = 0;
        config.m_AlarmLimits.m_fMax4To20 = 0;
    }
    OConfigImage sent;
    sent.CopyFrom(config);
    // What will change, against the unit's configuration as the sheet holds
    // it: confirmed before the transfer is offered.
    if (!ConfirmUploadChanges(before, sent, fileRevision))
    {
        config.CopyFrom(backup);
        return;
    }

    OTransferDlg dlg(m_unit, OTransferDlg::UPLOAD, this, fileRevision);
    bool accepted;
    {
        const OLentAddress lent(m_unit);
        accepted = dlg.DoModal() == IDOK;
    }
    report.m_bOnline = dlg.Attempted();
    report.m_bSent = dlg.Complete();
    report.m_bCommitted = dlg.Committed();
    if (!accepted || !m_unit.IsOnline())
    {
        // Cut off part-way: what went is in the change history, not read back.
        if (accepted && dlg.Attempted())
        {
            const OLentAddress lent(m_unit);
            RecordUpload(m_unit, before, sent, fileRevision, nullptr, std::string(), false);
        }
        config.CopyFrom(backup);
        if (accepted)
            say();
        return;
    }

    const OCfgCommunication& comm = m_config.m_Communication;
    if (m_pcSettings.m_nUnitId != 0 && m_pcSettings.m_nUnitId != comm.m_nUnitId)
    {
        m_pcSettings.m_nUnitId = comm.m_nUnitId;
        SetLineSettings(m_unit.Line(), m_pcSettings);
        UI().MessageBox("The VORN and the PC Unit ID are mismatched.\n\nThe PC Unit ID is being "
                        "set equal to the VORN Unit ID.",
                        "Setting PC Unit ID...", MB_OK);
        ReloadActivePage();
        g_App.SaveLineSettings(m_unit.Line());
    }
    if (uint32_t(ToInt(m_pcSettings.m_nModbusType)) != comm.m_nProtocol ||
        uint32_t(m_pcSettings.m_nBaudIndex) != comm.m_nBaudRate ||
        uint32_t(ToInt(m_pcSettings.m_nParity)) != comm.m_nParity)
    {
        m_pcSettings.m_nModbusType = FramingFromInt(int(comm.m_nProtocol));
        m_pcSettings.m_nBaudIndex = int32_t(comm.m_nBaudRate);
        m_pcSettings.m_nParity = ParityFromInt(int(comm.m_nParity));
        SetLineSettings(m_unit.Line(), m_pcSettings);
        UI().MessageBox("The VORN and the PC Communication parameters are mismatched.\n\nThe PC "
                        "communication parameters are being set to the VORN communication "
                        "parameters.",
                        "Setting PC Parameters...", MB_OK);
        ReloadActivePage();
        g_App.SaveLineSettings(m_unit.Line());
        line.Disconnect();
        {
            // The unit answers at the PC Unit ID just put in force.
            const OLentAddress lent(m_unit);
            g_App.Connect(m_unit);
        }
        repaint();
    }

    if (decision == OSendDecision::SendAndVerify && report.m_bSent)
    {
        {
            OWaitCursor wait;
            const OLentAddress lent(m_unit);
            DownloadConfiguration(m_unit, RC_CONFIG);
        }
        report.m_bVerified = true;
        report.m_bReadBack = OTransferDlg::GroupComplete(m_unit);
        // Compared with what was sent: the 4-20 input limits the sheet kept,
        // a file's firmware revision and the variables its firmware lacks
        // are no refusal of the unit's.
        const auto refused = RefusedSettings(RC_CONFIG, sent, config, fileRevision);
        report.m_nRefused = int(refused.size());
        if (!refused.empty())
        {
            m_config.CopyFrom(config);
            ReloadActivePage();
            UI().MessageBox(kMsgSettingRejected, "Warning", MB_OK | MB_ICONWARNING);
        }
    }
    // The settings changed, before and as read back: the verify's download
    // when there was one, else the changed settings read now.
    {
        OWaitCursor wait;
        const OLentAddress lent(m_unit);
        RecordUpload(m_unit, before, sent, fileRevision,
                     report.m_bVerified && report.m_bReadBack ? &config : nullptr, std::string(),
                     report.m_bSent && report.m_bCommitted);
    }
    // The unit holds what went (the session's configuration, read back
    // where it was verified).
    if (report.m_bSent)
        m_pUnitConfig.reset();
    say();
}

void OSheet::OnOK()
{
    if (OPropertyPage* page = GetActivePage(); page && !page->OnKillActive())
        return;
    if (!m_config.IsEqual(UnitConfiguration()))
    {
        if (m_unit.IsOnline())
        {
            if (UI().MessageBox("Your changes have not been sent to the VORN!\nDo you wish to "
                                "send them now?",
                                "VORN", MB_YESNO | MB_ICONQUESTION) == IDYES)
                OnUpload();
        }
        else if (!m_config.IsEqual(*m_pFileConfig))
        {
            if (UI().MessageBox("Your changes have not been saved to file!\nDo you wish to save "
                                "them now?",
                                "VORN", MB_YESNO | MB_ICONQUESTION) == IDYES)
                OnFileSave();
        }
    }
    accept();
}
