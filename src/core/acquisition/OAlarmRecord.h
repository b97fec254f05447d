#pragma once
#include "acquisition/OTimeValue.h"
#include <cstdint>

// One alarm event from the unit's alarm history (registers 5651..5681).
struct OAlarmRecord
{
    uint16_t m_nTicket = 0;
    uint16_t m_nPad0 = 0;
    OTimeValue m_tTime;
    uint32_t m_nForwardRaw = 0;
    uint32_t m_nForwardComp = 0;
    uint32_t m_nReverseRaw = 0;
    uint32_t m_nReverseComp = 0;
    uint32_t m_dwAlarms = 0;
    uint32_t m_dwLatchedAlarms = 0;
    int32_t m_bReverse = 0;
    int32_t m_nRawFlowRate = 0; // hundredths
    int32_t m_nFlowRate = 0;    // hundredths
    int32_t m_nFrequency = 0;   // hundredths of a hertz
    uint16_t m_nCheck = 0;      // 16-bit sum of the bytes before this member
    uint16_t m_nPad1 = 0;
};
static_assert(sizeof(OAlarmRecord) == 56, "alarm record must have no hidden padding");
