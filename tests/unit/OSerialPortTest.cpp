/*
 * Drives OSerialPort against a pseudo-terminal. The fixture creates the pty and points the port at
 * its slave path, so the port opens a real terminal device while the test reads and writes the
 * master descriptor directly. Line settings are also checked without a device, through
 * MakeLineSettings on a plain termios.
 */
#include "comm/OSerialPort.h"
#include "comm/OPseudoTerminal.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

class OSerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pty must exist before its slave path can be handed to the port.
        ASSERT_TRUE(m_pty.Create());
        m_port.SetDeviceOverride(m_pty.SlavePath());
    }
    // Reads until data has arrived, then stops at the first read that brings nothing more. If
    // nothing comes at all, it gives up after 50 tries about 2 ms apart and returns an empty
    // vector.
    std::vector<uint8_t> DrainMaster()
    {
        std::vector<uint8_t> out;
        uint8_t buf[512];
        for (int tries = 0; tries < 50; ++tries)
        {
            ssize_t n = ::read(m_pty.MasterFd(), buf, sizeof buf);
            if (n > 0)
                out.insert(out.end(), buf, buf + n);
            else if (!out.empty())
                break;
            else
                usleep(2000);
        }
        return out;
    }
    OPseudoTerminal m_pty;
    OSerialPort m_port;
};

TEST_F(OSerialPortTest, RefusesPortZeroAndUnknownAccess)
{
    // Port number 0 fails with EINVAL, and an access value of 3 is refused as well, leaving the
    // port closed.
    EXPECT_FALSE(m_port.OpenPort(0, 2, 9600, 8, 0, 0));
    EXPECT_EQ(m_port.LastError(), EINVAL);
    EXPECT_FALSE(m_port.OpenPort(1, 3, 9600, 8, 0, 0));
    EXPECT_FALSE(m_port.IsOpen());
}

struct LineCase
{
    int baud;
    uint8_t dataBits, parity;
    speed_t speed;
    tcflag_t size, parityFlags;
};

TEST(OSerialPortLine, SettingsCarryTheParametersWithoutFlowControl)
{
    // Parity 1 sets PARENB | PARODD (odd), 2 sets PARENB alone (even), and 0 clears both.
    const LineCase cases[] = {
        {9600, 7, 1, B9600, CS7, PARENB | PARODD},
        {19200, 7, 2, B19200, CS7, PARENB},
        {1200, 8, 0, B1200, CS8, 0},
    };
    for (const LineCase& c : cases)
    {
        termios tio{};
        // Hardware flow control, two stop bits and XON/XOFF are set beforehand, so the checks show
        // that MakeLineSettings clears them.
        tio.c_cflag = CRTSCTS | CSTOPB;
        tio.c_iflag = IXON | IXOFF;
        ASSERT_TRUE(OSerialPort::MakeLineSettings(tio, c.baud, c.dataBits, c.parity, 0));
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), c.parityFlags);
        EXPECT_EQ(tio.c_cflag & (CRTSCTS | CSTOPB), 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    }
    termios tio{};
    // 14400 has no termios speed constant, so the call fails.
    EXPECT_FALSE(OSerialPort::MakeLineSettings(tio, 14400, 8, 0, 0));
}

TEST_F(OSerialPortTest, OpenSetsTheSpeedOnTheDevice)
{
    ASSERT_TRUE(m_port.Open(1, 4800, 8, 0, 0)) << m_port.LastErrorText();
    termios tio{};
    ASSERT_TRUE(m_pty.LineSettings(tio));
    // The pty's own settings show the baud rate really reached the device.
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
}

TEST_F(OSerialPortTest, SecondOpenOfTheSameDeviceIsRefused)
{
    ASSERT_TRUE(m_port.Open(1, 9600, 8, 0, 0));
    OSerialPort other;
    other.SetDeviceOverride(m_pty.SlavePath());
    EXPECT_FALSE(other.Open(1, 9600, 8, 0, 0));
    // While the first port holds the device, a second open fails with EBUSY. Once the first port
    // is closed, the same open succeeds.
    EXPECT_EQ(other.LastError(), EBUSY);
    m_port.Close();
    EXPECT_TRUE(other.Open(1, 9600, 8, 0, 0)) << other.LastErrorText();
}

TEST_F(OSerialPortTest, WritesReadsAndTimesOut)
{
    ASSERT_TRUE(m_port.Open(1, 19200, 8, 0, 0));
    m_port.SetReadTimeout(20);
    const uint8_t request[] = {0x01, 0x03, 0x04, 0x4D, 0x00, 0x01, 0x15, 0x2D};
    int written = 0;
    ASSERT_TRUE(m_port.Write(request, sizeof request, &written));
    EXPECT_EQ(written, 8);
    EXPECT_EQ(DrainMaster(), std::vector<uint8_t>(request, request + 8));

    const uint8_t reply[] = {0x01, 0x03, 0x02, 0x01, 0x2C};
    ASSERT_EQ(::write(m_pty.MasterFd(), reply, sizeof reply), 5);
    uint8_t buf[8] = {};
    EXPECT_EQ(m_port.Read(5, buf), 5);
    EXPECT_EQ(buf[4], 0x2C);
    // With a 20 ms read timeout and nothing queued, Read returns 0 bytes.
    EXPECT_EQ(m_port.Read(1, buf), 0); // nothing more within the timeout
}

TEST_F(OSerialPortTest, PurgeEmptiesMoreThan255QueuedBytes)
{
    ASSERT_TRUE(m_port.Open(1, 19200, 8, 0, 0));
    std::vector<uint8_t> junk(700, 0x55);
    ASSERT_EQ(::write(m_pty.MasterFd(), junk.data(), junk.size()), 700);
    // The short sleep lets the 700 bytes reach the slave side before they are counted.
    usleep(10000);
    EXPECT_GT(m_port.BytesWaiting(), 255);
    m_port.Purge();
    EXPECT_EQ(m_port.BytesWaiting(), 0);
}

TEST_F(OSerialPortTest, MissingDeviceKeepsItsPathAndError)
{
    m_port.SetDeviceOverride("/dev/nonexistent-vorn-port");
    EXPECT_FALSE(m_port.Open(1, 9600, 8, 0, 0));
    EXPECT_EQ(m_port.LastError(), ENOENT);
    EXPECT_EQ(m_port.OpenDevice(), "/dev/nonexistent-vorn-port");
    EXPECT_EQ(m_port.LastErrorText(), "No such file or directory: the device does not exist");
}

TEST_F(OSerialPortTest, HungUpLineClosesThePort)
{
    ASSERT_TRUE(m_port.Open(1, 9600, 8, 0, 0));
    m_port.SetReadTimeout(20);
    // Closing the master hangs up the line, and the next Read returns 0 and leaves the port
    // closed.
    m_pty.Close();
    uint8_t b;
    EXPECT_EQ(m_port.Read(1, &b), 0);
    EXPECT_FALSE(m_port.IsOpen());
}

} // namespace
