/*
 * Tracks poll timing in atomics, shared by the polling thread, which calls PollStarted and then
 * PollEnded, and the window, which calls Look. Each good read updates the cycle length, and Look
 * turns the time since the poll began into whole missed cycles.
 */
#include "acquisition/OPollHealth.h"
#include "app/StrUtil.h"

#include <algorithm>

void OPollHealth::PollStarted(int64_t nowMs)
{
    m_nStartedMs = nowMs;
}

void OPollHealth::PollEnded(int64_t nowMs, bool read)
{
    // exchange clears the in-progress mark even for a failed poll, so Look stops counting missed
    // cycles once any poll ends.
    const int64_t started = m_nStartedMs.exchange(-1);
    if (!read)
        return;
    m_nLastReadMs = nowMs;
    if (started >= 0 && nowMs >= started)
    {
        const int64_t took = nowMs - started;
        // A poll that took 800 ms gives a 1200 ms cycle. One that took 400 ms gives 600, which is
        // raised to 1000.
        m_nCycleMs = std::max(kMinCycleMs, took + took / 2);
    }
}

OPollLook OPollHealth::Look(int64_t nowMs) const
{
    OPollLook look;
    const int64_t last = m_nLastReadMs.load();
    if (last >= 0)
        look.m_nAgeMs = std::max<int64_t>(0, nowMs - last);
    const int64_t started = m_nStartedMs.load();
    if (started >= 0 && nowMs > started)
        look.m_nMissedCycles = static_cast<int>((nowMs - started) / m_nCycleMs.load());
    return look;
}

std::string OPollHealth::WaitingText(const OPollLook& look, int unitId)
{
    if (!look.Late())
        return std::string();
    if (look.m_nAgeMs < 0)
        return StrPrintf("Waiting for unit %d: no values read yet", unitId);
    const int64_t seconds = look.m_nAgeMs / 1000;
    // Below 120 s the age is shown in seconds; at 150 s it shows "2 min".
    if (seconds < 120)
        return StrPrintf("Waiting for unit %d: last values %lld s ago", unitId,
                         static_cast<long long>(seconds));
    return StrPrintf("Waiting for unit %d: last values %lld min ago", unitId,
                     static_cast<long long>(seconds / 60));
}
