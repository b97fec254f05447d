#pragma once
// What the gateway's Modbus/TCP server asks of a line: carry one request
// (unit id, the request PDU: function code and data) to the unit and call
// `done` with the reply PDU, or with an exception code for the client
// (0x0A: the line is not open; 0x0B: the unit did not answer; the unit's own
// exception is passed on as its reply PDU). `done` may be called on another
// thread.
#include <cstdint>
#include <functional>
#include <vector>

// The function codes a unit answers, and the exceptions a client gets.
constexpr int kFnReadHolding = 3;
constexpr int kFnWriteSingle = 6;
constexpr int kFnWriteMultiple = 16;
constexpr int kExIllegalFunction = 0x01; // a function the units do not know, or a write refused
constexpr int kExIllegalAddress = 0x02;  // no register there
constexpr int kExIllegalValue = 0x03;    // a request the units cannot take as it is
constexpr int kExPathUnavailable = 0x0A; // the line is not open (or no unit can be at that id)
constexpr int kExTargetFailed = 0x0B;    // the unit did not answer

struct OForwardResult
{
    std::vector<uint8_t> m_Pdu;
    int m_nException = 0;
};

class OModbusForwarder
{
public:
    virtual ~OModbusForwarder() = default;
    virtual void Forward(int unit, std::vector<uint8_t> pdu,
                         std::function<void(OForwardResult)> done) = 0;
};
