#pragma once
// The application's persisted settings: the PC communication record, the
// trace switch and the auto-logon flag.
#include "app/OSettingsStore.h"
#include "comm/OCommSettings.h"
#include <cstdint>
#include <string>

struct OAppSettings
{
    int32_t m_bAutoLogon = 1;
    int32_t m_bTrace = 0; // read at start-up only, never written
    // "Trace File": where trace lines go instead of standard error; read
    // only, like the switch.
    std::string m_strTraceFile;
    // "Response Timeout" (milliseconds): how long a unit that has not
    // answered on the line yet gets for its first reply byte.
    int32_t m_nResponseTimeout = 200;
};

// The range of the response timeout; a stored value outside it is brought
// inside (0 or less: the default).
constexpr int kMinResponseTimeout = 20;
constexpr int kMaxResponseTimeout = 10000;
int ClampResponseTimeout(int ms);

// The setting that holds the device path of a port index: "Device 1".."Device 4".
std::string DevicePathName(int portIndex);

// Missing values take their defaults; the stored stop bits are ignored (one
// stop bit is always used).
void LoadSettings(const OSettingsStore& store, OCommSettings& comm, OAppSettings& app);
void SaveSettings(OSettingsStore& store, const OCommSettings& comm, const OAppSettings& app);
