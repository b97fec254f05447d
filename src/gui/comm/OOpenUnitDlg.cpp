/*
 * Builds the Open Unit dialog from a list of recent lines and default settings, and turns its
 * fields into an OLineChoice when OK is pressed. The constructor fills the fields once, from the
 * newest recent line or else from the defaults. After that, selecting a row in the recent list
 * refills them through Fill, and choosing a framing resets the parity list through
 * OnFramingChanged. accept checks the device and the unit ID, builds the choice, stores it in
 * m_choice and only then closes the dialog, so Choice holds what the user entered only after a
 * successful OK.
 */
#include "comm/OOpenUnitDlg.h"
#include "comm/OPcComSettingsDlg.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

OOpenUnitDlg::OOpenUnitDlg(std::vector<OLineChoice> recent, const OCommSettings& defaults,
                           QWidget* parent)
    : QDialog(parent), m_recent(std::move(recent))
{
    setObjectName(QStringLiteral("idOpenUnit"));
    setWindowTitle(QStringLiteral("Open Unit"));

    m_pRecent = new QListWidget(this);
    m_pRecent->setObjectName(QStringLiteral("idRecentLines"));
    // Rows are added in the order of m_recent, so row i of the list is m_recent[i]; the
    // currentRowChanged handler below depends on this.
    for (const OLineChoice& line : m_recent)
        m_pRecent->addItem(QString::fromStdString(DescribeLineChoice(line)));
    // With no recent lines the list is hidden, and its label is not added either.
    m_pRecent->setVisible(!m_recent.empty());

    m_pDevice = MakeDeviceBox(this);
    m_pDevice->setToolTip(QStringLiteral(
        "A serial device, or tcp://HOST:PORT for a serial device server in raw mode"));
    m_pFraming = MakeList(this, "idFraming", {"RTU", "ASCII"});
    m_pBaud = MakeList(this, "idBaud", {"1200", "2400", "4800", "9600", "19200"});
    m_pParity = MakeList(this, "idParity", {"None", "Odd", "Even"});
    m_pUnit = new QLineEdit(this);
    m_pUnit->setObjectName(QStringLiteral("idUnit"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("De&vice"), m_pDevice);
    form->addRow(QStringLiteral("Mo&dbus Type"), m_pFraming);
    form->addRow(QStringLiteral("Baud &Rate"), m_pBaud);
    form->addRow(QStringLiteral("Pari&ty"), m_pParity);
    form->addRow(QStringLiteral("Un&it ID"), m_pUnit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OOpenUnitDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OOpenUnitDlg::reject);

    auto* layout = new QVBoxLayout(this);
    if (!m_recent.empty())
    {
        auto* label = new QLabel(QStringLiteral("R&ecent lines"), this);
        label->setBuddy(m_pRecent);
        layout->addWidget(label);
        layout->addWidget(m_pRecent);
    }
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The newest recent line first, else the program's own settings.
    OLineChoice start;
    start.m_settings = defaults;
    Fill(m_recent.empty() ? start : m_recent.front());
    // The row is made current before currentRowChanged is connected, so this does not fill the
    // fields a second time.
    if (!m_recent.empty())
        m_pRecent->setCurrentRow(0);
    connect(m_pRecent, &QListWidget::currentRowChanged, this,
            [this](int row)
            {
                // The row is -1 when the list loses its current item; the fields then keep what
                // they show.
                if (row >= 0 && row < int(m_recent.size()))
                    Fill(m_recent[size_t(row)]);
            });
    connect(m_pRecent, &QListWidget::itemDoubleClicked, this, &OOpenUnitDlg::accept);
    // activated fires only on a user's choice, not on the setCurrentIndex calls in Fill, so Fill's
    // parity is not overridden by this handler.
    connect(m_pFraming, &QComboBox::activated, this, &OOpenUnitDlg::OnFramingChanged);
}

void OOpenUnitDlg::Fill(const OLineChoice& choice)
{
    const OCommSettings& s = choice.m_settings;
    m_pDevice->setEditText(QString::fromStdString(choice.m_strDevice));
    // The lists are indexed by ToInt of the enums, so the item order given to MakeList must match
    // the enum order.
    m_pFraming->setCurrentIndex(ToInt(s.m_nModbusType));
    // The baud setting is a list index, not a rate: index 3 selects "9600".
    m_pBaud->setCurrentIndex(s.m_nBaudIndex);
    // For RTU the stored parity is ignored: the list shows its first item and is greyed.
    m_pParity->setCurrentIndex(s.m_nModbusType == OFraming::Rtu ? 0 : ToInt(s.m_nParity));
    m_pParity->setEnabled(s.m_nModbusType != OFraming::Rtu);
    m_pUnit->setText(QString::number(s.m_nUnitId));
}

void OOpenUnitDlg::OnFramingChanged(int index)
{
    // RTU always runs 8-N-1.
    const bool rtu = FramingFromInt(index) == OFraming::Rtu;
    if (rtu)
        m_pParity->setCurrentIndex(ToInt(OParity::None));
    m_pParity->setEnabled(!rtu);
}

QString OOpenUnitDlg::DevicePath() const
{
    const QString text = m_pDevice->currentText().trimmed();
    // findText matches the whole displayed text. A listed device is shown as "path (name)", so
    // typing a bare path that is not a displayed text gives -1 and the text is used as typed.
    const int listed = m_pDevice->findText(text);
    return listed >= 0 ? m_pDevice->itemData(listed).toString() : text;
}

void OOpenUnitDlg::accept()
{
    const QString device = DevicePath();
    if (device.isEmpty())
    {
        UI().MessageBox("Please enter a device: a serial device such as /dev/ttyUSB0, or "
                        "tcp://HOST:PORT.",
                        "VORN", MB_OK | MB_ICONWARNING);
        m_pDevice->setFocus();
        return;
    }
    bool ok = false;
    // Base 10 on the trimmed text: " 17 " gives 17, while "0x11" and "" fail.
    const int unit = m_pUnit->text().trimmed().toInt(&ok, 10);
    if (!ok || unit < 0 || unit > 255)
    {
        UI().MessageBox("Please enter an integer between 0 and 255.", "VORN",
                        MB_OK | MB_ICONWARNING);
        m_pUnit->setFocus();
        m_pUnit->selectAll();
        return;
    }
    OLineChoice choice;
    choice.m_strDevice = device.toStdString();
    // The settings start from the chosen framing's defaults; baud and unit then overwrite them.
    // The check below reads the framing that this call stored, and only ASCII takes parity from
    // the list, so RTU keeps the defaults' parity.
    ApplyFramingDefaults(choice.m_settings, FramingFromInt(m_pFraming->currentIndex()));
    choice.m_settings.m_nBaudIndex = m_pBaud->currentIndex();
    if (choice.m_settings.m_nModbusType == OFraming::Ascii)
        choice.m_settings.m_nParity = ParityFromInt(m_pParity->currentIndex());
    choice.m_settings.m_nUnitId = unit;
    // m_choice is set only after both checks pass; a failed check returns with the dialog still
    // open and m_choice unchanged.
    m_choice = choice;
    QDialog::accept();
}
