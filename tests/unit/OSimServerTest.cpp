/*
 * Drives the simulator end to end through its pseudo-terminal. Each test sets up a line (RTU or
 * ASCII framing, optional pacing), a set of faults and one or more units, then starts the server.
 * It then writes raw request bytes and compares the raw reply bytes. OProgramEnd owns both the
 * server and the program side's descriptor, so setup must run in the order line, faults, units,
 * Open, Start before the device can be opened. Where a test must know that a request was counted,
 * ignored, discarded or dropped rather than answered, it polls the server statistics through
 * WaitFor.
 */
#include "sim/OSimServer.h"

#include "comm/ModbusChecks.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Builds an RTU frame from a PDU. The vector grows by two bytes first, so AppendCrc has room to
// put the CRC after the n PDU bytes. Five PDU bytes thus become a seven-byte frame, the form
// checked against kFirmware300Rtu in the first test.
Bytes Rtu(Bytes pdu)
{
    const size_t n = pdu.size();
    pdu.resize(n + 2);
    AppendCrc(pdu.data(), n);
    return pdu;
}

// Copies the characters unchanged, so an ASCII frame goes out with its colon, hex digits and CR LF
// exactly as written.
Bytes Ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A program on the other end of the simulator's pseudo-terminal, writing raw
// requests and reading raw replies.
class OProgramEnd
{
public:
    // One unit to add to the server, e.g. {1, 300}: bus address 1, firmware revision 300.
    struct OUnitSetup
    {
        int m_nAddress;
        int m_nFirmware;
    };

    // Line, faults and units go in before Open and Start. A failed ASSERT here returns from Start
    // only, not from the calling test, whose later steps then fail on their own. The program side
    // is opened non-blocking, which Pending relies on, and set to 19200 baud, the speed the tests
    // expect to be answered at.
    void Start(bool bAscii, std::vector<OUnitSetup> units = {{1, 300}},
               const OSimServer::OFaults& faults = {}, bool bPace = false)
    {
        OSimServer::OLine line;
        line.m_bAscii = bAscii;
        line.m_bPace = bPace;
        m_Server.SetLine(line);
        m_Server.SetFaults(faults);
        for (const OUnitSetup& u : units)
            m_Server.AddUnit(u.m_nAddress, u.m_nFirmware);
        ASSERT_TRUE(m_Server.Open());
        ASSERT_TRUE(m_Server.Start());
        m_nFd = ::open(m_Server.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_nFd, 0);
        SetSpeed(B19200);
    }
    // The server is stopped first, then the program side is closed, and only if Start got as far
    // as opening it.
    ~OProgramEnd()
    {
        m_Server.Stop();
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    // cfmakeraw turns off echo and line processing, so binary RTU bytes and CR LF pass through
    // unchanged. Changing the speed here is how a test talks at a rate the server is not set for.
    void SetSpeed(speed_t speed)
    {
        termios tio{};
        ASSERT_EQ(::tcgetattr(m_nFd, &tio), 0);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ASSERT_EQ(::tcsetattr(m_nFd, TCSANOW, &tio), 0);
    }
    void Send(const Bytes& bytes)
    {
        // A short write fails the test rather than silently sending part of a frame.
        ASSERT_EQ(::write(m_nFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Up to n bytes; gives up after a generous 5 s so a missing reply fails
    // the test instead of hanging it.
    Bytes Receive(size_t n)
    {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.size() < n && std::chrono::steady_clock::now() < end)
        {
            pollfd p{m_nFd, POLLIN, 0};
            // poll waits at most 50 ms so the deadline is rechecked often; timeouts and errors
            // just loop.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buf[512];
            // Reads no more than is still wanted, so bytes of a later reply stay in the terminal
            // for the next call.
            const ssize_t got = ::read(m_nFd, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0)
                out.insert(out.end(), buf, buf + got);
        }
        // Can hold fewer than n bytes once the deadline passes; the test's comparison then shows
        // what did arrive.
        return out;
    }
    // Whatever is waiting now, without waiting for more.
    Bytes Pending()
    {
        Bytes out;
        uint8_t buf[512];
        ssize_t got;
        // On the non-blocking descriptor, read returns -1 once nothing is waiting, which ends the
        // loop. An empty result means nothing was sent.
        while ((got = ::read(m_nFd, buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + got);
        return out;
    }
    // Waits for the server to reach a state; false after 5 s.
    bool WaitFor(const std::function<bool(const OSimServer::OStats&)>& reached)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Re-checks the predicate against the statistics as they stand, every 2 ms, until the
        // deadline.
        while (!reached(m_Server.Stats()))
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    OSimServer m_Server;
    int m_nFd = -1;
};

// Mixes the gtest fixture with the program end, so tests call Start, Send and Receive and reach
// m_Server directly. The destructor then cleans up after every test.
class OSimServerTest : public ::testing::Test, public OProgramEnd
{
};

// A request for the firmware revision of unit 1, and the reply of a unit at firmware 300. The
// first test also checks this reply against one built with Rtu.
const Bytes kReadFirmwareRtu = {0x01, 0x03, 0x04, 0x4D, 0x00, 0x01, 0x15, 0x2D};
const Bytes kFirmware300Rtu = {0x01, 0x03, 0x02, 0x01, 0x2C, 0xB8, 0x09};

TEST_F(OSimServerTest, RtuReadOfTheFirmwareRevision)
{
    Start(false);
    Send(kReadFirmwareRtu);
    EXPECT_EQ(Receive(7), kFirmware300Rtu);
    EXPECT_EQ(kFirmware300Rtu, Rtu({0x01, 0x03, 0x02, 0x01, 0x2C}));
}

TEST_F(OSimServerTest, AsciiReadOfTheFirmwareRevisionInEitherCase)
{
    Start(true);
    // The ASCII reply carries the same data as the RTU one, framed by a colon and CR LF.
    const std::string reply = ":010302012CCD\r\n";
    Send(Ascii(":0103044D0001AA\r\n"));
    EXPECT_EQ(Receive(reply.size()), Ascii(reply));
    Send(Ascii("noise:0103044d0001aa\r\n")); // lower case, after noise
    EXPECT_EQ(Receive(reply.size()), Ascii(reply));
}

TEST_F(OSimServerTest, RtuWriteIsAcknowledgedAndTakesEffect)
{
    Start(false);
    // Log on with the parameter-entry password, then read the mask.
    Send(Rtu({0x01, 0x10, 0x04, 0x10, 0x00, 0x01, 0x06, 'p', 'a', 'r', 'a', 'm', 0x00}));
    // The request writes one register holding the six bytes of "param" and a zero. The
    // acknowledgement echoes the address, start and count: 6 bytes plus the CRC, hence Receive(8).
    EXPECT_EQ(Receive(8), Rtu({0x01, 0x10, 0x04, 0x10, 0x00, 0x01}));
    Send(Rtu({0x01, 0x03, 0x13, 0xF7, 0x00, 0x01})); // 5111
    // A mask of 1 shows the level that password grants.
    EXPECT_EQ(Receive(7), Rtu({0x01, 0x03, 0x02, 0x00, 0x01}));
}

// A refused register makes the unit answer every request whose range holds
// it with exception 2; other requests are answered as usual.
TEST_F(OSimServerTest, RefusedRegisterIsAnsweredWithAnException)
{
    OSimServer::OFaults faults;
    faults.m_refused = {1101};
    Start(false, {{1, 300}}, faults);
    Send(kReadFirmwareRtu);
    // The firmware read hits register 1101 itself. An exception reply sets the top bit of the
    // function code, 0x03 becoming 0x83, and carries only the exception code: 5 bytes with the
    // CRC.
    EXPECT_EQ(Receive(5), Rtu({0x01, 0x83, 0x02}));
    Send(Rtu({0x01, 0x03, 0x04, 0x4C, 0x00, 0x02})); // 1100..1101
    // A range that merely contains 1101 is refused too.
    EXPECT_EQ(Receive(5), Rtu({0x01, 0x83, 0x02}));
    Send(Rtu({0x01, 0x10, 0x04, 0x4D, 0x00, 0x01, 0x02, 0x01, 0x2C}));
    // A write is refused the same way, 0x10 becoming 0x90.
    EXPECT_EQ(Receive(5), Rtu({0x01, 0x90, 0x02}));
    Send(Rtu({0x01, 0x03, 0x13, 0xF7, 0x00, 0x01})); // 5111: not refused
    // A register outside the refused set is answered normally; the mask is 0 because nobody has
    // logged on.
    EXPECT_EQ(Receive(7), Rtu({0x01, 0x03, 0x02, 0x00, 0x00}));
}

TEST_F(OSimServerTest, TwoUnitsOnOneLineEachAnswerOnlyTheirOwnAddress)
{
    Start(false, {{1, 300}, {2, 250}});
    // No unit has address 3, so this request gets no reply and is counted as ignored, which the
    // last check confirms.
    Send(Rtu({0x03, 0x03, 0x04, 0x4D, 0x00, 0x01})); // nobody at 3
    Send(Rtu({0x02, 0x03, 0x04, 0x4D, 0x00, 0x01}));
    // The first bytes to come are unit 2's: unit 3 was never answered.
    EXPECT_EQ(Receive(7), Rtu({0x02, 0x03, 0x02, 0x00, 0xFA}));
    Send(Rtu({0x01, 0x03, 0x04, 0xC9, 0x00, 0x01})); // 1225, the unit ID
    // Register 1225 holds each unit's own address, 1 here and 2 next.
    EXPECT_EQ(Receive(7), Rtu({0x01, 0x03, 0x02, 0x00, 0x01}));
    Send(Rtu({0x02, 0x03, 0x04, 0xC9, 0x00, 0x01}));
    EXPECT_EQ(Receive(7), Rtu({0x02, 0x03, 0x02, 0x00, 0x02}));

    // Each keeps its own state: unit 2 logged on, unit 1 not.
    Send(Rtu({0x02, 0x10, 0x04, 0x10, 0x00, 0x01, 0x06, 's', 'u', 'p', 'e', 'r', 0x00}));
    // Only the acknowledgement's length is checked; the state it set is read straight from the
    // units.
    EXPECT_EQ(Receive(8).size(), 8u);
    EXPECT_EQ(m_Server.Unit(2)->PasswordMask(), 0x3FF);
    EXPECT_EQ(m_Server.Unit(1)->PasswordMask(), 0);
    // Only the request to address 3 was ignored.
    EXPECT_EQ(m_Server.Stats().m_nIgnored, 1u);
}

TEST_F(OSimServerTest, AddressZeroIsAnsweredByTheFirstUnitWithItsOwnAddress)
{
    Start(true, {{5, 300}, {6, 300}});
    // Address 0 is answered by unit 5, the first added, and the reply bears 5 rather than 0.
    Send(Ascii(":0003044D0001AB\r\n"));
    const std::string reply = ":050302012CC9\r\n";
    EXPECT_EQ(Receive(reply.size()), Ascii(reply));
}

TEST_F(OSimServerTest, RequestsAtAnotherSpeedGetNoReply)
{
    Start(false);
    SetSpeed(B9600);
    Send(kReadFirmwareRtu);
    // The server answers nothing at the wrong speed and counts the bytes as discarded. Waiting for
    // at least the 8 sent bytes makes sure they were seen before the speed changes back.
    ASSERT_TRUE(WaitFor([](const OSimServer::OStats& s) { return s.m_nDiscarded >= 8; }));
    SetSpeed(B19200);
    Send(kReadFirmwareRtu);
    EXPECT_EQ(Receive(7), kFirmware300Rtu);
    EXPECT_TRUE(WaitFor([](const OSimServer::OStats& s) { return s.m_nReplies == 1; }));
    // Only the request sent at the right speed was counted.
    EXPECT_EQ(m_Server.Stats().m_nRequests, 1u);
}

TEST_F(OSimServerTest, MalformedRequestsGetNoReply)
{
    Start(false);
    Bytes badCrc = kReadFirmwareRtu;
    // Flipping the low bit of the last CRC byte makes the CRC check fail.
    badCrc[7] ^= 0x01;
    const Bytes bad[] = {
        badCrc, Rtu({0x01, 0x06, 0x04, 0x4D, 0x00, 0x01}), // function 6 is not spoken
        Rtu({0x01, 0x10, 0x04, 0x4D, 0x00, 0x01, 0x03, 0x00, 0x01, 0x02}), // no layout of 3 bytes
    };
    for (const Bytes& frame : bad)
    {
        // Each bad frame is followed by a good read. Getting exactly the good read's reply shows
        // the bad frame got none and the framing recovered.
        Send(frame);
        Send(kReadFirmwareRtu);
        EXPECT_EQ(Receive(7), kFirmware300Rtu);
    }
    // Only the three good reads count as requests.
    EXPECT_EQ(m_Server.Stats().m_nRequests, 3u);
}

TEST_F(OSimServerTest, AsciiFramesWithABadChecksumOrDigitGetNoReply)
{
    Start(true);
    const std::string reply = ":010302012CCD\r\n";
    // In turn: a wrong checksum, an odd number of digits, and a non-hex digit.
    for (const char* bad : {":0103044D0001AB\r\n", ":0103044D0001A\r\n", ":0103044G0001AA\r\n"})
    {
        Send(Ascii(bad));
        Send(Ascii(":0103044D0001AA\r\n"));
        EXPECT_EQ(Receive(reply.size()), Ascii(reply)) << bad;
    }
}

TEST_F(OSimServerTest, PacedRepliesCarryTheSameBytes)
{
    // Pacing is on; the reply bytes must still match exactly.
    Start(false, {{1, 300}}, {}, true);
    Send(kReadFirmwareRtu);
    EXPECT_EQ(Receive(7), kFirmware300Rtu);
}

// The replies to the same 24 requests under the same faults.
std::vector<Bytes> RepliesUnderFaults(uint32_t seed)
{
    // A fresh server for each call, so each run starts its fault sequence from the seed.
    OProgramEnd run;
    OSimServer::OFaults faults;
    faults.m_fDrop = 0.15;
    faults.m_fTruncate = 0.15;
    faults.m_fCorrupt = 0.3;
    faults.m_fStray = 0.3;
    faults.m_nSeed = seed;
    run.Start(false, {{1, 300}}, faults);
    std::vector<Bytes> replies;
    for (uint64_t i = 1; i <= 24; ++i)
    {
        run.Send(kReadFirmwareRtu);
        // Each request is settled, answered or dropped, before its bytes are collected. Pending
        // then takes this request's outcome, and a dropped reply leaves an empty entry.
        EXPECT_TRUE(run.WaitFor([i](const OSimServer::OStats& s)
                                { return s.m_nReplies + s.m_nDropped == i; }));
        replies.push_back(run.Pending());
    }
    return replies;
}

TEST(OSimServerFaults, ASeedRepeatsItsFaultsExactly)
{
    const std::vector<Bytes> first = RepliesUnderFaults(7);
    EXPECT_EQ(RepliesUnderFaults(7), first);
    // Seed 8 must change at least one of the 24 outcomes.
    EXPECT_NE(RepliesUnderFaults(8), first);

    int clean = 0, dropped = 0, faulty = 0;
    for (const Bytes& reply : first)
    {
        // A reply counts as clean only if it matches byte for byte. Any other non-empty result
        // came from truncation, corruption or stray bytes.
        if (reply == kFirmware300Rtu)
            ++clean;
        else if (reply.empty())
            ++dropped;
        else
        {
            ++faulty;
            // Whatever the fault, a check of the frame finds it.
            EXPECT_FALSE(reply.size() == 7 && ModbusCrc(reply.data(), 7) == 0 && reply[0] == 0x01 &&
                         reply != kFirmware300Rtu);
        }
    }
    // With these rates, seed 7 shows every kind of outcome within 24 requests.
    EXPECT_GT(clean, 0);
    EXPECT_GT(dropped, 0);
    EXPECT_GT(faulty, 0);
}

TEST_F(OSimServerTest, StrayBytesNeverLookLikeTheUnitsAddress)
{
    OSimServer::OFaults faults;
    // Every reply gets stray bytes in front of it.
    faults.m_fStray = 1.0;
    Start(false, {{1, 300}}, faults);
    for (uint64_t i = 1; i <= 10; ++i)
    {
        Send(kReadFirmwareRtu);
        ASSERT_TRUE(WaitFor([i](const OSimServer::OStats& s) { return s.m_nReplies == i; }));
        const Bytes got = Pending();
        // One to three stray bytes precede the 7-byte reply.
        ASSERT_GT(got.size(), 7u);
        ASSERT_LE(got.size(), 10u);
        const size_t noise = got.size() - 7;
        // No stray byte equals 0x01, the unit's address, so a master scanning for that address
        // cannot start a frame inside the noise.
        for (size_t k = 0; k < noise; ++k)
            EXPECT_NE(got[k], 0x01);
        EXPECT_EQ(Bytes(got.begin() + std::ptrdiff_t(noise), got.end()), kFirmware300Rtu);
    }
}

} // namespace
