#pragma once
// The application-wide state every subsystem reaches: the state of the
// program's line outside any unit's call, the polling handshake, the abort
// countdown and the persisted settings. The desktop
// program and vornctl each own one, g_App.
#include "app/OAppSettings.h"
#include "app/OConnState.h"
#include "comm/OLineHost.h"
#include "comm/OModem.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The program's line host: its failures go to the user (the connection-failed
// dialog through the user interaction), its waits keep the window painted, a
// scan's find is saved with the settings.
class OUnitSession;
struct OCommSettings;

class OAppCore : public OLineHost
{
public:
    OAppCore() = default;
    ~OAppCore();
    OAppCore(const OAppCore&) = delete;
    OAppCore& operator=(const OAppCore&) = delete;

    // ---- state shared by the two threads, through operations only ----
    // The state of the program's line outside any unit's call (CONN_...):
    // a port that cannot be opened, a scan from the settings dialog.
    int ConnState() const override { return m_nConnState.load(); }
    void SetConnState(int state) override { m_nConnState = state; }
    // "Password Prompt": new and opened documents ask for a password.
    int AutoLogon() const { return m_bAutoLogon.load(); }
    void SetAutoLogon(int on) { m_bAutoLogon = on; }
    // The main window is closing: no more refreshes, no more dialogs.
    int IsClosing() const { return m_bClosing.load(); }
    void SetClosing(int closing) { m_bClosing = closing; }
    // The connection-failed dialog may offer Auto Connect.
    int AllowAutoConnect() const { return m_bAllowAutoConnect.load(); }
    void SetAllowAutoConnect(int allow) { m_bAllowAutoConnect = allow; }
    // The abort countdown: a click during communication makes reads give
    // up; each view timer tick counts it down.
    void SetAbortCount(int count) { m_nAbortCount = count; }
    // (AbortCount() is the line host's, below.)
    // Whether polling is requested to stand still, and whether the polling
    // thread has acknowledged it.
    int IsPollingSuspended() const { return m_bSuspendPolling.load(); }
    int IsPollingAcknowledged() const { return m_bPollingSuspended.load(); }
    // Sets the request or the acknowledgement without the handshake: for
    // tests that run poll cycles on their own thread, with no polling thread
    // to answer. The program itself uses OPollingPause.
    void OverridePollingRequest(int suspend) { m_bSuspendPolling = suspend; }
    void OverridePollingAck(int suspended) { m_bPollingSuspended = suspended; }
    // A stop of the polling thread was asked for and not yet taken.
    int IsStopPending() const { return m_bStopWorker.load(); }

    // Where settings are loaded from and saved to; none means "not persisted".
    OSettingsStore* SettingsStore() const { return m_pSettingsStore; }
    void SetSettingsStore(OSettingsStore* store) { m_pSettingsStore = store; }
    OAppSettings& Settings() { return m_Settings; }
    const OAppSettings& Settings() const { return m_Settings; }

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

    // Opens the unit's line and proves that the unit answers (CONNECTING
    // meanwhile).
    bool Connect(OUnitSession& unit);
    // The Dial button's dialogue on the program's line (DialModem), its
    // outcome shown to the user: an error when the modem could not be
    // talked to, else the modem's reply.
    ODialOutcome Dial(const ODialSettings& settings,
                      const std::function<void(int)>& showSeconds = nullptr);

    // ---- the line host ----
    OConnectChoice LineFailed(const OLineFailure& failure) override;
    bool AllowScan() const override { return AllowAutoConnect() != 0; }
    void SettingsFound() override { SaveSettings(); }
    void ScanProgress(const std::string& text) override;
    void ScanFailed(const std::string& message) override;
    void WaitTick() override { LineWaitTick(); }
    int AbortCount() const override { return m_nAbortCount.load(); }
    void ConnectionChanged() override { RefreshConnectionStatus(); }
    int ResponseTimeoutMs() const override { return m_Settings.m_nResponseTimeout; }

    // Called by the line between slices of a wait for the unit: on the
    // user-interface thread it services the user interface, so a window
    // never freezes while the line waits (input is held back; a click
    // starts the abort countdown).
    void LineWaitTick();

    // Returns a line for every stored value that was not used (out of
    // range and replaced by its default, a trace file that cannot be
    // written), for the program to show.
    std::vector<std::string> LoadSettings();
    void SaveSettings();
    // The same with a line's settings of the caller's.
    std::vector<std::string> LoadSettings(OCommSettings& comm);
    void SaveSettings(const OCommSettings& comm);

private:
    // Held by the polling thread for a whole poll cycle.
    std::mutex m_pollMutex;

    std::atomic<int> m_nConnState{CONN_OFFLINE};
    std::atomic<int> m_bAutoLogon{1};
    std::atomic<int> m_bSuspendPolling{1};   // request: the polling thread must not poll
    std::atomic<int> m_bPollingSuspended{1}; // the polling thread's acknowledgement
    std::atomic<int> m_bStopWorker{0};
    std::atomic<int> m_bClosing{0};
    std::atomic<int> m_bAllowAutoConnect{0};
    std::atomic<int> m_nAbortCount{0};
    OSettingsStore* m_pSettingsStore = nullptr;
    OAppSettings m_Settings;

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
