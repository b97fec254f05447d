#pragma once
// Real time run faster by a whole factor: every wait takes 1/factor of its
// length and the clock advances factor milliseconds per real one. The
// gateway's tests run the unit retries, the history handshake's pauses and
// the health period this way (VORN_GATEWAY_TIME_SCALE); a factor of 1 is the
// system clock.
#include "app/OClock.h"

class OScaledSystemClock : public OClock
{
public:
    explicit OScaledSystemClock(int factor) : m_nFactor(factor < 1 ? 1 : factor) {}
    int64_t NowMs() override;
    void SleepMs(int ms) override;
    bool WaitReadable(int fd, int timeoutMs) override;

private:
    int Real(int ms) const { return ms <= 0 ? ms : (ms + m_nFactor - 1) / m_nFactor; }

    int m_nFactor;
    OSystemClock m_System;
};
