/*
 * Checks, splits and builds Modbus/TCP frames over a byte stream. MbapHeaderProblem judges the
 * seven header bytes, ParseMbapFrame uses it to cut one whole frame from the front of the bytes a
 * stream has brought, and MbapFrameBytes puts a header in front of a PDU.
 */
#include "comm/OMbapFrame.h"

#include <algorithm>

const char* MbapHeaderProblem(const uint8_t* header)
{
    if (header[2] != 0 || header[3] != 0)
        return "protocol id not 0";
    const int length = MbapLength(header);
    if (length < 2)
        return "length under 2 (no function code)";
    if (length > kMbapMaxLength)
        return "length over 254 (a PDU of more than 253 bytes)";
    return nullptr;
}

OMbapParse ParseMbapFrame(const uint8_t* data, size_t size, OMbapFrame& frame, size_t& used,
                          const char** why)
{
    used = 0;
    // Under seven bytes the length is not known yet; only a nonzero protocol id in bytes 2 and 3
    // can already be refused.
    if (size < size_t(kMbapHeaderBytes))
    {
        // A protocol id already wrong needs no more bytes to be refused.
        if (size >= 4 && (data[2] != 0 || data[3] != 0))
        {
            if (why)
                *why = "protocol id not 0";
            return OMbapParse::Malformed;
        }
        return OMbapParse::Incomplete;
    }
    if (const char* problem = MbapHeaderProblem(data))
    {
        if (why)
            *why = problem;
        return OMbapParse::Malformed;
    }
    // The length field counts the unit id and the PDU, so the frame is six bytes longer; example:
    // length 6 gives a 12-byte frame with a 5-byte PDU.
    const size_t total = size_t(kMbapLengthBytes) + size_t(MbapLength(data));
    if (size < total)
        return OMbapParse::Incomplete;
    frame.m_nTransaction = MbapTransaction(data);
    frame.m_nUnit = data[6];
    // The PDU starts after the unit id, at byte 7.
    frame.m_Pdu.assign(data + kMbapHeaderBytes, data + total);
    used = total;
    return OMbapParse::Frame;
}

std::vector<uint8_t> MbapFrameBytes(uint16_t transaction, uint8_t unit,
                                    const std::vector<uint8_t>& pdu)
{
    // One more than the PDU, for the unit id. Bytes 2 and 3, the protocol id, stay 0 because the
    // vector starts zero-filled.
    const size_t length = pdu.size() + 1;
    std::vector<uint8_t> bytes(size_t(kMbapHeaderBytes) + pdu.size());
    bytes[0] = uint8_t(transaction >> 8);
    bytes[1] = uint8_t(transaction);
    bytes[4] = uint8_t(length >> 8);
    bytes[5] = uint8_t(length);
    bytes[6] = unit;
    std::copy(pdu.begin(), pdu.end(), bytes.begin() + kMbapHeaderBytes);
    return bytes;
}
