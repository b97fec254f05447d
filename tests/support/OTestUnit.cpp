#include "OTestUnit.h"
#include "comm/OCommSettings.h"

OUnitSession& TestUnit()
{
    static OUnitSession unit;
    unit.m_iPcUnitId = g_CommSettings.m_nUnitId;
    return unit;
}
