#pragma once
// Everything the core asks of a person goes through this interface: the
// desktop program answers with Qt dialogs, tests with a scripted double, and
// vornctl from its options (never waiting for anyone).
#include "comm/OLineHost.h"

#include <string>
#include <vector>

class OUnitSession;

// Message box buttons and icons, and the answers.
enum : int
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    // Before changes the unit has not received are replaced or thrown away:
    // "&Save...", "Se&nd", "&Discard" and "Cancel"; without "Se&nd" where
    // there is no unit to send them to.
    MB_SAVESENDDISCARD = 0x6,
    MB_SAVEDISCARD = 0x7,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    // The second button is the default (No of Yes/No): for what cannot be undone.
    MB_DEFBUTTON2 = 0x100,
};
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDRETRY = 4,
    IDYES = 6,
    IDNO = 7,
    IDCONTINUE = 3, // "&Continue" of the Enter Password dialog
    IDSAVE = 20,
    IDSEND = 21,
    IDDISCARD = 22,
};

// The buttons of the connection-failed dialog are the line host's choices
// (OConnectChoice): Retry and Auto Connect both end the dialog with result 0;
// Offline with 2.

// A progress bar shown during a long transfer.
class OProgress
{
public:
    virtual ~OProgress() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int pos) = 0;
    virtual void Show() {}
};

class OUserInteraction
{
public:
    virtual ~OUserInteraction() = default;

    // A modal message box; returns IDOK, IDCANCEL, IDYES, ...
    virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;

    // The "Connection Failed" dialog: the message, "Last error code: %d" (empty
    // for 0) and Retry, Offline and, when allowed, Auto Connect. Returns the
    // button; the caller carries out what the button means.
    virtual OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                            bool allowAutoConnect) = 0;

    // The "Enter Password" dialog with this prompt; "&Continue" only when
    // showContinue. Entering a password logs on with it to `unit` (the unit
    // answers with a new mask): IDOK when the program is online afterwards,
    // IDCANCEL otherwise or when the person gives up; IDCONTINUE sends nothing.
    virtual int EnterPassword(OUnitSession& unit, const std::string& prompt, bool showContinue);

    // A list the person confirms before something is done (the settings an
    // upload will change): `text` above a table with the column titles
    // `columns` and one row per entry, then OK and Cancel. Returns IDOK or
    // IDCANCEL. By default a message box (OK, Cancel) with a line per row.
    virtual int ConfirmList(const std::string& text, const std::string& caption,
                            const std::vector<std::string>& columns,
                            const std::vector<std::vector<std::string>>& rows);

    // The first status-bar pane (menu prompts, auto-connect progress).
    virtual void SetStatusText(const std::string&) {}
    // The connection state changed: repaint the connection pane now.
    virtual void ConnectionStatusChanged() {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Lets the user interface breathe during a long wait on its own thread;
    // returns whether anything was dispatched.
    virtual bool PumpPendingMessages() { return false; }
};

// The answer that changes nothing: No, Cancel, or OK for a plain message.
// Whoever must answer for an absent person gives this one.
int CautiousAnswer(int flags);

// The interface in force. Without one installed, a silent stand-in answers
// Offline and the default button, so nothing ever waits for a person.
OUserInteraction& UI();
OUserInteraction* SetUI(OUserInteraction* ui);

// The wait cursor for the life of a scope.
class OWaitCursor
{
public:
    OWaitCursor() { UI().BeginWaitCursor(); }
    ~OWaitCursor() { UI().EndWaitCursor(); }
    OWaitCursor(const OWaitCursor&) = delete;
    OWaitCursor& operator=(const OWaitCursor&) = delete;
};
