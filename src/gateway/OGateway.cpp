#include "gateway/OGateway.h"

#include "app/OClock.h"
#include "gateway/OGatewayLine.h"
#include "gateway/OGatewayLog.h"
#include "gateway/OGatewayPayloads.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OLineForwarder.h"
#include "gateway/OModbusServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

OGateway::OGateway(const OGatewayConfig& config) : m_Config(config) {}

OGateway::~OGateway()
{
    Stop();
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
}

bool OGateway::Start(std::string& error)
{
    const std::string& state = m_Config.StateDirectory();
    if (::mkdir(state.c_str(), 0750) != 0 && errno != EEXIST)
    {
        error = "cannot make the state folder " + state + ": " + std::strerror(errno);
        return false;
    }
    // One gateway per state folder: a second would publish the same units'
    // records from the same outbox, and catch up from the same marks.
    const std::string lockPath = state + "/lock";
    m_nLockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (m_nLockFd < 0)
    {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(m_nLockFd, LOCK_EX | LOCK_NB) != 0)
    {
        error = errno == EWOULDBLOCK
                    ? "the state folder " + state + " is in use by another vorn-gateway"
                    : "cannot lock " + lockPath + ": " + std::strerror(errno);
        ::close(m_nLockFd);
        m_nLockFd = -1;
        return false;
    }
    if (!m_Outbox.Open(state + "/" + OOutbox::kFileName))
    {
        error = m_Outbox.Error();
        return false;
    }
    if (!m_Outbox.Warning().empty())
        GatewayLog(m_Outbox.Warning());
    const int64_t pending = m_Outbox.PendingCount();
    if (pending > 0)
        GatewayLog("outbox: " + std::to_string(pending) + " records pending from before");

    const OBrokerConfig& b = m_Config.Broker();
    OMqttClient::OOptions o;
    o.m_strHost = b.m_strHost;
    o.m_nPort = b.m_nPort;
    o.m_bTls = b.m_bTls;
    o.m_strCaFile = b.m_strCaFile;
    o.m_strCaPath = b.m_strCaPath;
    o.m_strCertFile = b.m_strCertFile;
    o.m_strKeyFile = b.m_strKeyFile;
    o.m_strUsername = b.m_strUsername;
    o.m_strPassword = b.m_strPassword;
    o.m_strWillTopic = GatewayStatusTopic(m_Config.Site());
    o.m_strWillPayload = GatewayStatusPayload(false);
    o.m_nMaxInflight = kWindow;
    m_Client.SetOnConnection([this](bool connected, const std::string& reason)
                             { OnConnection(connected, reason); });
    m_Client.SetOnAcknowledged([this](int64_t tag) { OnAcknowledged(tag); });
    m_nNextCountsLogMs = Clock().NowMs() + kCountsLogMs;
    m_Publisher = std::thread([this] { PublisherRun(); });
    if (!m_Client.Start(o, error))
    {
        error = "broker " + b.m_strUrl + ": " + error;
        Stop();
        return false;
    }
    GatewayLog("broker: connecting to " + b.m_strUrl);
    for (const OGatewayLineConfig& line : m_Config.Lines())
        m_lines.push_back(
            std::make_unique<OGatewayLine>(line, m_Config.Site(), m_Config.IntervalMs(), *this));
    for (auto& line : m_lines)
        line->Start();
    StartServers();
    return true;
}

void OGateway::StartServers()
{
    const OServerConfig& server = m_Config.Server();
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        const OGatewayLineConfig& line = m_Config.Lines()[i];
        if (line.m_strServe.empty() && line.m_strServeTls.empty())
            continue;
        // The seam between the server and the line: a request runs on the
        // line's own thread between its polls.
        m_forwarders.push_back(std::make_unique<OLineForwarder>(*m_lines[i]));
        OModbusServerOptions o;
        o.m_strLine = line.m_strName;
        o.m_strDevice = line.m_strDevice;
        o.m_strPlain = line.m_strServe;
        o.m_strTls = line.m_strServeTls;
        o.m_bAllowPlainRemote = line.m_bAllowPlainRemote;
        o.m_Tls = server.m_Tls;
        o.m_writeRoles = server.m_writeRoles;
        o.m_strAuditPath = m_Config.StateDirectory() + "/audit.jsonl";
        auto s = std::make_unique<OModbusServer>(o, *m_forwarders.back(), &GatewayLog);
        std::string error;
        // The values keep being published: a server that cannot serve is said, not fatal.
        if (!s->Start(error))
            GatewayLog("line " + line.m_strName + ": " + error + "; the line is not served");
        else
            m_servers.push_back(std::move(s));
    }
}

void OGateway::Stop()
{
    if (!m_Publisher.joinable())
        return;
    // The servers first: their requests still on a line finish (and are
    // audited) while the lines run.
    m_servers.clear();
    // Every line at once: none waits for another's transaction to end.
    for (auto& line : m_lines)
        line->RequestStop();
    for (auto& line : m_lines)
        line->Stop(); // each unit's offline status
    m_lines.clear();
    m_forwarders.clear();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bWork = true;
        m_Wake.notify_all();
    }
    // The offline statuses reach the broker before the gateway says goodbye.
    const int64_t deadline = Clock().NowMs() + kGoodbyeWaitMs;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if ((m_dirty.empty() && m_retainedInFlight.empty()) || !m_Client.IsConnected())
                break;
        }
        if (Clock().NowMs() > deadline)
            break;
        Clock().SleepMs(10);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_Wake.notify_all();
    }
    m_Publisher.join();
    m_Client.Stop(kGoodbyeWaitMs); // the gateway's offline status, as its last will says
    LogCounts(true);
    m_Outbox.Close();
    if (m_nLockFd >= 0)
        ::close(m_nLockFd); // the folder is free for the next gateway
    m_nLockFd = -1;
}

void OGateway::PublishNow(const std::string& topic, const std::string& payload)
{
    std::string error;
    m_Client.Publish(topic, payload, 0, false, 0,
                     error); // without a broker, values are stale anyway
}

void OGateway::SetRetained(const std::string& topic, const std::string& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retained[topic] = payload;
    m_dirty.insert(topic);
    m_bWork = true;
    m_Wake.notify_all();
}

void OGateway::RecordsQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWork = true;
    m_Wake.notify_all();
}

void OGateway::OnConnection(bool connected, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connected)
    {
        GatewayLog("broker: connected to " + m_Config.Broker().m_strUrl);
        m_bFresh = true;
        m_strLastLoss.clear();
    }
    else if (!m_bStopping && (m_bConnected || reason != m_strLastLoss))
    {
        GatewayLog(
            "broker: " + (m_bConnected ? "connection lost: " : std::string("cannot connect: ")) +
            reason + "; trying again");
        m_strLastLoss = reason;
    }
    m_bConnected = connected;
    m_bWork = true;
    m_Wake.notify_all();
}

void OGateway::OnAcknowledged(int64_t tag)
{
    // A record acknowledged twice (sent again after a reconnection) leaves once.
    const bool removed = tag > 0 && m_Outbox.Acknowledge(tag);
    if (tag > 0 && !removed && !m_Outbox.Error().empty())
        GatewayLog("outbox: " + m_Outbox.Error());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (tag < 0)
        m_retainedInFlight.erase(tag);
    m_inFlight.erase(tag);
    m_nAcknowledged += removed ? 1 : 0;
    m_bWork = true;
    m_Wake.notify_all();
}

void OGateway::PublisherRun()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStopping)
    {
        // Woken by news; the timeout only brings the counts' log round.
        m_Wake.wait_for(lock, std::chrono::milliseconds(500),
                        [this] { return m_bWork || m_bStopping; });
        if (m_bStopping)
            break;
        m_bWork = false;
        if (m_Client.IsConnected())
            PublishPending(lock);
        if (Clock().NowMs() >= m_nNextCountsLogMs)
        {
            m_nNextCountsLogMs = Clock().NowMs() + kCountsLogMs;
            lock.unlock();
            LogCounts(false);
            lock.lock();
        }
    }
}

void OGateway::PublishPending(std::unique_lock<std::mutex>& lock)
{
    std::string error;
    if (m_bFresh)
    {
        m_bFresh = false;
        m_inFlight.clear();
        m_retainedInFlight.clear();
        for (const auto& [topic, payload] : m_retained)
            m_dirty.insert(topic);
        lock.unlock();
        m_Client.Publish(GatewayStatusTopic(m_Config.Site()), GatewayStatusPayload(true), 1, true,
                         0, error);
        lock.lock();
    }
    while (!m_dirty.empty())
    {
        const std::string topic = *m_dirty.begin();
        const std::string payload = m_retained[topic];
        const int64_t tag = m_nNextRetainedTag--;
        m_retainedInFlight.insert(tag);
        m_dirty.erase(m_dirty.begin());
        lock.unlock();
        const bool ok = m_Client.Publish(topic, payload, 1, true, tag, error);
        lock.lock();
        if (!ok)
        {
            m_retainedInFlight.erase(tag);
            m_dirty.insert(topic); // again after the reconnection
            return;
        }
    }
    if (int(m_inFlight.size()) >= kWindow)
        return;
    lock.unlock();
    const std::vector<OOutboxRecord> pending = m_Outbox.Pending(2 * kWindow);
    lock.lock();
    for (const OOutboxRecord& r : pending)
    {
        if (int(m_inFlight.size()) >= kWindow || m_bFresh)
            break;
        if (m_inFlight.count(r.m_nId))
            continue;
        // Noted before publishing: the acknowledgement may come at once.
        m_inFlight.insert(r.m_nId);
        lock.unlock();
        const bool ok =
            m_Client.Publish(r.m_strTopic, r.m_strPayload, r.m_nQos, false, r.m_nId, error);
        lock.lock();
        if (!ok)
        {
            m_inFlight.erase(r.m_nId);
            break;
        }
    }
}

void OGateway::LogCounts(bool always)
{
    uint64_t acknowledged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        acknowledged = m_nAcknowledged;
        if (!always && acknowledged == m_nLoggedAcknowledged)
            return;
        m_nLoggedAcknowledged = acknowledged;
    }
    if (!m_Outbox.IsOpen())
        return;
    GatewayLog("outbox: " + std::to_string(acknowledged) + " records acknowledged since start, " +
               std::to_string(m_Outbox.PendingCount()) + " pending");
}
