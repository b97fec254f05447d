#pragma once
// How fresh a present-values window's values are. The polling thread notes
// when a poll of the document starts and how it ends; the window asks once a
// second. A poll that has run longer than a cycle is late: the window says
// how old its values are. After two cycles without an answer the values are
// stale and the window greys them, well before a unit that stopped answering
// has used up its retries and the connection-failed dialog comes.
//
// A cycle is what a poll of this unit takes on this line (the last good one,
// with half again for the variations of a line), never less than the
// window's one-second refresh. Times are the clock service's milliseconds,
// so tests run them on a virtual clock. Written by the polling thread, read
// by the user-interface thread: every member is atomic.
#include <atomic>
#include <cstdint>
#include <string>

struct OPollLook
{
    int m_nMissedCycles = 0; // whole cycles the poll in progress has run
    int64_t m_nAgeMs = -1;   // since the last poll that read values; -1: none yet
    bool Late() const { return m_nMissedCycles >= 1; }
    bool Stale() const { return m_nMissedCycles >= 2; }
};

class OPollHealth
{
public:
    static constexpr int64_t kMinCycleMs = 1000;

    void PollStarted(int64_t nowMs);
    // read: the poll read the present values.
    void PollEnded(int64_t nowMs, bool read);

    OPollLook Look(int64_t nowMs) const;
    int64_t CycleMs() const { return m_nCycleMs.load(); }
    int64_t LastReadMs() const { return m_nLastReadMs.load(); }

    // "Waiting for unit 1: last values 4 s ago" while a poll is late ("no
    // values read yet" before the first); "" otherwise.
    static std::string WaitingText(const OPollLook& look, int unitId);

private:
    std::atomic<int64_t> m_nStartedMs{-1}; // the poll in progress; -1: none
    std::atomic<int64_t> m_nLastReadMs{-1};
    std::atomic<int64_t> m_nCycleMs{kMinCycleMs};
};
