#include "acquisition/OTrendRing.h"
#include "acquisition/OPresentValues.h"
#include "config/OConfigImage.h"

#include <gtest/gtest.h>

namespace
{

OTrendSample At(int64_t ms, float value = 0)
{
    return OTrendSample{ms, value, value + 1, value + 2};
}

std::vector<int64_t> Times(const OTrendRing& ring, int64_t nowMs)
{
    std::vector<OTrendSample> samples;
    ring.CopyWindow(nowMs, samples);
    std::vector<int64_t> times;
    for (const OTrendSample& s : samples)
        times.push_back(s.m_nTimeMs);
    return times;
}

TEST(OTrendRing, HoldsHalfAnHourAtTenSamplesASecond)
{
    OTrendRing ring;
    EXPECT_EQ(ring.Capacity(), 18000u);
    EXPECT_EQ(OTrendRing::kWindowMs, 1800000);
    // Exactly full at the poll rate: the whole half hour is there.
    for (int64_t i = 0; i < 18000; ++i)
        ring.Push(At(i * 100));
    EXPECT_EQ(ring.Size(), 18000u);
    const std::vector<int64_t> times = Times(ring, 17999 * 100);
    ASSERT_EQ(times.size(), 18000u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(times.back(), 1799900);
}

// Pushes past the capacity: the newest stay, oldest first, whatever the wrap.
TEST(OTrendRing, WrapsKeepingTheNewestInOrder)
{
    struct Case
    {
        size_t capacity;
        int pushed;
    };
    const Case cases[] = {{5, 0}, {5, 3}, {5, 5}, {5, 6}, {5, 12}, {1, 4}, {18000, 18000 * 2 + 7}};
    for (const Case& c : cases)
    {
        OTrendRing ring(c.capacity);
        for (int i = 0; i < c.pushed; ++i)
            ring.Push(At(1000 + i, static_cast<float>(i)));
        const size_t kept = std::min<size_t>(c.capacity, static_cast<size_t>(c.pushed));
        EXPECT_EQ(ring.Size(), kept) << c.capacity << "/" << c.pushed;
        EXPECT_EQ(ring.Pushed(), static_cast<uint64_t>(c.pushed));
        std::vector<OTrendSample> samples;
        ring.CopyWindow(1000 + c.pushed, samples);
        ASSERT_EQ(samples.size(), kept) << c.capacity << "/" << c.pushed;
        for (size_t i = 0; i < kept; ++i)
        {
            const int expected = c.pushed - static_cast<int>(kept) + static_cast<int>(i);
            EXPECT_EQ(samples[i].m_nTimeMs, 1000 + expected);
            EXPECT_EQ(samples[i].m_fFlowRate, static_cast<float>(expected));
            EXPECT_EQ(samples[i].m_fTemperature, static_cast<float>(expected) + 1);
            EXPECT_EQ(samples[i].m_fDensity, static_cast<float>(expected) + 2);
        }
    }
}

TEST(OTrendRing, WindowDropsWhatIsOlderThanHalfAnHour)
{
    const int64_t minute = 60000;
    struct Case
    {
        int64_t now;
        size_t shown;
        int64_t first;
    };
    // One sample a minute from 0 to 40 minutes.
    const Case cases[] = {
        {40 * minute, 30, 11 * minute},     // exactly 30 minutes old is out
        {40 * minute + 1, 30, 11 * minute}, // ...and stays out
        {30 * minute - 1, 30, 0},           // all of the first half hour
        {70 * minute - 1, 1, 40 * minute},  // the last sample alone
        {70 * minute, 0, 0},                // everything too old: nothing shown
        {5 * minute, 6, 0},                 // later samples are not shown yet
    };
    OTrendRing ring(100);
    for (int64_t m = 0; m <= 40; ++m)
        ring.Push(At(m * minute));
    for (const Case& c : cases)
    {
        const std::vector<int64_t> times = Times(ring, c.now);
        ASSERT_EQ(times.size(), c.shown) << c.now;
        if (!times.empty())
            EXPECT_EQ(times.front(), c.first) << c.now;
        for (int64_t t : times)
            EXPECT_TRUE(t > c.now - OTrendRing::kWindowMs && t <= c.now) << t;
    }
}

TEST(OTrendRing, ClearEmptiesButCountsOn)
{
    OTrendRing ring(4);
    for (int i = 0; i < 6; ++i)
        ring.Push(At(i));
    ring.Clear();
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_TRUE(Times(ring, 10).empty());
    ring.Push(At(7));
    EXPECT_EQ(Times(ring, 10), std::vector<int64_t>{7});
    EXPECT_EQ(ring.Pushed(), 7u); // a reader still sees that something new came
}

// A sample keeps base units and is shown in the units configured when it is
// drawn; each case's flow rate is the unit's reading in its display units.
TEST(OTrendRing, SampleInTheConfiguredDisplayUnits)
{
    OPresentValues pv;
    pv.m_nFlowRate = 12345; // hundredths
    pv.m_fTemperature = 100.0f;
    pv.m_fDensity = 999.0f;
    struct Case
    {
        uint32_t volume, time, temperature, density;
        float flow, degrees, shownDensity;
        const char *flowUnit, *temperatureUnit, *densityUnit;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 123.45f, 100.0f, 999.0f, "gal/hr", "\u00b0C", "kg/m3"},
        {3, 1, 2, 5, 123.45f, 212.0f, 0.999f, "m3/min", "\u00b0F", "g/cc"},
        {1, 0, 1, 0, 123.45f, 373.15f, 999.0f, "bbl/hr", "K", "kg/m3"},
    };
    for (const Case& c : cases)
    {
        OConfigImage config;
        config.m_General.m_nUnitVolume = c.volume;
        config.m_General.m_nUnitTime = c.time;
        config.m_General.m_nUnitTemperature = c.temperature;
        config.m_General.m_nUnitDensity = c.density;
        const OTrendSample base = TrendSampleOf(42, config, pv);
        EXPECT_EQ(base.m_nTimeMs, 42);
        EXPECT_FLOAT_EQ(base.m_fTemperature, 100.0f);
        EXPECT_FLOAT_EQ(base.m_fDensity, 999.0f);
        std::vector<OTrendSample> shown{base};
        TrendSamplesInUnits(shown, config);
        const OTrendSample& s = shown.front();
        EXPECT_EQ(s.m_nTimeMs, 42);
        EXPECT_NEAR(s.m_fFlowRate, c.flow, 1e-3);
        EXPECT_NEAR(s.m_fTemperature, c.degrees, 0.02);
        EXPECT_NEAR(s.m_fDensity, c.shownDensity, 1e-3);
        const OTrendUnits units = TrendUnitsOf(config);
        EXPECT_EQ(units.m_strFlowRate, c.flowUnit);
        EXPECT_EQ(units.m_strTemperature, c.temperatureUnit);
        EXPECT_EQ(units.m_strDensity, c.densityUnit);
    }
}

// Points read in gal/min and degrees C, drawn after the units became L/min
// and degrees F: converted, not relabelled.
TEST(OTrendRing, SamplesFollowAChangeOfUnits)
{
    OPresentValues pv;
    pv.m_nFlowRate = 10000; // 100.00 gal/min
    pv.m_fTemperature = 20.0f;
    OConfigImage before;
    before.m_General.m_nUnitVolume = 0; // gal
    before.m_General.m_nUnitTime = 1;   // per minute
    before.m_General.m_nUnitTemperature = 0;
    std::vector<OTrendSample> samples{TrendSampleOf(1, before, pv)};
    OConfigImage after = before;
    after.m_General.m_nUnitVolume = 4; // L
    after.m_General.m_nUnitTemperature = 2;
    TrendSamplesInUnits(samples, after);
    EXPECT_NEAR(samples[0].m_fFlowRate, 378.5412, 1e-2);
    EXPECT_NEAR(samples[0].m_fTemperature, 68.0, 1e-4);
}

TEST(OTrendRing, PointsKeepEveryExtremeWithinTheWidth)
{
    const int64_t now = 10000000;
    std::vector<OTrendSample> samples;
    std::vector<OTrendPoint> points;

    // Few samples pass through unchanged, in minutes before now.
    samples = {At(now - 60000, 1), At(now - 30000, 2), At(now, 3)};
    TrendPoints(samples, &OTrendSample::m_fFlowRate, now, 100, points);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].m_fX, -1.0);
    EXPECT_DOUBLE_EQ(points[1].m_fX, -0.5);
    EXPECT_DOUBLE_EQ(points[2].m_fX, 0.0);
    EXPECT_DOUBLE_EQ(points[2].m_fY, 3.0);

    // A full half hour with one spike each way: bounded, ordered, extremes kept.
    samples.clear();
    for (int64_t i = 0; i < 18000; ++i)
        samples.push_back(At(now - OTrendRing::kWindowMs + 1 + i * 100, 50.0f));
    samples[777].m_fTemperature = 1000.0f;
    samples[12345].m_fTemperature = -1000.0f;
    const int columns = 300;
    TrendPoints(samples, &OTrendSample::m_fTemperature, now, columns, points);
    EXPECT_LE(points.size(), static_cast<size_t>(4 * columns));
    EXPECT_GE(points.size(), static_cast<size_t>(2 * columns));
    double low = 1e9, high = -1e9;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            EXPECT_LT(points[i - 1].m_fX, points[i].m_fX) << i;
        low = std::min(low, points[i].m_fY);
        high = std::max(high, points[i].m_fY);
    }
    EXPECT_EQ(low, -1000.0);
    EXPECT_EQ(high, 1000.0);
    EXPECT_NEAR(points.front().m_fX, -30.0, 1e-3);
    EXPECT_NEAR(points.back().m_fX, 0.0, 1e-2);
    for (const OTrendPoint& p : points)
        EXPECT_FALSE(p.IsGap());
}

// Times without values are not drawn across: where samples are further
// apart than three times their usual spacing (at least 5 s and a pixel
// column) the points break, thinned or not.
TEST(OTrendRing, PointsBreakWhereValuesAreMissing)
{
    const int64_t now = 10000000;
    // spacingMs between samples; a pause of pauseMs after the first half.
    const struct
    {
        int64_t spacingMs;
        int64_t pauseMs;
        int count;
        int columns;
        bool gap;
    } cases[] = {
        {1000, 4000, 20, 600, false},   // under 5 s: a late poll, not a gap
        {1000, 6000, 20, 600, true},    // over 5 s and three times the spacing
        {2500, 7000, 20, 600, false},   // a slow line: under three spacings
        {2500, 8000, 20, 600, true},    //              over them
        {1000, 6000, 20, 100, false},   // narrower than a pixel column (18 s)
        {100, 60000, 17000, 300, true}, // many samples, thinned: still a gap
        {60000, 60000, 20, 300, false}, // one a minute throughout: no gap
    };
    for (const auto& c : cases)
    {
        std::vector<OTrendSample> samples;
        int64_t t = now - (c.count - 1) * c.spacingMs - (c.pauseMs - c.spacingMs);
        for (int i = 0; i < c.count; ++i)
        {
            samples.push_back(At(t, float(i % 7)));
            t += i == c.count / 2 - 1 ? c.pauseMs : c.spacingMs;
        }
        std::vector<OTrendPoint> points;
        TrendPoints(samples, &OTrendSample::m_fFlowRate, now, c.columns, points);
        size_t gaps = 0, at = 0;
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].IsGap())
                ++gaps, at = i;
        EXPECT_EQ(gaps, c.gap ? 1u : 0u) << c.spacingMs << " " << c.pauseMs << " " << c.columns;
        if (gaps == 1)
        {
            // Between the last point before and the first after it.
            ASSERT_GT(at, 0u);
            ASSERT_LT(at + 1, points.size());
            const double before = samples[size_t(c.count / 2 - 1)].m_nTimeMs;
            const double after = samples[size_t(c.count / 2)].m_nTimeMs;
            EXPECT_DOUBLE_EQ(points[at - 1].m_fX, (before - now) / 60000.0);
            EXPECT_DOUBLE_EQ(points[at + 1].m_fX, (after - now) / 60000.0);
            EXPECT_GT(points[at].m_fX, points[at - 1].m_fX);
            EXPECT_LT(points[at].m_fX, points[at + 1].m_fX);
        }
    }
}

} // namespace
