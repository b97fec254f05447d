/*
 * Gives every window help from two tables keyed by Qt class name: kTopics names the manual page of
 * each window or page class, and kWhatsThis gives the controls of a class their What's This texts
 * by object name. A single event filter on the application does both jobs. On each widget's Show
 * event it hands the texts to the controls of a listed window class. On F1 or the Help key it
 * finds a page with TopicFor and opens it in OHelpWindow. Class lookups climb the meta-object
 * chain, so an unlisted subclass takes the entries of its nearest listed base.
 */
#include "help/OContextHelp.h"
#include "help/OHelpWindow.h"
#include "help/OManual.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QWhatsThis>
#include <QWidget>

#include <map>
#include <string>
#include <utility>

namespace
{
// The manual's page of each kind of window, dialog and configuration page.
// clang-format off
const std::map<std::string, const char*> kTopics = {
    {"CMainFrame",         "index.md"},
    {"OHelpWindow",        "index.md"},
    {"OAboutDlg",          "index.md"},
    {"OVORNView",          "present-values.md"},
    {"OTrendView",         "trend.md"},
    {"OAlarmPopupDlg",     "alarms.md"},
    {"ORptEditView",       "reports.md"},
    {"OProgressDlgQt",     "reports.md"},
    {"OPcComSettingsDlg",  "pc-settings.md"},
    {"OConnectFailedDlg",  "connection-failed.md"},
    {"OLineStatsWnd",      "troubleshooting.md"},
    {"ODialPropertiesDlg", "modem.md"},
    {"OSheet",             "configuration.md"},
    {"OTransferDlg",       "configuration.md"},
    {"OConfirmListDlg",    "configuration.md"},
    {"OCompareDlg",        "configuration.md"},
    {"OPageGeneral",       "page-general.md"},
    {"OPageFlow",          "page-flow.md"},
    {"OPageRecipe",        "page-profiles.md"},
    {"OPageDigitalIO",     "page-digital-io.md"},
    {"OPage4To20",         "page-4-to-20.md"},
    {"OPageCalibration",   "page-viscosity.md"},
    {"OPageAlarmLimits",   "page-alarms.md"},
    {"OPageCommunication", "page-communication.md"},
    {"OCurveFitDlg",       "curve-fit.md"},
    {"OLookupDlg",         "lookup-points.md"},
    {"OCalib420Dlg",       "calibration-4-20.md"},
    {"OPasswordDlg",       "passwords.md"},
    {"OPasswordEditorDlg", "passwords.md"},
    {"OControlDlg",        "control.md"},
    {"OTimeSetDlg",        "clock.md"},
    {"OValueEditorDlg",    "value-editor.md"},
    {"OChangeHistoryDlg",  "change-history.md"},
};
// clang-format on

// What a control is for, by its window's class and its name.
struct OWhatsThis
{
    // The class name as metaObject()->className() reports it. Windows of an unlisted class derived
    // from it use these rows too.
    const char* m_pszClass;
    // Matched against the object names of all the window's descendants, not only its direct
    // children, and it may match more than one of them.
    const char* m_pszControl;
    // UTF-8 text. It is set only where the control's What's This is still empty.
    const char* m_pszText;
};

// clang-format off
const OWhatsThis kWhatsThis[] = {
    // The main window: status panes and the commands of menus and toolbar.
    {"CMainFrame", "id61449", "Whether the active present-values window's unit answers: ONLINE, OFFLINE or CONNECTING."},
    {"CMainFrame", "id32778", "Whether the active window's unit reports an alarm. Status conditions such as Batch End, No-Flow or the flow direction do not count."},
    {"CMainFrame", "cmd32791", "Opens the configuration sheet of the active window's unit: edit a working copy, Download it from the unit, Upload it, Load or Save a .mtr file."},
    {"CMainFrame", "cmd32799", "The serial line of the PC: port and device, framing, speed, parity, the unit's address and the response timeout."},
    {"CMainFrame", "cmd32777", "Connects the window to its unit (checked) or takes it offline."},
    {"CMainFrame", "cmd32780", "Shows or hides the alarm columns of the present-values window (L: latched, I: instantaneous)."},
    {"CMainFrame", "cmd32781", "Shows the unit's latched and instantaneous alarms in a dialog of their own."},
    {"CMainFrame", "cmd32793", "Operates the unit: active profile, ticket number, End Batch, Clear Latched Alarms, reset of the non-resettable totals, the clock. Each action asks for the password level it needs."},
    {"CMainFrame", "cmd32801", "Appends a line of present values for each second of the unit's clock to its capture file (meterNNN.txt), for spreadsheets."},
    {"CMainFrame", "cmd32842", "Chooses the folder the active window's capture file goes to."},
    {"CMainFrame", "cmd57634", "Copies the selected report text, or the present values of the active window as report text."},
    {"CMainFrame", "cmd57607", "Prints the active report window."},
    {"CMainFrame", "cmd32787", "Logs on to the unit with a password; the unit decides which access levels it grants."},
    {"CMainFrame", "cmd32798", "When checked, a password is asked for whenever a present-values window is opened."},
    {"CMainFrame", "cmd32788", "Calls a unit through a Hayes modem on the PC's port."},
    {"CMainFrame", "cmd32841", "Every change this computer made to a unit: who, when, and each setting's value before and after."},

    // The present-values window.
    {"OVORNView", "alarmBand", "The alarms the unit reports now, named as in the alarm group. It goes when they clear."},
    {"OVORNView", "waitingBand", "The unit has not answered for a whole poll cycle: how old the values shown are. After two cycles they are greyed."},
    {"OVORNView", "id1147", "The ticket number of the batch in progress."},
    {"OVORNView", "id1141", "The meter profile the unit is using now: number and name."},
    {"OVORNView", "id1150", "Raw pulses of the batch in progress, forward."},
    {"OVORNView", "id1151", "Raw pulses of the batch in progress, reverse."},
    {"OVORNView", "id1166", "Compensated volume of the batch in progress, forward: compensated pulses divided by the K-factor and the pulse resolution."},
    {"OVORNView", "id1170", "Compensated volume of the batch in progress, reverse."},
    {"OVORNView", "id1113", "The meter's pulse frequency in Hz."},
    {"OVORNView", "id1154", "The flow direction the unit sees: Forward or Reverse."},
    {"OVORNView", "id1063", "The configured nominal K-factor: pulses per volume unit."},
    {"OVORNView", "id1091", "Non-resettable raw pulse total, forward. Only Reset Non-Resettable Pulse Totals (Control Options) sets it back."},
    {"OVORNView", "id1093", "Non-resettable raw pulse total, reverse."},
    {"OVORNView", "id1058", "Instantaneous flow rate in the configured volume and time units."},
    {"OVORNView", "id1089", "Average flow rate of the batch in progress."},
    {"OVORNView", "id1116", "The temperature the unit measures now."},
    {"OVORNView", "id1117", "The viscosity correction factor the unit applies now."},
    {"OVORNView", "id1119", "The Reynolds number of the flow now, from flow rate, meter diameter and viscosity."},
    // The status boxes let clicks through to the form: their labels carry the text.
    {"OVORNView", "id1224", "Checked while the unit reports a no-flow condition."},
    {"OVORNView", "id1225", "Checked while the unit runs in reduced operating mode (serial communication only)."},
    {"OVORNView", "id1199", "The weights and measures write protection: Protected or Unprotected. Greyed unless the unit is in weights and measures mode."},
    {"OVORNView", "id1227", "The unit's alarms: L is latched (stays until cleared), I is instantaneous (present now)."},

    // PC Communication Settings.
    {"OPcComSettingsDlg", "id1052", "The Modbus address of the unit this window talks to, 1 to 255; 0 takes the address of the first unit that answers."},
    {"OPcComSettingsDlg", "id1046", "The framing the unit uses: RTU (8 data bits, no parity) or ASCII (7 data bits with parity, or 8 without)."},
    {"OPcComSettingsDlg", "id1050", "The line speed; it must be the unit's."},
    {"OPcComSettingsDlg", "id1051", "Parity of an ASCII line; RTU always runs without parity."},
    {"OPcComSettingsDlg", "id1049", "One of four ports; each has the device path below."},
    {"OPcComSettingsDlg", "idDevicePath", "The device of the port: /dev/ttyS0, /dev/ttyUSB0, a /dev/serial/by-id/... name that survives replugging, or tcp://HOST:PORT for a serial device server in raw mode."},
    {"OPcComSettingsDlg", "idResponseTimeout", "How long a unit that has not answered yet gets for the first byte of its reply, in milliseconds."},

    // Connection Failed.
    {"OConnectFailedDlg", "id1", "Tries the same operation again with the same settings."},
    {"OConnectFailedDlg", "id2", "Gives up: the window goes offline and shows its last values."},
    {"OConnectFailedDlg", "id1305", "Searches the framings, speeds and parities for a unit on the same port and keeps the settings it finds."},
    {"OConnectFailedDlg", "idSettings", "Opens the PC Communication Settings (device, framing, speed, parity, unit) and tries again with what you chose."},

    // Dialup Properties.
    {"ODialPropertiesDlg", "id1302", "What the modem is sent before the number, normally atdt (tone dialling)."},
    {"ODialPropertiesDlg", "id1303", "The telephone number of the unit's modem."},
    {"ODialPropertiesDlg", "id1319", "How long to wait for the modem's answer, 1 to 3600 seconds."},
    {"ODialPropertiesDlg", "id3", "Initialises the modem, dials and, once connected, logs the window on to the unit."},

    // The configuration sheet and its pages.
    {"OSheet", "id999", "Reads the whole configuration from the unit into the sheet (unit to PC)."},
    {"OSheet", "id998", "Sends the sheet's configuration to the unit and stores it in the unit's EEPROM (PC to unit)."},
    {"OSheet", "id57601", "Reads a configuration from a .mtr file into the sheet."},
    {"OSheet", "id57603", "Writes the sheet's configuration to a .mtr file."},
    {"OPageGeneral", "id1010", "The unit's input and output frequency range. The 2 kHz range makes pulse output #2 the quadrature of output #1."},
    {"OPageGeneral", "id1098", "Protects the weights and measures parameters with the unit's key input: status input #1 becomes the key input."},
    {"OPageGeneral", "id1099", "A KLX load printer is connected: the output slew rate is set to 72 Hz/s."},
    {"OPageFlow", "id1015", "Below this input frequency the unit counts no flow; at least 0.50 Hz."},
    {"OPageFlow", "id1063", "The meter's nominal K-factor in pulses per volume unit."},
    {"OPageFlow", "id1013", "Input pulses per output pulse, 0 to 1000."},
    {"OPageFlow", "id1064", "How far, in percent, a calibration point's K-factor may lie from the nominal K-factor before the curve fit warns (0 to 10)."},
    {"OPageFlow", "id1014", "What the flow is compensated with: nothing, the viscometer, the temperature or the 4-20 mA input."},
    {"OPageRecipe", "id1102", "The profile shown on this page (the page opens on the active one)."},
    {"OPageRecipe", "id1344", "Fits the meter coefficients A to H of this profile and direction to calibration points."},
    {"OPageRecipe", "id1343", "Enters the K-factors the unit looks up below Re-Low and between Re-High and Re-Fault."},
    {"OPageCommunication", "id1048", "How long, in milliseconds, the unit waits after driving its RS-485 transmitter before it sends (0 to 100)."},
    {"OPageCommunication", "id1047", "The unit's own Modbus address, 1 to 255."},
    {"OPageAlarmLimits", "id1094", "Limits of the generic 4-20 mA input; only while the input's mode is Generic."},

    // Control Options.
    {"OControlDlg", "id1024", "The profile to make active; Change Active Profile sends it."},
    {"OControlDlg", "id1135", "The ticket number of the batch in progress; Change Ticket Number sends it."},
    {"OControlDlg", "id1138", "Ends the batch in progress; the unit records it in its batch history."},
    {"OControlDlg", "id1137", "Clears the unit's latched alarms. Needs no password level."},
    {"OControlDlg", "id1136", "Sets the non-resettable pulse totals back to zero. This cannot be undone."},
    {"OControlDlg", "id1141", "Sets the unit's clock from a date and time that start as the PC's."},

    // Passwords.
    {"OPasswordDlg", "id1297", "A password of the unit, up to 6 characters."},
    {"OPasswordDlg", "id3", "Goes on without a better password; the unit keeps what it refuses and the program reads back what it kept."},
    {"OPasswordEditorDlg", "id1298", "The access level whose password is set."},
    {"OPasswordEditorDlg", "id1300", "Sends the new password of the chosen level to the unit; both fields must match."},
};
// clang-format on

// The class names of the widget, most derived first.
template <typename F> const char* FirstMatch(const QWidget* widget, F&& lookup)
{
    // Starts at the widget's own class and climbs through its bases up to QObject, so a listed
    // subclass wins over a listed base. The lookup returns null to mean "not here".
    for (const QMetaObject* mo = widget->metaObject(); mo; mo = mo->superClass())
        if (const char* found = lookup(mo->className()))
            return found;
    return nullptr;
}

// The manual page of the nearest class on the chain that kTopics lists, or null.
const char* TopicOfClass(const QWidget* widget)
{
    return FirstMatch(widget,
                      [](const char* name) -> const char*
                      {
                          auto it = kTopics.find(name);
                          return it == kTopics.end() ? nullptr : it->second;
                      });
}

// Returns the table's own class-name pointer, or null when no class on the chain has texts.
const char* WhatsThisClassOf(const QWidget* widget)
{
    // Asked at every widget's showing: the classes are looked up, not walked.
    static const std::map<std::string, const char*> classes = []
    {
        // Built on the first call only. A class with several rows is entered once, because emplace
        // keeps the first entry.
        std::map<std::string, const char*> m;
        for (const OWhatsThis& row : kWhatsThis)
            m.emplace(row.m_pszClass, row.m_pszClass);
        return m;
    }();
    return FirstMatch(widget,
                      [](const char* name) -> const char*
                      {
                          auto it = classes.find(name);
                          return it == classes.end() ? nullptr : it->second;
                      });
}

// The topic of the first widget below `top` (in creation order) that has one.
const char* TopicBelow(const QWidget* top)
{
    // findChildren searches recursively, so a view nested in containers inside a subwindow is
    // still found. The top widget itself is not checked.
    for (const QWidget* w : top->findChildren<QWidget*>())
        if (const char* topic = TopicOfClass(w))
            return topic;
    // Null lets TopicFor go on to the next ancestor.
    return nullptr;
}

// Gives the controls of a window (and its actions) their What's This texts,
// once, where they have none yet.
void ApplyWhatsThis(QWidget* window, const char* windowClass)
{
    // The flag lives on the window object. A re-show of the same window does nothing, while a new
    // window of the same class is served again. Controls created after the first showing get no
    // text.
    if (window->property("vornWhatsThis").toBool())
        return;
    window->setProperty("vornWhatsThis", true);
    for (const OWhatsThis& row : kWhatsThis)
    {
        // A window gets the rows of exactly one class: the one WhatsThisClassOf found. It does not
        // also get the rows of that class's bases.
        if (qstrcmp(row.m_pszClass, windowClass) != 0)
            continue;
        const QString name = QString::fromLatin1(row.m_pszControl);
        const QString text = QString::fromUtf8(row.m_pszText);
        // Widgets and actions are searched separately because QAction is not a QWidget. A name
        // used on both gets the text on both. A control that set its own text keeps it.
        for (QWidget* w : window->findChildren<QWidget*>(name))
            if (w->whatsThis().isEmpty())
                w->setWhatsThis(text);
        for (QAction* a : window->findChildren<QAction*>(name))
            if (a->whatsThis().isEmpty())
                a->setWhatsThis(text);
    }
}
} // namespace

OContextHelp::OContextHelp(QObject* parent) : QObject(parent)
{
    // Install finds an existing filter by type, so this name plays no part in that check.
    setObjectName(QStringLiteral("contextHelp"));
}

void OContextHelp::Install()
{
    // Without an application object there is nothing to watch.
    QCoreApplication* app = QCoreApplication::instance();
    // A filter that is a direct child of the application counts as installed. A second call
    // therefore returns, and keys are not handled twice.
    if (!app || app->findChild<OContextHelp*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // The application is the filter's parent and deletes it with itself.
    app->installEventFilter(new OContextHelp(app));
}

// Walks from the widget up through its parents and stops at the first answer. At each level a
// shown tab page answers first, then an MDI area's active subwindow, then the level's own class.
// Example: with the focus on a sheet's tab bar, the bar's parent QTabWidget shows an OPageFlow
// page, so page-flow.md comes back before the walk can reach OSheet's configuration.md.
QString OContextHelp::TopicFor(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
    {
        // A sheet or tabbed window: the page shown.
        const QTabWidget* tabs = qobject_cast<const QTabWidget*>(w);
        // A window that is not itself a tab widget may hold one as a direct child. Deeper tab
        // widgets count only when the walk reaches them.
        if (!tabs && w->isWindow())
            tabs = w->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // A tab widget with no page, or a page whose class has no topic, lets the walk go on.
        if (tabs && tabs->currentWidget())
            if (const char* topic = TopicOfClass(tabs->currentWidget()))
                return QString::fromLatin1(topic);
        // The main window's area: its active window.
        if (const auto* area = qobject_cast<const QMdiArea*>(w))
            if (const QMdiSubWindow* child = area->currentSubWindow())
                if (const char* topic = TopicBelow(child))
                    return QString::fromLatin1(topic);
        // If a listed level also holds a QMdiArea directly, the active subwindow's page wins over
        // the level's own. Example: a frame listed as index.md whose active subwindow holds an
        // OVORNView gives present-values.md.
        if (const char* topic = TopicOfClass(w))
        {
            // The frame itself: what its active window is about.
            if (const auto* area = w->findChild<QMdiArea*>(QString(), Qt::FindDirectChildrenOnly);
                area && area->currentSubWindow())
                if (const char* inner = TopicBelow(area->currentSubWindow()))
                    return QString::fromLatin1(inner);
            // There is no active subwindow, or none below it has a topic, so the level's own page
            // is used.
            return QString::fromLatin1(topic);
        }
    }
    // No ancestor matched, so the contents page is used. The result is therefore never empty.
    return QString::fromLatin1(OManual::kContents);
}

void OContextHelp::ShowHelpFor(QWidget* widget)
{
    // ShowPage also falls back to the contents for a page the manual does not have.
    OHelpWindow::ShowPage(TopicFor(widget), widget);
}

void OContextHelp::ShowContents(QWidget* from)
{
    OHelpWindow::ShowPage(QString::fromLatin1(OManual::kContents), from);
}

void OContextHelp::EnterWhatsThisMode()
{
    // Guarded, so a second Shift+F1 while the mode is already on does not enter it again.
    if (!QWhatsThis::inWhatsThisMode())
        QWhatsThis::enterWhatsThisMode();
}

QStringList OContextHelp::Topics()
{
    QStringList topics;
    // Each page appears once, in the order of first use. Because std::map iterates its keys
    // sorted, pages come in alphabetical order of class name. Several classes share a page, as
    // OSheet and OTransferDlg share configuration.md.
    for (const auto& [name, topic] : kTopics)
        if (!topics.contains(QString::fromLatin1(topic)))
            topics << QString::fromLatin1(topic);
    return topics;
}

QStringList OContextHelp::WhatsThisClasses()
{
    QStringList classes;
    // Each class appears once, in the table's order.
    for (const OWhatsThis& row : kWhatsThis)
        if (!classes.contains(QString::fromLatin1(row.m_pszClass)))
            classes << QString::fromLatin1(row.m_pszClass);
    return classes;
}

QStringList OContextHelp::WhatsThisControls(const QString& windowClass)
{
    QStringList controls;
    // The control names of the class in the table's order. An unknown class gives an empty list.
    for (const OWhatsThis& row : kWhatsThis)
        if (windowClass == QLatin1String(row.m_pszClass))
            controls << QString::fromLatin1(row.m_pszControl);
    return controls;
}

bool OContextHelp::eventFilter(QObject* watched, QEvent* event)
{
    // Show arrives for every widget, top-level or not. The event always goes on, so the showing
    // itself is never stopped.
    if (event->type() == QEvent::Show && watched->isWidgetType())
    {
        auto* widget = static_cast<QWidget*>(watched);
        if (const char* windowClass = WhatsThisClassOf(widget))
            ApplyWhatsThis(widget, windowClass);
        return false;
    }
    // Every other event passes through untouched.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 && key->key() != Qt::Key_Help)
        return false;
    // Keypad and Meta bits are masked away, so only Shift, Ctrl and Alt decide what the key does.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (modifiers == Qt::ShiftModifier)
    {
        // Shift+F1 is consumed, so the press does nothing else.
        EnterWhatsThisMode();
        return true;
    }
    // Ctrl, Alt or mixed combinations are passed on.
    if (modifiers != Qt::NoModifier)
        return false;
    // The key goes to the window first, then to its focus widget: the
    // widget help is asked about is the one that has the focus.
    QWidget* widget = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
    // When the press is watched on a non-widget object, the focus widget stands in for it. If
    // nothing has the focus, the active window does.
    if (!widget)
        widget = QApplication::focusWidget() ? QApplication::focusWidget()
                                             : QApplication::activeWindow();
    // With neither a focus widget nor an active window, the key is left alone.
    if (!widget)
        return false;
    // Returning true stops the press's delivery, so one press opens one page.
    ShowHelpFor(widget);
    return true;
}
