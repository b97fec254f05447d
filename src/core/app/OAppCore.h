#pragma once
// The application-wide state every subsystem reaches: the connection state of
// the loaded context, the polling handshake, the abort countdown and the
// persisted settings. The desktop program and vornctl each own one, g_App.
#include "app/OAppSettings.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Connection states.
enum : int
{
    CONN_OFFLINE = 0,
    CONN_ONLINE = 1,
    CONN_CONNECTING = 2,
};

class OAppCore
{
public:
    OAppCore() = default;
    ~OAppCore();
    OAppCore(const OAppCore&) = delete;
    OAppCore& operator=(const OAppCore&) = delete;

    std::atomic<int> m_nConnState{CONN_OFFLINE};
    std::atomic<int> m_bModemConnected{0};
    std::atomic<int> m_bAutoLogon{1};
    std::atomic<int> m_bSuspendPolling{1};   // request: the polling thread must not poll
    std::atomic<int> m_bPollingSuspended{1}; // the polling thread's acknowledgement
    std::atomic<int> m_bStopWorker{0};
    std::atomic<int> m_bClosing{0};
    std::atomic<int> m_bAllowAutoConnect{0};
    std::atomic<int> m_nAbortCount{0};

    // Where settings are loaded from and saved to; none means "not persisted".
    OSettingsStore* m_pSettingsStore = nullptr;
    OAppSettings m_Settings;

    // Returns the previous request. Suspending waits up to about 5 s for the
    // polling thread's acknowledgement and then until a poll still running
    // has finished, so the line and the images are never shared. Brackets
    // use OPollingPause; only start-up and shut-down call this directly.
    bool SuspendPolling(bool suspend);

    // Starts the polling thread: every 100 ms, unless suspended, pollAll()
    // runs once. Returns false when the thread could not be started.
    bool StartPolling(std::function<void()> pollAll);
    // Asks the polling thread to end and waits for it (after the current cycle).
    void StopPolling();
    bool IsPollingThread() const;

    // Repaints the connection pane at once (not from the polling thread).
    void RefreshConnectionStatus();

    // Opens the line and proves that a unit answers (CONNECTING meanwhile).
    bool Connect();

    // Called by the line between slices of a wait for the unit: on the
    // user-interface thread it services the user interface, so a window
    // never freezes while the line waits (input is held back; a click
    // starts the abort countdown).
    void LineWaitTick();

    void LoadSettings();
    void SaveSettings();

    // Held by the polling thread for a whole poll cycle.
    std::mutex m_pollMutex;

private:
    void PollingThreadProc();

    std::thread m_worker;
    std::atomic<std::thread::id> m_workerId{};
    std::function<void()> m_pfnPollAll;
};

extern OAppCore g_App;

// Polling paused for the life of a scope: the line and the images belong to
// the scope's thread until it ends, and the previous request comes back
// however the scope is left.
class OPollingPause
{
public:
    explicit OPollingPause(OAppCore& app = g_App) : m_app(app), m_bOld(app.SuspendPolling(true)) {}
    ~OPollingPause() { m_app.SuspendPolling(m_bOld); }
    OPollingPause(const OPollingPause&) = delete;
    OPollingPause& operator=(const OPollingPause&) = delete;
    // Whether polling was already paused when the scope began.
    bool WasPaused() const { return m_bOld; }

private:
    OAppCore& m_app;
    bool m_bOld;
};
