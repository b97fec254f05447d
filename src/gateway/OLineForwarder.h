#pragma once
// The forwarder of a line the gateway polls: each request runs on the line's
// own thread between two units' polls (OGatewayLine::Post), carried by an
// OPduCarrier that only that thread touches.
#include "gateway/OModbusForwarder.h"
#include "gateway/OPduCarrier.h"

class OGatewayLine;

class OLineForwarder : public OModbusForwarder
{
public:
    explicit OLineForwarder(OGatewayLine& line) : m_Line(line) {}
    void Forward(int unit, std::vector<uint8_t> pdu,
                 std::function<void(OForwardResult)> done) override;

private:
    OGatewayLine& m_Line;
    OPduCarrier m_Carrier; // the line's thread only
};
