#pragma once
// The check sums of the two framings, shared by the master, the simulated
// unit and the batch history records.
#include <cstddef>
#include <cstdint>

// CRC-16 of Modbus RTU (initial 0xFFFF, reflected polynomial 0xA001), returned
// with its two bytes swapped: stored high byte first it puts the CRC's low byte
// first on the wire. Over a whole frame including its check bytes it is 0.
uint16_t ModbusCrc(const uint8_t* data, size_t length);
// Appends the CRC to a frame, low byte first; returns the new length.
size_t AppendCrc(uint8_t* frame, size_t length);
// The value of an ASCII frame's hex digit ("0"-"9", "A"-"F", "a"-"f"), or -1.
int HexDigitValue(char c);
// The two's complement of the 8-bit sum of the bytes.
uint8_t ModbusLrc(const uint8_t* data, size_t length);
// Whether the bytes hold a whole Modbus reply of a read or a write (or a
// refusal) somewhere in them, in RTU (its CRC right) or ASCII (':' ... CR LF,
// its LRC right).
bool HoldsModbusReply(const uint8_t* data, size_t length);
