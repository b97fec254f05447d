// Requests, RTU and ASCII framing, reply collection and checks,
// against a scripted peer on a pseudo-terminal.
#include "comm/OModbusFraming.h"
#include "ModbusTestPeer.h"
#include "OTestUnit.h"
#include "comm/ModbusChecks.h"
#include "comm/OModbusMaster.h"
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

// The data bytes of a range as the register map counts them for the
// firmware revision in the test unit's images (the line is told them).
int DataBytes(int start, int count)
{
    return ORegisterMap::ByteCountFor(start, count, TestUnit().Images());
}

class OModbusFramingTest : public OModbusFixture
{
protected:
    void SetUp() override
    {
        OModbusFixture::SetUp();
        // The override is set before Open, so the open reaches the pseudo-terminal the scripted
        // peer serves.
        m_framing.SetDeviceOverride(m_pty.SlavePath());
        ASSERT_TRUE(m_framing.Open(2, 9600, 8, 0, 0));
        m_framing.SetReadTimeout(100);
        // Gives the fixture clock a counter of the requests this framing has sent.
        m_clock.SetSentCounter([this] { return m_framing.RequestsSent(); });
        // Unit 1 is the address FirmwareBody puts in its replies by default, so the usual reply
        // comes from the unit the settings name.
        TestSettings().m_nUnitId = 1;
    }
    void TearDown() override
    {
        m_framing.Close();
        OModbusFixture::TearDown();
    }
    // Reads one register at 1101 (a 2-byte entry) in a framing.
    bool ReadFirmware(OFraming framing)
    {
        // The framing is read from the shared settings the framing was built on, so it must be set
        // before SetTransaction works out the reply lengths.
        TestSettings().m_nModbusType = framing;
        m_framing.SetTransaction(MB_READ_HOLDING, 1101, 1, DataBytes(1101, 1));
        // Purged before every transaction, so bytes left by an earlier case in a loop do not reach
        // this one.
        m_framing.Purge();
        return m_framing.Transact();
    }
    // The peer answers every request with these bytes.
    void Answer(std::vector<uint8_t> bytes, int gapMs = -1)
    {
        // The bytes are captured by value, so the handler keeps its own copy after the caller's
        // vector is gone. A gap of -1 is passed on as it is; the byte-by-byte tests below use 3
        // and 1.
        m_peer.m_Handler = [bytes, gapMs](const OPeerRequest&) -> std::optional<OPeerReply> {
            return OPeerReply{bytes, gapMs};
        };
        // Each call starts the peer again with the new handler; the loops below call Answer or
        // Silent once per case.
        m_peer.Start();
    }
    void Silent()
    {
        // No reply to any request, so every read ends only when the framing's wait runs out.
        m_peer.m_Handler = [](const OPeerRequest&) -> std::optional<OPeerReply>
        { return std::nullopt; };
        m_peer.Start();
    }
    // A firmware-revision reply (0x012C = 300) for unit 1.
    static std::vector<uint8_t> FirmwareBody(uint8_t unit = 1)
    {
        // The body is unit, function 3, byte count and the two data bytes, with no CRC or LRC;
        // OTestPeer::Rtu or OTestPeer::Ascii wraps it in a frame.
        return OTestPeer::ReadBody(unit, {0x01, 0x2C});
    }

    // The framing works from the same settings and host objects the tests change (m_nModbusType,
    // m_nUnitId), so each change takes effect without reopening the port.
    OModbusFraming m_framing{OLineBinding{&TestSettings(), &TestHost()}};
};

// ---- requests
// ------------------------------------------------------------------------------------

TEST_F(OModbusFramingTest, RtuReadRequestOfTheFirmwareRevision)
{
    Answer(OTestPeer::Rtu(FirmwareBody()));
    ASSERT_TRUE(ReadFirmware(MODBUS_RTU));
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    // Unit 1, function 3, start 0x044D (1101), count 0x0001, then the two CRC bytes of the Modbus
    // RTU standard.
    const std::vector<uint8_t> expected{0x01, 0x03, 0x04, 0x4D, 0x00, 0x01, 0x15, 0x2D};
    EXPECT_EQ(HexText(m_peer.Requests()[0].m_Raw), HexText(expected));
    EXPECT_EQ(m_framing.GetByteCount(), 2);
    // Unit, function, byte count, 2 data bytes and 2 CRC bytes: 1 + 1 + 1 + 2 + 2 = 7.
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_RTU), 7);
    EXPECT_EQ(m_framing.GetReceivedLength(), 7);
    // The data begin at index 3, after the unit, function and count bytes.
    EXPECT_EQ(m_framing.ReceiveBuffer()[3], 0x01);
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
    EXPECT_TRUE(Traced("RECEIVE: got an RTU packet \n"));
}

TEST_F(OModbusFramingTest, AsciiReadRequestOfTheFirmwareRevision)
{
    Answer(OTestPeer::Ascii(FirmwareBody()));
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    // The same six request bytes as in RTU, written as hex after a colon, with one LRC byte in
    // place of the CRC, and ended by CR LF.
    EXPECT_EQ(m_peer.Requests()[0].m_Raw, Bytes(":0103044D0001AA\r\n"));
    EXPECT_STREQ(m_framing.AsciiSendText(), ":0103044D0001AA\r\n");
    // This length counts the decoded binary bytes, not characters: the RTU reply's 7 bytes lose
    // the 2 CRC bytes and gain 1 LRC byte, which gives 6.
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_ASCII), 6);
    EXPECT_EQ(m_framing.GetReceivedLength(), 6);
    // The receive buffer holds the hex-decoded bytes, so the data sit at the same indexes as in
    // RTU.
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
}

TEST_F(OModbusFramingTest, WriteRequestLayoutAndReplyLengths)
{
    // The echo of a write is unit 1, function 16, start 0x16AB (5803) and count 1.
    Answer(OTestPeer::Rtu({0x01, 0x10, 0x16, 0xAB, 0x00, 0x01}));
    const uint8_t data[] = {0x00, 0x01};
    TestSettings().m_nModbusType = MODBUS_RTU;
    m_framing.SetTransaction(MB_WRITE_MULTIPLE, 5803, 1, DataBytes(5803, 1), data);
    // Unit, function, 2 start bytes, 2 count bytes and 2 CRC bytes give 8; ASCII has 1 LRC byte
    // instead of the CRC, which gives 7.
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_RTU), 8);
    EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_ASCII), 7);
    ASSERT_TRUE(m_framing.Transact());
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    const OPeerRequest req = m_peer.Requests()[0];
    EXPECT_TRUE(req.m_bValid);
    // The CRC is cut off before comparing. What remains is unit, function 16, start 5803, count 1,
    // data byte count 2 and the data.
    EXPECT_EQ(HexText(std::vector<uint8_t>(req.m_Raw.begin(), req.m_Raw.end() - 2)),
              "01 10 16 AB 00 01 02 00 01");
}

TEST_F(OModbusFramingTest, ReplyLengthsFollowTheRegisterMapNotTheCount)
{
    struct Case
    {
        int start, count, firmware, bytes;
    };
    // With firmware 9999, 1001/43 is worth 84 bytes, not 86, and 5050/1 is worth 4. The range
    // 1251/12 is worth 20 bytes at revision 250 but 24 at 300, so some entry in it counts only
    // from a later revision.
    const Case cases[] = {
        {1101, 1, 9999, 2},   {1102, 20, 9999, 40}, {5050, 1, 9999, 4},
        {1001, 43, 9999, 84}, {1251, 12, 250, 20},  {1251, 12, 300, 24},
    };
    for (const Case& c : cases)
    {
        // DataBytes reads the test unit's images, so the revision is set there before each case.
        TestUnit().Images().m_Config.m_General.m_nFirmwareRevision =
            static_cast<int16_t>(c.firmware);
        m_framing.SetTransaction(MB_READ_HOLDING, c.start, c.count, DataBytes(c.start, c.count));
        EXPECT_EQ(m_framing.GetByteCount(), c.bytes) << c.start;
        // The offsets of 5 (RTU) and 4 (ASCII) hold for any byte count, since only the data part
        // grows.
        EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_RTU), c.bytes + 5);
        EXPECT_EQ(m_framing.ExpectedReplyLength(MODBUS_ASCII), c.bytes + 4);
    }
}

TEST_F(OModbusFramingTest, RequestThatDoesNotFitTheSendBufferIsNotSent)
{
    Silent();
    uint8_t data[300] = {};
    m_framing.SetTransaction(MB_WRITE_MULTIPLE, 2001, 150, DataBytes(2001, 150),
                             data); // far above 247 data bytes
    ASSERT_GT(m_framing.GetByteCount(), 247);
    // BuildRequest reports -1 when the data do not fit. TransactRtu then fails without writing,
    // which the peer's request count of zero confirms.
    EXPECT_EQ(m_framing.BuildRequest(), -1);
    EXPECT_FALSE(m_framing.TransactRtu());
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

// ---- RTU replies
// ---------------------------------------------------------------------------------

TEST_F(OModbusFramingTest, RtuReplyCollectedByteByByte)
{
    // With a gap of 3 the reply arrives byte by byte, and the framing must gather it across
    // several reads.
    Answer(OTestPeer::Rtu(FirmwareBody()), 3);
    EXPECT_TRUE(ReadFirmware(MODBUS_RTU));
}

TEST_F(OModbusFramingTest, RtuStrayLeadingBytesAreSkipped)
{
    // Three stray bytes come before the real frame. Index 0 of the receive buffer must then hold
    // unit 1, so the skipped bytes are not kept.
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
    // With unit 0 in the settings the request goes to address 0, and the reply's address 7 is
    // written back into the settings.
    TestSettings().m_nUnitId = 0;
    Answer(OTestPeer::Rtu(FirmwareBody(7)));
    TestSettings().m_nModbusType = MODBUS_RTU;
    m_framing.SetTransaction(MB_READ_HOLDING, 1101, 1, DataBytes(1101, 1));
    ASSERT_TRUE(m_framing.Transact());
    EXPECT_EQ(m_peer.Requests()[0].m_nUnit, 0);
    EXPECT_EQ(TestSettings().m_nUnitId, 7);
}

TEST_F(OModbusFramingTest, RtuBadCrcFails)
{
    auto frame = OTestPeer::Rtu(FirmwareBody());
    // Flipping the lowest bit of the last CRC byte leaves the frame's length and layout intact, so
    // only the CRC check can refuse it.
    frame.back() ^= 0x01;
    Answer(frame);
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    EXPECT_TRUE(Traced("Bad Crc\n"));
}

// How long a silent or half-finished reply is waited for: a unit that has
// not answered on this line yet gets the response timeout (plus the
// request's wire time) for its first byte; once it has answered, or on a
// dial-up line, the 5-second byte wait; and no reply outlasts the
// transaction's deadline.
struct WaitCase
{
    const char* name;
    OFraming framing;
    bool answeredBefore; // a good reply came earlier on this line
    bool modem;
    int replyBytes; // of the firmware reply sent before going quiet (0: silent)
    // Bounds on the virtual milliseconds one failing read may take: at least lowMs, less than
    // highMs.
    int64_t lowMs, highMs;
    // The trace the failed read must leave.
    const char* trace;
};

TEST_F(OModbusFramingTest, WaitsOfTheTimingModel)
{
    // The ASCII traces report their own time value, 0 for a fresh line and 5 on a modem line, next
    // to the same abort and byte counters.
    const WaitCase cases[] = {
        {"fresh, silent", MODBUS_RTU, false, false, 0, 200, 260, "RECEIVE ERROR: RTU timed out\n"},
        {"answered, silent", MODBUS_RTU, true, false, 0, 5000, 5100,
         "RECEIVE ERROR: RTU timed out\n"},
        {"modem, silent", MODBUS_RTU, false, true, 0, 5000, 5100, "RECEIVE ERROR: RTU timed out\n"},
        {"fresh, half a reply", MODBUS_RTU, false, false, 4, 1200, 1300,
         "RECEIVE ERROR: RTU timed out\n"},
        {"answered, half a reply", MODBUS_RTU, true, false, 4, 5000, 5100,
         "RECEIVE ERROR: RTU timed out\n"},
        {"ascii fresh, silent", MODBUS_ASCII, false, false, 0, 200, 260,
         "Failed Read! time = 0, abort = 0 BytesRead = 0\n"},
        {"ascii modem, silent", MODBUS_ASCII, false, true, 0, 5000, 5100,
         "Failed Read! time = 5, abort = 0 BytesRead = 0\n"},
    };
    for (const WaitCase& w : cases)
    {
        SCOPED_TRACE(w.name);
        // Clears the record of units heard from, so a "fresh" case really meets a unit that has
        // not answered.
        m_framing.ForgetAnswers();
        m_framing.ForgetPending(); // each case on a line of its own
        m_framing.SetModemLine(w.modem);
        if (w.answeredBefore)
        {
            Answer(w.framing == MODBUS_ASCII ? OTestPeer::Ascii(FirmwareBody())
                                             : OTestPeer::Rtu(FirmwareBody()));
            // A good read first marks unit 1 as answered for the cases that need it.
            ASSERT_TRUE(ReadFirmware(w.framing));
        }
        auto frame = OTestPeer::Rtu(FirmwareBody());
        // The RTU frame is cut to replyBytes. Zero leaves nothing, and the peer is made silent
        // instead.
        frame.resize(static_cast<size_t>(w.replyBytes));
        if (w.replyBytes > 0)
            Answer(frame);
        else
            Silent();
        // Traces are cleared after the priming read, so only the failing read's trace is matched.
        ClearTraces();
        const int64_t start = m_clock.NowMs();
        EXPECT_FALSE(ReadFirmware(w.framing));
        const int64_t waited = m_clock.NowMs() - start;
        EXPECT_GE(waited, w.lowMs);
        EXPECT_LT(waited, w.highMs);
        EXPECT_TRUE(Traced(w.trace));
    }
    // Leaves the line as SetUp opened it.
    m_framing.SetModemLine(false);
}

TEST_F(OModbusFramingTest, FreshUnitTimeoutOnTheStockVirtualClock)
{
    Silent();
    // A separate virtual clock replaces the fixture's one for this test, and the previous clock is
    // put back right after the read.
    OVirtualClock clock(5);
    OClock* previous = SetClock(&clock);
    const int64_t start = clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_RTU));
    const int64_t waited = clock.NowMs() - start;
    SetClock(previous);
    EXPECT_GE(waited, OModbusFraming::kDefaultResponseTimeoutMs);
    // The wait for a fresh, silent unit lies between the default response timeout and 100 ms more.
    EXPECT_LT(waited, OModbusFraming::kDefaultResponseTimeoutMs + 100);
    EXPECT_TRUE(Traced("RECEIVE ERROR: RTU timed out\n"));
}

// A peer that never stops talking cannot keep a transaction alive: the
// bytes come from an endless source that lets a millisecond pass per byte.
TEST_F(OModbusFramingTest, EndlessStreamsEndAtTheDeadline)
{
    // Next always yields a byte and moves the clock on 1 ms, so only the framing's own deadline
    // can end the read.
    class OEndlessSource : public OByteSource
    {
    public:
        OEndlessSource(std::string pattern, OVirtualClock& clock)
            : m_strPattern(std::move(pattern)), m_clock(clock)
        {
        }
        bool Next(uint8_t& byte) override
        {
            m_clock.Advance(1);
            // Cycles through the pattern by index modulo its size, so the pattern must not be
            // empty.
            byte = static_cast<uint8_t>(m_strPattern[m_nPos++ % m_strPattern.size()]);
            return true;
        }

    private:
        std::string m_strPattern;
        OVirtualClock& m_clock;
        size_t m_nPos = 0;
    };
    struct StreamCase
    {
        const char* name;
        OFraming framing;
        std::string pattern;
    };
    // Patterns that never make a complete frame: a byte that is no unit address, unit 1's own
    // address repeated, hex with no colon, and a colon followed by hex with no CR LF.
    const StreamCase cases[] = {
        {"rtu 0xFF", MODBUS_RTU, "\xFF"},
        {"rtu the unit's address", MODBUS_RTU, "\x01"},
        {"ascii hex without colon", MODBUS_ASCII, "0A"},
        {"ascii colon without end", MODBUS_ASCII, ":" + std::string(40, '0')},
    };
    OVirtualClock clock;
    OClock* previous = SetClock(&clock);
    for (const StreamCase& s : cases)
    {
        SCOPED_TRACE(s.name);
        TestSettings().m_nModbusType = s.framing;
        OEndlessSource source(s.pattern, clock);
        // The byte source stands in for the port while set; it is cleared and the clock is
        // restored after the loop.
        m_framing.SetByteSource(&source);
        m_framing.SetTransaction(MB_READ_HOLDING, 1101, 1, DataBytes(1101, 1));
        const int64_t start = clock.NowMs();
        // ReceiveReply is called without a request being sent, so only the receive loop is timed.
        EXPECT_FALSE(m_framing.ReceiveReply(s.framing));
        // The extra millisecond allows for the advance made by the byte that crossed the deadline.
        EXPECT_LE(clock.NowMs() - start, m_framing.DeadlineMs() + 1);
    }
    m_framing.SetByteSource(nullptr);
    SetClock(previous);
}

// A good reply to another function (a stale or foreign frame) is refused;
// an exception reply ends the transaction at once with its code.
TEST_F(OModbusFramingTest, RepliesMustAnswerTheRequestsFunction)
{
    struct ReplyCase
    {
        const char* name;
        OFraming framing;
        std::vector<uint8_t> body;
        int exception;
        const char* trace;
    };
    // An exception reply has function 0x83 (3 with the high bit set) followed by the code. Code 11
    // gets a message of its own, and code 12 has no name, so its number is repeated.
    const ReplyCase cases[] = {
        {"rtu function 4",
         MODBUS_RTU,
         {0x01, 0x04, 0x02, 0x01, 0x2C},
         0,
         "RECEIVE ERROR: reply to function 4, not 3\n"},
        {"ascii function 4",
         MODBUS_ASCII,
         {0x01, 0x04, 0x02, 0x01, 0x2C},
         0,
         "RECEIVE ERROR: reply to function 4, not 3\n"},
        {"rtu exception 1",
         MODBUS_RTU,
         {0x01, 0x83, 0x01},
         1,
         "RECEIVE ERROR: the unit refused the request: exception 1 (illegal function)\n"},
        {"rtu exception 2",
         MODBUS_RTU,
         {0x01, 0x83, 0x02},
         2,
         "RECEIVE ERROR: the unit refused the request: exception 2 (illegal data address)\n"},
        {"ascii exception 3",
         MODBUS_ASCII,
         {0x01, 0x83, 0x03},
         3,
         "RECEIVE ERROR: the unit refused the request: exception 3 (illegal data value)\n"},
        {"ascii exception 4",
         MODBUS_ASCII,
         {0x01, 0x83, 0x04},
         4,
         "RECEIVE ERROR: the unit refused the request: exception 4 (device failure)\n"},
        {"rtu exception 11",
         MODBUS_RTU,
         {0x01, 0x83, 0x0B},
         11,
         "RECEIVE ERROR: the unit did not answer the gateway: exception 11 (gateway target "
         "device failed to respond)\n"},
        {"rtu exception 12",
         MODBUS_RTU,
         {0x01, 0x83, 0x0C},
         12,
         "RECEIVE ERROR: the unit refused the request: exception 12 (exception 12)\n"},
    };
    for (const ReplyCase& r : cases)
    {
        SCOPED_TRACE(r.name);
        Answer(r.framing == MODBUS_ASCII ? OTestPeer::Ascii(r.body) : OTestPeer::Rtu(r.body));
        ClearTraces();
        const int64_t start = m_clock.NowMs();
        EXPECT_FALSE(ReadFirmware(r.framing));
        // A plain wrong-function reply leaves the exception at 0.
        EXPECT_EQ(m_framing.LastException(), r.exception);
        EXPECT_TRUE(Traced(r.trace));
        if (r.exception != 0)
        {
            // No waiting for bytes that never come, and the unit counts as present.
            EXPECT_LT(m_clock.NowMs() - start, 100);
            // An exception still proves the unit is on the line.
            EXPECT_TRUE(m_framing.HasAnswered(1));
        }
    }
}

// A reply whose byte count disagrees with its frame or with what was asked,
// or a write echo naming another start or count, is a check error, however
// good its CRC or LRC.
TEST_F(OModbusFramingTest, RepliesMustCarryTheCountsOfTheRequest)
{
    struct CountCase
    {
        const char* name;
        OFraming framing;
        bool write; // a write of 5803 (one register) instead of the read of 1101
        std::vector<uint8_t> body;
    };
    // The cases: a count byte larger or smaller than the data it carries, a count that matches its
    // data but not what was asked, an echo with start 0x16AC (5804), and an echo with count 2.
    const CountCase cases[] = {
        {"rtu count 4 carrying 2", MODBUS_RTU, false, {0x01, 0x03, 0x04, 0x01, 0x2C}},
        {"ascii count 4 carrying 2", MODBUS_ASCII, false, {0x01, 0x03, 0x04, 0x01, 0x2C}},
        {"rtu count 1 carrying 2", MODBUS_RTU, false, {0x01, 0x03, 0x01, 0x01, 0x2C}},
        {"ascii 4 bytes for 2 asked", MODBUS_ASCII, false, {0x01, 0x03, 0x04, 0x01, 0x2C, 0, 0}},
        {"ascii count 2 carrying 4", MODBUS_ASCII, false, {0x01, 0x03, 0x02, 0x01, 0x2C, 0, 0}},
        {"rtu echo of another start", MODBUS_RTU, true, {0x01, 0x10, 0x16, 0xAC, 0x00, 0x01}},
        {"ascii echo of another count", MODBUS_ASCII, true, {0x01, 0x10, 0x16, 0xAB, 0x00, 0x02}},
    };
    const uint8_t data[] = {0x00, 0x01};
    for (const CountCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Answer(c.framing == MODBUS_ASCII ? OTestPeer::Ascii(c.body) : OTestPeer::Rtu(c.body));
        // The counter is read before each case, so each case must add exactly one check error.
        const uint64_t checkErrors = m_framing.Stats().Counts().m_nCheckErrors;
        TestSettings().m_nModbusType = c.framing;
        if (c.write)
            m_framing.SetTransaction(MB_WRITE_MULTIPLE, 5803, 1, DataBytes(5803, 1), data);
        else
            m_framing.SetTransaction(MB_READ_HOLDING, 1101, 1, DataBytes(1101, 1));
        EXPECT_FALSE(m_framing.Transact());
        EXPECT_EQ(m_framing.LastResult(), OLineResult::CheckError);
        EXPECT_EQ(m_framing.Stats().Counts().m_nCheckErrors, checkErrors + 1);
        // Each case starts with nothing left pending from the one before.
        m_framing.ForgetPending();
    }
    // The same frames with the right counts pass.
    Answer(OTestPeer::Rtu({0x01, 0x10, 0x16, 0xAB, 0x00, 0x01}));
    TestSettings().m_nModbusType = MODBUS_RTU;
    m_framing.SetTransaction(MB_WRITE_MULTIPLE, 5803, 1, DataBytes(5803, 1), data);
    EXPECT_TRUE(m_framing.Transact());
    Answer(OTestPeer::Ascii(FirmwareBody()));
    EXPECT_TRUE(ReadFirmware(MODBUS_ASCII));
}

// ---- ASCII replies
// -------------------------------------------------------------------------------

TEST_F(OModbusFramingTest, AsciiLowerCaseHexIsAccepted)
{
    // The second argument asks the peer to write its hex digits in lower case.
    Answer(OTestPeer::Ascii(OTestPeer::ReadBody(1, {0xAB, 0xCD}), true));
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(m_framing.ReceiveBuffer()[3], 0xAB);
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0xCD);
}

TEST_F(OModbusFramingTest, AsciiByteByByteWithLeadingNoiseAndARestartingColon)
{
    // Noise, a CR LF and a partial frame come before a complete one. The second colon must restart
    // collection, so that AsciiReceiveText ends up holding only the complete frame.
    std::vector<uint8_t> reply = Bytes("xx\r\n:0103");
    auto frame = OTestPeer::Ascii(FirmwareBody());
    reply.insert(reply.end(), frame.begin(), frame.end());
    // A gap of 1 delivers the text in pieces, so the restart happens across reads.
    Answer(reply, 1);
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(m_framing.ReceiveBuffer()[4], 0x2C);
    EXPECT_EQ(std::string(m_framing.AsciiReceiveText()), std::string(frame.begin(), frame.end()));
}

TEST_F(OModbusFramingTest, AsciiUnitIdZeroAdoptsTheAddressOfTheReply)
{
    TestSettings().m_nUnitId = 0;
    Answer(OTestPeer::Ascii(FirmwareBody(9)));
    ASSERT_TRUE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(TestSettings().m_nUnitId, 9);
}

TEST_F(OModbusFramingTest, AsciiReplyFromAnotherAddressIsRefused)
{
    // Unlike unit 0 in the settings, a set unit id is not replaced by the reply's address; unit 4
    // is refused.
    Answer(OTestPeer::Ascii(FirmwareBody(4)));
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(TestSettings().m_nUnitId, 1);
    EXPECT_TRUE(Traced("RECEIVE ERROR: reply from unit 4, not 1\n"));
}

struct AsciiFault
{
    const char* name;
    const char* text;
    const char* trace;
};

// Runs one failing ASCII reply per AsciiFault value from the table below.
class OModbusFramingAsciiFault : public OModbusFramingTest,
                                 public ::testing::WithParamInterface<AsciiFault>
{
};

TEST_P(OModbusFramingAsciiFault, Fails)
{
    const AsciiFault& fault = GetParam();
    // The text is sent exactly as written, with no framing added by the peer.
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
        AsciiFault{"short", ":0103FC\r\n", "Bad Length\n"}),
    [](const ::testing::TestParamInfo<AsciiFault>& info) { return std::string(info.param.name); });

TEST_F(OModbusFramingTest, AsciiWellFormedReplyOfTheFaultTable)
{
    // The unchanged text of the fault table, with its right LRC, passes. Each fault case therefore
    // fails only because of its own change.
    Answer(Bytes(":010302012CCD\r\n"));
    EXPECT_TRUE(ReadFirmware(MODBUS_ASCII));
}

TEST_F(OModbusFramingTest, AsciiPacketTooLarge)
{
    // A colon followed by 600 hex digits and no end is more than the framing takes as one packet.
    std::string text = ":";
    text.append(600, '0');
    Answer(Bytes(text.c_str()));
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    EXPECT_TRUE(Traced("RECEIVE ERROR: packet too large\n"));
}

TEST_F(OModbusFramingTest, AsciiWaitEndsAtOnceOnTheAbortCountdown)
{
    Silent();
    // With the abort countdown already set, the wait ends without any virtual time passing, and
    // the trace shows abort = 3.
    g_App.SetAbortCount(3);
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    EXPECT_EQ(m_clock.NowMs() - start, 0);
    EXPECT_TRUE(Traced("Failed Read! time = 0, abort = 3 BytesRead = 0\n"));
}

TEST_F(OModbusFramingTest, AsciiAbortSetWhileWaitingEndsTheWait)
{
    Silent();
    // Sets the countdown after 30 ms of real time, while the read is already waiting.
    std::thread clicker(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            g_App.SetAbortCount(3);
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
    // Exactly one trace shows that the wait ends once and is not retried.
    EXPECT_EQ(CountTraced("Failed Read! time = 0, abort = 3 BytesRead = 0\n"), 1);
}

// The ASCII wait sleeps in poll(): a unit that never answers costs no CPU.
TEST_F(OModbusFramingTest, WaitingForASilentUnitUsesNoCpu)
{
    Silent();
    // A modem line waits 5 seconds, longer than the 700 ms before the click.
    m_framing.SetModemLine(true); // the 5-second waits, so the click ends it
    std::thread clicker(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            g_App.SetAbortCount(3);
        });
    OClock* virtualClock = SetClock(nullptr);
    rusage before{}, after{};
    // RUSAGE_THREAD measures only this thread, so the clicker thread's sleeping does not count.
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadFirmware(MODBUS_ASCII));
    const auto took = std::chrono::steady_clock::now() - start;
    getrusage(RUSAGE_THREAD, &after);
    SetClock(virtualClock);
    clicker.join();
    auto micros = [](const rusage& r)
    {
        // Sums user and system time in microseconds.
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    // At least 600 ms of real waiting, so the CPU figure covers a real wait.
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_LT(micros(after) - micros(before), 50000); // well under 50 ms of CPU in 0.7 s
    m_framing.SetModemLine(false);
}

TEST_F(OModbusFramingTest, VanishedDeviceEndsTheWaitAndClosesThePort)
{
    m_peer.m_Handler = [](const OPeerRequest&) -> std::optional<OPeerReply>
    { return std::nullopt; };
    // The peer runs on its own thread here and stays silent, while a second thread removes the
    // device.
    m_peer.StartThread();
    std::thread unplug(
        [this]
        {
            // Waits until the request has arrived, so the pseudo-terminal is closed while the
            // framing is waiting for the reply.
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
    // Any of these three errno values is accepted from the closed pseudo-terminal.
    EXPECT_TRUE(m_framing.LastError() == EIO || m_framing.LastError() == ENXIO ||
                m_framing.LastError() == ENODEV);
}

} // namespace
