/*
 * Builds the About dialog's two texts from static helpers that need no dialog. VersionText gives
 * the program's version and build date, and adds the firmware revision when there is an active
 * configuration. PidText takes the security ID from a configuration image. The constructor lays
 * out the icon, both labels and OK, then fills the labels once. ReadSecurityCode asks the
 * session's line for the register and fills them again.
 */
#include "app/OAboutDlg.h"
#include "app/UnitText.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigImage.h"
#include "config/OImages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>

#ifndef VORN_VERSION_TEXT
#define VORN_VERSION_TEXT "3.01"
#endif

namespace
{
constexpr int kSecurityIdRegister = 1043;
// The ID field is read up to this many characters, so an ID that fills the field without a
// terminating zero still ends here.
constexpr size_t kSecurityIdLength = 24;
} // namespace

OAboutDlg::OAboutDlg(OUnitSession& unit, const OConfigImage* active, QWidget* parent)
    : QDialog(parent), m_unit(unit), m_pActive(active)
{
    setObjectName(QStringLiteral("id100"));
    setWindowTitle(QStringLiteral("About VORN"));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    m_pVersion = new QLabel(this);
    m_pVersion->setObjectName(QStringLiteral("id1308"));
    m_pPid = new QLabel(this);
    m_pPid->setObjectName(QStringLiteral("id1309"));
    m_pPid->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_pVersion);
    texts->addWidget(m_pPid);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    UpdateControls();
}

QString OAboutDlg::BuildDate()
{
    // __DATE__ pads a one-digit day with a second space, and simplified() collapses that to one.
    return QString::fromLatin1(__DATE__).simplified();
}

QString OAboutDlg::VersionText(const OConfigImage* active)
{
    // With no active document there is no revision to show, so the placeholder "B0.0x" is shown
    // and the firmware line is left out.
    if (!active)
        return QString::asprintf("VORN MMI Version B0.0x\n%s\n\n", qPrintable(BuildDate()));
    // The revision is kept in hundredths: 301 is shown as "B3.01".
    return QString::asprintf("VORN MMI Version %s\n%s\n\nVORN Version B%.2f", VORN_VERSION_TEXT,
                             qPrintable(BuildDate()),
                             active->m_General.m_nFirmwareRevision / 100.0);
}

QString OAboutDlg::PidText(const OConfigImage& config)
{
    const char* id = config.m_Security.m_szSecurityId;
    return QStringLiteral("PID# %1").arg(
        UnitTextToQString(std::string_view(id, strnlen(id, kSecurityIdLength))));
}

void OAboutDlg::ReadSecurityCode()
{
    // One register, at 1043, is read through the session's own line. The refresh that follows
    // reads the session's configuration image again.
    m_unit.Line().ReadRegisters(m_unit, kSecurityIdRegister, 1);
    UpdateControls();
}

void OAboutDlg::UpdateControls()
{
    m_pVersion->setText(VersionText(m_pActive));
    // The PID always comes from the session's image, not from m_pActive, so it can belong to a
    // different unit than the firmware line.
    m_pPid->setText(PidText(m_unit.Images().m_Config));
}
