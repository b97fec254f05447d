// The MQTT client over TLS, against a Mosquitto listening with a certificate
// signed by a test authority made here with openssl: it connects and
// publishes when it trusts that authority, and never connects to a broker
// whose certificate it cannot verify.
#include "gateway/OMqttClient.h"

#include "MosquittoProcess.h"
#include "TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ca.crt signs server.crt (for 127.0.0.1); other.crt is an authority that
// signed nothing here.
bool MakeCertificates(const OTempFolder& dir)
{
    dir.Write("san.ext", "subjectAltName=IP:127.0.0.1\n");
    const std::string script =
        "cd '" + dir.Path() +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
        "-subj '/CN=vorn test authority' && openssl req -newkey rsa:2048 -nodes -keyout "
        "server.key -out server.csr -subj '/CN=127.0.0.1' && openssl x509 -req -in server.csr "
        "-CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 "
        "-subj '/CN=another authority' && chmod 644 server.key";
    return std::system((script + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(OMqttTlsTest, TheClientTalksTlsToABrokerItTrustsAndOnlyToIt)
{
    OTempFolder dir;
    ASSERT_TRUE(MakeCertificates(dir)) << "openssl could not make the test certificates";
    OMosquittoBroker broker(dir.Path());
    broker.UseTls(dir.File("ca.crt"), dir.File("server.crt"), dir.File("server.key"));
    broker.LogTo(dir.File("broker.log"));
    ASSERT_TRUE(broker.Start()) << "mosquitto did not start with TLS";

    OMqttClient::OOptions o;
    o.m_nPort = broker.Port();
    o.m_bTls = true;
    o.m_strCaFile = dir.File("ca.crt");
    o.m_nReconnectMaxSeconds = 2;
    {
        OMqttClient client;
        std::atomic<bool> acked{false};
        client.SetOnAcknowledged(
            [&acked](int64_t tag, int reasonCode)
            {
                if (tag == 7 && !OMqttClient::IsRefusal(reasonCode))
                    acked = true;
            });
        std::string error;
        ASSERT_TRUE(client.Start(o, error)) << error;
        ASSERT_TRUE(WaitUntil([&client] { return client.IsConnected(); }));
        OSubscriber sub(broker.Port(), "vorn/#", {"--cafile", dir.File("ca.crt")});
        ASSERT_TRUE(client.Publish("vorn/tls/rack/1/batch", "{\"ticket\":7}", 1, true, 7, error))
            << error;
        EXPECT_TRUE(WaitUntil([&acked] { return acked.load(); }));
        EXPECT_TRUE(sub.WaitFor("vorn/tls/rack/1/batch|"));
        client.Stop(1000);
    }

    // An authority that did not sign the broker's certificate: the client
    // turns the broker down at every attempt (the broker sees two) and is
    // never connected.
    auto refusals = [&dir]
    {
        const std::string log = ReadText(dir.File("broker.log"));
        int n = 0;
        for (size_t at = log.find("unknown ca"); at != std::string::npos;
             at = log.find("unknown ca", at + 1))
            ++n;
        return n;
    };
    const int before = refusals();
    o.m_strCaFile = dir.File("other.crt");
    OMqttClient untrusting;
    std::atomic<bool> everConnected{false};
    std::mutex m;
    std::vector<std::string> reasons;
    untrusting.SetOnConnection(
        [&](bool connected, const std::string& reason)
        {
            if (connected)
                everConnected = true;
            std::lock_guard<std::mutex> lock(m);
            reasons.push_back(reason);
        });
    std::string error;
    ASSERT_TRUE(untrusting.Start(o, error)) << error;
    EXPECT_TRUE(WaitUntil([&] { return refusals() >= before + 2; }))
        << ReadText(dir.File("broker.log"));
    EXPECT_FALSE(untrusting.IsConnected());
    EXPECT_FALSE(everConnected.load());
    untrusting.Stop(0);
    // One reason, the same at every attempt, with the TLS library's words.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(reasons.size(), 2u);
    for (const std::string& r : reasons)
        EXPECT_EQ(r, "a TLS error (certificate verify failed)");
}

} // namespace
