#pragma once
// Virtual time whose sleeps also take a tenth of their length for real: the
// simulated modem lives in real time and must see the dialogue's guard times
// and its own connect delay pass while the program waits.
#include "app/OClock.h"

#include <chrono>
#include <thread>

class OScaledClock : public OVirtualClock
{
public:
    OScaledClock() : OVirtualClock(20) {}
    void SleepMs(int ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms / 10));
        OVirtualClock::SleepMs(ms);
    }
};
