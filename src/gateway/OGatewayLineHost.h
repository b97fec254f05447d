#pragma once
// The host of a gateway line: nobody to ask. A failure the line could not
// cure takes the unit (or the line) offline at once, with no scan and no
// waits to service; the failure's words are kept for the log.
#include "app/OConnState.h"
#include "comm/OLineHost.h"
#include "comm/OModbusFraming.h"

#include <atomic>
#include <string>

class OGatewayLineHost : public OLineHost
{
public:
    OConnectChoice LineFailed(const OLineFailure& failure) override;
    int ResponseTimeoutMs() const override { return OModbusFraming::kDefaultResponseTimeoutMs; }
    int ConnState() const override { return m_nConnState.load(); }
    void SetConnState(int state) override { m_nConnState = state; }

    // The last failure reported, in one line ("" when none), and forgets it.
    std::string TakeFailure();

private:
    std::atomic<int> m_nConnState{CONN_OFFLINE};
    std::string m_strFailure; // the line's own thread only
};
