#include "app/OClock.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>

namespace
{
OSystemClock s_systemClock;
std::atomic<OClock*> s_pClock{&s_systemClock};

bool PollReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    for (;;)
    {
        int n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // A hang-up or error counts as "readable": the read that follows
        // reports it instead of the wait hiding it.
        return n > 0;
    }
}
} // namespace

int64_t OSystemClock::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void OSystemClock::SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool OSystemClock::WaitReadable(int fd, int timeoutMs)
{
    return PollReadable(fd, timeoutMs);
}

void OVirtualClock::SleepMs(int ms)
{
    // Let other threads run, so a virtual 100 ms loop does not starve them.
    std::this_thread::yield();
    if (ms > 0)
        m_nNowMs += ms;
}

bool OVirtualClock::WaitReadable(int fd, int timeoutMs)
{
    int grace = timeoutMs < m_nRealGraceMs ? timeoutMs : m_nRealGraceMs;
    if (PollReadable(fd, grace))
        return true;
    if (timeoutMs > 0)
        m_nNowMs += timeoutMs;
    return false;
}

OClock& Clock()
{
    return *s_pClock.load();
}

OClock* SetClock(OClock* clock)
{
    return s_pClock.exchange(clock ? clock : &s_systemClock);
}
