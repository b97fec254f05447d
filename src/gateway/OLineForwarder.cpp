/*
 * Posts each request to the line's thread, where the carrier sends it and its result is handed to
 * done.
 */
#include "gateway/OLineForwarder.h"

#include "gateway/OGatewayLine.h"

void OLineForwarder::Forward(int unit, std::vector<uint8_t> pdu,
                             std::function<void(OForwardResult)> done)
{
    m_Line.Post([this, unit, pdu = std::move(pdu), done = std::move(done)](OModbusMaster& line)
                { done(m_Carrier.Carry(line, unit, pdu)); });
}
