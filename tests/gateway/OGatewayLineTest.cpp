// Which history records a gateway line queues: tickets newer than the last
// one queued, modulo 65536, in ticket order; only the gap-free run when the
// history moved while it was read; alarm keys that keep records of one
// batch apart.
#include "gateway/OGatewayLine.h"

#include "acquisition/OAlarmRecord.h"

#include <gtest/gtest.h>

namespace
{

std::vector<int64_t> Picked(const std::vector<int64_t>& tickets, std::optional<int64_t> last,
                            bool contiguous = false)
{
    std::vector<int64_t> out;
    for (size_t i : OGatewayLine::NewerTickets(tickets, last ? &*last : nullptr, 65536, contiguous))
        out.push_back(tickets[i]);
    return out;
}

TEST(OGatewayLine, NewerTicketsComeInTicketOrderAcrossTheWrap)
{
    struct OCase
    {
        const char* m_pszName;
        std::vector<int64_t> m_tickets; // oldest first, as the history came
        std::optional<int64_t> m_last;
        bool m_bContiguous;
        std::vector<int64_t> m_expected;
    } cases[] = {
        {"first start: every record", {10, 11, 12}, std::nullopt, false, {10, 11, 12}},
        {"after the last queued", {10, 11, 12, 13}, 11, false, {12, 13}},
        {"nothing new", {10, 11, 12}, 12, false, {}},
        {"the same ticket twice counts once", {10, 11, 11, 12}, 10, false, {11, 12}},
        {"wrap: 65535 then 0", {65534, 65535, 0, 1}, 65534, false, {65535, 0, 1}},
        {"wrap: older than last across 0", {65530, 65531, 1}, 1, false, {}},
        {"out of order in the history", {13, 12, 14}, 11, false, {12, 13, 14}},
        {"a gap is taken when the history stood still", {10, 12, 13}, 9, false, {10, 12, 13}},
        {"moved: the run up to the gap", {10, 11, 13, 14}, 9, true, {10, 11}},
        {"moved: a gap right after the last", {12, 13}, 10, true, {}},
        {"moved, first start: from the oldest to the gap", {5, 6, 8}, std::nullopt, true, {5, 6}},
        {"moved across the wrap", {65535, 0, 2}, 65534, true, {65535, 0}},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        EXPECT_EQ(Picked(c.m_tickets, c.m_last, c.m_bContiguous), c.m_expected);
    }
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
