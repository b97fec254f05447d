#include "comm/OLineQueue.h"

#include <algorithm>

uint64_t OLineQueue::Post(OLinePriority priority, OLineStep step)
{
    OJob job{m_nNextId++, std::make_shared<OLineStep>(std::move(step))};
    const uint64_t id = job.m_nId;
    if (priority == OLinePriority::Background)
        m_background.push_back(std::move(job));
    else
        m_interactive.push_back(std::move(job));
    return id;
}

void OLineQueue::Drop(uint64_t id)
{
    auto drop = [id](std::deque<OJob>& jobs)
    { std::erase_if(jobs, [id](const OJob& job) { return job.m_nId == id; }); };
    drop(m_interactive);
    drop(m_background);
}

uint64_t OLineQueue::AddValues(int intervalMs, OLineStep cycle, int64_t firstMs, bool fromEnd)
{
    const uint64_t id = m_nNextId++;
    m_values[id] = OValues{std::max(1, intervalMs), firstMs, 0, fromEnd,
                           std::make_shared<OLineStep>(std::move(cycle))};
    return id;
}

void OLineQueue::RemoveValues(uint64_t id)
{
    m_values.erase(id);
}

void OLineQueue::SetValuesInterval(uint64_t id, int intervalMs)
{
    auto it = m_values.find(id);
    if (it != m_values.end())
        it->second.m_nIntervalMs = std::max(1, intervalMs);
}

void OLineQueue::MakeDue(uint64_t id, int64_t nowMs)
{
    auto it = m_values.find(id);
    if (it != m_values.end())
        it->second.m_nDueMs = std::min(it->second.m_nDueMs, nowMs);
}

void OLineQueue::PauseValues(uint64_t id, bool pause)
{
    auto it = m_values.find(id);
    if (it != m_values.end())
        it->second.m_nPauses = std::max(0, it->second.m_nPauses + (pause ? 1 : -1));
}

bool OLineQueue::ValuesPaused(uint64_t id) const
{
    auto it = m_values.find(id);
    return m_bValuesPaused || (it != m_values.end() && it->second.m_nPauses > 0);
}

std::optional<OLineQueue::OPick> OLineQueue::Next(int64_t nowMs)
{
    if (!m_interactive.empty())
        return OPick{OLinePriority::Interactive, m_interactive.front().m_nId,
                     m_interactive.front().m_pStep};
    if (!m_bValuesPaused)
    {
        // The longest overdue first, so no unit's values starve another's.
        const std::pair<const uint64_t, OValues>* due = nullptr;
        for (auto& entry : m_values)
        {
            // A clock set back (another clock put in place) holds no cycle
            // off for longer than its interval.
            entry.second.m_nDueMs =
                std::min(entry.second.m_nDueMs, nowMs + entry.second.m_nIntervalMs);
            if (entry.second.m_nPauses == 0 && entry.second.m_nDueMs <= nowMs &&
                (due == nullptr || entry.second.m_nDueMs < due->second.m_nDueMs))
                due = &entry;
        }
        if (due != nullptr)
            return OPick{OLinePriority::Values, due->first, due->second.m_pCycle};
    }
    if (!m_background.empty())
        return OPick{OLinePriority::Background, m_background.front().m_nId,
                     m_background.front().m_pStep};
    return std::nullopt;
}

void OLineQueue::Ran(const OPick& pick, bool more, int64_t startMs, int64_t nowMs)
{
    if (pick.m_ePriority == OLinePriority::Values)
    {
        auto it = m_values.find(pick.m_nId);
        if (it == m_values.end())
            return;
        // On its rate: a cycle held up by a step in progress (a history
        // request) leaves the next one due one interval after its own due
        // time, so the delays never add up; one held up by a whole interval
        // or more (a pause, a slow cycle) starts over from its start. A
        // cycle longer than the interval is followed by the next at once,
        // never by a burst.
        OValues& values = it->second;
        const int64_t next = startMs - values.m_nDueMs < values.m_nIntervalMs
                                 ? values.m_nDueMs + values.m_nIntervalMs
                                 : startMs + values.m_nIntervalMs;
        // With a pause after each cycle instead: from its end.
        values.m_nDueMs = values.m_bFromEnd ? nowMs + values.m_nIntervalMs : std::max(next, nowMs);
        return;
    }
    std::deque<OJob>& jobs =
        pick.m_ePriority == OLinePriority::Background ? m_background : m_interactive;
    auto it = std::find_if(jobs.begin(), jobs.end(),
                           [&](const OJob& job) { return job.m_nId == pick.m_nId; });
    if (it == jobs.end())
        return;
    OJob job = std::move(*it);
    jobs.erase(it);
    if (!more)
        return;
    // Interactive work goes on before anything else; background work takes turns.
    if (pick.m_ePriority == OLinePriority::Background)
        m_background.push_back(std::move(job));
    else
        m_interactive.push_front(std::move(job));
}

int64_t OLineQueue::NextDueMs() const
{
    if (m_bValuesPaused)
        return -1;
    int64_t next = -1;
    for (const auto& entry : m_values)
        if (entry.second.m_nPauses == 0 && (next < 0 || entry.second.m_nDueMs < next))
            next = entry.second.m_nDueMs;
    return next;
}

void OLineQueue::Clear()
{
    m_interactive.clear();
    m_background.clear();
}
