// The MQTT client against a real Mosquitto broker, seen by mosquitto_sub:
// QoS 0 and 1, retained or not, acknowledgements, the last will when the
// connection is lost and when the client stops, and reconnection after the
// broker was away.
#include "gateway/OMqttClient.h"

#include "MosquittoProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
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
        client.SetOnAcknowledged(
            [this](int64_t tag)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_acked.insert(tag);
            });
        std::string error;
        ASSERT_TRUE(client.Start(Options(), error)) << error;
        ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
    }
    bool Acked(int64_t tag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_acked.count(tag) > 0;
    }

    OTempFolder m_Dir;
    OMosquittoBroker m_Broker{m_Dir.Path()};
    std::mutex m_mutex;
    std::set<int64_t> m_acked;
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
        EXPECT_TRUE(sub.WaitFor("{\"state\":\"online\"}"));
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

} // namespace
