#pragma once
// The order in which a line's users get the wire, apart from any thread so
// it can be checked on a virtual clock:
//  1. interactive work (a person waits: a command, a read, a sheet's
//     download or upload), first come first served;
//  2. present values that are due (each polled unit's cycle at its
//     interval), the longest overdue first;
//  3. background work (a history catch-up), one step at a time, in turn,
//     so nothing a person or a published value waits for queues behind it.
// A job is a step function: it does one transaction's worth (or, for
// interactive work and a values cycle, the whole of it) and says whether
// there is more to do.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class OModbusMaster;

enum class OLinePriority
{
    Interactive,
    Values,
    Background,
};

// One step of a job, run on the line's thread; true while more remain.
using OLineStep = std::function<bool(OModbusMaster&)>;

class OLineQueue
{
public:
    // What to run next.
    struct OPick
    {
        OLinePriority m_ePriority = OLinePriority::Interactive;
        uint64_t m_nId = 0; // a values job's id, or the posted job's
        std::shared_ptr<OLineStep> m_pStep;
    };

    // Posts a job; returns its id.
    uint64_t Post(OLinePriority priority, OLineStep step);
    // Drops a posted job that has not finished (nothing when it did).
    void Drop(uint64_t id);

    // A unit's present values: `cycle` is due every intervalMs from firstMs
    // (fromEnd: intervalMs after the end of the last cycle, a pause between
    // cycles rather than a rate).
    uint64_t AddValues(int intervalMs, OLineStep cycle, int64_t firstMs, bool fromEnd = false);
    void RemoveValues(uint64_t id);
    void SetValuesInterval(uint64_t id, int intervalMs);
    // Makes a values job due at once (a window that just went online).
    void MakeDue(uint64_t id, int64_t nowMs);
    // A paused values job is never picked; all of them while the line's
    // values are paused. Pauses of one job nest: it runs again when each
    // pause was ended.
    void PauseValues(uint64_t id, bool pause);
    void PauseAllValues(bool pause) { m_bValuesPaused = pause; }
    // Whether a values job is paused (by itself or with all of them).
    bool ValuesPaused(uint64_t id) const;
    bool AllValuesPaused() const { return m_bValuesPaused; }

    // The job to run at nowMs, or none.
    std::optional<OPick> Next(int64_t nowMs);
    // The picked job ran at startMs (a values cycle: its next time is one
    // interval after it was due, never in the past); `more` keeps a posted job queued
    // (background work goes behind the other background jobs).
    void Ran(const OPick& pick, bool more, int64_t startMs, int64_t nowMs);
    // When a values job is next due (-1: none can become due).
    int64_t NextDueMs() const;

    bool HasInteractive() const { return !m_interactive.empty(); }
    size_t Waiting() const { return m_interactive.size() + m_background.size(); }
    // Every posted job (not the values jobs), for a line that stops.
    void Clear();

private:
    struct OJob
    {
        uint64_t m_nId = 0;
        std::shared_ptr<OLineStep> m_pStep;
    };
    struct OValues
    {
        int m_nIntervalMs = 1000;
        int64_t m_nDueMs = 0;
        int m_nPauses = 0;
        bool m_bFromEnd = false;
        std::shared_ptr<OLineStep> m_pCycle;
    };

    uint64_t m_nNextId = 1;
    std::deque<OJob> m_interactive;
    std::deque<OJob> m_background;
    std::map<uint64_t, OValues> m_values;
    bool m_bValuesPaused = false;
};
