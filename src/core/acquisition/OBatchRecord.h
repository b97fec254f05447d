#pragma once
#include "acquisition/OTimeValue.h"
#include <cstdint>

// One completed batch (registers 5611..5644). The current batch begins with
// the same layout. Explicit padding keeps the record free of indeterminate
// bytes, so the check value over its bytes is repeatable.
struct OBatchRecord
{
    uint16_t m_nTicket = 0;
    uint16_t m_nPad0 = 0;
    OTimeValue m_tStart;
    OTimeValue m_tEnd;
    uint32_t m_nForwardRaw = 0;
    uint32_t m_nForwardComp = 0;
    uint32_t m_nReverseRaw = 0;
    uint32_t m_nReverseComp = 0;
    uint32_t m_dwAlarms = 0;
    uint32_t m_dwLatchedAlarms = 0;
    int32_t m_bReverse = 0;
    float m_fAvgRawFlow = 0;
    float m_fAvgCompFlow = 0;
    float m_fAvgTemperature = 0;
    float m_fAvgViscosity = 0;
    float m_fAvgDensity = 0;
    uint16_t m_nCheck = 0; // CRC-16 over the bytes before this member
    uint16_t m_nPad1 = 0;
};
static_assert(sizeof(OBatchRecord) == 72, "batch record must have no hidden padding");
