/*
 * Maps menu commands to report kinds and back, gives each kind its title, dispatches each kind to
 * its builder, and runs the whole command around a window supplied by hooks. RunReportCommand
 * holds a wait cursor and a document bracket for its whole body, creates the window, builds into
 * it through BuildReport, and then finishes the window.
 */
#include "display/OReportCommand.h"
#include "acquisition/OAlarmHistory.h"
#include "acquisition/OBatchHistory.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/StrUtil.h"
#include "config/OImages.h"
#include "display/OPresentValuesReport.h"
#include "report/ORptReport.h"
#include "ui/OUserInteraction.h"

#include <memory>

OReportKind ReportOfCommand(int command)
{
    // ReportOfCommand and CommandOfReport are inverses over the four kinds; an unknown command
    // gives REPORT_NONE, and REPORT_NONE gives 0.
    switch (command)
    {
    case CMD_REPORT_PRESENT_VALUES:
        return REPORT_PRESENT_VALUES;
    case CMD_REPORT_CONFIGURATION:
        return REPORT_CONFIGURATION;
    case CMD_ALARM_HISTORY:
        return REPORT_ALARM_HISTORY;
    case CMD_BATCH_HISTORY:
        return REPORT_BATCH_HISTORY;
    default:
        return REPORT_NONE;
    }
}

int CommandOfReport(OReportKind kind)
{
    switch (kind)
    {
    case REPORT_PRESENT_VALUES:
        return CMD_REPORT_PRESENT_VALUES;
    case REPORT_CONFIGURATION:
        return CMD_REPORT_CONFIGURATION;
    case REPORT_ALARM_HISTORY:
        return CMD_ALARM_HISTORY;
    case REPORT_BATCH_HISTORY:
        return CMD_BATCH_HISTORY;
    default:
        return 0;
    }
}

std::string ReportTitle(OReportKind kind, int unitId)
{
    switch (kind)
    {
    case REPORT_PRESENT_VALUES:
        // Example: unit ID 7 gives "VORN PRESENT VALUES REPORT - 7 ", including the trailing
        // blank.
        return StrPrintf("VORN PRESENT VALUES REPORT - %d ", unitId);
    case REPORT_CONFIGURATION:
        return StrPrintf("VORN CONFIGURATION REPORT - %d ", unitId);
    case REPORT_ALARM_HISTORY:
        return StrPrintf("VORN ALARM HISTORY REPORT - %d ", unitId);
    case REPORT_BATCH_HISTORY:
        return StrPrintf("VORN BATCH HISTORY REPORT  - %d ", unitId);
    default:
        return std::string();
    }
}

bool ReportTalksToUnit(OReportKind kind)
{
    return kind == REPORT_ALARM_HISTORY || kind == REPORT_BATCH_HISTORY;
}

bool BuildReport(OUnitSession& unit, OReportKind kind, ORptReport& report)
{
    switch (kind)
    {
    case REPORT_PRESENT_VALUES:
        BuildPresentValuesReport(unit, report);
        return true;
    case REPORT_CONFIGURATION:
        unit.Images().m_Config.Report(report);
        return true;
    // A history report fetches all 50 records into a ring of its own: the
    // histories are the unit's, never another window's.
    case REPORT_ALARM_HISTORY:
        // The history object is a temporary, destroyed at the end of this statement after its
        // BuildReport has returned.
        return std::make_unique<OAlarmHistory>()->BuildReport(unit, report);
    case REPORT_BATCH_HISTORY:
        return std::make_unique<OBatchHistory>()->BuildReport(unit, report);
    default:
        return false;
    }
}

bool RunReportCommand(OVORNDoc& doc, OReportKind kind, OReportWindowHooks& hooks)
{
    if (kind == REPORT_NONE)
        return false;
    OWaitCursor wait;
    // The snapshot reports only read the document's images; the histories
    // talk to its unit.
    ODocCommandBracket bracket(doc, ReportTalksToUnit(kind) ? BRACKET_FULL : 0);
    ORptReport* report = hooks.CreateReportWindow(
        ReportTitle(kind, doc.Images().m_Config.m_Communication.m_nUnitId));
    // A null report ends the command without calling FinishReportWindow.
    if (!report)
        return false;
    // The document is passed as the OUnitSession that the builders take.
    const bool built = BuildReport(doc, kind, *report);
    hooks.FinishReportWindow(built);
    return built;
}
