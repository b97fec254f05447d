/*
 * Now is the system time multiplied by the factor; waits are divided by it, rounded up.
 */
#include "gateway/OScaledSystemClock.h"

int64_t OScaledSystemClock::NowMs()
{
    return m_System.NowMs() * m_nFactor;
}

void OScaledSystemClock::SleepMs(int ms)
{
    m_System.SleepMs(Real(ms));
}

bool OScaledSystemClock::WaitReadable(int fd, int timeoutMs)
{
    return m_System.WaitReadable(fd, Real(timeoutMs));
}
