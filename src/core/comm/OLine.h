#pragma once
// A line as a shared resource: its own settings, its port and protocol
// (OModbusMaster), and a thread of its own that takes its users' work in the
// order of OLineQueue: interactive work first, then present values that are
// due, then background work one step at a time. Whoever opens a line owns
// it (a window's program, vornctl's run, a gateway line); nothing reaches it
// through a process-wide object.
//
// Users post work and get its result back: Post() with a step function (the
// gateway, with callbacks), Call() waiting for a typed result (vornctl, a
// dialog). A caller on another thread waits through the line's waiter: by
// default it simply blocks; the desktop program keeps its event loop
// running meanwhile, so a window never waits on the wire. Calls that talk to
// a unit through the master from another thread come here by themselves
// (OModbusMaster carries them over).
//
// The host's questions (a failure: retry or offline) are asked on the line's
// thread; a host that must ask a person carries them to the person's thread.
#include "comm/OCommSettings.h"
#include "comm/OLineQueue.h"
#include "comm/OModbusMaster.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

class OLine
{
public:
    // How long an idle line sleeps before it looks again (a stop, new work).
    static constexpr int kIdleSliceMs = 100;

    OLine(const OCommSettings& settings, OLineHost& host);
    ~OLine();
    OLine(const OLine&) = delete;
    OLine& operator=(const OLine&) = delete;

    OModbusMaster& Master() { return m_master; }
    const OModbusMaster& Master() const { return m_master; }
    // The line's own settings (framing, speed, port, the address of a scan).
    OCommSettings& Settings() { return m_settings; }
    const OCommSettings& Settings() const { return m_settings; }
    OLineHost& Host() const { return m_host; }

    // ---- the thread ----
    // Starts the line's thread (again after a Stop).
    void Start();
    // Cancels the transaction in progress, lets the interactive work still
    // queued fail at once (its callers get their answer), drops background
    // work, ends the thread and closes the port.
    void Stop();
    bool IsRunning() const { return m_bRunning.load(); }
    bool IsLineThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // ---- work ----
    uint64_t Post(OLinePriority priority, OLineStep step);
    // Runs f(master) on the line's thread as interactive work and returns
    // its result; on the line's thread itself, or with no thread, at once.
    template <typename F> auto Call(F&& f) -> std::invoke_result_t<F, OModbusMaster&>
    {
        using R = std::invoke_result_t<F, OModbusMaster&>;
        if (!IsRunning() || IsLineThread())
            return f(m_master);
        std::atomic<bool> done{false};
        if constexpr (std::is_void_v<R>)
        {
            Post(OLinePriority::Interactive,
                 [&](OModbusMaster& master)
                 {
                     f(master);
                     done = true;
                     return false;
                 });
            Wait([&] { return done.load(); });
        }
        else
        {
            std::optional<R> result;
            Post(OLinePriority::Interactive,
                 [&](OModbusMaster& master)
                 {
                     result.emplace(f(master));
                     done = true;
                     return false;
                 });
            Wait([&] { return done.load(); });
            return std::move(*result);
        }
    }

    // ---- present values ----
    // A unit's cycle, run every intervalMs (first at once); fromEnd: with a
    // pause of intervalMs after each cycle instead.
    uint64_t AddValues(int intervalMs, OLineStep cycle, bool fromEnd = false);
    // Ends a unit's cycles; waits for one that is running.
    void RemoveValues(uint64_t id);
    void SetValuesInterval(uint64_t id, int intervalMs);
    void MakeDue(uint64_t id);
    // Pauses one unit's cycles, or all of the line's; waits for a cycle
    // that is running to end, so its images are the caller's until resumed.
    // Returns what the pause was before.
    void PauseValues(uint64_t id, bool pause);
    bool PauseAllValues(bool pause);
    bool AllValuesPaused() const;
    bool ValuesPaused(uint64_t id) const;

    // ---- waiting ----
    // How a thread other than the line's waits for it: `finished` says when
    // to stop. The default blocks (polling the line's signal).
    using OWaiter = std::function<void(const std::function<bool()>& finished)>;
    void SetWaiter(OWaiter waiter) { m_pfnWaiter = std::move(waiter); }
    void Wait(const std::function<bool()>& finished);
    // Called on the line's thread after every job and cycle (the desktop
    // program wakes its event loop with it).
    void SetWaker(std::function<void()> waker) { m_pfnWaker = std::move(waker); }

    // Work waiting (interactive and background), for tests and statistics.
    size_t Waiting() const;

    // How the line rests while nothing is due: on its own signal by default
    // (new work wakes it at once); on the clock service when asked and the
    // clock in force is not real time, in slices of at most kIdleSliceMs,
    // so a clock that runs faster than real time or skips idle time (the
    // gateway's tests) runs the line's rests too; new work is then seen at
    // the end of the slice. Set before Start.
    void SetRestOnClock(bool onClock) { m_bRestOnClock = onClock; }

private:
    void Run();
    // Waits until `done` holds under the lock, through the waiter when not
    // on the line's thread.
    void WaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

    OCommSettings m_settings;
    OLineHost& m_host;
    OModbusMaster m_master;

    mutable std::mutex m_mutex;
    std::condition_variable m_work; // the line's thread: new work, a stop
    std::condition_variable m_done; // waiters: a job or cycle ended
    OLineQueue m_queue;
    uint64_t m_nRunningValues = 0; // the values job running (0: none)
    bool m_bStop = false;
    bool m_bRestOnClock = false;
    std::thread m_thread;
    // Read by any thread (the line's own too, while Start is still assigning m_thread).
    std::atomic<bool> m_bRunning{false};
    std::atomic<std::thread::id> m_threadId{};
    OWaiter m_pfnWaiter;
    std::function<void()> m_pfnWaker;
};

// Runs f(line) on the thread of the OLine that owns the line (OLine::Call),
// or here for a line no OLine owns.
template <typename F> auto OnLine(OModbusMaster& line, F&& f)
{
    if (OLine* owner = line.Line())
        return owner->Call(std::forward<F>(f));
    return f(line);
}

// Gives a line other settings, on its own thread when it runs one (never
// under a transaction in progress).
void SetLineSettings(OModbusMaster& line, const OCommSettings& settings);
