#pragma once
// "PC Communication Settings": the PC side of the serial link on a working
// copy of g_CommSettings, plus the device behind each port number. OK copies
// the working copy back; Cancel leaves everything as it was.
#include "comm/OCommSettings.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

class OPcComSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit OPcComSettingsDlg(QWidget* parent = nullptr);

    // The working copy (filled from g_CommSettings at construction).
    OCommSettings m_comm;
    // "Response timeout" in milliseconds (filled from the application's settings).
    int m_nResponseTimeout;
    // Device paths of the four ports as edited.
    QString m_strDevicePaths[kComPorts];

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

    QLineEdit* m_pUnitId;
    QComboBox* m_pModbusType;
    QComboBox* m_pBaud;
    QComboBox* m_pParity;
    QComboBox* m_pPort;
    QComboBox* m_pDevice;
    QLabel* m_pIntro;
    QLineEdit* m_pResponseTimeout;
    int m_nDevicePort = -1; // the port whose path the device box shows
};
