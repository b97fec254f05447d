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
    EXPECT_EQ(comm.m_nModbusType, OFraming::Ascii);
    EXPECT_EQ(comm.m_nComPort, 1);
    EXPECT_EQ(comm.m_nBaudIndex, 3);
    EXPECT_EQ(comm.m_nParity, OParity::Odd);
    EXPECT_EQ(comm.m_nDataBits, 7);
    EXPECT_EQ(comm.m_nStopBits, OStopBits::One);
    EXPECT_EQ(app.m_bAutoLogon, 1);
    EXPECT_EQ(app.m_bTrace, 0);
}

TEST(OAppSettings, StoredValuesAreDecimalStrings)
{
    OMemorySettingsStore store;
    store.WriteString("Com Settings", "Unit ID", "17");
    store.WriteString("Com Settings", "Stop Bits", "2");    // ignored: one stop bit always
    store.WriteString("Com Settings", "Data Bits", "264");  // low 8 bits kept
    store.WriteString("Com Settings", "Baud Rate", "fast"); // not a number: 0
    store.WriteString("Com Settings", "bTrace", "1");
    store.WriteString("Com Settings", "Trace File", "/var/log/vorn-trace.log");
    store.WriteString("Settings", "Auto Logon", "0");
    OCommSettings comm;
    OAppSettings app;
    LoadSettings(store, comm, app);
    EXPECT_EQ(comm.m_nUnitId, 17);
    EXPECT_EQ(comm.m_nStopBits, OStopBits::One);
    EXPECT_EQ(comm.m_nDataBits, 8);
    EXPECT_EQ(comm.m_nBaudIndex, 0);
    EXPECT_EQ(app.m_bTrace, 1);
    EXPECT_EQ(app.m_strTraceFile, "/var/log/vorn-trace.log");
    EXPECT_EQ(app.m_bAutoLogon, 0);
}

TEST(OAppSettings, SaveWritesEveryValueButTheTraceSwitch)
{
    OMemorySettingsStore store;
    OCommSettings comm;
    comm.m_nUnitId = 7;
    comm.m_nModbusType = OFraming::Rtu;
    OAppSettings app;
    app.m_bTrace = 1;
    SaveSettings(store, comm, app);
    EXPECT_EQ(store.ReadString("Com Settings", "Unit ID"), "7");
    EXPECT_EQ(store.ReadString("Com Settings", "Modbus Type"), "0");
    EXPECT_EQ(store.ReadString("Com Settings", "Stop Bits"), "0");
    EXPECT_EQ(store.ReadString("Settings", "Auto Logon"), "1");
    EXPECT_FALSE(store.ReadString("Com Settings", "bTrace").has_value());
    EXPECT_FALSE(store.ReadString("Com Settings", "Trace File").has_value());

    OCommSettings reloaded;
    OAppSettings reloadedApp;
    LoadSettings(store, reloaded, reloadedApp);
    EXPECT_EQ(reloaded, comm);
}

// The response timeout is kept in "Com Settings"; a stored value outside its
// range is brought inside, a missing or zero one takes the default.
TEST(OAppSettings, ResponseTimeoutIsStoredAndKeptInRange)
{
    const struct
    {
        const char* stored; // nullptr: not in the file
        int loaded;
    } cases[] = {{nullptr, 200}, {"750", 750},     {"0", 200},  {"-5", 200},
                 {"5", 20},      {"99999", 10000}, {"abc", 200}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        OMemorySettingsStore store;
        if (c.stored)
            store.WriteString("Com Settings", "Response Timeout", c.stored);
        OCommSettings comm;
        OAppSettings app;
        LoadSettings(store, comm, app);
        EXPECT_EQ(app.m_nResponseTimeout, c.loaded);
        SaveSettings(store, comm, app);
        EXPECT_EQ(store.ReadString("Com Settings", "Response Timeout"), std::to_string(c.loaded));
    }
}

// Framing, parity and stop bits are typed in the program and stored as their
// numbers; a stored number the line does not know reads as the line treats it.
TEST(OAppSettings, TypedLineSettingsFromStoredNumbers)
{
    const struct
    {
        const char* framing;
        const char* parity;
        OFraming wantFraming;
        OParity wantParity;
    } cases[] = {{"0", "0", OFraming::Rtu, OParity::None},
                 {"1", "2", OFraming::Ascii, OParity::Even},
                 {"7", "9", OFraming::Ascii, OParity::None}};
    for (const auto& c : cases)
    {
        OMemorySettingsStore store;
        store.WriteString("Com Settings", "Modbus Type", c.framing);
        store.WriteString("Com Settings", "Parity", c.parity);
        OCommSettings comm;
        OAppSettings app;
        LoadSettings(store, comm, app);
        EXPECT_EQ(comm.m_nModbusType, c.wantFraming) << c.framing;
        EXPECT_EQ(comm.m_nParity, c.wantParity) << c.parity;
    }
}

} // namespace

#include "app/OIniSettingsStore.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(OIniSettingsStore, SharesTheDesktopProgramsFileLayout)
{
    char dir[] = "/tmp/vorn-ini-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/Quillon/VORN.conf";
    OIniSettingsStore store(path);
    ASSERT_TRUE(store.Load()); // a missing file is an empty store
    OCommSettings comm;
    comm.m_nUnitId = 9;
    OAppSettings app;
    SetPortDevicePath(2, "/dev/serial/by-id/usb-FTDI_232-if00");
    SaveSettings(store, comm, app);
    ASSERT_TRUE(store.Save());
    std::string text = ReadAll(path);
    EXPECT_NE(text.find("[Com%20Settings]\nUnit%20ID=9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Device%203=/dev/serial/by-id/usb-FTDI_232-if00\n"), std::string::npos);
    EXPECT_NE(text.find("[Settings]\nAuto%20Logon=1\n"), std::string::npos);

    // Values written by another program survive a load and save.
    std::ofstream(path, std::ios::app) << "\n[recentFileList]\nfile1=\"/tmp/a b.mtr\"\n";
    OIniSettingsStore again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.ReadString("recentFileList", "file1"), "/tmp/a b.mtr");
    EXPECT_EQ(again.GetProfileInt("Com Settings", "Unit ID", 1), 9);
    ASSERT_TRUE(again.Save());
    EXPECT_NE(ReadAll(path).find("file1=/tmp/a b.mtr"), std::string::npos);
    SetPortDevicePath(2, "/dev/ttyS2");
    std::filesystem::remove_all(dir);
}

TEST(OIniSettingsStore, KeyEscapingRoundTrips)
{
    for (const char* key : {"Unit ID", "Com Settings", "a%b", "plain_key-1.2"})
        EXPECT_EQ(OIniSettingsStore::UnescapeKey(OIniSettingsStore::EscapeKey(key)), key);
    EXPECT_EQ(OIniSettingsStore::EscapeKey("Unit ID"), "Unit%20ID");
}

} // namespace

#include "app/OAppCore.h"
#include "app/Trace.h"

namespace
{

TEST(OAppSettings, TraceFileSettingSendsTraceLinesToTheFile)
{
    char dir[] = "/tmp/vorn-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/trace.log";
    OMemorySettingsStore store;
    store.WriteString("Com Settings", "bTrace", "1");
    store.WriteString("Com Settings", "Trace File", path);
    OAppCore app;
    app.SetSettingsStore(&store);
    app.LoadSettings();
    Trace("Id = %d\n", 3);
    SetTraceEnabled(false);
    SetTraceToStderr();
    EXPECT_EQ(ReadAll(path), "Id = 3\n");
    std::filesystem::remove_all(dir);
}

} // namespace
