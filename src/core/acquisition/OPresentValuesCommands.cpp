/*
 * Works out the menu states and the status-pane texts for the active present-values document, and
 * runs the Online and PC settings commands inside an ODocCommandBracket. The bracket pauses the
 * document's polling for its lifetime. With BRACKET_SET_UNIT it also writes the document's PC Unit
 * ID onto the line when it is created and again when it is destroyed. ToggleOnline either takes
 * the document offline, or connects and reads the unit's configuration; the connection status is
 * refreshed only after the bracket has closed.
 */
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OModem.h"
#include "config/OConfigImage.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterDef.h"
#include "ui/OUserInteraction.h"

ODocCommandBracket::ODocCommandBracket(OVORNDoc& doc, int flags)
    : m_doc(doc), m_nFlags(flags), m_pause(doc)
{
    // The line's settings are shared by every document on that line, so the ID is set before the
    // command body sends anything.
    if (m_nFlags & BRACKET_SET_UNIT)
        m_doc.Line().Settings().m_nUnitId = m_doc.m_iPcUnitId;
}

ODocCommandBracket::~ODocCommandBracket()
{
    // The PC Unit ID in force is the document's (a command may have changed it).
    if (m_nFlags & BRACKET_SET_UNIT)
        m_doc.Line().Settings().m_nUnitId = m_doc.m_iPcUnitId;
}

OCommandState PresentValuesCommandState(int command, const OVORNDoc* active, bool viewAlarms)
{
    OCommandState state;
    // A null document is never online, so every case below also handles "no active window".
    const bool activeOnline = active && active->m_nConnState.load() == CONN_ONLINE;
    switch (command)
    {
    case CMD_VALUE_EDITOR:
    case CMD_CAL_OUTPUT1:
    case CMD_CAL_OUTPUT2:
    case CMD_CAL_INPUT:
    case CMD_ENTER_PASSWORD:
    case CMD_PASSWORD_EDITOR:
    case CMD_LOG_OFF:
    case CMD_BATCH_HISTORY:
    case CMD_ALARM_HISTORY:
        // These commands are enabled only while the active document is online.
        state.m_bEnabled = activeOnline;
        break;
    case CMD_ONLINE:
        state.m_nCheck = activeOnline ? 1 : 0;
        break;
    case CMD_ALARM_LIST:
        state.m_nCheck = viewAlarms ? 1 : 0;
        break;
    case CMD_PASSWORD_PROMPT:
        state.m_nCheck = g_App.AutoLogon() ? 1 : 0;
        break;
    case CMD_CAPTURE:
        state.m_nCheck = active && active->m_bCapture.load() ? 1 : 0;
        break;
    default:
        break;
    }
    // Every command of the window's menu needs the window.
    if (!active)
        state.m_bEnabled = false;
    return state;
}

namespace
{
void GoOffline(OVORNDoc& doc)
{
    // The port (and a modem call) stays up while another window still uses it.
    OModbusMaster& line = doc.Line();
    // CountOnlineDocuments returns -1 for a lone offline document, so this test holds for -1, 0,
    // or this document being the only one online.
    if (g_Documents.CountOnlineDocuments(&line) <= 1)
    {
        if (line.IsModemLine())
            OnLine(line, [](OModbusMaster& master) { HangUp(master); });
        line.Disconnect();
    }
    // The document goes offline even when the port stays open for other windows.
    doc.m_nConnState = CONN_OFFLINE;
}
} // namespace

void ToggleOnline(OVORNDoc& doc, const std::function<void()>& onOnline,
                  const std::function<bool()>& releaseEdits)
{
    {
        // The inner scope ends the bracket, resuming polling and restoring the unit ID, before the
        // status refresh.
        ODocCommandBracket bracket(doc);
        if (doc.IsOnline())
        {
            GoOffline(doc);
        }
        else
        {
            // Auto Connect is offered on this window's line only.
            OAutoConnectAllowance allow(g_App, &doc.Line().Host());
            g_App.Connect(doc);
            // The unit's configuration would replace changes it has not
            // received: only when the user lets them go.
            if (doc.IsOnline() && doc.HasUnsentEdits() && !(releaseEdits && releaseEdits()))
                GoOffline(doc);
            else if (doc.IsOnline())
            {
                {
                    OWaitCursor wait;
                    DownloadConfiguration(doc, RC_CONFIG);
                }
                // With no unit copy, SetUnitConfig also clears the unsent-edits flag.
                doc.SetUnitConfig(nullptr);
                if (onOnline)
                    onOnline();
            }
        }
    }
    g_App.RefreshConnectionStatus();
}

bool RunPcSettingsCommand(OVORNDoc& doc, const std::function<bool()>& runDialog)
{
    // The dialog starts from the document's ID. The destructor writes m_iPcUnitId back, so a
    // change the code does not adopt is undone, and an adopted one (set at 123) stays.
    ODocCommandBracket bracket(doc, BRACKET_SET_UNIT);
    if (!runDialog())
        return false;
    const OCommSettings& settings = doc.Line().Settings();
    // OK with an unchanged ID counts as no change.
    if (settings.m_nUnitId == doc.m_iPcUnitId.load())
        return false;
    doc.m_iPcUnitId = settings.m_nUnitId;
    doc.Line().Host().SetConnState(doc.m_nConnState.load());
    return true;
}

std::string ConnectionPaneText(const OVORNDoc* active)
{
    if (!active)
        return std::string();
    const int state = active->m_nConnState.load();
    switch (state)
    {
    case CONN_OFFLINE:
        return "OFFLINE";
    case CONN_ONLINE:
        return "ONLINE";
    case CONN_CONNECTING:
        return "CONNECTING";
    default:
        return std::string();
    }
}

std::string AlarmPaneText(const OVORNDoc* active)
{
    if (!active || active->m_nConnState.load() != CONN_ONLINE)
        return std::string();
    OConfigImage config;
    OPresentValues pv;
    OCurrentBatch batch;
    // Snapshot gives the values of the last whole poll cycle, not a half-written one.
    active->Snapshot(config, pv, batch);
    // Active and latched alarms both count. For example, bit 14 alone gives 0x4000 & 0x3FCC3FFF =
    // 0, which shows "No Alarms".
    const uint32_t bits = batch.m_Batch.m_dwAlarms | batch.m_Batch.m_dwLatchedAlarms;
    return (bits & kAlarmPaneMask) ? "Alarms Present!" : "No Alarms";
}
