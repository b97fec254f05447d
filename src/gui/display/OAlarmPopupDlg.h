#pragma once
// Dialog 156, "Alarms": the unit's 24 alarms in two blocks, each with a
// latched (L) and an instantaneous (I) check box. A snapshot of the two
// alarm words taken when the dialog opens; the boxes only show state, and
// closing the dialog changes nothing.
#include "ODialogUnits.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;

class OAlarmPopupDlg : public QDialog
{
    Q_OBJECT

public:
    // The dialog's size in dialog units.
    static constexpr int kWidth = 277;
    static constexpr int kHeight = 181;

    // alarms: "Current Batch: Alarm status information" (5202); latched:
    // "Current Batch: Latched alarm status information" (5204).
    OAlarmPopupDlg(uint32_t alarms, uint32_t latched, QWidget* parent = nullptr);

    // The box numbered id, or none.
    QCheckBox* Box(int id) const;

protected:
    // The boxes only show state: clicks and keys on them go nowhere.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* AddBox(int id, int x, int y);
    // A position across in pixels, after the widening of the label columns.
    int X(int du) const;

    ODialogUnits m_units;
    int m_nShift = 0; // pixels added to each label column
};
