#pragma once
// "PC Communication Settings" of a line: the PC side of the serial link on a
// working copy of the line's settings, plus the device behind each port
// number (or the line's own device, for a line opened on a device of its
// own) and, for an mbaps:// device, its certificates. OK copies the working
// copy back; Cancel leaves everything as it was.
#include "comm/OCommSettings.h"

#include <QDialog>
#include <QString>

#include <initializer_list>

class OModbusMaster;
class QComboBox;
class QLabel;
class QLineEdit;

// A list of fixed texts named `id`, as the line dialogs build them.
QComboBox* MakeList(QWidget* parent, const char* id, std::initializer_list<const char*> items);
// The line dialogs' device box: editable, listing the serial devices that
// exist, each with what it is; an item's data is its path.
QComboBox* MakeDeviceBox(QWidget* parent);

class OPcComSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // line: whose settings are edited (nullptr: the saved settings a new
    // line starts from).
    explicit OPcComSettingsDlg(OModbusMaster* line, QWidget* parent = nullptr);

    // The working copy (filled from the line's settings at construction).
    OCommSettings m_comm;
    // "Response timeout" in milliseconds (filled from the application's settings).
    int m_nResponseTimeout;
    // Device paths of the four ports as edited.
    QString m_strDevicePaths[kComPorts];
    // Certificates of the four ports as edited (used by an mbaps:// device).
    OTlsFiles m_Tls[kComPorts];

    void accept() override;

    // A line above the fields (the first start says what to choose); none
    // by default.
    void SetIntroText(const QString& text);
    // The device path the device box holds: a listed device's path (the
    // list shows its name beside it), else the text as typed.
    QString DevicePath() const;

private:
    // Controls from the working copy, framing first; RTU forces parity none
    // and greys the parity list.
    void LoadControls();
    // Controls into the working copy; false (after the range message) when
    // the unit ID is not an integer from 0 to 255 or the response timeout
    // is outside its range.
    bool SaveControls();
    void OnModbusTypeChanged(int index);
    void OnPortChanged(int index);
    // The certificate fields take input only for an mbaps:// device.
    void OnDeviceTextChanged(const QString& text);
    // The device box and certificate fields into the port they show.
    void TakePortFields();

    QLineEdit* m_pUnitId;
    QComboBox* m_pModbusType;
    QComboBox* m_pBaud;
    QComboBox* m_pParity;
    QComboBox* m_pPort;
    QComboBox* m_pDevice;
    QLabel* m_pIntro;
    QLineEdit* m_pResponseTimeout;
    QLineEdit* m_pTlsCa;
    QLineEdit* m_pTlsCert;
    QLineEdit* m_pTlsKey;
    int m_nDevicePort = -1; // the port whose path the device box shows
    OModbusMaster* m_pLine;
    // The line's own device (a line opened on a device, not a port number):
    // the device box edits it instead of the port's path.
    QString m_strOwnDevice;
};
