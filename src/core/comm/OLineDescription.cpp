#include "comm/OLineDescription.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusFraming.h"

const char* FramingWord(OFraming framing)
{
    return framing == OFraming::Ascii ? "ASCII" : "RTU";
}

const char* ParityWord(OParity parity)
{
    return parity == OParity::Odd ? "odd" : parity == OParity::Even ? "even" : "none";
}

std::string DescribeLineSettings(const OCommSettings& c)
{
    const char* parity = c.m_nParity == OParity::None ? "no" : ParityWord(c.m_nParity);
    return StrPrintf("%s, %d baud, %d data bits, %s parity, unit %d", FramingWord(c.m_nModbusType),
                     BaudFromIndex(c.m_nBaudIndex), c.m_nDataBits, parity, c.m_nUnitId);
}

std::string LineDevice(const OModbusFraming& line)
{
    return line.OpenDevice().empty() ? line.DevicePathFor(line.Settings().m_nComPort + 1)
                                     : line.OpenDevice();
}

std::string DescribeLine(const OModbusFraming& line)
{
    return PathForMessage(LineDevice(line)) + ": " + DescribeLineSettings(line.Settings());
}
