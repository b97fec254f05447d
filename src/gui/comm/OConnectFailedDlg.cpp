/*
 * Builds the connection-failure dialog: the message, an optional line label, the last error code
 * with its system text, and four buttons. Each button's slot stores a choice in m_nChoice and then
 * ends the dialog, so the caller reads Choice() after exec returns. Retry, Auto Connect and a
 * Settings handler that reports a change end through accept. Offline, Escape and the close box all
 * end through the overridden reject, which records the offline choice. Settings stays greyed until
 * SetSettingsHandler gives it a callable handler.
 */
#include "comm/OConnectFailedDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OConnectFailedDlg::OConnectFailedDlg(const QString& message, int lastError,
                                     const QString& errorText, bool allowAutoConnect,
                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("id165"));
    setWindowTitle(QStringLiteral("Connection Failed"));

    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("id1079"));
    m_pLine = new QLabel(this);
    m_pLine->setObjectName(QStringLiteral("idLine"));
    m_pLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until SetLineText gives it non-empty text.
    m_pLine->hide();
    // When lastError is 0, both this label and the detail label get empty text, so errorText is
    // not shown at all. For example, lastError 13 shows "Last error code: 13" with errorText
    // beneath it.
    auto* code = new QLabel(
        lastError != 0 ? QStringLiteral("Last error code: %1").arg(lastError) : QString(), this);
    code->setObjectName(QStringLiteral("id1080"));
    auto* detail = new QLabel(lastError != 0 ? errorText : QString(), this);
    detail->setObjectName(QStringLiteral("idLastErrorText"));
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* retry = new QPushButton(QStringLiteral("&Retry"), this);
    retry->setObjectName(QStringLiteral("id1"));
    retry->setDefault(true);
    auto* offline = new QPushButton(QStringLiteral("&Offline"), this);
    offline->setObjectName(QStringLiteral("id2"));
    auto* autoConnect = new QPushButton(QStringLiteral("&Auto Connect"), this);
    autoConnect->setObjectName(QStringLiteral("id1305"));
    autoConnect->setEnabled(allowAutoConnect);

    m_pSettings = new QPushButton(QStringLiteral("&Settings..."), this);
    m_pSettings->setObjectName(QStringLiteral("idSettings"));
    m_pSettings->setEnabled(false);

    connect(retry, &QPushButton::clicked, this, &OConnectFailedDlg::OnRetry);
    connect(m_pSettings, &QPushButton::clicked, this, &OConnectFailedDlg::OnSettings);
    connect(offline, &QPushButton::clicked, this, &OConnectFailedDlg::OnOffline);
    connect(autoConnect, &QPushButton::clicked, this, &OConnectFailedDlg::OnAutoConnect);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(retry);
    buttons->addWidget(offline);
    buttons->addWidget(autoConnect);
    buttons->addWidget(m_pSettings);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_pLine);
    layout->addWidget(code);
    layout->addWidget(detail);
    layout->addLayout(buttons);
}

void OConnectFailedDlg::SetLineText(const QString& text)
{
    m_pLine->setText(text);
    // Empty text hides the label again, so it takes no room between the message and the code.
    m_pLine->setVisible(!text.isEmpty());
}

QString OConnectFailedDlg::LineText() const
{
    return m_pLine->text();
}

void OConnectFailedDlg::OnRetry()
{
    m_nChoice = CONNECT_RETRY;
    accept();
}

void OConnectFailedDlg::OnOffline()
{
    // Goes through the overridden reject so that this button, Escape and the close box all record
    // the same choice.
    reject();
}

void OConnectFailedDlg::reject()
{
    // Set before QDialog::reject so the choice is in place when exec returns.
    m_nChoice = CONNECT_OFFLINE;
    QDialog::reject();
}

void OConnectFailedDlg::OnAutoConnect()
{
    m_nChoice = CONNECT_AUTO;
    accept();
}

void OConnectFailedDlg::SetSettingsHandler(std::function<bool()> handler)
{
    m_fnSettings = std::move(handler);
    // An empty std::function converts to false, so installing an empty handler greys the button
    // again.
    m_pSettings->setEnabled(bool(m_fnSettings));
}

void OConnectFailedDlg::OnSettings()
{
    // When the handler returns false (nothing changed), the dialog stays open and the earlier
    // choice is kept.
    if (!m_fnSettings || !m_fnSettings())
        return;
    m_nChoice = CONNECT_RETRY;
    accept();
}
