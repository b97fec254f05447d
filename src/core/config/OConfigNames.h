#pragma once
// Enumeration name lists of the configuration, by index from 0, and the 32
// alarm-bit names. The configuration report prints these.
#include <cstddef>
#include <cstdint>

extern const char* const g_szUnitVolumeNames[5];
extern const char* const g_szUnitTimeNames[2];
extern const char* const g_szUnitTemperatureNames[3];
extern const char* const g_szUnitDensityNames[7];
extern const char* const g_szUnitLengthNames[2];
extern const char* const g_szCompensationNames[4];
extern const char* const g_szBidirectionalNames[3];
extern const char* const g_szPickupCoilNames[2];
extern const char* const g_szPulseSourceNames[6];
extern const char* const g_szPulseModeNames[2];
extern const char* const g_szInputMapNames[5];
extern const char* const g_szAnalogOutputModeNames[6];
extern const char* const g_szAnalogInputModeNames[4];
extern const char* const g_szSensorTypeNames[4];
extern const char* const g_szProtocolNames[2];
extern const char* const g_szBaudRateNames[5];
extern const char* const g_szParityNames[3];
extern const char* const g_szAlarmBitNames[32];

// The name at index, or "" when the index is outside the list.
template <size_t N> const char* EnumName(const char* const (&names)[N], uint32_t index)
{
    return index < N ? names[index] : "";
}
