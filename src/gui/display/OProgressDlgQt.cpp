/*
 * The Qt form of the OProgressDlg interface used by the history retrievals. The constructor lays
 * out a message, a bar and two buttons in dialog units of its own font. The overrides map the
 * interface's calls onto those widgets. Show and SetPos pump pending messages, because the
 * retrieval holds this thread and the window would otherwise not be painted.
 */
#include "display/OProgressDlgQt.h"
#include "display/ODialogUnits.h"
#include "ui/OUserInteraction.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace
{

// Hiding and disabling are separate bits, so a button can stay visible but greyed.
void ApplyFlags(QPushButton* button, int flags)
{
    button->setVisible(!(flags & PROGRESS_BUTTON_HIDE));
    button->setEnabled(!(flags & PROGRESS_BUTTON_DISABLE));
}

} // namespace

OProgressDlgQt::OProgressDlgQt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("id159"));
    setWindowTitle(QStringLiteral("Upload/Download 32"));
    // Modeless, so Show returns at once and the retrieval keeps running on this thread.
    setModal(false);
    const ODialogUnits du(font());
    // 186 by 78 dialog units in this dialog's font; the size is fixed.
    setFixedSize(du.Size(186, 78));

    m_pMessage = new QLabel(this);
    m_pMessage->setObjectName(QStringLiteral("id1079"));
    m_pMessage->setGeometry(du.Rect(7, 7, 172, 24));
    m_pMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pMessage->setWordWrap(true);

    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("id1078"));
    m_pBar->setGeometry(du.Rect(7, 35, 172, 12));
    m_pBar->setTextVisible(false);

    m_pOk = new QPushButton(QStringLiteral("&Upload"), this);
    m_pOk->setObjectName(QStringLiteral("id1"));
    m_pOk->setGeometry(du.Rect(37, 56, 50, 14));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("id2"));
    m_pCancel->setGeometry(du.Rect(99, 56, 50, 14));
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void OProgressDlgQt::SetTexts(const std::string& caption, const std::string& message,
                              const std::string& okText, const std::string& cancelText)
{
    setWindowTitle(QString::fromStdString(caption));
    m_pMessage->setText(QString::fromStdString(message));
    // An empty text keeps the button's current label, "&Upload" or "Cancel" unless an earlier call
    // changed it.
    if (!okText.empty())
        m_pOk->setText(QString::fromStdString(okText));
    if (!cancelText.empty())
        m_pCancel->setText(QString::fromStdString(cancelText));
}

void OProgressDlgQt::SetRange(int low, int high, int okFlags, int cancelFlags)
{
    // The base class is given the range too. The bar itself always starts at 0: a range of 100 to
    // 150 becomes a bar of 0 to 50, reset to empty.
    OProgressDlg::SetRange(low, high, okFlags, cancelFlags);
    m_pBar->setRange(0, high - low);
    m_pBar->setValue(0);
    ApplyFlags(m_pOk, okFlags);
    ApplyFlags(m_pCancel, cancelFlags);
}

void OProgressDlgQt::SetPos(int pos)
{
    m_pBar->setValue(BarPos(pos));
    // The retrieval runs on this thread: let the bar be painted.
    UI().PumpPendingMessages();
}

void OProgressDlgQt::Show()
{
    show();
    // raise puts the window above its parent's other windows, so a retrieval's first progress is
    // not hidden.
    raise();
    UI().PumpPendingMessages();
}
