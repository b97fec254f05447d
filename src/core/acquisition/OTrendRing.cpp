/*
 * Turns poll results into base-unit trend samples, keeps them in a locked fixed-size ring, and
 * makes chart points from them. The polling side calls TrendSampleOf and then Push. The drawing
 * side calls CopyWindow for the half hour up to now, converts that copy with TrendSamplesInUnits,
 * labels the axes from TrendUnitsOf, and calls TrendPoints for each quantity. TrendPoints breaks
 * the line where TrendGapMs finds missing data and thins dense runs to at most four points per
 * pixel column.
 */
#include "acquisition/OTrendRing.h"
#include "acquisition/OPresentValues.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"

#include <algorithm>
#include <cstddef>
#include <limits>

OTrendSample TrendSampleOf(int64_t timeMs, const OConfigImage& config, const OPresentValues& pv)
{
    OTrendSample s;
    s.m_nTimeMs = timeMs;
    const OCfgGeneral& g = config.m_General;
    s.m_fFlowRate = static_cast<float>(
        FlowToBase(static_cast<float>(pv.m_nFlowRate / 100.0), g.m_nUnitVolume, g.m_nUnitTime));
    // Temperature and density are stored as read, with no conversion.
    s.m_fTemperature = pv.m_fTemperature;
    s.m_fDensity = pv.m_fDensity;
    return s;
}

void TrendSamplesInUnits(std::vector<OTrendSample>& samples, const OConfigImage& config)
{
    const OCfgGeneral& g = config.m_General;
    const int temperatureUnit = TemperatureUnit(config);
    for (OTrendSample& s : samples)
    {
        s.m_fFlowRate =
            static_cast<float>(FlowFromBase(s.m_fFlowRate, g.m_nUnitVolume, g.m_nUnitTime));
        s.m_fTemperature = TemperatureFromBase(s.m_fTemperature, temperatureUnit);
        s.m_fDensity = DensityFromBase(config, s.m_fDensity);
    }
}

OTrendUnits TrendUnitsOf(const OConfigImage& config)
{
    const OCfgGeneral& g = config.m_General;
    OTrendUnits units;
    // The unit names are in Cp1252, so the composed label is converted to UTF-8.
    units.m_strFlowRate = Cp1252ToUtf8(StrPrintf(
        "%s/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume), FlowTimeShortName(g.m_nUnitTime)));
    units.m_strTemperature = Cp1252ToUtf8(TemperatureSymbol(config));
    units.m_strDensity = Cp1252ToUtf8(EnumName(g_szUnitDensityNames, g.m_nUnitDensity));
    return units;
}

OTrendRing::OTrendRing(size_t capacity)
    : m_nCapacity(std::max<size_t>(capacity, 1)),
      m_pSamples(std::make_unique<OTrendSample[]>(m_nCapacity))
{
}

void OTrendRing::Push(const OTrendSample& sample)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pSamples[m_nNext] = sample;
        m_nNext = (m_nNext + 1) % m_nCapacity;
        if (m_nSize < m_nCapacity)
            ++m_nSize;
    }
    // The counter is bumped outside the lock, and Clear does not reset it.
    m_nPushed.fetch_add(1, std::memory_order_release);
}

void OTrendRing::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored samples are not erased; only their count and the write position reset.
    m_nNext = 0;
    m_nSize = 0;
}

size_t OTrendRing::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nSize;
}

void OTrendRing::CopyWindow(int64_t nowMs, std::vector<OTrendSample>& out) const
{
    out.clear();
    const int64_t from = nowMs - kWindowMs;
    std::lock_guard<std::mutex> lock(m_mutex);
    // For example, capacity 5, next 3 and size 3 give oldest 0; a full ring with next 2 gives
    // oldest 2.
    const size_t oldest = (m_nNext + m_nCapacity - m_nSize) % m_nCapacity;
    // Times only grow, so the first sample inside the window is found by a
    // binary search over the ring's logical order.
    size_t lo = 0, hi = m_nSize;
    while (lo < hi)
    {
        const size_t mid = lo + (hi - lo) / 2;
        // A sample exactly at `from` is left out, so the window is (from, nowMs].
        if (m_pSamples[(oldest + mid) % m_nCapacity].m_nTimeMs <= from)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Reserving the full capacity means a reused `out` need not grow again.
    out.reserve(m_nCapacity);
    for (size_t i = lo; i < m_nSize; ++i)
    {
        const OTrendSample& s = m_pSamples[(oldest + i) % m_nCapacity];
        // Samples stamped after nowMs end the copy.
        if (s.m_nTimeMs > nowMs)
            break;
        out.push_back(s);
    }
}

int64_t TrendGapMs(const std::vector<OTrendSample>& samples, int columns)
{
    // For example, 360 columns give 1800000 / 360 = 5000 ms, while 100 columns give 18000 ms.
    int64_t gap = std::max<int64_t>(kMinTrendGapMs, OTrendRing::kWindowMs / std::max(columns, 1));
    if (samples.size() < 2)
        return gap;
    std::vector<int64_t> spacing;
    spacing.reserve(samples.size() - 1);
    for (size_t i = 1; i < samples.size(); ++i)
        spacing.push_back(samples[i].m_nTimeMs - samples[i - 1].m_nTimeMs);
    auto middle = spacing.begin() + static_cast<std::ptrdiff_t>(spacing.size() / 2);
    // This selects the median spacing, taking the upper middle value when the count is even.
    std::nth_element(spacing.begin(), middle, spacing.end());
    // With samples 200 ms apart, 3 × 200 = 600 stays below the base gap, so the base gap wins.
    return std::max(gap, 3 * *middle);
}

void TrendPoints(const std::vector<OTrendSample>& samples, float OTrendSample::*quantity,
                 int64_t nowMs, int columns, std::vector<OTrendPoint>& out)
{
    out.clear();
    auto point = [nowMs, quantity](const OTrendSample& s) {
        // A sample 90 s before now gets x = -1.5.
        return OTrendPoint{(s.m_nTimeMs - nowMs) / 60000.0, static_cast<double>(s.*quantity)};
    };
    columns = std::max(columns, 1);
    // Few samples pass through; many are thinned column by column.
    const bool thin = samples.size() > 4 * static_cast<size_t>(columns);
    const int64_t from = nowMs - OTrendRing::kWindowMs;
    auto columnOf = [&](int64_t t)
    {
        // For example, with 360 columns, t = from + 900000 falls in column 180. Samples outside
        // the window are clamped to the edge columns.
        const int64_t c = (t - from) * columns / OTrendRing::kWindowMs;
        return std::clamp<int64_t>(c, 0, columns - 1);
    };
    const int64_t gap = TrendGapMs(samples, columns);
    size_t i = 0;
    while (i < samples.size())
    {
        // The NaN point sits at the midpoint time, ahead of the first sample after the gap, in
        // both modes.
        if (i > 0 && samples[i].m_nTimeMs - samples[i - 1].m_nTimeMs > gap)
        {
            const int64_t middle = (samples[i - 1].m_nTimeMs + samples[i].m_nTimeMs) / 2;
            out.push_back(
                OTrendPoint{(middle - nowMs) / 60000.0, std::numeric_limits<double>::quiet_NaN()});
        }
        if (!thin)
        {
            out.push_back(point(samples[i++]));
            continue;
        }
        // One pixel column of one stretch without a gap.
        const int64_t column = columnOf(samples[i].m_nTimeMs);
        size_t first = i, low = i, high = i, last = i;
        // A run stops at a new column or at a gap, so the next loop pass inserts the gap point.
        for (++i; i < samples.size() && columnOf(samples[i].m_nTimeMs) == column &&
                  samples[i].m_nTimeMs - samples[i - 1].m_nTimeMs <= gap;
             ++i)
        {
            last = i;
            if (samples[i].*quantity < samples[low].*quantity)
                low = i;
            if (samples[i].*quantity > samples[high].*quantity)
                high = i;
        }
        // In time order, each sample once.
        size_t keep[4] = {first, std::min(low, high), std::max(low, high), last};
        size_t previous = SIZE_MAX;
        for (size_t k : keep)
        {
            if (k != previous)
                out.push_back(point(samples[k]));
            previous = k;
        }
    }
}
