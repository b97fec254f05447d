#pragma once
// Modbus/TCP's MBAP frames: a 7-byte header (transaction id, protocol id 0,
// the length of what follows, the unit id) and the request's or reply's PDU
// (function code and data), at most 253 bytes. The line (a client) and the
// gateway's server (OModbusServer) read and write them with these.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kMbapHeaderBytes = 7; // up to and with the unit id
constexpr int kMbapLengthBytes = 6; // the bytes the length field does not count
constexpr int kMbapMaxPduBytes = 253;
constexpr int kMbapMaxLength = 1 + kMbapMaxPduBytes; // the length field's greatest value
constexpr int kMbapMaxFrameBytes = kMbapLengthBytes + kMbapMaxLength;

// Why a header can begin no frame (protocol id not 0, a length under 2 or
// over 254), or nullptr when it can.
const char* MbapHeaderProblem(const uint8_t* header);
// The length field of a header: the bytes after it (unit id and PDU).
inline int MbapLength(const uint8_t* header)
{
    return header[4] << 8 | header[5];
}
inline uint16_t MbapTransaction(const uint8_t* header)
{
    return uint16_t(header[0] << 8 | header[1]);
}

struct OMbapFrame
{
    uint16_t m_nTransaction = 0;
    uint8_t m_nUnit = 0;
    std::vector<uint8_t> m_Pdu;

    bool operator==(const OMbapFrame&) const = default;
};

enum class OMbapParse
{
    Incomplete, // not a whole frame yet
    Frame,      // a frame, `used` bytes long
    Malformed,  // a header no frame can have
};
// Looks at the bytes a stream brought so far: a whole frame at their start
// (its size in `used`), not yet a whole one, or a header that makes the
// stream unusable (why: MbapHeaderProblem's text).
OMbapParse ParseMbapFrame(const uint8_t* data, size_t size, OMbapFrame& frame, size_t& used,
                          const char** why = nullptr);
// The frame's bytes.
std::vector<uint8_t> MbapFrameBytes(uint16_t transaction, uint8_t unit,
                                    const std::vector<uint8_t>& pdu);
