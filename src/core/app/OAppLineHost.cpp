/*
 * Passes each line event to the program: failures, scan steps, warnings and connection changes go
 * to the user interaction, and the scan switch, abort count and response timeout come from the
 * OAppCore the host was built with.
 */
#include "app/OAppLineHost.h"
#include "app/OAppCore.h"
#include "ui/OUserInteraction.h"

OConnectChoice OAppLineHost::LineFailed(const OLineFailure& failure)
{
    return UI().LineConnectionFailed(failure);
}

bool OAppLineHost::AllowScan() const
{
    return m_app.AutoConnectAllowedOn(this);
}

void OAppLineHost::SettingsFound()
{
    if (m_pSettings == nullptr)
        return;
    // A saver set by SetSaver takes the place of the program's own settings save.
    if (m_pfnSave)
        m_pfnSave(*m_pSettings);
    else
        m_app.SaveSettings(*m_pSettings);
}

void OAppLineHost::ScanProgress(const std::string& text)
{
    UI().SetStatusText(text);
}

void OAppLineHost::ScanFailed(const std::string& message)
{
    UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
}

int OAppLineHost::AbortCount() const
{
    return m_app.AbortCount();
}

void OAppLineHost::ConnectionChanged()
{
    UI().ConnectionStatusChanged();
}

int OAppLineHost::ResponseTimeoutMs() const
{
    return m_app.Settings().m_nResponseTimeout;
}
