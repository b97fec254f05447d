/*
 * Function-local statics build one line on first use, and every accessor returns a part of that
 * same line.
 */
#include "OTestUnit.h"
#include "app/OAppCore.h"
#include "app/OProgramLine.h"

namespace
{
OProgramLine& Line()
{
    static OProgramLine line(g_App, OCommSettings{});
    return line;
}
} // namespace

OLine& TestLineObject()
{
    return Line().Line();
}

OModbusMaster& TestLine()
{
    return Line().Master();
}

OCommSettings& TestSettings()
{
    return Line().Settings();
}

OLineHost& TestHost()
{
    return Line().Host();
}

void PollOnTestLine(OUnitSession& unit)
{
    OLine& line = TestLineObject();
    // The job's callback does nothing and returns false.
    unit.SetValuesJob(&line, line.AddValues(1000, [](OModbusMaster&) { return false; }));
}

void StopPollingOnTestLine(OUnitSession& unit)
{
    if (unit.ValuesLine() != nullptr)
        unit.ValuesLine()->RemoveValues(unit.ValuesJob());
    // The job is cleared even when the unit had no line.
    unit.SetValuesJob(nullptr, 0);
}

OUnitSession& TestUnit()
{
    static OUnitSession unit(1, &TestLine());
    // The address is reread on every call.
    unit.m_iPcUnitId = TestSettings().m_nUnitId;
    return unit;
}
