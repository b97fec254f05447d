#pragma once
// A line in words: its settings as vornctl and the connection-failed dialog
// name them, so both say the same.
#include "comm/OLineTypes.h"

#include <string>

struct OCommSettings;
class OModbusFraming;

// "RTU"/"ASCII"/"MBAP" and "none"/"odd"/"even".
const char* FramingWord(OFraming framing);
const char* ParityWord(OParity parity);

// "ASCII, 19200 baud, 7 data bits, odd parity, unit 1"
std::string DescribeLineSettings(const OCommSettings& settings);
// The same for a line through `device`: over Modbus/TCP the speed and
// framing are the gateway's business ("Modbus/TCP Security, unit 1").
std::string DescribeLineSettings(const OCommSettings& settings, const std::string& device);

// The device a line talks through: the one it opened last, else the one its
// port setting names.
std::string LineDevice(const OModbusFraming& line);

// "/dev/ttyUSB0: RTU, 9600 baud, 8 data bits, no parity, unit 3", the path
// as messages show it.
std::string DescribeLine(const OModbusFraming& line);
