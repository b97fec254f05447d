#pragma once
// The application's persisted settings: the PC communication record, the
// trace switch and the auto-logon flag.
#include "app/OSettingsStore.h"
#include "comm/OCommSettings.h"
#include <cstdint>
#include <string>
#include <vector>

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

// The range of the response timeout, as the PC Communication Settings
// dialog accepts it.
constexpr int kMinResponseTimeout = 20;
constexpr int kMaxResponseTimeout = 10000;

// A stored number, its range and its default. A value outside the range is
// replaced by the default when loaded (nothing out of range reaches the
// line), and a note says so.
struct OStoredRange
{
    const char* m_pszSection;
    const char* m_pszName;
    int m_nMin;
    int m_nMax;
    int m_nDefault;
    bool m_bLowByte; // only the low 8 bits of the stored number count
};

// The row of a stored number, or nullptr when it has no range.
const OStoredRange* FindStoredRange(const std::string& section, const std::string& name);
// The stored number of a row, in its range: a missing value gives the
// default, text that is not a number 0, a value out of range the default
// with a line on pNotes.
int LoadStoredInt(const OSettingsStore& store, const OStoredRange& row,
                  std::vector<std::string>* pNotes);

// The setting that holds the device path of a port index: "Device 1".."Device 4".
std::string DevicePathName(int portIndex);

// Missing values take their defaults, values out of range too (with a line
// each on pNotes); the stored stop bits are ignored (one stop bit is always
// used).
void LoadSettings(const OSettingsStore& store, OCommSettings& comm, OAppSettings& app,
                  std::vector<std::string>* pNotes = nullptr);
void SaveSettings(OSettingsStore& store, const OCommSettings& comm, const OAppSettings& app);
