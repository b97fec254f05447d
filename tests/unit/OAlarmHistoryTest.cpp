/*
 * Tests the alarm history. It covers a ring of fifty records read back from the newest, and a
 * sixteen-bit check value that Store fills in and that Get and Validate use to clear damaged
 * slots. It also covers the "Alarm Status" table built from an instantaneous and a latched alarm
 * word. Retrieval is driven once by a scripted peer, which answers a one-register request write by
 * loading that code's record into the registers, and once by a simulated unit. BuildReport runs
 * retrieval under a progress window and then emits an identification table plus a record table and
 * a status table per record.
 */
#include "acquisition/OAlarmHistory.h"
#include "OTestUnit.h"

#include "HistoryTestUtil.h"
#include "ModbusTestPeer.h"
#include "ReportTestUtil.h"
#include "comm/OUnitSession.h"
#include "config/Units.h"
#include "report/ORptReport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

using Strings = std::vector<std::string>;

// Fixed non-zero values in several fields make a stored copy differ from an empty record in more
// than the ticket and time.
OAlarmRecord Record(uint16_t ticket, uint32_t seconds)
{
    OAlarmRecord r;
    r.m_nTicket = ticket;
    r.m_tTime.m_nSeconds = seconds;
    r.m_tTime.m_nMilliseconds = 250;
    r.m_nForwardRaw = 0x01020304u;
    r.m_dwAlarms = 0x80000001u;
    r.m_nFrequency = -5;
    return r;
}

// Compares every byte, pad fields and m_nCheck included, so a cleared slot must match a
// value-initialised record exactly.
bool SameRecord(const OAlarmRecord& a, const OAlarmRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- the ring ----------------------------------------------------------------------------------

TEST(OAlarmHistoryRingTest, GetCountsBackFromTheNewestWithClamping)
{
    OAlarmHistory history;
    for (uint16_t t = 1; t <= 53; ++t) // wraps: tickets 4..53 remain
        history.Store(Record(t, 1000u + t));
    // Fifty-three stores into fifty slots: the last three land in slots 0 to 2, so the next write
    // goes to slot 53 mod 50 = 3.
    EXPECT_EQ(history.WritePosition(), 3);
    const struct
    {
        int k;
        uint16_t ticket;
    } cases[] = {{1, 53}, {2, 52}, {50, 4}, {0, 53}, {-7, 53}, {51, 4}, {1000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(history.Get(c.k).m_nTicket, c.ticket) << "k = " << c.k;
}

TEST(OAlarmHistoryRingTest, CheckValueIsTheSixteenBitSumOfTheBytesBeforeIt)
{
    OAlarmRecord r;
    // An all-zero record sums to 0.
    EXPECT_EQ(OAlarmHistory::CheckValue(r), 0);
    r.m_nTicket = 0x0102;          // 2 + 1
    r.m_nForwardRaw = 0xFFFFFFFFu; // 4 x 255
    r.m_nFrequency = 0x00000100;   // 1
    r.m_nCheck = 0x7777;           // not part of the sum
    r.m_nPad1 = 0x5555;
    // Only the three fields set before m_nCheck count: 3 + 1020 + 1 = 1024.
    EXPECT_EQ(OAlarmHistory::CheckValue(r), 3 + 4 * 255 + 1);

    OAlarmHistory history;
    history.Store(r);
    // Store writes the computed sum into the slot, replacing the 0x7777 set above.
    EXPECT_EQ(history.Slot(0).m_nCheck, 3 + 4 * 255 + 1);
    EXPECT_EQ(history.Get(1).m_nTicket, 0x0102);
}

TEST(OAlarmHistoryRingTest, ACorruptedSlotIsClearedWhenRead)
{
    OAlarmHistory history;
    history.Store(Record(7, 100));
    history.Store(Record(8, 200));
    // Changing a byte after Store leaves the slot's stored check value stale.
    history.Slot(0).m_dwLatchedAlarms ^= 0x10; // record 7, now k = 2
    // On a check mismatch Get returns an empty record instead of the damaged one.
    EXPECT_TRUE(SameRecord(history.Get(2), OAlarmRecord{}));
    EXPECT_TRUE(SameRecord(history.Slot(0), OAlarmRecord{})); // cleared in the ring too
    // The neighbouring slot keeps a matching check value and is returned as stored.
    EXPECT_EQ(history.Get(1).m_nTicket, 8);
}

TEST(OAlarmHistoryRingTest, ValidationClearsBadSlotsAndWritesAfterTheNewest)
{
    OAlarmHistory history;
    for (int i = 0; i < 50; ++i)
    {
        // The newest record sits at slot 17; the ring continues with older ones.
        OAlarmRecord r = Record(uint16_t(i), uint32_t(5000 + ((i + 32) % 50) * 10));
        // Worked: slot 17 gets 5000 + 49 * 10 = 5490, the latest time, and slot 18 gets 5000, the
        // earliest. Setting the check value by hand makes each slot valid before Validate runs.
        r.m_nCheck = OAlarmHistory::CheckValue(r);
        history.Slot(i) = r;
    }
    // Slot 30 now fails its check, but its time does not affect which slot is newest.
    history.Slot(30).m_nTicket = 999; // check value no longer matches
    // Validate clears each slot whose check fails, then places the write position just after the
    // valid slot with the latest time.
    history.Validate();
    EXPECT_EQ(history.WritePosition(), 18);
    EXPECT_EQ(history.Get(1).m_nTicket, 17);
    // Get(50) reaches slot 18, the one right after the newest, which holds the oldest time.
    EXPECT_EQ(history.Get(50).m_nTicket, 18);
    EXPECT_TRUE(SameRecord(history.Slot(30), OAlarmRecord{}));
    // Only the damaged slot is cleared; its neighbour is untouched.
    EXPECT_EQ(history.Slot(29).m_nTicket, 29);

    // A corrupted newest record no longer counts as the newest.
    history.Slot(17).m_nForwardComp = 1;
    // With slot 17 cleared, slot 16 (5480) is now the newest, so the write position moves back to
    // 17.
    history.Validate();
    EXPECT_EQ(history.WritePosition(), 17);

    OAlarmHistory empty;
    // A ring with no records leaves the write position at slot 0.
    empty.Validate();
    EXPECT_EQ(empty.WritePosition(), 0);
}

// ---- the alarm status table --------------------------------------------------------------------

TEST(OAlarmStatusTableTest, Lines)
{
    // alarms is the instantaneous word and latched the latched word; lines are the expected texts
    // of column 0, top to bottom.
    struct Case
    {
        const char* what;
        uint32_t alarms, latched;
        Strings lines;
    };
    // Bits 15, 16, 17 and 30 (0x40038000) are dropped from the latched word only. "No alarms"
    // appears only when both words are 0, so a latched word holding only excluded bits gives an
    // empty table. Instantaneous lines come first, each group in ascending bit order.
    const Case cases[] = {
        {"nothing set", 0, 0, {"No alarms"}},
        {"instantaneous batch end is listed", 1u << 30, 0, {"Instantaneous Batch End"}},
        {"latched batch end is not", 0, 1u << 30, {}},
        {"the whole exclusion mask", 0, 0x40038000u, {}},
        {"instantaneous first, bit 0 up; latched outside the mask",
         (1u << 31) | 1u,
         (1u << 1) | (1u << 15) | (1u << 16) | (1u << 17) | (1u << 24) | (1u << 30),
         {"Instantaneous Missing Pulse A", "Instantaneous Future ", "Latched Missing Pulse B",
          "Latched EPROM CRC failure"}},
        {"excluded bits still list as instantaneous",
         1u << 16,
         0,
         {"Instantaneous Weights and Measures Mode"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ORptReport report;
        AddAlarmStatusTable(report, c.alarms, c.latched, false);
        ASSERT_EQ(report.GetTableCount(), 1);
        const ORptTable& table = *report.GetTable(0);
        EXPECT_EQ(table.GetCaption(), "Alarm Status");
        EXPECT_EQ(table.GetTopMargin(), 3);
        EXPECT_EQ(table.GetFooter(), "");
        EXPECT_EQ(ColumnTexts(table, 0), c.lines);
        EXPECT_EQ(table.LabelWidth(), 0);
        // A table with no lines may have no column, so alignment is checked only when one exists.
        if (table.GetColumnCount() > 0)
        {
            EXPECT_EQ(table.GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);
        }
    }
    ORptReport report;
    // Passing true ends the table with a form feed, which the report uses as a page break.
    AddAlarmStatusTable(report, 0, 0, true);
    EXPECT_EQ(report.GetTable(0)->GetFooter(), "\f");
}

// ---- retrieval and report against a scripted unit ----------------------------------------------

constexpr uint32_t kBaseTime = 1709647200; // 03/05/24 14:00:00 on the unit's calendar

// The record the scripted unit holds for request code c (1 the newest).
OAlarmRecord UnitRecord(int c)
{
    OAlarmRecord r;
    r.m_nTicket = uint16_t(1000 + c);
    // Code 1 is stamped 50 minutes after kBaseTime and code 50 one minute after, so higher codes
    // are older. Code 1 prints as 14:50:00.
    r.m_tTime.m_nSeconds = kBaseTime + uint32_t(51 - c) * 60;
    r.m_nForwardRaw = uint32_t(c * 10 + 1);
    r.m_nForwardComp = uint32_t(c * 10 + 2);
    r.m_nReverseRaw = uint32_t(c * 10 + 3);
    r.m_nReverseComp = 4000000000u;
    // Only code 3 runs in reverse; it shows as "Reverse" in record table 5.
    r.m_bReverse = c == 3 ? 1 : 0;
    r.m_nRawFlowRate = -12345;
    r.m_nFlowRate = 99;
    r.m_nFrequency = 100000;
    // Code 1 sets batch end and bit 0 instantaneous; of its latched bits 30, 16 and 1, only bit 1
    // lies outside the exclusion mask. Code 2 has no alarms, and the other codes set the single
    // bit c % 14.
    if (c == 1)
    {
        r.m_dwAlarms = (1u << 30) | 1u;
        r.m_dwLatchedAlarms = (1u << 30) | (1u << 16) | (1u << 1);
    }
    else if (c != 2)
    {
        r.m_dwAlarms = 1u << (c % 14);
    }
    return r;
}

class OAlarmHistoryPeerTest : public OModbusFixture
{
protected:
    // The unit puts the requested record into its registers and clears the
    // code, except for the codes in m_stuck, which it never acknowledges.
    void ServeRecords()
    {
        // The unit's own reply is built first. Then a write to the request address with a code
        // other than 0 or m_nStuckCode loads that code's record and clears the code, which
        // acknowledges the request.
        m_peer.m_Handler = [this](const OPeerRequest& req)
        {
            std::optional<OPeerReply> reply = m_peer.UnitReply(req);
            OPresentValues& pv = m_peer.m_Images.m_PresentValues;
            if (req.m_nFunction == 16 && req.m_nStart == OAlarmHistory::kRequestAddress &&
                pv.m_nAlarmRequest != 0 && pv.m_nAlarmRequest != m_nStuckCode)
            {
                pv.m_AlarmHistory = UnitRecord(pv.m_nAlarmRequest);
                pv.m_nAlarmRequest = 0;
            }
            return reply;
        };
        m_peer.Start();
        OpenLine(MODBUS_RTU);
    }
    // 0 sticks nothing, since the handler already ignores code 0.
    int m_nStuckCode = 0;
};

TEST_F(OAlarmHistoryPeerTest, ReportOfFiftyRecords)
{
    std::strcpy(TestUnit().Images().m_Config.m_General.m_szCompanyName, "Quillon");
    std::strcpy(TestUnit().Images().m_Config.m_General.m_szMeterLocation, "Dock 4");
    std::strcpy(TestUnit().Images().m_Config.m_General.m_szMeterId, "MTR-7");
    TestUnit().Images().m_Config.m_Communication.m_nUnitId = 1;
    ServeRecords();
    // A non-zero abort count on entry must be back at 0 once the report is built.
    g_App.SetAbortCount(3);
    OProgressDlgRecorder recorder;
    OAlarmHistory history;
    ORptReport report;
    ASSERT_TRUE(history.BuildReport(TestUnit(), report));

    // The progress window: texts, range, fixed buttons, one position per record.
    const OProgressRecord& p = recorder.m_record;
    EXPECT_EQ(p.m_nCreated, 1);
    EXPECT_EQ(p.m_nDestroyed, 1);
    EXPECT_TRUE(p.m_bShown);
    EXPECT_EQ(p.m_strCaption, "Downloading");
    EXPECT_EQ(p.m_strMessage, "Retrieving alarm history.\nPlease wait.");
    EXPECT_EQ(p.m_strOk, "Ok");
    EXPECT_EQ(p.m_strCancel, "Cancel");
    // The range covers one step per record, and each record advances the position by one.
    EXPECT_EQ(p.m_nLow, 1);
    EXPECT_EQ(p.m_nHigh, 50);
    // Ok is hidden and Cancel disabled, so the download cannot be interrupted from the window.
    EXPECT_EQ(p.m_nOkFlags, PROGRESS_BUTTON_HIDE);
    EXPECT_EQ(p.m_nCancelFlags, PROGRESS_BUTTON_DISABLE);
    std::vector<int> positions(50);
    for (int i = 0; i < 50; ++i)
        positions[i] = i + 1;
    EXPECT_EQ(p.m_positions, positions);
    EXPECT_EQ(g_App.AbortCount(), 0);
    EXPECT_TRUE(m_ui.ShownOfKind("message").empty());

    // Identification, then a record table and a status table for each record.
    ASSERT_EQ(report.GetTableCount(), 101);
    const ORptTable& id = *report.GetTable(0);
    EXPECT_EQ(id.GetCaption(), "Identification");
    EXPECT_EQ(id.GetTopMargin(), 3);
    EXPECT_EQ(ColumnTexts(id, 0), (Strings{"Quillon", "Dock 4", "MTR-7", "1"}));
    EXPECT_EQ(id.GetColumn(0)->GetAlignment(), RPT_ALIGN_LEFT);
    for (int k = 1; k <= 50; ++k)
    {
        SCOPED_TRACE(k);
        // Record k's tables sit at 2k - 1 and 2k; for k = 50 that is 99 and 100.
        const ORptTable& record = *report.GetTable(2 * k - 1);
        const ORptTable& status = *report.GetTable(2 * k);
        EXPECT_EQ(record.GetCaption(), "Alarm Number " + std::to_string(k));
        // Only the first record table has a top margin of 2; all others have 3.
        EXPECT_EQ(record.GetTopMargin(), k == 1 ? 2 : 3);
        EXPECT_EQ(record.GetFooter(), "");
        EXPECT_EQ(CellText(record, 0, 0), std::to_string(1000 + k)); // k = 1 is the newest
        EXPECT_EQ(status.GetCaption(), "Alarm Status");
        // Every status table but the last ends a page, giving the 49 form feeds counted below.
        EXPECT_EQ(status.GetFooter(), k < 50 ? "\f" : "");
    }

    const ORptTable& first = *report.GetTable(1);
    EXPECT_EQ(RowLabels(first), (Strings{"Ticket Number:", "Start Time:", "Forward Raw Pulses:",
                                         "Forward Compensated Pulses:", "Reverse Raw Pulses:",
                                         "Reverse Compensated Pulses:", "Direction:", "Flow Rate:",
                                         "Compensated Flow Rate:", "Frequency:"}));
    // Traced from code 1: pulses 11, 12, 13 and 4000000000 printed unsigned. Raw flow -12345 shows
    // as -123.45 and flow 99 as 0.99, both with two decimals, and frequency 100000 shows as
    // 1000.00.
    EXPECT_EQ(ColumnTexts(first, 0),
              (Strings{"1001", "03/05/24, 14:50:00", "11", "12", "13", "4000000000", "Forward",
                       "-123.45", "0.99", "1000.00"}));
    EXPECT_EQ(first.GetColumn(0)->GetAlignment(), RPT_ALIGN_RIGHT);
    // Record 1's latched bits 30 and 16 fall in the exclusion mask, leaving only missing pulse B.
    EXPECT_EQ(ColumnTexts(*report.GetTable(2), 0),
              (Strings{"Instantaneous Missing Pulse A", "Instantaneous Batch End",
                       "Latched Missing Pulse B"}));
    // Table 4 is record 2's status table, and code 2 carries no alarms.
    EXPECT_EQ(ColumnTexts(*report.GetTable(4), 0), (Strings{"No alarms"}));
    // Table 5 is record 3's record table; row 6 is Direction.
    EXPECT_EQ(CellText(*report.GetTable(5), 0, 6), "Reverse");

    // The printed report: one page per record, the last without a break after it.
    std::string text;
    report.RenderTo(text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 49);
}

TEST_F(OAlarmHistoryPeerTest, AUnitThatNeverClearsTheCodeStillYieldsTheRecord)
{
    // Retrieval asks for the oldest record first, so code 50 is the first write.
    m_nStuckCode = 50; // the first request
    // The registers already hold record 77, which is all the stuck request can read.
    OAlarmRecord held = UnitRecord(77);
    m_peer.m_Images.m_PresentValues.m_AlarmHistory = held;
    ServeRecords();
    const int64_t start = m_clock.NowMs();
    OAlarmHistory history;
    ASSERT_TRUE(history.Retrieve(TestUnit(), nullptr));

    // 100 reads after the first request, one after every other.
    std::vector<int> readsAfterWrite;
    for (const OPeerRequest& req : m_peer.Requests())
    {
        if (req.m_nFunction == 16)
        {
            EXPECT_EQ(req.m_nStart, 5650);
            EXPECT_EQ(req.m_nCount, 1);
            readsAfterWrite.push_back(0);
        }
        else if (!readsAfterWrite.empty())
        {
            EXPECT_EQ(req.m_nStart, 5650);
            EXPECT_EQ(req.m_nCount, 32);
            ++readsAfterWrite.back();
        }
    }
    ASSERT_EQ(readsAfterWrite.size(), 50u);
    // The stuck code is polled 100 times before retrieval moves on; each acknowledged code needs a
    // single read.
    EXPECT_EQ(readsAfterWrite[0], 100);
    for (size_t i = 1; i < 50; ++i)
        EXPECT_EQ(readsAfterWrite[i], 1) << i;

    // The oldest slot holds whatever the registers held.
    held.m_nCheck = OAlarmHistory::CheckValue(held);
    EXPECT_TRUE(SameRecord(history.Get(50), held));
    EXPECT_EQ(history.Get(49).m_nTicket, 1049);
    EXPECT_EQ(history.Get(1).m_nTicket, 1001);
    // Every wait went through the clock: 100 ms before each request and each read.
    EXPECT_GE(m_clock.NowMs() - start, int64_t(50 + 100 + 49) * 100);
}

// ---- retrieval against the simulated unit ------------------------------------------------------

class OAlarmHistorySimTest : public OSimLineFixture
{
};

TEST_F(OAlarmHistorySimTest, AllFiftyRecordsInOrder)
{
    StartLine();
    std::vector<OAlarmRecord> before;
    // Snapshot taken before retrieval, so a record the unit adds meanwhile can be detected below.
    for (int k = 1; k <= 50; ++k)
        before.push_back(m_pUnit->AlarmRecord(k));
    OProgressDlgRecorder recorder;
    OAlarmHistory history;
    ASSERT_TRUE(history.Retrieve(TestUnit(), nullptr));
    for (int k = 1; k <= 50; ++k)
    {
        OAlarmRecord expected = m_pUnit->AlarmRecord(k);
        ASSERT_TRUE(SameRecord(expected, before[k - 1]))
            << "the simulated unit made a new alarm record during the retrieval";
        // The unit's record carries no check value; Store computes one, so the expectation must
        // carry it too.
        expected.m_nCheck = OAlarmHistory::CheckValue(expected);
        EXPECT_TRUE(SameRecord(history.Get(k), expected)) << "k = " << k;
    }
    EXPECT_NE(history.Get(1).m_tTime.m_nSeconds, 0u);
    // k = 1 must be the newest, so its time must be later than that of k = 50.
    EXPECT_GT(history.Get(1).m_tTime.m_nSeconds, history.Get(50).m_tTime.m_nSeconds);
}

TEST_F(OAlarmHistorySimTest, AUnitThatStopsAnsweringAfterTwentyRecordsGivesNoReport)
{
    // Each record takes a request and one read. Once the 40th request has
    // been answered, the master's next pause (before the 21st request) stops
    // the server, on the test's own thread.
    StartLine();
    bool stopped = false;
    // Runs before each pause on the test clock. Twenty records at one request and one read each
    // make 40 requests; after that the server stops and the line goes silent.
    m_clock.m_pfnBeforeSleep = [&]
    {
        if (!stopped && m_server.Stats().m_nRequests >= 40)
        {
            m_server.Stop();
            m_clock.m_bSilentLine = true;
            stopped = true;
        }
    };
    OProgressDlgRecorder recorder;
    OAlarmHistory history;
    ORptReport report;
    // A failed retrieval returns false and adds no table at all to the report.
    EXPECT_FALSE(history.BuildReport(TestUnit(), report));
    m_clock.m_pfnBeforeSleep = nullptr;

    EXPECT_TRUE(stopped);
    EXPECT_EQ(m_server.Stats().m_nRequests, 40u);
    EXPECT_EQ(report.GetTableCount(), 0);
    std::string text;
    report.RenderTo(text);
    // Even an empty report renders a line break followed by ten spaces.
    EXPECT_EQ(text, "\r\n" + std::string(10, ' '));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_strText, "Alarm history load failed.\nCannot display alarm history.");
    EXPECT_EQ(messages[0].m_strCaption, "VORN");
    EXPECT_EQ(messages[0].m_nFlags, MB_OK | MB_ICONERROR);
    // Besides the error message, the connect window appears once and the unit is left offline.
    EXPECT_EQ(m_ui.ShownOfKind("connect").size(), 1u);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
    // The 21st request failed; its slot still took what the registers held.
    std::vector<int> positions(21);
    for (int i = 0; i < 21; ++i)
        positions[i] = i + 1;
    EXPECT_EQ(recorder.m_record.m_positions, positions);
    EXPECT_EQ(recorder.m_record.m_nDestroyed, 1);
}

} // namespace
