/*
 * Check sums of Modbus RTU (CRC-16) and ASCII (LRC) frames, and a scan of a byte buffer for a
 * whole reply inside it. ModbusCrc hands back the CRC byte-swapped, so that AppendCrc, writing its
 * high byte first, puts the CRC's low byte first. HoldsModbusReply tries every start offset in
 * both framings and needs nothing to be aligned.
 */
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
    // The frame must have room for length + 2 bytes.
    frame[length] = static_cast<uint8_t>(swapped >> 8);       // CRC low byte
    frame[length + 1] = static_cast<uint8_t>(swapped & 0xFF); // CRC high byte
    return length + 2;
}

uint8_t ModbusLrc(const uint8_t* data, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // The result makes the bytes plus the LRC sum to 0 modulo 256: bytes 0x01, 0x03 sum to 4,
    // giving 0xFC.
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

namespace
{
bool IsReplyFunction(uint8_t function)
{
    // Function codes 3 (read) and 16 (write), and the same codes with the 0x80 exception bit set.
    return function == 3 || function == 16 || function == 0x83 || function == 0x90;
}
} // namespace

bool HoldsModbusReply(const uint8_t* data, size_t length)
{
    // RTU: a run of at least five bytes whose CRC comes out right.
    for (size_t start = 0; start + 5 <= length; ++start)
    {
        // The function code is the second byte of a frame, after the address.
        if (!IsReplyFunction(data[start + 1]))
            continue;
        // The CRC register over a frame with its check bytes ends at 0.
        uint16_t crc = 0xFFFF;
        for (size_t end = start; end < length; ++end)
        {
            crc ^= data[end];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                : static_cast<uint16_t>(crc >> 1);
            // Five bytes is the shortest frame: address, function, one data byte and two CRC
            // bytes.
            if (crc == 0 && end + 1 - start >= 5)
                return true;
        }
    }
    // ASCII: ':' hex digits CR LF, the decoded bytes summing to 0.
    for (size_t start = 0; start < length; ++start)
    {
        if (data[start] != ':')
            continue;
        uint8_t sum = 0;
        size_t digits = 0;
        size_t i = start + 1;
        int first = -1;
        // The loop stops at CR or at the first pair that is not two hex digits, and the check that
        // follows needs CR LF right there.
        for (; i + 1 < length && data[i] != '\r'; i += 2)
        {
            const int hi = HexDigitValue(static_cast<char>(data[i]));
            const int lo = HexDigitValue(static_cast<char>(data[i + 1]));
            if (hi < 0 || lo < 0)
                break;
            const uint8_t byte = static_cast<uint8_t>(hi << 4 | lo);
            // digits is 2 while the second decoded byte is processed, so first holds the function
            // code.
            if (digits == 2)
                first = byte;
            sum = static_cast<uint8_t>(sum + byte);
            digits += 2;
        }
        // At least eight digits means four bytes: address, function, a data byte and the LRC,
        // which the sum includes, so 0 means the LRC matches.
        if (i + 1 < length && data[i] == '\r' && data[i + 1] == '\n' && digits >= 8 && sum == 0 &&
            first >= 0 && IsReplyFunction(static_cast<uint8_t>(first)))
            return true;
    }
    return false;
}
