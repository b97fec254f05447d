/*
 * Implements the scripted Modbus peer and the virtual clock that drives it. Request bytes read
 * from the pseudo-terminal's master side collect in m_pending; TakeFrames cuts whole RTU or ASCII
 * frames from them, and HandleFrame decodes each one, records it and asks the handler or the
 * built-in unit for a reply. A reply either goes straight to m_replyBytes or waits in m_delayed
 * with a due time until ReleaseDue moves it; WriteNextReplyPart then writes it out. These steps
 * are driven by Run on the peer's own thread or by OPeerClock's waits on the program's thread.
 * Only m_requests and the handler call are under m_mutex.
 */
#include "ModbusTestPeer.h"
#include "comm/ModbusChecks.h"
#include "config/ORegisterMap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// Gives the value of a hex digit in either case and -1 for any other character; HandleFrame treats
// -1 as an invalid frame.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A timeout of 0 only looks; a poll error also counts as not readable.
bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}
} // namespace

// For example {0x01, 0x03} gives "01 03"; buf fits a space, two digits and the NUL.
std::string HexText(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// ---- frames
// --------------------------------------------------------------------------------------

std::vector<uint8_t> OTestPeer::Rtu(std::vector<uint8_t> body)
{
    // The CRC's two bytes follow the body, so n is the body size plus 2.
    uint8_t frame[600];
    std::copy(body.begin(), body.end(), frame);
    size_t n = AppendCrc(frame, body.size());
    return std::vector<uint8_t>(frame, frame + n);
}

// The LRC is the two's complement of the byte sum, so body {0x01, 0x03} (sum 4) gives LRC 0xFC and
// the text ":0103FC\r\n"; each byte is written high nibble first.
std::vector<uint8_t> OTestPeer::Ascii(std::vector<uint8_t> body, bool lowerCase)
{
    body.push_back(ModbusLrc(body.data(), body.size()));
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::vector<uint8_t> text{':'};
    for (uint8_t b : body)
    {
        text.push_back(static_cast<uint8_t>(digits[b >> 4]));
        text.push_back(static_cast<uint8_t>(digits[b & 15]));
    }
    text.push_back('\r');
    text.push_back('\n');
    return text;
}

std::vector<uint8_t> OTestPeer::ReadBody(uint8_t unit, const std::vector<uint8_t>& data)
{
    // For example unit 1 with data {0x00, 0x2A} gives {01 03 02 00 2A}; the byte count keeps only
    // the low 8 bits of the size.
    std::vector<uint8_t> body(3 + data.size());
    body[0] = unit;
    body[1] = 3;
    body[2] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), body.begin() + 3);
    return body;
}

// ---- servicing
// ------------------------------------------------------------------------------------

void OTestPeer::StartThread()
{
    // Running() is true before the thread exists, and clearing the stop flag lets a stopped peer
    // be started again.
    m_bRunning = true;
    m_bStopThread = false;
    m_thread = std::thread(&OTestPeer::Run, this);
}

void OTestPeer::Stop()
{
    // Run checks the flag between rounds, so join waits out the round in progress (a read wait of
    // up to 5 ms plus its writes).
    m_bStopThread = true;
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = false;
}

std::vector<OPeerRequest> OTestPeer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy is returned, so the caller can read it while the peer's thread goes on appending.
    return m_requests;
}

size_t OTestPeer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void OTestPeer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

bool OTestPeer::WriteNextReplyPart()
{
    if (m_replyBytes.empty())
        return false;
    // A paced reply goes out one byte per call, so each wait of the program sees one more byte; an
    // unpaced reply goes out all at once.
    const size_t n = m_bPaced ? 1 : m_replyBytes.size();
    const int fd = m_pty.MasterFd();
    size_t done = 0;
    // Short writes, EAGAIN and EINTR are retried after 1 real ms; any other error ends the
    // attempt.
    while (fd >= 0 && done < n)
    {
        ssize_t w = ::write(fd, m_replyBytes.data() + done, n - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_replyBytes.erase(m_replyBytes.begin(), m_replyBytes.begin() + static_cast<long>(n));
    return true;
}

void OTestPeer::ReadRequests(int realMs)
{
    const int fd = m_pty.MasterFd();
    // A single read takes at most 1024 bytes; the rest of a longer burst stays in the line until
    // the next call.
    if (fd < 0 || !Readable(fd, realMs))
        return;
    uint8_t buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
        return;
    m_pending.insert(m_pending.end(), buf, buf + n);
    TakeFrames();
}

void OTestPeer::Run()
{
    while (!m_bStopThread.load())
    {
        // Each round waits at most 5 real ms for requests, then writes every pending reply part,
        // pausing m_nGapMs real ms between parts when it is positive.
        ReadRequests(5);
        while (WriteNextReplyPart())
            if (m_nGapMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_nGapMs));
    }
}

void OTestPeer::TakeFrames()
{
    for (;;)
    {
        if (m_pending.empty())
            return;
        // need becomes the length of the whole frame at the front of m_pending; 0 means it is not
        // known yet.
        size_t need = 0;
        bool ascii = false;
        // An ASCII frame runs from ':' through the first LF; until that LF arrives, nothing is
        // taken.
        if (m_pending[0] == ':')
        {
            ascii = true;
            for (size_t i = 1; i < m_pending.size() && need == 0; ++i)
                if (m_pending[i] == '\n')
                    need = i + 1;
            if (need == 0)
                return;
        }
        else
        {
            if (m_pending.size() < 2)
                return;
            // A function-3 request is 8 bytes: unit, function, start (2), count (2), CRC (2). A
            // function-16 request adds a byte count and that many data bytes, so it is 9 plus the
            // count: a count of 4 gives 13 bytes.
            if (m_pending[1] == 3)
                need = 8;
            else if (m_pending[1] == 16)
            {
                if (m_pending.size() < 7)
                    return;
                need = 9 + m_pending[6];
            }
            else
            {
                m_pending.erase(m_pending.begin()); // not a request: skip a byte
                continue;
            }
            if (m_pending.size() < need)
                return;
        }
        // The frame leaves m_pending before it is handled, so the next pass starts at the byte
        // after it.
        std::vector<uint8_t> frame(m_pending.begin(), m_pending.begin() + static_cast<long>(need));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(need));
        HandleFrame(frame, ascii);
    }
}

void OTestPeer::HandleFrame(const std::vector<uint8_t>& raw, bool ascii)
{
    OPeerRequest req;
    req.m_bAscii = ascii;
    req.m_Raw = raw;
    // The speed is read from the terminal when the frame is taken, so a test sees the baud rate
    // the program had set for it.
    termios tio{};
    if (m_pty.LineSettings(tio))
        req.m_nSpeed = cfgetospeed(&tio);
    std::vector<uint8_t> body;
    if (ascii)
    {
        // Hex pairs are read from just after ':' up to the CR.
        for (size_t i = 1; i + 1 < raw.size() && raw[i] != '\r'; i += 2)
        {
            int hi = HexDigit(static_cast<char>(raw[i]));
            int lo = HexDigit(static_cast<char>(raw[i + 1]));
            if (hi < 0 || lo < 0)
            {
                req.m_bValid = false;
                break;
            }
            body.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        uint8_t sum = 0;
        for (uint8_t b : body)
            sum = static_cast<uint8_t>(sum + b);
        // The bytes, LRC included, must sum to zero, and there must be at least a 6-byte header
        // plus the LRC. An invalid body keeps its bytes, so its fields are still decoded below.
        if (sum != 0 || body.size() < 7)
            req.m_bValid = false;
        else
            body.pop_back(); // the LRC
    }
    else
    {
        // Over a whole frame with a correct CRC, the CRC comes out as zero.
        if (ModbusCrc(raw.data(), raw.size()) != 0)
            req.m_bValid = false;
        body.assign(raw.begin(), raw.end() - 2);
    }
    // Start and count are big-endian, and the fields are filled in even for an invalid frame so
    // tests can inspect it.
    if (body.size() >= 6)
    {
        req.m_nUnit = body[0];
        req.m_nFunction = body[1];
        req.m_nStart = body[2] << 8 | body[3];
        req.m_nCount = body[4] << 8 | body[5];
        if (req.m_nFunction == 16 && body.size() >= 7)
        {
            req.m_nByteCount = body[6];
            req.m_Data.assign(body.begin() + 7, body.end());
        }
    }
    else
        req.m_bValid = false;

    std::optional<OPeerReply> reply;
    {
        // The handler runs while the mutex is held, so it must not call Requests, RequestCount or
        // ClearRequests, which take the same lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
        reply = m_Handler ? m_Handler(req) : UnitReply(req);
    }
    // Every frame is counted, silent or not, because OPeerClock compares this count with the
    // requests the program has sent.
    ++m_nFramesHandled;
    if (reply)
    {
        const int64_t now = m_pClock ? m_pClock->NowMs() : 0;
        // While any delayed reply is waiting, even an undelayed one queues behind it. With now
        // 1000 and busy until 1200, a delay of 0 makes it due at 1200; with busy until 900, a
        // delay of 50 makes it due at 1050. Due times therefore never decrease.
        if (reply->m_nDelayMs > 0 || !m_delayed.empty())
        {
            // The unit answers in turn: this reply after the one before it.
            m_nBusyUntilMs = std::max(now, m_nBusyUntilMs) + std::max(0, reply->m_nDelayMs);
            m_delayed.emplace_back(m_nBusyUntilMs, reply->m_Bytes);
            ReleaseDue(now);
            return;
        }
        m_replyBytes.insert(m_replyBytes.end(), reply->m_Bytes.begin(), reply->m_Bytes.end());
        // The pacing of the latest reply decides how all pending bytes are written.
        m_bPaced = reply->m_nGapMs >= 0;
        m_nGapMs = reply->m_nGapMs;
    }
}

int64_t OTestPeer::NextDueMs() const
{
    // The front entry is the earliest one because due times are appended in order.
    return m_delayed.empty() ? -1 : m_delayed.front().first;
}

void OTestPeer::ReleaseDue(int64_t nowMs)
{
    while (!m_delayed.empty() && m_delayed.front().first <= nowMs)
    {
        const std::vector<uint8_t>& bytes = m_delayed.front().second;
        m_replyBytes.insert(m_replyBytes.end(), bytes.begin(), bytes.end());
        // Released delayed replies are always written unpaced.
        m_bPaced = false;
        m_delayed.erase(m_delayed.begin());
    }
}

std::optional<OPeerReply> OTestPeer::UnitReply(const OPeerRequest& req)
{
    // The unit stays silent on a bad check, on another unit's address, in a framing it is told not
    // to answer, or at a line speed other than the one required.
    if (!req.m_bValid)
        return std::nullopt;
    if (req.m_nUnit != m_nAddress && req.m_nUnit != 0)
        return std::nullopt;
    if ((req.m_bAscii && !m_bAnswerAscii) || (!req.m_bAscii && !m_bAnswerRtu))
        return std::nullopt;
    if (m_nRequiredSpeed != 0 && req.m_nSpeed != m_nRequiredSpeed)
        return std::nullopt;
    // The reply carries the unit's own address, even when the request went to broadcast address 0.
    const uint8_t unit = static_cast<uint8_t>(m_nAddress);
    std::vector<uint8_t> body;
    if (req.m_nFunction == 3)
    {
        std::vector<uint8_t> data(ORegisterMap::kBufferSize);
        size_t used = 0;
        // Encode reports in used how many bytes it filled; only those bytes go into the reply.
        ORegisterMap::Encode(m_Images, req.m_nStart, req.m_nCount, data.data(), data.size(), &used);
        data.resize(used);
        body = ReadBody(unit, data);
    }
    else if (req.m_nFunction == 16)
    {
        // The written registers change m_Images, and the reply echoes the start and count.
        ORegisterMap::Decode(m_Images, req.m_nStart, req.m_nCount, req.m_Data.data(),
                             req.m_Data.size());
        body = {unit,
                16,
                static_cast<uint8_t>(req.m_nStart >> 8),
                static_cast<uint8_t>(req.m_nStart),
                static_cast<uint8_t>(req.m_nCount >> 8),
                static_cast<uint8_t>(req.m_nCount)};
    }
    else
        return std::nullopt;
    OPeerReply reply;
    // Each reply uses the framing of its request.
    reply.m_Bytes = req.m_bAscii ? Ascii(body, m_bLowerCase) : Rtu(body);
    return reply;
}

// ---- the clock
// -----------------------------------------------------------------------------------

void OPeerClock::SleepMs(int ms)
{
    // yield gives other threads a turn; the virtual time moves only for positive ms.
    std::this_thread::yield();
    if (ms > 0)
        m_nNowMs += ms;
    // What the unit sends meanwhile is waiting in the line afterwards.
    if (m_pPeer && m_pPeer->Running() && m_pPeer->NextDueMs() >= 0)
    {
        // Delayed replies that fall due during the sleep are released and written at once, so they
        // are in the line when the sleep ends.
        m_pPeer->ReleaseDue(m_nNowMs.load());
        while (m_pPeer->WriteNextReplyPart())
        {
        }
    }
}

bool OPeerClock::WaitReadable(int fd, int timeoutMs)
{
    using namespace std::chrono;
    // kArrivalMs is real time, not virtual.
    constexpr int kArrivalMs = 2000; // bytes known to be on their way arrive within this
    const auto start = steady_clock::now();
    for (;;)
    {
        if (Readable(fd, 0))
            return true;
        // The wait gives up after 10 real seconds, and also when there is no peer or the peer is
        // not running.
        if (!m_pPeer || !m_pPeer->Running() || steady_clock::now() - start > seconds(10))
            break;
        // After writing one part, the loop waits up to 2 real seconds for it to reach the
        // program's side, then checks again.
        if (m_pPeer->WriteNextReplyPart())
        {
            Readable(fd, kArrivalMs); // on its way to the program
            continue;
        }
        const uint64_t sent = m_pfnSent ? m_pfnSent() : 0;
        // If the program has sent more requests than the peer has taken, the loop waits for the
        // missing request bytes before deciding anything.
        if (m_pPeer->FramesHandled() < sent)
        {
            m_pPeer->ReadRequests(kArrivalMs); // a request on its way to the peer
            continue;
        }
        // A delayed reply due within this wait: time runs on to it.
        const int64_t due = m_pPeer->NextDueMs();
        // With now at 1000 and a timeout of 500, a reply due at 1300 moves the clock to 1300 and
        // is released; a reply due at 1600 is left for a later wait.
        if (due >= 0 && due <= m_nNowMs.load() + std::max(0, timeoutMs))
        {
            if (due > m_nNowMs.load())
                m_nNowMs = due;
            m_pPeer->ReleaseDue(due);
            continue;
        }
        break; // everything sent was taken, and nothing more will come in this wait
    }
    // The whole timeout then passes virtually, on top of any jump made to a due reply.
    if (timeoutMs > 0)
        m_nNowMs += timeoutMs;
    return false;
}
