/*
 * Tests the batch history, which keeps OBatchRecord entries in a ring of 50 slots, both on its own
 * and as fetched from a unit over Modbus. The ring tests store records directly and check three
 * things: how Get counts back from the write position, how Store seals each slot with a CRC check
 * value, and how Validate clears broken slots and finds the write position again. The peer tests
 * script a unit that answers one record for each written request code, then build the report from
 * what comes back. The simulated-unit tests fetch all 50 records, and single ones, over RTU.
 */
#include "acquisition/OBatchHistory.h"
#include "OTestUnit.h"
#include "acquisition/OAlarmHistory.h"

#include "HistoryTestUtil.h"
#include "ModbusTestPeer.h"
#include "ReportTestUtil.h"
#include "comm/ModbusChecks.h"
#include "comm/OUnitSession.h"
#include "report/ORptReport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

using Strings = std::vector<std::string>;

// Builds a record whose ticket and end time tell it apart in the ring; the start is 600 s before
// the end, so an endSeconds below 600 would wrap the unsigned value, and every caller here passes
// 5000 or more.
OBatchRecord Record(uint16_t ticket, uint32_t endSeconds)
{
    OBatchRecord r;
    r.m_nTicket = ticket;
    r.m_tStart.m_nSeconds = endSeconds - 600;
    r.m_tEnd.m_nSeconds = endSeconds;
    r.m_tEnd.m_nMilliseconds = 999;
    r.m_nForwardRaw = 0xA5A5A5A5u;
    r.m_fAvgDensity = 845.5f;
    return r;
}

// Compares every byte, padding and check value included, so it holds only for records whose bytes
// were set the same way, such as a value-initialised OBatchRecord against a cleared slot.
bool SameRecord(const OBatchRecord& a, const OBatchRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- the ring ----------------------------------------------------------------------------------

TEST(OBatchHistoryRingTest, GetCountsBackFromTheNewestWithClamping)
{
    OBatchHistory history;
    // Seventy-five stores into 50 slots leave the write position at 75 mod 50 = 25; slot 24 holds
    // the newest, ticket 75, and slot 25 the oldest kept, ticket 26.
    for (uint16_t t = 1; t <= 75; ++t) // wraps: tickets 26..75 remain
        history.Store(Record(t, 10000u + t));
    EXPECT_EQ(history.WritePosition(), 25);
    const struct
    {
        int k;
        uint16_t ticket;
    } cases[] = {{1, 75}, {2, 74}, {50, 26}, {0, 75}, {51, 26}};
    for (const auto& c : cases)
        EXPECT_EQ(history.Get(c.k).m_nTicket, c.ticket) << "k = " << c.k;
}

TEST(OBatchHistoryRingTest, CheckValueMakesTheCrcOverTheWholeSlotZero)
{
    OBatchHistory history;
    OBatchRecord r = Record(9, 5000);
    r.m_nCheck = 0x1234; // replaced
    r.m_nPad1 = 0xBEEF;  // cleared
    history.Store(r);
    const OBatchRecord& slot = history.Slot(0);
    // Intact rests on the Modbus CRC property that data followed by its own CRC, low byte first,
    // gives a CRC of zero over the whole.
    EXPECT_TRUE(OBatchHistory::IsIntact(slot));
    // The check bytes are the CRC low byte first, as on the wire.
    uint8_t frame[sizeof(OBatchRecord)];
    std::memcpy(frame, &slot, sizeof frame);
    const size_t at = offsetof(OBatchRecord, m_nCheck);
    // AppendCrc writes the CRC of the first at bytes of the copy at offset at and returns the new
    // length, at + 2; the stored check must match those two bytes exactly.
    EXPECT_EQ(AppendCrc(frame, at), at + 2);
    EXPECT_EQ(std::memcmp(frame + at, &slot.m_nCheck, 2), 0);
    EXPECT_EQ(slot.m_nPad1, 0);
    EXPECT_EQ(OBatchHistory::CheckValue(slot), ModbusCrc(frame, at));

    // Any changed byte breaks it.
    OBatchRecord changed = slot;
    changed.m_fAvgTemperature = 1.0f;
    EXPECT_FALSE(OBatchHistory::IsIntact(changed));
    // So does an empty slot: the CRC of zeros is not zero.
    EXPECT_FALSE(OBatchHistory::IsIntact(OBatchRecord{}));
}

TEST(OBatchHistoryRingTest, GetDoesNotCheckButValidationClears)
{
    OBatchHistory history;
    for (int i = 0; i < 50; ++i)
        history.Store(Record(uint16_t(i), 100000u - uint32_t(i) * 60)); // oldest last
    // Writing a field behind Store's back leaves the old check value in place, so the slot no
    // longer passes IsIntact.
    history.Slot(10).m_nForwardComp = 77;                               // corrupted
    // After 50 stores the write position is back at 0, so k = 40 lands on (0 - 40) mod 50 = slot
    // 10, and Get hands back the corrupted bytes unchecked.
    EXPECT_EQ(history.Get(40).m_nForwardComp, 77u); // k = 40 is slot 10, as it stands

    // Validate zeroes a slot that fails its check and sets the write position just past the slot
    // with the latest end time.
    history.Validate();
    // The newest end time is slot 0's: the next record goes to slot 1.
    EXPECT_EQ(history.WritePosition(), 1);
    EXPECT_EQ(history.Get(1).m_nTicket, 0);
    EXPECT_TRUE(SameRecord(history.Slot(10), OBatchRecord{}));
    // Slot 11, next to the cleared slot, keeps its record and its seal.
    EXPECT_EQ(history.Slot(11).m_nTicket, 11);
    EXPECT_TRUE(OBatchHistory::IsIntact(history.Slot(11)));

    // A ring never stored into holds only all-zero slots, none of them intact; Validate leaves
    // them zero and the write position at 0.
    OBatchHistory empty;
    empty.Validate();
    EXPECT_EQ(empty.WritePosition(), 0);
    EXPECT_TRUE(SameRecord(empty.Slot(3), OBatchRecord{}));
}

// ---- report against a scripted unit ------------------------------------------------------------

constexpr uint32_t kBaseTime = 1709647200; // 03/05/24 14:00:00 on the unit's calendar

// The record the scripted unit holds for request code c (1 the newest).
OBatchRecord UnitRecord(int c)
{
    OBatchRecord r;
    r.m_nTicket = uint16_t(2000 + c);
    // Code 1 ends 50 hours after kBaseTime and code 50 one hour after, each batch lasting 1800 s,
    // so the report's first batch is code 1, ticket 2001.
    r.m_tEnd.m_nSeconds = kBaseTime + uint32_t(51 - c) * 3600;
    r.m_tStart.m_nSeconds = r.m_tEnd.m_nSeconds - 1800;
    // The counters 100c+1, 100c+2 and 100c+3 keep each record distinct, for example 101, 102 and
    // 103 for code 1, as the report expects.
    r.m_nForwardRaw = uint32_t(c * 100 + 1);
    r.m_nForwardComp = uint32_t(c * 100 + 2);
    r.m_nReverseRaw = uint32_t(c * 100 + 3);
    // This count lies above the signed 32-bit range, which checks that the report prints it
    // unsigned as 4000000000.
    r.m_nReverseComp = 4000000000u;
    // Only code 2 runs in reverse, which the report shows as Reverse in the second batch table.
    r.m_bReverse = c == 2 ? 1 : 0;
    r.m_fAvgRawFlow = 123.456f;
    r.m_fAvgCompFlow = 120.0f;
    r.m_fAvgTemperature = 20.0f;
    r.m_fAvgViscosity = 4.5f;
    r.m_fAvgDensity = 850.0f;
    // Only the newest record latches alarms; its alarm table lists one line, while code 2's shows
    // No alarms.
    if (c == 1)
        r.m_dwLatchedAlarms = (1u << 5) | (1u << 30);
    return r;
}

class OBatchHistoryPeerTest : public OModbusFixture
{
protected:
    void SetUp() override
    {
        OModbusFixture::SetUp();
        // The polling request is overridden to 0 for these tests and set back to 1 in TearDown,
        // before the base fixture shuts down.
        g_App.OverridePollingRequest(0);
    }
    void TearDown() override
    {
        g_App.OverridePollingRequest(1);
        OModbusFixture::TearDown();
    }
    // The unit answers request codes down to m_nLastAnswered, then falls silent.
    void ServeRecords()
    {
        // Runs for each request the peer gets; once silent it never answers again, so the host's
        // later requests go unanswered.
        m_peer.m_Handler = [this](const OPeerRequest& req) -> std::optional<OPeerReply>
        {
            OPresentValues& pv = m_peer.m_Images.m_PresentValues;
            if (m_bSilent)
                return std::nullopt;
            // Stays true only if polling was paused at every request the unit handled.
            m_bSuspendedDuring = m_bSuspendedDuring && TestUnit().IsPollingPaused();
            // UnitReply runs before the request code is read from pv, so a function 16 write to
            // kRequestAddress has already put the asked-for code there.
            std::optional<OPeerReply> reply = m_peer.UnitReply(req);
            if (req.m_nFunction == 16 && req.m_nStart == OBatchHistory::kRequestAddress)
            {
                // Codes below m_nLastAnswered are never served: with the default of 1, all codes
                // 50..1 are served; with 31, the twenty codes 50..31 are served and the write
                // asking for 30 goes unanswered.
                if (pv.m_nBatchRequest < m_nLastAnswered)
                {
                    m_bSilent = true;
                    return std::nullopt;
                }
                // The record for the code is put in place and the code is cleared to 0 before the
                // reply goes back.
                pv.m_BatchHistory = UnitRecord(pv.m_nBatchRequest);
                pv.m_nBatchRequest = 0;
            }
            return reply;
        };
        m_peer.Start();
        // The scripted unit talks Modbus ASCII, whereas the simulated-unit tests below use RTU.
        OpenLine(MODBUS_ASCII);
    }
    // A report built from the scripted unit with the temperature unit given.
    bool Build(ORptReport& report, uint32_t temperatureUnit = 1)
    {
        // Fixes the display units and identification that the report reads from the unit's
        // configuration image; a temperature unit of 1 gives kelvin.
        OConfigImage& c = TestUnit().Images().m_Config;
        c.m_General.m_nUnitVolume = 0; // gal
        c.m_General.m_nUnitTime = 1;   // min
        c.m_General.m_nUnitTemperature = temperatureUnit;
        c.m_General.m_nUnitDensity = 5; // g/cc
        std::strcpy(c.m_General.m_szCompanyName, "Quillon");
        c.m_Communication.m_nUnitId = 3;
        // Returns false when retrieval fails, and the report is then left with no tables, as the
        // silent-unit test shows.
        return m_batches.BuildReport(TestUnit(), report);
    }

    OBatchHistory m_batches;
    // The lowest request code the unit answers; 1 lets all fifty through.
    int m_nLastAnswered = 1;
    bool m_bSilent = false;
    // Starts true and is ANDed on each served request, so a single request outside a polling pause
    // turns it false for good.
    bool m_bSuspendedDuring = true;
};

TEST_F(OBatchHistoryPeerTest, ReportOfFiftyBatches)
{
    // Polling runs on the line first, so the test can see it paused during retrieval and running
    // again afterwards.
    PollOnTestLine(TestUnit());
    ServeRecords();
    // Two aborts are armed before the build, and the count is expected back at 0 once the report
    // is built.
    g_App.SetAbortCount(2);
    OProgressDlgRecorder recorder;
    ORptReport report;
    ASSERT_TRUE(Build(report));

    EXPECT_EQ(recorder.m_record.m_strCaption, "Downloading");
    EXPECT_EQ(recorder.m_record.m_strMessage, "Retrieving batch history.\nPlease wait.");
    EXPECT_EQ(recorder.m_record.m_nOkFlags, PROGRESS_BUTTON_HIDE);
    EXPECT_EQ(recorder.m_record.m_nCancelFlags, PROGRESS_BUTTON_DISABLE);
    // One progress position per record fetched, and the dialog destroyed once at the end.
    EXPECT_EQ(recorder.m_record.m_positions.size(), 50u);
    EXPECT_EQ(recorder.m_record.m_nDestroyed, 1);
    EXPECT_EQ(g_App.AbortCount(), 0);
    // The unit's polling was paused for the retrieval and resumed after it.
    EXPECT_TRUE(m_bSuspendedDuring);
    EXPECT_FALSE(TestUnit().IsPollingPaused());
    StopPollingOnTestLine(TestUnit());

    // One identification table, then a batch table and an alarm status table per record: 1 + 2 ×
    // 50 = 101, with batch k at index 2k - 1 and its alarms at 2k.
    ASSERT_EQ(report.GetTableCount(), 101);
    EXPECT_EQ(report.GetTable(0)->GetCaption(), "Identification");
    EXPECT_EQ(CellText(*report.GetTable(0), 0, 0), "Quillon");
    EXPECT_EQ(CellText(*report.GetTable(0), 0, 3), "3");
    for (int k = 1; k <= 50; ++k)
    {
        SCOPED_TRACE(k);
        const ORptTable& batch = *report.GetTable(2 * k - 1);
        EXPECT_EQ(batch.GetCaption(), "Batch Number " + std::to_string(k));
        // The first batch has a top margin of 2 and each later one 3; every alarm table but the
        // last ends with a form feed.
        EXPECT_EQ(batch.GetTopMargin(), k == 1 ? 2 : 3);
        EXPECT_EQ(CellText(batch, 0, 0), std::to_string(2000 + k));
        EXPECT_EQ(report.GetTable(2 * k)->GetCaption(), "Alarm Status");
        EXPECT_EQ(report.GetTable(2 * k)->GetFooter(), k < 50 ? "\f" : "");
    }

    const ORptTable& first = *report.GetTable(1);
    EXPECT_EQ(RowLabels(first),
              (Strings{"Ticket Number:", "Start Time:", "End Time:", "Forward Raw Pulses:",
                       "Forward Compensated Pulses:", "Reverse Raw Pulses:",
                       "Reverse Compensated Pulses:", "Direction:", "Average Raw Flow Rate:",
                       "Average Compensated Flow Rate:", "Average Temperature:",
                       "Average Kinematic Viscosity:", "Average Density:"}));
    // 20.0 degrees C in kelvin: 273.16 added, one decimal and two blanks.
    EXPECT_EQ(ColumnTexts(first, 0), (Strings{"2001", "03/07/24, 15:30:00", "03/07/24, 16:00:00",
                                              "101", "102", "103", "4000000000", "Forward",
                                              "123.46 ", "120.00 ", "293.2  ", "4.500", "0.850"}));
    EXPECT_EQ(first.GetColumn(0)->GetAlignment(), RPT_ALIGN_RIGHT);
    // The units stand beside the averages only.
    EXPECT_EQ(ColumnTexts(first, 1),
              (Strings{"<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>",
                       "<none>", "gal/min", "gal/min", "K", "cSt", "g/cc"}));
    // Tables 2, 3 and 4 are code 1's alarms, code 2's batch and code 2's alarms.
    EXPECT_EQ(ColumnTexts(*report.GetTable(2), 0), (Strings{"Latched Maximum Temperature"}));
    EXPECT_EQ(CellText(*report.GetTable(3), 0, 7), "Reverse");
    EXPECT_EQ(ColumnTexts(*report.GetTable(4), 0), (Strings{"No alarms"}));
}

TEST_F(OBatchHistoryPeerTest, TemperatureInEachUnit)
{
    ServeRecords();
    // Each case rebuilds the report with another temperature unit: 0 shows 20.0 in Celsius, 1 adds
    // 273.16 for 293.2 K, and 2 gives 20 × 9/5 + 32 = 68.0 in Fahrenheit.
    const struct
    {
        uint32_t unit;
        const char* text;
        const char* label;
    } cases[] = {{0, "20.0  ",
                  "\xB0"
                  "C"},
                 {1, "293.2  ", "K"},
                 {2, "68.0  ",
                  "\xB0"
                  "F"}};
    for (const auto& c : cases)
    {
        ORptReport report;
        ASSERT_TRUE(Build(report, c.unit));
        EXPECT_EQ(CellText(*report.GetTable(1), 0, 10), c.text);
        EXPECT_EQ(CellText(*report.GetTable(1), 1, 10), c.label);
    }
}

TEST_F(OBatchHistoryPeerTest, AUnitThatFallsSilentGivesTheFailureMessageAndNoReport)
{
    m_nLastAnswered = 31; // twenty records, then silence
    ServeRecords();
    OProgressDlgRecorder recorder;
    ORptReport report;
    EXPECT_FALSE(Build(report));
    EXPECT_EQ(report.GetTableCount(), 0);
    const auto messages = m_ui.ShownOfKind("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_strText, "Batch history load failed.\nCannot display batch history.");
    EXPECT_EQ(messages[0].m_nFlags, MB_OK | MB_ICONERROR);
    // Twenty answered records give 21 positions, one more than were served; the dialog is still
    // destroyed once and polling is left unsuspended.
    EXPECT_EQ(recorder.m_record.m_positions.size(), 21u);
    EXPECT_EQ(recorder.m_record.m_nDestroyed, 1);
    EXPECT_EQ(g_App.IsPollingSuspended(), 0);
}

// ---- retrieval against the simulated unit ------------------------------------------------------

class OBatchHistorySimTest : public OSimLineFixture
{
};

TEST_F(OBatchHistorySimTest, AllFiftyRecordsInOrderOverRtu)
{
    StartLine(false);
    OBatchHistory history;
    ASSERT_TRUE(history.Retrieve(TestUnit(), nullptr));
    for (int k = 1; k <= 50; ++k)
    {
        const OBatchRecord expected = m_pUnit->BatchRecord(k);
        const OBatchRecord got = history.Get(k);
        // Bytes before m_nCheck must match the unit's record exactly; the check value itself is
        // tested through IsIntact.
        EXPECT_EQ(std::memcmp(&got, &expected, offsetof(OBatchRecord, m_nCheck)), 0) << "k = " << k;
        EXPECT_TRUE(OBatchHistory::IsIntact(got)) << "k = " << k;
    }
    // Code 1 is the newest and code 50 the oldest, and the 50th record is a real one, not an empty
    // slot.
    EXPECT_GT(history.Get(1).m_tEnd.m_nSeconds, history.Get(50).m_tEnd.m_nSeconds);
    EXPECT_NE(history.Get(50).m_nTicket, 0);

    // The ring survives start-up validation as it is.
    const int position = history.WritePosition();
    // With every slot intact, Validate finds the same write position Retrieve left.
    history.Validate();
    EXPECT_EQ(history.WritePosition(), position);
    EXPECT_EQ(history.Get(1).m_nTicket, m_pUnit->BatchRecord(1).m_nTicket);
}

// One request of the handshake brings the record asked for, counted from the newest.
TEST_F(OBatchHistorySimTest, ASingleRequestBringsTheRecordOfItsCode)
{
    StartLine(false);
    OPresentValues& pv = TestUnit().Images().m_PresentValues;
    // Codes are asked out of order to show that each request stands alone: 50 reaches the oldest
    // record, and 2 follows 50 directly.
    for (int code : {1, 7, 50, 2})
    {
        SCOPED_TRACE(code);
        ASSERT_TRUE(RequestHistoryRecord(TestUnit(), pv.m_nBatchRequest,
                                         OBatchHistory::kRequestAddress, OBatchHistory::kReadCount,
                                         code));
        const OBatchRecord expected = m_pUnit->BatchRecord(code);
        EXPECT_EQ(pv.m_BatchHistory.m_nTicket, expected.m_nTicket);
        EXPECT_EQ(std::memcmp(&pv.m_BatchHistory, &expected, offsetof(OBatchRecord, m_nCheck)), 0);
    }
}

} // namespace
