#pragma once
// The gateway: its outbox, its broker connection, a thread per line and the
// publisher that empties the outbox.
//
// The publisher sends the pending records oldest first, QoS 1, a window of
// them at a time, and a record leaves the outbox only when the broker
// acknowledged it. After every (re)connection it starts again from the
// oldest pending record and publishes the gateway's and every unit's
// retained status again, so a broker that lost them gets them back.
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewaySink.h"
#include "gateway/OMqttClient.h"
#include "gateway/OOutbox.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class OGatewayLine;
class OModbusForwarder;
class OModbusServer;

class OGateway : public OGatewaySink
{
public:
    static constexpr int kWindow = 20;          // records published and not yet acknowledged
    static constexpr int kCountsLogMs = 60000;  // how often the outbox's counts are logged
    static constexpr int kGoodbyeWaitMs = 3000; // for the offline statuses when stopping
    // Pauses before trying again, doubling from the first to the last: an
    // outbox write that failed (a full disk), an outbox that could not be
    // opened, records the broker refused.
    static constexpr int kWriteRetryMinMs = 1000, kWriteRetryMaxMs = 60000;
    static constexpr int kOpenRetryMinMs = 5000, kOpenRetryMaxMs = 300000;
    static constexpr int kRefusedRetryMinMs = 60000, kRefusedRetryMaxMs = 3600000;

    explicit OGateway(const OGatewayConfig& config);
    ~OGateway() override;
    OGateway(const OGateway&) = delete;
    OGateway& operator=(const OGateway&) = delete;

    // Makes and locks the state folder, opens the outbox, starts the broker
    // connection, the publisher and the lines; false with `error` when the
    // gateway cannot run (the state folder cannot be made or is in use). A
    // broker or a device that is not there yet is no failure, and neither
    // is an outbox that cannot be opened: values and statuses are published
    // meanwhile, and each is tried again.
    bool Start(std::string& error);
    // Stops the lines, publishes every unit offline and the gateway's
    // offline status, disconnects and closes the outbox.
    void Stop();

    void PublishNow(const std::string& topic, const std::string& payload) override;
    void SetRetained(const std::string& topic, const std::string& payload) override;
    OOutbox& Outbox() override { return m_Outbox; }
    void RecordsQueued() override;
    OOutboxHealth OutboxHealth() override;

    bool BrokerConnected() const { return m_Client.IsConnected(); }
    // The lines, in the configuration's order (a long run looks at their state).
    const std::vector<std::unique_ptr<OGatewayLine>>& Lines() const { return m_lines; }

private:
    void OnConnection(bool connected, const std::string& reason);
    void OnAcknowledged(int64_t tag, int reasonCode);
    void SayRefused(const std::string& topic, int reasonCode);
    void PublisherRun();
    // Tries the outbox again when it could not be opened.
    void KeepOutboxOpen(std::unique_lock<std::mutex>& lock);
    // Removes what the broker acknowledged from the outbox, all in one
    // transaction; a failure is said once and tried again after a pause.
    void WriteAcknowledgements(std::unique_lock<std::mutex>& lock);
    // One pass: retained statuses, refused records due again, then new
    // records up to the window.
    void PublishPending(std::unique_lock<std::mutex>& lock);
    bool PublishRetained(std::unique_lock<std::mutex>& lock);
    void RetryRefused(std::unique_lock<std::mutex>& lock);
    void PublishNew(std::unique_lock<std::mutex>& lock);
    // Says when the outbox reaches its limit and when it is below it again.
    void WatchLimit(std::unique_lock<std::mutex>& lock);
    void LogCounts(bool always);
    // The Modbus/TCP servers of the lines that serve (serve, serve_tls).
    void StartServers();

    OGatewayConfig m_Config;
    OOutbox m_Outbox;
    int m_nLockFd = -1; // holds the state folder's lock while the gateway runs
    OMqttClient m_Client;
    std::vector<std::unique_ptr<OGatewayLine>> m_lines;
    std::vector<std::unique_ptr<OModbusForwarder>> m_forwarders;
    std::vector<std::unique_ptr<OModbusServer>> m_servers;
    std::thread m_Publisher;

    std::mutex m_mutex; // everything below
    std::condition_variable m_Wake;
    bool m_bWork = false;
    bool m_bStopping = false;
    bool m_bFresh = false;     // connected since the last pass
    bool m_bConnected = false; // as last reported, for the log
    std::string m_strLastLoss; // the reason last logged
    std::map<std::string, std::string> m_retained;
    std::set<std::string> m_dirty;                     // retained topics still to publish
    int64_t m_nNextRetainedTag = -1;                   // retained publications get negative tags
    std::map<int64_t, std::string> m_retainedInFlight; // tag -> topic
    // Records on this connection: the highest id handed to the client (each
    // record goes out once per connection), those waiting for their
    // acknowledgement, and those the broker refused (tried again later).
    int64_t m_nCursor = 0;
    std::map<int64_t, std::string> m_inFlight; // id -> topic
    std::map<int64_t, std::string> m_refused;  // id -> topic
    int64_t m_nRefusedRetryMs = 0, m_nRefusedPauseMs = kRefusedRetryMinMs;
    std::set<std::string> m_saidRefused; // topic and reason, each said once
    uint64_t m_nRefusedTotal = 0;
    // Acknowledged by the broker, not yet removed from the outbox: never
    // published again meanwhile.
    std::set<int64_t> m_ackPending;
    bool m_bAckFailing = false;
    int64_t m_nAckRetryMs = 0, m_nAckPauseMs = kWriteRetryMinMs;
    bool m_bOutboxOpen = false;
    int64_t m_nOpenRetryMs = 0, m_nOpenPauseMs = kOpenRetryMinMs;
    std::string m_strOpenFailure; // said once until it changes
    bool m_bFull = false;
    int64_t m_nNextLimitCheckMs = 0;
    uint64_t m_nAcknowledged = 0, m_nLoggedAcknowledged = 0;
    int64_t m_nNextCountsLogMs = 0;
};
