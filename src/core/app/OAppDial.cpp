// OAppCore::Dial: the modem's dialogue on the program's line, and what the
// user is told of it.
#include "app/OAppCore.h"
#include "comm/OModbusMaster.h"
#include "ui/OUserInteraction.h"

ODialOutcome OAppCore::Dial(const ODialSettings& settings,
                            const std::function<void(int)>& showSeconds)
{
    ODialOutcome outcome = DialModem(g_Modbus, settings, showSeconds);
    if (outcome.m_nStatus == DIAL_NO_MODEM)
        UI().MessageBox(outcome.m_strMessage, "Error", MB_OK | MB_ICONERROR);
    else
        UI().MessageBox(outcome.m_strMessage, "VORN", MB_OK);
    return outcome;
}
