#pragma once
// A simulated unit for the whole-run benchmarks, and the program's line
// connected to it in RTU.
#include "app/OAppCore.h"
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

// The unit the whole-run benchmarks talk to on the program's line, at the
// address in g_CommSettings.
inline OUnitSession& BenchUnit()
{
    static OUnitSession unit;
    unit.m_iPcUnitId = g_CommSettings.m_nUnitId;
    return unit;
}

// g_Modbus to unit 1 of the server in RTU at baud; false after a message.
inline bool ConnectRtu(const OSimServer& server, int baud)
{
    g_Modbus.SetDeviceOverride(server.DevicePath());
    g_CommSettings.m_nUnitId = 1;
    g_CommSettings.m_nModbusType = OFraming::Rtu;
    g_CommSettings.m_nBaudIndex = OSimServer::BaudIndex(baud);
    if (g_App.Connect(BenchUnit()))
        return true;
    std::fprintf(stderr, "no answer at %d baud\n", baud);
    return false;
}
