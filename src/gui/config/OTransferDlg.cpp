#include "config/OTransferDlg.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterMap.h"
#include "display/ODialogUnits.h"
#include "ui/OUserInteraction.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace
{
// The bar follows the walk over the register map.
class OBarProgress : public OProgress
{
public:
    explicit OBarProgress(QProgressBar* bar) : m_pBar(bar) {}
    void SetRange(int low, int high) override { m_pBar->setRange(low, high); }
    void SetPos(int pos) override
    {
        m_pBar->setValue(qMin(pos, m_pBar->maximum()));
        UI().PumpPendingMessages();
    }
    void Show() override { m_pBar->show(); }

private:
    QProgressBar* m_pBar;
};
} // namespace

OTransferDlg::OTransferDlg(OKind kind, QWidget* parent) : QDialog(parent), m_nKind(kind)
{
    const bool download = kind == DOWNLOAD;
    setObjectName(download ? QStringLiteral("id157") : QStringLiteral("id158"));
    setWindowTitle(download ? QStringLiteral("Download Configuration")
                            : QStringLiteral("Upload Configuration"));
    const ODialogUnits du(font());
    setFixedSize(du.Size(186, 78));

    m_pText = new QLabel(download ? QStringLiteral("Download current configuration from meter?")
                                  : QStringLiteral("Upload current configuration to meter?"),
                         this);
    m_pText->setObjectName(QStringLiteral("id1079"));
    m_pText->setGeometry(du.Rect(7, 7, 172, 24));
    m_pText->setWordWrap(true);

    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("id1078"));
    m_pBar->setGeometry(du.Rect(7, 35, 172, 12));
    m_pBar->setTextVisible(false);
    m_pBar->hide();

    m_pOk =
        new QPushButton(download ? QStringLiteral("&Download") : QStringLiteral("&Upload"), this);
    m_pOk->setObjectName(QStringLiteral("id1"));
    m_pOk->setGeometry(du.Rect(37, 56, 50, 14));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &OTransferDlg::OnTransfer);

    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("id2"));
    m_pCancel->setGeometry(du.Rect(99, 56, 50, 14));
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int OTransferDlg::DoModal()
{
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void OTransferDlg::OnTransfer()
{
    m_pText->setText(m_nKind == DOWNLOAD ? QStringLiteral("Please Wait. Downloading data.")
                                         : QStringLiteral("Please Wait. Uploading data."));
    m_pOk->setEnabled(false);
    m_pCancel->setEnabled(false);
    OBarProgress progress(m_pBar);
    if (m_nKind == DOWNLOAD)
        DownloadConfiguration(RC_CONFIG, &progress);
    else if (UploadConfiguration(RC_CONFIG, &progress) == 1)
        CommitToEeprom();
    accept();
}
