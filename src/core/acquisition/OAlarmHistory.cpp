/*
 * Keeps the unit's last 50 alarm records in a memory ring, fetches them one at a time through a
 * request-code handshake, and prints them as a report. Store writes at the write position with a
 * byte-sum check value and advances it, Get counts backwards from that position so k = 1 is the
 * slot written last, and Validate rebuilds the position from the time stamps. Retrieve asks for
 * codes 50 down to 1, so the newest record is stored last and Get(1) returns it. BuildReport
 * retrieves under a progress window, then adds an identification table and two tables per record.
 */
#include "acquisition/OAlarmHistory.h"

#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigNames.h"
#include "config/OImages.h"
#include "config/Units.h"
#include "report/ORptReport.h"
#include "ui/OProgressDlg.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace
{

// Together with kMaxReads a request waits at most about 100 × 100 ms, some ten seconds, for the
// unit to clear the code before its record is taken anyway.
constexpr int kPauseMs = 100;  // before each request and between reads
constexpr int kMaxReads = 100; // reads per request while the code stands

} // namespace

// ---- the ring ----------------------------------------------------------------------------------

uint16_t OAlarmHistory::CheckValue(const OAlarmRecord& record)
{
    // The sum runs over the raw bytes of the object up to m_nCheck, any padding included, so
    // records are compared byte for byte and not field by field.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    uint16_t sum = 0;
    // Each addition is cut back to 16 bits, so the sum wraps modulo 65536: bytes 200, 100 and 1
    // give 301, and 65535 plus 2 gives 1.
    for (size_t i = 0; i < offsetof(OAlarmRecord, m_nCheck); ++i)
        sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

void OAlarmHistory::Store(const OUnitSession& unit)
{
    Store(unit.Images().m_PresentValues.m_AlarmHistory);
}

void OAlarmHistory::Store(const OAlarmRecord& record)
{
    OAlarmRecord& slot = m_Slots[m_nWritePos];
    slot = record;
    // The check is computed on the copy in the slot after the assignment, so it covers exactly the
    // bytes stored there.
    slot.m_nCheck = CheckValue(slot);
    // Wrap turns position 49 + 1 into 0, so the 51st record overwrites the first.
    m_nWritePos = Wrap(m_nWritePos + 1);
}

OAlarmRecord OAlarmHistory::Get(int k)
{
    // Out-of-range k is clamped, not refused: Get(0) returns the newest record and Get(60) the
    // oldest.
    if (k < 1)
        k = 1;
    if (k > kRecords)
        k = kRecords;
    // The slot written last is just before the write position: with position 3, k = 1 reads slot 2
    // and k = 4 reads Wrap(-1) = 49.
    OAlarmRecord& slot = m_Slots[Wrap(m_nWritePos - k)];
    if (slot.m_nCheck != CheckValue(slot))
        slot = OAlarmRecord{};
    return slot;
}

void OAlarmHistory::Validate()
{
    // With -1 as the start value a ring whose times are all 0 ends with position Wrap(0) = 0.
    int newest = -1;
    uint32_t latest = 0;
    for (int i = 0; i < kRecords; ++i)
    {
        OAlarmRecord& slot = m_Slots[i];
        if (slot.m_nCheck != CheckValue(slot))
            slot = OAlarmRecord{};
        // The first of equal times wins; an empty ring keeps position 0.
        if (slot.m_tTime.m_nSeconds > latest)
        {
            latest = slot.m_tTime.m_nSeconds;
            newest = i;
        }
    }
    // The next write goes after the newest slot: newest 49 gives Wrap(50) = 0.
    m_nWritePos = Wrap(newest + 1);
}

// ---- retrieval ---------------------------------------------------------------------------------

bool RetrieveHistoryRecords(OUnitSession& unit, int16_t& requestCode, int requestAddress,
                            int readCount, const std::function<void()>& store, OProgress* pProgress)
{
    // The line state is checked before every request, so a lost line stops the loop without the
    // remaining requests.
    auto online = [&unit] { return unit.IsOnline(); };
    unit.Line().EnsureOpen(unit);
    int i = 1;
    // Codes run 50, 49 ... 1 (51 - i), oldest first, so each store pushes older records back and
    // the newest ends at k = 1.
    for (; i <= OAlarmHistory::kRecords && online(); ++i)
    {
        RequestHistoryRecord(unit, requestCode, requestAddress, readCount,
                             OAlarmHistory::kRecords + 1 - i);
        store();
        if (pProgress)
            pProgress->SetPos(i);
    }
    // A line lost during the last request leaves that record unread: that is
    // a failure too, not a report with a stale newest record.
    return i > OAlarmHistory::kRecords && online();
}

bool RequestHistoryRecord(OUnitSession& unit, int16_t& requestCode, int requestAddress,
                          int readCount, int code)
{
    // The code is set in requestCode before the one-register write at requestAddress, and the loop
    // below watches that same variable.
    requestCode = static_cast<int16_t>(code);
    Clock().SleepMs(kPauseMs);
    unit.Line().WriteRegisters(unit, requestAddress, 1);
    // The unit clears the code once the record is in its registers.
    for (int n = 0; n < kMaxReads && requestCode != 0 && unit.IsOnline(); ++n)
    {
        Clock().SleepMs(kPauseMs);
        unit.Line().ReadRegisters(unit, requestAddress, readCount);
    }
    // A record is known to be the one asked for only when the code was cleared and the line is
    // still up.
    return requestCode == 0 && unit.IsOnline();
}

bool RetrieveWithProgress(const std::string& message,
                          const std::function<bool(OProgress*)>& retrieve)
{
    std::unique_ptr<OProgressDlg> dlg = CreateProgressDlg();
    // The button texts are set, but the range call below hides the first button and disables the
    // second.
    dlg->SetTexts("Downloading", message, "Ok", "Cancel");
    // The retrieval cannot be cancelled.
    dlg->SetRange(1, OAlarmHistory::kRecords, PROGRESS_BUTTON_HIDE, PROGRESS_BUTTON_DISABLE);
    dlg->Show();
    g_App.SetAbortCount(0);
    // The window lives in the unique_ptr and is destroyed when this returns, whatever retrieve
    // returned.
    return retrieve(dlg.get());
}

void ShowHistoryFailure(const std::string& message)
{
    UI().MessageBox(message, "VORN", MB_OK | MB_ICONERROR);
}

bool OAlarmHistory::Retrieve(OUnitSession& unit, OProgress* pProgress)
{
    return RetrieveHistoryRecords(
        unit, unit.Images().m_PresentValues.m_nAlarmRequest, kRequestAddress, kReadCount,
        [this, &unit] { Store(unit); }, pProgress);
}

// ---- report ------------------------------------------------------------------------------------

const char* HistoryDirectionName(int32_t direction)
{
    return direction == 1 ? "Reverse" : "Forward";
}

std::string HistoryDateTime(uint32_t seconds)
{
    return FormatDate(seconds) + ", " + FormatTime(seconds);
}

void AddHistoryIdentificationTable(const OUnitSession& unit, ORptReport& report)
{
    const OConfigImage& config = unit.Images().m_Config;
    // The table is given a title, an empty footer and a top margin of 3.
    ORptTitledTable& table = AppendTable(report, "Identification", "", 3);
    table.SetRowLabel(0, "Company Name");
    table.SetRowLabel(1, "Meter Location");
    table.SetRowLabel(2, "Meter ID");
    table.SetRowLabel(3, "Unit ID");
    // The four values go into column 0 in the order of the row labels above, one row each.
    table.AddString(0, config.m_General.m_szCompanyName.Str());
    table.AddString(0, config.m_General.m_szMeterLocation.Str());
    table.AddString(0, config.m_General.m_szMeterId.Str());
    table.AddString(0, StrPrintf("%d", config.m_Communication.m_nUnitId));
    table.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

void AddAlarmStatusTable(ORptReport& report, uint32_t alarms, uint32_t latched, bool pageBreak)
{
    ORptTitledTable& table = AppendTable(report, "Alarm Status", pageBreak ? "\f" : "", 3);
    // Only when both words are 0 does the table say "No alarms"; one set bit of either word skips
    // that line.
    if (alarms == 0 && latched == 0)
    {
        table.AddString(0, "No alarms");
    }
    else
    {
        // Every one of the 32 bits of alarms gets its own line from g_szAlarmBitNames.
        for (int bit = 0; bit < 32; ++bit)
            if (alarms & (1u << bit))
                table.AddString(0, StrPrintf("Instantaneous %s", g_szAlarmBitNames[bit]));
        // The excluded latched bits are removed before listing: latched 0x8000 alone lists
        // nothing, yet it is non-zero, so "No alarms" is not printed either.
        const uint32_t listed = latched & ~kLatchedAlarmExclusionMask;
        for (int bit = 0; bit < 32; ++bit)
            if (listed & (1u << bit))
                table.AddString(0, StrPrintf("Latched %s", g_szAlarmBitNames[bit]));
    }
    // Only latched bits of the exclusion mask: the table stays without lines.
    if (table.GetColumnCount() > 0)
        table.SetColumnAlignment(0, RPT_ALIGN_LEFT);
}

bool OAlarmHistory::BuildReport(OUnitSession& unit, ORptReport& report)
{
    // The tables are added only after a full retrieval, so a failed one leaves the report as it
    // was given.
    if (!RetrieveWithProgress(kProgressMessage,
                              [this, &unit](OProgress* p) { return Retrieve(unit, p); }))
    {
        ShowHistoryFailure(kFailedMessage);
        return false;
    }

    AddHistoryIdentificationTable(unit, report);
    // The records are printed newest first: k = 1 is the record stored last.
    for (int k = 1; k <= kRecords; ++k)
    {
        const OAlarmRecord r = Get(k);
        ORptTitledTable& table =
            AppendTable(report, StrPrintf("Alarm Number %d", k), "", k == 1 ? 2 : 3);
        int row = 0;
        for (const char* label :
             {"Ticket Number", "Start Time", "Forward Raw Pulses", "Forward Compensated Pulses",
              "Reverse Raw Pulses", "Reverse Compensated Pulses", "Direction", "Flow Rate",
              "Compensated Flow Rate", "Frequency"})
            table.SetRowLabel(row++, label);
        table.AddString(0, StrPrintf("%u", r.m_nTicket));
        table.AddString(0, HistoryDateTime(r.m_tTime.m_nSeconds));
        table.AddString(0, StrPrintf("%u", r.m_nForwardRaw));
        table.AddString(0, StrPrintf("%u", r.m_nForwardComp));
        table.AddString(0, StrPrintf("%u", r.m_nReverseRaw));
        table.AddString(0, StrPrintf("%u", r.m_nReverseComp));
        table.AddString(0, HistoryDirectionName(r.m_bReverse));
        // The rates and the frequency are held in hundredths: 12345 prints as 123.45.
        table.AddString(0, StrPrintf("%.2f", r.m_nRawFlowRate / 100.0));
        table.AddString(0, StrPrintf("%.2f", r.m_nFlowRate / 100.0));
        table.AddString(0, StrPrintf("%.2f", r.m_nFrequency / 100.0));
        // Every record's status table except the last gets the "\f" footer.
        AddAlarmStatusTable(report, r.m_dwAlarms, r.m_dwLatchedAlarms, k < kRecords);
    }
    return true;
}
