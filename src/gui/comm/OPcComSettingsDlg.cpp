/*
 * Provides the builders the line dialogs share for fixed lists and the device box, and the PC
 * Communication Settings dialog. The dialog edits a working copy of a line's settings, or of the
 * saved settings when there is no line, together with copies of every port's device path and TLS
 * file names. The port list decides which array slot the device box and certificate fields show.
 * TakePortFields writes the shown slot back before another port is shown or the dialog saves.
 * accept validates through SaveControls and then writes the timeout, the device paths, the TLS
 * files and the line's settings; Cancel writes nothing.
 */
#include "comm/OPcComSettingsDlg.h"
#include "app/OAppCore.h"
#include "comm/OModbusMaster.h"
#include "comm/OPortDevice.h"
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

// Items are added in the given order, so index i is the i-th text.
QComboBox* MakeList(QWidget* parent, const char* id, std::initializer_list<const char*> items)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(id));
    for (const char* item : items)
        box->addItem(QString::fromLatin1(item));
    return box;
}

QComboBox* MakeDeviceBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("idDevicePath"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(28);
    // Each device with what it is: "/dev/serial/by-id/usb-FTDI_... (FTDI
    // FT232R USB UART)"; the path is what is stored.
    for (const OSerialDevice& device : FindSerialDevices())
    {
        const QString path = QString::fromStdString(device.m_strPath);
        // The shown text is "path (name)", or the bare path when the device has no name. The item
        // data is always the bare path, which DevicePath maps back to: "/dev/ttyUSB0" named "X"
        // shows "/dev/ttyUSB0 (X)" and stores "/dev/ttyUSB0".
        box->addItem(device.m_strName.empty() ? path
                                              : QStringLiteral("%1 (%2)").arg(
                                                    path, QString::fromStdString(device.m_strName)),
                     path);
    }
    return box;
}

namespace
{

// The integer exchange of an edit field: surrounding blanks allowed, nothing else.
bool ParseInt(const QString& text, int& value)
{
    bool ok = false;
    // QString::toInt gives 0 and false for "", "12a" or "1.5"; value is overwritten even on
    // failure.
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}
} // namespace

// Without a line, m_strOwnDevice stays empty, so the dialog works in port mode.
OPcComSettingsDlg::OPcComSettingsDlg(OModbusMaster* line, QWidget* parent)
    : QDialog(parent), m_comm(line ? line->Settings() : g_App.SavedComm()),
      m_nResponseTimeout(g_App.Settings().m_nResponseTimeout), m_pLine(line),
      m_strOwnDevice(line ? QString::fromStdString(line->DeviceOverride()) : QString())
{
    setObjectName(QStringLiteral("id167"));
    setWindowTitle(QStringLiteral("PC Communication Settings"));
    // The ports' paths and TLS files are copied so that every edit stays in the dialog until
    // accept.
    for (int i = 0; i < kComPorts; ++i)
    {
        m_strDevicePaths[i] = QString::fromStdString(PortDevicePath(i));
        m_Tls[i] = PortTlsFiles(i);
    }

    m_pUnitId = new QLineEdit(this);
    m_pUnitId->setObjectName(QStringLiteral("id1052"));
    m_pModbusType = MakeList(this, "id1046", {"RTU", "ASCII"});
    m_pBaud = MakeList(this, "id1050", {"1200", "2400", "4800", "9600", "19200"});
    m_pParity = MakeList(this, "id1051", {"None", "Odd", "Even"});
    m_pPort = MakeList(this, "id1049", {"COM 1", "COM 2", "COM 3", "COM 4"});
    m_pDevice = MakeDeviceBox(this);
    m_pDevice->setToolTip(
        QStringLiteral("A serial device, tcp://HOST:PORT for a serial device server in raw mode, "
                       "mbap://HOST[:PORT] for Modbus/TCP or mbaps://HOST[:PORT] for Modbus/TCP "
                       "Security"));
    auto makeFile = [this](const char* id, const char* tip)
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(id));
        edit->setToolTip(QString::fromLatin1(tip));
        return edit;
    };
    m_pTlsCa = makeFile("idTlsCa", "For mbaps://: the authority that signed the gateway's "
                                   "certificate (PEM file)");
    m_pTlsCert = makeFile("idTlsCert", "For mbaps://: your certificate (PEM file)");
    m_pTlsKey = makeFile("idTlsKey", "For mbaps://: your certificate's private key (PEM file, "
                                     "readable by you only)");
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
    form->addRow(QStringLiteral("C&A certificate"), m_pTlsCa);
    form->addRow(QStringLiteral("C&lient certificate"), m_pTlsCert);
    form->addRow(QStringLiteral("Private &key"), m_pTlsKey);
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

    // This is connected before LoadControls so that the device set while loading also enables or
    // greys the certificate fields. For a line with its own device this signal is the only route,
    // since OnPortChanged returns before calling OnDeviceTextChanged.
    connect(m_pDevice, &QComboBox::currentTextChanged, this,
            &OPcComSettingsDlg::OnDeviceTextChanged);
    LoadControls();
    // The framing and port handlers are connected only after the controls are loaded, so loading
    // does not run them.
    connect(m_pModbusType, &QComboBox::activated, this, &OPcComSettingsDlg::OnModbusTypeChanged);
    connect(m_pPort, &QComboBox::currentIndexChanged, this, &OPcComSettingsDlg::OnPortChanged);
}

void OPcComSettingsDlg::LoadControls()
{
    // RTU forces parity None in the working copy as well, so a later save reads None from the
    // list.
    if (m_comm.m_nModbusType == OFraming::Rtu)
        m_comm.m_nParity = OParity::None;
    m_pModbusType->setCurrentIndex(ToInt(m_comm.m_nModbusType));
    m_pBaud->setCurrentIndex(m_comm.m_nBaudIndex);
    m_pParity->setCurrentIndex(ToInt(m_comm.m_nParity));
    m_pParity->setEnabled(m_comm.m_nModbusType != OFraming::Rtu);
    m_pResponseTimeout->setText(QString::number(m_nResponseTimeout));
    {
        // Signals are blocked while the index is set, and OnPortChanged is then called once by
        // hand. It must run even when the index does not change, for example port 0 on a freshly
        // built list, when currentIndexChanged would not fire.
        const QSignalBlocker blocker(m_pPort);
        m_pPort->setCurrentIndex(m_comm.m_nComPort);
    }
    // On this first call m_nDevicePort is still -1, so nothing is taken back from the still-empty
    // fields into a port's slot.
    OnPortChanged(m_pPort->currentIndex());
    m_pUnitId->setText(QString::number(m_comm.m_nUnitId));
}

bool OPcComSettingsDlg::SaveControls()
{
    m_comm.m_nModbusType = FramingFromInt(m_pModbusType->currentIndex());
    m_comm.m_nBaudIndex = m_pBaud->currentIndex();
    m_comm.m_nParity = ParityFromInt(m_pParity->currentIndex());
    m_comm.m_nComPort = m_pPort->currentIndex();
    // The fields of the port on show are stored into its slot here, because edits made since the
    // last port switch exist only in the controls. The value is -1 for a line with its own device,
    // so that line's device is never written into a port's path.
    if (m_nDevicePort >= 0)
        TakePortFields();
    int unitId = 0;
    // A text that is not an integer and an out-of-range integer get different messages; either way
    // the focus goes back to the field with its text selected.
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
    // One message covers a non-integer and an out-of-range value; the limits are shown in the
    // message.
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
    // Parity is read from the list before RTU forces it. For example, ASCII with Even switched to
    // RTU gives None; switching back to ASCII keeps None, because Even is not remembered.
    m_comm.m_nParity = ParityFromInt(m_pParity->currentIndex());
    if (m_comm.m_nModbusType == OFraming::Rtu)
        m_comm.m_nParity = OParity::None;
    m_pParity->setCurrentIndex(ToInt(m_comm.m_nParity));
    m_pParity->setEnabled(m_comm.m_nModbusType != OFraming::Rtu);
}

void OPcComSettingsDlg::OnPortChanged(int index)
{
    // For a line with its own device, the box shows that device and the port list is greyed. The
    // method returns before m_nDevicePort is set, so it stays -1.
    if (!m_strOwnDevice.isEmpty())
    {
        // A line on a device of its own: the port number names nothing.
        const int listed = m_pDevice->findData(m_strOwnDevice);
        if (listed >= 0)
            m_pDevice->setCurrentIndex(listed);
        else
            m_pDevice->setCurrentText(m_strOwnDevice);
        m_pPort->setEnabled(false);
        return;
    }
    // The previous port's fields are saved before the new port is shown. For example, editing port
    // 1's path and then picking "COM 2" stores the edit in slot 0 and shows slot 1.
    if (m_nDevicePort >= 0)
        TakePortFields();
    m_nDevicePort = index;
    if (index >= 0 && index < kComPorts)
    {
        // Paths are looked up by item data. A path that is not listed becomes the box's edit text.
        const int listed = m_pDevice->findData(m_strDevicePaths[index]);
        if (listed >= 0)
            m_pDevice->setCurrentIndex(listed);
        else
            m_pDevice->setCurrentText(m_strDevicePaths[index]);
        m_pTlsCa->setText(QString::fromStdString(m_Tls[index].m_strCaFile));
        m_pTlsCert->setText(QString::fromStdString(m_Tls[index].m_strCertFile));
        m_pTlsKey->setText(QString::fromStdString(m_Tls[index].m_strKeyFile));
        // Called directly because the box's text may be the same for both ports, and then no
        // signal would set the certificate fields.
        OnDeviceTextChanged(m_pDevice->currentText());
    }
}

void OPcComSettingsDlg::TakePortFields()
{
    // The caller has checked that m_nDevicePort is not negative before calling this.
    m_strDevicePaths[m_nDevicePort] = DevicePath();
    OTlsFiles& tls = m_Tls[m_nDevicePort];
    tls.m_strCaFile = m_pTlsCa->text().trimmed().toStdString();
    tls.m_strCertFile = m_pTlsCert->text().trimmed().toStdString();
    tls.m_strKeyFile = m_pTlsKey->text().trimmed().toStdString();
}

void OPcComSettingsDlg::OnDeviceTextChanged(const QString& text)
{
    // Greyed fields keep their text, and TakePortFields still stores it.
    const bool tls = IsMbapsPath(text.trimmed().toStdString());
    for (QLineEdit* edit : {m_pTlsCa, m_pTlsCert, m_pTlsKey})
        edit->setEnabled(tls);
}

QString OPcComSettingsDlg::DevicePath() const
{
    // A device chosen from the list is its path; anything else as typed.
    const QString text = m_pDevice->currentText().trimmed();
    // As in the Open Unit dialog: only an exact match with a displayed text gives the listed path.
    const int listed = m_pDevice->findText(text);
    return listed >= 0 ? m_pDevice->itemData(listed).toString() : text;
}

void OPcComSettingsDlg::SetIntroText(const QString& text)
{
    m_pIntro->setText(text);
    // An empty text hides the label again.
    m_pIntro->setVisible(!text.isEmpty());
}

void OPcComSettingsDlg::accept()
{
    if (!SaveControls())
        return;
    // The timeout is applied to the application's settings before the device paths are written.
    g_App.Settings().m_nResponseTimeout = m_nResponseTimeout;
    if (!m_strOwnDevice.isEmpty())
    {
        // The line's own device is what the box holds; the ports keep theirs.
        m_strOwnDevice = DevicePath();
        if (m_pLine && !m_strOwnDevice.isEmpty())
            m_pLine->SetDeviceOverride(m_strOwnDevice.toStdString());
    }
    else
    {
        // Empty slots are skipped, so clearing a port's device in the dialog keeps its stored
        // path.
        for (int i = 0; i < kComPorts; ++i)
            if (!m_strDevicePaths[i].isEmpty())
                SetPortDevicePath(i, m_strDevicePaths[i].toStdString());
    }
    // The TLS files of all ports are written in both modes; in own-device mode they hold what was
    // read at construction.
    for (int i = 0; i < kComPorts; ++i)
        SetPortTlsFiles(i, m_Tls[i]);
    // Without a line, the new settings stay only in the public m_comm for the caller to read.
    if (m_pLine)
        m_pLine->Settings() = m_comm;
    QDialog::accept();
}
