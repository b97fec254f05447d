// What a gateway line takes from the histories: tickets newer than the last
// one queued, modulo 65536; alarm records known by their contents.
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

TEST(OGatewayLine, AnAlarmRecordIsKnownByItsContentsNotItsTime)
{
    OAlarmRecord r;
    r.m_nTicket = 7;
    r.m_tTime = {1700000000, 250};
    r.m_nForwardRaw = 123456;
    r.m_dwAlarms = 1u << 8;
    const int64_t key = OGatewayLine::AlarmKey(r);
    // Above every key an earlier gateway made from a record's time.
    EXPECT_GE(key, OGatewayLine::kAlarmKeyFlag);
    EXPECT_GT(OGatewayLine::kAlarmKeyFlag, (int64_t(4102444800) * 1000 + 999) * 16 + 15);
    // The same record read again, whatever the check value the ring gave it.
    OAlarmRecord again = r;
    again.m_nCheck = 0xBEEF;
    EXPECT_EQ(OGatewayLine::AlarmKey(again), key);
    // Another alarm: of the same batch and time (the clock set back onto
    // it), or an hour earlier (daylight saving ended): each a record of its own.
    struct
    {
        const char* m_pszWhat;
        void (*m_pfnChange)(OAlarmRecord&);
    } const others[] = {
        {"more pulses", [](OAlarmRecord& x) { x.m_nForwardRaw += 1; }},
        {"another alarm bit", [](OAlarmRecord& x) { x.m_dwAlarms = 1u << 9; }},
        {"an hour earlier", [](OAlarmRecord& x) { x.m_tTime.m_nSeconds -= 3600; }},
        {"another ticket", [](OAlarmRecord& x) { x.m_nTicket = 8; }},
    };
    for (const auto& o : others)
    {
        OAlarmRecord other = r;
        o.m_pfnChange(other);
        EXPECT_NE(OGatewayLine::AlarmKey(other), key) << o.m_pszWhat;
    }
}

} // namespace
