#pragma once
#include "acquisition/OBatchRecord.h"
#include <cstdint>

// The batch in progress. Its first part is laid out as a batch history record.
struct OCurrentBatch
{
    OBatchRecord m_Batch;            // 5151..5343; m_nCheck is not filled from the unit
    int32_t m_nForwardTotal = 0;     // 5161, forward cumulative pulse total
    int32_t m_nForwardCompTotal = 0; // 5169
    int32_t m_nReverseTotal = 0;     // 5163
    int32_t m_nReverseCompTotal = 0; // 5171
    int32_t m_nSpare[12] = {};       // not filled from the unit
    int16_t m_nSpare2 = 0;           // not filled from the unit
    int16_t m_nResetCounts = 0;      // 5802
    int16_t m_nResetProcessId = 0;   // 5800
    int16_t m_nPad0 = 0;
    int32_t m_bDebugTesting = 0; // 5804
};
