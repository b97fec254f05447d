#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "ui/OUserInteraction.h"

OAppCore g_App;

OLineBinding ProgramLineBinding()
{
    return OLineBinding{&g_CommSettings, &g_App};
}

// The program's line, bound to its settings and with the program as its host.
OModbusMaster g_Modbus(ProgramLineBinding());

namespace
{
constexpr int kPollPauseMs = 100;
constexpr int64_t kSuspendTimeoutMs = 5000;
} // namespace

OAppCore::~OAppCore()
{
    StopPolling();
}

bool OAppCore::SuspendPolling(bool suspend)
{
    OWaitCursor wait;
    bool previous = m_bSuspendPolling.exchange(suspend ? 1 : 0) != 0;
    if (!suspend || IsPollingThread())
        return previous;

    OClock& clock = Clock();
    int64_t start = clock.NowMs();
    while (!m_bPollingSuspended.load() && clock.NowMs() - start < kSuspendTimeoutMs)
    {
        UI().PumpPendingMessages();
        clock.SleepMs(kPollPauseMs);
    }
    // Without an acknowledgement a poll may still be running: wait for it
    // to end, keeping the user interface serviced (a poll can be showing a
    // dialog through it).
    while (!m_pollMutex.try_lock())
    {
        UI().PumpPendingMessages();
        clock.SleepMs(10);
    }
    m_pollMutex.unlock();
    return previous;
}

bool OAppCore::StartPolling(std::function<void()> pollAll)
{
    if (m_worker.joinable())
        return true;
    m_pfnPollAll = std::move(pollAll);
    m_bStopWorker = 0;
    try
    {
        m_worker = std::thread(&OAppCore::PollingThreadProc, this);
    }
    catch (...)
    {
        return false; // not reported to the user
    }
    return true;
}

void OAppCore::StopPolling()
{
    if (!m_worker.joinable())
        return;
    m_bStopWorker = 1;
    m_worker.join();
    m_workerId = std::thread::id();
}

bool OAppCore::IsPollingThread() const
{
    return std::this_thread::get_id() == m_workerId.load();
}

void OAppCore::PollingThreadProc()
{
    m_workerId = std::this_thread::get_id();
    do
    {
        Clock().SleepMs(kPollPauseMs);
        std::lock_guard<std::mutex> lock(m_pollMutex);
        int suspended = m_bSuspendPolling.load();
        m_bPollingSuspended = suspended;
        if (!suspended && m_pfnPollAll)
            m_pfnPollAll();
    } while (!m_bStopWorker.load());
    m_bStopWorker = 0;
}

void OAppCore::LineWaitTick()
{
    if (!IsPollingThread())
        UI().PumpPendingMessages();
}

OConnectChoice OAppCore::LineFailed(const OLineFailure& failure)
{
    return UI().ConnectionFailed(failure.m_strMessage, failure.m_nLastError, failure.m_bAllowAuto);
}

void OAppCore::ScanProgress(const std::string& text)
{
    UI().SetStatusText(text);
}

void OAppCore::ScanFailed(const std::string& message)
{
    UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
}

void OAppCore::RefreshConnectionStatus()
{
    if (IsPollingThread())
        return;
    UI().ConnectionStatusChanged();
}

std::vector<std::string> OAppCore::LoadSettings()
{
    return LoadSettings(g_CommSettings);
}

void OAppCore::SaveSettings()
{
    SaveSettings(g_CommSettings);
}

std::vector<std::string> OAppCore::LoadSettings(OCommSettings& comm)
{
    std::vector<std::string> notes;
    if (m_pSettingsStore)
        ::LoadSettings(*m_pSettingsStore, comm, m_Settings, &notes);
    m_bAutoLogon = m_Settings.m_bAutoLogon;
    SetTraceEnabled(m_Settings.m_bTrace != 0);
    std::string error;
    if (!m_Settings.m_strTraceFile.empty() && !SetTraceLogFile(m_Settings.m_strTraceFile, &error))
    {
        // A log file that cannot be opened: the lines still go somewhere.
        SetTraceToStderr();
        if (m_Settings.m_bTrace != 0)
            notes.push_back("\"Trace File\" " + error + "; trace lines go to standard error");
    }
    return notes;
}

void OAppCore::SaveSettings(const OCommSettings& comm)
{
    m_Settings.m_bAutoLogon = m_bAutoLogon;
    if (m_pSettingsStore)
        ::SaveSettings(*m_pSettingsStore, comm, m_Settings);
}
