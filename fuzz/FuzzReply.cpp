// libFuzzer target: the RTU and ASCII reply parsers on arbitrary bytes, fed
// through the line's byte source (no port, no waiting).
//
// The first four bytes choose the transaction: the unit address the line
// expects (0 adopts the first answer), the framing and function, one of a few
// register ranges and the register count. The rest is the reply.
//
// Invariants checked (abort on violation):
// - a reply taken as good answers the request's function, comes from the
//   unit asked (or, asking unit 0, gives its address), has the length the
//   register map expects and a correct check;
// - an exception reply is never taken as good;
// - nothing is written past the receive buffer (AddressSanitizer).
#include "FuzzMemorySource.h"
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/ModbusChecks.h"
#include "comm/OModbusFraming.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"

#include <cstdint>
#include <cstdlib>

namespace
{

// Starts of ranges with entries of every size, a gap and a write-only entry.
const int kStarts[] = {1001, 1101, 1229, 5050, 5111, 5339, 5803, 6000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static OImages images;
    OCommSettings settings;
    settings.m_nUnitId = data[0] % 3;
    const OFraming framing = (data[1] & 1) ? OFraming::Ascii : OFraming::Rtu;
    const int function = (data[1] & 2) ? MB_WRITE_MULTIPLE : MB_READ_HOLDING;
    const int start = kStarts[data[2] % (sizeof kStarts / sizeof kStarts[0])];
    const int count = 1 + data[3] % 120;
    settings.m_nModbusType = framing;

    static OAppLineHost host(g_App);
    OModbusFraming line(OLineBinding{&settings, &host});
    line.SetTransaction(function, start, count, ORegisterMap::ByteCountFor(start, count, images));
    if (line.ExpectedReplyLength(framing) > OModbusFraming::kReceiveBufferSize)
        return 0; // the master never sends such a request
    const int asked = settings.m_nUnitId;
    OMemorySource source(data + 4, size - 4);
    line.SetByteSource(&source);
    const bool ok = line.ReceiveReply(framing);

    if (line.GetReceivedLength() > OModbusFraming::kReceiveBufferSize)
        std::abort();
    if (!ok)
        return 0;
    const uint8_t* reply = line.ReceiveBuffer();
    const int length = line.GetReceivedLength();
    if (line.LastException() != 0 || reply[1] != function)
        std::abort(); // a refusal or another function's reply taken as good
    if (length != line.ExpectedReplyLength(framing))
        std::abort();
    if (asked != 0 ? reply[0] != asked : settings.m_nUnitId != reply[0])
        std::abort(); // another unit's reply taken, or its address not adopted
    if (framing == OFraming::Rtu && ModbusCrc(reply, static_cast<size_t>(length)) != 0)
        std::abort();
    if (framing == OFraming::Ascii)
    {
        uint8_t sum = 0;
        for (int i = 0; i < length; ++i)
            sum = static_cast<uint8_t>(sum + reply[i]);
        if (sum != 0)
            std::abort();
    }
    return 0;
}
