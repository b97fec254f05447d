// OAppCore::Dial: the modem's dialogue on a line, and what the user is told
// of it.
#include "app/OAppCore.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "ui/OUserInteraction.h"

ODialOutcome OAppCore::Dial(OModbusMaster& line, const ODialSettings& settings,
                            const std::function<void(int)>& showSeconds)
{
    // The dialogue is the line's work, on its thread; the seconds left are
    // shown as they come.
    auto dial = [&](OModbusMaster& master) { return DialModem(master, settings, showSeconds); };
    ODialOutcome outcome = line.Line() ? line.Line()->Call(dial) : dial(line);
    if (outcome.m_nStatus == DIAL_NO_MODEM)
        UI().MessageBox(outcome.m_strMessage, "Error", MB_OK | MB_ICONERROR);
    else
        UI().MessageBox(outcome.m_strMessage, "VORN", MB_OK);
    return outcome;
}
