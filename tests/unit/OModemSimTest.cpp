// The simulated Hayes modem as a state machine over given times: command
// mode with its echo and answers, the dial and its result, the escape with
// its guard times, and the hang-up.
#include "sim/OSimModem.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

class OModemSimTest : public ::testing::Test
{
protected:
    void SetUp() override { Configure(""); }
    void Configure(const std::string& result)
    {
        OSimModem::OOptions options;
        options.m_bEnabled = true;
        options.m_strResult = result;
        options.m_nConnectDelayMs = 500;
        options.m_nGuardMs = 1000;
        m_Modem.SetOptions(options);
        m_Modem.Reset();
    }
    // Types text at time t; returns what the modem answered.
    std::string Type(const std::string& text, int64_t t)
    {
        std::string answer;
        m_Modem.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), t, m_ToUnits,
                     answer);
        return answer;
    }
    std::string Timer(int64_t t)
    {
        std::string answer;
        m_Modem.OnTimer(t, answer);
        return answer;
    }
    // Dials and lets the call come up at time 1000.
    void Connect()
    {
        Type("ate0\r", 0);
        Type("atdt123\r", 500);
        EXPECT_EQ(m_Modem.NextEventMs(), 1000);
        EXPECT_EQ(Timer(1000), "\r\nCONNECT 9600\r\n");
        ASSERT_TRUE(m_Modem.IsOnline());
    }

    OSimModem m_Modem;
    std::vector<uint8_t> m_ToUnits;
};

TEST_F(OModemSimTest, CommandModeEchoesUntilAte0AndAnswersOk)
{
    EXPECT_EQ(Type("\r", 0), "\r"); // an empty line: echo, no answer
    EXPECT_EQ(Type("ate0\r", 10), "ate0\r\r\nOK\r\n");
    EXPECT_FALSE(m_Modem.IsEcho());
    EXPECT_EQ(Type("at&r1\r", 20), "\r\nOK\r\n");
    EXPECT_EQ(Type("ATS0=0 X4\r", 30), "\r\nOK\r\n");
    EXPECT_EQ(Type("hello\r", 40), "");            // not a command
    EXPECT_EQ(Type("+++ATH\r", 50), "\r\nOK\r\n"); // the command starts at "AT"
    EXPECT_EQ(Type("AT!\r", 60), "\r\nERROR\r\n");
    EXPECT_EQ(Type("ATO\r", 70), "\r\nNO CARRIER\r\n"); // no call to return to
    EXPECT_TRUE(m_ToUnits.empty());
}

TEST_F(OModemSimTest, EveryDialEndsWithTheConfiguredWord)
{
    for (const char* word : {"BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE"})
    {
        Configure(word);
        EXPECT_EQ(Type("ate0\ratdt5551234\r", 0), "ate0\r\r\nOK\r\n");
        EXPECT_EQ(Timer(499), "") << word;
        EXPECT_EQ(Timer(500), std::string("\r\n") + word + "\r\n");
        EXPECT_FALSE(m_Modem.IsCallUp());
        EXPECT_EQ(m_Modem.NextEventMs(), -1);
        // Still in command mode.
        EXPECT_EQ(Type("at\r", 600), "\r\nOK\r\n");
    }
    Configure("ERROR");
    EXPECT_EQ(Type("ate0\ratdt5551234\r", 0), "ate0\r\r\nOK\r\n\r\nERROR\r\n"); // at once
}

TEST_F(OModemSimTest, ConnectedLinePassesBytesToTheUnits)
{
    Connect();
    EXPECT_EQ(Type(std::string("\x01\x03\x04\x4D\x00\x01", 6), 1100), "");
    EXPECT_EQ(m_ToUnits.size(), 6u);
}

TEST_F(OModemSimTest, EscapeNeedsAPauseBeforeAndAfterThreePlusSigns)
{
    const struct
    {
        const char* m_pszName;
        std::vector<std::pair<int64_t, std::string>> m_Typed; // time, text
        bool m_bEscapes;
    } cases[] = {
        {"guard times kept", {{2000, "+"}, {2100, "+"}, {2200, "+"}}, true},
        {"no pause before", {{1500, "x"}, {2000, "+++"}}, false},
        {"a fourth plus", {{3000, "++++"}}, false},
        {"data right after", {{3000, "+++"}, {3500, "x"}}, false},
        {"slow plus signs", {{3000, "+"}, {4100, "+"}, {5200, "+"}}, false},
    };
    for (const auto& c : cases)
    {
        Connect();
        const int64_t base = 1000;
        int64_t last = base;
        for (const auto& [t, text] : c.m_Typed)
        {
            Type(text, base + t);
            last = base + t;
        }
        // The pause after: nothing typed for a second.
        const std::string answer = Timer(last + 1000);
        EXPECT_EQ(answer == "\r\nOK\r\n", c.m_bEscapes) << c.m_pszName;
        EXPECT_EQ(!m_Modem.IsOnline(), c.m_bEscapes) << c.m_pszName;
        EXPECT_TRUE(m_Modem.IsCallUp()) << c.m_pszName;
        m_Modem.Reset();
    }
}

TEST_F(OModemSimTest, HangUpAfterTheEscapeEndsTheCallAndAtoReturnsToIt)
{
    Connect();
    Type("+++", 3000);
    EXPECT_EQ(Timer(4000), "\r\nOK\r\n");
    EXPECT_EQ(Type("ATO\r", 4100), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(m_Modem.IsOnline());
    Type("+++", 6000);
    EXPECT_EQ(Timer(7000), "\r\nOK\r\n");
    EXPECT_EQ(Type("atdt1\r", 7100), "\r\nERROR\r\n"); // a call is up
    EXPECT_EQ(Type("ATH\r", 7200), "\r\nOK\r\n");
    EXPECT_FALSE(m_Modem.IsCallUp());
    EXPECT_FALSE(m_Modem.IsOnline());
}

} // namespace
