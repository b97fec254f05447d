/*
 * Holds the program-wide state of g_App. The polling switch is spread to every registered OLine,
 * and per-line Auto Connect allowances are kept in a list. Settings load and save through an
 * optional store, and a line's settings are kept through a hook that can be replaced.
 * OPollingPause pauses one unit's polling for a scope.
 */
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "ui/OUserInteraction.h"

#include <algorithm>

OAppCore g_App;

bool OAppCore::SuspendPolling(bool suspend)
{
    // exchange returns the old request. When it already matches, the lines are left alone, so a
    // repeated suspend neither pauses again nor waits again.
    const bool previous = m_bSuspendPolling.exchange(suspend ? 1 : 0) != 0;
    if (previous == suspend)
        return previous;
    std::vector<OLine*> lines;
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        // The list is copied, and the mutex is released before the lines are paused.
        // PauseAllValues may wait for a running cycle, and AddLine or RemoveLine must not block
        // behind it.
        lines = m_lines;
    }
    // Each line waits for a cycle it is running (keeping the user interface
    // serviced where it runs one).
    for (OLine* line : lines)
        line->PauseAllValues(suspend);
    return previous;
}

void OAppCore::AddLine(OLine* line)
{
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        // A line is registered once; adding it again changes nothing.
        if (std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end())
            return;
        m_lines.push_back(line);
    }
    // A newly added line takes on the switch as it stands now.
    line->PauseAllValues(m_bSuspendPolling.load() != 0);
}

void OAppCore::RemoveLine(OLine* line)
{
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        const auto it = std::remove(m_lines.begin(), m_lines.end(), line);
        // A line that was never added is not unpaused.
        if (it == m_lines.end())
            return;
        m_lines.erase(it, m_lines.end());
    }
    // The program's switch no longer holds it.
    line->PauseAllValues(false);
}

void OAppCore::AllowAutoConnectOn(const OLineHost* host, bool allow)
{
    std::lock_guard<std::mutex> lock(m_autoMutex);
    // Each allowance adds one entry and each removal erases one. Nested allowances on the same
    // host keep it allowed until the last one ends.
    if (allow)
        m_autoConnectHosts.push_back(host);
    else if (const auto it = std::find(m_autoConnectHosts.begin(), m_autoConnectHosts.end(), host);
             it != m_autoConnectHosts.end())
        m_autoConnectHosts.erase(it);
}

bool OAppCore::AutoConnectAllowedOn(const OLineHost* host) const
{
    // The program-wide switch allows every host, whatever the list holds.
    if (m_bAllowAutoConnect.load() != 0)
        return true;
    std::lock_guard<std::mutex> lock(m_autoMutex);
    return std::find(m_autoConnectHosts.begin(), m_autoConnectHosts.end(), host) !=
           m_autoConnectHosts.end();
}

void OAppCore::RefreshConnectionStatus()
{
    UI().ConnectionStatusChanged();
}

std::vector<std::string> OAppCore::LoadSettings()
{
    OCommSettings comm;
    return LoadSettings(comm);
}

std::vector<std::string> OAppCore::LoadSettings(OCommSettings& comm)
{
    std::vector<std::string> notes;
    // Without a store, comm and m_Settings keep what they held. They still become the saved
    // settings, and the trace switch is applied from them.
    if (m_pSettingsStore)
        ::LoadSettings(*m_pSettingsStore, comm, m_Settings, &notes);
    m_SavedComm = comm;
    m_bAutoLogon = m_Settings.m_bAutoLogon;
    SetTraceEnabled(m_Settings.m_bTrace != 0);
    std::string error;
    // When the trace file cannot be opened, trace output falls back to standard error. The user is
    // told only when tracing is on.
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
    m_SavedComm = comm;
    SaveSettings();
}

void OAppCore::SaveSettings()
{
    // The log-on switch lives in its own atomic, so it is copied into the settings before they are
    // written.
    m_Settings.m_bAutoLogon = m_bAutoLogon;
    if (m_pSettingsStore)
        ::SaveSettings(*m_pSettingsStore, m_SavedComm, m_Settings);
}

void OAppCore::SaveLineSettings(const OModbusMaster& line)
{
    std::function<void(const OModbusMaster&)> saver;
    {
        std::lock_guard<std::mutex> lock(m_saverMutex);
        // The hook is copied under the lock and called outside it, so a slow saver does not hold
        // the mutex, and it may call SetLineSaver itself.
        saver = m_pfnLineSaver;
    }
    if (saver)
        saver(line);
    else
        SaveSettings(line.Settings());
}

void OAppCore::SetLineSaver(std::function<void(const OModbusMaster&)> saver)
{
    std::lock_guard<std::mutex> lock(m_saverMutex);
    m_pfnLineSaver = std::move(saver);
}

OPollingPause::OPollingPause(OUnitSession& unit) : m_unit(unit)
{
    // Each construction is matched by one resume in the destructor, however the scope is left.
    m_unit.PausePolling(true);
}

OPollingPause::~OPollingPause()
{
    m_unit.PausePolling(false);
}
