#pragma once
#include <cstdint>

// The unit's time stamp: seconds since 1970 plus a milliseconds word.
struct OTimeValue
{
    uint32_t m_nSeconds = 0;
    int32_t m_nMilliseconds = 0;

    bool operator==(const OTimeValue&) const = default;
};
