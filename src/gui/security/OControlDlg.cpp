/*
 * Builds the Control Options dialog for one unit session and wires each button to a handler that
 * runs a control action on the unit. Each handler then writes the outcome to the status bar
 * through Report. The profile combo box and the ticket edit are exchanged with the unit's images
 * through DoDataExchange, which also resets the buttons' enabling at every exchange. The first
 * exchange into the widgets happens on the first show. Handlers that send a field's value first
 * take the fields with UpdateData(true), then read the unit's values back into the widgets through
 * ShowUnitFields.
 */
#include "security/OControlDlg.h"
#include "app/OAppCore.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigImage.h"
#include "config/OImages.h"
#include "help/OContextHelp.h"
#include "security/OControlActions.h"
#include "security/OPermissions.h"
#include "security/OTimeSetDlg.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace
{
// Control ids of the action buttons.
enum : int
{
    // Each value becomes a button's object name, "id" followed by the number, through the button
    // helper. The same constants are passed to EnableButton.
    IDC_RESET_TOTALS = 1136,
    IDC_CLEAR_LATCHED = 1137,
    IDC_END_BATCH = 1138,
    IDC_RTC_FROM_CLOCK = 1139,
    IDC_CLOCK_FROM_RTC = 1140,
    IDC_CLOCK_FROM_PC = 1141,
    IDC_CHANGE_PROFILE = 1142,
    IDC_CHANGE_TICKET = 1143,
};
} // namespace

// Empty unless set; OnUpdateClockFromPc then uses LocalTimeNow.
std::function<std::tm()> OControlDlg::s_fnLocalTime;

OControlDlg::OControlDlg(OUnitSession& unit, QWidget* parent)
    : QDialog(parent), ODataExchanger(this), m_rUnit(unit)
{
    setObjectName(QStringLiteral("id164"));
    setWindowTitle(QStringLiteral("Control Options"));
    g_App.SetAbortCount(0);

    // Creates a button owned by the dialog, names it after the id and connects its click to the
    // given member handler. It returns the button so the caller can place it in a layout.
    auto button = [this](int id, const QString& text, void (OControlDlg::*handler)())
    {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("id%1").arg(id));
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };

    auto* profile = new QGroupBox(QStringLiteral("Active Profile"), this);
    auto* profileBox = new QComboBox(profile);
    profileBox->setObjectName(QStringLiteral("id1024"));
    // Items keep the order of ProfileListTexts, so combo index i is profile i. DoDataExchange
    // exchanges that index with m_nActiveProfile.
    for (const std::string& item : ProfileListTexts(m_rUnit.Images().m_Config))
        profileBox->addItem(QString::fromStdString(item));
    auto* profileLayout = new QHBoxLayout(profile);
    auto* profileLabel = new QLabel(QStringLiteral("Pro&file"), profile);
    profileLabel->setBuddy(profileBox);
    profileLayout->addWidget(profileLabel);
    profileLayout->addWidget(profileBox, 1);
    profileLayout->addWidget(button(IDC_CHANGE_PROFILE, QStringLiteral("Change &Active Profile"),
                                    &OControlDlg::OnChangeProfile));

    auto* ticket = new QGroupBox(QStringLiteral("Ticket Number"), this);
    auto* ticketEdit = new QLineEdit(ticket);
    // The numbers in this name and in the combo's "id1024" are the ids DoDataExchange uses for the
    // two fields.
    ticketEdit->setObjectName(QStringLiteral("id1135"));
    auto* ticketLayout = new QHBoxLayout(ticket);
    auto* ticketLabel = new QLabel(QStringLiteral("&Number"), ticket);
    ticketLabel->setBuddy(ticketEdit);
    ticketLayout->addWidget(ticketLabel);
    ticketLayout->addWidget(ticketEdit, 1);
    ticketLayout->addWidget(button(IDC_CHANGE_TICKET, QStringLiteral("Change &Ticket Number"),
                                   &OControlDlg::OnChangeTicket));

    auto* actions = new QVBoxLayout;
    actions->addWidget(
        button(IDC_END_BATCH, QStringLiteral("&End Batch"), &OControlDlg::OnEndBatch));
    actions->addWidget(button(IDC_CLEAR_LATCHED, QStringLiteral("Clear &Latched Alarms"),
                              &OControlDlg::OnClearLatchedAlarms));
    actions->addWidget(button(IDC_RESET_TOTALS,
                              QStringLiteral("Re&set Non-Resettable Pulse Totals"),
                              &OControlDlg::OnResetTotals));
    actions->addWidget(button(IDC_CLOCK_FROM_PC,
                              QStringLiteral("Update VORN System Clock From &PC"),
                              &OControlDlg::OnUpdateClockFromPc));
    // The two RTC buttons are hidden; their handlers stay with the unit's flags.
    QPushButton* rtc =
        button(IDC_RTC_FROM_CLOCK, QStringLiteral("Update &RTC From VORN System Clock"),
               &OControlDlg::OnUpdateRtcFromClock);
    QPushButton* fromRtc =
        button(IDC_CLOCK_FROM_RTC, QStringLiteral("Update &VORN System Clock From RTC "),
               &OControlDlg::OnUpdateClockFromRtc);
    // Hidden before being added, so they take no space in the layout. They still exist for
    // SetButtonStates to disable when the unit is offline.
    rtc->hide();
    fromRtc->hide();
    actions->addWidget(rtc);
    actions->addWidget(fromRtc);

    auto* close = new QPushButton(QStringLiteral("Cl&ose"), this);
    close->setObjectName(QStringLiteral("id1"));
    // Return closes through accept(), which takes the fields first.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &OControlDlg::accept);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("id%1").arg(CMD_HELP));
    // Not auto-default, so Return never opens help from this button.
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, [this] { OContextHelp::ShowHelpFor(this); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    bottom->addWidget(help);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(profile);
    layout->addWidget(ticket);
    layout->addLayout(actions);
    layout->addLayout(bottom);
}

void OControlDlg::EnableButton(int id, bool enable)
{
    // An id with no widget is ignored.
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

void OControlDlg::SetButtonStates()
{
    if (m_rUnit.IsOnline())
    {
        // Clear Latched Alarms and the hidden clock buttons stay as they are.
        const OControlEnabling e =
            ControlEnabling(CurrentPasswordMask(m_rUnit),
                            m_rUnit.Images().m_Config.m_General.m_bWMWriteProtect != 0);
        EnableButton(IDC_RESET_TOTALS, e.m_bResetTotals);
        EnableButton(IDC_CLOCK_FROM_PC, e.m_bClockFromPc);
        EnableButton(IDC_CHANGE_TICKET, e.m_bChangeTicket);
        EnableButton(IDC_CHANGE_PROFILE, e.m_bChangeProfile);
        EnableButton(IDC_END_BATCH, e.m_bEndBatch);
        return;
    }
    // This branch disables all eight buttons. The online branch sets only five of them again, so
    // the other three stay as this branch left them.
    for (int id : {IDC_CLEAR_LATCHED, IDC_END_BATCH, IDC_RESET_TOTALS, IDC_RTC_FROM_CLOCK,
                   IDC_CLOCK_FROM_RTC, IDC_CLOCK_FROM_PC, IDC_CHANGE_PROFILE, IDC_CHANGE_TICKET})
        EnableButton(id, false);
}

void OControlDlg::DoDataExchange(ODataExchange* pDX)
{
    // Runs before every exchange in either direction, so the buttons follow the current mask
    // whenever the fields are read or shown.
    SetButtonStates();
    DDX_CBIndexShort(pDX, 1024, m_rUnit.Images().m_Config.m_Flow.m_nActiveProfile);
    // The 16-bit unsigned ticket is exchanged as a long.
    DDX_UShortAsLong(pDX, 1135, m_rUnit.Images().m_CurrentBatch.m_Batch.m_nTicket);
}

void OControlDlg::showEvent(QShowEvent* event)
{
    // Only the first show loads the fields. A later show keeps whatever the widgets hold.
    if (!m_bShown)
    {
        m_bShown = true;
        UpdateData(false);
    }
    QDialog::showEvent(event);
}

void OControlDlg::Report(OControlCommand command, const OControlOutcome& outcome, long value,
                         const std::string& text)
{
    const OControlReport report{command, m_rUnit.m_iPcUnitId, value, text};
    // The text is built from the command, unit id, value and name, the outcome, and the last fault
    // on the unit's line.
    UI().SetStatusText(ControlResultText(report, outcome, LastLineFault(m_rUnit.Line())));
}

void OControlDlg::OnChangeProfile()
{
    // When a field cannot be taken, nothing is sent and nothing is reported.
    if (!UpdateData(true))
        return;
    const int16_t profile = m_rUnit.Images().m_Config.m_Flow.m_nActiveProfile;
    const std::vector<std::string> names = ProfileListTexts(m_rUnit.Images().m_Config);
    // The profile's name is only for the report. Example: profile 3 with two names gives an empty
    // name.
    const std::string name =
        profile >= 0 && size_t(profile) < names.size() ? names[size_t(profile)] : std::string();
    const OControlOutcome outcome = ChangeActiveProfile(m_rUnit, profile);
    Report(OControlCommand::Profile, outcome, profile, name);
    ShowUnitFields(outcome.m_bReloaded);
}

void OControlDlg::OnChangeTicket()
{
    if (!UpdateData(true))
        return;
    const uint16_t ticket = m_rUnit.Images().m_CurrentBatch.m_Batch.m_nTicket;
    const OControlOutcome outcome = ChangeTicketNumber(m_rUnit, ticket);
    Report(OControlCommand::Ticket, outcome, ticket);
    ShowUnitFields(outcome.m_bReloaded);
}

void OControlDlg::OnEndBatch()
{
    // The fields are not taken first, so a ticket typed but not changed is never sent.
    Report(OControlCommand::EndBatch, EndBatch(m_rUnit));
    // The unit has moved on to the next ticket.
    ShowUnitFields(false);
}

// When the read fails and the action did not reload, the widgets keep what they showed.
void OControlDlg::ShowUnitFields(bool reloaded)
{
    // The fields show what the unit holds after the command, never what was
    // typed or what it held before (a ticket Change Ticket Number would
    // set again).
    if (ReadControlFields(m_rUnit) || reloaded)
        UpdateData(false);
}

void OControlDlg::OnClearLatchedAlarms()
{
    Report(OControlCommand::ClearLatchedAlarms, ClearLatchedAlarms(m_rUnit));
}

void OControlDlg::OnResetTotals()
{
    // They cannot be brought back: the unit is named and No is the default;
    // nothing is sent, no password asked for, before Yes.
    const auto& general = m_rUnit.Images().m_Config.m_General;
    // strnlen caps the length at the array's size, so the meter id needs no terminating zero.
    const std::string meterId(general.m_szMeterId,
                              strnlen(general.m_szMeterId, sizeof general.m_szMeterId));
    if (UI().MessageBox(ResetTotalsQuestion(m_rUnit.m_iPcUnitId, meterId),
                        "Reset Non-Resettable Pulse Totals",
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    Report(OControlCommand::ResetTotals, ResetTotals(m_rUnit));
}

void OControlDlg::OnUpdateRtcFromClock()
{
    Report(OControlCommand::RtcFromClock, UpdateRtcFromClock(m_rUnit));
}

void OControlDlg::OnUpdateClockFromRtc()
{
    Report(OControlCommand::ClockFromRtc, UpdateClockFromRtc(m_rUnit));
}

void OControlDlg::OnUpdateClockFromPc()
{
    OControlOutcome outcome;
    // When the update is refused, the outcome it filled is reported and the Time & Date dialog is
    // not opened.
    if (!MayUpdateClockFromPc(m_rUnit, outcome))
    {
        Report(OControlCommand::Clock, outcome);
        return;
    }
    OTimeSetDlg dlg(m_rUnit, this);
    dlg.SetFrom(s_fnLocalTime ? s_fnLocalTime() : LocalTimeNow());
    // Nothing is reported here after the Time & Date dialog closes.
    dlg.exec();
}

void OControlDlg::accept()
{
    // A field that cannot be taken keeps the dialog open.
    if (!UpdateData(true))
        return;
    QDialog::accept();
}

std::tm OControlDlg::LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r converts into the caller's own struct. If the conversion fails, the
    // zero-initialised local is returned unchanged.
    localtime_r(&now, &local);
    return local;
}
