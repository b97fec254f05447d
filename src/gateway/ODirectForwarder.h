#pragma once
// A forwarder with a line of its own: it opens the line's device itself and
// carries each request straight to the unit (OPduCarrier), one at a time, on
// a thread of its own, calling `done` there. For a line nobody else uses:
// the tests and the benchmarks of the Modbus/TCP server, against simulated
// units. The gateway's lines, which poll their units, run requests on the
// line's own thread instead (OGatewayLine::Post).
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewayLineHost.h"
#include "gateway/OModbusForwarder.h"
#include "gateway/OPduCarrier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ODirectForwarder : public OModbusForwarder
{
public:
    explicit ODirectForwarder(const OGatewayLineConfig& line);
    ~ODirectForwarder() override;
    ODirectForwarder(const ODirectForwarder&) = delete;
    ODirectForwarder& operator=(const ODirectForwarder&) = delete;

    void Forward(int unit, std::vector<uint8_t> pdu,
                 std::function<void(OForwardResult)> done) override;
    // Ends the request under way at its next wait and closes the line;
    // requests still queued get kExPathUnavailable.
    void Stop();

private:
    struct OJob
    {
        int m_nUnit = 0;
        std::vector<uint8_t> m_Pdu;
        std::function<void(OForwardResult)> m_fnDone;
    };
    void Run();

    OCommSettings m_Settings;
    OGatewayLineHost m_Host;
    OModbusMaster m_Line{OLineBinding{&m_Settings, &m_Host}};
    OPduCarrier m_Carrier; // the thread's own
    std::mutex m_mutex;
    std::condition_variable m_Wake;
    std::deque<OJob> m_jobs;
    bool m_bStop = false;
    std::thread m_Thread;
};

// The line settings of a gateway line's configuration: framing, speed,
// parity and data bits as the framing's rules make them.
void ApplyGatewayLineSettings(const OGatewayLineConfig& line, OCommSettings& settings);
