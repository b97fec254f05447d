// OAppCore::Connect: open the line and prove that a unit answers.
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "ui/OUserInteraction.h"

bool OAppCore::Connect(OUnitSession& unit)
{
    OWaitCursor wait;
    unit.m_nConnState = CONN_CONNECTING;
    RefreshConnectionStatus();
    OPollingPause pause(unit);
    OModbusMaster& line = unit.Line();
    // What the user waits for, while the line is tried (a click stops it).
    UI().SetStatusText(
        StrPrintf("Connecting to unit %d on %s...", unit.m_iPcUnitId.load(),
                  PathForMessage(line.DevicePathFor(line.Settings().m_nComPort + 1)).c_str()));
    if (line.EnsureOpen(unit))
        line.VerifyConnection(unit);
    UI().SetStatusText("");
    RefreshConnectionStatus();
    return unit.IsOnline();
}
