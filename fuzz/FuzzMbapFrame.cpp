// libFuzzer target: Modbus/TCP's MBAP frames from arbitrary bytes, as the
// gateway's server takes them from a connection and as a line takes a reply.
//
// The first byte chooses how the stream arrives (in pieces of 1 to 16
// bytes, or whole) and whether the line's reply parser reads it too; the
// rest is the stream.
//
// Invariants checked (abort on violation):
// - a frame the parser gives is exactly the bytes it consumed: its header
//   (protocol id 0, the length it says, at most 254) and a PDU of 1 to 253
//   bytes, the same frame whichever pieces the stream came in;
// - a header the parser refuses is one no frame can have, and nothing is
//   consumed then; an incomplete frame consumes nothing;
// - a reply the line takes as good carries the request's transaction id
//   (0), unit, function and byte count (the receive buffer is never
//   overrun: AddressSanitizer).
#include "FuzzMemorySource.h"
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/OMbapFrame.h"
#include "comm/OModbusFraming.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// The frames of a stream fed in pieces of `piece` bytes (0: whole), as the
// server's buffer holds them; stops at a malformed header.
std::vector<OMbapFrame> Frames(const uint8_t* data, size_t size, size_t piece, bool& malformed)
{
    std::vector<OMbapFrame> frames;
    std::vector<uint8_t> buffer;
    malformed = false;
    size_t at = 0;
    while (at < size && !malformed)
    {
        const size_t n = piece == 0 ? size - at : std::min(piece, size - at);
        buffer.insert(buffer.end(), data + at, data + at + n);
        at += n;
        for (;;)
        {
            OMbapFrame frame;
            size_t used = 0;
            const char* why = nullptr;
            const OMbapParse parse =
                ParseMbapFrame(buffer.data(), buffer.size(), frame, used, &why);
            if (parse == OMbapParse::Malformed)
            {
                if (used != 0 || why == nullptr)
                    std::abort();
                if (buffer.size() >= size_t(kMbapHeaderBytes) &&
                    MbapHeaderProblem(buffer.data()) == nullptr)
                    std::abort(); // a good header refused
                malformed = true;
                break;
            }
            if (parse == OMbapParse::Incomplete)
            {
                if (used != 0)
                    std::abort();
                break;
            }
            const size_t length = size_t(MbapLength(buffer.data()));
            if (used != size_t(kMbapLengthBytes) + length || used > buffer.size() ||
                buffer[2] != 0 || buffer[3] != 0 || length > size_t(kMbapMaxLength) ||
                frame.m_Pdu.empty() || frame.m_Pdu.size() > size_t(kMbapMaxPduBytes))
                std::abort();
            if (MbapFrameBytes(frame.m_nTransaction, frame.m_nUnit, frame.m_Pdu) !=
                std::vector<uint8_t>(buffer.begin(), buffer.begin() + std::ptrdiff_t(used)))
                std::abort(); // the frame is not the bytes it came from
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(used));
            frames.push_back(frame);
        }
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    bool wholeMalformed = false, piecesMalformed = false;
    const std::vector<OMbapFrame> whole = Frames(data, size, 0, wholeMalformed);
    const std::vector<OMbapFrame> pieces = Frames(data, size, 1 + (mode & 0x0F), piecesMalformed);
    if (whole != pieces || wholeMalformed != piecesMalformed)
        std::abort(); // the pieces a stream comes in change nothing

    if ((mode & 0x10) == 0)
        return 0;
    // The line's own reply parser: a read of 1101 (two bytes) from unit 1,
    // or a write's acknowledgement.
    OCommSettings settings;
    settings.m_nUnitId = 1;
    static OAppLineHost host(g_App);
    OModbusFraming line(OLineBinding{&settings, &host});
    const int function = (mode & 0x20) ? MB_WRITE_MULTIPLE : MB_READ_HOLDING;
    line.SetTransaction(function, 1101, 1, 2);
    OMemorySource source(data, size);
    line.SetByteSource(&source);
    if (!line.ReceiveReply(OFraming::Mbap))
        return 0;
    const uint8_t* reply = line.ReceiveBuffer();
    const int length = line.GetReceivedLength();
    if (reply[0] != 1 || reply[1] != function || line.LastException() != 0)
        std::abort();
    if (function == MB_READ_HOLDING ? (reply[2] != 2 || length != 5) : length != 6)
        std::abort();
    return 0;
}
