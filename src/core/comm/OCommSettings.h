#pragma once
#include "comm/OLineTypes.h"

#include <cstdint>
#include <string>

// The PC side of the serial link. Seven 32-bit fields, copied field by field;
// framing, parity and stop bits typed, stored as their numbers.
struct OCommSettings
{
    int32_t m_nUnitId = 1; // 0..255; 0 takes the address of the first reply
    OFraming m_nModbusType = OFraming::Ascii;
    int32_t m_nComPort = 1;   // 0-based: 0..3 for COM 1..COM 4
    int32_t m_nBaudIndex = 4; // 0 1200, 1 2400, 2 4800, 3 9600, 4 19200
    OParity m_nParity = OParity::Odd;
    int32_t m_nDataBits = 7;                // 7 or 8
    OStopBits m_nStopBits = OStopBits::One; // always one stop bit

    bool operator==(const OCommSettings&) const = default;
};

// Device paths behind the four port indices ("COM 1".."COM 4"); defaults
// /dev/ttyS0../dev/ttyS3. Stored with the other PC settings.
constexpr int kComPorts = 4;
std::string PortDevicePath(int portIndex);
void SetPortDevicePath(int portIndex, const std::string& path);
// The certificates of a port whose device is mbaps://HOST (Modbus/TCP
// Security); stored beside its device path. Empty by default.
OTlsFiles PortTlsFiles(int portIndex);
void SetPortTlsFiles(int portIndex, const OTlsFiles& files);

// The line rules of a framing: RTU runs 8-N-1; ASCII 7 data bits with odd or
// even parity, or 8-N-1 without parity.
void ApplyFramingDefaults(OCommSettings& settings, OFraming modbusType);
// 0 1200, 1 2400, 2 4800, 4 19200, anything else 9600.
int BaudFromIndex(int index);
