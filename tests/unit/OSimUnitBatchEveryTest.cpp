/*
 * Checks the simulated unit's own batch ending on a virtual clock. SetBatchEvery sets a period in
 * milliseconds, or stops it with 0. Advancing the clock makes the unit end one batch per full
 * period, each recorded in the history at the exact period boundary. The table's cases run one
 * after another on the same unit. So each case reads its starting ticket and time afresh and turns
 * the schedule off before the next.
 */
#include "sim/OSimUnit.h"

#include "app/OClock.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kStartTime = 1700000000;

// A unit on a virtual clock that ends its batches on its own.
class OSimUnitBatchEveryTest : public ::testing::Test
{
protected:
    OSimUnitBatchEveryTest() : m_Unit(3, OSimUnit::kDefaultFirmware, &m_Clock)
    {
        m_Unit.SetTime(kStartTime);
    }
    // Batch record 1 is the newest in the history.
    uint16_t NewestTicket() const { return m_Unit.BatchRecord(1).m_nTicket; }

    OVirtualClock m_Clock;
    OSimUnit m_Unit;
};

struct OBatchEveryCase
{
    const char* m_pszName;
    int64_t m_nEveryMs;
    int64_t m_nElapsedMs;
    int m_nBatches; // batches ended by the unit in that time
};

TEST_F(OSimUnitBatchEveryTest, BatchesEndOnTheUnitsOwnScheduleAtTheirOwnTimes)
{
    // clang-format off
    const OBatchEveryCase cases[] = {
        {"three in 95 s",          30000,   95000,  3},
        {"none before the first",  30000,   29999,  0},
        {"exactly on time",        30000,   30000,  1},
        {"shorter than a step",      400,    2000,  5},
        {"a long quiet spell",     60000, 3600000, 60},
    };
    // clang-format on
    for (const OBatchEveryCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const uint16_t current = m_Unit.Snapshot().m_CurrentBatch.m_Batch.m_nTicket;
        const uint16_t before = NewestTicket();
        const OTimeValue now = m_Unit.Time();
        const int64_t startMs = int64_t(now.m_nSeconds) * 1000 + now.m_nMilliseconds;
        m_Unit.SetBatchEvery(c.m_nEveryMs);
        m_Clock.Advance(c.m_nElapsedMs);
        const OImages after = m_Unit.Snapshot();
        m_Unit.SetBatchEvery(0);

        // At a 30000 ms period, 95000 ms gives 3 ended batches; the 5000 ms left over does not end
        // a fourth. Tickets are compared as uint16_t, so they may wrap.
        EXPECT_EQ(after.m_CurrentBatch.m_Batch.m_nTicket, uint16_t(current + c.m_nBatches));
        // Only the newest kHistoryRecords are kept, so the 60-batch case checks only those.
        const int inHistory = std::min(c.m_nBatches, OSimUnit::kHistoryRecords);
        if (c.m_nBatches == 0)
            EXPECT_EQ(NewestTicket(), before);
        for (int k = 1; k <= inHistory; ++k)
        {
            // Newest first: record k is the (n - k + 1)-th batch ended, at its own time.
            const OBatchRecord r = m_Unit.BatchRecord(k);
            // With 3 batches, record 1 is the 3rd: ticket current + 2, ending at start + 90000 ms.
            const int nth = c.m_nBatches - k + 1;
            EXPECT_EQ(r.m_nTicket, uint16_t(current + nth - 1)) << k;
            const int64_t endMs = int64_t(r.m_tEnd.m_nSeconds) * 1000 + r.m_tEnd.m_nMilliseconds;
            EXPECT_EQ(endMs, startMs + nth * c.m_nEveryMs) << k;
            if (nth > 1) // each starts where the one before ended
                EXPECT_EQ(int64_t(r.m_tStart.m_nSeconds) * 1000 + r.m_tStart.m_nMilliseconds,
                          endMs - c.m_nEveryMs)
                    << k;
        }
    }
}

TEST_F(OSimUnitBatchEveryTest, StoppedItEndsNoMore)
{
    m_Unit.SetBatchEvery(1000);
    m_Clock.Advance(3000);
    const uint16_t ticket = m_Unit.Snapshot().m_CurrentBatch.m_Batch.m_nTicket;
    m_Unit.SetBatchEvery(0);
    m_Clock.Advance(600000);
    EXPECT_EQ(m_Unit.Snapshot().m_CurrentBatch.m_Batch.m_nTicket, ticket);
    // 3000 ms at a 1000 ms period ends three batches. The history's newest is then the batch
    // before the current one.
    EXPECT_EQ(NewestTicket(), uint16_t(ticket - 1));
}

} // namespace
