// The MQTT client against a real Mosquitto broker, seen by mosquitto_sub:
// QoS 0 and 1, retained or not, acknowledgements, the last will when the
// connection is lost and when the client stops, and reconnection after the
// broker was away.
#include "gateway/OMqttClient.h"

#include "MosquittoProcess.h"
#include "TempFolder.h"

#include "MqttStandIn.h"
#include "gateway/OScaledSystemClock.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

namespace
{

class OMqttClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::string(VORN_MOSQUITTO), "") << "install mosquitto (scripts/install-deps.sh)";
        ASSERT_TRUE(m_Broker.Start()) << "mosquitto did not start";
    }

    OMqttClient::OOptions Options() const
    {
        OMqttClient::OOptions o;
        o.m_nPort = m_Broker.Port();
        o.m_strClientId = "vorn-gateway-test";
        o.m_strWillTopic = "vorn/t/gateway/status";
        o.m_strWillPayload = "{\"state\":\"offline\"}";
        o.m_nReconnectMaxSeconds = 2;
        return o;
    }
    // Starts the client and waits for its connection.
    void Connect(OMqttClient& client)
    {
        NoteAcknowledgements(client);
        std::string error;
        ASSERT_TRUE(client.Start(Options(), error)) << error;
        ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
    }
    bool Acked(int64_t tag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_acked.count(tag) > 0;
    }

    // Each acknowledgement's tag and reason code, as the client gives them.
    void NoteAcknowledgements(OMqttClient& client)
    {
        client.SetOnAcknowledged(
            [this](int64_t tag, int reasonCode)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_acked.insert(tag);
                m_reasons[tag] = reasonCode;
            });
    }
    int Reason(int64_t tag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reasons.count(tag) ? m_reasons[tag] : -1;
    }

    OTempFolder m_Dir;
    OMosquittoBroker m_Broker{m_Dir.Path()};
    std::mutex m_mutex;
    std::set<int64_t> m_acked;
    std::map<int64_t, int> m_reasons;
};

TEST_F(OMqttClientTest, MessagesArriveAsPublishedAndQos1IsAcknowledged)
{
    OMqttClient client;
    Connect(client);
    std::string error;
    // The subscriber proves it is listening by receiving a retained message.
    ASSERT_TRUE(client.Publish("vorn/t/ready", "yes", 1, true, 100, error)) << error;
    ASSERT_TRUE(WaitUntil([this] { return Acked(100); }));
    OSubscriber sub(m_Broker.Port(), "vorn/t/#");
    ASSERT_TRUE(sub.WaitFor("vorn/t/ready|1|1|yes"));

    ASSERT_TRUE(client.Publish("vorn/t/rack1/1/values", "{\"v\":1}", 0, false, 1, error));
    for (int64_t ticket = 10; ticket < 15; ++ticket)
        ASSERT_TRUE(client.Publish("vorn/t/rack1/1/batch",
                                   "{\"ticket\":" + std::to_string(ticket) + "}", 1, false, ticket,
                                   error));
    ASSERT_TRUE(
        client.Publish("vorn/t/rack1/1/status", "{\"state\":\"online\"}", 1, true, 2, error));

    ASSERT_TRUE(sub.WaitFor("vorn/t/rack1/1/status|0|1|{\"state\":\"online\"}"));
    const std::vector<std::string> expected = {
        "vorn/t/ready|1|1|yes",
        "vorn/t/rack1/1/values|0|0|{\"v\":1}",
        "vorn/t/rack1/1/batch|0|1|{\"ticket\":10}",
        "vorn/t/rack1/1/batch|0|1|{\"ticket\":11}",
        "vorn/t/rack1/1/batch|0|1|{\"ticket\":12}",
        "vorn/t/rack1/1/batch|0|1|{\"ticket\":13}",
        "vorn/t/rack1/1/batch|0|1|{\"ticket\":14}",
        "vorn/t/rack1/1/status|0|1|{\"state\":\"online\"}", // retain is not set for a live copy
    };
    EXPECT_EQ(sub.Lines(), expected);
    EXPECT_TRUE(WaitUntil(
        [this]
        {
            for (int64_t tag : {2, 10, 11, 12, 13, 14})
                if (!Acked(tag))
                    return false;
            return true;
        }));
    EXPECT_TRUE(WaitUntil([&client] { return client.InFlight() == 0; }));

    // A late subscriber gets the retained status, marked retained.
    OSubscriber late(m_Broker.Port(), "vorn/t/rack1/1/status");
    EXPECT_TRUE(late.WaitFor("vorn/t/rack1/1/status|1|1|{\"state\":\"online\"}"));
}

TEST_F(OMqttClientTest, TheLastWillIsPublishedWhenTheConnectionIsLost)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(ready[0]);
        OMqttClient client;
        std::string error;
        if (!client.Start(Options(), error))
            ::_exit(2);
        if (!WaitUntil([&client] { return client.IsConnected(); }))
            ::_exit(3);
        if (!client.Publish("vorn/t/gateway/status", "{\"state\":\"online\"}", 1, true, 1, error) ||
            !WaitUntil([&client] { return client.InFlight() == 0; }))
            ::_exit(4);
        const char done = 'x';
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(5);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    const ssize_t n = ::read(ready[0], &done, 1);
    ::close(ready[0]);
    OSubscriber sub(m_Broker.Port(), "vorn/t/gateway/status");
    if (n == 1)
    {
        EXPECT_TRUE(sub.WaitFor("{\"state\":\"online\"}"));
    }
    pid_t killed = child;
    EndProcess(killed, SIGKILL); // no goodbye: the broker speaks the will
    ASSERT_EQ(n, 1) << "the child did not connect and publish";
    EXPECT_TRUE(sub.WaitFor("vorn/t/gateway/status|0|1|{\"state\":\"offline\"}"));
    OSubscriber late(m_Broker.Port(), "vorn/t/gateway/status");
    EXPECT_TRUE(late.WaitFor("vorn/t/gateway/status|1|1|{\"state\":\"offline\"}"));
}

TEST_F(OMqttClientTest, AClientThatStopsLeavesItsWillBehindToo)
{
    OMqttClient client;
    Connect(client);
    std::string error;
    ASSERT_TRUE(
        client.Publish("vorn/t/gateway/status", "{\"state\":\"online\"}", 1, true, 1, error));
    ASSERT_TRUE(WaitUntil([this] { return Acked(1); }));
    client.Stop();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Publish("vorn/t/x", "y", 1, false, 2, error));
    EXPECT_EQ(error, "not connected to the broker");
    OSubscriber late(m_Broker.Port(), "vorn/t/gateway/status");
    EXPECT_TRUE(late.WaitFor("vorn/t/gateway/status|1|1|{\"state\":\"offline\"}"));
}

TEST_F(OMqttClientTest, TheClientReconnectsWhenTheBrokerComesBack)
{
    std::mutex m;
    std::vector<bool> states;
    std::string lastReason;
    OMqttClient client;
    client.SetOnConnection(
        [&](bool connected, const std::string& reason)
        {
            std::lock_guard<std::mutex> lock(m);
            states.push_back(connected);
            if (!connected)
                lastReason = reason;
        });
    Connect(client);

    m_Broker.Stop();
    ASSERT_TRUE(WaitUntil([&client] { return !client.IsConnected(); }));
    std::string error;
    EXPECT_FALSE(client.Publish("vorn/t/x", "y", 1, false, 1, error)); // the outbox keeps it
    ASSERT_TRUE(m_Broker.Start());
    ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));

    OSubscriber sub(m_Broker.Port(), "vorn/t/#");
    ASSERT_TRUE(client.Publish("vorn/t/ready", "again", 1, true, 3, error)) << error;
    EXPECT_TRUE(sub.WaitFor("vorn/t/ready|1|1|again"));
    EXPECT_TRUE(WaitUntil([this] { return Acked(3); }));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(states.size(), 3u);
    EXPECT_TRUE(states.front());
    EXPECT_FALSE(states[1]);
    EXPECT_TRUE(states.back());
    EXPECT_FALSE(lastReason.empty());
}

// A gateway that starts before its broker: the client keeps trying.
TEST_F(OMqttClientTest, TheClientConnectsToABrokerThatStartsAfterIt)
{
    m_Broker.Stop();
    OMqttClient client;
    std::string error;
    ASSERT_TRUE(client.Start(Options(), error)) << error;
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(m_Broker.Start());
    EXPECT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
}

TEST_F(OMqttClientTest, OptionsTheLibraryCannotUseAreRefusedAtStart)
{
    OMqttClient::OOptions o = Options();
    o.m_bTls = true;
    o.m_strCaFile = m_Dir.File("missing-ca.pem");
    OMqttClient client;
    std::string error;
    EXPECT_FALSE(client.Start(o, error));
    EXPECT_EQ(error.rfind("TLS: ", 0), 0u) << error;
    EXPECT_FALSE(client.IsConnected());
}

// An access list that does not allow a topic: MQTT 5's acknowledgement says
// so with its reason code (3.1.1's would have said nothing), and the
// message is not delivered.
TEST_F(OMqttClientTest, AMessageTheBrokerRefusesComesBackWithItsReason)
{
    m_Broker.Stop();
    m_Dir.Write("acl", "topic readwrite vorn/t/allowed/#\ntopic read vorn/#\n", 0644);
    OMosquittoBroker guarded(m_Dir.Path());
    guarded.AddConfig("acl_file " + m_Dir.File("acl") + "\n");
    ASSERT_TRUE(guarded.Start());
    OMqttClient client;
    NoteAcknowledgements(client);
    OMqttClient::OOptions o = Options();
    o.m_nPort = guarded.Port();
    std::string error;
    ASSERT_TRUE(client.Start(o, error)) << error;
    ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
    EXPECT_EQ(client.Protocol(), OMqttClient::kMqtt5);
    OSubscriber sub(guarded.Port(), "vorn/#");
    ASSERT_TRUE(client.Publish("vorn/t/allowed/ready", "yes", 1, true, 1, error)) << error;
    ASSERT_TRUE(sub.WaitFor("vorn/t/allowed/ready|1|1|yes"));
    ASSERT_TRUE(client.Publish("vorn/t/denied/1/batch", "{\"ticket\":5}", 1, false, 2, error));
    ASSERT_TRUE(client.Publish("vorn/t/allowed/1/batch", "{\"ticket\":6}", 1, false, 3, error));
    ASSERT_TRUE(sub.WaitFor("vorn/t/allowed/1/batch|0|1|{\"ticket\":6}"));
    ASSERT_TRUE(WaitUntil([this] { return Reason(2) >= 0 && Reason(3) >= 0; }));
    EXPECT_EQ(Reason(3), 0);
    EXPECT_TRUE(OMqttClient::IsRefusal(Reason(2))) << Reason(2);
    EXPECT_EQ(OMqttClient::ReasonText(Reason(2)), "Not authorized");
    for (const std::string& line : sub.Lines())
        EXPECT_EQ(line.find("denied"), std::string::npos) << line;
}

// A broker of MQTT 3.1.1 only refuses MQTT 5's CONNECT: the client speaks
// 3.1.1 to it at once, and publishes as before.
TEST_F(OMqttClientTest, ABrokerOfMqtt311OnlyIsSpokenToIn311)
{
    OMqttStandIn old({/*speaks MQTT 5*/ false});
    // Before the client: its callbacks come until it is gone.
    std::vector<std::string> failures;
    std::mutex m;
    OMqttClient client;
    client.SetOnConnection(
        [&](bool connected, const std::string& reason)
        {
            std::lock_guard<std::mutex> lock(m);
            if (!connected)
                failures.push_back(reason);
        });
    NoteAcknowledgements(client);
    OMqttClient::OOptions o = Options();
    o.m_nPort = old.Port();
    std::string error;
    ASSERT_TRUE(client.Start(o, error)) << error;
    ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
    EXPECT_EQ(client.Protocol(), OMqttClient::kMqtt311);
    EXPECT_EQ(old.Levels(), (std::vector<int>{5, 4}));
    ASSERT_TRUE(client.Publish("vorn/t/rack1/1/batch", "{\"ticket\":9}", 1, false, 9, error));
    EXPECT_TRUE(WaitUntil([this] { return Reason(9) == 0; }));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_TRUE(failures.empty()) << failures.front(); // the fall-back is no failure
}

// A connection that ends before the broker acknowledged: the library sends
// nothing of it again on the next connection (the caller does, once), and
// a QoS 0 message leaves no tag behind.
TEST_F(OMqttClientTest, WhatALostConnectionLeftIsNotResentByTheLibrary)
{
    OMqttStandIn dropping({true, true, /*connections*/ 1, /*after publishes*/ 4});
    std::atomic<int> connections{0};
    OMqttClient client;
    NoteAcknowledgements(client);
    client.SetOnConnection(
        [&](bool connected, const std::string&)
        {
            if (connected)
                ++connections;
        });
    OMqttClient::OOptions o = Options();
    o.m_nPort = dropping.Port();
    o.m_nReconnectMaxSeconds = 1;
    std::string error;
    ASSERT_TRUE(client.Start(o, error)) << error;
    ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
    ASSERT_TRUE(client.Publish("vorn/t/v", "values", 0, false, 0, error));
    for (int64_t tag = 1; tag <= 3; ++tag)
        ASSERT_TRUE(client.Publish("vorn/t/b", std::to_string(tag), 1, false, tag, error));
    ASSERT_TRUE(WaitUntil([&] { return connections.load() == 2 && client.IsConnected(); }));
    EXPECT_EQ(client.InFlight(), 0u); // the first connection's tags went with it
    // The caller publishes again what it keeps: each once on this connection.
    for (int64_t tag = 1; tag <= 3; ++tag)
        ASSERT_TRUE(client.Publish("vorn/t/b", std::to_string(tag), 1, false, tag, error));
    ASSERT_TRUE(WaitUntil([this] { return Reason(1) == 0 && Reason(2) == 0 && Reason(3) == 0; }));
    Clock().SleepMs(500); // anything the library would still resend
    std::map<std::pair<int, std::string>, int> copies;
    for (const OMqttStandIn::OPublish& p : dropping.Publishes())
        ++copies[{p.m_nConnection, p.m_strPayload}];
    for (const auto& [key, n] : copies)
        EXPECT_EQ(n, 1) << "connection " << key.first << ", message " << key.second;
    EXPECT_EQ(copies.size(), 7u); // values and 1..3 on the first, 1..3 on the second
    EXPECT_EQ(client.InFlight(), 0u);
}

// Why a connection cannot be made, said in the same words at every attempt:
// the gateway logs a reason once for as long as it stays.
TEST_F(OMqttClientTest, AFailedConnectionGivesOneSteadyReason)
{
    m_Broker.Stop();
    const std::string passwords = m_Dir.File("passwords");
    ASSERT_EQ(std::system(
                  ("mosquitto_passwd -c -b '" + passwords + "' gw right >/dev/null 2>&1").c_str()),
              0);
    ::chmod(passwords.c_str(), 0644);
    OMosquittoBroker locked(m_Dir.Path());
    locked.AddConfig("allow_anonymous false\npassword_file " + passwords + "\n");
    ASSERT_TRUE(locked.Start());
    OMqttStandIn silent({true, /*answers*/ false});
    OScaledSystemClock fast(10); // the 10 s wait for an answer takes one
    OClock* before = SetClock(&fast);
    struct
    {
        const char* m_pszWhat;
        int m_nPort;
        std::string m_strPassword;
        const char* m_pszReason;
    } const cases[] = {
        {"bad password", locked.Port(), "wrong",
         "the broker refused the connection: Not authorized (check username and password_file)"},
        {"never answers", silent.Port(), "",
         "the broker accepted the connection and did not answer it within 10 s"},
        {"nobody listening", FreeLoopbackPort(), "", "Connection refused"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszWhat);
        OMqttClient client;
        std::mutex m;
        std::vector<std::string> reasons;
        client.SetOnConnection(
            [&](bool connected, const std::string& reason)
            {
                std::lock_guard<std::mutex> lock(m);
                reasons.push_back(connected ? "connected" : reason);
            });
        OMqttClient::OOptions o = Options();
        o.m_nPort = c.m_nPort;
        o.m_nReconnectMaxSeconds = 1;
        if (!c.m_strPassword.empty())
        {
            o.m_strUsername = "gw";
            o.m_strPassword = c.m_strPassword;
        }
        std::string error;
        ASSERT_TRUE(client.Start(o, error)) << error;
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                std::lock_guard<std::mutex> lock(m);
                return reasons.size() >= 3;
            },
            200000));
        client.Stop(0);
        std::lock_guard<std::mutex> lock(m);
        ASSERT_FALSE(reasons.empty());
        for (const std::string& r : reasons)
            EXPECT_EQ(r, reasons.front()); // one reason per attempt, always the same
        EXPECT_EQ(reasons.front().rfind(c.m_pszReason, 0), 0u) << reasons.front();
        EXPECT_GE(reasons.size(), 3u);
    }
    SetClock(before);
}

} // namespace
