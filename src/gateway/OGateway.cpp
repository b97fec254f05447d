/*
 * Bridges the polled units to an MQTT broker through a disk outbox. Start claims the state folder
 * with an exclusive flock, opens the outbox, and starts the publisher thread and the MQTT client,
 * then the lines and any Modbus servers. Lines call SetRetained and RecordsQueued, and the client
 * calls OnConnection and OnAcknowledged on its network thread; these only note state under m_mutex
 * and wake PublisherRun. PublisherRun does the slow work: reopening the outbox, writing
 * acknowledgements, and publishing retained values, refused records and new records, keeping at
 * most kWindow in flight. Each slow call drops the lock and checks m_bFresh afterwards, because a
 * reconnection may have reset that state meanwhile.
 */
#include "gateway/OGateway.h"

#include "app/OClock.h"
#include "app/StrUtil.h"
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
    // Stop returns early when the publisher never ran, so the lock file is closed here too.
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
}

namespace
{

std::string Mebibytes(int64_t bytes)
{
    // E.g. 1572864 bytes gives "1.5 MB".
    return StrPrintf("%.1f MB", double(bytes) / (1024.0 * 1024.0));
}

// A state folder elsewhere than the service's own is read-only under its
// ProtectSystem=strict: say how to allow it.
std::string StateHint(int error, const std::string& state)
{
    // Only a read-only file system gets a hint; any other error adds nothing.
    if (error != EROFS)
        return "";
    return " (the service may write only its own state folder: for " + state +
           " add ReadWritePaths=" + state + " with systemctl edit vorn-gateway)";
}

} // namespace

bool OGateway::Start(std::string& error)
{
    const std::string& state = m_Config.StateDirectory();
    // An existing folder is accepted, and only the last path component is made, so a missing
    // parent fails here.
    if (::mkdir(state.c_str(), 0750) != 0 && errno != EEXIST)
    {
        const int e = errno;
        error =
            "cannot make the state folder " + state + ": " + std::strerror(e) + StateHint(e, state);
        return false;
    }
    // One gateway per state folder: a second would publish the same units'
    // records from the same outbox, and catch up from the same marks.
    const std::string lockPath = state + "/lock";
    // O_CLOEXEC keeps child processes from inheriting the descriptor and with it the lock.
    m_nLockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_nLockFd < 0)
    {
        const int e = errno;
        error = "cannot open " + lockPath + ": " + std::strerror(e) + StateHint(e, state);
        return false;
    }
    // LOCK_NB makes a second gateway fail at once instead of waiting; the lock lasts as long as
    // m_nLockFd stays open.
    if (::flock(m_nLockFd, LOCK_EX | LOCK_NB) != 0)
    {
        error = errno == EWOULDBLOCK
                    ? "the state folder " + state + " is in use by another vorn-gateway"
                    : "cannot lock " + lockPath + ": " + std::strerror(errno);
        ::close(m_nLockFd);
        m_nLockFd = -1;
        return false;
    }
    m_Outbox.SetLimit(m_Config.OutboxLimitBytes());
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_nOpenRetryMs = Clock().NowMs(); // at once: the first try says what is wrong
        // KeepOutboxOpen unlocks and relocks around the file work; a failure here does not stop
        // Start, since the publisher keeps retrying.
        KeepOutboxOpen(lock);
    }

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
    // The last will: the broker itself publishes the offline status if the connection ends without
    // a clean disconnect.
    o.m_strWillTopic = GatewayStatusTopic(m_Config.Site());
    o.m_strWillPayload = GatewayStatusPayload(false);
    // Matches the publisher's own window, so the client is never handed more unacknowledged
    // messages than PublishNew and RetryRefused let out.
    o.m_nMaxInflight = kWindow;
    // Set before the client starts, so even its first connection event reaches the gateway.
    m_Client.SetOnConnection([this](bool connected, const std::string& reason)
                             { OnConnection(connected, reason); });
    m_Client.SetOnAcknowledged([this](int64_t tag, int reasonCode)
                               { OnAcknowledged(tag, reasonCode); });
    m_nNextCountsLogMs = Clock().NowMs() + kCountsLogMs;
    // Started before the client, so connection events have a thread to act on them; Stop takes its
    // joinability as the sign that Start got this far.
    m_Publisher = std::thread([this] { PublisherRun(); });
    if (!m_Client.Start(o, error))
    {
        error = "broker " + b.m_strUrl + ": " + error;
        Stop();
        return false;
    }
    GatewayLog("broker: connecting to " + b.m_strUrl);
    // Lines are built only once the broker side is running, and each reports back through *this.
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
    // The index pairs m_lines[i] with Lines()[i]; Start built the lines in the configuration's
    // order.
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
        // The server keeps a reference to its forwarder, which is why Stop destroys the servers
        // before the forwarders.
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
    // Makes Stop idempotent: after one Stop, or before the publisher exists, it does nothing.
    if (!m_Publisher.joinable())
        return;
    // The servers first: their requests still on a line finish (and are
    // audited) while the lines run.
    m_servers.clear();
    // Every line at once: none waits for another's transaction to end.
    for (auto& line : m_lines)
        line->RequestStop();
    // Runs only after every line was asked to stop, so each Stop waits for its own line alone.
    for (auto& line : m_lines)
        line->Stop(); // each unit's offline status
    m_lines.clear();
    m_forwarders.clear();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Wakes the publisher so the offline statuses the lines just set are published.
        m_bWork = true;
        m_Wake.notify_all();
    }
    // The offline statuses reach the broker before the gateway says goodbye.
    const int64_t deadline = Clock().NowMs() + kGoodbyeWaitMs;
    // Waits until the retained values are out and acknowledged, the connection drops, or
    // kGoodbyeWaitMs passes.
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
        // Ends PublisherRun's loop; it also keeps OnConnection from logging the disconnection that
        // follows.
        m_bStopping = true;
        m_Wake.notify_all();
    }
    m_Publisher.join();
    m_Client.Stop(kGoodbyeWaitMs); // the gateway's offline status, as its last will says
    {
        // What the broker took is not published again after a restart.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Lifts any retry pause so the last acknowledgements get one more try before exit.
        m_nAckRetryMs = 0;
        WriteAcknowledgements(lock);
    }
    LogCounts(true);
    m_Outbox.Close();
    if (m_nLockFd >= 0)
        ::close(m_nLockFd); // the folder is free for the next gateway
    m_nLockFd = -1;
}

void OGateway::PublishNow(const std::string& topic, const std::string& payload)
{
    std::string error;
    // QoS 0, not retained, tag 0: there is no acknowledgement to track and the error is dropped.
    m_Client.Publish(topic, payload, 0, false, 0,
                     error); // without a broker, values are stale anyway
}

void OGateway::SetRetained(const std::string& topic, const std::string& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the latest payload per topic is kept and the dirty set has no duplicates, so three
    // updates before the publisher runs send one message.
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

OOutboxHealth OGateway::OutboxHealth()
{
    OOutboxHealth h;
    h.m_Figures = m_Outbox.Figures();
    h.m_nLimitBytes = m_Outbox.Limit();
    // Counts as taking only while the outbox is both open and below its limit.
    h.m_bTaking = m_Outbox.IsOpen() && !m_Outbox.IsFull();
    std::lock_guard<std::mutex> lock(m_mutex);
    h.m_nRefused = m_nRefusedTotal;
    return h;
}

void OGateway::OnConnection(bool connected, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connected)
    {
        GatewayLog("broker: connected to " + m_Config.Broker().m_strUrl +
                   (m_Client.Protocol() == OMqttClient::kMqtt5
                        ? std::string(" (MQTT 5)")
                        : std::string(" (MQTT 3.1.1: the broker speaks no MQTT 5, so it cannot "
                                      "say when it drops a record it acknowledged)")));
        // Makes the next PublishPending resend everything from the oldest record.
        m_bFresh = true;
        m_strLastLoss.clear();
    }
    else if (!m_bStopping && (m_bConnected || reason != m_strLastLoss))
    {
        // Logged on the loss of a working connection or on a new reason, so repeated failed
        // attempts with the same reason are logged once.
        GatewayLog(
            "broker: " + (m_bConnected ? "connection lost: " : std::string("cannot connect: ")) +
            reason + "; trying again");
        m_strLastLoss = reason;
    }
    m_bConnected = connected;
    m_bWork = true;
    m_Wake.notify_all();
}

void OGateway::OnAcknowledged(int64_t tag, int reasonCode)
{
    // On the client's network thread: noted here, written by the publisher.
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool refused = OMqttClient::IsRefusal(reasonCode);
    // Retained publishes carry negative tags from a downward counter; outbox records carry their
    // IDs.
    if (tag < 0)
    {
        const auto it = m_retainedInFlight.find(tag);
        // A tag cleared by a reconnection, or never noted, is ignored.
        if (it == m_retainedInFlight.end())
            return;
        if (refused)
            SayRefused(it->second, reasonCode); // published again at the next connection
        m_retainedInFlight.erase(it);
    }
    else
    {
        const auto it = m_inFlight.find(tag);
        if (it == m_inFlight.end())
            return;
        if (refused)
        {
            // It stays in the outbox and is offered again after a pause.
            SayRefused(it->second, reasonCode);
            // The pause starts with the first refusal only, so later refusals join the same retry
            // round.
            if (m_refused.empty())
                m_nRefusedRetryMs = Clock().NowMs() + m_nRefusedPauseMs;
            m_refused[tag] = it->second;
            ++m_nRefusedTotal;
        }
        else
            m_ackPending.insert(tag);
        m_inFlight.erase(it);
    }
    m_bWork = true;
    m_Wake.notify_all();
}

void OGateway::SayRefused(const std::string& topic, int reasonCode)
{
    const std::string reason = OMqttClient::ReasonText(reasonCode);
    // A topic and reason pair already in the set is not logged again.
    if (!m_saidRefused.insert(topic + "\n" + reason).second)
        return;
    GatewayLog("broker: refused a message on " + topic + ": " + reason +
               StrPrintf(" (reason code 0x%02X)", unsigned(reasonCode)) +
               "; it stays in the outbox and is offered again later (said once for this topic)");
}

void OGateway::PublisherRun()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStopping)
    {
        // Woken by news; the timeout brings the retries and the counts' log round.
        const bool timers = !m_ackPending.empty() || !m_refused.empty() || !m_bOutboxOpen;
        // While acknowledgements, refused records or the outbox are waiting on a timer, the wait
        // is 100 ms instead of 500 ms.
        m_Wake.wait_for(lock, std::chrono::milliseconds(timers ? 100 : 500),
                        [this] { return m_bWork || m_bStopping; });
        if (m_bStopping)
            break;
        // Cleared before the work, so news arriving while it runs sets it again and the next wait
        // returns at once.
        m_bWork = false;
        // The outbox first: acknowledging and publishing need it open.
        KeepOutboxOpen(lock);
        WriteAcknowledgements(lock);
        if (m_Client.IsConnected())
            PublishPending(lock);
        WatchLimit(lock);
        if (Clock().NowMs() >= m_nNextCountsLogMs)
        {
            m_nNextCountsLogMs = Clock().NowMs() + kCountsLogMs;
            // LogCounts takes the mutex itself, and the outbox calls in it should not hold up the
            // callbacks.
            lock.unlock();
            LogCounts(false);
            lock.lock();
        }
    }
}

void OGateway::KeepOutboxOpen(std::unique_lock<std::mutex>& lock)
{
    // Nothing to do while open, or before the retry time set by the last failure.
    if (m_bOutboxOpen || Clock().NowMs() < m_nOpenRetryMs)
        return;
    const std::string path = m_Config.StateDirectory() + "/" + OOutbox::kFileName;
    // The file work runs unlocked so the client's callbacks and the lines are not held up.
    lock.unlock();
    const bool opened = m_Outbox.Open(path);
    const std::string warning = m_Outbox.Warning();
    const std::string error = m_Outbox.Error();
    const int64_t pending = m_Outbox.PendingCount();
    lock.lock();
    if (!warning.empty())
        GatewayLog("outbox: " + warning);
    if (opened)
    {
        if (!m_strOpenFailure.empty())
            GatewayLog("outbox: opened " + path + ": batch and alarm records are taken again");
        if (pending > 0)
            GatewayLog("outbox: " + std::to_string(pending) + " records pending from before");
        m_strOpenFailure.clear();
        m_bOutboxOpen = true;
        m_bWork = true;
        return;
    }
    // Logged only when the cause changes, not on every retry.
    if (OOutbox::Cause(error) != m_strOpenFailure)
        GatewayLog("outbox: " + error +
                   "; batch and alarm records are not taken (they stay in the units) until it "
                   "can be opened, values and statuses are published; trying again with a "
                   "growing pause");
    m_strOpenFailure = OOutbox::Cause(error);
    m_nOpenRetryMs = Clock().NowMs() + m_nOpenPauseMs;
    // A pause of 1000 ms would become 2000, then 4000, and so on up to kOpenRetryMaxMs.
    m_nOpenPauseMs = std::min<int64_t>(2 * m_nOpenPauseMs, kOpenRetryMaxMs);
}

void OGateway::WriteAcknowledgements(std::unique_lock<std::mutex>& lock)
{
    if (m_ackPending.empty() || Clock().NowMs() < m_nAckRetryMs)
        return;
    // A copy, because the set can grow while unlocked; only these IDs are erased afterwards, so
    // acknowledgements arriving meanwhile stay pending.
    const std::vector<int64_t> ids(m_ackPending.begin(), m_ackPending.end());
    lock.unlock();
    const int removed = m_Outbox.Acknowledge(ids);
    const std::string error = removed < 0 ? m_Outbox.Error() : std::string();
    lock.lock();
    if (removed >= 0)
    {
        for (int64_t id : ids)
            m_ackPending.erase(id);
        // Counts the records actually removed, which can be fewer than the IDs sent.
        m_nAcknowledged += uint64_t(removed);
        if (m_bAckFailing)
            GatewayLog("outbox: acknowledgements are written again");
        m_bAckFailing = false;
        m_nAckRetryMs = 0;
        // Success resets the backoff to its smallest step.
        m_nAckPauseMs = kWriteRetryMinMs;
        return;
    }
    // Said once: a full disk stays full for a while, and every try would say it.
    if (!m_bAckFailing)
        GatewayLog("outbox: cannot note " + std::to_string(ids.size()) +
                   " acknowledged records: " + error +
                   "; they stay in the outbox and are not published again meanwhile; trying "
                   "again with a growing pause");
    m_bAckFailing = true;
    m_nAckRetryMs = Clock().NowMs() + m_nAckPauseMs;
    m_nAckPauseMs = std::min<int64_t>(2 * m_nAckPauseMs, kWriteRetryMaxMs);
}

void OGateway::PublishPending(std::unique_lock<std::mutex>& lock)
{
    if (m_bFresh)
    {
        // A new connection: every pending record goes out once more, from
        // the oldest; the refused ones too.
        m_bFresh = false;
        // The cursor back at 0 makes PublishNew start from the oldest pending record.
        m_nCursor = 0;
        // Acknowledgements still arriving for these tags are then ignored by OnAcknowledged.
        m_inFlight.clear();
        m_refused.clear();
        m_nRefusedRetryMs = 0;
        m_nRefusedPauseMs = kRefusedRetryMinMs;
        m_retainedInFlight.clear();
        // Every retained topic goes out again on the new connection, not just those changed since.
        for (const auto& [topic, payload] : m_retained)
            m_dirty.insert(topic);
        lock.unlock();
        std::string error;
        // The online status as a retained QoS 1 message, overriding the last will's offline
        // status.
        m_Client.Publish(GatewayStatusTopic(m_Config.Site()), GatewayStatusPayload(true), 1, true,
                         0, error);
        lock.lock();
    }
    if (!PublishRetained(lock))
        return;
    RetryRefused(lock);
    PublishNew(lock);
}

bool OGateway::PublishRetained(std::unique_lock<std::mutex>& lock)
{
    std::string error;
    // Stops when a reconnection sets m_bFresh while unlocked; the next round resends everything.
    while (!m_dirty.empty() && !m_bFresh)
    {
        const std::string topic = *m_dirty.begin();
        const std::string payload = m_retained[topic];
        const int64_t tag = m_nNextRetainedTag--;
        // Noted before publishing, because the acknowledgement may arrive before Publish returns.
        m_retainedInFlight[tag] = topic;
        m_dirty.erase(m_dirty.begin());
        lock.unlock();
        const bool ok = m_Client.Publish(topic, payload, 1, true, tag, error);
        lock.lock();
        if (!ok)
        {
            m_retainedInFlight.erase(tag);
            m_dirty.insert(topic); // again after the reconnection
            return false;
        }
    }
    // False after a reconnection, so PublishPending sends nothing more this round.
    return !m_bFresh;
}

void OGateway::RetryRefused(std::unique_lock<std::mutex>& lock)
{
    const int64_t now = Clock().NowMs();
    if (m_refused.empty() || now < m_nRefusedRetryMs)
        return;
    // Offered again as the window allows; refused again, a record waits
    // for the next, longer pause.
    m_nRefusedPauseMs = std::min<int64_t>(2 * m_nRefusedPauseMs, kRefusedRetryMaxMs);
    // The pause doubles before each round, so a record refused again waits longer, up to
    // kRefusedRetryMaxMs.
    m_nRefusedRetryMs = now + m_nRefusedPauseMs;
    std::vector<int64_t> ids;
    // Only as many as fit beside the records already in flight; the rest wait in m_refused for the
    // next round.
    for (const auto& entry : m_refused)
        if (int(ids.size() + m_inFlight.size()) < kWindow)
            ids.push_back(entry.first);
    std::string error;
    for (int64_t id : ids)
    {
        // Removed before the read; a record gone from the outbox simply drops out.
        m_refused.erase(id);
        lock.unlock();
        const std::optional<OOutboxRecord> r = m_Outbox.Record(id);
        lock.lock();
        if (!r || m_bFresh)
            continue; // gone from the outbox, or a new connection offers it anyway
        m_inFlight[id] = r->m_strTopic;
        lock.unlock();
        const bool ok =
            m_Client.Publish(r->m_strTopic, r->m_strPayload, r->m_nQos, false, id, error);
        lock.lock();
        if (!ok)
        {
            m_inFlight.erase(id);
            // The IDs not yet tried remain in m_refused for a later round.
            return;
        }
    }
}

void OGateway::PublishNew(std::unique_lock<std::mutex>& lock)
{
    std::string error;
    while (int(m_inFlight.size()) < kWindow && !m_bFresh)
    {
        const int64_t after = m_nCursor;
        lock.unlock();
        const std::vector<OOutboxRecord> records = m_Outbox.Pending(kWindow, after);
        lock.lock();
        // A changed cursor means a reconnection reset it while unlocked, so this batch is stale.
        if (records.empty() || m_bFresh || m_nCursor != after)
            return;
        for (const OOutboxRecord& r : records)
        {
            if (int(m_inFlight.size()) >= kWindow || m_bFresh)
                return;
            // Acknowledged and waiting to be written, or refused: not again.
            if (!m_ackPending.count(r.m_nId) && !m_refused.count(r.m_nId))
            {
                // Noted before publishing: the acknowledgement may come at once.
                m_inFlight[r.m_nId] = r.m_strTopic;
                lock.unlock();
                const bool ok =
                    m_Client.Publish(r.m_strTopic, r.m_strPayload, r.m_nQos, false, r.m_nId, error);
                lock.lock();
                if (!ok)
                {
                    // The connection is going: the next one starts from the oldest again.
                    m_inFlight.erase(r.m_nId);
                    return;
                }
            }
            // The cursor also moves past skipped records, so a record with an acknowledgement
            // pending, or a refused one, is not offered again by this scan.
            m_nCursor = r.m_nId;
        }
    }
}

void OGateway::WatchLimit(std::unique_lock<std::mutex>& lock)
{
    const int64_t now = Clock().NowMs();
    if (now < m_nNextLimitCheckMs)
        return;
    // The outbox size is checked at most once a second.
    m_nNextLimitCheckMs = now + 1000;
    lock.unlock();
    const bool full = m_Outbox.IsFull();
    // The figures are read only when the state flips and a log line needs them.
    const OOutboxFigures figures = full != m_bFull ? m_Outbox.Figures() : OOutboxFigures();
    lock.lock();
    if (full == m_bFull)
        return;
    m_bFull = full;
    if (full)
        GatewayLog("outbox: full: its " + std::to_string(figures.m_nRecords) + " records take " +
                   Mebibytes(figures.m_nBytes) + ", its limit (outbox_limit) is " +
                   Mebibytes(m_Config.OutboxLimitBytes()) +
                   "; new batch and alarm records stay in the units until the broker takes "
                   "some, nothing in the outbox is deleted, values are still published");
    else
        GatewayLog("outbox: below its limit again: batch and alarm records are taken again");
}

void OGateway::LogCounts(bool always)
{
    uint64_t acknowledged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        acknowledged = m_nAcknowledged;
        // The periodic log is skipped when nothing new was acknowledged; Stop passes true to log
        // regardless.
        if (!always && acknowledged == m_nLoggedAcknowledged)
            return;
        m_nLoggedAcknowledged = acknowledged;
    }
    // With the outbox closed there is no pending count to report.
    if (!m_Outbox.IsOpen())
        return;
    GatewayLog("outbox: " + std::to_string(acknowledged) + " records acknowledged since start, " +
               std::to_string(m_Outbox.PendingCount()) + " pending");
}
