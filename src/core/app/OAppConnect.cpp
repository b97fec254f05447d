// OAppCore::Connect: open the line and prove that a unit answers.
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "ui/OUserInteraction.h"

bool OAppCore::Connect()
{
    OWaitCursor wait;
    m_nConnState = CONN_CONNECTING;
    RefreshConnectionStatus();
    OPollingPause pause(*this);
    // What the user waits for, while the line is tried (a click stops it).
    UI().SetStatusText(
        StrPrintf("Connecting to unit %d on %s...", g_CommSettings.m_nUnitId,
                  PathForMessage(g_Modbus.DevicePathFor(g_CommSettings.m_nComPort + 1)).c_str()));
    if (g_Modbus.EnsureOpen())
        g_Modbus.VerifyConnection();
    UI().SetStatusText("");
    RefreshConnectionStatus();
    return m_nConnState.load() == CONN_ONLINE;
}
