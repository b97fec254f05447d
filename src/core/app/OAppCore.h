#pragma once
// The application-wide state every subsystem reaches: the persisted settings
// (the PC communication settings a new line starts from, the trace switch,
// the response timeout), the log-on prompt switch, the abort countdown and
// the program-wide polling switch. The desktop program and vornctl each own
// one, g_App. It holds no line: every line is owned by whoever opened it
// (OLine), with a host of its own (OAppLineHost).
#include "app/OAppSettings.h"
#include "app/OConnState.h"
#include "comm/OCommSettings.h"
#include "comm/OModem.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class OLine;
class OLineHost;
class OModbusMaster;
class OUnitSession;

class OAppCore
{
public:
    OAppCore() = default;
    OAppCore(const OAppCore&) = delete;
    OAppCore& operator=(const OAppCore&) = delete;

    // ---- state shared by the threads, through operations only ----
    // "Password Prompt": new and opened documents ask for a password.
    int AutoLogon() const { return m_bAutoLogon.load(); }
    void SetAutoLogon(int on) { m_bAutoLogon = on; }
    // The main window is closing: no more refreshes, no more dialogs.
    int IsClosing() const { return m_bClosing.load(); }
    void SetClosing(int closing) { m_bClosing = closing; }
    // The connection-failed dialog may offer Auto Connect: on every line
    // (SetAllowAutoConnect), or on one line's while a window goes online on
    // it (AllowAutoConnectOn), so a scan never starts on a line nobody
    // asked to bring online.
    int AllowAutoConnect() const { return m_bAllowAutoConnect.load(); }
    void SetAllowAutoConnect(int allow) { m_bAllowAutoConnect = allow; }
    void AllowAutoConnectOn(const OLineHost* host, bool allow);
    bool AutoConnectAllowedOn(const OLineHost* host) const;
    // The abort countdown: a click during communication makes reads give
    // up; each view timer tick counts it down.
    void SetAbortCount(int count) { m_nAbortCount = count; }
    int AbortCount() const { return m_nAbortCount.load(); }

    // ---- the program-wide polling switch ----
    // Whether the program's polling stands still (before start-up is done,
    // while it ends). Each unit's own polling pauses with OPollingPause.
    int IsPollingSuspended() const { return m_bSuspendPolling.load(); }
    // Returns the previous request. Suspending pauses every registered
    // line's values and waits for cycles still running.
    bool SuspendPolling(bool suspend);
    // Sets the request without waiting: for tests that run poll cycles on
    // their own thread, with no line thread to wait for.
    void OverridePollingRequest(int suspend) { m_bSuspendPolling = suspend; }
    // The lines the switch acts on (the desktop program's).
    void AddLine(OLine* line);
    void RemoveLine(OLine* line);

    // Where settings are loaded from and saved to; none means "not persisted".
    OSettingsStore* SettingsStore() const { return m_pSettingsStore; }
    void SetSettingsStore(OSettingsStore* store) { m_pSettingsStore = store; }
    OAppSettings& Settings() { return m_Settings; }
    const OAppSettings& Settings() const { return m_Settings; }
    // The PC communication settings as saved: what a new line starts from.
    const OCommSettings& SavedComm() const { return m_SavedComm; }

    // Repaints the connection pane at once (not from a line's thread).
    void RefreshConnectionStatus();

    // Opens the unit's line and proves that the unit answers (CONNECTING
    // meanwhile).
    bool Connect(OUnitSession& unit);
    // The Dial button's dialogue on a line (DialModem), its outcome shown to
    // the user: an error when the modem could not be talked to, else the
    // modem's reply.
    ODialOutcome Dial(OModbusMaster& line, const ODialSettings& settings,
                      const std::function<void(int)>& showSeconds = nullptr);

    // Loads the saved settings (the PC communication settings into comm and
    // SavedComm()); returns a line for every stored value that was not used
    // (out of range and replaced by its default, a trace file that cannot
    // be written), for the program to show.
    std::vector<std::string> LoadSettings(OCommSettings& comm);
    std::vector<std::string> LoadSettings();
    // Saves a line's settings as the PC communication settings, with the
    // application's; without one, the saved ones again.
    void SaveSettings(const OCommSettings& comm);
    void SaveSettings();
    // Keeps a line's settings where the program keeps that line's (the
    // desktop program: its first line's as the PC communication settings,
    // another's among its recent lines); by default as SaveSettings does.
    void SaveLineSettings(const OModbusMaster& line);
    void SetLineSaver(std::function<void(const OModbusMaster&)> saver);

private:
    std::atomic<int> m_bAutoLogon{1};
    std::atomic<int> m_bSuspendPolling{1}; // the program's polling stands still
    std::atomic<int> m_bClosing{0};
    std::atomic<int> m_bAllowAutoConnect{0};
    std::atomic<int> m_nAbortCount{0};
    OSettingsStore* m_pSettingsStore = nullptr;
    OAppSettings m_Settings;
    OCommSettings m_SavedComm;
    std::mutex m_linesMutex;
    std::vector<OLine*> m_lines;
    std::mutex m_saverMutex;
    std::function<void(const OModbusMaster&)> m_pfnLineSaver;
    mutable std::mutex m_autoMutex;
    std::vector<const OLineHost*> m_autoConnectHosts; // one entry per allowance
};

// Auto Connect offered on one line for the life of a scope (a window going
// online on it).
class OAutoConnectAllowance
{
public:
    OAutoConnectAllowance(OAppCore& app, const OLineHost* host) : m_app(app), m_pHost(host)
    {
        m_app.AllowAutoConnectOn(m_pHost, true);
    }
    ~OAutoConnectAllowance() { m_app.AllowAutoConnectOn(m_pHost, false); }
    OAutoConnectAllowance(const OAutoConnectAllowance&) = delete;
    OAutoConnectAllowance& operator=(const OAutoConnectAllowance&) = delete;

private:
    OAppCore& m_app;
    const OLineHost* m_pHost;
};

extern OAppCore g_App;

// A unit's polling paused for the life of a scope (nothing when nobody polls
// it): its images belong to the scope's thread until it ends, and the
// polling resumes however the scope is left. Pauses nest.
class OPollingPause
{
public:
    explicit OPollingPause(OUnitSession& unit);
    ~OPollingPause();
    OPollingPause(const OPollingPause&) = delete;
    OPollingPause& operator=(const OPollingPause&) = delete;

private:
    OUnitSession& m_unit;
};

// The whole program's polling paused for the life of a scope (start-up,
// shut-down, a change of every window's line).
class OProgramPollingPause
{
public:
    explicit OProgramPollingPause(OAppCore& app = g_App)
        : m_app(app), m_bOld(app.SuspendPolling(true))
    {
    }
    ~OProgramPollingPause() { m_app.SuspendPolling(m_bOld); }
    OProgramPollingPause(const OProgramPollingPause&) = delete;
    OProgramPollingPause& operator=(const OProgramPollingPause&) = delete;

private:
    OAppCore& m_app;
    bool m_bOld;
};
