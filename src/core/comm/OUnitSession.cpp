#include "comm/OUnitSession.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"

namespace
{
// The program's own session: vornctl's unit, and the desktop program's
// before any document is loaded.
OUnitSession& ProgramSession()
{
    static OUnitSession s_program;
    return s_program;
}
std::atomic<OUnitSession*> s_pContext{nullptr};
} // namespace

OUnitSession& ContextSession()
{
    OUnitSession* context = s_pContext.load();
    if (context)
        return *context;
    // The program's own unit is the one at the PC Unit ID in force.
    OUnitSession& program = ProgramSession();
    program.m_iPcUnitId = g_CommSettings.m_nUnitId;
    return program;
}

OUnitSession* SetContextSession(OUnitSession* session)
{
    OUnitSession* previous = s_pContext.exchange(session);
    return previous ? previous : &ProgramSession();
}

OImages& ContextImages()
{
    return ContextSession().Images();
}

OModbusMaster& OUnitSession::Line() const
{
    return m_pLine ? *m_pLine : g_Modbus;
}
