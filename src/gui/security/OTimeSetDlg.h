#pragma once
// "Time & Date": the unit's clock to set, starting from the PC's local time
// in 12-hour form. OK turns the fields into the unit's time value and writes
// it ("Present Values: Set Time (Seconds) ") and the status bar says whether
// the unit took it; Cancel writes nothing. A time
// the unit's clock cannot hold (ClockFieldsFault, the check vornctl control
// set-clock makes) gets its message, the focus goes to its field and nothing
// is sent.
#include "config/ODataExchange.h"
#include "security/OControlActions.h"

#include <QDialog>

#include <cstdint>
#include <ctime>

class OUnitSession;

class OTimeSetDlg : public QDialog, public ODataExchanger, public OClockFields
{
    Q_OBJECT

public:
    // Sets the clock of `unit`.
    explicit OTimeSetDlg(OUnitSession& unit, QWidget* parent = nullptr);

    // The fields from a local time (the PC's clock when the dialog opens).
    void SetFrom(const std::tm& local);

    // The fields (m_nAmPm, m_nDay, m_nHour 1..12, m_nMinute, m_nMonth,
    // m_nSecond, m_nYear) are those of OClockFields, in exchange order.
    // The time value sent (0 after Cancel).
    uint32_t m_tUnitTime = 0;

    void accept() override;
    void reject() override;

protected:
    void DoDataExchange(ODataExchange* pDX) override;
    void showEvent(QShowEvent* event) override;

private:
    OUnitSession& m_rUnit;
    bool m_bShown = false;
};
