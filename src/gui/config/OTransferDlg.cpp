/*
 * A question dialog that, once its button is pressed, runs the whole RC_CONFIG download or upload
 * inside the click handler, driving its bar through OBarProgress, and then records whether the
 * transfer ran, whether every block went and (for an upload) whether the EEPROM commit succeeded,
 * before accepting.
 */
#include "config/OTransferDlg.h"
#include "app/OAppCore.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterDef.h"
#include "ui/OUserInteraction.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace
{
// The bar follows the walk over the register map; the buttons stay as the
// dialog set them.
class OBarProgress : public OProgress
{
public:
    explicit OBarProgress(QProgressBar* bar) : m_pBar(bar) {}
    void SetRange(int low, int high) override { m_pBar->setRange(low, high); }
    void SetPos(int pos) override
    {
        // A position past the range shows as full: with a range of 0 to 40, position 45 sets 40.
        m_pBar->setValue(qMin(pos, m_pBar->maximum()));
        // The transfer runs inside the click handler, so events are processed here to keep the bar
        // painted.
        UI().PumpPendingMessages();
    }
    void Show() override { m_pBar->show(); }

private:
    QProgressBar* m_pBar;
};
} // namespace

OTransferDlg::OTransferDlg(OUnitSession& unit, OKind kind, QWidget* parent, int fileRevision)
    : OProgressDlgQt(parent), m_unit(unit), m_nKind(kind), m_nFileRevision(fileRevision)
{
    const bool download = kind == DOWNLOAD;
    setObjectName(download ? QStringLiteral("id157") : QStringLiteral("id158"));
    setModal(true);
    SetTexts(download ? "Download Configuration" : "Upload Configuration",
             download ? "Download current configuration from meter?"
                      : "Upload current configuration to meter?",
             download ? "&Download" : "&Upload", "");
    // Hidden while the question is asked; the progress object's Show brings it back.
    Bar()->hide();
    // The button must run OnTransfer, which accepts itself, rather than close the dialog before
    // anything moves.
    disconnect(OkButton(), &QPushButton::clicked, this, &QDialog::accept);
    connect(OkButton(), &QPushButton::clicked, this, &OTransferDlg::OnTransfer);
}

int OTransferDlg::DoModal()
{
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void OTransferDlg::OnTransfer()
{
    Message()->setText(m_nKind == DOWNLOAD ? QStringLiteral("Please Wait. Downloading data.")
                                           : QStringLiteral("Please Wait. Uploading data."));
    // Events are processed during the transfer, so a second click or Cancel could otherwise
    // interrupt it.
    OkButton()->setEnabled(false);
    CancelButton()->setEnabled(false);
    OBarProgress progress(Bar());
    if (m_nKind == DOWNLOAD)
        m_bAttempted = DownloadConfiguration(m_unit, RC_CONFIG, &progress) == 1;
    else
        m_bAttempted = UploadConfiguration(m_unit, RC_CONFIG, m_nFileRevision, &progress) == 1;
    m_bComplete = m_bAttempted && GroupComplete(m_unit);
    // A configuration that went only in part is not made permanent.
    if (m_nKind == UPLOAD && m_bComplete)
        m_bCommitted = CommitToEeprom(m_unit);
    accept();
}

bool OTransferDlg::GroupComplete(const OUnitSession& unit)
{
    return unit.IsOnline() && unit.Line().LastResult() == OLineResult::Ok;
}
