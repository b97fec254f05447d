#pragma once
// The report command of a present-values window, without its window: which
// report a menu command opens, its title, its builder, and the steps around
// them. The desktop program supplies the window (created hidden, then shown
// once the report is filled); vornctl uses the titles and builders alone.
#include <functional>
#include <string>

class ORptReport;
class OUnitSession;
class OVORNDoc;

enum OReportKind : int
{
    REPORT_NONE = -1,
    REPORT_PRESENT_VALUES = 0,
    REPORT_CONFIGURATION = 1,
    REPORT_ALARM_HISTORY = 2,
    REPORT_BATCH_HISTORY = 3,
};

// The report a menu command opens (32789, 32790, 32786, 32784), or REPORT_NONE.
OReportKind ReportOfCommand(int command);
// The menu command of a report.
int CommandOfReport(OReportKind kind);
// "VORN ... REPORT - %d " with the unit ID (the batch title has two blanks
// before the dash).
std::string ReportTitle(OReportKind kind, int unitId);
// Whether the report reads its records from the unit (the histories): those
// need the document online and the document's unit address on the line.
bool ReportTalksToUnit(OReportKind kind);

// Fills an empty report from the unit's images. The histories read the unit
// under their progress window and, on failure, tell the user and leave the
// report empty. Returns whether the report was filled.
bool BuildReport(OUnitSession& unit, OReportKind kind, ORptReport& report);

// The window side of the report command.
class OReportWindowHooks
{
public:
    virtual ~OReportWindowHooks() = default;
    // Creates the report window, hidden, with that title; returns the report
    // to fill (none: the command ends without a report).
    virtual ORptReport* CreateReportWindow(const std::string& title) = 0;
    // The report is filled (built) or could not be (the user has been told):
    // show the window read-only, or close it.
    virtual void FinishReportWindow(bool built) = 0;
};

// The whole command: wait cursor; polling suspended; for the histories the
// document's unit address; the document's context loaded; the window created
// with the title from the document's configuration's unit ID; the report
// built from the document;
// the window finished; the context stored and restored; polling as before.
// Returns whether a report was built.
bool RunReportCommand(OVORNDoc& doc, OReportKind kind, OReportWindowHooks& hooks);
