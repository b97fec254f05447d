#pragma once
#include "acquisition/OTimeValue.h"
#include <cstdint>

// Diagnostic counters. The unit fills only the count (third value) of
// records 9 to 12; the rest is carried along unchanged.
struct OCounterRecord
{
    OTimeValue m_tTime;
    uint32_t m_nValues[15] = {};
};

struct OCounterBlock
{
    static constexpr int kRecords = 14;
    static constexpr int kCountSlot = 2;
    // Records 9..12, counted from 1.
    static constexpr int kPulseA = 8, kPulseB = 9, kOutputOne = 10, kOutputTwo = 11;

    OCounterRecord m_Records[kRecords];

    uint32_t& Count(int record) { return m_Records[record].m_nValues[kCountSlot]; }
    uint32_t Count(int record) const { return m_Records[record].m_nValues[kCountSlot]; }
};
