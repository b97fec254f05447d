// OAppCore::Connect: open the line and prove that a unit answers.
#include "app/OAppCore.h"
#include "comm/OModbusMaster.h"
#include "ui/OUserInteraction.h"

bool OAppCore::Connect()
{
    OWaitCursor wait;
    m_nConnState = CONN_CONNECTING;
    RefreshConnectionStatus();
    const bool old = SuspendPolling(true);
    if (g_Modbus.EnsureOpen())
        g_Modbus.VerifyConnection();
    RefreshConnectionStatus();
    SuspendPolling(old);
    return m_nConnState.load() == CONN_ONLINE;
}
