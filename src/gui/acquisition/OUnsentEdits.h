#pragma once
// A window's configuration holds changes its unit has not received (the
// sheet's OK without sending, a Save): before going online reads the unit's
// configuration over them, before the window closes or takes another unit,
// the user says what becomes of them: saved to a file, sent to the unit (as
// the sheet's Upload sends), discarded, or kept (Cancel).
#include <QString>

#include <functional>

class OVORNDoc;
class QWidget;

// What to ask about, for the question's words and buttons.
enum class OEditsAt
{
    GoingOnline, // the unit's configuration is about to be read
    Closing,     // the window is closing
    OtherUnit,   // the window is about to show another unit
};

// Asks (when the document holds unsent changes) and carries out the answer.
// True when the caller may go on: nothing unsent, or the changes were saved,
// sent or discarded (the document no longer guards them); false for Cancel,
// a save or send that did not complete. Send is offered only online and
// never for OtherUnit; a send runs in the document's command bracket.
bool ReleaseUnsentEdits(OVORNDoc& doc, OEditsAt at, QWidget* parent);

// Chooses the file Save writes; "" when the user cancels. Qt's file dialog
// (starting in the folder used last) unless a test puts its own answer here.
extern std::function<QString()> g_fnChooseUnsentEditsFile;
