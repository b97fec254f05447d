/*
 * Keeps a line's counters and its newest turnarounds under one mutex, so the thread that owns the
 * line can count while any other thread takes copies. Byte counts are measured from the port's
 * totals at the last Reset, and turnarounds are summarized on a sorted copy taken outside the
 * lock.
 */
#include "comm/OLineStats.h"

#include <algorithm>
#include <cmath>

void OLineStats::CountAnswer(double turnaroundMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.m_nAnswered;
    // Until the ring is full each sample is appended; after that the sample at m_nNext, the
    // oldest, is overwritten. m_nNext wraps at kKeptSamples either way, so once the ring is full
    // it always points at the oldest sample.
    if (m_samples.size() < size_t(kKeptSamples))
        m_samples.push_back(turnaroundMs);
    else
        m_samples[m_nNext] = turnaroundMs;
    m_nNext = (m_nNext + 1) % size_t(kKeptSamples);
}

void OLineStats::SetBytes(uint64_t out, uint64_t in)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLastOut = out;
    m_nLastIn = in;
    // Totals below the last reset's come from a port that counts afresh.
    if (out < m_nBaseOut)
        m_nBaseOut = 0;
    if (in < m_nBaseIn)
        m_nBaseIn = 0;
    // Example: after a Reset at a port total of 1000, a total of 1500 counts 500 bytes.
    m_counts.m_nBytesOut = out - m_nBaseOut;
    m_counts.m_nBytesIn = in - m_nBaseIn;
}

OLineCounts OLineStats::Counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

std::vector<double> OLineStats::Samples() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_samples.size() < size_t(kKeptSamples))
        return m_samples;
    // In a full ring the oldest sample sits at m_nNext, so the copy starts there and then wraps to
    // the front.
    std::vector<double> ordered(m_samples.begin() + std::ptrdiff_t(m_nNext), m_samples.end());
    ordered.insert(ordered.end(), m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_nNext));
    return ordered;
}

OTurnaround OLineStats::Turnaround() const
{
    // Samples takes the lock and returns a copy, so the sort in Summarize runs without holding the
    // lock.
    return Summarize(Samples());
}

void OLineStats::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts = OLineCounts{};
    // The totals last reported become the base, so the next SetBytes counts from zero.
    m_nBaseOut = m_nLastOut;
    m_nBaseIn = m_nLastIn;
    m_samples.clear();
    m_nNext = 0;
}

OTurnaround OLineStats::Summarize(std::vector<double> samples)
{
    OTurnaround t;
    if (samples.empty())
        return t;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // Nearest rank: the smallest sample with at least p of them at or below it.
    auto rank = [&](double p)
    { return samples[std::min(n - 1, size_t(std::ceil(p * double(n))) - (p > 0 ? 1 : 0))]; };
    t.m_nSamples = int(n);
    t.m_fMinMs = samples.front();
    t.m_fMaxMs = samples.back();
    // With an even count the median is the mean of the two middle samples.
    t.m_fMedianMs = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    t.m_fP95Ms = rank(0.95);
    return t;
}
