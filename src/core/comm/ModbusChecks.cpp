#include "comm/ModbusChecks.h"

uint16_t ModbusCrc(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

size_t AppendCrc(uint8_t* frame, size_t length)
{
    uint16_t swapped = ModbusCrc(frame, length);
    frame[length] = static_cast<uint8_t>(swapped >> 8);       // CRC low byte
    frame[length + 1] = static_cast<uint8_t>(swapped & 0xFF); // CRC high byte
    return length + 2;
}

uint8_t ModbusLrc(const uint8_t* data, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return static_cast<uint8_t>(-sum);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
