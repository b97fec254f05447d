/*
 * Serves simulated Modbus units over a pseudo-terminal, a descriptor the caller attaches, or a TCP
 * listener that takes one client at a time, on a thread of its own. Start hands the line settings
 * to the units and resets the modem, the fault generator and the counters, then runs Serve, which
 * polls the line together with a wake eventfd for Stop and a drop eventfd for DropClient. Bytes
 * read go through the optional OSimModem, then to RTU or ASCII framing, which passes each request
 * whose check holds to HandleFrame. Replies leave through Send, which encodes them, applies the
 * seeded faults and can pace them at line speed. DropClient meets the serving thread through
 * m_DropMutex, a ticket count and a condition variable.
 */
#include "sim/OSimServer.h"
#include "comm/OSerialPort.h"

#include "comm/ModbusChecks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// An RTU frame that stops arriving for this long is abandoned, so a request
// cut short never swallows the next one.
constexpr int kFrameGapMs = 100;
// Longest ASCII text the unit takes, colon to line feed.
constexpr size_t kMaxAsciiText = 515;
// How long a reply may wait for room on the line before it is given up.
constexpr int kWriteWaitMs = 1000;

// Big-endian 16-bit value, as Modbus sends it: {0x01, 0x2C} gives 300.
int Word(const uint8_t* p)
{
    return p[0] << 8 | p[1];
}

// A monotonic clock, so a change of wall-clock time cannot stretch or cut the frame gap, the
// pacing or the modem's timers.
int64_t MonotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Adding 1 to the eventfd counter makes it readable for poll; the write is retried when a signal
// interrupts it.
void Signal(int eventFd)
{
    const uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR)
    {
    }
}

// Reading resets the eventfd counter to zero, so poll stops reporting it; on the non-blocking
// descriptor a zero counter returns at once.
void Drain(int eventFd)
{
    uint64_t count = 0;
    while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR)
    {
    }
}

// "HOST:PORT" of a socket address, numeric; IPv6 in brackets.
std::string AddressText(const sockaddr* addr, socklen_t len)
{
    // Returns "" when the address cannot be turned into text; Listen takes that as a failure.
    char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
    if (::getnameinfo(addr, len, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "";
    if (addr->sa_family == AF_INET6)
        return std::string("[") + host + "]:" + port;
    return std::string(host) + ":" + port;
}

} // namespace

OSimServer::~OSimServer()
{
    // The thread is joined before the listener and the eventfds are closed, so it never polls a
    // closed descriptor.
    Stop();
    CloseListener();
    if (m_nWakeFd >= 0)
        ::close(m_nWakeFd);
    if (m_nDropFd >= 0)
        ::close(m_nDropFd);
}

// Index of a supported speed, 0 to 4; any other speed gives -1, which Start turns into 0.
int OSimServer::BaudIndex(int baud)
{
    switch (baud)
    {
    case 1200:
        return 0;
    case 2400:
        return 1;
    case 4800:
        return 2;
    case 9600:
        return 3;
    case 19200:
        return 4;
    default:
        return -1;
    }
}

int OSimServer::BitsPerCharacter(const OLine& line)
{
    // A parity below zero means the default: parity for ASCII, none for RTU. RTU without parity is
    // 1 + 8 + 0 + 1 = 10 bits; ASCII with its default parity is 1 + 7 + 1 + 1 = 10 bits.
    const int parity = line.m_nParity >= 0 ? line.m_nParity : (line.m_bAscii ? 1 : 0);
    // ASCII with parity runs 7 data bits; everything else 8.
    const int dataBits = line.m_bAscii && parity != 0 ? 7 : 8;
    return 1 + dataBits + (parity != 0 ? 1 : 0) + 1;
}

OSimUnit& OSimServer::AddUnit(int address, int firmwareRevision)
{
    // A second unit at the same address is not made; the existing one is returned and the new
    // firmware revision is not used.
    if (OSimUnit* unit = Unit(address))
        return *unit;
    m_Units.push_back(std::make_unique<OSimUnit>(address, firmwareRevision));
    return *m_Units.back();
}

OSimUnit* OSimServer::Unit(int address)
{
    for (const auto& unit : m_Units)
        if (unit->Address() == address)
            return unit.get();
    return nullptr;
}

// Any listener is closed before the pseudo-terminal is made; on success its master end becomes the
// line.
bool OSimServer::Open()
{
    CloseListener();
    if (!m_Pty.Create())
        return false;
    m_nFd = m_Pty.MasterFd();
    return true;
}

void OSimServer::Attach(int fd)
{
    // CloseClient closes m_nFd only in listening mode, so an attached descriptor is left open by
    // this class.
    CloseListener();
    m_Pty.Close();
    m_nFd = fd;
}

bool OSimServer::Listen(const std::string& host, int port)
{
    // The serving thread uses the descriptors, so the line cannot be switched while it runs.
    if (port < 0 || port > 65535 || IsRunning())
    {
        errno = EINVAL;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
    {
        errno = EADDRNOTAVAIL; // no address of this machine by that name
        return false;
    }
    int error = EADDRNOTAVAIL;
    int fd = -1;
    // Each address the name resolves to is tried until one socket binds and listens; the errno of
    // the last failure is reported if none does.
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next)
    {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      ai->ai_protocol);
        if (fd < 0)
        {
            error = errno;
            continue;
        }
        // A restarted simulator gets its port back at once.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 4) != 0)
        {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0)
    {
        errno = error;
        return false;
    }
    // The port actually taken (port 0 asks for any free one).
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const std::string text = ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0
                                 ? AddressText(reinterpret_cast<sockaddr*>(&addr), len)
                                 : std::string();
    if (text.empty())
    {
        // getnameinfo reports its failures through its return value, not errno, so errno may be
        // zero here; EINVAL then stands in.
        error = errno ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    // The earlier listener or pseudo-terminal is closed only after the new socket is bound, so a
    // failed Listen leaves the earlier setup in place.
    CloseListener();
    m_Pty.Close();
    m_nFd = -1;
    m_nListenFd = fd;
    m_strTcpAddress = "tcp://" + text;
    return true;
}

void OSimServer::CloseClient()
{
    // Only a TCP client is ever closed here; a pseudo-terminal or attached descriptor stays open.
    if (!IsListening() || m_nFd < 0)
        return;
    ::close(m_nFd);
    m_nFd = -1;
    // A call through the modem ends with the connection.
    m_Modem.Reset();
    m_bModemCallUp = m_bModemOnline = false;
    // What the client had begun to send is lost with it.
    Discard(m_Rx.size() + m_strAsciiRx.size());
    m_Rx.clear();
    m_strAsciiRx.clear();
}

void OSimServer::CloseListener()
{
    if (!IsListening())
        return;
    CloseClient();
    ::close(m_nListenFd);
    m_nListenFd = -1;
    m_strTcpAddress.clear();
}

bool OSimServer::DropClient()
{
    if (!IsListening())
        return false;
    // With no serving thread, the connection is closed directly on the caller's thread.
    if (!IsRunning())
    {
        const bool bHad = m_nFd >= 0;
        CloseClient();
        return bHad;
    }
    std::unique_lock<std::mutex> lock(m_DropMutex);
    if (!m_bServing)
        return false;
    // Each caller takes a ticket; AnswerDrop sets the done count to every ticket asked so far, so
    // two callers that ask before the thread answers are both released by one answer and get the
    // same result.
    const uint64_t ticket = ++m_nDropsAsked;
    Signal(m_nDropFd);
    // The wait also ends when the thread stops serving, in which case false is returned.
    m_DropDone.wait(lock, [&] { return m_nDropsDone >= ticket || !m_bServing; });
    return m_nDropsDone >= ticket && m_bDropHadClient;
}

bool OSimServer::Start()
{
    // Serving needs a line: an open descriptor or a listener.
    if (IsRunning() || (m_nFd < 0 && !IsListening()))
        return false;
    // The eventfds are made once and kept across Stop and Start.
    if (m_nWakeFd < 0)
    {
        m_nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_nWakeFd < 0)
            return false;
    }
    if (m_nDropFd < 0)
    {
        m_nDropFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_nDropFd < 0)
            return false;
    }
    const int parity = m_Line.m_nParity >= 0 ? m_Line.m_nParity : (m_Line.m_bAscii ? 1 : 0);
    for (const auto& unit : m_Units)
    {
        unit->SetLineSettings(m_Line.m_bAscii, std::max(0, BaudIndex(m_Line.m_nBaud)), parity);
        unit->SetLog(m_fnLog);
    }
    m_Modem.Reset();
    m_Modem.SetLog(m_fnLog);
    m_bModemCallUp = m_bModemOnline = false;
    // Seeding at each Start makes a run's faults repeat for the same seed and the same requests.
    m_Rng.seed(m_Faults.m_nSeed);
    m_Rx.clear();
    m_strAsciiRx.clear();
    m_nRequests = m_nReplies = m_nIgnored = m_nDiscarded = m_nDropped = m_nConnections = 0;
    {
        // m_bServing is set before the thread starts, so a DropClient made at once waits for it
        // instead of returning false.
        std::lock_guard<std::mutex> lock(m_DropMutex);
        m_bServing = true;
    }
    m_Thread = std::thread(&OSimServer::Run, this);
    return true;
}

void OSimServer::Stop()
{
    if (!IsRunning())
        return;
    // The wake eventfd is drained only after the join: WaitStop leaves it readable so that Serve
    // sees it too, and a stale count would end the next thread at its first poll.
    Signal(m_nWakeFd);
    m_Thread.join();
    Drain(m_nWakeFd);
}

OSimServer::OStats OSimServer::Stats() const
{
    OStats s;
    s.m_nRequests = m_nRequests;
    s.m_nReplies = m_nReplies;
    s.m_nIgnored = m_nIgnored;
    s.m_nDiscarded = m_nDiscarded;
    s.m_nDropped = m_nDropped;
    s.m_nConnections = m_nConnections;
    return s;
}

void OSimServer::SetLog(std::function<void(const std::string&)> fnLog)
{
    m_fnLog = std::move(fnLog);
}

void OSimServer::Log(const std::string& line)
{
    if (m_fnLog)
        m_fnLog(line);
}

// ---- the serving thread -------------------------------------------------------------------------

void OSimServer::Run()
{
    // After Serve returns nothing will answer a drop, so waiting DropClient callers are released
    // with false.
    Serve();
    std::lock_guard<std::mutex> lock(m_DropMutex);
    m_bServing = false; // nobody is left to answer DropClient
    m_DropDone.notify_all();
}

void OSimServer::Serve()
{
    for (;;)
    {
        // Over TCP with no client, only a new connection can come.
        const bool bAccepting = IsListening() && m_nFd < 0;
        // ModemTimer also carries out any modem event that is due, and returns the milliseconds to
        // the next one, or -1 to wait without limit.
        int timeout = bAccepting ? -1 : ModemTimer();
        if (!bAccepting && !m_Line.m_bAscii && !m_Rx.empty())
        {
            // An RTU frame begun is given what is left of the gap: with the last byte 30 ms ago,
            // poll waits at most 70 ms.
            const int64_t left = kFrameGapMs - (MonotonicNs() - m_nLastInputNs) / 1000000;
            const int gap = left > 0 ? int(left) : 0;
            timeout = timeout < 0 ? gap : std::min(timeout, gap);
        }
        pollfd fds[3] = {{bAccepting ? m_nListenFd : m_nFd, POLLIN, 0},
                         {m_nWakeFd, POLLIN, 0},
                         {m_nDropFd, POLLIN, 0}};
        // The drop eventfd is polled only when listening, since DropClient works only then.
        const int n = ::poll(fds, IsListening() ? 3 : 2, timeout);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            Log("poll failed; the line is no longer served");
            return;
        }
        // A stop request comes before any input still waiting.
        if (fds[1].revents != 0)
            return;
        if (IsListening() && fds[2].revents != 0)
        {
            AnswerDrop();
            continue;
        }
        // A timeout: the modem event has run in ModemTimer; a partial RTU frame whose gap has run
        // out is thrown away here.
        if (n == 0)
        {
            // A modem event, or the rest of a frame that never came.
            if (!m_Rx.empty() && MonotonicNs() - m_nLastInputNs >= kFrameGapMs * 1000000LL)
            {
                Discard(m_Rx.size());
                m_Rx.clear();
            }
            continue;
        }
        if (bAccepting)
        {
            // A failure that is not the client's own (out of descriptors):
            // look again shortly rather than spin on it.
            if (!Accept() && WaitStop(100 * 1000000LL))
                return;
            continue;
        }
        if (fds[0].revents & POLLIN)
        {
            uint8_t buf[512];
            const ssize_t got = ::read(m_nFd, buf, sizeof buf);
            // errno is kept at once, before logging or another call can change it.
            const int error = errno;
            if (got > 0)
            {
                Receive(buf, size_t(got));
                m_nBytesHandled += uint64_t(got);
                continue;
            }
            if (got < 0 && (error == EAGAIN || error == EINTR))
                continue;
            // A TCP client that ended or broke is closed and the loop returns to accepting the
            // next one.
            if (IsListening())
            {
                Log(got == 0 ? "the client closed the connection"
                             : "the connection broke: " + std::string(std::strerror(error)));
                CloseClient();
                continue;
            }
            // The end of a caller's descriptor ends serving; on a pseudo-terminal it only means
            // nobody holds the device open, which the pause below rides out.
            if (got == 0 && m_Pty.MasterFd() < 0)
                return; // the caller's descriptor reached its end
        }
        else if (IsListening())
        {
            // The socket reported a hang-up or an error without data to read.
            Log("the connection broke");
            CloseClient();
            continue;
        }
        // A hang-up (nobody holds the device open) or an error: look again
        // shortly rather than spin on it.
        if (WaitStop(100 * 1000000LL))
            return;
    }
}

void OSimServer::Receive(const uint8_t* data, size_t n)
{
    // Without the modem every byte goes to the units.
    if (!m_Modem.IsEnabled())
    {
        ToUnits(data, n);
        return;
    }
    std::vector<uint8_t> toUnits;
    std::string toProgram;
    m_Modem.Feed(data, n, MonotonicNs() / 1000000, toUnits, toProgram);
    // The modem's answer is written before the bytes it passes on are handled, so "CONNECT" leaves
    // before any reply to data sent with it.
    ModemReply(toProgram);
    if (!toUnits.empty())
        ToUnits(toUnits.data(), toUnits.size());
}

void OSimServer::ToUnits(const uint8_t* data, size_t n)
{
    // The time of the last input; the RTU frame gap is measured from it.
    m_nLastInputNs = MonotonicNs();
    if (m_Line.m_bPace)
    {
        // The program hands a request over at once; on a wire its
        // bytes arrive one character time apart.
        const int64_t byteNs =
            int64_t(BitsPerCharacter(m_Line)) * 1000000000LL / std::max(1, m_Line.m_nBaud);
        // When the last byte would have arrived on a wire; later chunks queue behind earlier ones.
        // An 8-byte request at 9600 baud and 10 bits per character takes 8 × 1041666 ns, about 8.3
        // ms.
        m_nInputDoneNs = std::max(m_nLastInputNs, m_nInputDoneNs) + int64_t(n) * byteNs;
    }
    // The new bytes and everything buffered are discarded together, so no frame straddles the
    // mismatch.
    if (!SpeedMatches())
    {
        // At another speed the bytes are noise to the unit.
        Discard(n + m_Rx.size() + m_strAsciiRx.size());
        m_Rx.clear();
        m_strAsciiRx.clear();
    }
    else if (m_Line.m_bAscii)
        FeedAscii(data, n);
    else
        FeedRtu(data, n);
}

int OSimServer::ModemTimer()
{
    if (!m_Modem.IsEnabled())
        return -1;
    const int64_t nowMs = MonotonicNs() / 1000000;
    // An event that is due is carried out first; the delay returned is then taken from the next
    // one, e.g. due at 1500 and now 1200 gives 300.
    if (const int64_t due = m_Modem.NextEventMs(); due >= 0 && due <= nowMs)
    {
        std::string toProgram;
        m_Modem.OnTimer(nowMs, toProgram);
        ModemReply(toProgram);
    }
    const int64_t due = m_Modem.NextEventMs();
    return due < 0 ? -1 : int(std::max<int64_t>(0, due - nowMs));
}

void OSimServer::ModemReply(const std::string& text)
{
    // The modem's call state is copied on every feed and timer event, answer or not.
    m_bModemCallUp = m_Modem.IsCallUp();
    m_bModemOnline = m_Modem.IsOnline();
    // With no descriptor open the answer is dropped.
    if (!text.empty() && m_nFd >= 0)
        WriteAll(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Takes the next client; false on a failure that would repeat at once.
bool OSimServer::Accept()
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // The listener is non-blocking, so a connection that vanished between poll and accept gives
    // EAGAIN instead of blocking.
    const int fd = ::accept4(m_nListenFd, reinterpret_cast<sockaddr*>(&addr), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        // Nothing there after all, or a client that left before it was
        // taken: wait for the next one.
        const int error = errno;
        if (error == EAGAIN || error == EINTR || error == ECONNABORTED || error == EPROTO)
            return true;
        Log("cannot accept a connection: " + std::string(std::strerror(error)));
        return false;
    }
    // Replies are small and must leave at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_nFd = fd;
    m_Rx.clear();
    m_strAsciiRx.clear();
    // Pacing starts afresh, so a new client does not wait on the previous client's request.
    m_nInputDoneNs = 0;
    ++m_nConnections;
    Log("connection from " + AddressText(reinterpret_cast<sockaddr*>(&addr), len));
    return true;
}

void OSimServer::AnswerDrop()
{
    // The count is cleared first, so drops asked after this point signal the eventfd again and get
    // an answer of their own.
    Drain(m_nDropFd);
    // A client whose connection is made but not yet taken counts as connected.
    if (m_nFd < 0)
        Accept();
    // Whether a client was there is stored before CloseClient clears m_nFd.
    const bool bHad = m_nFd >= 0;
    if (bHad)
        Log("connection closed by the simulator");
    CloseClient();
    std::lock_guard<std::mutex> lock(m_DropMutex);
    m_bDropHadClient = bHad;
    // Every ticket asked up to now is answered by this one drop.
    m_nDropsDone = m_nDropsAsked;
    m_DropDone.notify_all();
}

bool OSimServer::SpeedMatches() const
{
    if (IsListening())
        return true; // a connection has no line speed
    termios tio{};
    const bool bKnown =
        m_Pty.MasterFd() >= 0 ? m_Pty.LineSettings(tio) : ::tcgetattr(m_nFd, &tio) == 0;
    if (!bKnown)
        return true; // not a terminal: there is no speed to compare
    // Only the output speed is compared with the configured baud, through OSerialPort::SpeedFor.
    return ::cfgetospeed(&tio) == OSerialPort::SpeedFor(m_Line.m_nBaud);
}

void OSimServer::Discard(size_t bytes)
{
    // Counts bytes thrown away; the buffers themselves are cleared by the callers.
    m_nDiscarded += bytes;
}

// RTU frames end by their length: 8 bytes for function 3, 9 + byte count for
// function 16. A frame that fails its check is slid past byte by byte, so the
// unit finds the next request in whatever follows.
void OSimServer::FeedRtu(const uint8_t* data, size_t n)
{
    m_Rx.insert(m_Rx.end(), data, data + n);
    size_t pos = 0;
    // The function code in the second byte decides the frame length, so two bytes are needed
    // before anything else.
    while (m_Rx.size() - pos >= 2)
    {
        const uint8_t* p = m_Rx.data() + pos;
        const size_t avail = m_Rx.size() - pos;
        size_t need = 0;
        // A read request is address, function, start and count of two bytes each, then two CRC
        // bytes: 8 in all.
        if (p[1] == 3)
            need = 8;
        else if (p[1] == 16)
        {
            // The byte count sits at offset 6; writing 2 registers sends 4 bytes, so the frame
            // needs 9 + 4 = 13.
            if (avail < 7)
                break;
            need = 9 + size_t(p[6]);
        }
        else
        {
            // An unknown function code cannot be a request start, so one byte is skipped and the
            // search resumes at the next.
            ++pos;
            Discard(1);
            continue;
        }
        if (avail < need)
            break;
        // The Modbus CRC of a frame including its own CRC is zero when the frame is intact.
        if (ModbusCrc(p, need) == 0)
        {
            HandleFrame(p, need - 2);
            pos += need;
        }
        else
        {
            ++pos;
            Discard(1);
        }
    }
    // Consumed bytes are removed; a partial frame stays for the next read or for the frame gap to
    // discard.
    m_Rx.erase(m_Rx.begin(), m_Rx.begin() + std::ptrdiff_t(pos));
}

// ASCII frames run from ':' to CR LF; a ':' always starts over.
void OSimServer::FeedAscii(const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const char c = char(data[i]);
        if (c == ':')
        {
            // Text from an earlier ':' that never reached CR LF is discarded.
            Discard(m_strAsciiRx.size());
            m_strAsciiRx.assign(1, ':');
            continue;
        }
        if (m_strAsciiRx.empty())
        {
            // Bytes outside a frame count as discarded one at a time.
            Discard(1);
            continue;
        }
        m_strAsciiRx += c;
        // Text reaching kMaxAsciiText without a CR LF is dropped whole, and the next ':' starts
        // over.
        if (m_strAsciiRx.size() >= kMaxAsciiText)
        {
            Discard(m_strAsciiRx.size());
            m_strAsciiRx.clear();
            continue;
        }
        const size_t len = m_strAsciiRx.size();
        if (len < 3 || m_strAsciiRx[len - 2] != '\r' || m_strAsciiRx[len - 1] != '\n')
            continue;

        const std::string text = std::move(m_strAsciiRx);
        m_strAsciiRx.clear();
        // Hex digits between ':' and CR LF; ":01030000000AF2\r\n" has 14, which make 7 bytes.
        const size_t digits = text.size() - 3;
        std::vector<uint8_t> frame;
        // An even count of at least 6 digits is needed: address, function and LRC at the least.
        bool bGood = digits % 2 == 0 && digits >= 6;
        // The loop stops at the first bad digit; the frame is then refused below.
        for (size_t k = 1; bGood && k + 1 < text.size() - 2; k += 2)
        {
            const int hi = HexDigitValue(text[k]), lo = HexDigitValue(text[k + 1]);
            bGood = hi >= 0 && lo >= 0;
            frame.push_back(uint8_t(hi << 4 | lo));
        }
        // With the LRC included the bytes sum to zero modulo 256: in the example 0x01 + 0x03 +
        // 0x0A = 0x0E, and 0x0E + 0xF2 = 0x100.
        uint8_t sum = 0;
        for (uint8_t b : frame)
            sum = uint8_t(sum + b);
        if (!bGood || sum != 0)
        {
            Discard(text.size());
            continue;
        }
        // The trailing LRC byte is left out of the length.
        HandleFrame(frame.data(), frame.size() - 1);
    }
}

// One well-formed request, its check bytes removed.
void OSimServer::HandleFrame(const uint8_t* frame, size_t n)
{
    const int address = frame[0];
    const int function = frame[1];
    // Address 0 goes to the first unit added, and its reply carries that unit's own address.
    OSimUnit* unit =
        address == 0 ? (m_Units.empty() ? nullptr : m_Units.front().get()) : Unit(address);
    // Requests for a missing or silenced unit get no answer, as on a real line.
    if (unit == nullptr || m_silent[size_t(address)].load())
    {
        ++m_nIgnored;
        return;
    }
    char line[160];
    std::vector<uint8_t> reply;
    // Refused registers are checked for both functions before the unit is asked: start 100 with
    // count 10 and a refused register 105 gives exception 2.
    if ((function == 3 && n == 6) || (function == 16 && n >= 7))
    {
        const int start = Word(frame + 2), count = Word(frame + 4);
        for (int refused : m_Faults.m_refused)
            if (refused >= start && refused < start + count)
            {
                std::snprintf(line, sizeof line, "unit %d: %s %d+%d refused (exception 2)",
                              unit->Address(), function == 3 ? "read" : "write", start, count);
                ++m_nRequests;
                Log(line);
                // The exception reply is address, function with the high bit set, and code 2.
                Send(unit->Address(), {uint8_t(unit->Address()), uint8_t(function | 0x80), 2});
                return;
            }
    }
    if (function == 3 && n == 6)
    {
        const int start = Word(frame + 2), count = Word(frame + 4);
        std::vector<uint8_t> data;
        // A read the unit cannot serve gets no reply, not an exception.
        if (!unit->Read(start, count, data))
        {
            std::snprintf(line, sizeof line, "unit %d: read %d+%d left unanswered", unit->Address(),
                          start, count);
            Log(line);
            ++m_nIgnored;
            return;
        }
        reply = {uint8_t(unit->Address()), 3, uint8_t(data.size())};
        reply.insert(reply.end(), data.begin(), data.end());
        std::snprintf(line, sizeof line, "unit %d: read %d+%d, %zu bytes", unit->Address(), start,
                      count, data.size());
    }
    else if (function == 16 && n >= 7 && n == 7 + size_t(frame[6]))
    {
        // The length was checked against the byte count in the frame, so the unit gets exactly
        // frame[6] data bytes.
        const int start = Word(frame + 2), count = Word(frame + 4);
        if (!unit->Write(start, count, frame + 7, frame[6]))
        {
            std::snprintf(line, sizeof line,
                          "unit %d: write %d+%d of %d bytes fits no layout; unanswered",
                          unit->Address(), start, count, frame[6]);
            Log(line);
            ++m_nIgnored;
            return;
        }
        // The reply echoes address, function, start and count; address 0 is replaced by the unit's
        // address.
        reply.assign(frame, frame + 6);
        reply[0] = uint8_t(unit->Address());
        std::snprintf(line, sizeof line, "unit %d: write %d+%d, %d bytes", unit->Address(), start,
                      count, frame[6]);
    }
    else
    {
        // Other functions, and requests whose length does not match, are ignored without an
        // exception reply.
        ++m_nIgnored;
        return;
    }
    ++m_nRequests;
    Log(line);
    Send(unit->Address(), std::move(reply));
}

uint32_t OSimServer::Next()
{
    return uint32_t(m_Rng());
}

double OSimServer::Draw()
{
    // Dividing a 32-bit value by 2^32 gives a number in [0, 1), which each fault probability is
    // compared against.
    return double(Next()) / 4294967296.0;
}

void OSimServer::Send(int address, std::vector<uint8_t> reply)
{
    std::vector<uint8_t> wire;
    if (m_Line.m_bAscii)
    {
        static const char kHex[] = "0123456789ABCDEF";
        // ASCII: the LRC is appended, then every byte goes out as two upper-case hex digits
        // between ':' and CR LF.
        reply.push_back(ModbusLrc(reply.data(), reply.size()));
        wire.push_back(':');
        for (uint8_t b : reply)
        {
            wire.push_back(uint8_t(kHex[b >> 4]));
            wire.push_back(uint8_t(kHex[b & 0x0F]));
        }
        wire.push_back('\r');
        wire.push_back('\n');
    }
    else
    {
        // RTU: two bytes are added for the CRC, which AppendCrc fills in.
        wire = reply;
        wire.resize(reply.size() + 2);
        AppendCrc(wire.data(), reply.size());
    }

    // Every reply draws the same numbers, used or not, so a seed gives the
    // same faults for the same sequence of requests.
    const double uDrop = Draw(), uSlow = Draw(), uTruncate = Draw(), uCorrupt = Draw(),
                 uStray = Draw();
    // The integers for cut, position, bit and noise are drawn on every reply too, keeping the
    // sequence fixed.
    const uint32_t rCut = Next(), rPos = Next(), rBit = Next(), rStray = Next();
    const uint32_t rNoise[3] = {Next(), Next(), Next()};

    // A dropped reply counts in m_nDropped, not in m_nReplies.
    if (uDrop < m_Faults.m_fDrop)
    {
        ++m_nDropped;
        Log("fault: reply dropped");
        return;
    }
    if (uSlow < m_Faults.m_fSlow)
    {
        Log("fault: reply slowed by " + std::to_string(m_Faults.m_nSlowMs) + " ms");
        // A stop request during the delay ends the reply unsent.
        if (WaitStop(int64_t(m_Faults.m_nSlowMs) * 1000000))
            return;
    }
    if (uTruncate < m_Faults.m_fTruncate && wire.size() > 1)
    {
        // One byte is always kept: with 8 bytes and rCut 20, 1 + 20 % 7 = 7 bytes go out.
        wire.resize(1 + rCut % (wire.size() - 1));
        Log("fault: reply truncated to " + std::to_string(wire.size()) + " bytes");
    }
    if (uCorrupt < m_Faults.m_fCorrupt)
    {
        // The bit flipped lies within the reply as cut, and noise added below is never corrupted.
        const size_t pos = rPos % wire.size();
        wire[pos] ^= uint8_t(1u << (rBit % 8));
        Log("fault: reply corrupted at byte " + std::to_string(pos));
    }
    if (uStray < m_Faults.m_fStray)
    {
        Log("fault: noise before the reply");
        // Noise that a master can skip: never the unit's address in RTU,
        // never the start of a frame in ASCII.
        std::vector<uint8_t> noise;
        // One to three noise bytes.
        for (uint32_t k = 0; k <= rStray % 3; ++k)
        {
            uint8_t b = uint8_t(rNoise[k]);
            // Flipping the high bit turns a byte equal to the reply's address into another value.
            if (!m_Line.m_bAscii && b == address)
                b ^= 0x80;
            if (m_Line.m_bAscii && b == ':')
                b = '?';
            noise.push_back(b);
        }
        wire.insert(wire.begin(), noise.begin(), noise.end());
    }

    if (!m_Line.m_bPace)
    {
        // A reply that cannot be written in full is not counted.
        if (WriteAll(wire.data(), wire.size()))
            ++m_nReplies;
        return;
    }
    // Each byte is handed over when its stop bit would have arrived.
    const int64_t byteNs =
        int64_t(BitsPerCharacter(m_Line)) * 1000000000LL / std::max(1, m_Line.m_nBaud);
    // The reply starts once the request has fully arrived.
    const int64_t t0 = std::max(MonotonicNs(), m_nInputDoneNs);
    for (size_t i = 0; i < wire.size(); ++i)
    {
        // Byte i leaves at t0 + (i + 1) character times: at 9600 baud and 10 bits, the first about
        // 1.04 ms after t0.
        const int64_t wait = t0 + int64_t(i + 1) * byteNs - MonotonicNs();
        if (wait > 0 && WaitStop(wait))
            return;
        // A stop request or a failed write leaves the reply partly sent and uncounted.
        if (!WriteAll(&wire[i], 1))
            return;
    }
    ++m_nReplies;
}

// Waits up to ns; true when Stop asked the thread to end.
bool OSimServer::WaitStop(int64_t ns)
{
    pollfd p{m_nWakeFd, POLLIN, 0};
    // The end is fixed once, so a wait interrupted by a signal resumes for only the time that is
    // left.
    const int64_t end = MonotonicNs() + ns;
    for (;;)
    {
        const int64_t left = std::max<int64_t>(0, end - MonotonicNs());
        const timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        // The wake eventfd is not drained here, so Serve also sees the stop request and ends.
        return r > 0;
    }
}

bool OSimServer::WriteAll(const uint8_t* data, size_t n)
{
    size_t done = 0;
    while (done < n)
    {
        // A client that has gone must not end the program with SIGPIPE.
        const ssize_t w = IsListening() ? ::send(m_nFd, data + done, n - done, MSG_NOSIGNAL)
                                        : ::write(m_nFd, data + done, n - done);
        if (w > 0)
        {
            done += size_t(w);
            m_nBytesReplied += uint64_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN)
        {
            // The program is not reading; wait a while for room.
            pollfd p[2] = {{m_nFd, POLLOUT, 0}, {m_nWakeFd, POLLIN, 0}};
            // No room within kWriteWaitMs, or a stop request, ends the write; the bytes already
            // written stay sent.
            if (::poll(p, 2, kWriteWaitMs) <= 0 || p[1].revents != 0)
                return false;
            continue;
        }
        // Any other error, or a write of zero bytes, ends the write.
        return false;
    }
    return true;
}
