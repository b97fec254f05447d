#pragma once
// "Control Options": operates the unit (profile, ticket number, end batch,
// latched alarms, totals, clock). The actions are OControlActions'; the
// dialog exchanges the active recipe of its unit's configuration and the
// ticket number of its current batch, and sets its buttons by the mask at every exchange.
// Every action says in the status bar what it did, or why it did not;
// resetting the non-resettable totals asks first. After End Batch, Change
// Ticket Number and Change Active Profile both fields show the unit's values
// again, read from it.
#include "config/ODataExchange.h"
#include "ui/OResultTexts.h"

#include <QDialog>

#include <ctime>
#include <functional>

class OUnitSession;

class OControlDlg : public QDialog, public ODataExchanger
{
    Q_OBJECT

public:
    // Operates `unit`.
    explicit OControlDlg(OUnitSession& unit, QWidget* parent = nullptr);

    void OnChangeProfile();
    void OnChangeTicket();
    void OnEndBatch();
    void OnClearLatchedAlarms();
    void OnResetTotals();
    void OnUpdateRtcFromClock();
    void OnUpdateClockFromRtc();
    void OnUpdateClockFromPc();
    // "Cl&ose": takes the fields once more; nothing is written to the unit.
    void accept() override;

    // The PC's local time the Time & Date dialog starts from (tests fix it).
    static std::function<std::tm()> s_fnLocalTime;
    static std::tm LocalTimeNow();

protected:
    void DoDataExchange(ODataExchange* pDX) override;
    void showEvent(QShowEvent* event) override;

private:
    // The buttons' states: by the mask while online, all off offline.
    void SetButtonStates();
    void EnableButton(int id, bool enable);
    // After a command that may change the fields: both read again from the
    // unit and shown (or, when they could not be read, shown as the action
    // reloaded them).
    void ShowUnitFields(bool reloaded);
    // The action's result in the status bar.
    void Report(OControlCommand command, const OControlOutcome& outcome, long value = 0,
                const std::string& text = std::string());

    OUnitSession& m_rUnit;
    bool m_bShown = false;
};
