// The line doctor: device checks against a fake sysfs and /proc tree (a
// pseudo-terminal stands in for the adapter, its device numbers mapped to a
// USB adapter in the fake tree), the verdict rules as a table, and the
// turnaround histogram.
#include "comm/OLineDoctor.h"
#include "comm/OPseudoTerminal.h"
#include "comm/OTtyDevice.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A pid no system hands out (above the largest pid_max), so it is never this
// process's.
constexpr int kOtherPid = 4194400;

// Creates any missing parent folders, then writes through a temporary stream that truncates the
// file and closes at the end of the statement.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A throwaway tree under /tmp that the doctor reads in place of the real sysfs and /proc. Each
// instance has its own folder, which is removed with all its contents on destruction.
class OFakeSystem
{
public:
    OFakeSystem()
    {
        char pattern[] = "/tmp/vorn-doctor-XXXXXX";
        m_root = ::mkdtemp(pattern);
        fs::create_directories(m_root / "sys" / "dev" / "char");
        fs::create_directories(m_root / "proc");
        // An empty locks file, so a lock lookup finds no locks until Lock replaces the file.
        WriteFile(m_root / "proc" / "locks", "");
    }
    ~OFakeSystem()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(m_root, ec);
    }
    ODoctorRoots Roots() const
    {
        // The two roots the doctor reads in place of /sys and /proc.
        return ODoctorRoots{(m_root / "sys").string(), (m_root / "proc").string()};
    }
    // The device numbers of `device` as a USB adapter ttyUSB0 with a driver.
    void UsbAdapter(const std::string& device, const std::string& driver, const std::string& vendor,
                    const std::string& product)
    {
        // The links mirror Linux sysfs. /sys/dev/char/MAJOR:MINOR leads to the tty node, whose
        // device link leads to the port folder, whose driver link names the usb-serial driver. The
        // USB device folder, two levels above the port, holds the id and name texts.
        const fs::path usb = m_root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
        const fs::path port = usb / "1-2:1.0" / "ttyUSB0";
        const fs::path node = port / "tty" / "ttyUSB0";
        fs::create_directories(node);
        WriteFile(usb / "idVendor", vendor + "\n");
        // The product id and the manufacturer are fixed, so the expected description reads FTDI,
        // the product and (vendor:6001) whatever vendor is passed.
        WriteFile(usb / "idProduct", "6001\n");
        WriteFile(usb / "manufacturer", "FTDI\n");
        WriteFile(usb / "product", product + "\n");
        fs::create_directories(m_root / "sys/bus/usb-serial/drivers" / driver);
        // Seven steps up from the port folder reach sys, so the link resolves to the driver folder
        // made on the line above.
        fs::create_directory_symlink("../../../../../../../bus/usb-serial/drivers/" + driver,
                                     port / "driver");
        // Three steps up from the node, then down into ttyUSB0, lands on the port folder.
        fs::create_directory_symlink("../../../ttyUSB0", node / "device");
        struct stat st;
        // The sysfs link is named after the pty's own device numbers (st_rdev), so a lookup by the
        // real device's numbers lands on this fake adapter.
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        fs::create_directory_symlink(
            "../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0",
            m_root / "sys/dev/char" /
                (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))));
    }
    void LatencyTimer(int ms)
    {
        WriteFile(m_root / "sys/bus/usb-serial/devices/ttyUSB0/latency_timer",
                  std::to_string(ms) + "\n");
    }
    void Process(int pid, const std::string& name, const std::string& openDevice = "")
    {
        // comm holds the process name. When a device is given, fd/3 links to it, which marks the
        // process as holding the device open.
        WriteFile(m_root / "proc" / std::to_string(pid) / "comm", name + "\n");
        fs::create_directories(m_root / "proc" / std::to_string(pid) / "fd");
        if (!openDevice.empty())
            fs::create_symlink(openDevice, m_root / "proc" / std::to_string(pid) / "fd" / "3");
    }
    void Lock(int pid, const std::string& device)
    {
        struct stat st;
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        char line[160];
        // One line in the /proc/locks layout: a flock write lock by pid. It names the file by its
        // containing device (st_dev, not st_rdev), as major:minor in hex, plus the inode number.
        std::snprintf(line, sizeof line, "1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", pid,
                      major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        // A POSIX lock on an unrelated inode comes first, so the device and inode must be matched
        // rather than the first line taken. The file is overwritten, not appended to.
        WriteFile(m_root / "proc" / "locks",
                  std::string("2: POSIX  ADVISORY  READ 7 00:05:999999 0 EOF\n") + line);
    }
    fs::path Path(const std::string& rest) const { return m_root / rest; }

private:
    fs::path m_root;
};

// Findings as "level: text" lines, for readable failures.
std::string Describe(const ODeviceCheck& check)
{
    std::string text;
    // One line per finding, with its fix in brackets when it has one.
    for (const ODoctorFinding& f : check.m_findings)
        text += std::string(FindingLevelWord(f.m_eLevel)) + ": " + f.m_strText +
                (f.m_strFix.empty() ? "" : " [fix: " + f.m_strFix + "]") + "\n";
    return text;
}

// The finding whose text holds `needle`, or nullptr.
const ODoctorFinding* Find(const ODeviceCheck& check, const std::string& needle)
{
    // Returns the first match only. The pointer points into check.m_findings and stays valid only
    // while that check lives unchanged.
    for (const ODoctorFinding& f : check.m_findings)
        if (f.m_strText.find(needle) != std::string::npos)
            return &f;
    return nullptr;
}

class OLineDoctorTest : public ::testing::Test
{
protected:
    // Each test gets a fresh pseudo-terminal, and its slave end is the device under check.
    void SetUp() override { ASSERT_TRUE(m_pty.Create()); }
    std::string Device() const { return m_pty.SlavePath(); }
    ODeviceCheck Check(ORtsMode rts = ORtsMode::Toggle, OTtyControl* control = nullptr)
    {
        // Defaults to RTS toggling and the real tty control; a test may pass its own control to
        // answer driver ioctls.
        return OLineDoctor(m_system.Roots(), control).CheckDevice(Device(), rts);
    }

    OPseudoTerminal m_pty;
    OFakeSystem m_system;
};

TEST_F(OLineDoctorTest, AUsbAdapterIsNamedWithItsDriverAndItsLatencyTimerCosts)
{
    m_system.UsbAdapter(Device(), "ftdi_sio", "0403", "FT232R USB UART");
    // A 16 ms timer must give a Warning; the 1 ms timer set further down must give Ok.
    m_system.LatencyTimer(16);
    ODeviceCheck check = Check();
    SCOPED_TRACE(Describe(check));
    EXPECT_EQ(check.m_strKind, "usb");
    EXPECT_EQ(check.m_strDriver, "ftdi_sio");
    EXPECT_EQ(check.m_nLatencyTimerMs, 16);
    ASSERT_TRUE(Find(check, "a USB serial adapter"));
    EXPECT_EQ(Find(check, "a USB serial adapter")->m_strText,
              "ttyUSB0: a USB serial adapter: FTDI FT232R USB UART (0403:6001), driver ftdi_sio");
    const ODoctorFinding* latency = Find(check, "latency timer 16 ms");
    ASSERT_TRUE(latency);
    EXPECT_EQ(latency->m_eLevel, OFindingLevel::Warning);
    // The cost is the timer times 50 reads: 16 ms × 50 = 800 ms = 0.8 s.
    EXPECT_NE(latency->m_strText.find("up to 16 ms a read (0.8 s for 50 reads)"),
              std::string::npos);
    // Only the command before the first " (" is compared. It must name the latency file inside the
    // fake tree, not under /sys.
    EXPECT_EQ(latency->m_strFix.substr(0, latency->m_strFix.find(" (")),
              "echo 1 | sudo tee " +
                  m_system.Path("sys/bus/usb-serial/devices/ttyUSB0/latency_timer").string());
    EXPECT_TRUE(Find(check, "you may open it"));
    EXPECT_TRUE(Find(check, "no other program has it open"));
    // A latency warning alone does not count as a problem.
    EXPECT_FALSE(check.HasProblem());

    m_system.LatencyTimer(1);
    check = Check();
    ASSERT_TRUE(Find(check, "latency timer 1 ms"));
    EXPECT_EQ(Find(check, "latency timer 1 ms")->m_eLevel, OFindingLevel::Ok);
}

TEST_F(OLineDoctorTest, BrlttyIsAProblemForACh34xAdapterAndAWarningOtherwise)
{
    // The same running brltty under two drivers: for ch341-uart it must be a Problem, for ftdi_sio
    // only a Warning, and both must offer the systemctl fix.
    for (const auto& [driver, level] :
         {std::pair<std::string, OFindingLevel>{"ch341-uart", OFindingLevel::Problem},
          {"ftdi_sio", OFindingLevel::Warning}})
    {
        // A fresh tree for each driver, so the first adapter's links and process are gone for the
        // second; m_system is not used in this test.
        OFakeSystem system;
        system.Process(kOtherPid, "brltty");
        system.UsbAdapter(Device(), driver, "1a86", "USB Serial");
        const ODeviceCheck check =
            OLineDoctor(system.Roots()).CheckDevice(Device(), ORtsMode::Toggle);
        SCOPED_TRACE(Describe(check));
        const ODoctorFinding* brltty = Find(check, "brltty is running (process 4194400)");
        ASSERT_TRUE(brltty);
        EXPECT_EQ(brltty->m_eLevel, level);
        EXPECT_NE(brltty->m_strFix.find("systemctl mask brltty-udev.service"), std::string::npos);
    }
}

TEST_F(OLineDoctorTest, WhoHoldsTheDeviceIsNamed)
{
    m_system.UsbAdapter(Device(), "ftdi_sio", "0403", "FT232R");
    // Open in another program: both would take each other's replies.
    m_system.Process(kOtherPid, "minicom", Device());
    ODeviceCheck check = Check();
    SCOPED_TRACE(Describe(check));
    EXPECT_EQ(check.m_holders.size(), 1u);
    ASSERT_TRUE(Find(check, "also open in process 4194400 (minicom)"));
    // Open elsewhere without a lock is only a Warning.
    EXPECT_EQ(Find(check, "also open in")->m_eLevel, OFindingLevel::Warning);

    // Locked (as this program locks its line): the line cannot be opened.
    m_system.Lock(kOtherPid, Device());
    // The same process now also holds a lock. It must still be one holder, now marked m_bLock, and
    // the finding becomes a Problem whose fix names the process.
    check = Check();
    SCOPED_TRACE(Describe(check));
    ASSERT_TRUE(Find(check, "in use: process 4194400 (minicom) holds a lock on the device"));
    EXPECT_TRUE(check.HasProblem());
    EXPECT_EQ(Find(check, "in use:")->m_strFix, "close process 4194400 (minicom) and try again");
    ASSERT_EQ(check.m_holders.size(), 1u);
    EXPECT_TRUE(check.m_holders[0].m_bLock);
}

TEST_F(OLineDoctorTest, KindsOfDevice)
{
    // Without a sysfs node: a pseudo-terminal, whose other end is held by
    // the simulated unit (here by a process of the fake /proc).
    m_system.Process(kOtherPid, "vorn-sim", Device());
    // With no sysfs link for the pty's numbers the kind is pty. The holder of its other end is
    // found through the fake fd link.
    ODeviceCheck check = Check();
    SCOPED_TRACE(Describe(check));
    EXPECT_EQ(check.m_strKind, "pty");
    EXPECT_TRUE(Find(check, "its other end is held by process 4194400 (vorn-sim)"));
    EXPECT_FALSE(check.HasProblem());

    OLineDoctor doctor(m_system.Roots());
    // A path that does not exist yields exactly one finding, carrying the system error text.
    check = doctor.CheckDevice("/dev/ttyVORN-none", ORtsMode::Toggle);
    EXPECT_EQ(check.m_strKind, "missing");
    ASSERT_EQ(check.m_findings.size(), 1u);
    EXPECT_EQ(check.m_findings[0].m_strText,
              "/dev/ttyVORN-none: No such file or directory: the device does not exist");
    EXPECT_TRUE(check.HasProblem());

    const std::string file = m_system.Path("proc/locks").string();
    // A regular file exists but is not a serial device: its kind is other, and it counts as a
    // problem.
    check = doctor.CheckDevice(file, ORtsMode::Toggle);
    EXPECT_EQ(check.m_strKind, "other");
    EXPECT_TRUE(check.HasProblem());
    EXPECT_TRUE(Find(check, "not a serial device"));

    check = doctor.CheckDevice("tcp://192.0.2.7:4001", ORtsMode::Toggle);
    EXPECT_EQ(check.m_strKind, "tcp");
    EXPECT_TRUE(Find(check, "serial device server at 192.0.2.7:4001"));
    EXPECT_FALSE(check.HasProblem());
}

TEST_F(OLineDoctorTest, ADeviceTheUserMayNotOpenGetsTheFix)
{
    // Root bypasses the permission bits, so mode 0 would not stop root's open.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open every device";
    // With mode 0 on the slave, the doctor's open attempt must fail with "Permission denied".
    ASSERT_EQ(::chmod(Device().c_str(), 0), 0);
    const ODeviceCheck check = Check();
    SCOPED_TRACE(Describe(check));
    const ODoctorFinding* denied = Find(check, "you may not open it: Permission denied");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->m_eLevel, OFindingLevel::Problem);
    EXPECT_FALSE(denied->m_strFix.empty());
}

// The driver's RS-485 state, as TIOCGRS485 reports it.
class ORs485Control : public OTtyControl
{
public:
    // Answers only TIOCGRS485, from the fields below; every other request goes to the base
    // control.
    int Ioctl(int fd, unsigned long request, void* arg) override
    {
        if (request != TIOCGRS485)
            return OTtyControl::Ioctl(fd, request, arg);
        // Stands for a driver without RS-485 support: the request fails with ENOTTY.
        if (!m_bHasRs485)
        {
            errno = ENOTTY;
            return -1;
        }
        *static_cast<serial_rs485*>(arg) = m_rs485;
        return 0;
    }
    bool m_bHasRs485 = true;
    serial_rs485 m_rs485{};
};

TEST_F(OLineDoctorTest, TheDriversRs485ModeIsReported)
{
    ORs485Control control;
    // The delays are set once and hold for every case; only the support flag and the mode flags
    // change between cases.
    control.m_rs485.delay_rts_before_send = 2;
    control.m_rs485.delay_rts_after_send = 3;
    struct OCase
    {
        bool m_bHas;
        uint32_t m_nFlags;
        ORtsMode m_nRts;
        const char* m_pszText;
    };
    // The text depends on the driver's state and on the program's RTS mode together. With no
    // driver mode, Toggle adds that the program drives RTS itself. With the mode off, Toggle turns
    // it on and keeps the driver's delays, while Off leaves it off.
    const OCase cases[] = {
        {false, 0, ORtsMode::Toggle,
         "no RS-485 mode in the driver: the program raises RTS around each request itself (an "
         "adapter with automatic direction control needs nothing)"},
        {false, 0, ORtsMode::On, "no RS-485 mode in the driver"},
        {true, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND, ORtsMode::Toggle,
         "RS-485 mode on in the driver (RTS high while sending), RTS delay before send 2 ms, "
         "after send 3 ms"},
        {true, 0, ORtsMode::Toggle,
         "RS-485 mode off in the driver; the program turns it on for the line (RTS high while "
         "sending), keeping its RTS delay before send 2 ms, after send 3 ms"},
        {true, 0, ORtsMode::Off, "RS-485 mode off in the driver; it stays off with RTS off"},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszText);
        control.m_bHasRs485 = c.m_bHas;
        control.m_rs485.flags = c.m_nFlags;
        const ODeviceCheck check = Check(c.m_nRts, &control);
        // Find takes the first finding that mentions RS-485, so exactly that one is compared.
        ASSERT_TRUE(Find(check, "RS-485")) << Describe(check);
        EXPECT_EQ(Find(check, "RS-485")->m_strText, c.m_pszText);
    }
}

TEST(OLineVerdict, TheFirstRuleThatAppliesDecides)
{
    struct OCase
    {
        const char* m_pszName;
        OLineCounts
            m_Counts;    // requests, answered, timeouts, check errors, exceptions, late, retries
        double m_fMaxMs; // the longest answer's turnaround
        int m_nLatencyMs;
        bool m_bHealthy;
        const char* m_pszVerdict;
    };
    // Worked numbers: noisy is 7 errors in 57 requests, 12.3 %, shown as 12 %. One in 1000 is 0.1
    // %, yet it is shown as 1 %. Missed replies are 5 in 55, 9.1 %, shown as 9 %. A 601 ms answer
    // against the 200 ms timeout gives the suggestion 950 ms.
    const OCase cases[] = {
        {"healthy", {50, 50, 0, 0, 0, 0, 0}, 40, -1, true, "healthy"},
        {"healthy adapter at 1 ms", {50, 50, 0, 0, 0, 0, 0}, 40, 1, true, "healthy"},
        {"slow adapter",
         {50, 50, 0, 0, 0, 0, 0},
         40,
         16,
         true,
         "healthy, but the adapter's latency timer of 16 ms slows every read: set it to 1 ms"},
        {"nothing asked",
         {0, 0, 0, 0, 0, 0, 0},
         0,
         -1,
         false,
         "nothing was asked: no request went out"},
        {"no answer",
         {200, 0, 200, 0, 0, 0, 150},
         0,
         -1,
         false,
         "no answer: check the unit's address, the framing, speed and parity (vornctl detect "
         "finds them) and the wiring"},
        {"garbled only",
         {200, 0, 0, 200, 0, 0, 150},
         0,
         -1,
         false,
         "garbled replies only: 200 check errors and no good reply: check the speed, parity "
         "and framing (vornctl detect), and that no two units share the address"},
        {"refused",
         {50, 0, 0, 0, 50, 0, 0},
         30,
         -1,
         false,
         "the unit refuses the read: 50 refusals, the last exception 2 (illegal data address)"},
        {"noisy",
         {57, 50, 0, 7, 0, 0, 7},
         40,
         16,
         false,
         "noisy line: 12 % check errors: look at termination and grounding"},
        {"one check error in many is still noise",
         {1000, 999, 0, 1, 0, 0, 1},
         40,
         -1,
         false,
         "noisy line: 1 % check errors: look at termination and grounding"},
        {"slow unit",
         {50, 50, 0, 0, 0, 0, 0},
         601,
         -1,
         false,
         "slow unit: raise Response timeout to 950 ms"},
        {"late replies",
         {60, 50, 10, 0, 0, 10, 10},
         40,
         -1,
         false,
         "slow unit: raise Response timeout to 1200 ms"},
        {"missed replies",
         {55, 50, 5, 0, 0, 0, 5},
         40,
         -1,
         false,
         "missed replies: 9 % of the requests went unanswered: look at the wiring, the RS-485 "
         "direction (RTS) and other masters on the line"},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        OLineFigures f;
        f.m_Counts = c.m_Counts;
        // Every answered request counts as one turnaround sample; only the maximum is set.
        f.m_Turnaround.m_nSamples = int(c.m_Counts.m_nAnswered);
        f.m_Turnaround.m_fMaxMs = c.m_fMaxMs;
        f.m_nResponseTimeoutMs = 200;
        f.m_nLatencyTimerMs = c.m_nLatencyMs;
        // Only the refused case has exceptions, and its verdict names exception 2.
        f.m_nLastException = c.m_Counts.m_nExceptions ? 2 : 0;
        // A late reply's turnaround counts only where late replies came.
        f.m_nLongestTurnaroundMs = c.m_Counts.m_nLateReplies ? 780 : 5000;
        // Order matters. Garbled replies win over noise because no reply was good. The noisy case
        // also has the 16 ms timer, yet it gets the noise verdict rather than the adapter advice.
        const OLineVerdict v = LineVerdict(f);
        EXPECT_EQ(v.m_strText, c.m_pszVerdict);
        EXPECT_EQ(v.m_bHealthy, c.m_bHealthy);
    }
    OLineFigures closed;
    // An open failure decides even though every count is zero, which would otherwise give "nothing
    // asked".
    closed.m_strOpenFailure = "cannot open /dev/ttyUSB0: Permission denied";
    EXPECT_EQ(LineVerdict(closed).m_strText,
              "the line does not open: cannot open /dev/ttyUSB0: Permission denied");
}

// The unit away for a while (no answers, then its queued replies, untimed,
// coming late) while every answer came in a few milliseconds: missed
// replies, never a Response timeout to raise.
TEST(OLineVerdict, LateRepliesAfterAnOutageAreNoSlowness)
{
    OLineFigures f;
    // 80 requests, 50 answered, 30 timeouts and 12 late replies: 30 in 80 is 37.5 %, shown as 38
    // %, while the longest answer took 9 ms.
    f.m_Counts = {80, 50, 30, 0, 0, 12, 30};
    f.m_Turnaround.m_nSamples = 50;
    f.m_Turnaround.m_fMaxMs = 9;
    f.m_nResponseTimeoutMs = 200;
    // -1 means no late reply was timed, so nothing here points to a slow unit.
    f.m_nLongestTurnaroundMs = -1;
    EXPECT_EQ(LineVerdict(f).m_strText,
              "missed replies: 38 % of the requests went unanswered: look at the wiring, the "
              "RS-485 direction (RTS) and other masters on the line");
    // Timed late replies beyond the timeout are slowness.
    f.m_nLongestTurnaroundMs = 780;
    // At 780 ms, past the 200 ms timeout, the suggestion is 1200 ms, as in the late replies case
    // above.
    EXPECT_EQ(LineVerdict(f).m_strText, "slow unit: raise Response timeout to 1200 ms");
}

TEST(OLineVerdict, SuggestedResponseTimeout)
{
    // From 10 to 5001 ms each suggestion is one and a half times the turnaround, rounded up to a
    // multiple of 50 (601 × 1.5 = 901.5 → 950; 5001 → 7501.5 → 7550). 0 gives 20, and 9000 gives
    // 10000 rather than 13500.
    const std::pair<int, int> cases[] = {{0, 20},      {10, 50},     {40, 100},    {601, 950},
                                         {1000, 1500}, {5001, 7550}, {9000, 10000}};
    for (const auto& [turnaround, suggested] : cases)
        EXPECT_EQ(SuggestedResponseTimeoutMs(turnaround), suggested) << turnaround;
}

TEST(OTurnaroundHistogram, RoundBinsCoverEverySample)
{
    struct OCase
    {
        std::vector<double> m_Samples;
        int m_nMaxBins;
        std::vector<std::tuple<double, double, int>> m_Bins; // from, to, count
    };
    // Bins are half-open [from, to), so a sample equal to a bin's upper end falls into the next
    // bin. A single repeated value gets one 1 ms bin that starts at it. With 4 bins, 601 takes 200
    // ms bins from 0; with 3 bins, 47 takes 20 ms bins. No samples give no bins.
    const OCase cases[] = {
        {{}, 10, {}},
        {{12, 12, 12}, 10, {{12, 13, 3}}},
        {{0, 1, 2, 9},
         10,
         {{0, 1, 1},
          {1, 2, 1},
          {2, 3, 1},
          {3, 4, 0},
          {4, 5, 0},
          {5, 6, 0},
          {6, 7, 0},
          {7, 8, 0},
          {8, 9, 0},
          {9, 10, 1}}},
        // 0..10 would need 11 bins of 1 ms: 2 ms bins instead.
        {{0, 10}, 10, {{0, 2, 1}, {2, 4, 0}, {4, 6, 0}, {6, 8, 0}, {8, 10, 0}, {10, 12, 1}}},
        {{14, 16, 18, 601}, 4, {{0, 200, 3}, {200, 400, 0}, {400, 600, 0}, {600, 800, 1}}},
        {{5, 47}, 3, {{0, 20, 1}, {20, 40, 0}, {40, 60, 1}}},
    };
    for (const OCase& c : cases)
    {
        const std::vector<OHistogramBin> bins = TurnaroundHistogram(c.m_Samples, c.m_nMaxBins);
        ASSERT_EQ(bins.size(), c.m_Bins.size());
        int total = 0;
        for (size_t i = 0; i < bins.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(bins[i].m_fFromMs, std::get<0>(c.m_Bins[i]));
            EXPECT_DOUBLE_EQ(bins[i].m_fToMs, std::get<1>(c.m_Bins[i]));
            EXPECT_EQ(bins[i].m_nCount, std::get<2>(c.m_Bins[i]));
            total += bins[i].m_nCount;
        }
        // Every sample lands in exactly one bin, so the counts add up to the number of samples.
        EXPECT_EQ(total, int(c.m_Samples.size()));
        // The max with 0 keeps the bound meaningful for a zero or negative bin limit.
        EXPECT_LE(int(bins.size()), std::max(c.m_nMaxBins, 0));
    }
}

} // namespace
