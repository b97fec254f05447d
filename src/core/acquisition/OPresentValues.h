/*
 * Holds the unit's present values, including the last history records read, which
 * OBatchHistory::Store copies from m_BatchHistory. Each field's comment gives its register
 * address. The explicit pads fill out two-byte members so that the next four-byte member starts on
 * its boundary.
 */
#pragma once
#include "acquisition/OAlarmRecord.h"
#include "acquisition/OBatchRecord.h"
#include "acquisition/OTimeValue.h"
#include <cstdint>

// Everything the unit reports besides its configuration and the current batch.
struct OPresentValues
{
    OBatchRecord m_BatchHistory; // 5611..5644, the record last read
    // Request code member passed to RetrieveHistoryRecords for the batch history handshake.
    int16_t m_nBatchRequest = 0; // 5601
    // Fills out the two-byte request code before the alarm record, which contains four-byte
    // members.
    int16_t m_nPad0 = 0;
    OAlarmRecord m_AlarmHistory; // 5651..5681, the record last read
    int16_t m_nAlarmRequest = 0; // 5650
    int16_t m_nPad1 = 0;
    // Source of the date and time in capture rows and of the poll cycle's JSON time.
    OTimeValue m_tCurrentTime;   // 5158, 5160
    OTimeValue m_tSetTime;       // 5705, 5707
    int16_t m_nPasswordMask = 0; // 5111
    int16_t m_nPad2 = 0;
    // CaptureRow and PollCycleJson divide by 100.0, so 12345 is shown as 123.45.
    int32_t m_nFlowRate = 0;          // 5181, hundredths of the flow unit
    int32_t m_nCompFlowRate = 0;      // 5183
    int32_t m_nAvgFlowRate = 0;       // 5185
    int32_t m_nAvgCompFlowRate = 0;   // 5187
    int32_t m_nFrequency = 0;         // 5193, uncompensated meter frequency
    float m_fFrequency = 0;           // 5199
    float m_fCorrectedKFactor = 0;    // 5460
    float m_fQualityFactor = 0;       // 5313
    float m_fDynamicViscosity = 0;    // 5315
    float m_fDensity = 0;             // 5317
    int32_t m_nViscosity2DP = 0;      // 5211
    int32_t m_nTemperature2DP = 0;    // 5213
    // Used by the capture file and JSON only when compensation is on; otherwise they report 0.
    float m_fViscosity = 0;           // 5319
    float m_fTemperature = 0;         // 5321
    // Divides the configured K-factor in the capture file and JSON; 0 there gives a K-factor of 0.
    float m_fViscosityCorrection = 0; // 5323
    double m_dReynolds = 0;           // 5331
    double m_dReFault = 0;            // 5448
    double m_dReLow = 0;              // 5452
    double m_dReHigh = 0;             // 5456
    double m_dTempConstA = 0;         // 5432
    double m_dTempConstB = 0;         // 5436
    int32_t m_bStatusOutput[2] = {};  // 5124, 5125
    int32_t m_bStatusInput[3] = {};   // 5121..5123
    int32_t m_nTa = 0;                // 5309, microseconds
    int32_t m_nTb = 0;                // 5311, microseconds
    float m_f4To20Input = 0;          // 5325
    float m_f4To20Output[2] = {};     // 5327, 5329
    uint32_t m_nInterface = 0;        // 5683
    int16_t m_nResetSource = 0;       // 5801
    // Fills out the two-byte reset source so that the next four-byte member starts on its
    // boundary.
    int16_t m_nPad3 = 0;
    uint32_t m_nEepromState = 0;       // 5803
    float m_fForwardVolume = 0;        // 5345 (firmware 3.00 and later)
    float m_fReverseVolume = 0;        // 5347 (firmware 3.00 and later)
    int32_t m_bTotalizerRestart = 0;   // 5700
    int32_t m_bResetLatchedAlarms = 0; // 5701
    int32_t m_bEndBatch = 0;           // 5702
    int32_t m_bWMWriteProtect = 0;     // 5198
    int32_t m_bWMKeyInput = 0;         // 5197
    int32_t m_bQuadratureReverse = 0;  // 5192
    int32_t m_bReadRtc = 0;            // 5703
    int32_t m_bSetRtc = 0;             // 5704
    int32_t m_bSerialOnly = 0;         // 5196
    int32_t m_bNoFlow = 0;             // 5195
    uint32_t m_nPulseOutCounts = 0;    // 5806
    uint32_t m_nOutputFreqCounts = 0;  // 5808
    uint16_t m_nQuadSmState = 0;       // 5810
    uint16_t m_nQuadCisrState = 0;     // 5811
    uint16_t m_nQuadDesiredPos = 0;    // 5812
    // Fills out the two quadrature state words so that the four-byte count after them starts on
    // its boundary.
    uint16_t m_nPad4 = 0;
    int32_t m_nQuadNewCount = 0;     // 5813
    uint32_t m_nViscometerRange = 0; // 5708
};
