#pragma once
// The gateway's connection to its MQTT broker, over libmosquitto: MQTT
// 3.1.1, a last will, QoS 0 and 1 publishing, retained or not, TLS, and
// reconnection with a growing pause (1 s doubling up to a minute) for as
// long as the client runs.
//
// The client runs its own network thread. Callbacks come on that thread:
// the connection's state and each acknowledged publication. A publication
// carries a tag of the caller's (the outbox record's id); the callback gives
// the tag back when the broker acknowledged a QoS 1 message (for QoS 0: when
// it was written to the socket). A message published before a connection
// broke may be acknowledged after the next connection, or never: the caller
// keeps it until it is acknowledged and publishes it again when it must.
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

class OMqttClient
{
public:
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
    };

    OMqttClient();
    ~OMqttClient();
    OMqttClient(const OMqttClient&) = delete;
    OMqttClient& operator=(const OMqttClient&) = delete;

    // Called with true once connected (again), with false and the reason when
    // a connection attempt failed or a connection was lost.
    void SetOnConnection(std::function<void(bool connected, const std::string& reason)> fn);
    // Called with a publication's tag when the broker acknowledged it.
    void SetOnAcknowledged(std::function<void(int64_t tag)> fn);

    // Sets the client up and starts connecting in the background; false with
    // `error` for options the library refuses (a TLS file it cannot use).
    // A broker that is not there yet is no failure: the client keeps trying.
    bool Start(const OOptions& options, std::string& error);
    // Publishes the last will (if any) and waits up to `willWaitMs` for the
    // broker to acknowledge it, then disconnects and ends the thread.
    void Stop(int willWaitMs = 2000);

    bool IsConnected() const { return m_bConnected.load(); }
    // False with `error` when not connected or the library refuses.
    bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                 int64_t tag, std::string& error);
    // Publications sent and not yet acknowledged.
    size_t InFlight() const;

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    // The network thread: the library's loop, started again after the
    // errors that end it for good (a failed TLS handshake, a protocol error).
    void NetworkLoop();
    void Report(bool connected, const std::string& reason);

    mosquitto* m_pMosq = nullptr;
    std::thread m_Network;
    std::atomic<bool> m_bStopLoop{false};
    std::atomic<bool> m_bEverConnected{false}; // since the last pause reset
    std::atomic<bool> m_bConnected{false};
    mutable std::mutex m_mutex;    // the tags below and the callbacks
    std::map<int, int64_t> m_tags; // message id -> the caller's tag
    std::function<void(bool, const std::string&)> m_fnConnection;
    std::function<void(int64_t)> m_fnAcknowledged;
    OOptions m_Options;
};
