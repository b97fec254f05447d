// The RS-485 direction and the state a serial device is left in, through a
// seam that records the system calls; error texts for the user.
#include "comm/OTtyDevice.h"
#include "comm/OPseudoTerminal.h"

#include <cerrno>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Answers like a driver with (or without) RS-485 support and records every call.
class ORecordingControl : public OTtyControl
{
public:
    // Off makes both RS-485 requests fail with ENOTTY, as on a driver that knows nothing of them.
    bool m_bHasRs485 = true;
    // Lets the driver answer the get but refuse the set with EINVAL.
    bool m_bRefuseSetRs485 = false;
    // Off makes TIOCMGET fail, as on a device without modem control lines.
    bool m_bHasModemLines = true;
    // Whatever is set here is what the device under test reads as the driver's own state, to keep
    // or restore.
    serial_rs485 m_Driver{}; // what TIOCGRS485 reports
    std::vector<std::string> m_calls;
    std::vector<serial_rs485> m_setRs485;
    std::vector<termios> m_setTermios;

    // Records each request by name, in order, and fails like a real ioctl: -1 with errno set.
    // TIOCMBIS and TIOCMBIC are named by RTS only when the mask is exactly TIOCM_RTS.
    int Ioctl(int, unsigned long request, void* arg) override
    {
        switch (request)
        {
        case TIOCGRS485:
            m_calls.push_back("get-rs485");
            if (!m_bHasRs485)
                return Fail(ENOTTY);
            *static_cast<serial_rs485*>(arg) = m_Driver;
            return 0;
        case TIOCSRS485:
            m_calls.push_back("set-rs485");
            if (!m_bHasRs485 || m_bRefuseSetRs485)
                return Fail(EINVAL);
            m_setRs485.push_back(*static_cast<serial_rs485*>(arg));
            return 0;
        case TIOCMGET:
            m_calls.push_back("get-lines");
            return m_bHasModemLines ? 0 : Fail(EINVAL);
        case TIOCMBIS:
            m_calls.push_back(*static_cast<int*>(arg) == TIOCM_RTS ? "rts-on" : "line-on");
            return 0;
        case TIOCMBIC:
            m_calls.push_back(*static_cast<int*>(arg) == TIOCM_RTS ? "rts-off" : "dtr-off");
            return 0;
        default:
            // Requests not simulated succeed silently so opening goes on.
            return 0; // exclusive mode and the like
        }
    }
    // Every read of the attributes returns the same marker cflag, so a later set carrying it back
    // shows the device restored what it found.
    int TcGetAttr(int, termios* tio) override
    {
        *tio = termios{};
        tio->c_cflag = kOriginalCflag;
        return 0;
    }
    int TcSetAttr(int, const termios* tio) override
    {
        m_setTermios.push_back(*tio);
        return 0;
    }
    // Recorded among the ioctls so a test can see RTS is lowered only after the output has
    // drained.
    int TcDrain(int) override
    {
        m_calls.push_back("drain");
        return 0;
    }
    static constexpr tcflag_t kOriginalCflag = 0x1234;

private:
    // Sets errno and returns -1, so the device reads the error as from any failing system call.
    static int Fail(int error)
    {
        errno = error;
        return -1;
    }
};

// A real pseudo-terminal gives the device something that opens, while every terminal call goes to
// the recording control instead of the kernel.
class OTtyDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.Create());
        // Driver state with RTS raised after sending, receiving during sending, and delays 3 and
        // 7, so the tests can see which of them the device keeps.
        m_ctl.m_Driver.flags = SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;
        m_ctl.m_Driver.delay_rts_before_send = 3;
        m_ctl.m_Driver.delay_rts_after_send = 7;
    }
    int Open(ORtsMode mode)
    {
        OLineParams params;
        params.m_nBaud = 9600;
        params.m_nRtsMode = mode;
        int error = 0;
        int fd = m_device.Open(m_pty.SlavePath(), params, error);
        // On failure the error code Open reported is printed.
        EXPECT_GE(fd, 0) << error;
        return fd;
    }
    bool Called(const std::string& name) const
    {
        for (const std::string& c : m_ctl.m_calls)
            if (c == name)
                return true;
        return false;
    }

    OPseudoTerminal m_pty;
    ORecordingControl m_ctl;
    // Declared after m_ctl, so the control exists when the device is built around it.
    OTtyDevice m_device{&m_ctl};
};

TEST_F(OTtyDeviceTest, KernelRs485KeepsTheDriversDelaysAndIsRestoredOnClose)
{
    const int fd = Open(ORtsMode::Toggle);
    EXPECT_EQ(m_device.Rs485Mode(), OTtyDevice::ORs485::Kernel);
    ASSERT_EQ(m_ctl.m_setRs485.size(), 1u);
    const serial_rs485& set = m_ctl.m_setRs485[0];
    // Enabled with RTS raised on send and not after it; the receive flag and both delays are
    // copied from the driver unchanged.
    EXPECT_TRUE(set.flags & SER_RS485_ENABLED);
    EXPECT_TRUE(set.flags & SER_RS485_RTS_ON_SEND);
    EXPECT_FALSE(set.flags & SER_RS485_RTS_AFTER_SEND);
    EXPECT_TRUE(set.flags & SER_RS485_RX_DURING_TX); // not ours to change
    EXPECT_EQ(set.delay_rts_before_send, 3u);
    EXPECT_EQ(set.delay_rts_after_send, 7u);

    // The kernel turns the line around: nothing to do per send.
    m_ctl.m_calls.clear();
    m_device.BeginSend(fd);
    m_device.EndSend(fd);
    // No modem-line calls and no drain per send when the kernel handles the direction.
    EXPECT_TRUE(m_ctl.m_calls.empty());

    m_device.Close(fd);
    ASSERT_EQ(m_ctl.m_setRs485.size(), 2u);
    // The second set puts the driver's original flags back, so the port is left as it was found.
    EXPECT_EQ(m_ctl.m_setRs485[1].flags, m_ctl.m_Driver.flags);
    EXPECT_EQ(m_ctl.m_setRs485[1].delay_rts_after_send, 7u);
    ASSERT_FALSE(m_ctl.m_setTermios.empty());
    // The last attribute set carries the cflag read at open.
    EXPECT_EQ(m_ctl.m_setTermios.back().c_cflag, ORecordingControl::kOriginalCflag);
}

// Without kernel direction control RTS is raised for each send and lowered
// only after the last bit has left (tcdrain).
TEST_F(OTtyDeviceTest, UserSpaceToggleWhereTheDriverHasNoRs485)
{
    struct Case
    {
        const char* name;
        bool hasRs485;
        bool refuseSet;
    };
    // Two ways kernel control is unavailable: the RS-485 requests are unknown (ENOTTY), or reading
    // works but setting is refused (EINVAL); both must fall back to toggling RTS.
    const Case cases[] = {{"no RS-485 ioctls", false, false}, {"RS-485 refused", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_ctl.m_bHasRs485 = c.hasRs485;
        m_ctl.m_bRefuseSetRs485 = c.refuseSet;
        m_ctl.m_calls.clear();
        const int fd = Open(ORtsMode::Toggle);
        EXPECT_EQ(m_device.Rs485Mode(), OTtyDevice::ORs485::UserSpace);
        // The device ends open with RTS lowered, so the line starts out receiving.
        EXPECT_EQ(m_ctl.m_calls.back(), "rts-off"); // idle: receiving
        m_ctl.m_calls.clear();
        m_device.BeginSend(fd);
        m_device.EndSend(fd);
        EXPECT_EQ(m_ctl.m_calls, (std::vector<std::string>{"rts-on", "drain", "rts-off"}));
        m_device.Close(fd);
    }
}

TEST_F(OTtyDeviceTest, NoModemLinesNoToggling)
{
    m_ctl.m_bHasRs485 = false;
    m_ctl.m_bHasModemLines = false;
    const int fd = Open(ORtsMode::Toggle);
    // Neither kernel control nor modem lines: the mode is None and each send touches no lines.
    EXPECT_EQ(m_device.Rs485Mode(), OTtyDevice::ORs485::None);
    m_ctl.m_calls.clear();
    m_device.BeginSend(fd);
    m_device.EndSend(fd);
    EXPECT_TRUE(m_ctl.m_calls.empty());
    m_device.Close(fd);
}

TEST_F(OTtyDeviceTest, FixedRtsTurnsKernelDirectionControlOff)
{
    // The driver starts with direction control on, so a fixed RTS must switch it off for its own
    // RTS level to hold.
    m_ctl.m_Driver.flags |= SER_RS485_ENABLED;
    for (ORtsMode mode : {ORtsMode::On, ORtsMode::Off})
    {
        m_ctl.m_calls.clear();
        m_ctl.m_setRs485.clear();
        const int fd = Open(mode);
        ASSERT_EQ(m_ctl.m_setRs485.size(), 1u);
        EXPECT_FALSE(m_ctl.m_setRs485[0].flags & SER_RS485_ENABLED);
        EXPECT_TRUE(Called(mode == ORtsMode::On ? "rts-on" : "rts-off"));
        m_device.Close(fd);
        // Closing gives the driver its own state back, direction control on.
        EXPECT_TRUE(m_ctl.m_setRs485.back().flags & SER_RS485_ENABLED);
    }
}

// Each text starts with the system's description of the error and adds what it means for the line.
TEST(DeviceErrorText, SaysWhatHappenedAndWhatToDo)
{
    EXPECT_EQ(DeviceErrorText(ENOENT, "/dev/ttyUSB7"),
              "No such file or directory: the device does not exist");
    EXPECT_EQ(DeviceErrorText(EBUSY, "/dev/ttyUSB0"),
              "Device or resource busy: another program is using the line");
    // /dev/null belongs to root and is not group-writable in a useful way:
    // nobody is told to join a privileged group.
    const std::string denied = DeviceErrorText(EACCES, "/dev/null");
    EXPECT_EQ(denied.find("usermod -aG root"), std::string::npos) << denied;
    EXPECT_NE(denied.find("Permission denied"), std::string::npos);
}

// Permission denied names the group to join only where that group may
// read and write the device and joining it gives no other power.
TEST(DeviceErrorText, PermissionDeniedNamesAGroupOnlyWhereJoiningHelps)
{
    // The group may not exist on every system; then the test is skipped rather than failed.
    const struct group* dialout = ::getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no dialout group here";
    struct Case
    {
        const char* name;
        gid_t gid;
        mode_t mode;
        bool namesGroup;
    };
    // Only dialout with read and write for the group names it; read-only, root's group, or no
    // group access do not.
    const Case cases[] = {
        {"dialout rw", dialout->gr_gid, 0660, true},
        {"dialout read only", dialout->gr_gid, 0640, false},
        {"root rw", 0, 0660, false},
        {"owner only", dialout->gr_gid, 0600, false},
    };
    char path[] = "/tmp/vorn-tty-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Changing to the dialout group can be refused when the user is not a member; the test is
        // then skipped.
        if (::chown(path, ::getuid(), c.gid) != 0)
            GTEST_SKIP() << "cannot change the group of a file here";
        ASSERT_EQ(::chmod(path, c.mode), 0);
        const std::string text = DeviceErrorText(EACCES, path);
        EXPECT_EQ(text.find("usermod -aG dialout") != std::string::npos, c.namesGroup) << text;
        // Without a group to name, the text still says who may open the device.
        if (!c.namesGroup)
            EXPECT_NE(text.find("may open the device"), std::string::npos) << text;
    }
    ::unlink(path);
}

} // namespace
