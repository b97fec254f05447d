#pragma once
// A simulated unit for the whole-run benchmarks, and a line of the
// benchmarks' own connected to it in RTU (not started: its calls run on the
// caller's thread).
#include "app/OAppCore.h"
#include "app/OProgramLine.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "sim/OSimServer.h"

#include <cstdio>
#include <cstdlib>

// A simulated unit on a pseudo-terminal (or a loopback TCP port), paced at
// the line's speed unless VORN_BENCH_NOPACE is set. False after a message.
inline bool StartUnit(OSimServer& server, bool ascii, int baud, int parity = -1, int unit = 1,
                      bool tcp = false)
{
    OSimServer::OLine line;
    line.m_bAscii = ascii;
    line.m_nBaud = baud;
    line.m_nParity = parity;
    line.m_bPace = getenv("VORN_BENCH_NOPACE") == nullptr;
    server.SetLine(line);
    server.AddUnit(unit);
    if (!(tcp ? server.Listen("127.0.0.1", 0) : server.Open()) || !server.Start())
    {
        std::perror("simulated unit");
        return false;
    }
    return true;
}

// The benchmarks' line.
inline OProgramLine& BenchProgramLine()
{
    static OProgramLine line(g_App, OCommSettings{});
    return line;
}
inline OModbusMaster& BenchLine()
{
    return BenchProgramLine().Master();
}
inline OCommSettings& BenchSettings()
{
    return BenchProgramLine().Settings();
}

// The unit the whole-run benchmarks talk to on the benchmarks' line, at the
// address in BenchSettings().
inline OUnitSession& BenchUnit()
{
    static OUnitSession unit(1, &BenchLine());
    unit.m_iPcUnitId = BenchSettings().m_nUnitId;
    return unit;
}

// The benchmarks' line to unit 1 of the server in RTU at baud; false after a message.
inline bool ConnectRtu(const OSimServer& server, int baud)
{
    BenchLine().SetDeviceOverride(server.DevicePath());
    BenchSettings().m_nUnitId = 1;
    BenchSettings().m_nModbusType = OFraming::Rtu;
    BenchSettings().m_nBaudIndex = OSimServer::BaudIndex(baud);
    if (g_App.Connect(BenchUnit()))
        return true;
    std::fprintf(stderr, "no answer at %d baud\n", baud);
    return false;
}
