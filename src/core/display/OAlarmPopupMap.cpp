#include "display/OAlarmPopupMap.h"

// clang-format off
const OAlarmPopupRow g_AlarmPopupMap[24] = {
    {1269, 1244, 1u << 0},  // Missing Pulse A
    {1282, 1256, 1u << 1},  // Missing Pulse B
    {1270, 1243, 1u << 2},  // Min  Input Frequency
    {1283, 1257, 1u << 3},  // Max  Input Frequency
    {1271, 1245, 1u << 4},  // Min Temperature
    {1284, 1258, 1u << 5},  // Max Temperature
    {1272, 1246, 1u << 6},  // Min Viscosity
    {1285, 1259, 1u << 7},  // Max Viscosity
    {1273, 1247, 1u << 8},  // Min Flow
    {1286, 1260, 1u << 9},  // Max Flow
    {1274, 1248, 1u << 10}, // Min Compensated Flow
    {1287, 1261, 1u << 11}, // Max Compensated Flow
    {1275, 1249, 1u << 12}, // Min Generic 4 to 20 ma Input
    {1288, 1262, 1u << 13}, // Max Generic 4 to 20 ma Input
    {1277, 1251, 1u << 18}, // Min Reynolds Number
    {1289, 1263, 1u << 19}, // Max Reynolds Number
    {1216, 1186, 1u << 22}, // Input Freq Overrange
    {1279, 1253, 1u << 23}, // RAM Failed Self-Test
    {1292, 1266, 1u << 24}, // EPROM CRC Failure
    {1293, 1267, 1u << 29}, // NVRAM CRC Failure
    {1276, 1250, 1u << 25}, // Invalid Power Fail CRC
    {1291, 1265, 1u << 26}, // Invalid Config CRC
    {1281, 1255, 1u << 27}, // Failed Temperature Input
    {1294, 1268, 1u << 28}, // Failed Viscometer Input
};
// clang-format on

std::map<int, bool> AlarmPopupChecks(uint32_t alarms, uint32_t latched)
{
    std::map<int, bool> checks;
    for (const OAlarmPopupRow& row : g_AlarmPopupMap)
    {
        checks[row.m_nLatchedId] = (latched & row.m_dwMask) != 0;
        checks[row.m_nInstantId] = (alarms & row.m_dwMask) != 0;
    }
    return checks;
}
