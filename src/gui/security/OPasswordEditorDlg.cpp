/*
 * Builds a dialog that sets one access level's password on the unit held by the session. The
 * constructor fills a level list from g_szAccessLevelNames, adds two masked six-character fields
 * and the Set and Close buttons. Set copies the widgets into the public members, hands them to
 * SetLevelPassword, then empties the members and both fields. Close rejects, and Set never closes
 * the dialog.
 */
#include "security/OPasswordEditorDlg.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

OPasswordEditorDlg::OPasswordEditorDlg(OUnitSession& unit, QWidget* parent)
    : QDialog(parent), m_rUnit(unit)
{
    setObjectName(QStringLiteral("id162"));
    setWindowTitle(QStringLiteral("Password Editor"));

    m_pLevel = new QComboBox(this);
    m_pLevel->setObjectName(QStringLiteral("id1298"));
    for (const char* name : g_szAccessLevelNames)
        m_pLevel->addItem(QString::fromLatin1(name));
    // m_nLevel still holds its initializer of 0 here, so the first level name is the one selected.
    m_pLevel->setCurrentIndex(m_nLevel);
    auto makePassword = [this](int id)
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("id%1").arg(id));
        edit->setEchoMode(QLineEdit::Password);
        // Six characters is the same limit OnSet applies with left(6).
        edit->setMaxLength(6);
        return edit;
    };
    m_pPassword = makePassword(1299);
    m_pConfirm = makePassword(1083);

    auto* form = new QFormLayout;
    auto* levelLabel = new QLabel(QStringLiteral("&Access"), this);
    levelLabel->setBuddy(m_pLevel);
    form->addRow(levelLabel, m_pLevel);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password"), this);
    passwordLabel->setBuddy(m_pPassword);
    form->addRow(passwordLabel, m_pPassword);
    auto* confirmLabel = new QLabel(QStringLiteral("&Confirm"), this);
    confirmLabel->setBuddy(m_pConfirm);
    form->addRow(confirmLabel, m_pConfirm);

    auto* set = new QPushButton(QStringLiteral("&Set"), this);
    set->setObjectName(QStringLiteral("id1300"));
    set->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("C&lose"), this);
    close->setObjectName(QStringLiteral("id2"));
    connect(set, &QPushButton::clicked, this, &OPasswordEditorDlg::OnSet);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(set);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void OPasswordEditorDlg::OnSet()
{
    m_nLevel = m_pLevel->currentIndex();
    // The two texts are not compared here; both go to SetLevelPassword as typed, cut to six
    // characters.
    m_strPassword = m_pPassword->text().left(6);
    m_strConfirm = m_pConfirm->text().left(6);
    // The outcome of SetLevelPassword is not looked at here: the clearing below runs in every
    // case.
    SetLevelPassword(m_rUnit, m_nLevel, m_strPassword.toStdString(), m_strConfirm.toStdString());
    // Always emptied, whatever the unit made of it.
    m_strPassword.clear();
    m_strConfirm.clear();
    m_pPassword->clear();
    m_pConfirm->clear();
}
