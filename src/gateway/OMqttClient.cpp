#include "gateway/OMqttClient.h"

#include "app/OClock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>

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

const char* OrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// A refusal in CONNACK, in the words of its protocol.
std::string ConnackText(int protocol, int rc)
{
    if (protocol == OMqttClient::kMqtt5)
        return mosquitto_reason_string(rc);
    return mosquitto_connack_string(rc);
}

bool IsCredentialsRefusal(int protocol, int rc)
{
    if (protocol == OMqttClient::kMqtt5)
        return rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED;
    return rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED;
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

std::string OMqttClient::ReasonText(int reasonCode)
{
    return mosquitto_reason_string(reasonCode);
}

void OMqttClient::SetOnConnection(std::function<void(bool, const std::string&)> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnConnection = std::move(fn);
}

void OMqttClient::SetOnAcknowledged(std::function<void(int64_t, int)> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnAcknowledged = std::move(fn);
}

mosquitto* OMqttClient::MakeClient(std::string& error)
{
    mosquitto* m = mosquitto_new(OrNull(m_Options.m_strClientId), true, this);
    if (!m)
    {
        error = "cannot make an MQTT client: out of memory";
        return nullptr;
    }
    auto refused = [m, &error](const std::string& what, int rc)
    {
        error = what + ": " + mosquitto_strerror(rc);
        mosquitto_destroy(m);
        return nullptr;
    };
    const int protocol = m_nProtocol.load() == kMqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311;
    int rc = mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, protocol);
    if (rc != MOSQ_ERR_SUCCESS)
        return refused("the MQTT protocol version", rc);
    mosquitto_connect_v5_callback_set(m, &OMqttClient::OnConnect);
    mosquitto_disconnect_v5_callback_set(m, &OMqttClient::OnDisconnect);
    mosquitto_publish_v5_callback_set(m, &OMqttClient::OnPublish);
    mosquitto_log_callback_set(m, &OMqttClient::OnLog);
    mosquitto_max_inflight_messages_set(m, unsigned(m_Options.m_nMaxInflight));
    if (!m_Options.m_strUsername.empty())
    {
        rc = mosquitto_username_pw_set(m, m_Options.m_strUsername.c_str(),
                                       OrNull(m_Options.m_strPassword));
        if (rc != MOSQ_ERR_SUCCESS)
            return refused("the user name and password", rc);
    }
    if (m_Options.m_bTls)
    {
        rc = mosquitto_tls_set(m, OrNull(m_Options.m_strCaFile), OrNull(m_Options.m_strCaPath),
                               OrNull(m_Options.m_strCertFile), OrNull(m_Options.m_strKeyFile),
                               nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return refused("TLS", rc);
    }
    if (!m_Options.m_strWillTopic.empty())
    {
        rc = mosquitto_will_set_v5(m, m_Options.m_strWillTopic.c_str(),
                                   int(m_Options.m_strWillPayload.size()),
                                   m_Options.m_strWillPayload.data(), m_Options.m_nWillQos,
                                   m_Options.m_bWillRetain, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return refused("the last will on " + m_Options.m_strWillTopic, rc);
    }
    // Publications come from other threads than the network thread's.
    rc = mosquitto_threaded_set(m, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return refused("threads", rc);
    return m;
}

bool OMqttClient::Start(const OOptions& options, std::string& error)
{
    Stop(0);
    m_Options = options;
    m_nProtocol = options.m_nProtocol == kMqtt311 ? kMqtt311 : kMqtt5;
    // Options the library can never use end here; a broker that is not there
    // yet is retried by the network thread.
    m_pMosq = MakeClient(error);
    if (!m_pMosq)
        return false;
    m_bStopLoop = false;
    m_Network = std::thread(&OMqttClient::NetworkLoop, this);
    return true;
}

void OMqttClient::NetworkLoop()
{
    // The library's own loop would end for good on some errors (a failed TLS
    // handshake, a protocol error), resends what a lost connection left
    // unacknowledged on top of what the caller publishes again, and sleeps
    // its reconnection pauses where a stop cannot reach them: here every
    // connection is a client of its own, any error is tried again, and a
    // stop ends the thread within a slice.
    int pauseSeconds = m_Options.m_nReconnectMinSeconds;
    bool first = true;
    while (!m_bStopLoop.load())
    {
        if (!first)
        {
            std::string error;
            mosquitto* fresh = MakeClient(error);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (fresh)
            {
                mosquitto_destroy(m_pMosq);
                m_pMosq = fresh;
            }
            m_tags.clear(); // the connection they were sent on is gone
        }
        first = false;
        Attempt();
        if (m_bStopLoop.load())
            break;
        bool fallBack = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::swap(fallBack, m_bFallBack);
        }
        if (fallBack)
            continue; // the same broker at once, in the words it knows
        if (m_bEverConnected.exchange(false))
            pauseSeconds = m_Options.m_nReconnectMinSeconds;
        const int64_t until = Clock().NowMs() + int64_t(pauseSeconds) * 1000;
        while (!m_bStopLoop.load() && Clock().NowMs() < until)
            Clock().SleepMs(100);
        pauseSeconds = std::min(2 * pauseSeconds, m_Options.m_nReconnectMaxSeconds);
    }
}

void OMqttClient::Attempt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAnswered = false;
        m_bMade = false;
        m_bAttemptTold = false;
        m_strTlsDetail.clear();
    }
    int rc = mosquitto_connect_async(m_pMosq, m_Options.m_strHost.c_str(), m_Options.m_nPort,
                                     m_Options.m_nKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
    {
        Report(false, FailureText(rc, errno));
        return;
    }
    const int64_t deadline = Clock().NowMs() + kConnackTimeoutMs;
    bool silent = false;
    while (!m_bStopLoop.load())
    {
        rc = mosquitto_loop(m_pMosq, 200, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            break;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bAnswered && Clock().NowMs() > deadline)
        {
            silent = true;
            break;
        }
    }
    const int error = errno;
    const bool stillConnected = m_bConnected.exchange(false);
    bool made = false, told = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        made = m_bMade;
        told = m_bAttemptTold;
    }
    if (m_bStopLoop.load())
        return;
    if (made)
    {
        // A connection that was made tells its own end (OnDisconnect).
        if (stillConnected)
            Report(false, "the connection was lost");
        return;
    }
    if (told)
        return; // refused in its CONNACK: said once, not again as a closed connection
    if (silent)
        Report(false, "the broker accepted the connection and did not answer it within " +
                          std::to_string(kConnackTimeoutMs / 1000) +
                          " s (is it an MQTT broker, and does it speak TLS where the url says "
                          "mqtt://?)");
    else
        Report(false, FailureText(rc, error));
}

std::string OMqttClient::FailureText(int rc, int error) const
{
    switch (rc)
    {
    case MOSQ_ERR_ERRNO:
        return std::strerror(error); // "Connection refused"
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return "a TLS error (" +
               (m_strTlsDetail.empty() ? std::string("the handshake failed") : m_strTlsDetail) +
               ")";
    }
    case MOSQ_ERR_EAI:
        return "the broker's host name cannot be resolved";
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
        return "the broker closed the connection without answering it";
    case MOSQ_ERR_KEEPALIVE:
        return "the broker stopped answering";
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
        return "the broker's answer is not MQTT as this gateway speaks it (" +
               std::string(mosquitto_strerror(rc)) + ")";
    default:
        return mosquitto_strerror(rc);
    }
}

void OMqttClient::Report(bool connected, const std::string& reason)
{
    std::function<void(bool, const std::string&)> fn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fn = m_fnConnection;
        if (!connected)
            m_bAttemptTold = true;
    }
    if (fn)
        fn(connected, reason);
}

void OMqttClient::Stop(int willWaitMs)
{
    // The network thread swaps its client: only the thread tells whether
    // there is one to stop.
    if (!m_Network.joinable())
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
                return std::any_of(m_tags.begin(), m_tags.end(),
                                   [](const auto& t) { return t.second == kWillTag; });
            };
            while (pending() && m_bConnected.load() && Clock().NowMs() < deadline)
                Clock().SleepMs(10);
        }
    }
    m_bStopLoop = true;
    {
        // Under the lock: the network thread swaps its client under it.
        std::lock_guard<std::mutex> lock(m_mutex);
        mosquitto_disconnect(m_pMosq);
    }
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
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pMosq || !m_bConnected.load())
    {
        error = "not connected to the broker";
        return false;
    }
    int mid = 0;
    const int rc = mosquitto_publish_v5(m_pMosq, &mid, topic.c_str(), int(payload.size()),
                                        payload.data(), qos, retain, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
    {
        error = "cannot publish to " + topic + ": " + mosquitto_strerror(rc);
        return false;
    }
    // Under the lock: the acknowledgement cannot be handled before the tag
    // is here. A QoS 0 message has no acknowledgement to wait for.
    if (qos > 0)
        m_tags[mid] = tag;
    return true;
}

size_t OMqttClient::InFlight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tags.size();
}

void OMqttClient::OnConnect(mosquitto*, void* self, int rc, int, const mqtt5__property*)
{
    auto* client = static_cast<OMqttClient*>(self);
    const int protocol = client->m_nProtocol.load();
    {
        std::lock_guard<std::mutex> lock(client->m_mutex);
        client->m_bAnswered = true;
        if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && protocol == kMqtt5)
        {
            // A broker of MQTT 3.1.1 only: the same broker again at once in
            // 3.1.1, with no failure to tell.
            client->m_nProtocol = kMqtt311;
            client->m_bFallBack = true;
            client->m_bAttemptTold = true;
            return;
        }
    }
    if (rc == 0)
    {
        {
            std::lock_guard<std::mutex> lock(client->m_mutex);
            client->m_bMade = true;
        }
        client->m_bConnected = true;
        client->m_bEverConnected = true;
        client->Report(true, std::string());
        return;
    }
    std::string reason = "the broker refused the connection: " + ConnackText(protocol, rc);
    if (IsCredentialsRefusal(protocol, rc))
        reason += " (check username and password_file)";
    client->Report(false, reason);
}

void OMqttClient::OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*)
{
    auto* client = static_cast<OMqttClient*>(self);
    // Only the end of a connection that was made: a failed attempt is told
    // by the network loop, once.
    if (!client->m_bConnected.exchange(false))
        return;
    std::string reason = "the connection was lost";
    if (rc == 0)
        reason = "disconnected";
    else if (rc >= 0x80)
        reason += ": the broker said " + ReasonText(rc); // an MQTT 5 DISCONNECT's reason
    client->Report(false, reason);
}

void OMqttClient::OnPublish(mosquitto*, void* self, int mid, int reasonCode, const mqtt5__property*)
{
    auto* client = static_cast<OMqttClient*>(self);
    int64_t tag = 0;
    std::function<void(int64_t, int)> fn;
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
        fn(tag, reasonCode);
}

void OMqttClient::OnLog(mosquitto*, void* self, int level, const char* text)
{
    // The TLS library's reason for a failed handshake comes only as a log
    // line ("OpenSSL Error[0]: error:0A000086:SSL routines::certificate
    // verify failed"): its last words are kept for the attempt's reason.
    if (level != MOSQ_LOG_ERR || !text || std::strncmp(text, "OpenSSL Error", 13) != 0)
        return;
    auto* client = static_cast<OMqttClient*>(self);
    std::string detail = text;
    if (const size_t colon = detail.rfind(':'); colon != std::string::npos)
        detail = detail.substr(colon + 1);
    while (!detail.empty() && detail.front() == ' ')
        detail.erase(detail.begin());
    // Never waits: a thread that publishes holds the lock while the library
    // works, and the words are worth less than a stall.
    std::unique_lock<std::mutex> lock(client->m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        client->m_strTlsDetail = detail;
}
