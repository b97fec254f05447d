#pragma once
// The commands of a present-values window that do not need a widget: the
// document command bracket, the enable and check rules, going online and
// offline, the unit-address change of the PC settings command, and the texts
// of the main window's connection and alarm panes.
#include "app/OAppCore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class OVORNDoc;

// Command numbers (the menu and toolbar commands).
enum : int
{
    CMD_VALUE_EDITOR = 32773,
    CMD_CAL_OUTPUT1 = 32774,
    CMD_CAL_OUTPUT2 = 32775,
    CMD_CAL_INPUT = 32776,
    CMD_ONLINE = 32777,
    CMD_ALARM_LIST = 32780,
    CMD_ALARM_POPUP = 32781,
    CMD_BATCH_HISTORY = 32784,
    CMD_ALARM_HISTORY = 32786,
    CMD_ENTER_PASSWORD = 32787,
    CMD_DIAL = 32788,
    CMD_REPORT_PRESENT_VALUES = 32789,
    CMD_REPORT_CONFIGURATION = 32790,
    CMD_CONFIGURATION = 32791,
    CMD_PASSWORD_EDITOR = 32792,
    CMD_CONTROL = 32793,
    CMD_LOG_OFF = 32797,
    CMD_PASSWORD_PROMPT = 32798,
    CMD_PC_SETTINGS = 32799,
    CMD_CAPTURE = 32801,
    // Commands the program adds, numbered from 32840 so the others keep
    // theirs: File > Compare...
    CMD_FILE_COMPARE = 32840,
    // Tools > Capture Folder...
    CMD_CAPTURE_FOLDER = 32842, // (32841 is Tools > Change History)
    // File > Open Unit...
    CMD_FILE_OPEN_UNIT = 32843,

    CMD_FILE_NEW = 57600,
    CMD_FILE_OPEN = 57601,
    CMD_FILE_CLOSE = 57602,
    CMD_FILE_PRINT_SETUP = 57606,
    CMD_FILE_PRINT = 57607,
    CMD_FILE_MRU_FIRST = 57616, // four entries
    CMD_EDIT_COPY = 57634,
    CMD_WINDOW_ARRANGE = 57649,
    CMD_WINDOW_CASCADE = 57650,
    CMD_WINDOW_TILE_HORZ = 57651,
    CMD_APP_ABOUT = 57664,
    CMD_APP_EXIT = 57665,
    CMD_VIEW_TOOLBAR = 59392,
    CMD_VIEW_STATUS_BAR = 59393,

    PANE_CONNECTION = 61449,
    PANE_ALARMS = 32778,
    // The active window's unit and line ("unit 3 on /dev/ttyUSB1").
    PANE_LINE = 32844,
};

// A command on a document's unit, from the user-interface thread: for the
// life of the bracket the document's line leaves the document alone (its
// polling paused; other windows' go on), so the command owns the document's
// session; with BRACKET_SET_UNIT the PC Unit ID of the document's line is
// the document's, before and after. Without it only polling is paused (the
// capture folder).
enum : int
{
    BRACKET_SET_UNIT = 0x1,
    BRACKET_FULL = BRACKET_SET_UNIT, // what a command on a window takes
};

class ODocCommandBracket
{
public:
    explicit ODocCommandBracket(OVORNDoc& doc, int flags = BRACKET_FULL);
    ~ODocCommandBracket();
    ODocCommandBracket(const ODocCommandBracket&) = delete;
    ODocCommandBracket& operator=(const ODocCommandBracket&) = delete;

    OVORNDoc& Document() const { return m_doc; }

private:
    OVORNDoc& m_doc;
    int m_nFlags;
    OPollingPause m_pause; // taken before the body runs, released after it
};

// The enabled and checked state of a command for the active present-values
// document (none when another kind of window, or none, is active).
struct OCommandState
{
    bool m_bEnabled = true;
    int m_nCheck = -1; // -1: the command carries no check mark
};
OCommandState PresentValuesCommandState(int command, const OVORNDoc* active, bool viewAlarms);

// The Online command: offline when the document is online (closing the port
// when no other document is online), otherwise Connect() with Auto Connect
// allowed and, once online, the whole configuration read from the unit;
// onOnline then runs inside the document's bracket (the window title).
// While the document holds changes the unit has not received, releaseEdits
// is asked first (inside the bracket, online): false keeps them, and the
// document goes offline again without reading anything; without it the
// changes are kept the same way.
void ToggleOnline(OVORNDoc& doc, const std::function<void()>& onOnline,
                  const std::function<bool()>& releaseEdits = nullptr);

// The PC settings command around its dialog: runDialog returns true on OK.
// Returns true when the document took a new unit address (its window title
// is then TitleForUnit of the new address).
bool RunPcSettingsCommand(OVORNDoc& doc, const std::function<bool()>& runDialog);

// Alarms the alarm pane reports: bits 0..13, 18, 19 and 22..29.
constexpr uint32_t kAlarmPaneMask = 0x3FCC3FFF;

// "OFFLINE", "ONLINE", "CONNECTING" for the active present-values document's
// own state, "" without one: a connection lost (or being made) by a command
// on it shows at once.
std::string ConnectionPaneText(const OVORNDoc* active);
// "Alarms Present!" or "No Alarms" for an online document, "" otherwise.
std::string AlarmPaneText(const OVORNDoc* active);
