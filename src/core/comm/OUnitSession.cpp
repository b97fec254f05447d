#include "comm/OUnitSession.h"
#include "comm/OModbusMaster.h"

OImages& ProgramImages()
{
    return ProgramSession().Images();
}

OModbusMaster& OUnitSession::Line() const
{
    return m_pLine ? *m_pLine : g_Modbus;
}
