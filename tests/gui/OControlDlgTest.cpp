// "Control Options" and "Time & Date" through the Control command against the
// simulated unit: the buttons by mask and W&M write protection, the profile
// list, each action with its level and what it says in the status bar (also
// when offline, unanswered or refused), the question before the totals are
// reset, and the 12-hour clock as shown and sent.
#include "security/OControlDlg.h"
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "config/Units.h"
#include "sim/OSimServer.h"
#include "ui/OResultTexts.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <cstring>
#include <memory>

namespace
{
// Controls are found by object name, "id" followed by their numeric id, so id 1138 looks for
// "id1138"; a missing control gives a null pointer.
QPushButton* Button(QWidget* dlg, int id)
{
    return dlg->findChild<QPushButton*>(QStringLiteral("id%1").arg(id));
}
QLineEdit* Edit(QWidget* dlg, int id)
{
    return dlg->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id));
}

// Closes a dialog a check gave up in, so a failure ends the test.
struct OCloseOnExit
{
    // The widget handed to the modal callback; qobject_cast in the destructor skips anything that
    // is not a QDialog.
    QWidget* m_pDlg;
    // Runs on every way out of the callback's scope, including the early return a failed QVERIFY
    // or QCOMPARE makes, so the modal loop ends and the trigger() that opened the dialog returns
    // instead of hanging.
    ~OCloseOnExit()
    {
        // Only a dialog still visible is rejected, so one the test already closed with OK or
        // reject() is left alone.
        if (auto* dlg = qobject_cast<QDialog*>(m_pDlg); dlg && dlg->isVisible())
            dlg->reject();
    }
};

// Runs f on the modal dialog named `name` once it is up.
void WhenModalNamed(const QString& name, std::function<void(QWidget*)> f)
{
    (new OModalWatch(std::move(f), OModalWatch::Once, name))->DeleteWhenDone();
}

// Logs the simulated unit on with a password, as the Enter Password command does.
void LogOn(OShellRun& run, const char* password)
{
    // The answer is queued before the command fires because the password prompt is modal and takes
    // scripted answers in order.
    run.m_ui.m_passwordAnswers.push_back({IDOK, password});
    run.Frame().Command(CMD_ENTER_PASSWORD)->trigger();
    PollOnce(); // the window takes the new mask
}

// The last status-bar text.
std::string LastStatus(OShellRun& run)
{
    // ShownOfKind lists boxes in the order shown; with none shown yet this returns an empty string
    // rather than failing.
    const auto shown = run.m_ui.ShownOfKind("status");
    return shown.empty() ? std::string() : shown.back().m_strText;
}

// Virtual time for a unit that does not answer (its waits pass at once).
class OVirtualTime
{
public:
    // m_clock is declared before m_pPrevious, so it is built before SetClock takes its address;
    // the previous clock is kept so the destructor can put it back.
    OVirtualTime() : m_pPrevious(SetClock(&m_clock)) {}
    ~OVirtualTime() { SetClock(m_pPrevious); }

private:
    OVirtualClock m_clock{1};
    OClock* m_pPrevious;
};

// Builds a broken-down local time for the dialog's clock hook: tm_year counts from 1900 and tm_mon
// from zero, so 6 shows as month 7, and the seconds are fixed at 7 for the tests to check.
std::tm LocalAt(int hour, int minute)
{
    std::tm t{};
    t.tm_year = 2031 - 1900;
    t.tm_mon = 6;
    t.tm_mday = 4;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 7;
    return t;
}
} // namespace

class OControlDlgTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row: clearing the hook makes later tests read
    // the real local time again.
    void cleanup()
    {
        OControlDlg::s_fnLocalTime = nullptr;
        OShellRun::ResetGlobals();
    }

    // Sets up three profile names in the document's image, the middle one blank, so the list shows
    // only its number for that entry.
    void buttonsByMaskAndProfileList()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OVORNDoc* doc = run.ActiveDoc();
        QCOMPARE(doc->m_nConnState.load(), int(CONN_ONLINE));
        std::strcpy(doc->Images().m_Config.m_Profile[0].m_szName, "Diesel");
        // Zeroing the name leaves the item as just "2", with no " : name" part.
        std::memset(doc->Images().m_Config.m_Profile[1].m_szName, 0, 11);
        std::strcpy(doc->Images().m_Config.m_Profile[2].m_szName, "Jet");
        // The active profile number is used as the combo index, so 2 selects the third item, "3 :
        // Jet".
        doc->Images().m_Config.m_Flow.m_nActiveProfile = 2;

        bool ran = false;
        // The callback runs while the Control dialog is modal; ran is set only on its last line,
        // so any early return from a failed check leaves it false and the QVERIFY after the
        // trigger fails.
        WhenModal(
            [&](QWidget* w)
            {
                OCloseOnExit closer{w};
                auto* dlg = qobject_cast<OControlDlg*>(w);
                QVERIFY(dlg);
                auto* profiles = dlg->findChild<QComboBox*>(QStringLiteral("id1024"));
                QCOMPARE(profiles->count(), 3);
                QCOMPARE(profiles->itemText(0), QStringLiteral("1 : Diesel"));
                QCOMPARE(profiles->itemText(1), QStringLiteral("2"));
                QCOMPARE(profiles->itemText(2), QStringLiteral("3 : Jet"));
                QCOMPARE(profiles->currentIndex(), 2);

                const struct
                {
                    const char* m_pszName;
                    uint16_t m_nMask;
                    int m_bProtected;
                    int m_nId;
                    bool m_bEnabled;
                } cases[] = {
                    {"parameter entry: no ticket", 0x0001, 0, 1143, false},
                    {"parameter entry: no profile", 0x0001, 0, 1142, false},
                    {"W&M: ticket", 0x0080, 0, 1143, true},
                    {"end batch", 0x0020, 0, 1138, true},
                    {"reset, unprotected", 0x0040, 0, 1136, true},
                    {"reset, protected, no W&M", 0x0040, 1, 1136, false},
                    {"reset, protected, W&M", 0x0080, 1, 1136, true},
                    {"clock, protected, no W&M", 0x0010, 1, 1141, false},
                    {"clock, unprotected", 0x0010, 0, 1141, true},
                };
                // Each case rewrites the mask and the protect flag in the document, then
                // UpdateData(false) reloads the dialog so the button states are worked out again
                // from them.
                for (const auto& c : cases)
                {
                    doc->Images().m_PresentValues.m_nPasswordMask = int16_t(c.m_nMask);
                    doc->Images().m_Config.m_General.m_bWMWriteProtect = c.m_bProtected;
                    QVERIFY(dlg->UpdateData(false));
                    QVERIFY2(Button(dlg, c.m_nId)->isEnabled() == c.m_bEnabled, c.m_pszName);
                }
                // Enabled by W&M, the reset still asks for its own level.
                doc->Images().m_PresentValues.m_nPasswordMask = 0x0080;
                doc->Images().m_Config.m_General.m_bWMWriteProtect = 1;
                QVERIFY(dlg->UpdateData(false));
                // Queued before the click because the confirmation box is modal; with Yes
                // answered, the reset goes on to check its own level and prompts for a password.
                run.m_ui.m_messageAnswers.push_back(IDYES); // reset them
                Button(dlg, 1136)->click();
                // Mask 0x0080 enables the button under write protection, but the prompt's text
                // shows the reset itself still found its level missing.
                const auto prompts = run.m_ui.ShownOfKind("password");
                QVERIFY(!prompts.empty());
                QCOMPARE(prompts.back().m_strText,
                         std::string("Current password does not have reset totalizer permission."));

                // An exchange made offline turns every action off.
                doc->m_nConnState = CONN_OFFLINE;
                QVERIFY(dlg->UpdateData(false));
                // Every action button, 1136 to 1143, is checked, not just the ones the mask cases
                // use.
                for (int id : {1136, 1137, 1138, 1139, 1140, 1141, 1142, 1143})
                    QVERIFY(!Button(dlg, id)->isEnabled());
                doc->m_nConnState = CONN_ONLINE;

                // A ticket number beyond 16 bits is refused, not cut.
                Edit(dlg, 1135)->setText(QStringLiteral("70000"));
                // Id 1 is OK: it runs the saving exchange, and 70000 is above 65535, so a message
                // is shown and the dialog stays open.
                Button(dlg, 1)->click();
                QVERIFY(dlg->isVisible());
                QCOMPARE(run.m_ui.ShownOfKind("message").back().m_strText,
                         std::string("Please enter an integer between 0 and 65535."));
                Edit(dlg, 1135)->setText(QStringLiteral("12"));
                // With a value that fits, the exchange succeeds and OK closes the dialog.
                Button(dlg, 1)->click();
                QVERIFY(!dlg->isVisible());
                ran = true;
            });
        // Blocks until the dialog closes, so ran is already settled when it is checked.
        run.Frame().Command(CMD_CONTROL)->trigger();
        QVERIFY(ran);
        // The command stays enabled offline.
        run.Frame().Command(CMD_ONLINE)->trigger();
        // The command states are recomputed only on UpdateCommandUI, so without it the check would
        // see the state from before going offline.
        run.Frame().UpdateCommandUI();
        QVERIFY(run.Frame().Command(CMD_CONTROL)->isEnabled());
    }

    void actionsActOnTheUnit()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OSimUnit* unit = run.App().DemoServer()->Unit(1);
        // Logs on before the dialog opens so none of the actions below prompts for a password.
        LogOn(run, "super"); // every level
        // Read from the simulated unit before any action, to compare the ticket after End Batch
        // with it.
        const int ticket = unit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket;

        bool ran = false;
        WhenModal(
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                QCOMPARE(dlg->objectName(), QStringLiteral("id164"));
                Button(dlg, 1138)->click(); // end batch
                // End Batch moves the current ticket on by one and stores the ended ticket as
                // batch record 1.
                QCOMPARE(int(unit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket), ticket + 1);
                QCOMPARE(int(unit->BatchRecord(1).m_nTicket), ticket);
                QCOMPARE(LastStatus(run),
                         "Batch ended on unit 1: ticket " + std::to_string(ticket));

                Edit(dlg, 1135)->setText(QStringLiteral("555"));
                // Id 1143 sends the ticket typed in field 1135 to the unit.
                Button(dlg, 1143)->click();
                QCOMPARE(int(unit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket), 555);
                QCOMPARE(LastStatus(run), std::string("Ticket number of unit 1 set to 555"));

                auto* profiles = dlg->findChild<QComboBox*>(QStringLiteral("id1024"));
                profiles->setCurrentIndex(1);
                // Id 1142 sends the selected index as the active profile; both the live snapshot
                // and the committed configuration must show it.
                Button(dlg, 1142)->click();
                QCOMPARE(int(unit->Snapshot().m_Config.m_Flow.m_nActiveProfile), 1);
                QCOMPARE(int(unit->CommittedConfig().m_Flow.m_nActiveProfile), 1);
                QCOMPARE(LastStatus(run),
                         "Active profile of unit 1 set to " + profiles->itemText(1).toStdString());

                // Resetting the totals asks first, naming the unit, with No
                // the default: No sends nothing at all.
                const int total = unit->Snapshot().m_CurrentBatch.m_nForwardTotal;
                QVERIFY(total != 0);
                // Request and status counts taken before the No answer prove that the refused
                // reset sent nothing and reported nothing.
                const uint64_t sent = g_Modbus.RequestsSent();
                const size_t statuses = run.m_ui.ShownOfKind("status").size();
                run.m_ui.m_messageAnswers.push_back(IDNO);
                Button(dlg, 1136)->click();
                const auto asked = run.m_ui.ShownOfKind("message");
                // The reset question is the first message box of this run, so exactly one is
                // expected.
                QCOMPARE(asked.size(), size_t(1));
                const auto& meterId = run.ActiveDoc()->Images().m_Config.m_General.m_szMeterId;
                QCOMPARE(asked.back().m_strText,
                         ResetTotalsQuestion(1, std::string(meterId, strnlen(meterId, 9))));
                QVERIFY(asked.back().m_strText.find("unit 1") != std::string::npos);
                // MB_TYPEMASK keeps just the button set, which must be Yes/No, and MB_DEFBUTTON2
                // makes the second button, No, the default.
                QCOMPARE(asked.back().m_nFlags & (MB_TYPEMASK | MB_DEFBUTTON2),
                         int(MB_YESNO | MB_DEFBUTTON2));
                QCOMPARE(g_Modbus.RequestsSent(), sent);
                QCOMPARE(run.m_ui.ShownOfKind("status").size(), statuses);
                // The simulated meter goes on counting, so the total can only have stayed or grown
                // when nothing was reset.
                QVERIFY(unit->Snapshot().m_CurrentBatch.m_nForwardTotal >= total);
                // Unanswered (the box's default) is No as well.
                Button(dlg, 1136)->click();
                QCOMPARE(g_Modbus.RequestsSent(), sent);
                // Yes resets them.
                run.m_ui.m_messageAnswers.push_back(IDYES);
                // With Yes the reset request goes out; the status and total below show it took
                // effect.
                Button(dlg, 1136)->click();
                // The simulated meter keeps counting from zero (some 48
                // million before): on a loaded machine a few pulses may have
                // come since the reset.
                const int after = unit->Snapshot().m_CurrentBatch.m_nForwardTotal;
                // With a total of some 48 million the bound is about 48 thousand, far above the
                // pulses counted since the reset but far below any total left unreset.
                QVERIFY2(after >= 0 && after < total / 1000, qPrintable(QString::number(after)));
                QCOMPARE(LastStatus(run),
                         std::string("Non-resettable pulse totals reset on unit 1"));

                Button(dlg, 1137)->click(); // clear latched alarms
                QCOMPARE(unit->Snapshot().m_CurrentBatch.m_Batch.m_dwLatchedAlarms, 0u);
                QCOMPARE(LastStatus(run), std::string("Latched alarms cleared on unit 1"));
                // Id 1 is OK, closing the dialog so the trigger below returns.
                Button(dlg, 1)->click();
                ran = true;
            });
        run.Frame().Command(CMD_CONTROL)->trigger();
        QVERIFY(ran);
        // The log-on prompt is the only one, so no action here asked for a password again.
        QVERIFY(run.m_ui.ShownOfKind("password").size() == 1); // only the log-on
    }

    // After a command the fields show what the unit holds: End Batch moves
    // the ticket on (a Change Ticket Number must never set the ended one
    // again), and the profile list shows the unit's active profile.
    void fieldsShowWhatTheUnitHoldsAfterACommand()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OSimUnit* unit = run.App().DemoServer()->Unit(1);
        LogOn(run, "super");
        bool ran = false;
        WhenModal(
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                QLineEdit* ticket = Edit(dlg, 1135);
                const int before = unit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket;
                // On opening, the ticket field shows the unit's current ticket.
                QCOMPARE(ticket->text().toInt(), before);
                Button(dlg, 1138)->click(); // end batch
                QCOMPARE(int(unit->Snapshot().m_CurrentBatch.m_Batch.m_nTicket), before + 1);
                // After the command the field is reloaded from the unit, so it shows the next
                // ticket and a later Change Ticket Number would not send the ended one again.
                QCOMPARE(ticket->text().toInt(), before + 1);
                Button(dlg, 1138)->click();
                QCOMPARE(ticket->text().toInt(), before + 2);

                // A ticket typed and taken; End Batch moves on from it.
                ticket->setText(QStringLiteral("700"));
                Button(dlg, 1143)->click();
                QCOMPARE(ticket->text(), QStringLiteral("700"));
                Button(dlg, 1138)->click();
                // End Batch moves on from the ticket that was set, 700, to 701.
                QCOMPARE(ticket->text(), QStringLiteral("701"));

                auto* profiles = dlg->findChild<QComboBox*>(QStringLiteral("id1024"));
                profiles->setCurrentIndex(2);
                Button(dlg, 1142)->click();
                // After Set Profile the list is reloaded and shows the unit's active profile, its
                // index being the profile number.
                QCOMPARE(profiles->currentIndex(),
                         int(unit->Snapshot().m_Config.m_Flow.m_nActiveProfile));
                Button(dlg, 1)->click();
                ran = true;
            });
        run.Frame().Command(CMD_CONTROL)->trigger();
        QVERIFY(ran);
    }

    // Each row names a fault and the status text expected for End Batch and for Clear Latched
    // Alarms under it.
    void actionsSayWhyTheyFailed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("alarms");
        QTest::newRow("offline") << "offline"
                                 << "Batch not ended on unit 1: offline"
                                 << "Latched alarms not cleared on unit 1: offline";
        QTest::newRow("silent unit") << "silent"
                                     << "Batch not ended on unit 1: no answer"
                                     << "Latched alarms not cleared on unit 1: no answer";
        // The refused row expects the unit's exception to appear in the status text, after "the
        // unit refused the request".
        QTest::newRow("refused")
            << "refused"
            << "Batch not ended on unit 1: the unit refused the request: exception 2 (illegal "
               "data address)"
            << "Latched alarms not cleared on unit 1: the unit refused the request: exception 2 "
               "(illegal data address)";
    }

    // Each action is tried once in a fresh run: a failed write goes offline.
    void actionsSayWhyTheyFailed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, batch);
        QFETCH(QString, alarms);
        // Each action gets its own run, so the offline state a failed write leaves cannot affect
        // the next one.
        for (int id : {1138, 1137})
        {
            // A line's times come from one clock: for the silent unit the
            // whole run is on virtual time, so its waits pass at once.
            std::unique_ptr<OVirtualTime> time;
            if (fault == QLatin1String("silent"))
                time = std::make_unique<OVirtualTime>();
            OShellRun run;
            QVERIFY(run.Start(DemoOptions()));
            OSimServer* server = run.App().DemoServer();
            LogOn(run, "super");
            bool ran = false;
            WhenModal(
                [&](QWidget* w)
                {
                    OCloseOnExit closer{w};
                    auto* dlg = qobject_cast<OControlDlg*>(w);
                    // A default OFaults is the no-fault state; each branch adds only the fault for
                    // its row.
                    OSimServer::OFaults faults;
                    if (fault == QLatin1String("offline"))
                        run.ActiveDoc()->m_nConnState = CONN_OFFLINE;
                    else if (fault == QLatin1String("silent"))
                        faults.m_fDrop = 1;
                    else
                        faults.m_refused = {5702, 5701};
                    server->SetFaults(faults); // the line is idle between requests
                    // Offline turns the action buttons off, so the handlers are called directly
                    // rather than through a click.
                    if (id == 1138)
                        dlg->OnEndBatch();
                    else
                        dlg->OnClearLatchedAlarms();
                    // The dialog is closed by hand because the handlers leave it open.
                    dlg->reject();
                    ran = true;
                });
            run.Frame().Command(CMD_CONTROL)->trigger();
            // The faults are cleared once the dialog has closed, before the run and its server are
            // torn down.
            server->SetFaults({});
            QVERIFY(ran);
            QCOMPARE(QString::fromStdString(LastStatus(run)), id == 1138 ? batch : alarms);
        }
    }

    // Worked rows: hour 0 shows as 12 AM, hour 12 as 12 PM, and hour 23 as 11 PM.
    void timeAndDateInTwelveHours_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("shownHour");
        QTest::addColumn<bool>("pm");
        QTest::newRow("00:30") << 0 << 30 << QStringLiteral("12") << false;
        QTest::newRow("12:05") << 12 << 5 << QStringLiteral("12") << true;
        QTest::newRow("23:59") << 23 << 59 << QStringLiteral("11") << true;
    }

    void timeAndDateInTwelveHours()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, shownHour);
        QFETCH(bool, pm);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OSimUnit* unit = run.App().DemoServer()->Unit(1);
        // Logs on with the password the tests use for setting the clock, the one action this test
        // needs.
        LogOn(run, "clock");
        // The hook replaces the PC's local time for the dialog; cleanup() clears it.
        OControlDlg::s_fnLocalTime = [=] { return LocalAt(hour, minute); };

        bool shown = false;
        // The named watch waits for the Time & Date dialog, object name "id155", which button 1141
        // opens while the Control dialog is still modal.
        WhenModalNamed(QStringLiteral("id155"),
                       [&](QWidget* dlg)
                       {
                           OCloseOnExit closer{dlg};
                           QCOMPARE(dlg->windowTitle(), QStringLiteral("Time & Date"));
                           QCOMPARE(Edit(dlg, 1228)->text(), shownHour);
                           QCOMPARE(Edit(dlg, 1229)->text(), QString::number(minute));
                           // Second 7 from LocalAt; month 7 is tm_mon 6 plus one; then the day and
                           // the four-digit year.
                           QCOMPARE(Edit(dlg, 1230)->text(), QStringLiteral("7"));
                           QCOMPARE(Edit(dlg, 1235)->text(), QStringLiteral("7"));
                           QCOMPARE(Edit(dlg, 1236)->text(), QStringLiteral("4"));
                           QCOMPARE(Edit(dlg, 1237)->text(), QStringLiteral("2031"));
                           auto* am = dlg->findChild<QRadioButton*>(QStringLiteral("id1239"));
                           auto* pmButton = dlg->findChild<QRadioButton*>(QStringLiteral("id1240"));
                           QCOMPARE(am->isChecked(), !pm);
                           QCOMPARE(pmButton->isChecked(), pm);
                           // OK sends the shown time to the unit and closes the Time & Date
                           // dialog.
                           Button(dlg, 1)->click();
                           shown = true;
                       });
        WhenModal(
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                // The clock button must be enabled for the logged-on password before it is
                // clicked.
                QVERIFY(Button(dlg, 1141)->isEnabled());
                Button(dlg, 1141)->click();
                Button(dlg, 1)->click();
            });
        run.Frame().Command(CMD_CONTROL)->trigger();
        QVERIFY(shown);
        // The status echoes the time in the shape FormatTime gives for the seconds that were sent.
        QCOMPARE(LastStatus(run), "Clock of unit 1 set to 07/04/31 " +
                                      FormatTime(DateToSeconds(2031, 7, 4, hour, minute, 7)));
        // The hour sent is the PC's 24-hour hour.
        const uint32_t sent = DateToSeconds(2031, 7, 4, hour, minute, 7);
        const uint32_t now = unit->Time().m_nSeconds;
        // Up to 5 seconds are allowed because the unit's clock keeps running between the send and
        // this read.
        QVERIFY2(now >= sent && now <= sent + 5, qPrintable(QString::number(now - sent)));
        // The unit's clock is read back as a 24-hour hour, so 23:59 on the dialog's 12-hour clock
        // still arrives as 23.
        QCOMPARE(SecondsToDate(now).m_nHour, hour);
    }

    // A time the unit's clock cannot hold: the message names the field, the
    // focus goes there, the dialog stays and nothing is sent; corrected, it is.
    void timeAndDateRefusesImpossibleTimes()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        OSimUnit* unit = run.App().DemoServer()->Unit(1);
        LogOn(run, "clock");
        // A fixed 10:30 for the clock hook, so every field starts from a known good value.
        OControlDlg::s_fnLocalTime = [] { return LocalAt(10, 30); };

        bool checked = false;
        WhenModalNamed(
            QStringLiteral("id155"),
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                const struct
                {
                    const char* m_pszName;
                    // The field given the bad text; the dialog is expected to move the focus to
                    // it.
                    int m_nId; // the field typed into (and focused)
                    const char* m_pszText;
                    // Month and year are set with each case because the day limit depends on them:
                    // 30 in April, and 28 in February of a year that is not a leap year.
                    const char* m_pszMonth; // with this month and year
                    const char* m_pszYear;
                    const char* m_pszMessage;
                } cases[] = {
                    {"month 13", 1235, "13", "13", "2031", "The month must be 1 to 12."},
                    {"April 31", 1236, "31", "4", "2031",
                     "The day must be 1 to 30 in month 4 of 2031."},
                    {"Feb 29, not a leap year", 1236, "29", "2", "2031",
                     "The day must be 1 to 28 in month 2 of 2031."},
                    {"day 0", 1236, "0", "7", "2031",
                     "The day must be 1 to 31 in month 7 of 2031."},
                    {"hour 25", 1228, "25", "7", "2031", "The hour must be 1 to 12, AM or PM."},
                    {"hour 13 on a 12-hour clock", 1228, "13", "7", "2031",
                     "The hour must be 1 to 12, AM or PM."},
                    {"hour 0", 1228, "0", "7", "2031", "The hour must be 1 to 12, AM or PM."},
                    {"minute 60", 1229, "60", "7", "2031", "The minute must be 0 to 59."},
                    {"second -1", 1230, "-1", "7", "2031", "The second must be 0 to 59."},
                    {"year 1969", 1237, "1969", "7", "1969", "The year must be 1970 to 2099."},
                    {"year 2100", 1237, "2100", "7", "2100", "The year must be 1970 to 2099."},
                };
                for (const auto& c : cases)
                {
                    // A good time, then the one bad field.
                    Edit(dlg, 1236)->setText(QStringLiteral("4"));
                    Edit(dlg, 1228)->setText(QStringLiteral("10"));
                    Edit(dlg, 1229)->setText(QStringLiteral("30"));
                    Edit(dlg, 1230)->setText(QStringLiteral("0"));
                    Edit(dlg, 1235)->setText(QString::fromLatin1(c.m_pszMonth));
                    Edit(dlg, 1237)->setText(QString::fromLatin1(c.m_pszYear));
                    Edit(dlg, c.m_nId)->setText(QString::fromLatin1(c.m_pszText));
                    // Moving the focus to Cancel, id 2, first means the focus check proves that
                    // the dialog moved it.
                    Button(dlg, 2)->setFocus(); // somewhere else first
                    // Counts are taken before OK so the checks below can tell that no request went
                    // out and that just one message appeared.
                    const uint64_t sent = g_Modbus.RequestsSent();
                    const size_t shown = run.m_ui.ShownOfKind("message").size();
                    Button(dlg, 1)->click();
                    QVERIFY2(dlg->isVisible(), c.m_pszName);
                    QCOMPARE(g_Modbus.RequestsSent(), sent);
                    const auto messages = run.m_ui.ShownOfKind("message");
                    QCOMPARE(messages.size(), shown + 1);
                    QCOMPARE(messages.back().m_strText, std::string(c.m_pszMessage));
                    QVERIFY2(dlg->focusWidget() == Edit(dlg, c.m_nId), c.m_pszName);
                }
                // Corrected, the time goes to the unit.
                Edit(dlg, 1237)->setText(QStringLiteral("2032"));
                Edit(dlg, 1235)->setText(QStringLiteral("2"));
                Edit(dlg, 1236)->setText(QStringLiteral("29"));
                Button(dlg, 1)->click();
                QVERIFY(!dlg->isVisible());
                checked = true;
            });
        WhenModal(
            [&](QWidget* dlg)
            {
                OCloseOnExit closer{dlg};
                Button(dlg, 1141)->click();
                Button(dlg, 1)->click();
            });
        run.Frame().Command(CMD_CONTROL)->trigger();
        QVERIFY(checked);
        // The seconds are 0 because each case left field 1230 at "0".
        const uint32_t sent = DateToSeconds(2032, 2, 29, 10, 30, 0);
        const uint32_t now = unit->Time().m_nSeconds;
        QVERIFY2(now >= sent && now <= sent + 5, qPrintable(QString::number(now - sent)));
    }
};

QTEST_MAIN(OControlDlgTest)
#include "OControlDlgTest.moc"
