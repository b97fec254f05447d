/*
 * Serves Modbus/TCP, plain and over TLS, from one thread of its own that polls the listeners, the
 * clients and an eventfd mailbox. Each whole frame is checked and then handed to the forwarder,
 * with at most one request per client on its way at a time. The forwarder's callback, which may
 * run on another thread, posts a completion to the mailbox; the server thread then replies, audits
 * writes and takes the client's next frame. TLS handshakes run in an OTlsRelay and report back
 * through the same mailbox. Start binds the listeners and then starts Run; Stop sets the flag,
 * wakes the thread and joins it.
 */
#include "gateway/OModbusServer.h"

#include "app/OAuditLog.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OMbapFrame.h"
#include "comm/OModbusFraming.h"
#include "comm/OTls.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"
#include "gateway/OPduCarrier.h"
#include "gateway/OServeAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Caps the poll timeout, so stop and deadline checks run at least once a second even when the next
// deadline is far off.
constexpr int kMaxWaitMs = 1000;             // the longest poll while a deadline runs
// Once a client's input reaches this size, Read stops reading and Run stops asking for POLLIN, so
// a client that sends ahead cannot grow the buffer without bound.
constexpr size_t kMaxBufferedIn = 4 * 1024;  // requests sent ahead, per connection
// While this many reply bytes wait unsent, TakeFrames answers no further frames of that client.
constexpr size_t kMaxBufferedOut = 4 * 1024; // replies its client has not taken yet
// Refusals that come faster than this are counted and reported together in the next log line.
constexpr int kRefusalLogMs = 60000;         // "connections refused" at most this often

std::string AddressText(const sockaddr* address)
{
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    const socklen_t length =
        address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    ::getnameinfo(address, length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    return address->sa_family == AF_INET6 ? std::string("[") + host + "]:" + port
                                          : std::string(host) + ":" + port;
}

// "60 s", "0.5 s".
std::string Seconds(int ms)
{
    return StrPrintf("%g s", ms / 1000.0);
}

// Two upper-case hex digits per byte, separated by spaces: {0x01, 0xAB} gives "01 AB". No bytes
// give "".
std::string HexBytes(const uint8_t* bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += StrPrintf(i ? " %02X" : "%02X", bytes[i]);
    return text;
}

// A request's end, as the forwarder tells it; with what the audit needs
// should the client be gone by then.
struct OCompletion
{
    // The key into m_clients. A lookup that fails means the client was closed while its request
    // was on the line.
    uint64_t m_nClient = 0;
    uint16_t m_nTransaction = 0;
    uint8_t m_nUnit = 0;
    std::vector<uint8_t> m_Request;
    std::string m_strWho; // the certificate's subject, or the client's address
    bool m_bTls = false;
    OForwardResult m_Result;
};

// The outcome of one TLS handshake, posted by the relay's callback and matched to its client by id
// in Handshaken.
struct OHandshake
{
    uint64_t m_nClient = 0;
    bool m_bOk = false;
    std::string m_strError;
    OTlsPeer m_Peer;
};

// Where callbacks on other threads leave their news and wake the server.
// Shared with them: a late callback finds it even after the server ended.
struct OMailbox
{
    // A non-blocking eventfd. If it cannot be made, the descriptor is negative and Start refuses
    // to serve.
    OMailbox() : m_nWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~OMailbox()
    {
        if (m_nWakeFd >= 0)
            ::close(m_nWakeFd);
    }
    OMailbox(const OMailbox&) = delete;
    OMailbox& operator=(const OMailbox&) = delete;

    // Adds one to the eventfd counter, which makes it readable so that the poll in Run returns.
    // The result of the write is ignored.
    void Wake() const
    {
        const uint64_t one = 1;
        (void)!::write(m_nWakeFd, &one, sizeof one);
    }
    // Queues under the mutex and wakes after releasing it, so the server thread can take the lock
    // as soon as it wakes.
    void Post(OCompletion completion)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.push_back(std::move(completion));
        }
        Wake();
    }
    void Post(OHandshake handshake)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handshakes.push_back(std::move(handshake));
        }
        Wake();
    }

    const int m_nWakeFd;
    std::mutex m_mutex;
    std::vector<OCompletion> m_done;
    std::vector<OHandshake> m_handshakes;
};

// One connection. For TLS, m_nFd is the descriptor StartAccepted returned, which the server reads
// and writes as it would a plain socket.
struct OClient
{
    uint64_t m_nId = 0;
    int m_nFd = -1;
    bool m_bTls = false;
    bool m_bReady = false; // plain, or its handshake succeeded
    std::string m_strAddress;
    OTlsPeer m_Peer;
    std::unique_ptr<OTlsRelay> m_pRelay;
    std::vector<uint8_t> m_In;
    std::vector<uint8_t> m_Out;
    // While set, further frames wait in m_In, and no idle or frame deadline applies to this
    // client.
    bool m_bBusy = false;       // a request is on its way to the line
    int64_t m_nLastMs = 0;      // the last request taken or reply sent
    int64_t m_nFrameMs = -1;    // when the frame in m_In began (-1: none)
    bool m_bPeerClosed = false; // the client sent its last bytes
};

struct OListener
{
    int m_nFd = -1;
    bool m_bTls = false;
};

} // namespace

// Everything here is used only on the server thread, except m_bStop, the stats behind their mutex
// and the mailbox. Start and Stop touch the listeners only before the thread starts or after it is
// joined.
struct OModbusServer::OImpl
{
    OImpl(const OModbusServerOptions& options, OModbusForwarder& forwarder, OLog log)
        : m_Options(options), m_Forwarder(forwarder), m_fnLog(std::move(log))
    {
    }

    void Log(const std::string& text) const
    {
        if (m_fnLog)
            m_fnLog("line " + m_Options.m_strLine + ": " + text);
    }
    // Takes a pointer to a member of OStats, so one method can raise any counter under the lock
    // that Stats() also takes.
    void Count(uint64_t OStats::*counter)
    {
        std::lock_guard<std::mutex> lock(m_StatsMutex);
        ++(m_Stats.*counter);
    }

    // Binds the listeners of one address; the port bound, or -1 with error.
    int Listen(const std::string& text, bool tls, std::string& error);
    void Run();
    void Accept(const OListener& listener);
    void Read(OClient& client);
    // Takes the frames in the client's buffer while no request of it is on
    // its way; false when the connection was closed.
    bool TakeFrames(OClient& client);
    void Dispatch(OClient& client, const OMbapFrame& frame);
    void Reply(OClient& client, uint16_t transaction, uint8_t unit,
               const std::vector<uint8_t>& pdu);
    void Flush(OClient& client);
    void Finished(OCompletion& completion);
    void Handshaken(const OHandshake& handshake);
    void Audit(const OCompletion& completion);
    void Close(uint64_t id, const std::string& reason);
    bool MayWrite(const OClient& client) const;
    std::string Who(const OClient& client) const;

    OModbusServerOptions m_Options;
    OModbusForwarder& m_Forwarder;
    OLog m_fnLog;
    OSslContext m_pContext;
    std::vector<OListener> m_listeners;
    // Shared with every pending callback, so a callback that comes after the server has gone still
    // posts into a live mailbox.
    std::shared_ptr<OMailbox> m_pMailbox = std::make_shared<OMailbox>();
    std::map<uint64_t, OClient> m_clients;
    uint64_t m_nNextId = 1;
    // Requests handed to the forwarder whose completion has not yet been processed; at a stop, Run
    // waits for this to reach zero.
    int m_nInFlight = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    bool m_bAuditFailed = false; // said once
    // Starts far enough in the past that the first refusal is logged at once, and subtracting it
    // from the clock cannot overflow.
    int64_t m_nRefusalLogMs = INT64_MIN / 2;
    uint64_t m_nRefusedUnsaid = 0;
    mutable std::mutex m_StatsMutex;
    OStats m_Stats;
};

// Resolves the address as a passive one and binds every result it is allowed to. Each IPv6 socket
// is set to IPv6 only, so it and an IPv4 socket can hold the same port.
int OModbusServer::OImpl::Listen(const std::string& text, bool tls, std::string& error)
{
    std::string host;
    int port = 0;
    if (!ParseServeAddress(text, host, port))
    {
        error = "\"" + text + "\" is not HOST:PORT";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    {
        error = "cannot listen on " + text + ": " + ::gai_strerror(rc);
        return -1;
    }
    int bound = -1;
    bool remote = false;
    error.clear();
    for (addrinfo* ai = list; ai; ai = ai->ai_next)
    {
        // A plain listener on an address that is not loopback is skipped unless allowed. The error
        // stays only if no address binds at all, because it is cleared after a successful bind.
        if (!tls && !m_Options.m_bAllowPlainRemote && !IsLoopbackAddress(ai->ai_addr))
        {
            error = "plain Modbus/TCP serves only on a loopback address unless "
                    "allow_plain_remote = yes: " +
                    text;
            continue;
        }
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (ai->ai_family == AF_INET6)
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        // A name with several addresses gets the same port on each.
        if (bound > 0)
        {
            if (ai->ai_family == AF_INET)
                reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_port = htons(uint16_t(bound));
            else if (ai->ai_family == AF_INET6)
                reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_port = htons(uint16_t(bound));
        }
        // The backlog is 16; a failed bind or listen keeps its reason and moves on to the next
        // address.
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 16) != 0)
        {
            error = "cannot listen on " + text + ": " + SystemErrorText(errno);
            ::close(fd);
            continue;
        }
        sockaddr_storage at{};
        socklen_t length = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        // Read back from the socket, so that a requested port 0 becomes the actual port, which
        // later addresses of the same name then reuse.
        bound = ntohs(at.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&at)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&at)->sin_port);
        // Set when any bound address is not loopback; for plain Modbus this triggers the warning
        // below.
        remote = remote || !IsLoopbackAddress(reinterpret_cast<sockaddr*>(&at));
        m_listeners.push_back(OListener{fd, tls});
    }
    ::freeaddrinfo(list);
    // When nothing bound, error holds the reason of the last address tried.
    if (bound < 0)
        return -1;
    error.clear();
    if (!tls && remote)
        Log("plain Modbus/TCP on " + text +
            " is open to its network (allow_plain_remote = yes): anyone who reaches it may read "
            "and write the units");
    return bound;
}

// Each pass checks for a stop, builds the poll set, waits, drains the mailbox, accepts new
// clients, serves ready clients and closes expired ones.
void OModbusServer::OImpl::Run()
{
    int64_t stopUntilMs = -1; // set once asked to stop: the end of the wait for the lines
    for (;;)
    {
        const int64_t now = Clock().NowMs();
        if (m_bStop.load() && stopUntilMs < 0)
        {
            // At the first pass after a stop, the listeners close at once. From then on no client
            // is polled, and the loop runs only to collect completions until none are in flight or
            // the stop wait has passed.
            stopUntilMs = now + m_Options.m_nStopWaitMs;
            for (const OListener& l : m_listeners)
                ::close(l.m_nFd);
            m_listeners.clear();
        }
        if (stopUntilMs >= 0 && (m_nInFlight == 0 || now >= stopUntilMs))
            break;

        std::vector<pollfd> fds;
        std::vector<uint64_t> owners; // the client of each descriptor after the listeners
        fds.push_back(pollfd{m_pMailbox->m_nWakeFd, POLLIN, 0});
        for (const OListener& l : m_listeners)
            fds.push_back(pollfd{l.m_nFd, POLLIN, 0});
        // The earliest idle or frame deadline among the clients that are not busy, bounded by the
        // end of the stop wait.
        int64_t wakeAt = stopUntilMs >= 0 ? stopUntilMs : INT64_MAX;
        for (auto& [id, c] : m_clients)
        {
            // Clients still in their TLS handshake are not polled until Handshaken marks them
            // ready.
            if (!c.m_bReady || stopUntilMs >= 0)
                continue;
            // Asks for POLLIN only while there is room in the input buffer and the peer has not
            // closed, and for POLLOUT only while replies wait to be sent.
            const short events =
                short((c.m_In.size() < kMaxBufferedIn && !c.m_bPeerClosed ? POLLIN : 0) |
                      (!c.m_Out.empty() ? POLLOUT : 0));
            if (events != 0)
            {
                fds.push_back(pollfd{c.m_nFd, events, 0});
                owners.push_back(id);
            }
            if (!c.m_bBusy)
            {
                wakeAt = std::min(wakeAt, c.m_nLastMs + m_Options.m_nIdleMs);
                if (c.m_nFrameMs >= 0)
                    wakeAt = std::min(wakeAt, c.m_nFrameMs + m_Options.m_nFrameMs);
            }
        }
        // For example, a deadline 250 ms ahead gives 250, a deadline already past gives 0, and one
        // minutes away gives 1000. With no deadline the poll waits until something happens.
        const int timeout =
            wakeAt == INT64_MAX ? -1 : int(std::clamp<int64_t>(wakeAt - now, 0, kMaxWaitMs));
        // A signal that interrupts the poll just leads to another pass.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        {
            Log("the server stops: " + SystemErrorText(errno));
            break;
        }

        // Reading resets the eventfd counter, so the next poll blocks again until a new Wake.
        if (fds[0].revents & POLLIN)
        {
            uint64_t count = 0;
            (void)!::read(m_pMailbox->m_nWakeFd, &count, sizeof count);
        }
        std::vector<OCompletion> done;
        std::vector<OHandshake> handshakes;
        {
            // Swapped out under the lock so callbacks are not held up while the news is handled.
            std::lock_guard<std::mutex> lock(m_pMailbox->m_mutex);
            done.swap(m_pMailbox->m_done);
            handshakes.swap(m_pMailbox->m_handshakes);
        }
        for (const OHandshake& h : handshakes)
            Handshaken(h);
        for (OCompletion& c : done)
            Finished(c);

        // Descriptor layout: index 0 is the mailbox, then one per listener, then the clients in
        // the order of owners.
        const size_t listeners = m_listeners.size();
        for (size_t i = 0; i < listeners; ++i)
            if (fds[1 + i].revents & POLLIN)
                Accept(m_listeners[i]);
        for (size_t i = 0; i < owners.size(); ++i)
        {
            const short revents = fds[1 + listeners + i].revents;
            // A client may have been closed earlier in this pass, for example by a completion or a
            // failed handshake, so it is looked up by id.
            auto it = m_clients.find(owners[i]);
            if (it == m_clients.end() || revents == 0)
                continue;
            // Flushing first may bring the output under its limit, which lets frames that were
            // waiting be taken now. False means the client was closed.
            if (revents & POLLOUT)
            {
                Flush(it->second);
                if (!TakeFrames(it->second))
                    continue;
            }
            it = m_clients.find(owners[i]);
            // POLLHUP and POLLERR also go to Read, where recv finds the end or the error and marks
            // the peer closed.
            if (it != m_clients.end() && (revents & (POLLIN | POLLHUP | POLLERR)))
                Read(it->second);
        }

        // Idle connections and frames cut short.
        const int64_t later = Clock().NowMs();
        // Collected first and closed after, because Close erases entries from the map being
        // walked.
        std::vector<std::pair<uint64_t, std::string>> expired;
        for (auto& [id, c] : m_clients)
        {
            // Busy clients and clients still in their handshake are not expired here.
            if (!c.m_bReady || c.m_bBusy)
                continue;
            // A client that is gone and has nothing left to receive is closed without a log line
            // or a count.
            if (c.m_bPeerClosed && c.m_Out.empty())
                expired.emplace_back(id, ""); // answered and gone
            else if (c.m_nFrameMs >= 0 && later - c.m_nFrameMs >= m_Options.m_nFrameMs)
                expired.emplace_back(id, "a frame cut short (its header or PDU did not come "
                                         "whole in " +
                                             Seconds(m_Options.m_nFrameMs) + ")");
            else if (later - c.m_nLastMs >= m_Options.m_nIdleMs)
                expired.emplace_back(id, "idle for " + Seconds(m_Options.m_nIdleMs));
        }
        for (const auto& [id, reason] : expired)
        {
            // Cut-short frames and idle clients both count as idle closes; silent closes do not.
            if (!reason.empty())
                Count(&OStats::m_nIdleClosed);
            Close(id, reason);
        }
    }
    // These requests' callbacks still post into the mailbox, which their shared pointers keep
    // alive, but nothing takes the posts any more.
    if (m_nInFlight > 0)
        Log(std::to_string(m_nInFlight) +
            " remote request(s) still on the line at the stop: their outcome is not known");
    // Close erases the entry, so the first entry is taken each time until the map is empty.
    while (!m_clients.empty())
        Close(m_clients.begin()->first, "");
    for (const OListener& l : m_listeners)
        ::close(l.m_nFd);
    m_listeners.clear();
}

// Accepts until accept4 fails, which on a non-blocking listener means the queue is empty.
void OModbusServer::OImpl::Accept(const OListener& listener)
{
    for (;;)
    {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(listener.m_nFd, reinterpret_cast<sockaddr*>(&from), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // none left, or one that went away meanwhile
        const std::string address = AddressText(reinterpret_cast<sockaddr*>(&from));
        // At the limit, a connection is accepted and closed at once. The log reports how many were
        // refused since the last report: the first refusal is logged right away; if four more come
        // within 30 s and a sixth comes 70 s after the first, that line says 5.
        if (int(m_clients.size()) >= m_Options.m_nMaxClients)
        {
            Count(&OStats::m_nRefusedFull); // counted before its client can see it
            ::close(fd);
            ++m_nRefusedUnsaid;
            const int64_t now = Clock().NowMs();
            if (now - m_nRefusalLogMs >= kRefusalLogMs)
            {
                Log(StrPrintf("refused %llu connection(s), the last from %s: %d clients are "
                              "connected already",
                              static_cast<unsigned long long>(m_nRefusedUnsaid), address.c_str(),
                              m_Options.m_nMaxClients));
                m_nRefusalLogMs = now;
                m_nRefusedUnsaid = 0;
            }
            continue;
        }
        // Small reply frames go out at once instead of being held back by Nagle's algorithm.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        OClient client;
        client.m_nId = m_nNextId++;
        client.m_bTls = listener.m_bTls;
        client.m_strAddress = address;
        client.m_nLastMs = Clock().NowMs();
        // A plain client is ready and counted at once; a TLS client only once its handshake
        // succeeds.
        if (!listener.m_bTls)
        {
            client.m_nFd = fd;
            client.m_bReady = true;
            Count(&OStats::m_nConnections);
        }
        else
        {
            // If the SSL object cannot be made or given the socket, both are freed and the client
            // is not kept.
            SSL* ssl = SSL_new(m_pContext.get());
            if (!ssl || SSL_set_fd(ssl, fd) != 1)
            {
                SSL_free(ssl);
                ::close(fd);
                Log("cannot take a Modbus/TCP Security client: " + TlsErrorText());
                continue;
            }
            client.m_pRelay = std::make_unique<OTlsRelay>();
            std::string error;
            const std::shared_ptr<OMailbox> mailbox = m_pMailbox;
            const uint64_t id = client.m_nId;
            // The callback captures the shared mailbox and the id, not the client, so it has
            // nothing to touch if the client is closed before the handshake ends.
            client.m_nFd = client.m_pRelay->StartAccepted(
                ssl, fd, m_Options.m_nHandshakeMs,
                [mailbox, id](bool ok, const std::string& why, const OTlsPeer& peer) {
                    mailbox->Post(OHandshake{id, ok, why, peer});
                },
                error);
            if (client.m_nFd < 0)
            {
                client.m_pRelay.reset(); // the connection went with it
                Log("cannot take a Modbus/TCP Security client: " + error);
                continue;
            }
        }
        m_clients.emplace(client.m_nId, std::move(client));
    }
}

void OModbusServer::OImpl::Handshaken(const OHandshake& h)
{
    // An unknown id means the client was closed while its handshake ran.
    const auto it = m_clients.find(h.m_nClient);
    if (it == m_clients.end())
        return;
    OClient& c = it->second;
    if (!h.m_bOk)
    {
        Count(&OStats::m_nHandshakeFailed);
        Log("Modbus/TCP Security client from " + c.m_strAddress +
            " refused at the handshake: " + h.m_strError);
        Close(h.m_nClient, "");
        return;
    }
    c.m_Peer = h.m_Peer;
    c.m_bReady = true;
    c.m_nLastMs = Clock().NowMs();
    Count(&OStats::m_nConnections);
    // The log names the certificate subject, its role if any, and whether MayWrite lets it write.
    Log("Modbus/TCP Security client \"" + c.m_Peer.m_strSubject + "\" from " + c.m_strAddress +
        (c.m_Peer.m_bHasRole ? " (role \"" + c.m_Peer.m_strRole + "\")" : " (no role)") +
        (MayWrite(c) ? ": may read and write" : ": may read"));
}

// Reads until the socket has nothing more, the buffer reaches its cap, or the peer ends; then
// takes whole frames and closes the client if it is gone with nothing on the line.
void OModbusServer::OImpl::Read(OClient& client)
{
    uint8_t buffer[4096];
    const uint64_t id = client.m_nId;
    for (;;)
    {
        const ssize_t n = ::recv(client.m_nFd, buffer, sizeof buffer, 0);
        if (n > 0)
        {
            // The frame timer starts with the first bytes in an empty buffer. While busy it is
            // left to TakeFrames, so a client waiting on the line is not timed out.
            if (client.m_In.empty() && !client.m_bBusy)
                client.m_nFrameMs = Clock().NowMs();
            client.m_In.insert(client.m_In.end(), buffer, buffer + n);
            // Stops at the cap; Run then no longer asks for POLLIN until frames are taken out.
            if (client.m_In.size() >= kMaxBufferedIn)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // The client is done: what it sent whole is still answered.
        client.m_bPeerClosed = true;
        // recv returning 0, or failing with anything other than EINTR or EAGAIN, marks the peer
        // closed.
        break;
    }
    // False means TakeFrames already closed the client.
    if (!TakeFrames(client))
        return;
    const auto it = m_clients.find(id);
    if (it != m_clients.end() && it->second.m_bPeerClosed && !it->second.m_bBusy)
        Close(id, "");
}

// Frames are taken one by one. A request that is refused is answered at once and the loop goes on,
// while a forwarded request sets busy and ends the loop.
bool OModbusServer::OImpl::TakeFrames(OClient& client)
{
    // A client that does not take its replies gets no more answered.
    while (!client.m_bBusy && !client.m_In.empty() && client.m_Out.size() < kMaxBufferedOut)
    {
        OMbapFrame frame;
        size_t used = 0;
        const char* why = "";
        const OMbapParse parse =
            ParseMbapFrame(client.m_In.data(), client.m_In.size(), frame, used, &why);
        // A malformed frame closes the connection, since nothing after it can be trusted to line
        // up.
        if (parse == OMbapParse::Malformed)
        {
            Count(&OStats::m_nMalformed);
            Close(client.m_nId, std::string("a malformed frame (") + why + ")");
            return false;
        }
        if (parse == OMbapParse::Incomplete)
        {
            // An incomplete frame from a peer that has already closed can never complete.
            if (client.m_bPeerClosed)
            {
                Count(&OStats::m_nMalformed);
                Close(client.m_nId, "a frame cut short by the end of the connection");
                return false;
            }
            break;
        }
        // Only the parsed bytes are removed; bytes of the next frame stay in the buffer.
        client.m_In.erase(client.m_In.begin(), client.m_In.begin() + std::ptrdiff_t(used));
        client.m_nLastMs = Clock().NowMs();
        client.m_nFrameMs = -1;
        Dispatch(client, frame);
    }
    // Only a frame begun and not whole runs against the frame time; a whole
    // one waits its turn.
    OMbapFrame next;
    size_t used = 0;
    // Leftover bytes that already make a whole frame, held back because the client is busy or its
    // output is full, stop the timer. A partial frame starts the timer only if it is not already
    // running, so the frame keeps its first start time.
    if (client.m_In.empty() || ParseMbapFrame(client.m_In.data(), client.m_In.size(), next, used) !=
                                   OMbapParse::Incomplete)
        client.m_nFrameMs = -1;
    else if (client.m_nFrameMs < 0)
        client.m_nFrameMs = Clock().NowMs();
    return true;
}

// Plain clients may always write; for TLS, the certificate must name a role that is listed in
// m_writeRoles.
bool OModbusServer::OImpl::MayWrite(const OClient& client) const
{
    if (!client.m_bTls)
        return true;
    const std::vector<std::string>& roles = m_Options.m_writeRoles;
    return client.m_Peer.m_bHasRole &&
           std::find(roles.begin(), roles.end(), client.m_Peer.m_strRole) != roles.end();
}

std::string OModbusServer::OImpl::Who(const OClient& client) const
{
    // For TLS this is the certificate subject; otherwise the client's address.
    return client.m_bTls ? client.m_Peer.m_strSubject : client.m_strAddress;
}

// The order of the checks decides the exception the client gets: function, then shape, then unit
// id, then the right to write.
void OModbusServer::OImpl::Dispatch(OClient& client, const OMbapFrame& frame)
{
    const std::vector<uint8_t>& pdu = frame.m_Pdu;
    const int function = pdu[0];
    const size_t size = pdu.size();
    const bool write = function == kFnWriteSingle || function == kFnWriteMultiple;
    auto refuse = [&](int code)
    { Reply(client, frame.m_nTransaction, frame.m_nUnit, ExceptionPdu(function, code)); };
    if (function != kFnReadHolding && !write)
        return refuse(kExIllegalFunction);
    // The request's own shape: a count of at least one, a write's byte count
    // agreeing with its data.
    const bool shaped =
        function == kFnWriteMultiple
            ? size >= 6 && pdu[5] == size - 6 && (pdu[3] << 8 | pdu[4]) >= 1
            : size == 5 && (function == kFnWriteSingle || (pdu[3] << 8 | pdu[4]) >= 1);
    // For example, a write of two registers from 0x0010 is 16, 00 10, 00 02, 04 and four data
    // bytes: ten bytes, with byte count 4 equal to 10 − 6. Reads must be exactly five bytes with a
    // count of at least one; a single write must be five bytes and its value is not checked.
    if (!shaped)
        return refuse(kExIllegalValue);
    // Only addresses 1 to 247 can be units, so 0 and anything above 247 get 0x0A.
    if (frame.m_nUnit < 1 || frame.m_nUnit > 247)
        return refuse(kExPathUnavailable);
    if (write && !MayWrite(client))
    {
        Count(&OStats::m_nWritesRefused);
        Log("refused a write to unit " + std::to_string(frame.m_nUnit) + " at " +
            std::to_string(pdu[1] << 8 | pdu[2]) + " from \"" + Who(client) + "\": " +
            (client.m_Peer.m_bHasRole ? "role \"" + client.m_Peer.m_strRole + "\" may not write"
                                      : std::string("its certificate names no role")));
        // A write that is not allowed is counted, logged with its start address, and answered with
        // illegal function.
        return refuse(kExIllegalFunction);
    }
    // Busy and the in-flight count are set before Forward, because done may run at any time after
    // the call.
    client.m_bBusy = true;
    ++m_nInFlight;
    Count(&OStats::m_nForwarded);
    // Carries everything the reply and the audit need, so the completion does not depend on the
    // client still being there.
    OCompletion pending;
    pending.m_nClient = client.m_nId;
    pending.m_nTransaction = frame.m_nTransaction;
    pending.m_nUnit = frame.m_nUnit;
    pending.m_Request = pdu;
    pending.m_strWho = Who(client);
    pending.m_bTls = client.m_bTls;
    const std::shared_ptr<OMailbox> mailbox = m_pMailbox;
    // The callback only posts to the mailbox, so whichever thread calls it, the client is changed
    // only on the server thread, in Finished.
    m_Forwarder.Forward(frame.m_nUnit, pdu,
                        [mailbox, pending](OForwardResult result) mutable
                        {
                            pending.m_Result = std::move(result);
                            mailbox->Post(std::move(pending));
                        });
}

void OModbusServer::OImpl::Finished(OCompletion& completion)
{
    // Decremented for every completion, including those whose client has gone, so the stop wait
    // can end.
    --m_nInFlight;
    const int function = completion.m_Request[0];
    // Writes are audited before the client is looked up, so a write is recorded even if its client
    // has left.
    if (function == kFnWriteSingle || function == kFnWriteMultiple)
        Audit(completion);
    const auto it = m_clients.find(completion.m_nClient);
    if (it == m_clients.end())
        return; // gone meanwhile; a write is in the audit all the same
    OClient& client = it->second;
    const OForwardResult& r = completion.m_Result;
    client.m_bBusy = false;
    // An exception from the forwarder is sent as an exception PDU with that code; no exception and
    // an empty PDU becomes 0x0B; otherwise the unit's own PDU, including its own exception, goes
    // back unchanged.
    Reply(client, completion.m_nTransaction, completion.m_nUnit,
          r.m_nException != 0 || r.m_Pdu.empty()
              ? ExceptionPdu(function, r.m_nException != 0 ? r.m_nException : kExTargetFailed)
              : r.m_Pdu);
    const uint64_t id = client.m_nId;
    // The client is no longer busy, so a frame that was waiting in its buffer is taken now.
    if (!TakeFrames(client))
        return;
    const auto again = m_clients.find(id);
    // A peer that has closed, with nothing on the line and nothing left to send, is closed now.
    if (again != m_clients.end() && again->second.m_bPeerClosed && !again->second.m_bBusy &&
        again->second.m_Out.empty())
        Close(id, "");
}

void OModbusServer::OImpl::Reply(OClient& client, uint16_t transaction, uint8_t unit,
                                 const std::vector<uint8_t>& pdu)
{
    // Every reply is counted as a request, including immediate refusals as well as forwarded
    // answers.
    Count(&OStats::m_nRequests);
    const std::vector<uint8_t> bytes = MbapFrameBytes(transaction, unit, pdu);
    client.m_Out.insert(client.m_Out.end(), bytes.begin(), bytes.end());
    client.m_nLastMs = Clock().NowMs();
    Flush(client);
}

// Removes whatever the socket took. EINTR or EAGAIN leave the rest for POLLOUT. Any other failure
// drops the output and marks the peer closed, so the client is closed later. MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE.
void OModbusServer::OImpl::Flush(OClient& client)
{
    while (!client.m_Out.empty())
    {
        const ssize_t n =
            ::send(client.m_nFd, client.m_Out.data(), client.m_Out.size(), MSG_NOSIGNAL);
        if (n > 0)
        {
            client.m_Out.erase(client.m_Out.begin(), client.m_Out.begin() + n);
            client.m_nLastMs = Clock().NowMs(); // a client that takes its replies is not idle
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return; // the rest when the socket takes it (POLLOUT)
        client.m_Out.clear();
        client.m_bPeerClosed = true;
        return;
    }
}

void OModbusServer::OImpl::Audit(const OCompletion& c)
{
    // With no audit path set, remote writes are not audited at all.
    if (m_Options.m_strAuditPath.empty())
        return;
    const std::vector<uint8_t>& q = c.m_Request;
    const OForwardResult& r = c.m_Result;
    const bool single = q[0] == kFnWriteSingle;
    // The start address is in bytes 1 and 2. The data begins at byte 3 for a single write (its
    // value) and at byte 6 for a multiple write (after the byte count).
    const int start = q[1] << 8 | q[2];
    const size_t dataAt = single ? 3 : 6;
    std::string answer;
    bool ok = false;
    // 0x0B or an empty PDU means the unit did not answer. Any other exception from the forwarder
    // is reported as the line not being open. A reply whose function code has the high bit set is
    // the unit's refusal, with its exception code.
    if (r.m_nException == kExTargetFailed || (r.m_nException == 0 && r.m_Pdu.empty()))
        answer = "no answer (exception 11 to the client)";
    else if (r.m_nException != 0)
        answer = "not sent: the line is not open (exception " + std::to_string(r.m_nException) +
                 " to the client)";
    else if (r.m_Pdu[0] & 0x80)
        answer = r.m_Pdu.size() >= 2 ? "refused: exception " + std::to_string(r.m_Pdu[1]) + " (" +
                                           ModbusExceptionName(r.m_Pdu[1]) + ")"
                                     : "refused";
    else
    {
        answer = "ok";
        ok = true;
    }

    OAuditRecord record;
    record.m_strTime = AuditTimeText(std::time(nullptr));
    record.m_strUser = c.m_strWho;
    record.m_strProgram = "vorn-gateway";
    record.m_strDevice = m_Options.m_strDevice;
    record.m_nUnit = c.m_nUnit;
    record.m_strAction = "remote-write";
    record.m_strDetail = "line " + m_Options.m_strLine + ", " +
                         (c.m_bTls ? "Modbus/TCP Security" : "Modbus/TCP") + ", answer: " + answer;
    record.m_bComplete = ok;
    OAuditChange change;
    change.m_nAddress = start;
    // For example, start 100 with count 3 covers registers 100 to 102, so the map indices of 100
    // and 102 are looked up.
    const int count = single ? 1 : q[3] << 8 | q[4];
    const int first = ORegisterMap::IndexOf(start);
    const int last = ORegisterMap::IndexOf(start + count - 1);
    // Known only when both ends are in the map and in order. A span then reads as the first
    // register's description and "and 2 more".
    const bool known = first >= 0 && last >= first && last < ORegisterMap::GetCount();
    change.m_strDescription =
        known ? ORegisterMap::Entry(first).m_pszDescription : "register " + std::to_string(start);
    if (known && last > first)
        change.m_strDescription += " and " + std::to_string(last - first) + " more";
    // A password is never recorded: nor anything the map does not know.
    bool secret = !known;
    // If any register in the span is write-only, or the span is not known, the data bytes are left
    // out of the record.
    for (int i = first; known && i <= last; ++i)
        secret = secret || ORegisterMap::Entry(i).m_nAccess == RA_WRITE_ONLY;
    if (!secret)
        change.m_sent = HexBytes(q.data() + dataAt, q.size() - dataAt);
    record.m_changes.push_back(change);
    std::string error;
    // A failing audit is logged once, and again only when it succeeds after failing.
    if (!AppendAuditRecord(m_Options.m_strAuditPath, record, error))
    {
        if (!m_bAuditFailed)
            Log("cannot keep the audit of remote writes: " + error);
        m_bAuditFailed = true;
    }
    else if (m_bAuditFailed)
    {
        Log("the audit of remote writes is kept again");
        m_bAuditFailed = false;
    }
}

void OModbusServer::OImpl::Close(uint64_t id, const std::string& reason)
{
    // Closing an id that is already gone does nothing, which lets several paths close the same
    // client.
    const auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    OClient& c = it->second;
    if (!reason.empty())
        Log("closed the connection of \"" + Who(c) + "\"" +
            (c.m_bTls ? " from " + c.m_strAddress : std::string()) + ": " + reason);
    // The descriptor is closed before the relay is stopped; for TLS it is the relay's descriptor.
    if (c.m_nFd >= 0)
        ::close(c.m_nFd);
    if (c.m_pRelay)
        c.m_pRelay->Stop();
    m_clients.erase(it);
}

// ---- the server
// ------------------------------------------------------------------------------

OModbusServer::OModbusServer(const OModbusServerOptions& options, OModbusForwarder& forwarder,
                             OLog log)
    : m_pImpl(std::make_unique<OImpl>(options, forwarder, std::move(log)))
{
}

OModbusServer::~OModbusServer()
{
    // Stop joins the server thread, so it has ended before the OImpl it uses is destroyed.
    Stop();
}

bool OModbusServer::Start(std::string& error)
{
    OImpl& s = *m_pImpl;
    // A failed eventfd would leave the server with no way to be woken, so it does not start.
    if (s.m_pMailbox->m_nWakeFd < 0)
    {
        error = "cannot serve: " + SystemErrorText(errno);
        return false;
    }
    // A TLS context is made only when a TLS address is set.
    if (!s.m_Options.m_strTls.empty())
    {
        s.m_pContext = MakeTlsContext(true, s.m_Options.m_Tls, error);
        if (!s.m_pContext)
        {
            error = "cannot serve Modbus/TCP Security: " + error;
            return false;
        }
    }
    // "HOST:PORT" with the port bound (a port 0 asked for any).
    auto shown = [](const std::string& text, int port)
    {
        // For example, "::1" asked with port 0 and bound to 40123 shows as "[::1]:40123".
        std::string host;
        int asked = 0;
        ParseServeAddress(text, host, asked);
        return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
               std::to_string(port);
    };
    // Plain is bound first, then TLS. If either fails, Stop closes whatever was already bound, and
    // the error says why.
    for (const bool tls : {false, true})
    {
        const std::string& text = tls ? s.m_Options.m_strTls : s.m_Options.m_strPlain;
        if (text.empty())
            continue;
        const int port = s.Listen(text, tls, error);
        if (port < 0)
        {
            Stop();
            return false;
        }
        (tls ? m_nTlsPort : m_nPlainPort) = port;
        s.Log(std::string("serving ") + (tls ? "Modbus/TCP Security" : "Modbus/TCP") + " on " +
              shown(text, port));
    }
    // The thread holds a reference to the OImpl; Stop, which the destructor calls, joins the
    // thread first.
    s.m_Thread = std::thread([&s] { s.Run(); });
    return true;
}

void OModbusServer::Stop()
{
    OImpl& s = *m_pImpl;
    // The flag is read by Run at its next pass, and the wake makes sure a poll that is blocked
    // returns.
    s.m_bStop = true;
    s.m_pMailbox->Wake();
    if (s.m_Thread.joinable())
        s.m_Thread.join();
    // Closes listeners left over when Start failed before the thread ever ran; after Run they are
    // already gone.
    for (const OListener& l : s.m_listeners)
        ::close(l.m_nFd);
    s.m_listeners.clear();
}

OModbusServer::OStats OModbusServer::Stats() const
{
    // Returns a copy taken under the same lock that Count holds.
    std::lock_guard<std::mutex> lock(m_pImpl->m_StatsMutex);
    return m_pImpl->m_Stats;
}
