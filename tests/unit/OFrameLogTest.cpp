// The frame log: a read of the firmware revision against the scripted peer,
// whose frames are known to the byte, in RTU and ASCII, with the ways a
// reply goes wrong; and the log file itself.
#include "comm/OFrameLog.h"
#include "ModbusTestPeer.h"
#include "OTestUnit.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own for each test's files.
class OTempDir
{
public:
    OTempDir()
    {
        char pattern[] = "/tmp/vorn-framelog-XXXXXX";
        m_strPath = ::mkdtemp(pattern);
    }
    ~OTempDir() { std::system(("rm -rf '" + m_strPath + "'").c_str()); }
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

struct OFrameCase
{
    const char* m_pszName;
    OFraming m_nFraming;
    std::vector<uint8_t> m_Reply;     // empty: the peer stays silent
    std::vector<std::string> m_Lines; // the frame lines; a line ending in '*' is a prefix
};

// Unit 1, a read of 1101+1; the unit's answer is 300 (0x012C).
const std::vector<OFrameCase> kCases = {
    {"RTU read",
     MODBUS_RTU,
     {0x01, 0x03, 0x02, 0x01, 0x2C, 0xB8, 0x09},
     {"      1000 TX  01 03 04 4D 00 01 15 2D", "      2000 RX  01 03 02 01 2C B8 09"}},
    {"ASCII read",
     MODBUS_ASCII,
     {':', '0', '1', '0', '3', '0', '2', '0', '1', '2', 'C', 'C', 'D', '\r', '\n'},
     {"      1000 TX  3A 30 31 30 33 30 34 34 44 30 30 30 31 41 41 0D 0A  "
      "\":0103044D0001AA\\r\\n\"",
      "      2000 RX  3A 30 31 30 33 30 32 30 31 32 43 43 44 0D 0A  \":010302012CCD\\r\\n\""}},
    {"RTU CRC error",
     MODBUS_RTU,
     {0x01, 0x03, 0x02, 0x01, 0x2D, 0xB8, 0x09},
     {"      1000 TX  01 03 04 4D 00 01 15 2D",
      "      2000 RX! 01 03 02 01 2D B8 09  # check error: CRC"}},
    {"ASCII LRC error",
     MODBUS_ASCII,
     {':', '0', '1', '0', '3', '0', '2', '0', '1', '2', 'D', 'C', 'D', '\r', '\n'},
     {"      1000 TX  *", "      2000 RX! 3A 30 31 30 33 30 32 30 31 32 44 43 44 0D 0A  "
                          "\":010302012DCD\\r\\n\"  # check error: LRC"}},
    {"RTU noise before the reply",
     MODBUS_RTU,
     {0xFF, 0x7E, 0x01, 0x03, 0x02, 0x01, 0x2C, 0xB8, 0x09},
     {"      1000 TX  *", "      2000 RX- FF 7E  # discarded: noise before the frame",
      "      3000 RX  01 03 02 01 2C B8 09"}},
    {"RTU refusal",
     MODBUS_RTU,
     {0x01, 0x83, 0x02, 0xC0, 0xF1},
     {"      1000 TX  *", "      2000 RX  01 83 02 C0 F1  # the unit refused the request: "
                          "exception 2 (illegal data address)"}},
    {"RTU no answer", MODBUS_RTU, {}, {"      1000 TX  *", "      2000 TO  # no answer in *"}},
};

class OFrameLogTest : public OModbusFixture
{
protected:
    void TearDown() override
    {
        TestLine().SetFrameObserver(nullptr);
        OModbusFixture::TearDown();
    }
    // A clock that moves 1000 us at every look, so the times say the order.
    static OFrameLog::OMicroClock Ticks()
    {
        auto now = std::make_shared<int64_t>(0);
        return [now] { return (*now)++ * 1000; };
    }
    OTempDir m_dir;
};

TEST_F(OFrameLogTest, EveryFrameOfAReadIsLoggedAsItWentOverTheWire)
{
    for (const OFrameCase& c : kCases)
    {
        SCOPED_TRACE(c.m_pszName);
        const std::vector<uint8_t> reply = c.m_Reply;
        m_peer.m_Handler = [reply](const OPeerRequest&) -> std::optional<OPeerReply>
        {
            if (reply.empty())
                return std::nullopt;
            return OPeerReply{reply};
        };
        m_peer.Start();
        OpenLine(c.m_nFraming);
        const std::string path = m_dir.File(std::string(c.m_pszName) + ".log");
        OFrameLog log(Ticks());
        std::string error;
        ASSERT_TRUE(log.Open(path, "a test\nof the frame log", error)) << error;
        TestLine().SetFrameObserver(&log);
        uint8_t value[2] = {};
        TestLine().ReadReg(TestUnit(), 1101, value, 1);
        TestLine().SetFrameObserver(nullptr);
        TestLine().Disconnect();
        TestLine().ForgetPending();
        log.Close();

        std::istringstream text(ReadAll(path));
        std::string line;
        std::getline(text, line);
        EXPECT_EQ(line, "# a test");
        std::getline(text, line);
        EXPECT_EQ(line, "# of the frame log");
        std::vector<std::string> lines;
        while (std::getline(text, line))
            lines.push_back(line);
        ASSERT_EQ(lines.size(), c.m_Lines.size()) << ReadAll(path);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const std::string& want = c.m_Lines[i];
            if (!want.empty() && want.back() == '*')
                EXPECT_EQ(lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1));
            else
                EXPECT_EQ(lines[i], want);
        }
        EXPECT_EQ(log.Lines(), c.m_Lines.size());
    }
}

TEST_F(OFrameLogTest, TheFileIsAppendedToAndOnlyARegularFileIsUsed)
{
    const std::string path = m_dir.File("frames.log");
    std::string error;
    {
        OFrameLog log(Ticks());
        ASSERT_TRUE(log.Open(path, "first run", error)) << error;
        const uint8_t bytes[] = {0x01, 0x02};
        log.OnFrame(OFrameObserver::OKind::Request, bytes, sizeof bytes, "");
    }
    {
        OFrameLog log(Ticks());
        ASSERT_TRUE(log.Open(path, "second run", error)) << error;
        log.OnFrame(OFrameObserver::OKind::NoAnswer, nullptr, 0, "no answer in 5 ms");
    }
    EXPECT_EQ(ReadAll(path), "# first run\n      1000 TX  01 02\n"
                             "# second run\n      1000 TO  # no answer in 5 ms\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u); // nobody else may write it

    // A named pipe would block the open until someone reads it; a folder
    // cannot be written. Both are refused at once, with the reason.
    const std::string fifo = m_dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OFrameLog log;
    EXPECT_FALSE(log.Open(fifo, "x", error));
    EXPECT_EQ(error, fifo + ": not a regular file");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.Open(m_dir.File(""), "x", error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    // Frames without an open log go nowhere and break nothing.
    log.OnFrame(OFrameObserver::OKind::Request, nullptr, 0, "");
    EXPECT_EQ(log.Lines(), 0u);
}

TEST(OFrameLogFormat, TextIsShownOnlyForFramesOfAsciiText)
{
    using OKind = OFrameObserver::OKind;
    // Starts with ':' but holds a byte outside the text: bytes only.
    const uint8_t rtu[] = {0x3A, 0x03, 0x0D, 0x0A};
    EXPECT_EQ(OFrameLog::FormatLine(5, OKind::Reply, rtu, sizeof rtu, ""),
              "         5 RX  3A 03 0D 0A");
    const uint8_t quote[] = {':', '"', '\\', '\r', '\n'};
    EXPECT_EQ(OFrameLog::FormatLine(12345678901, OKind::Discarded, quote, sizeof quote, "purged"),
              "12345678901 RX- 3A 22 5C 0D 0A  \":\\\"\\\\\\r\\n\"  # discarded: purged");
    EXPECT_EQ(OFrameLog::FormatLine(0, OKind::BadReply, rtu + 1, 1, ""),
              "         0 RX! 03  # check error: incomplete frame");
}

} // namespace
