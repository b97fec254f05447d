#include "security/OPasswordDlg.h"
#include "app/OAppCore.h"
#include "ui/OUserInteraction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The prompt's width in average characters: the longest prompt wraps.
constexpr int kPromptChars = 50;
} // namespace

OPasswordDlg::OPasswordDlg(OUnitSession& unit, QWidget* parent) : QDialog(parent), m_rUnit(unit)
{
    setObjectName(QStringLiteral("id161"));
    setWindowTitle(QStringLiteral("Enter Password"));
    // A click counted while the dialog was coming up must not abort the log-on.
    g_App.SetAbortCount(0);

    m_pTarget = new QLabel(this);
    m_pTarget->setObjectName(QStringLiteral("idTarget"));
    m_pPrompt = new QLabel(this);
    m_pPrompt->setObjectName(QStringLiteral("id1079"));
    // One width for every prompt: a longer one takes more lines.
    m_pPrompt->setWordWrap(true);
    m_pPrompt->setFixedWidth(fontMetrics().averageCharWidth() * kPromptChars);
    m_pPassword = new QLineEdit(this);
    m_pPassword->setObjectName(QStringLiteral("id1297"));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setMaxLength(6);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password"), this);
    passwordLabel->setBuddy(m_pPassword);
    m_pRefused = new QLabel(QString::fromLatin1(kMsgPasswordNotAccepted), this);
    m_pRefused->setObjectName(QStringLiteral("idRefused"));
    m_pRefused->hide();

    auto* enter = new QPushButton(QStringLiteral("&Enter Password"), this);
    enter->setObjectName(QStringLiteral("id1"));
    enter->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("id2"));
    m_pContinue = new QPushButton(QStringLiteral("&Continue"), this);
    m_pContinue->setObjectName(QStringLiteral("id3"));
    m_pContinue->hide();

    connect(enter, &QPushButton::clicked, this, &OPasswordDlg::OnEnterPassword);
    connect(cancel, &QPushButton::clicked, this, &OPasswordDlg::reject);
    connect(m_pContinue, &QPushButton::clicked, this, &OPasswordDlg::OnContinue);

    auto* password = new QHBoxLayout;
    password->addWidget(passwordLabel);
    password->addWidget(m_pPassword, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(enter);
    buttons->addWidget(cancel);
    buttons->addWidget(m_pContinue);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTarget);
    layout->addWidget(m_pPrompt);
    layout->addLayout(password);
    layout->addWidget(m_pRefused);
    layout->addLayout(buttons);
    // The dialog is as large as its contents, no larger: a message shown or
    // hidden changes its height only.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void OPasswordDlg::showEvent(QShowEvent* event)
{
    m_pTarget->setText(QStringLiteral("For %1").arg(QString::fromStdString(LogOnTarget(m_rUnit))));
    m_pPrompt->setText(m_strPrompt);
    m_pPassword->setText(m_strPassword);
    m_pRefused->hide();
    m_pContinue->setVisible(m_bShowContinue != 0);
    m_pPassword->setFocus();
    QDialog::showEvent(event);
}

int OPasswordDlg::DoModal()
{
    const int result = exec();
    if (result == ResultContinue)
        return ResultContinue;
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

OLogOnResult OPasswordDlg::LogOnWith(const QString& password)
{
    return TryLogOn(m_rUnit, password.toStdString());
}

void OPasswordDlg::OnEnterPassword()
{
    m_strPassword = m_pPassword->text().left(6);
    const OLogOnResult result = LogOnWith(m_strPassword);
    // The typed text is not kept once it has been sent.
    m_strPassword.clear();
    m_pPassword->clear();
    switch (result)
    {
    case OLogOnResult::Accepted:
        accept();
        break;
    case OLogOnResult::NotAccepted:
        // Said here, and the prompt stays for another try.
        m_pRefused->show();
        m_pPassword->setFocus();
        break;
    case OLogOnResult::Offline:
        reject();
        break;
    }
}

void OPasswordDlg::OnContinue()
{
    done(ResultContinue);
}
