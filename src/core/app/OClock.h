#pragma once
// Every wait of the program goes through one clock service, so tests can run
// the 100 ms pauses and 5-second timeouts on a virtual clock.
#include <atomic>
#include <cstdint>

class OClock
{
public:
    virtual ~OClock() = default;
    // Monotonic milliseconds.
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
    // Waits until fd has input or timeoutMs passed; true when input is there.
    // Never spins: the thread sleeps in poll().
    virtual bool WaitReadable(int fd, int timeoutMs) = 0;
    // Whether its time is real time (not a test's scaled or virtual clock).
    virtual bool IsRealTime() const { return false; }
};

// Real time.
class OSystemClock : public OClock
{
public:
    int64_t NowMs() override;
    void SleepMs(int ms) override;
    bool WaitReadable(int fd, int timeoutMs) override;
    bool IsRealTime() const override { return true; }
};

// Virtual time for tests: sleeps return at once and advance the clock; a wait
// for input first gives a live peer a short real moment to answer, then lets
// the rest of the timeout pass virtually.
class OVirtualClock : public OClock
{
public:
    explicit OVirtualClock(int realGraceMs = 50) : m_nRealGraceMs(realGraceMs) {}
    int64_t NowMs() override { return m_nNowMs.load(); }
    void SleepMs(int ms) override;
    bool WaitReadable(int fd, int timeoutMs) override;
    void Advance(int64_t ms) { m_nNowMs += ms; }

private:
    std::atomic<int64_t> m_nNowMs{0};
    int m_nRealGraceMs;
};

// The clock in force (the system clock unless a test installed another).
OClock& Clock();
// Installs a clock; nullptr restores the system clock. Returns the previous one.
OClock* SetClock(OClock* clock);
