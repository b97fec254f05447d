#include "ModbusTestPeer.h"
#include "comm/ModbusChecks.h"
#include "config/ORegisterMap.h"

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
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

bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}
} // namespace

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

// ---- frames --------------------------------------------------------------------------------------

std::vector<uint8_t> OTestPeer::Rtu(std::vector<uint8_t> body)
{
    uint8_t frame[600];
    std::copy(body.begin(), body.end(), frame);
    size_t n = AppendCrc(frame, body.size());
    return std::vector<uint8_t>(frame, frame + n);
}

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
    std::vector<uint8_t> body(3 + data.size());
    body[0] = unit;
    body[1] = 3;
    body[2] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), body.begin() + 3);
    return body;
}

// ---- the thread ----------------------------------------------------------------------------------

void OTestPeer::Start()
{
    m_bStop = false;
    m_thread = std::thread(&OTestPeer::Run, this);
}

void OTestPeer::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<OPeerRequest> OTestPeer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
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

bool OTestPeer::Quiet() const
{
    if (m_bBusy.load())
        return false;
    int queued = 0;
    if (m_pty.MasterFd() >= 0 && ::ioctl(m_pty.MasterFd(), FIONREAD, &queued) == 0 && queued > 0)
        return false;
    return !m_bBusy.load();
}

void OTestPeer::Run()
{
    const int fd = m_pty.MasterFd();
    std::vector<uint8_t> pending;
    while (!m_bStop.load())
    {
        if (!Readable(fd, 5))
        {
            if (!pending.empty())
                pending.clear(); // a fragment nothing completes: dropped
            m_bBusy = false;
            continue;
        }
        m_bBusy = true;
        uint8_t buf[1024];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
        {
            m_bBusy = false;
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pending.insert(pending.end(), buf, buf + n);
        for (;;)
        {
            if (pending.empty())
                break;
            if (pending[0] == ':')
            {
                size_t lf = 0;
                for (size_t i = 1; i < pending.size(); ++i)
                    if (pending[i] == '\n')
                    {
                        lf = i;
                        break;
                    }
                if (lf == 0)
                    break;
                std::vector<uint8_t> frame(pending.begin(), pending.begin() + lf + 1);
                pending.erase(pending.begin(), pending.begin() + lf + 1);
                HandleFrame(frame, true);
                continue;
            }
            if (pending.size() < 2)
                break;
            size_t need = 0;
            if (pending[1] == 3)
                need = 8;
            else if (pending[1] == 16)
            {
                if (pending.size() < 7)
                    break;
                need = 9 + pending[6];
            }
            else
            {
                pending.erase(pending.begin()); // not a request: skip a byte
                continue;
            }
            if (pending.size() < need)
                break;
            std::vector<uint8_t> frame(pending.begin(), pending.begin() + need);
            pending.erase(pending.begin(), pending.begin() + need);
            HandleFrame(frame, false);
        }
        if (pending.empty())
            m_bBusy = false;
    }
    m_bBusy = false;
}

void OTestPeer::HandleFrame(const std::vector<uint8_t>& raw, bool ascii)
{
    OPeerRequest req;
    req.m_bAscii = ascii;
    req.m_Raw = raw;
    termios tio{};
    if (m_pty.LineSettings(tio))
        req.m_nSpeed = cfgetospeed(&tio);
    std::vector<uint8_t> body;
    if (ascii)
    {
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
        if (sum != 0 || body.size() < 7)
            req.m_bValid = false;
        else
            body.pop_back(); // the LRC
    }
    else
    {
        if (ModbusCrc(raw.data(), raw.size()) != 0)
            req.m_bValid = false;
        body.assign(raw.begin(), raw.end() - 2);
    }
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
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
        reply = m_Handler ? m_Handler(req) : UnitReply(req);
    }
    if (reply)
        WriteReply(*reply);
}

std::optional<OPeerReply> OTestPeer::UnitReply(const OPeerRequest& req)
{
    if (!req.m_bValid)
        return std::nullopt;
    if (req.m_nUnit != m_nAddress && req.m_nUnit != 0)
        return std::nullopt;
    if ((req.m_bAscii && !m_bAnswerAscii) || (!req.m_bAscii && !m_bAnswerRtu))
        return std::nullopt;
    if (m_nRequiredSpeed != 0 && req.m_nSpeed != m_nRequiredSpeed)
        return std::nullopt;
    const uint8_t unit = static_cast<uint8_t>(m_nAddress);
    std::vector<uint8_t> body;
    if (req.m_nFunction == 3)
    {
        std::vector<uint8_t> data(ORegisterMap::kBufferSize);
        size_t used = 0;
        ORegisterMap::Encode(m_Images, req.m_nStart, req.m_nCount, data.data(), data.size(), &used);
        data.resize(used);
        body = ReadBody(unit, data);
    }
    else if (req.m_nFunction == 16)
    {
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
    reply.m_Bytes = req.m_bAscii ? Ascii(body, m_bLowerCase) : Rtu(body);
    return reply;
}

void OTestPeer::WriteReply(const OPeerReply& reply)
{
    const int fd = m_pty.MasterFd();
    if (reply.m_nGapMs < 0)
    {
        size_t done = 0;
        while (done < reply.m_Bytes.size())
        {
            ssize_t n = ::write(fd, reply.m_Bytes.data() + done, reply.m_Bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
    for (uint8_t b : reply.m_Bytes)
    {
        while (::write(fd, &b, 1) != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (reply.m_nGapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.m_nGapMs));
    }
}

// ---- the clock -----------------------------------------------------------------------------------

void OPeerClock::SleepMs(int ms)
{
    std::this_thread::yield();
    if (ms > 0)
        m_nNowMs += ms;
}

bool OPeerClock::WaitReadable(int fd, int timeoutMs)
{
    using namespace std::chrono;
    constexpr auto kQuietFor = milliseconds(8);
    constexpr auto kRealCap = milliseconds(3000);
    if (!m_pPeer)
    {
        // Nobody to wait for: only what is already there counts.
        if (Readable(fd, 0))
            return true;
        if (timeoutMs > 0)
            m_nNowMs += timeoutMs;
        return false;
    }
    const auto start = steady_clock::now();
    std::optional<steady_clock::time_point> quietSince;
    for (;;)
    {
        const bool quiet = m_pPeer->Quiet();
        if (Readable(fd, 0))
            return true;
        const auto now = steady_clock::now();
        if (quiet)
        {
            if (!quietSince)
                quietSince = now;
            if (now - *quietSince >= kQuietFor)
                break;
        }
        else
            quietSince.reset();
        if (now - start >= kRealCap)
            break;
        Readable(fd, 1);
    }
    if (timeoutMs > 0)
        m_nNowMs += timeoutMs;
    return false;
}
