// Days of a gateway (see GatewayLongRun.h): a unit silent for days and the
// broker away for a day. What it holds stays bounded, and every batch the
// units still hold is published once the broker is back.
#include "GatewayLongRun.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{

// The tickets seen, each once, in order; and how many were seen twice.
std::vector<int> Distinct(const std::vector<int>& tickets, int& twice)
{
    std::set<int> seen;
    std::vector<int> first;
    twice = 0;
    for (int t : tickets)
        if (seen.insert(t).second)
            first.push_back(t);
        else
            ++twice;
    return first;
}

// The places where a ticket is not the one after the ticket before.
std::vector<std::pair<int, int>> Gaps(const std::vector<int>& tickets)
{
    std::vector<std::pair<int, int>> gaps;
    for (size_t i = 1; i < tickets.size(); ++i)
        if (tickets[i] != (tickets[i - 1] + 1) % 65536)
            gaps.emplace_back(tickets[i - 1], tickets[i]);
    return gaps;
}

// The benchmark (vorn_gateway_longrun_bench) runs the ninety days; the test
// runs the same plan shortened to a week and a day, every part of it still
// there: a unit silent longer than its history reaches, the broker away
// for a day.
TEST(OGatewayLongRun, DaysWithASilentUnitAndABrokerAwayForADay)
{
    OLongRunPlan plan;
    plan.m_nDays = 8;
    plan.m_nSilentFromDay = 1;
    plan.m_nSilentDays = 3;
    plan.m_nBrokerAwayDay = 6;
    OGatewayLongRun run(plan);
    std::string error;
    ASSERT_TRUE(run.Run(error)) << error;
    ASSERT_EQ(int(run.Days().size()), plan.m_nDays);

    // Unit 1 answered all along: every batch from its first history on, in
    // order; a few twice at most (sent again on a new connection).
    int twice = 0;
    const std::vector<int> one = Distinct(run.Tickets(1), twice);
    ASSERT_FALSE(one.empty());
    for (const auto& [from, to] : Gaps(one))
        ADD_FAILURE() << "unit 1: nothing published between ticket " << from << " and " << to;
    EXPECT_GE(one.size(), size_t(plan.m_nDays * 24)); // a batch an hour
    EXPECT_LE(twice, OGateway::kWindow);
    for (const std::vector<int>& ring : {run.FinalHistory(1), run.FinalHistory(2)})
        EXPECT_EQ(ring.size(), size_t(OSimUnit::kHistoryRecords));
    EXPECT_EQ(one.back(), run.FinalHistory(1).back());

    // Unit 2 was silent for a month, longer than its history reaches: one
    // gap, and everything its history held when it came back.
    const std::vector<int> two = Distinct(run.Tickets(2), twice);
    const std::vector<std::pair<int, int>> gaps = Gaps(two);
    for (const auto& [from, to] : gaps)
        std::printf("unit 2: nothing published between ticket %d and %d\n", from, to);
    ASSERT_EQ(gaps.size(), 1u);
    for (int t : run.FinalHistory(2))
        EXPECT_TRUE(std::binary_search(two.begin(), two.end(), t)) << "ticket " << t;

    // Alarms between batches: one every six hours at least, each unit.
    EXPECT_GE(run.Alarms(1), size_t(plan.m_nDays * 4));
    EXPECT_GE(run.Alarms(2), size_t(plan.m_nDays * 4 - plan.m_nSilentDays * 4));

    // The outbox drained and gave its space back; it held a day's batches
    // at most.
    EXPECT_EQ(run.FinalPending(), 0);
    int64_t peakRecords = 0, peakBytes = 0;
    for (const OLongRunDay& d : run.Days())
    {
        peakRecords = std::max(peakRecords, d.m_Outbox.m_nRecords);
        peakBytes = std::max(peakBytes, d.m_nStateBytes);
    }
    // A day's batches and alarm records, both units', with room to spare.
    const double perDay =
        double(run.Tickets(1).size() + run.Tickets(2).size() + run.Alarms(1) + run.Alarms(2)) /
        plan.m_nDays;
    EXPECT_LE(double(peakRecords), 2 * perDay);
    EXPECT_LT(peakBytes, 8 << 20);
    // Drained, it keeps no more than the free pages it leaves in its file on
    // purpose (below OOutbox::kGiveBackBytes) and its empty tables. A day's
    // end is no such moment: the records of that hour may be on their way.
    EXPECT_LT(run.FinalStateBytes(), OOutbox::kGiveBackBytes + (256 << 10));

    // The line's memory of requests it waits for a reply to stays small.
    EXPECT_LE(run.MaxPendingReplies(), 8);
}

} // namespace
