/*
 * Tests RunReportCommand and the helpers that map commands, report kinds, titles and unit access,
 * using a fake window side that records what the command had set up when it asked for a window.
 * The fixture resets the global unit images and settings, sets the global unit and host offline,
 * overrides the polling request with 0, installs a scripted UI and starts polling the document on
 * the test line. TearDown stops that polling and restores the UI, the polling request and the
 * global images, so no test leaks state into the next. The tests then check the title, which unit
 * ID was in the settings, whether polling was paused, whether the window was finished as built,
 * and that polling suspension and the globals end as they began.
 */
#include "display/OReportCommand.h"
#include "OTestUnit.h"

#include "OScriptedInteraction.h"
#include "ReportTestUtil.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "config/OConfigImage.h"
#include "config/OImages.h"
#include "report/ORptReport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

// The window side, recording what the command did when.
class ORecordingHooks : public OReportWindowHooks
{
public:
    // Records, at the moment the command asks for a window, the unit ID in the global settings and
    // whether the document's polling is paused. When m_bRefuse is set it returns null, which lets
    // a test drive the no-window path.
    ORptReport* CreateReportWindow(const std::string& title) override
    {
        m_strTitle = title;
        m_nUnitAtCreate = TestSettings().m_nUnitId;
        // With no unit attached this reads false instead of dereferencing null.
        m_bSuspendedAtCreate = m_pUnit != nullptr && m_pUnit->IsPollingPaused();
        m_nCreated++;
        return m_bRefuse ? nullptr : &m_report;
    }
    // The finish count lets tests check that the window is finished once after it was created, and
    // not at all when none was created.
    void FinishReportWindow(bool built) override
    {
        m_nFinished++;
        m_bBuilt = built;
    }

    ORptReport m_report;
    OUnitSession* m_pUnit = nullptr; // whose polling a report pauses
    std::string m_strTitle;
    int m_nUnitAtCreate = -1;
    bool m_bSuspendedAtCreate = false;
    bool m_bRefuse = false;
    bool m_bBuilt = false;
    int m_nCreated = 0;
    int m_nFinished = 0;
};

class OReportCommandTest : public ::testing::Test
{
protected:
    // Three different unit IDs are set up so that each test can tell which one the command used: 9
    // in the global settings, 4 as the document's own unit and 12 in the document's configuration.
    void SetUp() override
    {
        TestUnit().Images() = OImages();
        TestSettings() = OCommSettings();
        TestSettings().m_nUnitId = 9;
        TestUnit().m_nConnState = CONN_OFFLINE;
        TestHost().SetConnState(CONN_OFFLINE);
        // Tests expect IsPollingSuspended to read 0 after every command against this baseline;
        // TearDown sets the request back to 1.
        g_App.OverridePollingRequest(0);
        SetUI(&m_ui);
        m_doc.m_iPcUnitId = 4;
        PollOnTestLine(m_doc);
        m_hooks.m_pUnit = &m_doc;
        m_doc.Images().m_Config.m_Communication.m_nUnitId = 12;
        // The Identification table of the configuration report is expected to show this name,
        // which proves the report reads the document's images.
        std::strcpy(m_doc.Images().m_Config.m_General.m_szCompanyName, "Quillon Metering");
    }
    void TearDown() override
    {
        StopPollingOnTestLine(m_doc);
        SetUI(nullptr);
        g_App.OverridePollingRequest(1);
        TestUnit().Images() = OImages();
    }

    OScriptedInteraction m_ui;
    OVORNDoc m_doc{&TestLine()};
    ORecordingHooks m_hooks;
};

// Each row is checked in both directions of the command/kind mapping. The batch history title has
// two spaces before the dash, and only the two history reports talk to the unit.
TEST(OReportCommandNamesTest, CommandsTitlesAndUnitAccess)
{
    const struct
    {
        int command;
        OReportKind kind;
        const char* title;
        bool talks;
    } cases[] = {
        {CMD_REPORT_PRESENT_VALUES, REPORT_PRESENT_VALUES, "VORN PRESENT VALUES REPORT - 7 ",
         false},
        {CMD_REPORT_CONFIGURATION, REPORT_CONFIGURATION, "VORN CONFIGURATION REPORT - 7 ", false},
        {CMD_ALARM_HISTORY, REPORT_ALARM_HISTORY, "VORN ALARM HISTORY REPORT - 7 ", true},
        {CMD_BATCH_HISTORY, REPORT_BATCH_HISTORY, "VORN BATCH HISTORY REPORT  - 7 ", true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ReportOfCommand(c.command), c.kind);
        EXPECT_EQ(CommandOfReport(c.kind), c.command);
        EXPECT_EQ(ReportTitle(c.kind, 7), c.title);
        EXPECT_EQ(ReportTalksToUnit(c.kind), c.talks);
    }
    // A command that is not a report maps to REPORT_NONE, and that kind has an empty title.
    EXPECT_EQ(ReportOfCommand(CMD_ALARM_POPUP), REPORT_NONE);
    EXPECT_EQ(ReportTitle(REPORT_NONE, 7), "");
}

TEST_F(OReportCommandTest, ConfigurationReportOfAnOfflineDocument)
{
    EXPECT_TRUE(RunReportCommand(m_doc, REPORT_CONFIGURATION, m_hooks));
    // The title carries the document's configured unit ID; the snapshot
    // reports leave the line's address alone while they run.
    EXPECT_EQ(m_hooks.m_strTitle, "VORN CONFIGURATION REPORT - 12 ");
    // 9 is the global ID from SetUp, unchanged while the snapshot report ran, and polling of the
    // document was already paused when the window was requested.
    EXPECT_EQ(m_hooks.m_nUnitAtCreate, 9);
    EXPECT_TRUE(m_hooks.m_bSuspendedAtCreate);
    EXPECT_EQ(m_hooks.m_nFinished, 1);
    EXPECT_TRUE(m_hooks.m_bBuilt);
    const int id = FindTable(m_hooks.m_report, "Identification");
    ASSERT_GE(id, 0);
    EXPECT_EQ(CellText(*m_hooks.m_report.GetTable(id), 0, 1), "Quillon Metering");
    // Everything is as before: the globals, the polling request.
    EXPECT_EQ(TestUnit().Images().m_Config.m_Communication.m_nUnitId, 255);
    EXPECT_EQ(g_App.IsPollingSuspended(), 0);
    EXPECT_TRUE(m_ui.ShownOfKind("message").empty());
}

TEST_F(OReportCommandTest, PresentValuesReportResetsAnInvalidDirectionInTheDocument)
{
    // 5 and 7 are both out of range for a direction flag. Only the document's copy is reset to 0,
    // which shows the report reads and repairs the document's images and leaves the global images
    // alone.
    m_doc.Images().m_CurrentBatch.m_Batch.m_bReverse = 5;
    TestUnit().Images().m_CurrentBatch.m_Batch.m_bReverse = 7;
    EXPECT_TRUE(RunReportCommand(m_doc, REPORT_PRESENT_VALUES, m_hooks));
    EXPECT_EQ(m_hooks.m_strTitle, "VORN PRESENT VALUES REPORT - 12 ");
    EXPECT_EQ(m_doc.Images().m_CurrentBatch.m_Batch.m_bReverse, 0);
    EXPECT_EQ(TestUnit().Images().m_CurrentBatch.m_Batch.m_bReverse, 7);
    EXPECT_EQ(m_hooks.m_report.GetTableCount(), 14);
}

TEST_F(OReportCommandTest, HistoryOfAnOfflineDocumentFailsWithItsMessage)
{
    // Each case gets fresh hooks and a fresh UI, so the message count and the window counters of
    // one case do not carry into the next. The fixture UI is put back before the loop ends.
    const struct
    {
        OReportKind kind;
        const char* message;
    } cases[] = {
        {REPORT_ALARM_HISTORY, "Alarm history load failed.\nCannot display alarm history."},
        {REPORT_BATCH_HISTORY, "Batch history load failed.\nCannot display batch history."},
    };
    for (const auto& c : cases)
    {
        ORecordingHooks hooks;
        OScriptedInteraction ui;
        SetUI(&ui);
        EXPECT_FALSE(RunReportCommand(m_doc, c.kind, hooks));
        // The histories talk to the document's own unit.
        EXPECT_EQ(hooks.m_nUnitAtCreate, 4);
        // The window was created and is still finished, but as not built and with no tables,
        // because the history load failed offline.
        EXPECT_EQ(hooks.m_nFinished, 1);
        EXPECT_FALSE(hooks.m_bBuilt);
        EXPECT_EQ(hooks.m_report.GetTableCount(), 0);
        const auto shown = ui.ShownOfKind("message");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].m_strText, c.message);
        // The failure is shown as an error, not only as some message.
        EXPECT_EQ(shown[0].m_nFlags & MB_ICONMASK, MB_ICONERROR);
        EXPECT_EQ(g_App.IsPollingSuspended(), 0);
        SetUI(&m_ui);
    }
}

TEST_F(OReportCommandTest, NoWindowNoReport)
{
    // If no window is given, the command returns false without finishing anything. REPORT_NONE
    // then fails before asking for a window, so the creation count stays at 1.
    m_hooks.m_bRefuse = true;
    EXPECT_FALSE(RunReportCommand(m_doc, REPORT_CONFIGURATION, m_hooks));
    EXPECT_EQ(m_hooks.m_nFinished, 0);
    EXPECT_FALSE(RunReportCommand(m_doc, REPORT_NONE, m_hooks));
    EXPECT_EQ(m_hooks.m_nCreated, 1);
    EXPECT_EQ(g_App.IsPollingSuspended(), 0);
}

} // namespace
