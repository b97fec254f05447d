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

    explicit OGateway(const OGatewayConfig& config);
    ~OGateway() override;
    OGateway(const OGateway&) = delete;
    OGateway& operator=(const OGateway&) = delete;

    // Opens the outbox (creating the state folder), starts the broker
    // connection, the publisher and the lines; false with `error` when the
    // gateway cannot run. A broker or a device that is not there yet is no
    // failure: both are retried.
    bool Start(std::string& error);
    // Stops the lines, publishes every unit offline and the gateway's
    // offline status, disconnects and closes the outbox.
    void Stop();

    void PublishNow(const std::string& topic, const std::string& payload) override;
    void SetRetained(const std::string& topic, const std::string& payload) override;
    OOutbox& Outbox() override { return m_Outbox; }
    void RecordsQueued() override;

private:
    void OnConnection(bool connected, const std::string& reason);
    void OnAcknowledged(int64_t tag);
    void PublisherRun();
    // One pass: retained statuses, then records up to the window.
    void PublishPending(std::unique_lock<std::mutex>& lock);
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
    std::set<std::string> m_dirty;   // retained topics still to publish
    std::set<int64_t> m_inFlight;    // records published on this connection
    int64_t m_nNextRetainedTag = -1; // retained publications get negative tags
    std::set<int64_t> m_retainedInFlight;
    uint64_t m_nAcknowledged = 0, m_nLoggedAcknowledged = 0;
    int64_t m_nNextCountsLogMs = 0;
};
