// What a gateway line takes from the histories: tickets newer than the last
// one queued, modulo 65536; alarm keys that keep records of one batch apart.
#include "gateway/OGatewayLine.h"

#include "acquisition/OAlarmRecord.h"

#include <gtest/gtest.h>

namespace
{

TEST(OGatewayLine, ATicketIsNewerUpToHalfTheRangeAheadAcrossTheWrap)
{
    struct OCase
    {
        int64_t m_nTicket, m_nLast;
        bool m_bNewer;
    } cases[] = {
        {12, 11, true},       {11, 11, false},       {10, 11, false},
        {0, 65535, true},     {3, 65534, true},      {65535, 2, false},
        {32767 + 5, 5, true}, {32768 + 5, 5, false}, // half the range ahead is behind
    };
    for (const OCase& c : cases)
        EXPECT_EQ(OGatewayLine::TicketIsNewer(c.m_nTicket, c.m_nLast), c.m_bNewer)
            << c.m_nTicket << " after " << c.m_nLast;
}

TEST(OGatewayLine, AlarmKeysFollowTimeAndKeepEqualTimesApart)
{
    auto at = [](uint32_t s, int32_t ms)
    {
        OAlarmRecord r;
        r.m_tTime = {s, ms};
        r.m_nTicket = 7; // one batch: the ticket cannot tell them apart
        return r;
    };
    const std::vector<int64_t> keys =
        OGatewayLine::AlarmKeys({at(100, 0), at(100, 500), at(100, 500), at(101, 0)});
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], 100000 * 16);
    EXPECT_EQ(keys[1], 100500 * 16);
    EXPECT_EQ(keys[2], 100500 * 16 + 1);
    EXPECT_LT(keys[2], keys[3]);
    // The same history read again gives the same keys: the outbox knows them.
    EXPECT_EQ(OGatewayLine::AlarmKeys({at(100, 0), at(100, 500), at(100, 500), at(101, 0)}), keys);
}

} // namespace
