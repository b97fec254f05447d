/*
 * Lets the user set the unit's clock in 12-hour form and writes it when OK is pressed. SetFrom
 * fills the OClockFields base, and the first showEvent pushes those fields into the widgets. On
 * OK, DoDataExchange reads the widgets back and runs ClockFieldsFault. accept then converts the
 * fields with UnitTimeOf, sends the value and posts the outcome to the status bar. Cancel leaves
 * m_tUnitTime at 0, and the widgets are matched to fields by their "id" object names.
 */
#include "security/OTimeSetDlg.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "ui/OResultTexts.h"
#include "ui/OUserInteraction.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

OTimeSetDlg::OTimeSetDlg(OUnitSession& unit, QWidget* parent)
    : QDialog(parent), ODataExchanger(this), m_rUnit(unit)
{
    setObjectName(QStringLiteral("id155"));
    setWindowTitle(QStringLiteral("Time & Date"));

    auto makeEdit = [this](int id)
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("id%1").arg(id));
        // Room for five zeros plus 12 pixels of frame, so each field stays narrow whatever the
        // layout offers.
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        return edit;
    };
    // A field with its letter above it: "M", "D", "Y" and "H", "M", "S"; the
    // letter takes the focus to it, but the minute's, which the month has.
    auto addField = [this](QGridLayout* grid, int column, const QString& letter, QWidget* edit)
    {
        auto* label = new QLabel(letter, this);
        label->setBuddy(edit);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, column);
        grid->addWidget(edit, 1, column);
    };

    auto* date = new QGroupBox(QStringLiteral("Date"), this);
    auto* dateGrid = new QGridLayout(date);
    addField(dateGrid, 0, QStringLiteral("&Month"), makeEdit(1235));
    addField(dateGrid, 1, QStringLiteral("&Day"), makeEdit(1236));
    addField(dateGrid, 2, QStringLiteral("&Year"), makeEdit(1237));

    auto* time = new QGroupBox(QStringLiteral("Time"), this);
    auto* timeGrid = new QGridLayout(time);
    addField(timeGrid, 0, QStringLiteral("&Hour"), makeEdit(1228));
    addField(timeGrid, 1, QStringLiteral("M&inute"), makeEdit(1229));
    addField(timeGrid, 2, QStringLiteral("&Second"), makeEdit(1230));
    // Both buttons share the time group box as parent, which makes them exclusive with each other.
    auto* am = new QRadioButton(QStringLiteral("&AM"), time);
    am->setObjectName(QStringLiteral("id1239"));
    auto* pm = new QRadioButton(QStringLiteral("&PM"), time);
    pm->setObjectName(QStringLiteral("id1240"));
    timeGrid->addWidget(am, 0, 3);
    timeGrid->addWidget(pm, 1, 3);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("id2"));
    connect(ok, &QPushButton::clicked, this, &OTimeSetDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &OTimeSetDlg::reject);

    auto* fields = new QHBoxLayout;
    fields->addWidget(date);
    fields->addWidget(time);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
}

void OTimeSetDlg::SetFrom(const std::tm& local)
{
    // Replaces every clock field at once. Before the first show the widgets are left alone,
    // because showEvent loads them then; after it they are refreshed at once.
    static_cast<OClockFields&>(*this) = ClockFieldsFrom(local);
    if (m_bShown)
        UpdateData(false);
}

void OTimeSetDlg::DoDataExchange(ODataExchange* pDX)
{
    // Each call pairs a member with the widget whose object name is "id" plus that number; the
    // radio pair 1239 and 1240 carries m_nAmPm.
    DDX_Radio(pDX, {1239, 1240}, m_nAmPm);
    DDX_Text(pDX, 1236, m_nDay);
    DDX_Text(pDX, 1228, m_nHour);
    DDX_Text(pDX, 1229, m_nMinute);
    DDX_Text(pDX, 1235, m_nMonth);
    DDX_Text(pDX, 1230, m_nSecond);
    DDX_Text(pDX, 1237, m_nYear);
    // Loading the widgets ends here; only reading them back is checked.
    if (!pDX->m_bSaveAndValidate)
        return;
    // A time the unit's clock cannot hold (month 13, April 31, hour 25) is
    // named and its field focused; nothing is sent.
    const OClockFault fault = ClockFieldsFault(*this);
    if (fault.m_ePart == OClockPart::None)
        return;
    // The hour is the fallback for Hour, for the AM/PM part and for any part not listed below.
    int id = 1228; // the hour, also for AM and PM
    switch (fault.m_ePart)
    {
    case OClockPart::Year:
        id = 1237;
        break;
    case OClockPart::Month:
        id = 1235;
        break;
    case OClockPart::Day:
        id = 1236;
        break;
    case OClockPart::Minute:
        id = 1229;
        break;
    case OClockPart::Second:
        id = 1230;
        break;
    default:
        break;
    }
    // The faulty field is prepared first so that Fail can put the focus on it along with the
    // message.
    pDX->PrepareCtrl(id);
    pDX->Fail(fault.m_strMessage);
}

void OTimeSetDlg::showEvent(QShowEvent* event)
{
    // Only the first show loads the widgets, so hiding and showing again keeps what the user
    // typed.
    if (!m_bShown)
    {
        m_bShown = true;
        UpdateData(false);
    }
    QDialog::showEvent(event);
}

void OTimeSetDlg::accept()
{
    // A field that does not read back or a time the clock cannot hold keeps the dialog open, and
    // nothing is sent.
    if (!UpdateData(true))
        return;
    m_tUnitTime = UnitTimeOf(*this);
    // The dialog closes whatever the outcome; only the status text says whether the unit took the
    // time.
    const OControlOutcome outcome = SendUnitTime(m_rUnit, m_tUnitTime);
    const OControlReport report{OControlCommand::Clock, m_rUnit.m_iPcUnitId, long(m_tUnitTime),
                                std::string()};
    UI().SetStatusText(ControlResultText(report, outcome, LastLineFault(m_rUnit.Line())));
    QDialog::accept();
}

void OTimeSetDlg::reject()
{
    // A zero tells the caller that nothing was sent.
    m_tUnitTime = 0;
    QDialog::reject();
}
