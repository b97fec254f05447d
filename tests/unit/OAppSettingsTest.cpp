#include "app/OAppSettings.h"

#include <gtest/gtest.h>

namespace
{

TEST(OAppSettings, FirstRunGivesAsciiCom2At9600OddSevenBits)
{
    OMemorySettingsStore store;
    OCommSettings comm;
    OAppSettings app;
    LoadSettings(store, comm, app);
    EXPECT_EQ(comm.m_nUnitId, 1);
    EXPECT_EQ(comm.m_nModbusType, 1);
    EXPECT_EQ(comm.m_nComPort, 1);
    EXPECT_EQ(comm.m_nBaudIndex, 3);
    EXPECT_EQ(comm.m_nParity, 1);
    EXPECT_EQ(comm.m_nDataBits, 7);
    EXPECT_EQ(comm.m_nStopBits, 0);
    EXPECT_EQ(app.m_bAutoLogon, 1);
    EXPECT_EQ(app.m_bTrace, 0);
}

TEST(OAppSettings, StoredValuesAreDecimalStrings)
{
    OMemorySettingsStore store;
    store.WriteString("Com Settings", "Unit ID", "17");
    store.WriteString("Com Settings", "Stop Bits", "2"); // ignored: one stop bit always
    store.WriteString("Com Settings", "Data Bits", "264"); // low 8 bits kept
    store.WriteString("Com Settings", "Baud Rate", "fast"); // not a number: 0
    store.WriteString("Com Settings", "bTrace", "1");
    store.WriteString("Settings", "Auto Logon", "0");
    OCommSettings comm;
    OAppSettings app;
    LoadSettings(store, comm, app);
    EXPECT_EQ(comm.m_nUnitId, 17);
    EXPECT_EQ(comm.m_nStopBits, 0);
    EXPECT_EQ(comm.m_nDataBits, 8);
    EXPECT_EQ(comm.m_nBaudIndex, 0);
    EXPECT_EQ(app.m_bTrace, 1);
    EXPECT_EQ(app.m_bAutoLogon, 0);
}

TEST(OAppSettings, SaveWritesEveryValueButTheTraceSwitch)
{
    OMemorySettingsStore store;
    OCommSettings comm;
    comm.m_nUnitId = 7;
    comm.m_nModbusType = 0;
    OAppSettings app;
    app.m_bTrace = 1;
    SaveSettings(store, comm, app);
    EXPECT_EQ(store.ReadString("Com Settings", "Unit ID"), "7");
    EXPECT_EQ(store.ReadString("Com Settings", "Modbus Type"), "0");
    EXPECT_EQ(store.ReadString("Com Settings", "Stop Bits"), "0");
    EXPECT_EQ(store.ReadString("Settings", "Auto Logon"), "1");
    EXPECT_FALSE(store.ReadString("Com Settings", "bTrace").has_value());

    OCommSettings reloaded;
    OAppSettings reloadedApp;
    LoadSettings(store, reloaded, reloadedApp);
    EXPECT_EQ(reloaded, comm);
}

} // namespace
