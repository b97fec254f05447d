#include "gateway/OMqttClient.h"

#include "app/OClock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mosquitto.h>

namespace
{

// The tag of Stop's own publication of the last will.
constexpr int64_t kWillTag = INT64_MIN;

void InitLibrary()
{
    // Once per process; never cleaned up, as other clients may still run.
    static const int rc = mosquitto_lib_init();
    (void)rc;
}

// Why an attempt to connect failed: the system's word for a socket error
// ("Connection refused"), else the library's.
std::string AttemptFailure(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
}

const char* OrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

OMqttClient::OMqttClient()
{
    InitLibrary();
}

OMqttClient::~OMqttClient()
{
    Stop(0);
}

void OMqttClient::SetOnConnection(std::function<void(bool, const std::string&)> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnConnection = std::move(fn);
}

void OMqttClient::SetOnAcknowledged(std::function<void(int64_t)> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnAcknowledged = std::move(fn);
}

bool OMqttClient::Start(const OOptions& options, std::string& error)
{
    Stop(0);
    m_Options = options;
    m_pMosq = mosquitto_new(OrNull(options.m_strClientId), true, this);
    if (!m_pMosq)
    {
        error = "cannot make an MQTT client: out of memory";
        return false;
    }
    auto refused = [this, &error](const std::string& what, int rc)
    {
        error = what + ": " + mosquitto_strerror(rc);
        mosquitto_destroy(m_pMosq);
        m_pMosq = nullptr;
        return false;
    };
    int rc = mosquitto_int_option(m_pMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (rc != MOSQ_ERR_SUCCESS)
        return refused("MQTT 3.1.1", rc);
    mosquitto_connect_callback_set(m_pMosq, &OMqttClient::OnConnect);
    mosquitto_disconnect_callback_set(m_pMosq, &OMqttClient::OnDisconnect);
    mosquitto_publish_callback_set(m_pMosq, &OMqttClient::OnPublish);
    mosquitto_max_inflight_messages_set(m_pMosq, unsigned(options.m_nMaxInflight));
    if (!options.m_strUsername.empty())
    {
        rc = mosquitto_username_pw_set(m_pMosq, options.m_strUsername.c_str(),
                                       OrNull(options.m_strPassword));
        if (rc != MOSQ_ERR_SUCCESS)
            return refused("the user name and password", rc);
    }
    if (options.m_bTls)
    {
        rc =
            mosquitto_tls_set(m_pMosq, OrNull(options.m_strCaFile), OrNull(options.m_strCaPath),
                              OrNull(options.m_strCertFile), OrNull(options.m_strKeyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return refused("TLS", rc);
    }
    if (!options.m_strWillTopic.empty())
    {
        rc = mosquitto_will_set(
            m_pMosq, options.m_strWillTopic.c_str(), int(options.m_strWillPayload.size()),
            options.m_strWillPayload.data(), options.m_nWillQos, options.m_bWillRetain);
        if (rc != MOSQ_ERR_SUCCESS)
            return refused("the last will on " + options.m_strWillTopic, rc);
    }
    // Publications come from other threads than the network thread's.
    rc = mosquitto_threaded_set(m_pMosq, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return refused("threads", rc);
    // A broker that is not there yet is retried by the network thread; only
    // options it can never use end here.
    rc = mosquitto_connect_async(m_pMosq, options.m_strHost.c_str(), options.m_nPort,
                                 options.m_nKeepAliveSeconds);
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_NOMEM)
        return refused("cannot connect to " + options.m_strHost, rc);
    if (rc != MOSQ_ERR_SUCCESS)
        Report(false, AttemptFailure(rc));
    m_bStopLoop = false;
    m_Network = std::thread(&OMqttClient::NetworkLoop, this);
    return true;
}

void OMqttClient::NetworkLoop()
{
    // The library's own loop would end for good on some errors (a failed TLS
    // handshake, a protocol error) and sleeps its reconnection pauses where a
    // stop cannot reach them: this one keeps trying whatever the error, and
    // a stop ends it within a slice.
    int pauseSeconds = m_Options.m_nReconnectMinSeconds;
    while (!m_bStopLoop.load())
    {
        const bool wasConnected = m_bConnected.load();
        const int rc = mosquitto_loop(m_pMosq, 200, 1);
        if (rc == MOSQ_ERR_SUCCESS || m_bStopLoop.load())
            continue;
        m_bConnected = false;
        // The end of a connection that was made is told by the disconnect
        // callback; here a failed attempt and the other errors, each reason
        // told once for as long as it stays (the gateway logs changes).
        if (rc == MOSQ_ERR_TLS)
            Report(false, "a TLS error (the broker's certificate could not be verified, or the "
                          "handshake failed)");
        else if (!wasConnected && rc != MOSQ_ERR_NO_CONN)
            Report(false, AttemptFailure(rc));
        else if (wasConnected && rc != MOSQ_ERR_CONN_LOST && rc != MOSQ_ERR_ERRNO)
            Report(false, mosquitto_strerror(rc));
        if (m_bEverConnected.exchange(false))
            pauseSeconds = m_Options.m_nReconnectMinSeconds;
        const int64_t until = Clock().NowMs() + int64_t(pauseSeconds) * 1000;
        while (!m_bStopLoop.load() && Clock().NowMs() < until)
            Clock().SleepMs(100);
        pauseSeconds = std::min(2 * pauseSeconds, m_Options.m_nReconnectMaxSeconds);
        if (m_bStopLoop.load())
            break;
        if (const int again = mosquitto_reconnect_async(m_pMosq); again != MOSQ_ERR_SUCCESS)
            Report(false, AttemptFailure(again));
    }
}

void OMqttClient::Report(bool connected, const std::string& reason)
{
    std::function<void(bool, const std::string&)> fn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fn = m_fnConnection;
    }
    if (fn)
        fn(connected, reason);
}

void OMqttClient::Stop(int willWaitMs)
{
    if (!m_pMosq)
        return;
    if (m_bConnected.load() && !m_Options.m_strWillTopic.empty() && willWaitMs > 0)
    {
        // A gateway that stops is offline as much as one that crashed.
        std::string error;
        if (Publish(m_Options.m_strWillTopic, m_Options.m_strWillPayload, m_Options.m_nWillQos,
                    m_Options.m_bWillRetain, kWillTag, error))
        {
            const int64_t deadline = Clock().NowMs() + willWaitMs;
            auto pending = [this]
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const auto& [mid, tag] : m_tags)
                    if (tag == kWillTag)
                        return true;
                return false;
            };
            while (pending() && m_bConnected.load() && Clock().NowMs() < deadline)
                Clock().SleepMs(10);
        }
    }
    m_bStopLoop = true;
    mosquitto_disconnect(m_pMosq);
    if (m_Network.joinable())
        m_Network.join();
    mosquitto_destroy(m_pMosq);
    m_pMosq = nullptr;
    m_bConnected = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tags.clear();
}

bool OMqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                          bool retain, int64_t tag, std::string& error)
{
    if (!m_pMosq || !m_bConnected.load())
    {
        error = "not connected to the broker";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    int mid = 0;
    const int rc = mosquitto_publish(m_pMosq, &mid, topic.c_str(), int(payload.size()),
                                     payload.data(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
    {
        error = "cannot publish to " + topic + ": " + mosquitto_strerror(rc);
        return false;
    }
    // Under the lock: the acknowledgement cannot be handled before the tag is here.
    m_tags[mid] = tag;
    return true;
}

size_t OMqttClient::InFlight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tags.size();
}

void OMqttClient::OnConnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<OMqttClient*>(self);
    client->m_bConnected = rc == 0;
    if (rc == 0)
        client->m_bEverConnected = true;
    std::function<void(bool, const std::string&)> fn;
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        fn = client->m_fnConnection;
    }
    if (fn)
        fn(rc == 0, rc == 0 ? std::string() : mosquitto_connack_string(rc));
}

void OMqttClient::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<OMqttClient*>(self);
    // Only the end of a connection that was made: a failed attempt is told
    // by the network loop, once for as long as its reason stays.
    if (!client->m_bConnected.exchange(false))
        return;
    std::function<void(bool, const std::string&)> fn;
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        fn = client->m_fnConnection;
    }
    if (fn)
        fn(false, rc == 0 ? "disconnected" : "the connection was lost");
}

void OMqttClient::OnPublish(mosquitto*, void* self, int mid)
{
    auto* client = static_cast<OMqttClient*>(self);
    int64_t tag = 0;
    std::function<void(int64_t)> fn;
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        const auto it = client->m_tags.find(mid);
        if (it == client->m_tags.end())
            return;
        tag = it->second;
        client->m_tags.erase(it);
        fn = client->m_fnAcknowledged;
    }
    if (fn && tag != kWillTag)
        fn(tag);
}
