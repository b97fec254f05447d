// The master: transactions with retries and dialogs, group transfers,
// and connection management (EnsureOpen, VerifyConnection, AutoConnect,
// Disconnect, OAppCore::Connect), against a scripted peer.
#include "ModbusTestPeer.h"
#include "OTestUnit.h"
#include "app/StrUtil.h"
#include "comm/OUnitSession.h"
#include "config/ORegisterMap.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>

namespace
{

// Register 5803 "Write to EEPROM state" (one word) and 1101 (firmware).
constexpr int kEeprom = 5803;
constexpr int kFirmware = 1101;

// Drives the global master g_Modbus, its settings g_CommSettings and g_App against the fixture's
// peer. Dialogs are answered from m_ui.m_connectAnswers in order.
class OModbusMasterTest : public OModbusFixture
{
protected:
    // The peer stays silent for the first `n` requests, then answers as a unit.
    void SilentFor(int n)
    {
        m_nSilent = n;
        m_peer.m_Handler = [this](const OPeerRequest& r) -> std::optional<OPeerReply>
        {
            // The first m_nSilent requests get no reply; later ones get the peer's usual answer
            // from its images.
            if (m_nSilent > 0)
            {
                --m_nSilent;
                return std::nullopt;
            }
            return m_peer.UnitReply(r);
        };
        m_peer.Start();
    }
    // 1 << 30 silent requests is more than any test can send, so the peer never answers.
    void AlwaysSilent() { SilentFor(1 << 30); }
    // The unit answers one read first, so the line knows it (the 5 s waits
    // and the four attempts of a unit heard from); then the test's own answers.
    void HeardFrom()
    {
        // A null handler leaves the peer answering as the unit.
        m_peer.m_Handler = nullptr;
        m_peer.Start();
        uint8_t buffer[2] = {};
        ASSERT_TRUE(g_Modbus.ReadReg(TestUnit(), kFirmware, buffer, 1));
        // Requests are cleared after the priming read, so request counts in the test cover only
        // its own requests.
        m_peer.ClearRequests();
    }

    // The (start, count) of every request, as "start/count".
    std::vector<std::string> Ranges()
    {
        std::vector<std::string> out;
        for (const OPeerRequest& r : m_peer.Requests())
            out.push_back(std::to_string(r.m_nStart) + "/" + std::to_string(r.m_nCount));
        return out;
    }

    // Atomic because the handler and the test body both read and change it.
    std::atomic<int> m_nSilent{0};
};

// ---- ReadReg and WriteReg
// ------------------------------------------------------------------------

TEST_F(OModbusMasterTest, ReadRegRefusesCountsOutsideTheRangeWithoutSending)
{
    OpenLine(MODBUS_RTU);
    m_peer.Start();
    uint8_t buf[OModbusMaster::kScratchSize];
    // A count of 0 and a count of 32767 are both refused before anything is sent.
    EXPECT_FALSE(g_Modbus.ReadReg(TestUnit(), kFirmware, buf, 0));
    EXPECT_FALSE(g_Modbus.ReadReg(TestUnit(), kFirmware, buf, 32767));
    // 1001..1300 holds far more than 255 data bytes.
    ASSERT_GE(ORegisterMap::ByteCountFor(1001, 300, TestUnit().Images()), 256);
    EXPECT_FALSE(g_Modbus.ReadReg(TestUnit(), 1001, buf, 300));
    // None of the three refused reads reached the peer.
    EXPECT_EQ(m_peer.RequestCount(), 0u);
    EXPECT_TRUE(g_Modbus.ReadReg(TestUnit(), kFirmware, buf, 1));
    EXPECT_EQ(m_peer.RequestCount(), 1u);
}

TEST_F(OModbusMasterTest, ReadRegCopiesTheDataBytes)
{
    m_peer.m_Images.m_Config.m_Flow.m_fKFactor = 1.0f;
    m_peer.Start();
    OpenLine(MODBUS_ASCII);
    uint8_t buf[8] = {};
    ASSERT_TRUE(g_Modbus.ReadReg(TestUnit(), 5050, buf, 2));
    // 3F 80 00 00 is the IEEE 754 single-precision value 1.0, most significant byte first.
    EXPECT_EQ(HexText(std::vector<uint8_t>(buf, buf + 4)), "3F 80 00 00");
    // The 4-byte entry takes 2 registers.
    EXPECT_EQ(m_peer.Requests()[0].m_nCount, 2);
}

TEST_F(OModbusMasterTest, WriteRegTracesTwoRemainingAfterAFirstTimeSuccess)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    const uint8_t data[] = {0x00, 0x01};
    EXPECT_TRUE(g_Modbus.WriteReg(TestUnit(), kEeprom, data, 1));
    // As these tests trace it, Try reads 2 after a first-attempt success, 0 after a third-attempt
    // success and -1 after four failures.
    EXPECT_TRUE(Traced("WriteReg: Try =  2, Success = 1,  Start =  5803, Num =   1\n"));
    EXPECT_EQ(m_peer.RequestCount(), 1u);
}

TEST_F(OModbusMasterTest, WriteRegTracesMinusOneAfterFourFailures)
{
    AlwaysSilent();
    OpenLine(MODBUS_RTU);
    const uint8_t data[] = {0x00, 0x01};
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(g_Modbus.WriteReg(TestUnit(), kEeprom, data, 1));
    // Four attempts at a fresh unit, each waiting at least the response timeout.
    EXPECT_GE(m_clock.NowMs() - start, 4 * OModbusFraming::kDefaultResponseTimeoutMs);
    EXPECT_EQ(m_peer.RequestCount(), 4u);
    EXPECT_TRUE(Traced("WriteReg: Try = -1, Success = 0,  Start =  5803, Num =   1\n"));
}

TEST_F(OModbusMasterTest, WriteRegSucceedsOnTheThirdAttempt)
{
    SilentFor(2);
    OpenLine(MODBUS_RTU);
    const uint8_t data[] = {0x00, 0x01};
    EXPECT_TRUE(g_Modbus.WriteReg(TestUnit(), kEeprom, data, 1));
    EXPECT_TRUE(Traced("WriteReg: Try =  0, Success = 1,  Start =  5803, Num =   1\n"));
}

TEST_F(OModbusMasterTest, WriteRegWithTooManyRegistersTracesEveryAttempt)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    const uint8_t data[] = {0, 0};
    // A count of 0 fails every one of the four attempts before sending, and each attempt traces
    // the refusal.
    EXPECT_FALSE(g_Modbus.WriteReg(TestUnit(), kEeprom, data, 0));
    EXPECT_EQ(CountTraced("TRANSMIT ERROR: Too many registers!\n"), 4);
    EXPECT_TRUE(Traced("WriteReg: Try = -1, Success = 0,  Start =  5803, Num =   0\n"));
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

// ---- ReadRegisters
// -------------------------------------------------------------------------------

TEST_F(OModbusMasterTest, ReadRegistersDecodesIntoTheImagesAndGoesOnline)
{
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 301;
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    // A successful read moves an offline unit online.
    TestUnit().m_nConnState = CONN_OFFLINE;
    EXPECT_TRUE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, 301);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(OModbusMasterTest, ReadRegistersRetryThenSuccess)
{
    OpenLine(MODBUS_RTU);
    HeardFrom();
    // After HeardFrom the unit gets four attempts. All four go unanswered, the dialog is answered
    // Retry, and the fifth request is answered.
    SilentFor(4);
    m_ui.m_connectAnswers = {CONNECT_RETRY};
    EXPECT_TRUE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].m_strText, kMsgReadFailed);
    EXPECT_EQ(Dialogs()[0].m_strText,
              "VORN read operation failed.\nYou may retry the connection or work offline.");
    // A unit that stopped answering: the wait ran out.
    EXPECT_EQ(Dialogs()[0].m_nLastError, ETIMEDOUT);
    // Auto connect is not allowed here; AutoConnectIsOfferedOnlyWhileAllowed sets the permission.
    EXPECT_FALSE(Dialogs()[0].m_bAllowAuto);
    EXPECT_EQ(m_peer.RequestCount(), 5u);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
}

TEST_F(OModbusMasterTest, ReadRegistersOfflineDisconnects)
{
    OpenLine(MODBUS_RTU);
    HeardFrom();
    AlwaysSilent();
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    EXPECT_EQ(Dialogs().size(), 1u);
    // An Offline answer after the four attempts closes the line and leaves the unit offline.
    EXPECT_EQ(m_peer.RequestCount(), 4u);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 0);
    EXPECT_FALSE(g_Modbus.IsOpen());
}

// A unit not heard from yet is asked twice and then listened to until the
// first contact's time is up: a slow unit is read without requests piling up
// at it, and a silent line is reported after that time.
TEST_F(OModbusMasterTest, AUnitNotHeardFromIsAskedTwiceThenListenedTo)
{
    AlwaysSilent();
    OpenLine(MODBUS_RTU);
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    const int64_t start = m_clock.NowMs();
    EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    EXPECT_EQ(m_peer.RequestCount(), size_t(OModbusMaster::kFirstContactRequests));
    // The wait lasts at least kFirstContactMs and less than 300 ms beyond it.
    EXPECT_GE(m_clock.NowMs() - start, OModbusMaster::kFirstContactMs);
    EXPECT_LT(m_clock.NowMs() - start, OModbusMaster::kFirstContactMs + 300);
    EXPECT_EQ(Dialogs().size(), 1u);
}

TEST_F(OModbusMasterTest, AutoConnectIsOfferedOnlyWhileAllowed)
{
    AlwaysSilent();
    for (int allow : {0, 1})
    {
        // Reopened on each pass, because the Offline answer closes the line.
        OpenLine(MODBUS_RTU);
        g_App.SetAllowAutoConnect(allow);
        m_ui.m_connectAnswers = {CONNECT_OFFLINE};
        EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
        // Dialogs accumulate over the loop, so after pass allow there are allow + 1 of them.
        ASSERT_EQ(Dialogs().size(), static_cast<size_t>(allow + 1));
        EXPECT_EQ(Dialogs().back().m_bAllowAuto, allow != 0);
    }
}

TEST_F(OModbusMasterTest, NoDialogWhenTheLineIsNotConnected)
{
    AlwaysSilent();
    // The port is open, but not through EnsureOpen: the line does not count
    // as connected.
    ASSERT_TRUE(g_Modbus.Open(2, 9600, 8, 0, 0));
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    TestUnit().m_nConnState = CONN_ONLINE;
    // HeardFrom comes after Open, so the unit counts as answered and gets four attempts.
    HeardFrom();
    AlwaysSilent();
    EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(m_peer.RequestCount(), 4u);
    // Even without a dialog, the failed read still takes the unit offline.
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
}

// A unit that refuses a request is not asked again: the read fails at once,
// the dialog says the unit refused it and with which exception, and no
// error code of the line is shown; a write is not repeated either.
TEST_F(OModbusMasterTest, ExceptionRepliesEndTheTransferAtOnce)
{
    for (OFraming framing : {MODBUS_RTU, MODBUS_ASCII})
    {
        m_peer.m_Handler = [framing](const OPeerRequest& r) -> std::optional<OPeerReply>
        {
            // Every request gets exception 2 from the unit it named.
            const std::vector<uint8_t> body = {r.m_nUnit, uint8_t(r.m_nFunction | 0x80), 0x02};
            return OPeerReply{
                framing == MODBUS_ASCII ? OTestPeer::Ascii(body) : OTestPeer::Rtu(body), -1};
        };
        m_peer.Start();
        OpenLine(framing);
        m_peer.ClearRequests();
        m_ui.m_connectAnswers = {CONNECT_OFFLINE};
        // Counted before the read, because the loop reuses the fixture's dialog list.
        const size_t shown = Dialogs().size();
        EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
        EXPECT_EQ(m_peer.RequestCount(), 1u);
        ASSERT_EQ(Dialogs().size(), shown + 1);
        EXPECT_EQ(Dialogs().back().m_strText,
                  "The VORN refused the request: exception 2 (illegal data address).\nYou may "
                  "retry the connection or work offline.");
        // An exception is no line error, so the dialog carries code 0.
        EXPECT_EQ(Dialogs().back().m_nLastError, 0);

        // Reopened, because the Offline answer above closed the line.
        OpenLine(framing);
        m_peer.ClearRequests();
        const uint8_t data[] = {0x00, 0x01};
        EXPECT_FALSE(g_Modbus.WriteReg(TestUnit(), kEeprom, data, 1));
        EXPECT_EQ(m_peer.RequestCount(), 1u);
        EXPECT_EQ(g_Modbus.LastException(), 2);
        g_Modbus.Disconnect();
    }
}

// A click (the abort countdown) stops a read at the next transaction, not
// after the remaining attempts.
TEST_F(OModbusMasterTest, AbortCountdownGivesUpWithoutDialogAndLeavesTheState)
{
    AlwaysSilent();
    OpenLine(MODBUS_RTU);
    // Set before the loop and never cleared, so both states see the countdown.
    g_App.SetAbortCount(3);
    for (int state : {CONN_ONLINE, CONN_CONNECTING})
    {
        m_peer.ClearRequests();
        TestUnit().m_nConnState = state;
        EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
        EXPECT_TRUE(Dialogs().empty());
        // One request, no dialog, the unit's state kept and the line still connected.
        EXPECT_EQ(m_peer.RequestCount(), 1u);
        EXPECT_EQ(TestUnit().m_nConnState.load(), state);
        EXPECT_EQ(g_Modbus.m_bConnected.load(), 1);
    }
}

TEST_F(OModbusMasterTest, ReadRangeWithUnsupportedEntriesSkipsTheirBytes)
{
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 250;
    m_peer.m_Images.m_Config.m_IO.m_nPulseSource[0] = 3;
    m_peer.m_Images.m_Config.m_IO.m_nPulseSource[1] = 2;
    m_peer.Start();
    OpenLine(MODBUS_ASCII);
    TestUnit().Images().m_Config.m_General.m_nFirmwareRevision = 250;
    // A marker value that a decode of the unsupported entry would overwrite.
    TestUnit().Images().m_Config.m_IO.m_nPulseMode[0] = 1;
    EXPECT_TRUE(g_Modbus.ReadRegisters(TestUnit(), 1251, 12));
    // 20 bytes, as in the framing test for 1251/12 at revision 250.
    EXPECT_EQ(g_Modbus.GetByteCount(), 20);
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_nPulseSource[0], 3u);
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_nPulseSource[1], 2u);
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_nPulseMode[0], 1u); // untouched
}

TEST_F(OModbusMasterTest, WriteOnlyEntryInAReadRangeIsNotDecoded)
{
    // The peer holds a requested code and a security id in the range 1040/4.
    std::snprintf(m_peer.m_Images.m_Config.m_Security.m_szRequestedCode, 7, "SECRET");
    std::snprintf(m_peer.m_Images.m_Config.m_Security.m_szSecurityId, 25, "PID-0042");
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    EXPECT_TRUE(g_Modbus.ReadRegisters(TestUnit(), 1040, 4));
    // The requested code stays empty, so the entry the test calls write-only is skipped on read,
    // while the security id next to it is decoded.
    EXPECT_STREQ(TestUnit().Images().m_Config.m_Security.m_szRequestedCode, "");
    EXPECT_STREQ(TestUnit().Images().m_Config.m_Security.m_szSecurityId, "PID-0042");
}

// ---- WriteRegisters
// ------------------------------------------------------------------------------

TEST_F(OModbusMasterTest, WriteRegistersEncodesFromTheImages)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    // The value in the test unit's images is what the write sends.
    TestUnit().Images().m_PresentValues.m_nEepromState = 1;
    TestUnit().m_nConnState = CONN_OFFLINE;
    EXPECT_TRUE(g_Modbus.WriteRegisters(TestUnit(), kEeprom, 1));
    ASSERT_EQ(m_peer.RequestCount(), 1u);
    EXPECT_EQ(HexText(m_peer.Requests()[0].m_Data), "00 01");
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
}

TEST_F(OModbusMasterTest, WriteRegistersShowsTheDialogEveryTimeUntilSuccess)
{
    // Eight silent requests make two rounds of four failed attempts, each round followed by a
    // dialog answered Retry; the ninth request is answered.
    SilentFor(8);
    OpenLine(MODBUS_RTU);
    m_ui.m_connectAnswers = {CONNECT_RETRY, CONNECT_RETRY};
    EXPECT_TRUE(g_Modbus.WriteRegisters(TestUnit(), kEeprom, 1));
    ASSERT_EQ(Dialogs().size(), 2u);
    EXPECT_EQ(Dialogs()[0].m_strText,
              "VORN write operation failed.\nYou may retry the connection or work offline.");
    // Traced once per Retry, so twice.
    EXPECT_EQ(CountTraced("Id = 1\n"), 2);
    EXPECT_EQ(m_peer.RequestCount(), 9u);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
}

TEST_F(OModbusMasterTest, WriteRegistersShowsTheDialogEvenWhenNotConnected)
{
    AlwaysSilent();
    // Opened directly, not through EnsureOpen, so the line does not count as connected; a write
    // still shows its dialog.
    ASSERT_TRUE(g_Modbus.Open(2, 9600, 8, 0, 0));
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    TestUnit().m_nConnState = CONN_ONLINE;
    // The countdown does not stop the write's dialog either.
    g_App.SetAbortCount(3);
    EXPECT_FALSE(g_Modbus.WriteRegisters(TestUnit(), kEeprom, 1));
    EXPECT_EQ(Dialogs().size(), 1u); // answered Offline
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
}

// ---- groups
// --------------------------------------------------------------------------------------

TEST_F(OModbusMasterTest, PresentValuesPollIsTwoRequests)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    EXPECT_TRUE(g_Modbus.ReadGroup(TestUnit(), RC_PRESENT));
    // GetByteCount reports the last request, 5339/9, which is worth 20 bytes.
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"5050/288", "5339/9"}));
    EXPECT_EQ(g_Modbus.GetByteCount(), 20);
}

TEST_F(OModbusMasterTest, PresentValuesPollBelowFirmware300ReadsTwelveBytesAtTheEnd)
{
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 250;
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    TestUnit().Images().m_Config.m_General.m_nFirmwareRevision = 250;
    EXPECT_TRUE(g_Modbus.ReadGroup(TestUnit(), RC_PRESENT));
    // Below revision 300 the last range shrinks to 5339/5, worth 12 bytes.
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"5050/288", "5339/5"}));
    EXPECT_EQ(g_Modbus.GetByteCount(), 12);
}

// The counted bytes (entries of the mask a walk counts) of [first, last].
int CountedBytes(int mask, int first, int last, bool everyEntry)
{
    int sum = 0;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& d = ORegisterMap::Entry(i);
        if (d.m_nAddress >= first && d.m_nAddress <= last && (d.m_nCategory & mask) &&
            (everyEntry || ORegisterMap::IsSupported(d, TestUnit().Images())))
            sum += d.m_nSize;
    }
    return sum;
}

// The size of the last counted entry at or below `last`.
int LastEntrySize(int mask, int last)
{
    int size = 0;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& d = ORegisterMap::Entry(i);
        if (d.m_nAddress <= last && (d.m_nCategory & mask))
            size = d.m_nSize;
    }
    return size;
}

TEST_F(OModbusMasterTest, ConfigurationIsReadInTwelveBlocks)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    ORecordingProgress progress;
    EXPECT_TRUE(g_Modbus.ReadGroup(TestUnit(), RC_CONFIG, &progress));
    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(Ranges().front(), "1101/227");
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const OPeerRequest& r = requests[k];
        // The last register address of the block.
        const int last = r.m_nStart + r.m_nCount - 1;
        const int counted = CountedBytes(RC_CONFIG, r.m_nStart, last, false);
        EXPECT_LT(ORegisterMap::ByteCountFor(r.m_nStart, r.m_nCount, TestUnit().Images()), 256);
        // Without its last entry, no block holds more than 210 counted bytes.
        EXPECT_LE(counted - LastEntrySize(RC_CONFIG, last), 210) << r.m_nStart;
        if (k + 1 < requests.size())
        {
            // Every block but the last goes past 210, so a block closes with the entry that takes
            // it over the threshold.
            EXPECT_GT(counted, 210) << r.m_nStart;
        }
        if (k > 0)
        {
            const OPeerRequest& p = requests[k - 1];
            // Blocks rise and do not overlap.
            EXPECT_GT(r.m_nStart, p.m_nStart + p.m_nCount - 1);
        }
    }
    // At 1325 the first block holds exactly 210 bytes: it stays open, and
    // the next entry (1327) closes it.
    EXPECT_EQ(CountedBytes(RC_CONFIG, 1101, 1325, false), 210);
    // The first block ends at 1327, one entry past the exact 210 bytes reached at 1325.
    EXPECT_EQ(requests[0].m_nStart + requests[0].m_nCount - 1, 1327);
    // The progress follows the table index; the last configuration entry is 558.
    ASSERT_FALSE(progress.m_positions.empty());
    // The progress reports the table index, whose last configuration entry is 558.
    EXPECT_EQ(progress.m_positions.back(), 558);
}

TEST(OBlockSplitterTest, GroupOfExactly210BytesIsOneBlock)
{
    // Five 40-byte entries and a 10-byte one: exactly 210 bytes.
    OBlockSplitter block(OModbusMaster::kReadBlockBytes);
    // 5 × 40 + 10 = 210 bytes. Reaching the threshold exactly does not fill the block; only
    // passing it does.
    const int sizes[] = {40, 40, 40, 40, 40, 10};
    int address = 2000;
    for (int size : sizes)
    {
        block.Add(address, size);
        EXPECT_FALSE(block.IsFull()) << address;
        // Moves on by the entry's registers: 40 bytes are 20 registers, so the entries start at
        // 2000, 2020 and so on up to 2100, and address ends at 2105.
        address += (size + 1) / 2;
    }
    ASSERT_TRUE(block.HasOpenBlock());
    EXPECT_EQ(block.Bytes(), 210);
    EXPECT_EQ(block.Start(), 2000);
    EXPECT_EQ(block.Count(), 2100 - 2000 + 1); // the last entry starts at 2100
    // One more entry closes the block with it.
    block.Add(address, 2);
    EXPECT_TRUE(block.IsFull());
    // 212 bytes fill the block, and its count reaches 2105: 106 registers.
    EXPECT_EQ(block.Count(), address - 2000 + 1);
    block.Reset();
    EXPECT_FALSE(block.HasOpenBlock());
    EXPECT_FALSE(block.IsFull());
}

TEST(OBlockSplitterTest, WriteThresholdIs200)
{
    OBlockSplitter block(OModbusMaster::kWriteBlockBytes);
    // Exactly 200 bytes leaves a write block open; 202 closes it.
    block.Add(1000, 200);
    EXPECT_FALSE(block.IsFull());
    block.Add(1100, 2);
    EXPECT_TRUE(block.IsFull());
}

TEST_F(OModbusMasterTest, ConfigurationIsWrittenInThirteenBlocks)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    ORecordingProgress progress;
    EXPECT_TRUE(g_Modbus.WriteGroup(TestUnit(), RC_CONFIG, &progress));
    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 13u);
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const OPeerRequest& r = requests[k];
        const int last = r.m_nStart + r.m_nCount - 1;
        const int counted = CountedBytes(RC_CONFIG, r.m_nStart, last, true);
        // Every block is a function-16 write, with as many data bytes as its byte count says.
        EXPECT_EQ(r.m_nFunction, 16);
        EXPECT_EQ(static_cast<int>(r.m_Data.size()), r.m_nByteCount);
        EXPECT_LT(r.m_nByteCount, 256);
        // The write walk counts every entry against the 200-byte threshold.
        EXPECT_LE(counted - LastEntrySize(RC_CONFIG, last), 200);
        if (k + 1 < requests.size())
        {
            EXPECT_GT(counted, 200);
        }
    }
    EXPECT_EQ(Ranges().front(), "1101/211");
    EXPECT_EQ(Ranges().back(), "5057/12");
    EXPECT_EQ(progress.m_positions.back(), 558);
}

TEST_F(OModbusMasterTest, FirmwareGatingInBothWalks)
{
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 250;
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    TestUnit().Images().m_Config.m_General.m_nFirmwareRevision = 250;

    // Writing counts every entry for the boundaries, but sends only the
    // supported ones: the first block carries 4 bytes fewer than it counted.
    EXPECT_TRUE(g_Modbus.WriteGroup(TestUnit(), RC_CONFIG));
    auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 13u);
    EXPECT_EQ(Ranges().front(), "1101/211");
    // The first write block counts 202 bytes at revision 250 but sends 198, leaving out the 4
    // bytes of entries the revision does not support.
    EXPECT_EQ(CountedBytes(RC_CONFIG, 1101, 1311, true), 202);
    EXPECT_EQ(requests[0].m_nByteCount, 198);

    // Reading counts only the supported entries.
    m_peer.ClearRequests();
    EXPECT_TRUE(g_Modbus.ReadGroup(TestUnit(), RC_CONFIG));
    requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 12u);
    // The read walk counts only supported entries, so at revision 250 its first block reaches
    // 1101/229 instead of 1101/227.
    EXPECT_EQ(Ranges().front(), "1101/229");
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, 250);
}

TEST_F(OModbusMasterTest, ReadGroupStopsAtTheFirstFailedBlock)
{
    OpenLine(MODBUS_RTU);
    HeardFrom();
    AlwaysSilent();
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    EXPECT_FALSE(g_Modbus.ReadGroup(TestUnit(), RC_CONFIG));
    // The first block's four attempts fail and no later block is asked.
    EXPECT_EQ(m_peer.RequestCount(), 4u);
    for (const std::string& r : Ranges())
        EXPECT_EQ(r, "1101/227");
}

// ---- EnsureOpen, Disconnect
// ----------------------------------------------------------------------

TEST_F(OModbusMasterTest, EnsureOpenAppliesTheFramingRules)
{
    m_peer.Start();
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    g_CommSettings.m_nParity = OParity::Even;
    g_CommSettings.m_nDataBits = 7;
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    // RTU forces parity None and 8 data bits into the settings.
    EXPECT_EQ(g_CommSettings.m_nParity, OParity::None);
    EXPECT_EQ(g_CommSettings.m_nDataBits, 8);
    EXPECT_EQ(g_Modbus.GetDataBits(), 8);
    EXPECT_EQ(g_Modbus.GetPort(), 2);
    EXPECT_EQ(g_Modbus.GetBaud(), 19200);
    g_Modbus.Disconnect();

    g_CommSettings.m_nModbusType = MODBUS_ASCII;
    g_CommSettings.m_nParity = OParity::None;
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    // ASCII with no parity uses 8 data bits; with Odd parity it uses 7, and the port reports
    // parity 1.
    EXPECT_EQ(g_CommSettings.m_nDataBits, 8);
    EXPECT_EQ(g_Modbus.GetDataBits(), 8);
    g_Modbus.Disconnect();

    g_CommSettings.m_nParity = OParity::Odd;
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    EXPECT_EQ(g_Modbus.GetDataBits(), 7);
    EXPECT_EQ(g_Modbus.GetParity(), 1);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(OModbusMasterTest, EnsureOpenOnAMissingDeviceOfflineEndsIt)
{
    g_Modbus.SetDeviceOverride("/dev/nonexistent-vorn-port");
    TestUnit().m_nConnState = CONN_CONNECTING;
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    // The open fails on the missing device, and the Offline answer ends it with ENOENT in the
    // dialog and the unit offline.
    EXPECT_FALSE(g_Modbus.EnsureOpen(TestUnit()));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].m_strText,
              "The communications port does not exist.\nYou may retry the connection or work "
              "offline.");
    EXPECT_EQ(Dialogs()[0].m_nLastError, ENOENT);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 0);
}

TEST_F(OModbusMasterTest, EnsureOpenRetriesUntilThePortOpens)
{
    g_Modbus.SetDeviceOverride("/dev/nonexistent-vorn-port");
    int shown = 0;
    // Before the second answer the device appears: the first Retry still fails, the second opens
    // the port.
    m_ui.m_pfnBeforeConnectAnswer = [&]
    {
        if (++shown == 2)
            g_Modbus.SetDeviceOverride(m_pty.SlavePath()); // plugged in
    };
    m_ui.m_connectAnswers = {CONNECT_RETRY, CONNECT_RETRY, CONNECT_OFFLINE};
    EXPECT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    EXPECT_EQ(Dialogs().size(), 2u);
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 1);
    EXPECT_TRUE(g_Modbus.IsOpen());
    // Connected: a second call does not reopen.
    EXPECT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    EXPECT_EQ(Dialogs().size(), 2u);
}

TEST_F(OModbusMasterTest, DisconnectClosesAndGoesOffline)
{
    OpenLine(MODBUS_RTU);
    g_App.SetConnState(CONN_ONLINE);
    g_Modbus.SetRtsMode(ORtsMode::On);
    const int refreshes = m_ui.m_nStatusRefreshes;
    // Closing through the base class still disconnects the line: it goes offline, the RTS mode
    // returns to Toggle, and the status is refreshed once.
    g_Modbus.Close(); // through the base class's virtual
    EXPECT_FALSE(g_Modbus.IsOpen());
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 0);
    EXPECT_EQ(g_App.ConnState(), CONN_OFFLINE); // the line's, outside any unit's call
    EXPECT_EQ(g_Modbus.GetRtsMode(), ORtsMode::Toggle);
    EXPECT_EQ(m_ui.m_nStatusRefreshes, refreshes + 1);
}

// ---- VerifyConnection and Connect
// ----------------------------------------------------------------

TEST_F(OModbusMasterTest, ConnectGoesOnlineWhenTheUnitAnswers)
{
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 300;
    m_peer.Start();
    g_CommSettings.m_nModbusType = MODBUS_ASCII;
    const int64_t start = m_clock.NowMs();
    EXPECT_TRUE(g_App.Connect(TestUnit()));
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, 300);
    // Connect's first check costs no virtual time.
    EXPECT_EQ(m_clock.NowMs() - start, 0); // the first check goes at once
    EXPECT_GE(m_ui.m_nStatusRefreshes, 2);
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(OModbusMasterTest, ConnectOfflineWhenTheUnitIsSilent)
{
    AlwaysSilent();
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    // A silent unit shows the read-failed dialog; the Offline answer makes Connect fail.
    EXPECT_FALSE(g_App.Connect(TestUnit()));
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].m_strText, kMsgReadFailed);
}

TEST_F(OModbusMasterTest, VerifyConnectionRetryThenSuccess)
{
    OpenLine(MODBUS_RTU);
    HeardFrom();
    SilentFor(4);
    TestUnit().m_nConnState = CONN_CONNECTING;
    m_ui.m_connectAnswers = {CONNECT_RETRY};
    // VerifyConnection retries like ReadRegisters: four silent attempts, a Retry, then an answer.
    EXPECT_TRUE(g_Modbus.VerifyConnection(TestUnit()));
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
    EXPECT_EQ(Dialogs().size(), 1u);
}

TEST_F(OModbusMasterTest, VerifyConnectionShowsItsOwnMessageWhenReadsGaveUp)
{
    AlwaysSilent();
    OpenLine(MODBUS_RTU);
    TestUnit().m_nConnState = CONN_CONNECTING;
    // The countdown makes the reads fail without their dialog, so VerifyConnection shows its own
    // message, which offers Auto Connect as well.
    g_App.SetAbortCount(3); // the reads give up without their dialog
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    EXPECT_FALSE(g_Modbus.VerifyConnection(TestUnit()));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].m_strText,
              "The connection failed with the configuration parameters.\nYou may retry the "
              "connection, try Auto Connect, or work offline.");
    EXPECT_EQ(m_peer.RequestCount(), 1u); // the abort ends the check at once
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
}

// ---- AutoConnect
// ---------------------------------------------------------------------------------

TEST_F(OModbusMasterTest, AutoConnectFindsAnRtuUnitAt9600WithAddress7AtStep4)
{
    m_peer.m_nAddress = 7;
    m_peer.m_bAnswerAscii = false;
    m_peer.m_nRequiredSpeed = B9600;
    m_peer.Start();
    // Steps 1 to 3 go at 19200 baud, as RTU 8 None, ASCII 7 Odd and ASCII 7 Even; step 4 is RTU at
    // 9600, where the unit answers.
    EXPECT_TRUE(g_Modbus.AutoConnect());

    EXPECT_EQ(g_CommSettings.m_nModbusType, OFraming::Rtu);
    EXPECT_EQ(g_CommSettings.m_nBaudIndex, 3);
    EXPECT_EQ(g_CommSettings.m_nDataBits, 8);
    EXPECT_EQ(g_CommSettings.m_nParity, OParity::None);
    // Each scan request asks address 0, and the reply's address 7 is taken into the settings.
    EXPECT_EQ(g_CommSettings.m_nUnitId, 7);
    EXPECT_EQ(g_App.ConnState(), CONN_ONLINE); // the line's: no unit's call asked for the scan
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 1);
    EXPECT_TRUE(g_Modbus.IsOpen());

    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const speed_t speeds[] = {B19200, B19200, B19200, B9600};
    const bool ascii[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(requests[i].m_nSpeed, speeds[i]) << i;
        EXPECT_EQ(requests[i].m_bAscii, ascii[i]) << i;
        EXPECT_EQ(requests[i].m_nUnit, 0) << i;
        EXPECT_EQ(requests[i].m_nStart, kFirmware);
    }
    const auto status = m_ui.ShownOfKind("status");
    // Four step texts, then an empty text that clears the status.
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(status[0].m_strText, "Trying RTU Mode, Com2: 19200 baud- 8 Data Bits - None Parity");
    EXPECT_EQ(status[1].m_strText, "Trying ASCII Mode, Com2: 19200 baud- 7 Data Bits - Odd Parity");
    EXPECT_EQ(status[2].m_strText,
              "Trying ASCII Mode, Com2: 19200 baud- 7 Data Bits - Even Parity");
    EXPECT_EQ(status[3].m_strText, "Trying RTU Mode, Com2: 9600 baud- 8 Data Bits - None Parity");
    EXPECT_EQ(status[4].m_strText, "");

    // The settings found were saved.
    EXPECT_EQ(Stored("Unit ID"), "7");
    // RTU is stored as framing 0 and 9600 baud as baud index 3.
    EXPECT_EQ(Stored("Modbus Type"), "0");
    EXPECT_EQ(Stored("Baud Rate"), "3");
    EXPECT_EQ(Stored("Parity"), "0");
    EXPECT_EQ(Stored("Data Bits"), "8");
    EXPECT_TRUE(m_ui.ShownOfKind("message").empty());
}

// How long the search takes on the virtual clock: a unit at the first, the
// fourth and the last step, and a line where nothing answers.
TEST_F(OModbusMasterTest, AutoConnectTimings)
{
    struct Case
    {
        const char* name;
        bool ascii;
        speed_t speed;
        int64_t limitMs;
    };
    // Upper limits in virtual milliseconds: a unit found at step 1, at step 4, at the last steps,
    // and no unit at all.
    const Case cases[] = {{"step 1", false, B19200, 1000},
                          {"step 4", false, B9600, 5000},
                          {"ASCII at 1200 (the last steps)", true, B1200, 5000},
                          {"nobody", false, 0, 15000}};
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        g_Modbus.Disconnect();
        // Each case starts from default settings on a closed line.
        g_CommSettings = OCommSettings{};
        m_peer.m_nAddress = 7;
        m_peer.m_bAnswerAscii = t.ascii;
        m_peer.m_bAnswerRtu = !t.ascii;
        if (t.speed == 0)
            AlwaysSilent();
        else
            m_peer.m_Handler = nullptr;
        m_peer.m_nRequiredSpeed = t.speed;
        m_peer.Start();
        const int64_t start = m_clock.NowMs();
        EXPECT_EQ(g_Modbus.AutoConnect(), t.speed != 0);
        EXPECT_LT(m_clock.NowMs() - start, t.limitMs);
    }
}

// A click while the search runs ends it at the next step.
TEST_F(OModbusMasterTest, AutoConnectStopsOnAClick)
{
    AlwaysSilent();
    m_peer.Start();
    // The click comes with the step 4 status (9600 baud), so that step still sends its request and
    // the scan stops after it.
    m_ui.m_pfnOnStatus = [](const std::string& text)
    {
        if (text.find("Com2: 9600") != std::string::npos)
            g_App.SetAbortCount(3);
    };
    EXPECT_FALSE(g_Modbus.AutoConnect());
    EXPECT_EQ(m_peer.RequestCount(), 4u); // steps 1 to 4 were tried, 5 to 15 not
}

TEST_F(OModbusMasterTest, AutoConnectThatFindsNothingLeavesTheSettingsAsTheyWere)
{
    AlwaysSilent();
    m_clock.SetPeer(nullptr); // nobody will ever answer: no real waiting at all
    g_CommSettings.m_nUnitId = 12;
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    g_CommSettings.m_nBaudIndex = 3;
    g_CommSettings.m_nParity = OParity::None;
    g_CommSettings.m_nDataBits = 8;
    const OCommSettings before = g_CommSettings;
    EXPECT_FALSE(g_Modbus.AutoConnect());
    const auto status = m_ui.ShownOfKind("status");
    // Fifteen step texts and the final empty one; the last step is ASCII at 1200 baud, 7 data
    // bits, Even parity.
    ASSERT_EQ(status.size(), 16u);
    EXPECT_EQ(status[14].m_strText,
              "Trying ASCII Mode, Com2: 1200 baud- 7 Data Bits - Even Parity");
    EXPECT_EQ(status[15].m_strText, "");
    const auto messages = m_ui.ShownOfKind("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_strText, "Auto connect could not locate the VORN!");
    // A failed scan leaves the settings unchanged and stores nothing.
    EXPECT_EQ(g_CommSettings, before);
    EXPECT_EQ(g_App.ConnState(), CONN_OFFLINE);
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 0);
    EXPECT_FALSE(g_Modbus.IsOpen());
    EXPECT_TRUE(m_store.m_values.empty());
}

TEST_F(OModbusMasterTest, AutoConnectButtonScansAndThenRetries)
{
    m_peer.m_nAddress = 7;
    m_peer.m_bAnswerAscii = false;
    m_peer.m_nRequiredSpeed = B9600;
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    g_Modbus.Disconnect();
    // Baud index 4 does not match the unit's 9600, so the read fails and the dialog is answered
    // Auto.
    g_CommSettings.m_nBaudIndex = 4; // wrong speed: the unit stays silent
    g_CommSettings.m_nUnitId = 7;    // the session's unit; the scan keeps it
    ASSERT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    TestUnit().m_nConnState = CONN_ONLINE;
    g_App.SetAllowAutoConnect(1);
    m_ui.m_connectAnswers = {CONNECT_AUTO};
    EXPECT_TRUE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_TRUE(Dialogs()[0].m_bAllowAuto);
    EXPECT_EQ(g_CommSettings.m_nUnitId, 7);
    EXPECT_EQ(g_CommSettings.m_nModbusType, OFraming::Rtu);
    // The scan sets baud index 3 (9600) and keeps the unit id 7, and the retried read succeeds.
    EXPECT_EQ(g_CommSettings.m_nBaudIndex, 3);
    EXPECT_EQ(Stored("Unit ID"), "7");
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
}

// The same from a unit's session (a document's poll): the scan asks unit 0
// as always, the retry goes to the session's unit and reads into its images;
// the program's address, state and images stay as they were.
TEST_F(OModbusMasterTest, AutoConnectButtonDuringASessionsReadLeavesTheProgramAlone)
{
    m_peer.m_nAddress = 7;
    m_peer.m_bAnswerAscii = false;
    m_peer.m_nRequiredSpeed = B9600;
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 275;
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    g_Modbus.Disconnect();
    g_CommSettings.m_nBaudIndex = 4; // wrong speed: the unit stays silent
    g_CommSettings.m_nUnitId = 3;
    // A session for unit 7 while the program's settings name unit 3.
    OUnitSession unit(7);
    ASSERT_TRUE(g_Modbus.EnsureOpen(unit));
    unit.m_nConnState = CONN_ONLINE;
    TestUnit().m_nConnState = CONN_OFFLINE;
    g_App.SetAllowAutoConnect(1);
    m_ui.m_connectAnswers = {CONNECT_AUTO};
    const int16_t programFirmware = TestUnit().Images().m_Config.m_General.m_nFirmwareRevision;

    EXPECT_TRUE(g_Modbus.ReadRegisters(unit, kFirmware, 1));
    ASSERT_EQ(Dialogs().size(), 1u);
    // The retry reads into the session's images and marks the session online.
    EXPECT_EQ(unit.Images().m_Config.m_General.m_nFirmwareRevision, 275);
    EXPECT_EQ(unit.m_nConnState.load(), CONN_ONLINE);
    EXPECT_EQ(unit.m_iPcUnitId.load(), 7);
    EXPECT_EQ(g_CommSettings.m_nUnitId, 3);
    // The speed the scan found stays on the line; the program's unit id, state and images are
    // unchanged.
    EXPECT_EQ(g_CommSettings.m_nBaudIndex, 3); // the line keeps the speed found
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, programFirmware);
    const auto requests = m_peer.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().m_nUnit, 7);
    int scanned = 0;
    for (const auto& r : requests)
        scanned += r.m_nUnit == 0 ? 1 : 0;
    EXPECT_EQ(scanned, 4); // steps 1 to 4, the fourth at 9600 baud
}

TEST_F(OModbusMasterTest, AutoConnectButtonInEnsureOpenReopensWithTheSettingsFound)
{
    m_peer.m_nAddress = 7;
    m_peer.m_bAnswerAscii = false;
    m_peer.m_nRequiredSpeed = B9600;
    m_peer.Start();
    g_Modbus.SetDeviceOverride("/dev/nonexistent-vorn-port");
    // The device appears before the Auto answer; the scan then reopens the port at 9600 baud with
    // 8 data bits.
    m_ui.m_pfnBeforeConnectAnswer = [&] { g_Modbus.SetDeviceOverride(m_pty.SlavePath()); };
    g_App.SetAllowAutoConnect(1);
    m_ui.m_connectAnswers = {CONNECT_AUTO};
    g_CommSettings.m_nUnitId = 7; // the session's unit; the scan keeps it
    EXPECT_TRUE(g_Modbus.EnsureOpen(TestUnit()));
    EXPECT_EQ(g_Modbus.GetBaud(), 9600);
    EXPECT_EQ(g_Modbus.GetDataBits(), 8);
    uint8_t buf[4];
    EXPECT_TRUE(g_Modbus.ReadReg(TestUnit(), kFirmware, buf, 1));
}

// ---- a vanished device
// -----------------------------------------------------------------------------

TEST_F(OModbusMasterTest, UnpluggedAdapterGoesOfflineThroughTheDialog)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    ASSERT_TRUE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    m_peer.Stop();
    m_pty.Close(); // unplugged
    m_clock.SetPeer(nullptr);

    m_ui.m_connectAnswers = {CONNECT_RETRY, CONNECT_OFFLINE};
    EXPECT_FALSE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    const auto dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].m_strText, kMsgReadFailed);
    // The first dialog carries the errno the closed pseudo-terminal gave: one of EIO, ENXIO or
    // ENODEV.
    EXPECT_TRUE(dialogs[0].m_nLastError == EIO || dialogs[0].m_nLastError == ENXIO ||
                dialogs[0].m_nLastError == ENODEV)
        << dialogs[0].m_nLastError;
    // Retry tried to reopen the missing device and led to the no-device dialog, which was answered
    // Offline.
    EXPECT_EQ(dialogs[1].m_strText, kMsgNoDevice); // Retry tried to reopen it
    EXPECT_NE(dialogs[1].m_nLastError, 0);
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 0);
    EXPECT_FALSE(g_Modbus.IsOpen());
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
}

TEST_F(OModbusMasterTest, RepluggedAdapterIsReopenedOnRetry)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    m_peer.Stop();
    m_pty.Close();
    m_clock.SetPeer(nullptr);

    OPseudoTerminal replugged;
    OTestPeer peer2(replugged);
    m_ui.m_pfnBeforeConnectAnswer = [&]
    {
        // On the Retry answer a new pseudo-terminal and peer appear, and the clock and the
        // fixture's listening follow the new peer.
        ASSERT_TRUE(replugged.Create());
        g_Modbus.SetDeviceOverride(replugged.SlavePath());
        m_clock.SetPeer(&peer2);
        ListenFrom(peer2);
        peer2.Start();
    };
    m_ui.m_connectAnswers = {CONNECT_RETRY};
    EXPECT_TRUE(g_Modbus.ReadRegisters(TestUnit(), kFirmware, 1));
    EXPECT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(g_Modbus.m_bConnected.load(), 1);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
    // The retried read reached only the new peer, with one request.
    EXPECT_EQ(peer2.RequestCount(), 1u);
    g_Modbus.Disconnect();
    peer2.Stop();
    // Restores the clock to the fixture's own peer.
    m_clock.SetPeer(&m_peer);
}

TEST(OModbusMasterTable, AutoConnectTableHasFifteenStepsAndAnEnd)
{
    int steps = 0;
    // The table ends at the entry whose framing is 2; the scan steps come before it.
    while (kAutoConnectTable[steps].m_nFraming != 2)
        ++steps;
    EXPECT_EQ(steps, 15);
    EXPECT_EQ(kAutoConnectTable[3].m_nFraming, 0);
    EXPECT_EQ(kAutoConnectTable[3].m_nBaudIndex, 3);
    EXPECT_EQ(kAutoConnectTable[14].m_nBaudIndex, 0);
    // Index 3 is step 4: RTU (framing 0) at baud index 3, 9600 baud. Index 14 is the last step:
    // baud index 0 and parity 2, the 1200 baud Even-parity step in the status texts.
    EXPECT_EQ(kAutoConnectTable[14].m_nParity, 2);
}

} // namespace
