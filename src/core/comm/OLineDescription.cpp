/*
 * Turns a line's settings and device into one line of text for messages: the device path, then
 * either the serial settings or, for Modbus/TCP devices, only the framing name and unit.
 */
#include "comm/OLineDescription.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusFraming.h"
#include "comm/OPortDevice.h"

const char* FramingWord(OFraming framing)
{
    return framing == OFraming::Ascii ? "ASCII" : framing == OFraming::Mbap ? "MBAP" : "RTU";
}

const char* ParityWord(OParity parity)
{
    return parity == OParity::Odd ? "odd" : parity == OParity::Even ? "even" : "none";
}

// Parity None reads "no parity"; the baud comes from BaudFromIndex, so an unknown index shows
// 9600.
std::string DescribeLineSettings(const OCommSettings& c)
{
    const char* parity = c.m_nParity == OParity::None ? "no" : ParityWord(c.m_nParity);
    return StrPrintf("%s, %d baud, %d data bits, %s parity, unit %d", FramingWord(c.m_nModbusType),
                     BaudFromIndex(c.m_nBaudIndex), c.m_nDataBits, parity, c.m_nUnitId);
}

std::string DescribeLineSettings(const OCommSettings& c, const std::string& device)
{
    // Over TCP, baud, data bits and parity do not apply, so only the unit is named.
    if (IsMbapPath(device) || IsMbapsPath(device))
        return StrPrintf("%s, unit %d", IsMbapsPath(device) ? "Modbus/TCP Security" : "Modbus/TCP",
                         c.m_nUnitId);
    return DescribeLineSettings(c);
}

std::string LineDevice(const OModbusFraming& line)
{
    // Before a port opens, the configured port's path is shown; m_nComPort is 0-based, so it is
    // passed plus one.
    return line.OpenDevice().empty() ? line.DevicePathFor(line.Settings().m_nComPort + 1)
                                     : line.OpenDevice();
}

std::string DescribeLine(const OModbusFraming& line)
{
    const std::string device = LineDevice(line);
    return PathForMessage(device) + ": " + DescribeLineSettings(line.Settings(), device);
}
