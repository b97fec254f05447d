// A line's counters: what Reset starts afresh (the byte counts too, which
// the line hands over as its port's totals) and the turnaround figures.
#include "comm/OLineStats.h"

#include <gtest/gtest.h>

namespace
{

TEST(OLineStats, ResetStartsEveryCountAfreshTheBytesIncluded)
{
    OLineStats stats;
    stats.CountRequest();
    stats.CountAnswer(12);
    stats.SetBytes(800, 700);
    stats.Reset();
    OLineCounts c = stats.Counts();
    EXPECT_EQ(c.m_nRequests, 0u);
    EXPECT_EQ(c.m_nBytesOut, 0u);
    EXPECT_EQ(stats.Samples().size(), 0u);
    // The port's totals go on from where they were.
    stats.SetBytes(808, 707);
    c = stats.Counts();
    EXPECT_EQ(c.m_nBytesOut, 8u);
    EXPECT_EQ(c.m_nBytesIn, 7u);
    // A port that counts from 0 again (another line object) is not negative.
    stats.SetBytes(3, 2);
    c = stats.Counts();
    EXPECT_EQ(c.m_nBytesOut, 3u);
    EXPECT_EQ(c.m_nBytesIn, 2u);
}

TEST(OLineStats, TurnaroundFigures)
{
    struct OCase
    {
        std::vector<double> m_Samples;
        double m_fMin, m_fMedian, m_fP95, m_fMax;
    };
    const OCase cases[] = {
        {{}, 0, 0, 0, 0},
        {{7}, 7, 7, 7, 7},
        {{4, 1, 3, 2}, 1, 2.5, 4, 4},
        // Nearest rank: 19 of 20 samples at or below the 95th percentile.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100},
         1,
         10.5,
         19,
         100},
    };
    for (const OCase& c : cases)
    {
        const OTurnaround t = OLineStats::Summarize(c.m_Samples);
        EXPECT_EQ(t.m_nSamples, int(c.m_Samples.size()));
        EXPECT_DOUBLE_EQ(t.m_fMinMs, c.m_fMin);
        EXPECT_DOUBLE_EQ(t.m_fMedianMs, c.m_fMedian);
        EXPECT_DOUBLE_EQ(t.m_fP95Ms, c.m_fP95);
        EXPECT_DOUBLE_EQ(t.m_fMaxMs, c.m_fMax);
    }
}

} // namespace
