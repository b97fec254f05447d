#pragma once
// The last half hour of a unit's flow rate, temperature and density, as the
// poll cycle read them: a fixed ring of samples that the polling thread
// writes and the trend window reads, so a trend costs no traffic on the
// line. Values are kept in the unit's base units (barrels per hour, degrees
// C, kg/m3) and shown in the display units the configuration has when they
// are drawn: a change of units converts the whole half hour, never labels
// old points with new units.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OConfigImage;
struct OPresentValues;

struct OTrendSample
{
    int64_t m_nTimeMs = 0; // the clock service's monotonic milliseconds
    float m_fFlowRate = 0;
    float m_fTemperature = 0;
    float m_fDensity = 0;
};

// A sample from a poll's present values, in base units (the unit gives its
// flow rate in the configuration's display units).
OTrendSample TrendSampleOf(int64_t timeMs, const OConfigImage& config, const OPresentValues& pv);
// Samples in base units converted to the configuration's display units, in place.
void TrendSamplesInUnits(std::vector<OTrendSample>& samples, const OConfigImage& config);

// The axis units of the three quantities, in UTF-8 ("gal/hr", "°C", "kg/m3").
struct OTrendUnits
{
    std::string m_strFlowRate;
    std::string m_strTemperature;
    std::string m_strDensity;
    bool operator==(const OTrendUnits&) const = default;
};
OTrendUnits TrendUnitsOf(const OConfigImage& config);

// One writer (the polling thread) and one reader (the window): every access
// takes the ring's own lock, held only for a copy.
class OTrendRing
{
public:
    // Half an hour at the poll rate (100 ms between polls plus the cycle).
    static constexpr int64_t kWindowMs = 30 * 60 * 1000;
    static constexpr size_t kCapacity = 18000;

    explicit OTrendRing(size_t capacity = kCapacity);
    OTrendRing(const OTrendRing&) = delete;
    OTrendRing& operator=(const OTrendRing&) = delete;

    // Adds the newest sample; a full ring drops its oldest.
    void Push(const OTrendSample& sample);
    void Clear();

    size_t Capacity() const { return m_nCapacity; }
    size_t Size() const;
    // How many samples were ever pushed: the reader's cheap "anything new?".
    uint64_t Pushed() const { return m_nPushed.load(std::memory_order_acquire); }

    // The samples of the half hour up to nowMs, oldest first (out is reused).
    void CopyWindow(int64_t nowMs, std::vector<OTrendSample>& out) const;

private:
    mutable std::mutex m_mutex;
    const size_t m_nCapacity;
    std::unique_ptr<OTrendSample[]> m_pSamples;
    size_t m_nNext = 0; // where the next sample goes
    size_t m_nSize = 0;
    std::atomic<uint64_t> m_nPushed{0};
};

struct OTrendPoint
{
    double m_fX; // minutes before now (negative)
    double m_fY; // not a number: the line breaks here (a gap)
    bool IsGap() const { return std::isnan(m_fY); }
};

// Where the samples leave a gap: two samples further apart than this have no
// values between them (the unit did not answer, the window was offline or
// not polled), and the line is not drawn across. Three times the samples'
// usual spacing, at least kMinTrendGapMs and at least one pixel column of a
// plot `columns` wide.
constexpr int64_t kMinTrendGapMs = 5000;
int64_t TrendGapMs(const std::vector<OTrendSample>& samples, int columns);

// One quantity of the samples as chart points, thinned for a plot of the
// given width in pixels: in each pixel column only the first, lowest and
// highest and last values survive, so the drawn line looks the same while the
// point count stays bounded by the width, not the half hour's samples. A gap
// (TrendGapMs) becomes a point whose value is not a number, between the
// points of either side.
void TrendPoints(const std::vector<OTrendSample>& samples, float OTrendSample::*quantity,
                 int64_t nowMs, int columns, std::vector<OTrendPoint>& out);
