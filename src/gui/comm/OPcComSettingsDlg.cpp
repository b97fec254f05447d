#include "comm/OPcComSettingsDlg.h"
#include "app/OAppCore.h"
#include "comm/OSerialDevices.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace
{
QComboBox* MakeList(QWidget* parent, const char* id, std::initializer_list<const char*> items)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(id));
    for (const char* item : items)
        box->addItem(QString::fromLatin1(item));
    return box;
}

// The integer exchange of an edit field: surrounding blanks allowed, nothing else.
bool ParseInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}
} // namespace

OPcComSettingsDlg::OPcComSettingsDlg(QWidget* parent)
    : QDialog(parent), m_comm(g_CommSettings),
      m_nResponseTimeout(g_App.Settings().m_nResponseTimeout)
{
    setObjectName(QStringLiteral("id167"));
    setWindowTitle(QStringLiteral("PC Communication Settings"));
    for (int i = 0; i < kComPorts; ++i)
        m_strDevicePaths[i] = QString::fromStdString(PortDevicePath(i));

    m_pUnitId = new QLineEdit(this);
    m_pUnitId->setObjectName(QStringLiteral("id1052"));
    m_pModbusType = MakeList(this, "id1046", {"RTU", "ASCII"});
    m_pBaud = MakeList(this, "id1050", {"1200", "2400", "4800", "9600", "19200"});
    m_pParity = MakeList(this, "id1051", {"None", "Odd", "Even"});
    m_pPort = MakeList(this, "id1049", {"COM 1", "COM 2", "COM 3", "COM 4"});
    m_pDevice = new QComboBox(this);
    m_pDevice->setObjectName(QStringLiteral("idDevicePath"));
    m_pDevice->setEditable(true);
    m_pDevice->setInsertPolicy(QComboBox::NoInsert);
    m_pDevice->setMinimumContentsLength(28);
    // Each device with what it is: "/dev/serial/by-id/usb-FTDI_... (FTDI
    // FT232R USB UART)"; the path is what is stored.
    for (const OSerialDevice& device : FindSerialDevices())
    {
        const QString path = QString::fromStdString(device.m_strPath);
        m_pDevice->addItem(
            device.m_strName.empty()
                ? path
                : QStringLiteral("%1 (%2)").arg(path, QString::fromStdString(device.m_strName)),
            path);
    }
    m_pDevice->setToolTip(QStringLiteral(
        "A serial device, or tcp://HOST:PORT for a serial device server in raw mode"));
    m_pResponseTimeout = new QLineEdit(this);
    m_pResponseTimeout->setObjectName(QStringLiteral("idResponseTimeout"));
    m_pResponseTimeout->setToolTip(
        QStringLiteral("How long a unit gets for its first reply (milliseconds); raise it for "
                       "slow links such as a device server far away"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Un&it ID"), m_pUnitId);
    form->addRow(QStringLiteral("Mo&dbus Type"), m_pModbusType);
    form->addRow(QStringLiteral("Baud &Rate"), m_pBaud);
    form->addRow(QStringLiteral("Pari&ty"), m_pParity);
    form->addRow(QStringLiteral("&Port"), m_pPort);
    form->addRow(QStringLiteral("De&vice"), m_pDevice);
    form->addRow(QStringLiteral("Response ti&meout (ms)"), m_pResponseTimeout);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("id1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("id2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OPcComSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OPcComSettingsDlg::reject);

    m_pIntro = new QLabel(this);
    m_pIntro->setObjectName(QStringLiteral("idIntro"));
    m_pIntro->setWordWrap(true);
    m_pIntro->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pIntro);
    layout->addLayout(form);
    layout->addWidget(buttons);

    LoadControls();
    connect(m_pModbusType, &QComboBox::activated, this, &OPcComSettingsDlg::OnModbusTypeChanged);
    connect(m_pPort, &QComboBox::currentIndexChanged, this, &OPcComSettingsDlg::OnPortChanged);
}

void OPcComSettingsDlg::LoadControls()
{
    if (m_comm.m_nModbusType == OFraming::Rtu)
        m_comm.m_nParity = OParity::None;
    m_pModbusType->setCurrentIndex(ToInt(m_comm.m_nModbusType));
    m_pBaud->setCurrentIndex(m_comm.m_nBaudIndex);
    m_pParity->setCurrentIndex(ToInt(m_comm.m_nParity));
    m_pParity->setEnabled(m_comm.m_nModbusType != OFraming::Rtu);
    m_pResponseTimeout->setText(QString::number(m_nResponseTimeout));
    {
        const QSignalBlocker blocker(m_pPort);
        m_pPort->setCurrentIndex(m_comm.m_nComPort);
    }
    OnPortChanged(m_pPort->currentIndex());
    m_pUnitId->setText(QString::number(m_comm.m_nUnitId));
}

bool OPcComSettingsDlg::SaveControls()
{
    m_comm.m_nModbusType = FramingFromInt(m_pModbusType->currentIndex());
    m_comm.m_nBaudIndex = m_pBaud->currentIndex();
    m_comm.m_nParity = ParityFromInt(m_pParity->currentIndex());
    m_comm.m_nComPort = m_pPort->currentIndex();
    if (m_nDevicePort >= 0)
        m_strDevicePaths[m_nDevicePort] = DevicePath();
    int unitId = 0;
    if (!ParseInt(m_pUnitId->text(), unitId))
    {
        UI().MessageBox("Please enter an integer.", "VORN", MB_OK | MB_ICONWARNING);
        m_pUnitId->setFocus();
        m_pUnitId->selectAll();
        return false;
    }
    if (unitId < 0 || unitId > 255)
    {
        UI().MessageBox("Please enter an integer between 0 and 255.", "VORN",
                        MB_OK | MB_ICONWARNING);
        m_pUnitId->setFocus();
        m_pUnitId->selectAll();
        return false;
    }
    m_comm.m_nUnitId = unitId;
    int timeout = 0;
    if (!ParseInt(m_pResponseTimeout->text(), timeout) || timeout < kMinResponseTimeout ||
        timeout > kMaxResponseTimeout)
    {
        UI().MessageBox(QStringLiteral("Please enter an integer between %1 and %2.")
                            .arg(kMinResponseTimeout)
                            .arg(kMaxResponseTimeout)
                            .toStdString(),
                        "VORN", MB_OK | MB_ICONWARNING);
        m_pResponseTimeout->setFocus();
        m_pResponseTimeout->selectAll();
        return false;
    }
    m_nResponseTimeout = timeout;
    return true;
}

void OPcComSettingsDlg::OnModbusTypeChanged(int index)
{
    // The parity list follows the framing at once; the other fields keep
    // what the user has typed so far.
    m_comm.m_nModbusType = FramingFromInt(index);
    m_comm.m_nParity = ParityFromInt(m_pParity->currentIndex());
    if (m_comm.m_nModbusType == OFraming::Rtu)
        m_comm.m_nParity = OParity::None;
    m_pParity->setCurrentIndex(ToInt(m_comm.m_nParity));
    m_pParity->setEnabled(m_comm.m_nModbusType != OFraming::Rtu);
}

void OPcComSettingsDlg::OnPortChanged(int index)
{
    if (m_nDevicePort >= 0)
        m_strDevicePaths[m_nDevicePort] = DevicePath();
    m_nDevicePort = index;
    if (index >= 0 && index < kComPorts)
    {
        const int listed = m_pDevice->findData(m_strDevicePaths[index]);
        if (listed >= 0)
            m_pDevice->setCurrentIndex(listed);
        else
            m_pDevice->setCurrentText(m_strDevicePaths[index]);
    }
}

QString OPcComSettingsDlg::DevicePath() const
{
    // A device chosen from the list is its path; anything else as typed.
    const QString text = m_pDevice->currentText().trimmed();
    const int listed = m_pDevice->findText(text);
    return listed >= 0 ? m_pDevice->itemData(listed).toString() : text;
}

void OPcComSettingsDlg::SetIntroText(const QString& text)
{
    m_pIntro->setText(text);
    m_pIntro->setVisible(!text.isEmpty());
}

void OPcComSettingsDlg::accept()
{
    if (!SaveControls())
        return;
    g_CommSettings = m_comm;
    g_App.Settings().m_nResponseTimeout = m_nResponseTimeout;
    for (int i = 0; i < kComPorts; ++i)
        if (!m_strDevicePaths[i].isEmpty())
            SetPortDevicePath(i, m_strDevicePaths[i].toStdString());
    QDialog::accept();
}
