#pragma once
// File > Open Unit...: a unit on a line of its own choosing. The device (a
// serial device or tcp://HOST:PORT), its framing, speed and parity, and the
// unit's address; the recent lines are listed, and choosing one fills the
// fields. OK gives the choice; the program opens a window on it.
#include "app/OLineChoice.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;

class OOpenUnitDlg : public QDialog
{
    Q_OBJECT

public:
    // defaults: the fields before a recent line is chosen (the program's
    // first line's settings).
    OOpenUnitDlg(std::vector<OLineChoice> recent, const OCommSettings& defaults,
                 QWidget* parent = nullptr);

    // What OK took from the fields.
    const OLineChoice& Choice() const { return m_choice; }

    void accept() override;

private:
    void Fill(const OLineChoice& choice);
    void OnFramingChanged(int index);
    // The device box's path: a listed device's, else the text as typed.
    QString DevicePath() const;

    std::vector<OLineChoice> m_recent;
    OLineChoice m_choice;
    QListWidget* m_pRecent;
    QComboBox* m_pDevice;
    QComboBox* m_pFraming;
    QComboBox* m_pBaud;
    QComboBox* m_pParity;
    QLineEdit* m_pUnit;
};
