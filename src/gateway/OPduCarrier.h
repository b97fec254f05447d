#pragma once
// Carries a remote client's request PDU to a unit through a line the calling
// thread owns, and makes the reply PDU: the work of a forwarder (OModbusForwarder)
// once the line is its turn.
//
// The units speak functions 3 and 16 with registers of their own sizes, so a
// request is carried by the register map: a read's reply holds the bytes the
// map counts for the range at the unit's firmware revision (read from 1101
// the first time a unit is asked), a write must bring exactly those, and a
// write of one 16-bit register (function 6) goes as function 16. A command
// write (end batch, reset totals) is never repeated before it is known that
// the unit did not act on it (OModbusMaster::WriteReg).
//
// Each unit address has a session of its own here, apart from the sessions
// the gateway polls, so a remote request never changes a polled unit's state.
#include "gateway/OModbusForwarder.h"

#include <map>
#include <memory>
#include <vector>

class OModbusMaster;
class OUnitSession;

class OPduCarrier
{
public:
    OPduCarrier();
    ~OPduCarrier();
    OPduCarrier(const OPduCarrier&) = delete;
    OPduCarrier& operator=(const OPduCarrier&) = delete;

    // The line must be open (else kExPathUnavailable); a request the
    // register map cannot carry gets kExIllegalAddress or kExIllegalValue
    // in its reply without reaching the unit.
    OForwardResult Carry(OModbusMaster& line, int unit, const std::vector<uint8_t>& pdu);

private:
    struct OUnit;
    // The unit's session, its firmware revision read once; nullptr when the
    // read failed (result says how).
    OUnitSession* Ready(OModbusMaster& line, int unit, int function, OForwardResult& result);

    std::map<int, std::unique_ptr<OUnit>> m_units;
};

// The reply PDU of an exception: function | 0x80, code.
std::vector<uint8_t> ExceptionPdu(int function, int code);
