/*
 * Reads and writes the application's settings in an OSettingsStore, checking each stored number
 * against a table of ranges and defaults. LoadSettings pulls each ranged value through Load, which
 * finds the row by name and hands it to LoadStoredInt, so an out-of-range value falls back to its
 * default and adds a note. The trace switch, trace file, per-port device paths and certificate
 * names are read without range checks. SaveSettings writes the same keys back, plus the stop bits
 * that loading ignores.
 */
#include "app/OAppSettings.h"
#include "app/StrUtil.h"

namespace
{
const char* const kComSection = "Com Settings";
const char* const kSettingsSection = "Settings";

// clang-format off
const OStoredRange kStoredRanges[] = {
    // section         name                 min                  max                  default low byte
    {kComSection,      "Unit ID",           0,                   255,                 1,      false},
    {kComSection,      "Modbus Type",       0,                   1,                   1,      false},
    {kComSection,      "Com Port",          0,                   kComPorts - 1,       1,      false},
    {kComSection,      "Baud Rate",         0,                   4,                   3,      false},
    {kComSection,      "Parity",            0,                   2,                   1,      false},
    {kComSection,      "Data Bits",         7,                   8,                   7,      true},
    {kComSection,      "Response Timeout",  kMinResponseTimeout, kMaxResponseTimeout, 200,    false},
    {kSettingsSection, "Auto Logon",        0,                   1,                   1,      false},
};
// clang-format on

int Load(const OSettingsStore& store, const char* name, std::vector<std::string>* pNotes)
{
    // Rows are matched by name alone; every name in the table is different, so the section need
    // not be compared here.
    for (const OStoredRange& row : kStoredRanges)
        if (std::string(row.m_pszName) == name)
            return LoadStoredInt(store, row, pNotes);
    return 0; // every name this file loads has its row
}
} // namespace

const OStoredRange* FindStoredRange(const std::string& section, const std::string& name)
{
    for (const OStoredRange& row : kStoredRanges)
        if (section == row.m_pszSection && name == row.m_pszName)
            return &row;
    return nullptr;
}

int LoadStoredInt(const OSettingsStore& store, const OStoredRange& row,
                  std::vector<std::string>* pNotes)
{
    int value = store.GetProfileInt(row.m_pszSection, row.m_pszName, row.m_nDefault);
    // Masking comes before the range test: a stored 0x108 becomes 8 and passes, rather than being
    // replaced by the default 7.
    if (row.m_bLowByte)
        value &= 0xFF;
    if (value >= row.m_nMin && value <= row.m_nMax)
        return value;
    if (pNotes)
        pNotes->push_back(StrPrintf("\"%s\" in [%s] is %d, not from %d to %d; %d is used instead",
                                    row.m_pszName, row.m_pszSection, value, row.m_nMin, row.m_nMax,
                                    row.m_nDefault));
    return row.m_nDefault;
}

std::string DevicePathName(int portIndex)
{
    // Port indexes count from 0 and setting names from 1: index 0 gives "Device 1".
    return StrPrintf("Device %d", portIndex + 1);
}

namespace
{
// The certificate files of an mbaps:// device, beside its path:
// "Device 1 CA", "Device 1 Certificate", "Device 1 Key".
struct OTlsSetting
{
    const char* m_pszSuffix;
    // A member pointer, so one loop reads or writes all three file names of an OTlsFiles.
    std::string OTlsFiles::*m_pFile;
};
const OTlsSetting kTlsSettings[] = {
    {" CA", &OTlsFiles::m_strCaFile},
    {" Certificate", &OTlsFiles::m_strCertFile},
    {" Key", &OTlsFiles::m_strKeyFile},
};
} // namespace

void LoadSettings(const OSettingsStore& store, OCommSettings& comm, OAppSettings& app,
                  std::vector<std::string>* pNotes)
{
    comm.m_nUnitId = Load(store, "Unit ID", pNotes);
    // Framing and parity are stored as plain integers and converted only after the range check, so
    // the conversions see just 0..1 and 0..2.
    comm.m_nModbusType = FramingFromInt(Load(store, "Modbus Type", pNotes));
    comm.m_nComPort = Load(store, "Com Port", pNotes);
    comm.m_nBaudIndex = Load(store, "Baud Rate", pNotes);
    comm.m_nParity = ParityFromInt(Load(store, "Parity", pNotes));
    comm.m_nDataBits = Load(store, "Data Bits", pNotes);
    comm.m_nStopBits = OStopBits::One;
    app.m_nResponseTimeout = Load(store, "Response Timeout", pNotes);
    // The trace switch has no row, so any stored number is taken as it is.
    app.m_bTrace = store.GetProfileInt(kComSection, "bTrace", 0);
    app.m_strTraceFile = store.ReadString(kComSection, "Trace File").value_or("");
    for (int i = 0; i < kComPorts; ++i)
    {
        // A missing or empty path leaves the port's current device path unchanged.
        if (auto path = store.ReadString(kComSection, DevicePathName(i)); path && !path->empty())
            SetPortDevicePath(i, *path);
        // Certificate names are always set, missing ones as empty text, so a port with none stored
        // ends up with none.
        OTlsFiles tls;
        for (const OTlsSetting& t : kTlsSettings)
            tls.*t.m_pFile =
                store.ReadString(kComSection, DevicePathName(i) + t.m_pszSuffix).value_or("");
        SetPortTlsFiles(i, tls);
    }
    app.m_bAutoLogon = Load(store, "Auto Logon", pNotes);
}

void SaveSettings(OSettingsStore& store, const OCommSettings& comm, const OAppSettings& app)
{
    store.WriteProfileInt(kComSection, "Unit ID", comm.m_nUnitId);
    store.WriteProfileInt(kComSection, "Modbus Type", ToInt(comm.m_nModbusType));
    store.WriteProfileInt(kComSection, "Com Port", comm.m_nComPort);
    store.WriteProfileInt(kComSection, "Baud Rate", comm.m_nBaudIndex);
    store.WriteProfileInt(kComSection, "Parity", ToInt(comm.m_nParity));
    store.WriteProfileInt(kComSection, "Data Bits", comm.m_nDataBits);
    // Written although loading ignores it.
    store.WriteProfileInt(kComSection, "Stop Bits", ToInt(comm.m_nStopBits));
    store.WriteProfileInt(kComSection, "Response Timeout", app.m_nResponseTimeout);
    store.WriteProfileInt(kSettingsSection, "Auto Logon", app.m_bAutoLogon);
    for (int i = 0; i < kComPorts; ++i)
    {
        // Every port's device path is written, empty or not.
        store.WriteString(kComSection, DevicePathName(i), PortDevicePath(i));
        // Only a port that has certificates (or had) gets their names.
        const OTlsFiles tls = PortTlsFiles(i);
        for (const OTlsSetting& t : kTlsSettings)
        {
            const std::string name = DevicePathName(i) + t.m_pszSuffix;
            // A name already in the store is rewritten even when now empty, so a removed
            // certificate is cleared rather than left behind.
            if (!(tls.*t.m_pFile).empty() || store.ReadString(kComSection, name))
                store.WriteString(kComSection, name, tls.*t.m_pFile);
        }
    }
}
