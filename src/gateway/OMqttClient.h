#pragma once
// The gateway's connection to its MQTT broker, over libmosquitto: MQTT 5
// (3.1.1 with a broker that speaks only that), a last will, QoS 0 and 1
// publishing, retained or not, TLS, and reconnection with a growing pause
// (1 s doubling up to a minute) for as long as the client runs.
//
// The client runs its own network thread. Callbacks come on that thread:
// the connection's state and each acknowledged publication; they must be
// quick (no disk writes): the connection waits for them. A publication
// carries a tag of the caller's (the outbox record's id); the callback gives
// the tag back with the broker's reason code when the broker acknowledged a
// QoS 1 message: 0 when it took it, 0x80 or more when it refused it (MQTT 5
// only: a topic its access list denies, a message too large). QoS 0
// publications carry no tag.
//
// Each connection is a library client of its own: what was published and
// not acknowledged when a connection ended is dropped with it, never sent
// again by the library. The caller, who keeps it (in the outbox), publishes
// it again on the next connection, so a message goes out at most once per
// connection.
//
// Publish refuses while there is no connection, so nothing piles up unseen
// in the library's memory: what must not be lost is in the outbox.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;
struct mqtt5__property;

class OMqttClient
{
public:
    static constexpr int kMqtt5 = 5;
    static constexpr int kMqtt311 = 4; // the protocol level 3.1.1 sends
    // A broker that accepts the connection and does not answer it in this
    // time is given up on (and tried again).
    static constexpr int kConnackTimeoutMs = 10000;

    struct OOptions
    {
        std::string m_strHost = "127.0.0.1";
        int m_nPort = 1883;
        std::string m_strClientId; // "" : one made by the library
        int m_nKeepAliveSeconds = 30;
        // TLS when set: the CA certificates (a file or a folder) and the
        // client's certificate and key, both or neither.
        bool m_bTls = false;
        std::string m_strCaFile, m_strCaPath, m_strCertFile, m_strKeyFile;
        std::string m_strUsername, m_strPassword;
        // The last will: published by the broker when the connection is
        // lost without a goodbye, and by Stop itself. No topic: no will.
        std::string m_strWillTopic, m_strWillPayload;
        int m_nWillQos = 1;
        bool m_bWillRetain = true;
        // The pause before reconnecting: from the first, doubling, to the most.
        int m_nReconnectMinSeconds = 1;
        int m_nReconnectMaxSeconds = 60;
        int m_nMaxInflight = 20; // QoS 1 messages sent and not yet acknowledged
        // MQTT 5, or 3.1.1 from the start (kMqtt311).
        int m_nProtocol = kMqtt5;
    };

    OMqttClient();
    ~OMqttClient();
    OMqttClient(const OMqttClient&) = delete;
    OMqttClient& operator=(const OMqttClient&) = delete;

    // Called with true once connected (again), with false and the reason when
    // a connection attempt failed or a connection was lost. An attempt that
    // fails gives one reason, the same words each time for the same cause.
    void SetOnConnection(std::function<void(bool connected, const std::string& reason)> fn);
    // Called with a publication's tag and the broker's reason code when the
    // broker acknowledged it.
    void SetOnAcknowledged(std::function<void(int64_t tag, int reasonCode)> fn);

    // Sets the client up and starts connecting in the background; false with
    // `error` for options the library refuses (a TLS file it cannot use).
    // A broker that is not there yet is no failure: the client keeps trying.
    bool Start(const OOptions& options, std::string& error);
    // Publishes the last will (if any) and waits up to `willWaitMs` for the
    // broker to acknowledge it, then disconnects and ends the thread.
    void Stop(int willWaitMs = 2000);

    bool IsConnected() const { return m_bConnected.load(); }
    // The protocol of the connection (or of the next attempt): kMqtt5, or
    // kMqtt311 once a broker refused MQTT 5.
    int Protocol() const { return m_nProtocol.load(); }
    // False with `error` when not connected or the library refuses.
    bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                 int64_t tag, std::string& error);
    // QoS 1 publications sent on this connection and not yet acknowledged.
    size_t InFlight() const;

    // Whether an acknowledgement's reason code says the broker refused the
    // message, and the code in words ("Not authorized").
    static bool IsRefusal(int reasonCode) { return reasonCode >= 0x80; }
    static std::string ReasonText(int reasonCode);

private:
    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property* props);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property* props);
    static void OnPublish(mosquitto*, void* self, int mid, int reasonCode,
                          const mqtt5__property* props);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    // A library client set up with the options; nullptr with `error`.
    mosquitto* MakeClient(std::string& error);
    // The network thread: one connection after another, each a client of
    // its own, with the pause between them.
    void NetworkLoop();
    // One attempt, from connecting to the end of the connection.
    void Attempt();
    // The words for an error code of the library, as an attempt that failed
    // reports it.
    std::string FailureText(int rc, int error) const;
    void Report(bool connected, const std::string& reason);

    mosquitto* m_pMosq = nullptr; // swapped by the network thread under m_mutex
    std::thread m_Network;
    std::atomic<bool> m_bStopLoop{false};
    std::atomic<bool> m_bEverConnected{false}; // since the last pause reset
    std::atomic<bool> m_bConnected{false};
    std::atomic<int> m_nProtocol{kMqtt5};
    mutable std::mutex m_mutex;    // the client, the tags, the callbacks, the attempt's words
    std::map<int, int64_t> m_tags; // message id -> the caller's tag
    std::function<void(bool, const std::string&)> m_fnConnection;
    std::function<void(int64_t, int)> m_fnAcknowledged;
    bool m_bAnswered = false;    // the broker answered this attempt's CONNECT
    bool m_bMade = false;        // this attempt became a connection
    bool m_bAttemptTold = false; // this attempt's failure was reported
    bool m_bFallBack = false;    // the broker refused MQTT 5: 3.1.1 at once
    std::string m_strTlsDetail;  // the TLS library's last word in this attempt
    OOptions m_Options;
};
