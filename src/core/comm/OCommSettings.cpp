/*
 * Keeps each serial port's device path and TLS file set in process-wide tables, all guarded by one
 * mutex so that any thread may read or set them; getters return copies. An index outside
 * 0..kComPorts - 1 reads as empty and is ignored on set. Also sets framing-dependent serial
 * defaults and maps a baud-rate list index to its rate.
 */
#include "comm/OCommSettings.h"

#include <mutex>
#include <string>

namespace
{
std::mutex s_pathMutex;
std::string s_paths[kComPorts] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
OTlsFiles s_tls[kComPorts];
} // namespace

OTlsFiles PortTlsFiles(int portIndex)
{
    if (portIndex < 0 || portIndex >= kComPorts)
        return OTlsFiles();
    std::lock_guard<std::mutex> lock(s_pathMutex);
    return s_tls[portIndex];
}

void SetPortTlsFiles(int portIndex, const OTlsFiles& files)
{
    if (portIndex < 0 || portIndex >= kComPorts)
        return;
    std::lock_guard<std::mutex> lock(s_pathMutex);
    s_tls[portIndex] = files;
}

std::string PortDevicePath(int portIndex)
{
    if (portIndex < 0 || portIndex >= kComPorts)
        return std::string();
    std::lock_guard<std::mutex> lock(s_pathMutex);
    return s_paths[portIndex];
}

void SetPortDevicePath(int portIndex, const std::string& path)
{
    if (portIndex < 0 || portIndex >= kComPorts)
        return;
    std::lock_guard<std::mutex> lock(s_pathMutex);
    s_paths[portIndex] = path;
}

void ApplyFramingDefaults(OCommSettings& settings, OFraming modbusType)
{
    settings.m_nModbusType = modbusType;
    // ASCII framing sets 7 data bits and leaves the parity as it was; any other framing forces no
    // parity and 8 data bits.
    if (modbusType == OFraming::Ascii)
        settings.m_nDataBits = 7;
    else
    {
        settings.m_nParity = OParity::None;
        settings.m_nDataBits = 8;
    }
}

int BaudFromIndex(int index)
{
    // Index 3, like any index not listed, gives 9600.
    switch (index)
    {
    case 0:
        return 1200;
    case 1:
        return 2400;
    case 2:
        return 4800;
    case 4:
        return 19200;
    default:
        return 9600;
    }
}
