#pragma once
// What a line has seen since it was made (or since Reset): requests,
// answers and each kind of failure, late replies thrown away, retries, bytes
// each way, and the turnaround of each answer (end of the request to the
// first reply byte). The line counts as it goes, on whichever thread owns it;
// any thread may take a snapshot (the statistics window reads it while the
// polling thread polls).
#include <cstdint>
#include <mutex>
#include <vector>

struct OLineCounts
{
    uint64_t m_nRequests = 0;    // requests written
    uint64_t m_nAnswered = 0;    // good replies (late replies used included)
    uint64_t m_nTimeouts = 0;    // nothing came in time
    uint64_t m_nCheckErrors = 0; // a reply came but failed its check (CRC/LRC, length, count)
    uint64_t m_nExceptions = 0;  // the unit refused the request
    uint64_t m_nLateReplies = 0; // replies that came after their time and were thrown away
    uint64_t m_nRetries = 0;     // requests sent again after a failed attempt
    uint64_t m_nBytesOut = 0;
    uint64_t m_nBytesIn = 0;
    // Whole replies that came when no request awaited one: the unit answered
    // later than a unit may (its late window had passed); thrown away.
    uint64_t m_nOutOfTime = 0;
};

// Turnaround figures in milliseconds; all 0 without samples.
struct OTurnaround
{
    int m_nSamples = 0;
    double m_fMinMs = 0;
    double m_fMedianMs = 0;
    double m_fP95Ms = 0;
    double m_fMaxMs = 0;
};

class OLineStats
{
public:
    static constexpr int kKeptSamples = 4096; // the newest turnarounds kept

    void CountRequest() { Bump(&OLineCounts::m_nRequests); }
    void CountAnswer(double turnaroundMs);
    void CountTimeout() { Bump(&OLineCounts::m_nTimeouts); }
    void CountCheckError() { Bump(&OLineCounts::m_nCheckErrors); }
    void CountException() { Bump(&OLineCounts::m_nExceptions); }
    void CountLateReply() { Bump(&OLineCounts::m_nLateReplies); }
    void CountOutOfTime() { Bump(&OLineCounts::m_nOutOfTime); }
    void CountRetry() { Bump(&OLineCounts::m_nRetries); }
    void SetBytes(uint64_t out, uint64_t in);

    OLineCounts Counts() const;
    OTurnaround Turnaround() const;
    // The kept turnarounds, oldest first.
    std::vector<double> Samples() const;
    void Reset();

    // Median, 95th percentile (nearest rank) and extremes of samples.
    static OTurnaround Summarize(std::vector<double> samples);

private:
    void Bump(uint64_t OLineCounts::*counter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(m_counts.*counter);
    }

    mutable std::mutex m_mutex;
    OLineCounts m_counts;
    // The port's byte totals at the last SetBytes and at Reset: the counts
    // are taken from Reset on.
    uint64_t m_nLastOut = 0, m_nLastIn = 0, m_nBaseOut = 0, m_nBaseIn = 0;
    std::vector<double> m_samples; // a ring once full
    size_t m_nNext = 0;
};
