#include "app/OAppSettings.h"
#include "app/StrUtil.h"

namespace
{
const char* const kComSection = "Com Settings";
const char* const kSettingsSection = "Settings";
} // namespace

int ClampResponseTimeout(int ms)
{
    if (ms < kMinResponseTimeout)
        return ms <= 0 ? 200 : kMinResponseTimeout;
    return ms > kMaxResponseTimeout ? kMaxResponseTimeout : ms;
}

std::string DevicePathName(int portIndex)
{
    return StrPrintf("Device %d", portIndex + 1);
}

void LoadSettings(const OSettingsStore& store, OCommSettings& comm, OAppSettings& app)
{
    comm.m_nUnitId = store.GetProfileInt(kComSection, "Unit ID", 1);
    comm.m_nModbusType = FramingFromInt(store.GetProfileInt(kComSection, "Modbus Type", 1));
    comm.m_nComPort = store.GetProfileInt(kComSection, "Com Port", 1);
    comm.m_nBaudIndex = store.GetProfileInt(kComSection, "Baud Rate", 3);
    comm.m_nParity = ParityFromInt(store.GetProfileInt(kComSection, "Parity", 1));
    comm.m_nDataBits = store.GetProfileInt(kComSection, "Data Bits", 7) & 0xFF;
    comm.m_nStopBits = OStopBits::One;
    app.m_nResponseTimeout =
        ClampResponseTimeout(store.GetProfileInt(kComSection, "Response Timeout", 200));
    app.m_bTrace = store.GetProfileInt(kComSection, "bTrace", 0);
    app.m_strTraceFile = store.ReadString(kComSection, "Trace File").value_or("");
    for (int i = 0; i < kComPorts; ++i)
        if (auto path = store.ReadString(kComSection, DevicePathName(i)); path && !path->empty())
            SetPortDevicePath(i, *path);
    app.m_bAutoLogon = store.GetProfileInt(kSettingsSection, "Auto Logon", 1);
}

void SaveSettings(OSettingsStore& store, const OCommSettings& comm, const OAppSettings& app)
{
    store.WriteProfileInt(kComSection, "Unit ID", comm.m_nUnitId);
    store.WriteProfileInt(kComSection, "Modbus Type", ToInt(comm.m_nModbusType));
    store.WriteProfileInt(kComSection, "Com Port", comm.m_nComPort);
    store.WriteProfileInt(kComSection, "Baud Rate", comm.m_nBaudIndex);
    store.WriteProfileInt(kComSection, "Parity", ToInt(comm.m_nParity));
    store.WriteProfileInt(kComSection, "Data Bits", comm.m_nDataBits);
    store.WriteProfileInt(kComSection, "Stop Bits", ToInt(comm.m_nStopBits));
    store.WriteProfileInt(kComSection, "Response Timeout", app.m_nResponseTimeout);
    store.WriteProfileInt(kSettingsSection, "Auto Logon", app.m_bAutoLogon);
    for (int i = 0; i < kComPorts; ++i)
        store.WriteString(kComSection, DevicePathName(i), PortDevicePath(i));
}
