/*
 * Keeps the unit's last 50 batch records in a ring and reads them back and reports them. Store
 * seals each slot with a Modbus CRC so that Validate, at start-up, can clear damaged slots and put
 * the write position after the newest end time. Get counts back from the write position, so the
 * order of the Store calls decides each record's age. Retrieve runs the shared request-code
 * handshake and stores each record as it is read into the present-values image. BuildReport
 * retrieves with polling paused, then writes one table per record, newest first, each followed by
 * an alarm-status table.
 */
#include "acquisition/OBatchHistory.h"

#include "acquisition/OAlarmHistory.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "comm/ModbusChecks.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/Units.h"
#include "display/OPresentValuesForm.h"
#include "report/ORptReport.h"

#include <cassert>
#include <cstddef>

// ---- the ring ----------------------------------------------------------------------------------

uint16_t OBatchHistory::CheckValue(const OBatchRecord& record)
{
    // The CRC covers only the bytes before m_nCheck, so the check value and the pad after it are
    // left out of their own sum.
    return ModbusCrc(reinterpret_cast<const uint8_t*>(&record), offsetof(OBatchRecord, m_nCheck));
}

bool OBatchHistory::IsIntact(const OBatchRecord& record)
{
    // Because Store writes the check bytes in wire order and zeroes the pad, any slot Store wrote
    // gives 0 here; a damaged byte gives some other value.
    return ModbusCrc(reinterpret_cast<const uint8_t*>(&record), sizeof record) == 0;
}

void OBatchHistory::Store(const OUnitSession& unit)
{
    Store(unit.Images().m_PresentValues.m_BatchHistory);
}

void OBatchHistory::Store(const OBatchRecord& record)
{
    // The write position always holds the oldest slot, so a full ring overwrites its oldest
    // record.
    OBatchRecord& slot = m_Slots[m_nWritePos];
    slot = record;
    // The check value is stored high byte first, which puts the CRC's low
    // byte first as on the wire: the CRC over the whole slot is then 0, on
    // any byte order. The bytes after it stay 0 so they keep it 0.
    const uint16_t crc = CheckValue(slot);
    auto* check = reinterpret_cast<uint8_t*>(&slot.m_nCheck);
    check[0] = static_cast<uint8_t>(crc >> 8);
    check[1] = static_cast<uint8_t>(crc & 0xFF);
    slot.m_nPad1 = 0;
    m_nWritePos = Wrap(m_nWritePos + 1);
}

OBatchRecord OBatchHistory::Get(int k) const
{
    if (k < 1)
        k = 1;
    if (k > kRecords)
        k = kRecords;
    // Counts back from the write position. With position 3, k = 1 reads slot 2 and k = 5 reads
    // Wrap(-2) = 48.
    return m_Slots[Wrap(m_nWritePos - k)];
}

void OBatchHistory::Validate()
{
    // -1 makes an empty or all-cleared ring give Wrap(0) = 0 at the end.
    int newest = -1;
    uint32_t latest = 0;
    for (int i = 0; i < kRecords; ++i)
    {
        OBatchRecord& slot = m_Slots[i];
        // A cleared slot has end time 0, so it can never be taken as the newest.
        if (!IsIntact(slot))
            slot = OBatchRecord{};
        // The first of equal times wins; an empty ring keeps position 0.
        if (slot.m_tEnd.m_nSeconds > latest)
        {
            latest = slot.m_tEnd.m_nSeconds;
            newest = i;
        }
    }
    m_nWritePos = Wrap(newest + 1);
}

// ---- retrieval ---------------------------------------------------------------------------------

bool OBatchHistory::Retrieve(OUnitSession& unit, OProgress* pProgress)
{
    // The lambda runs once for each record read, so Store receives them in the order the unit
    // delivers them.
    return RetrieveHistoryRecords(
        unit, unit.Images().m_PresentValues.m_nBatchRequest, kRequestAddress, kReadCount,
        [this, &unit] { Store(unit); }, pProgress);
}

// ---- report ------------------------------------------------------------------------------------

bool OBatchHistory::BuildReport(OUnitSession& unit, ORptReport& report)
{
    g_App.SetAbortCount(0);
    bool ok;
    {
        // The pause lasts only for this block, so polling resumes before the failure message is
        // shown or the report is built.
        OPollingPause pause(unit);
        ok = RetrieveWithProgress(kProgressMessage,
                                  [this, &unit](OProgress* p) { return Retrieve(unit, p); });
    }
    if (!ok)
    {
        ShowHistoryFailure(kFailedMessage);
        return false;
    }

    AddHistoryIdentificationTable(unit, report);

    // Unit texts, taken once from the configuration.
    const OConfigImage& config = unit.Images().m_Config;
    const OCfgGeneral& g = config.m_General;
    // Each index is checked against the size of its name table (5, 2 and 7 entries), and an index
    // outside it gives an empty name.
    const std::string flowUnit =
        StrPrintf("%s/%s", g.m_nUnitVolume < 5 ? g_strVolumeUnitNames[g.m_nUnitVolume] : "",
                  g.m_nUnitTime < 2 ? g_strTimeUnitNames[g.m_nUnitTime] : "");
    const int tempUnit = TemperatureUnit(config);
    const std::string tempLabel = TemperatureSymbol(tempUnit);
    const std::string densityUnit =
        g.m_nUnitDensity < 7 ? g_strDensityUnitNames[g.m_nUnitDensity] : "";

    // k = 1 is the newest record, so the report lists the records newest first.
    for (int k = 1; k <= kRecords; ++k)
    {
        const OBatchRecord r = Get(k);
        ORptTitledTable* table =
            report.GetTable(report.AddTable(StrPrintf("Batch Number %d", k), ""));
        assert(table);
        table->SetTopMargin(k == 1 ? 2 : 3);
        int row = 0;
        for (const char* label :
             {"Ticket Number", "Start Time", "End Time", "Forward Raw Pulses",
              "Forward Compensated Pulses", "Reverse Raw Pulses", "Reverse Compensated Pulses",
              "Direction", "Average Raw Flow Rate", "Average Compensated Flow Rate",
              "Average Temperature", "Average Kinematic Viscosity", "Average Density"})
            table->SetRowLabel(row++, label);
        // The values go into column 0 in the order of the labels, one row each.
        table->AddString(0, StrPrintf("%u", r.m_nTicket));
        table->AddString(0, HistoryDateTime(r.m_tStart.m_nSeconds));
        table->AddString(0, HistoryDateTime(r.m_tEnd.m_nSeconds));
        table->AddString(0, StrPrintf("%u", r.m_nForwardRaw));
        table->AddString(0, StrPrintf("%u", r.m_nForwardComp));
        table->AddString(0, StrPrintf("%u", r.m_nReverseRaw));
        table->AddString(0, StrPrintf("%u", r.m_nReverseComp));
        table->AddString(0, HistoryDirectionName(r.m_bReverse));
        table->AddString(0, StrPrintf("%.2f ", static_cast<double>(r.m_fAvgRawFlow)));
        table->AddString(0, StrPrintf("%.2f ", static_cast<double>(r.m_fAvgCompFlow)));
        table->AddString(0, StrPrintf("%.1f  ", static_cast<double>(TemperatureFromBase(
                                                    r.m_fAvgTemperature, tempUnit))));
        table->AddString(0, StrPrintf("%.3f", static_cast<double>(r.m_fAvgViscosity)));
        table->AddString(0, FormatDensity(config, r.m_fAvgDensity));
        table->SetColumnAlignment(0, RPT_ALIGN_RIGHT);
        // The units stand beside their values only.
        table->SetString(1, 8, flowUnit);
        table->SetString(1, 9, flowUnit);
        table->SetString(1, 10, tempLabel);
        table->SetString(1, 11, "cSt");
        table->SetString(1, 12, densityUnit);
        // The last argument is false only for the final record, k = 50.
        AddAlarmStatusTable(report, r.m_dwAlarms, r.m_dwLatchedAlarms, k < kRecords);
    }
    return true;
}
