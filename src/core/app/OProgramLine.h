#pragma once
// A line a person's program opens (a desktop window's, vornctl's run): the
// line with its own settings and a host that asks the person (OAppLineHost).
#include "app/OAppLineHost.h"
#include "comm/OLine.h"

class OProgramLine
{
public:
    OProgramLine(OAppCore& app, const OCommSettings& settings)
        : m_Host(app), m_Line(settings, m_Host)
    {
        m_Host.SetSettings(&m_Line.Settings());
    }
    OProgramLine(const OProgramLine&) = delete;
    OProgramLine& operator=(const OProgramLine&) = delete;

    OLine& Line() { return m_Line; }
    OModbusMaster& Master() { return m_Line.Master(); }
    OCommSettings& Settings() { return m_Line.Settings(); }
    OAppLineHost& Host() { return m_Host; }

private:
    OAppLineHost m_Host;
    OLine m_Line;
};
