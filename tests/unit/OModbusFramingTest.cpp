// Requests, RTU and ASCII framing, reply collection and checks,
// against a scripted peer on a pseudo-terminal.
#include "comm/OModbusFraming.h"
#include "comm/OModbusMaster.h"
#include "ModbusTestPeer.h"
#include "comm/ModbusChecks.h"
#include "config/ORegisterMap.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace
{

std::vector<uint8_t> Bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

class OModbusFramingTest : public OModbusFixture
{
protected:
    void SetUp() override
    {
        OModbusFixture::SetUp();
        m_framing.SetDeviceOverride(m_pty.SlavePath());
        ASSERT_TRUE(m_framing.Open(2, 9600, 8, 0, 0));
        m_framing.SetReadTimeout(100);
        m_clock.SetSentCounter([this] { return m_framing.RequestsSent(); });
        g_CommSettings.m_nUnitId = 1;
    }
    void TearDown() override
    {
        m_framing.Close();
        OModbusFixture::TearDown();
    }
    // Reads one register at 1101 (a 2-byte entry) in a framing.
    bool ReadFirmware(OFraming framing)
    {
        g_CommSettings.m_nModbusType = framing;
        m_framing.SetTransaction(MB_READ_HOLDING, 1101, 1);
        m_framing.Purge();
        return m_framing.Transact();
    }
    // The peer answers every request with these bytes.
    void Answer(std::vector<uint8_t> bytes, int gapMs = -1)
    {
        m_peer.m_Handler = [bytes, gapMs](const OPeerRequest&) -> std::optional<OPeerReply> {
            return OPeerReply{bytes, gapMs};
        };
        m_peer.Start();
    }
    void Silent()
    {
        m_peer.m_Handler = [](const OPeerRequest&) -> std::optional<OPeerReply>
        { return std::nullopt; };
        m_peer.Start();
    }
    // A firmware-revision reply (0x012C = 300) for unit 1.
    static std::vector<uint8_t> FirmwareBody(uint8_t unit = 1)
    {
        return OTestPeer::ReadBody(unit, {0x01, 0x2C});
    }

    OModbusFraming m_framing{ProgramLineBinding()};
};

// ---- requests
// ------------------------------------------------------------------------------------

TEST_F(OModbusFramingTest, RtuReadRequestOfTheFirmwareRevision)
{
    Answer(OTestPeer::Rtu(FirmwareBody()));
    ASSERT_TRUE(ReadFirmware(MODBUS_RTU));
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    const std::vector<uint8_t> expected{0x01, 0x03, 0x04, 0x4D, 0x00, 0x01, 0x15, 0x2D};
    EXPECT_EQ(HexText(m_peer.Requests()[0].m_Raw), HexText(expected));
    EXPECT_EQ(m_framing.GetByteCount(), 2);
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_RTU), 7);
    EXPECT_EQ(m_framing.GetReceivedLength(), 7);
    EXPECT_EQ(m_framing.ReceiveBuffer()[3], 0x01);
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
    EXPECT_TRUE(Traced("RECEIVE: got an RTU packet \n"));
}

TEST_F(OModbusFramingTest, AsciiReadRequestOfTheFirmwareRevision)
{
    Answer(OTestPeer::Ascii(FirmwareBody()));
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    EXPECT_EQ(m_peer.Requests()[0].m_Raw, Bytes(":0103044D0001AA\r\n"));
    EXPECT_STREQ(m_framing.AsciiSendText(), ":0103044D0001AA\r\n");
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_ASCII), 6);
    EXPECT_EQ(m_framing.GetReceivedLength(), 6);
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
}

TEST_F(OModbusFramingTest, WriteRequestLayoutAndReplyLengths)
{
    Answer(OTestPeer::Rtu({0x01, 0x10, 0x16, 0xAB, 0x00, 0x01}));
    const uint8_t data[] = {0x00, 0x01};
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    m_framing.SetTransaction(MB_WRITE_MULTIPLE, 5803, 1, data);
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_RTU), 8);
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_ASCII), 7);
    ASSERT_TRUE(m_framing.Transact());
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    const OPeerRequest req = m_peer.Requests()[0];
    EXPECT_TRUE(req.m_bValid);
    EXPECT_EQ(HexText(std::vector<uint8_t>(req.m_Raw.begin(), req.m_Raw.end() - 2)),
              "01 10 16 AB 00 01 02 00 01");
}

TEST_F(OModbusFramingTest, ReplyLengthsFollowTheRegisterMapNotTheCount)
{
    struct Case
    {
        int start, count, firmware, bytes;
    };
    const Case cases[] = {
        {1101, 1, 9999, 2},   {1102, 20, 9999, 40}, {5050, 1, 9999, 4},
        {1001, 43, 9999, 84}, {1251, 12, 250, 20},  {1251, 12, 300, 24},
    };
    for (const Case& c : cases)
    {
        g_Images.m_Config.m_General.m_nFirmwareRevision = static_cast<int16_t>(c.firmware);
        m_framing.SetTransaction(MB_READ_HOLDING, c.start, c.count);
        EXPECT_EQ(m_framing.GetByteCount(), c.bytes) << c.start;
        EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_RTU), c.bytes + 5);
        EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_ASCII), c.bytes + 4);
    }
}

TEST_F(OModbusFramingTest, RequestThatDoesNotFitTheSendBufferIsNotSent)
{
    Silent();
    uint8_t data[300] = {};
    m_framing.SetTransaction(MB_WRITE_MULTIPLE, 2001, 150, data); // far above 247 data bytes
    ASSERT_GT(m_framing.GetByteCount(), 247);
    EXPECT_EQ(m_framing.BuildRequest(), -1);
    EXPECT_FALSE(m_framing.TransactRtu());
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

// ---- RTU replies
// ---------------------------------------------------------------------------------

TEST_F(OModbusFramingTest, RtuReplyCollectedByteByByte)
{
    Answer(OTestPeer::Rtu(FirmwareBody()), 3);
    EXPECT_TRUE(ReadFirmware(MODBUS_RTU));
}

TEST_F(OModbusFramingTest, RtuStrayLeadingBytesAreSkipped)
{
    std::vector<uint8_t> reply{0x00, 0xFF, 0x55};
    auto frame = OTestPeer::Rtu(FirmwareBody());
    reply.insert(reply.end(), frame.begin(), frame.end());
    Answer(reply);
    ASSERT_TRUE(ReadFirmware(MODBUS_RTU));
    EXPECT_EQ(m_framing.ReceiveBuffer()[0], 0x01);
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
}

TEST_F(OModbusFramingTest, RtuUnitIdZeroAdoptsTheAddressOfTheReply)
{
    g_CommSettings.m_nUnitId = 0;
    Answer(OTestPeer::Rtu(FirmwareBody(7)));
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    m_framing.SetTransaction(MB_READ_HOLDING, 1101, 1);
    ASSERT_TRUE(m_framing.Transact());
    EXPECT_EQ(m_peer.Requests()[0].m_nUnit, 0);
    EXPECT_EQ(g_CommSettings.m_nUnitId, 7);
}

TEST_F(OModbusFramingTest, RtuBadCrcFails)
{
    auto frame = OTestPeer::Rtu(FirmwareBody());
    frame.back() ^= 0x01;
    Answer(frame);
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    EXPECT_TRUE(Traced("Bad Crc\n"));
}

TEST_F(OModbusFramingTest, RtuTimesOutAfterFiveSecondsOfVirtualTime)
{
    Silent();
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    const int64_t waited = m_clock.NowMs() - start;
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5200);
    EXPECT_TRUE(Traced("RECEIVE ERROR: RTU timed out\n"));
}

TEST_F(OModbusFramingTest, RtuTimeoutOnTheStockVirtualClock)
{
    Silent();
    OVirtualClock clock(5);
    OClock* previous = SetClock(&clock);
    const int64_t start = clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    const int64_t waited = clock.NowMs() - start;
    SetClock(previous);
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5200);
    EXPECT_TRUE(Traced("RECEIVE ERROR: RTU timed out\n"));
}

TEST_F(OModbusFramingTest, RtuReplyThatStopsHalfWayCostsOneByteTimeout)
{
    auto frame = OTestPeer::Rtu(FirmwareBody());
    frame.resize(4);
    Answer(frame);
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    const int64_t waited = m_clock.NowMs() - start;
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5200);
    EXPECT_TRUE(Traced("RECEIVE ERROR: RTU timed out\n"));
}

TEST_F(OModbusFramingTest, RtuExceptionReplyTimesOutWaitingForTheMissingBytes)
{
    Answer(OTestPeer::Rtu({0x01, 0x83, 0x02}));
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    EXPECT_TRUE(Traced("RECEIVE ERROR: RTU timed out\n"));
}

// ---- ASCII replies
// -------------------------------------------------------------------------------

TEST_F(OModbusFramingTest, AsciiLowerCaseHexIsAccepted)
{
    Answer(OTestPeer::Ascii(OTestPeer::ReadBody(1, {0xAB, 0xCD}), true));
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(m_framing.ReceiveBuffer()[3], 0xAB);
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0xCD);
}

TEST_F(OModbusFramingTest, AsciiByteByByteWithLeadingNoiseAndARestartingColon)
{
    std::vector<uint8_t> reply = Bytes("xx\r\n:0103");
    auto frame = OTestPeer::Ascii(FirmwareBody());
    reply.insert(reply.end(), frame.begin(), frame.end());
    Answer(reply, 1);
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
    EXPECT_EQ(std::string(m_framing.AsciiReceiveText()), std::string(frame.begin(), frame.end()));
}

TEST_F(OModbusFramingTest, AsciiUnitIdZeroAdoptsTheAddressOfTheReply)
{
    g_CommSettings.m_nUnitId = 0;
    Answer(OTestPeer::Ascii(FirmwareBody(9)));
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(g_CommSettings.m_nUnitId, 9);
}

TEST_F(OModbusFramingTest, AsciiReplyFromAnotherAddressIsNotRejected)
{
    Answer(OTestPeer::Ascii(FirmwareBody(4)));
    EXPECT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(g_CommSettings.m_nUnitId, 1);
}

struct AsciiFault
{
    const char* name;
    const char* text;
    const char* trace;
};

class OModbusFramingAsciiFault : public OModbusFramingTest,
                                 public ::testing::WithParamInterface<AsciiFault>
{
};

TEST_P(OModbusFramingAsciiFault, Fails)
{
    const AsciiFault& fault = GetParam();
    Answer(Bytes(fault.text));
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    EXPECT_TRUE(Traced(fault.trace)) << fault.name;
}

// Reply texts for the 2-byte read: 01 03 02 01 2C, LRC CD.
INSTANTIATE_TEST_SUITE_P(
    Replies, OModbusFramingAsciiFault,
    ::testing::Values(
        AsciiFault{"odd", ":010302012CCD0\r\n", "RECEIVE ERROR: Odd length illegal for ascii\n"},
        AsciiFault{"illegal", ":01030201G2CD\r\n", "RECEIVE ERROR: Illegal ascii character\n"},
        AsciiFault{"lrc", ":010302012CCE\r\n", "Bad checksum\n"},
        AsciiFault{"length", ":010302012C000000CD\r\n", "Bad Length\n"},
        AsciiFault{"exception", ":0183027A\r\n", "Bad Length\n"}),
    [](const ::testing::TestParamInfo<AsciiFault>& info) { return std::string(info.param.name); });

TEST_F(OModbusFramingTest, AsciiWellFormedReplyOfTheFaultTable)
{
    Answer(Bytes(":010302012CCD\r\n"));
    EXPECT_TRUE(ReadFirmware(MODBUS_ASCII));
}

TEST_F(OModbusFramingTest, AsciiPacketTooLarge)
{
    std::string text = ":";
    text.append(600, '0');
    Answer(Bytes(text.c_str()));
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    EXPECT_TRUE(Traced("RECEIVE ERROR: packet too large\n"));
}

TEST_F(OModbusFramingTest, AsciiTimesOutAfterFiveSecondsOfVirtualTime)
{
    Silent();
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    const int64_t waited = m_clock.NowMs() - start;
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5200);
    EXPECT_TRUE(Traced("Failed Read! time = 5, abort = 0 BytesRead = 0\n"));
}

TEST_F(OModbusFramingTest, AsciiWaitEndsAtOnceOnTheAbortCountdown)
{
    Silent();
    g_App.m_nAbortCount = 3;
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(m_clock.NowMs() - start, 0);
    EXPECT_TRUE(Traced("Failed Read! time = 0, abort = 3 BytesRead = 0\n"));
}

TEST_F(OModbusFramingTest, AsciiAbortSetWhileWaitingEndsTheWait)
{
    Silent();
    std::thread clicker(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            g_App.m_nAbortCount = 3;
        });
    // Real time this once: the wait sleeps in poll() and sees the countdown
    // within one check interval.
    OClock* virtualClock = SetClock(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    const auto took = std::chrono::steady_clock::now() - start;
    SetClock(virtualClock);
    clicker.join();
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(CountTraced("Failed Read! time = 0, abort = 3 BytesRead = 0\n"), 1);
}

// The ASCII wait sleeps in poll(): a unit that never answers costs no CPU.
TEST_F(OModbusFramingTest, WaitingForASilentUnitUsesNoCpu)
{
    Silent();
    std::thread clicker(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            g_App.m_nAbortCount = 3;
        });
    OClock* virtualClock = SetClock(nullptr);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    const auto took = std::chrono::steady_clock::now() - start;
    getrusage(RUSAGE_THREAD, &after);
    SetClock(virtualClock);
    clicker.join();
    auto micros = [](const rusage& r)
    {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_LT(micros(after) - micros(before), 50000); // well under 50 ms of CPU in 0.7 s
}

TEST_F(OModbusFramingTest, VanishedDeviceEndsTheWaitAndClosesThePort)
{
    m_peer.m_Handler = [](const OPeerRequest&) -> std::optional<OPeerReply>
    { return std::nullopt; };
    m_peer.StartThread();
    std::thread unplug(
        [this]
        {
            while (m_peer.RequestCount() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_peer.Stop();
            m_pty.Close();
        });
    OClock* virtualClock = SetClock(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    const auto took = std::chrono::steady_clock::now() - start;
    SetClock(virtualClock);
    unplug.join();
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_FALSE(m_framing.IsOpen());
    EXPECT_TRUE(m_framing.LastError() == EIO || m_framing.LastError() == ENXIO ||
                m_framing.LastError() == ENODEV);
}

} // namespace
