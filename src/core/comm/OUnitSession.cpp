#include "comm/OUnitSession.h"
#include "comm/OModbusMaster.h"

OModbusMaster& OUnitSession::Line() const
{
    return m_pLine ? *m_pLine : g_Modbus;
}
