#include "comm/OLine.h"
#include "app/OClock.h"

#include <algorithm>
#include <chrono>

OLine::OLine(const OCommSettings& settings, OLineHost& host)
    : m_settings(settings), m_host(host), m_master(OLineBinding{&m_settings, &m_host})
{
    m_master.SetLine(this);
}

OLine::~OLine()
{
    Stop();
    m_master.SetLine(nullptr);
}

void OLine::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
    }
    m_master.ClearCancel();
    m_bRunning = true;
    m_thread = std::thread(&OLine::Run, this);
}

void OLine::Stop()
{
    if (!m_thread.joinable())
    {
        if (m_master.IsOpen())
            m_master.Disconnect();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    // The transaction in progress ends at its next look; what is queued
    // after it fails at once.
    m_master.Cancel();
    m_work.notify_all();
    m_thread.join();
    m_bRunning = false;
    m_threadId = std::thread::id();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.Clear();
    }
    if (m_master.IsOpen())
        m_master.Disconnect();
    // Used again without its thread (a caller's own), the line is not cancelled.
    m_master.ClearCancel();
}

void OLine::Run()
{
    m_threadId = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        const int64_t now = Clock().NowMs();
        std::optional<OLineQueue::OPick> pick = m_queue.Next(now);
        // A line that stops still answers its interactive callers (their
        // calls fail at once, the line being cancelled); nothing else starts.
        if (m_bStop && (!pick || pick->m_ePriority != OLinePriority::Interactive))
            break;
        if (!pick)
        {
            const int64_t due = m_queue.NextDueMs();
            const int64_t wait =
                due < 0 ? kIdleSliceMs : std::clamp<int64_t>(due - now, 1, kIdleSliceMs);
            // On real time the line's own signal serves: work posted to a
            // resting line (a remote client's read) starts at once.
            if (m_bRestOnClock && !Clock().IsRealTime())
            {
                lock.unlock();
                Clock().SleepMs(int(wait));
                lock.lock();
                continue;
            }
            const bool timedOut =
                m_work.wait_for(lock, std::chrono::milliseconds(wait)) == std::cv_status::timeout;
            const int64_t after = Clock().NowMs();
            if (timedOut && due >= 0 && due > after && after - now < wait / 2)
            {
                // A clock that does not run by itself (a test's) is moved on
                // to the cycle that is due, as a wait of the old polling loop was.
                lock.unlock();
                Clock().SleepMs(int(std::min<int64_t>(due - after, kIdleSliceMs)));
                lock.lock();
            }
            continue;
        }
        if (pick->m_ePriority == OLinePriority::Values)
            m_nRunningValues = pick->m_nId;
        lock.unlock();
        const int64_t start = Clock().NowMs();
        const bool more = (*pick->m_pStep)(m_master);
        lock.lock();
        m_nRunningValues = 0;
        m_queue.Ran(*pick, more, start, Clock().NowMs());
        m_done.notify_all();
        if (m_pfnWaker)
        {
            lock.unlock();
            m_pfnWaker();
            lock.lock();
        }
    }
    m_done.notify_all();
}

uint64_t OLine::Post(OLinePriority priority, OLineStep step)
{
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_queue.Post(priority, std::move(step));
    }
    m_work.notify_all();
    return id;
}

uint64_t OLine::AddValues(int intervalMs, OLineStep cycle, bool fromEnd)
{
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_queue.AddValues(intervalMs, std::move(cycle), Clock().NowMs(), fromEnd);
    }
    m_work.notify_all();
    return id;
}

void OLine::RemoveValues(uint64_t id)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.RemoveValues(id);
    if (!IsLineThread())
        WaitLocked(lock, [&] { return m_nRunningValues != id; });
}

void OLine::SetValuesInterval(uint64_t id, int intervalMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.SetValuesInterval(id, intervalMs);
}

void OLine::MakeDue(uint64_t id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.MakeDue(id, Clock().NowMs());
    }
    m_work.notify_all();
}

void OLine::PauseValues(uint64_t id, bool pause)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.PauseValues(id, pause);
    if (pause && !IsLineThread())
        WaitLocked(lock, [&] { return m_nRunningValues != id; });
    if (!pause)
        m_work.notify_all();
}

bool OLine::PauseAllValues(bool pause)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool before = m_queue.AllValuesPaused();
    m_queue.PauseAllValues(pause);
    if (pause && !IsLineThread())
        WaitLocked(lock, [&] { return m_nRunningValues == 0; });
    if (!pause)
        m_work.notify_all();
    return before;
}

bool OLine::AllValuesPaused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.AllValuesPaused();
}

bool OLine::ValuesPaused(uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.ValuesPaused(id);
}

size_t OLine::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.Waiting();
}

void OLine::WaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done)
{
    if (done() || !IsRunning())
        return;
    if (!m_pfnWaiter)
    {
        m_done.wait(lock, [&] { return done(); });
        return;
    }
    // The desktop's waiter keeps its event loop going: a cycle that is
    // running may be asking the user something on that very thread.
    lock.unlock();
    m_pfnWaiter(
        [&]
        {
            std::lock_guard<std::mutex> inner(m_mutex);
            return done();
        });
    lock.lock();
}

void OLine::Wait(const std::function<bool()>& finished)
{
    if (m_pfnWaiter)
    {
        m_pfnWaiter(finished);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!finished())
        m_done.wait_for(lock, std::chrono::milliseconds(kIdleSliceMs));
}

void SetLineSettings(OModbusMaster& line, const OCommSettings& settings)
{
    OnLine(line, [&](OModbusMaster& master) { master.Settings() = settings; });
}
