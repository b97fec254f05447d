/*
 * Turns one client request PDU into a reply PDU for one unit on one line. Carry checks that the
 * line is connected and that the PDU has the exact shape of function 3, 6 or 16. It then gets the
 * unit's session from Ready, sizes the range with the register map at that session's images, and
 * reads or writes through the line. Ready makes one session per unit address on first use and
 * reads the firmware revision into it before any sizing. A refusal comes back as an exception PDU
 * with code 0; a closed line or a silent unit gives an empty PDU with a nonzero code.
 */
#include "gateway/OPduCarrier.h"

#include "comm/OMbapFrame.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/ORegisterMap.h"

// One of these per unit address; the flag stays false until a firmware read succeeds, so a failed
// read is tried again on the next request.
struct OPduCarrier::OUnit
{
    std::unique_ptr<OUnitSession> m_pSession;
    bool m_bRevisionKnown = false;
};

namespace
{

// Big-endian 16-bit field: the bytes 0x00 0x10 give 16; the caller must already have checked the
// PDU's length.
int Word(const std::vector<uint8_t>& pdu, size_t at)
{
    return pdu[at] << 8 | pdu[at + 1];
}

// What the line's last failure gives the client: the unit's own refusal,
// else that it did not answer.
OForwardResult Failure(const OModbusMaster& line, int function)
{
    if (line.LastException() != 0)
        return {ExceptionPdu(function, line.LastException()), 0};
    return {{}, kExTargetFailed};
}

} // namespace

// Example: function 3 with code 2 gives {0x83, 0x02}.
std::vector<uint8_t> ExceptionPdu(int function, int code)
{
    return {uint8_t(function | 0x80), uint8_t(code)};
}

OPduCarrier::OPduCarrier() = default;
OPduCarrier::~OPduCarrier() = default;

OUnitSession* OPduCarrier::Ready(OModbusMaster& line, int unit, int function,
                                 OForwardResult& result)
{
    // operator[] inserts an empty slot for a new address, which is filled just below; the session
    // keeps the line given on this first call.
    std::unique_ptr<OUnit>& slot = m_units[unit];
    if (!slot)
    {
        slot = std::make_unique<OUnit>();
        slot->m_pSession = std::make_unique<OUnitSession>(unit, &line);
    }
    OUnitSession& session = *slot->m_pSession;
    if (!slot->m_bRevisionKnown)
    {
        uint8_t revision[2] = {};
        if (!line.ReadReg(session, ORegisterMap::kFirmwareAddress, revision, 1))
        {
            result = Failure(line, function);
            return nullptr;
        }
        session.Images().m_Config.m_General.m_nFirmwareRevision =
            int16_t(revision[0] << 8 | revision[1]);
        slot->m_bRevisionKnown = true;
    }
    return &session;
}

OForwardResult OPduCarrier::Carry(OModbusMaster& line, int unit, const std::vector<uint8_t>& pdu)
{
    // Either a closed handle or a cleared connected flag answers kExPathUnavailable with no PDU
    // before any unit is touched.
    if (!line.IsOpen() || !line.m_bConnected.load())
        return {{}, kExPathUnavailable};
    // An empty PDU gets function 0, which matches no shape below and is answered as illegal
    // function.
    const int function = pdu.empty() ? 0 : pdu[0];
    const bool read = function == kFnReadHolding && pdu.size() == 5;
    const bool single = function == kFnWriteSingle && pdu.size() == 5;
    // Function 16 adds a count word and a byte count that must equal the data after it: two
    // registers of four bytes make a 10-byte PDU with pdu[5] = 4.
    const bool multiple =
        function == kFnWriteMultiple && pdu.size() >= 6 && pdu[5] == pdu.size() - 6;
    // A known function in the wrong shape is illegal value; any other function is illegal
    // function.
    if (!read && !single && !multiple)
        return {ExceptionPdu(function, function == kFnReadHolding || function == kFnWriteSingle ||
                                               function == kFnWriteMultiple
                                           ? kExIllegalValue
                                           : kExIllegalFunction),
                0};
    OForwardResult result;
    OUnitSession* session = Ready(line, unit, function, result);
    if (!session)
        return result;
    const int start = Word(pdu, 1);
    const int count = single ? 1 : Word(pdu, 3);
    // A count below 1 or a zero from the map is answered as illegal address without reaching the
    // unit.
    const int bytes = count < 1 ? 0 : ORegisterMap::ByteCountFor(start, count, session->Images());
    if (bytes == 0)
        return {ExceptionPdu(function, kExIllegalAddress), 0};
    if (read)
    {
        // A byte count byte and the function code with the data in one PDU.
        if (bytes + 2 > kMbapMaxPduBytes)
            return {ExceptionPdu(function, kExIllegalValue), 0};
        // The data is read straight in after the two header bytes, which are filled only once the
        // read has succeeded.
        std::vector<uint8_t> reply(size_t(bytes) + 2);
        if (!line.ReadReg(*session, start, reply.data() + 2, count))
            return Failure(line, function);
        reply[0] = uint8_t(function);
        reply[1] = uint8_t(bytes);
        return {reply, 0};
    }
    // A write brings exactly the unit's bytes for the range; one 16-bit
    // register may come as function 6.
    const uint8_t* data = pdu.data() + (single ? 3 : 6);
    const int given = single ? 2 : pdu[5];
    // Function 6 must name exactly one register of two bytes that starts at start itself, not
    // inside a wider register.
    if (given != bytes ||
        (single && ORegisterMap::Entry(ORegisterMap::IndexOf(start)).m_nAddress != start))
        return {ExceptionPdu(function, kExIllegalValue), 0};
    if (!line.WriteReg(*session, start, data, count))
        return Failure(line, function);
    // Function 6 echoes the request; 16 names the range written.
    return {single ? pdu : std::vector<uint8_t>(pdu.begin(), pdu.begin() + 5), 0};
}
