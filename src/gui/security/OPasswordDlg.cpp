#include "security/OPasswordDlg.h"
#include "app/OAppCore.h"
#include "security/OLogOn.h"
#include "ui/OUserInteraction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

OPasswordDlg::OPasswordDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("id161"));
    setWindowTitle(QStringLiteral("Enter Password"));
    // A click counted while the dialog was coming up must not abort the log-on.
    g_App.SetAbortCount(0);

    m_pPrompt = new QLabel(this);
    m_pPrompt->setObjectName(QStringLiteral("id1079"));
    m_pPassword = new QLineEdit(this);
    m_pPassword->setObjectName(QStringLiteral("id1297"));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setMaxLength(6);

    auto* enter = new QPushButton(QStringLiteral("Enter Password"), this);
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

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(enter);
    buttons->addWidget(cancel);
    buttons->addWidget(m_pContinue);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pPrompt);
    layout->addWidget(m_pPassword);
    layout->addLayout(buttons);
}

void OPasswordDlg::showEvent(QShowEvent* event)
{
    m_pPrompt->setText(m_strPrompt);
    m_pPassword->setText(m_strPassword);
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

bool OPasswordDlg::LogOnWith(const QString& password)
{
    return LogOn(password.toStdString());
}

void OPasswordDlg::OnEnterPassword()
{
    m_strPassword = m_pPassword->text().left(6);
    const bool online = LogOnWith(m_strPassword);
    // The typed text is not kept once it has been sent.
    m_strPassword.clear();
    m_pPassword->clear();
    if (online)
        accept();
    else
        reject();
}

void OPasswordDlg::OnContinue()
{
    done(ResultContinue);
}
