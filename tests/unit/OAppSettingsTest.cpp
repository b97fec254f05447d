#include "app/OAppSettings.h"
#include "OTestUnit.h"
#include "app/StrUtil.h"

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

// A port whose device is mbaps://HOST keeps its certificates beside its
// path; a port without any gets no keys for them, and clearing them clears
// what was stored.
TEST(OAppSettings, APortsCertificatesAreKeptBesideItsDevice)
{
    const OTlsFiles files{"/etc/vorn/ca.crt", "/home/al/al.crt", "/home/al/al.key"};
    OMemorySettingsStore store;
    SetPortTlsFiles(1, files);
    SaveSettings(store, OCommSettings(), OAppSettings());
    EXPECT_EQ(store.ReadString("Com Settings", "Device 2 CA"), files.m_strCaFile);
    EXPECT_EQ(store.ReadString("Com Settings", "Device 2 Certificate"), files.m_strCertFile);
    EXPECT_EQ(store.ReadString("Com Settings", "Device 2 Key"), files.m_strKeyFile);
    EXPECT_FALSE(store.ReadString("Com Settings", "Device 1 CA").has_value());

    SetPortTlsFiles(1, OTlsFiles());
    OCommSettings comm;
    OAppSettings app;
    LoadSettings(store, comm, app);
    EXPECT_EQ(PortTlsFiles(1), files);
    EXPECT_TRUE(PortTlsFiles(0).Empty());

    SetPortTlsFiles(1, OTlsFiles());
    SaveSettings(store, comm, app);
    EXPECT_EQ(store.ReadString("Com Settings", "Device 2 Key"), "");
    LoadSettings(store, comm, app);
    EXPECT_TRUE(PortTlsFiles(1).Empty());
}

// The response timeout is kept in "Com Settings"; a stored value outside its
// range, zero or missing takes the default.
TEST(OAppSettings, ResponseTimeoutIsStoredAndKeptInRange)
{
    const struct
    {
        const char* stored; // nullptr: not in the file
        int loaded;
    } cases[] = {{nullptr, 200}, {"750", 750},     {"0", 200},     {"-5", 200}, {"5", 200},
                 {"20", 20},     {"10000", 10000}, {"99999", 200}, {"abc", 200}};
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
// numbers; a stored number the line does not know takes the default.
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
                 {"7", "9", OFraming::Ascii, OParity::Odd}};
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

// A stored number outside its range never reaches the line (a port index of
// -1 failed every connection, 2147483647 overflowed on the way to the port
// number): it is replaced by its default, with one line saying so. The ends
// of each range are kept as they are.
TEST(OAppSettings, StoredValuesOutOfRangeTakeTheirDefaults)
{
    const struct
    {
        const char* section;
        const char* name;
        const char* stored;
        int loaded;
        bool noted;
    } cases[] = {
        {"Com Settings", "Com Port", "-1", 1, true},
        {"Com Settings", "Com Port", "2147483647", 1, true},
        {"Com Settings", "Com Port", "4", 1, true},
        {"Com Settings", "Com Port", "0", 0, false},
        {"Com Settings", "Com Port", "3", 3, false},
        {"Com Settings", "Unit ID", "300", 1, true},
        {"Com Settings", "Unit ID", "-1", 1, true},
        {"Com Settings", "Unit ID", "4294967297", 1, true}, // not wrapped into 1's neighbour
        {"Com Settings", "Unit ID", "0", 0, false},         // the first unit that answers
        {"Com Settings", "Unit ID", "255", 255, false},
        {"Com Settings", "Baud Rate", "5", 3, true},
        {"Com Settings", "Baud Rate", "-1", 3, true},
        {"Com Settings", "Baud Rate", "4", 4, false},
        {"Com Settings", "Baud Rate", "fast", 0, false}, // not a number: 0, as stored text reads
        {"Com Settings", "Modbus Type", "2", 1, true},
        {"Com Settings", "Parity", "3", 1, true},
        {"Com Settings", "Data Bits", "264", 8, false}, // only the low 8 bits count
        {"Com Settings", "Data Bits", "9", 7, true},
        {"Com Settings", "Data Bits", "0", 7, true},
        {"Com Settings", "Response Timeout", "10001", 200, true},
        {"Settings", "Auto Logon", "2", 1, true},
        {"Settings", "Auto Logon", "0", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
        OMemorySettingsStore store;
        store.WriteString(c.section, c.name, c.stored);
        OCommSettings comm;
        OAppSettings app;
        std::vector<std::string> notes;
        LoadSettings(store, comm, app, &notes);
        const OStoredRange* row = FindStoredRange(c.section, c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(LoadStoredInt(store, *row, nullptr), c.loaded);
        ASSERT_EQ(notes.size(), c.noted ? 1u : 0u);
        if (c.noted)
        {
            EXPECT_NE(notes[0].find(StrPrintf("\"%s\" in [%s] is ", c.name, c.section)),
                      std::string::npos)
                << notes[0];
        }
        // What is saved back is what was used, and loads without a word.
        SaveSettings(store, comm, app);
        OCommSettings reloaded;
        OAppSettings reloadedApp;
        LoadSettings(store, reloaded, reloadedApp, &notes);
        EXPECT_EQ(notes.size(), c.noted ? 1u : 0u);
        EXPECT_EQ(reloaded, comm);
        EXPECT_EQ(reloadedApp.m_nResponseTimeout, app.m_nResponseTimeout);
        EXPECT_EQ(reloadedApp.m_bAutoLogon, app.m_bAutoLogon);
    }
    OMemorySettingsStore store;
    store.WriteString("Com Settings", "Com Port", "-1");
    OCommSettings comm;
    OAppSettings app;
    std::vector<std::string> notes;
    LoadSettings(store, comm, app, &notes);
    EXPECT_EQ(notes, std::vector<std::string>{"\"Com Port\" in [Com Settings] is -1, not from 0 "
                                              "to 3; 1 is used instead"});
    EXPECT_EQ(FindStoredRange("Com Settings", "bTrace"), nullptr); // any non-zero value traces
}

} // namespace

#include "app/OIniSettingsStore.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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

// A settings file that is a named pipe, a folder or a device is refused at
// once (a pipe used to hold every command), the defaults are used, and a
// save leaves it as it is.
TEST(OIniSettingsStore, WhatIsNotARegularFileIsNeitherReadNorReplaced)
{
    char dir[] = "/tmp/vorn-ini-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pipe = std::string(dir) + "/pipe.conf";
    const std::string folder = std::string(dir) + "/folder.conf";
    const std::string device = std::string(dir) + "/device.conf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    const std::pair<std::string, const char*> cases[] = {
        {pipe, "not a regular file"}, {folder, "Is a directory"}, {device, "not a regular file"}};
    for (const auto& [path, reason] : cases)
    {
        SCOPED_TRACE(path);
        OIniSettingsStore store(path);
        EXPECT_FALSE(store.Load());
        EXPECT_EQ(store.ErrorText(), path + ": " + reason);
        EXPECT_EQ(store.GetProfileInt("Com Settings", "Com Port", 1), 1);
        store.WriteString("Com Settings", "Com Port", "2");
        EXPECT_FALSE(store.Save());
    }
    struct stat st;
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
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

// A trace file that is a named pipe would hold the program at start-up until
// someone read it: it is refused, and the program says where the lines go.
TEST(OAppSettings, TraceFileThatIsAPipeIsRefused)
{
    char dir[] = "/tmp/vorn-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/trace.pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    OMemorySettingsStore store;
    store.WriteString("Com Settings", "bTrace", "1");
    store.WriteString("Com Settings", "Trace File", path);
    store.WriteString("Com Settings", "Unit ID", "300");
    OAppCore app;
    app.SetSettingsStore(&store);
    const std::vector<std::string> notes = app.LoadSettings();
    SetTraceEnabled(false);
    SetTraceToStderr();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1],
              "\"Trace File\" " + path + ": not a regular file; trace lines go to standard error");
    EXPECT_EQ(TestSettings().m_nUnitId, 1);
    std::filesystem::remove_all(dir);
}

} // namespace
