/*
 * Name tables for the configuration's enumerations, each indexed from 0 by the stored value, plus
 * one name per alarm bit 0..31. Callers reach them through EnumName in the header, which checks
 * the index against the array's length N and yields "" past the end. Each list's length here must
 * therefore equal its extern declaration, and because the header is included, a mismatch fails to
 * compile. The alarm list keeps its "Future " entries so that each entry's position stays equal to
 * its bit number.
 */
#include "config/OConfigNames.h"

// A stored volume unit of 3 prints as "m3"; 5 or more prints as "" rather than reading past the
// list.
const char* const g_szUnitVolumeNames[5] = {"gal", "bbl", "ft3", "m3", "L"};
const char* const g_szUnitTimeNames[2] = {"Per hour", "Per minute"};
const char* const g_szUnitTemperatureNames[3] = {"C", "K", "F"};
const char* const g_szUnitDensityNames[7] = {"kg/m3",   "sg",   "API", "lbs/gal",
                                             "lbs/ft3", "g/cc", "kg/L"};
const char* const g_szUnitLengthNames[2] = {"in", "mm"};
// Index 3, "4 to 20", is the last; with four entries a stored 4 prints as "".
const char* const g_szCompensationNames[4] = {"Not Used", "Viscometer", "Temperature", "4 to 20"};
const char* const g_szBidirectionalNames[3] = {"Off", "Quadrature", "Input Contact"};
const char* const g_szPickupCoilNames[2] = {"1 Coil", "2 Coil"};
// Six entries across the continued lines; index 5, "Quadrature Output", is the last a stored value
// can name.
const char* const g_szPulseSourceNames[6] = {
    "Disabled",    "Raw Echo of Input Pulses",      "Multiplied Raw Pulses",
    "Compensated", "Multiplied Compensated Pulses", "Quadrature Output"};
const char* const g_szPulseModeNames[2] = {"Pulse", "Volume"};
const char* const g_szInputMapNames[5] = {"Not Used", "Batch End", "Flow Direction", "Alarm Reset",
                                          "Weights & Measures"};
const char* const g_szAnalogOutputModeNames[6] = {
    "Disabled",    "Raw Flow Rate",       "Compensated Flow Rate",
    "Temperature", "Kinematic Viscosity", "Density"};
const char* const g_szAnalogInputModeNames[4] = {"Disabled", "Generic", "Temperature", "Viscosity"};
const char* const g_szSensorTypeNames[4] = {"None", "RTD", "DS1820", "4 to 20"};
const char* const g_szProtocolNames[2] = {"RTU", "ASCII"};
// The rates are kept as text for printing: index 3 gives "9600".
const char* const g_szBaudRateNames[5] = {"1200", "2400", "4800", "9600", "19200"};
const char* const g_szParityNames[3] = {"None", "Odd", "Even"};

// clang-format off
const char* const g_szAlarmBitNames[32] = {
    "Missing Pulse A",                  //  0
    "Missing Pulse B",                  //  1
    "Minimum Input Frequency",          //  2
    "Maximum Input Frequency",          //  3
    "Minimum Temperature",              //  4
    "Maximum Temperature",              //  5
    "Minimum Viscosity",                //  6
    "Maximum Viscosity",                //  7
    "Minimum Flow",                     //  8
    "Maximum Flow",                     //  9
    "Minimum Compensated Flow",         // 10
    "Maximum Compensated Flow",         // 11
    "Minimum 4 to 20 ma Input",         // 12
    "Maximum 4 to 20 ma Input",         // 13
    "No-Flow Condition",                // 14
    "Meter Direction",                  // 15
    "Weights and Measures Mode",        // 16
    "Weights and Measures Unprotected", // 17
    "Minimum Reynolds Number",          // 18
    "Maximum Reynolds Number",          // 19
    "Future ",                          // 20
    "Future ",                          // 21
    "Input Freq Overrange",             // 22
    "RAM Failed Self-Test",             // 23
    "EPROM CRC failure",                // 24
    "Invalid Power Fail CRC",           // 25
    "Invalid Config CRC",               // 26
    "Failed Temperature Input",         // 27
    "Failed Viscometer Input",          // 28
    "NVRAM CRC Failure",                // 29
    "Batch End",                        // 30
    "Future ",                          // 31
};
// clang-format on
