// libFuzzer target: the simulated unit's request parsers on arbitrary bytes.
//
// Every input is used three ways:
// - as what a master sends on an RTU line and on an ASCII line: an OSimServer
//   serves one end of a socket pair (unit 1 at firmware 3.00, unit 2 at
//   1.00), the bytes go in at the other end and the replies are collected;
// - as requests handed to a unit directly (OSimUnit::Read / Write): the input
//   read as RTU frames whose check bytes are skipped rather than verified, so
//   mutations reach the register handlers without having to mend a CRC. The
//   unit's clock moves a second after each request, so the live values run
//   on whatever configuration the requests wrote.
//
// Invariants checked (abort on violation):
// - every reply on a line is one whole, well-formed frame: right check bytes,
//   from a unit on the line, function 3 with a byte count that matches its
//   data and is at most 250, or function 16 with its six-byte echo;
// - one reply per request the server counted, none dropped (no faults set);
// - a unit's read fails with no data or gives at most 250 bytes;
// - no request changes the firmware revision (read only), lets a password
//   grow past 6 characters or sets a password mask bit beyond the ten there
//   are, and the configuration committed to EEPROM changes only when it is
//   committed (5803) or a password is written (passwords go straight there).
#include "app/OClock.h"
#include "comm/ModbusChecks.h"
#include "config/OConfigImage.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

int Word(const uint8_t* p)
{
    return p[0] << 8 | p[1];
}

// A reply without its check bytes, from unit 1 or 2.
bool WellFormedReply(const uint8_t* p, size_t n)
{
    if (n < 3 || (p[0] != 1 && p[0] != 2))
        return false;
    if (p[1] == 3)
        return p[2] <= OSimUnit::kMaxDataBytes && n == 3 + size_t(p[2]);
    if (p[1] == 16)
        return n == 6;
    return false;
}

// The replies of an RTU line, frame after frame; -1 when they do not split
// into well-formed frames exactly.
long CountRtuReplies(const Bytes& wire)
{
    long frames = 0;
    size_t pos = 0;
    while (pos < wire.size())
    {
        const uint8_t* p = wire.data() + pos;
        const size_t avail = wire.size() - pos;
        if (avail < 5)
            return -1;
        const size_t n = p[1] == 3 ? 5 + size_t(p[2]) : 8;
        if (avail < n || ModbusCrc(p, n) != 0 || !WellFormedReply(p, n - 2))
            return -1;
        pos += n;
        ++frames;
    }
    return frames;
}

// The same for an ASCII line: ':', hex digits in pairs, LRC, CR LF.
long CountAsciiReplies(const Bytes& wire)
{
    long frames = 0;
    size_t pos = 0;
    while (pos < wire.size())
    {
        if (wire[pos] != ':')
            return -1;
        size_t end = pos + 1;
        while (end + 1 < wire.size() && !(wire[end] == '\r' && wire[end + 1] == '\n'))
            ++end;
        if (end + 1 >= wire.size())
            return -1;
        const size_t digits = end - pos - 1;
        if (digits % 2 != 0 || digits < 8)
            return -1;
        Bytes frame;
        for (size_t k = pos + 1; k < end; k += 2)
        {
            const int hi = HexDigitValue(char(wire[k])), lo = HexDigitValue(char(wire[k + 1]));
            // The unit writes upper-case digits only.
            if (hi < 0 || lo < 0 || std::islower(wire[k]) || std::islower(wire[k + 1]))
                return -1;
            frame.push_back(uint8_t(hi << 4 | lo));
        }
        if (ModbusLrc(frame.data(), frame.size() - 1) != frame.back() ||
            !WellFormedReply(frame.data(), frame.size() - 1))
            return -1;
        pos = end + 2;
        ++frames;
    }
    return frames;
}

void WriteAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            std::abort(); // the fuzzer's own socket; nothing to do with the input
        data += w;
        n -= size_t(w);
    }
}

struct OLineRun
{
    Bytes m_Replies;
    OSimServer::OStats m_Stats;
};

// Runs a server on one end of a socket pair over the whole input. No timed
// wait: the input end is shut after the last byte, and Stop comes only once
// the server has read every byte (it finishes a read before it looks at
// Stop), so every request in the input is handled.
OLineRun Serve(bool bAscii, const uint8_t* data, size_t size)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        std::abort();
    OSimServer server;
    OSimServer::OLine line;
    line.m_bAscii = bAscii;
    server.SetLine(line);
    server.AddUnit(1, 300);
    server.AddUnit(2, 100);
    server.Attach(sv[1]);
    if (!server.Start())
        std::abort();

    OLineRun run;
    // Replies are taken as they come, so a server writing a long run of them
    // never waits for room while the input is still going in.
    std::thread reader(
        [&run, fd = sv[0]]
        {
            uint8_t buf[4096];
            for (;;)
            {
                const ssize_t got = ::read(fd, buf, sizeof buf);
                if (got > 0)
                    run.m_Replies.insert(run.m_Replies.end(), buf, buf + got);
                else if (!(got < 0 && errno == EINTR))
                    break;
            }
        });
    WriteAll(sv[0], data, size);
    ::shutdown(sv[0], SHUT_WR);
    for (;;)
    {
        int queued = 0;
        if (::ioctl(sv[1], FIONREAD, &queued) != 0)
            std::abort();
        if (queued == 0)
            break;
        const timespec pause{0, 20000}; // lets the server's thread have the processor
        ::nanosleep(&pause, nullptr);
    }
    server.Stop();
    run.m_Stats = server.Stats();
    ::shutdown(sv[1], SHUT_WR); // the reader sees the end after the last reply
    reader.join();
    ::close(sv[0]);
    ::close(sv[1]);
    return run;
}

void CheckLine(bool bAscii, const uint8_t* data, size_t size)
{
    const OLineRun run = Serve(bAscii, data, size);
    const long replies = bAscii ? CountAsciiReplies(run.m_Replies) : CountRtuReplies(run.m_Replies);
    if (replies < 0)
        std::abort(); // a reply a master could not take apart
    const OSimServer::OStats& s = run.m_Stats;
    if (s.m_nDropped != 0 || uint64_t(replies) != s.m_nReplies || s.m_nReplies != s.m_nRequests)
        std::abort();
}

std::string SecurityFreeBytes(OConfigImage config)
{
    config.m_Security = OCfgSecurity();
    return config.SaveBytes();
}

void CheckUnitState(OSimUnit& unit, int firmware)
{
    if (unit.FirmwareRevision() != firmware)
        std::abort();
    for (int level = 0; level < OSimUnit::kLevels; ++level)
        if (unit.Password(level).size() > 6)
            std::abort();
    if ((unit.PasswordMask() & ~0x3FFu) != 0)
        std::abort();
}

// The input as requests to one unit, check bytes skipped.
void CheckUnit(const uint8_t* data, size_t size)
{
    OVirtualClock clock;
    OSimUnit unit(1, OSimUnit::kDefaultFirmware, &clock);
    const int firmware = unit.FirmwareRevision();
    Bytes reply;
    size_t pos = 0;
    while (size - pos >= 2)
    {
        const uint8_t* p = data + pos;
        const size_t avail = size - pos;
        if (p[1] == 3)
        {
            if (avail < 8)
                break;
            const bool ok = unit.Read(Word(p + 2), Word(p + 4), reply);
            if (ok ? reply.size() > size_t(OSimUnit::kMaxDataBytes) : !reply.empty())
                std::abort();
            pos += 8;
        }
        else if (p[1] == 16)
        {
            if (avail < 7 || avail < 9 + size_t(p[6]))
                break;
            const OConfigImage committed = unit.CommittedConfig();
            const int commits = unit.CommitCount();
            unit.Write(Word(p + 2), Word(p + 4), p + 7, p[6]);
            if (unit.CommitCount() == commits &&
                SecurityFreeBytes(unit.CommittedConfig()) != SecurityFreeBytes(committed))
                std::abort();
            pos += 9 + size_t(p[6]);
        }
        else
        {
            ++pos;
            continue;
        }
        clock.Advance(1000);
        CheckUnitState(unit, firmware);
    }
}

} // namespace

// The simulated unit's float-to-integer overflows are recoverable in this
// build: halting on them keeps them fatal, except the known faults listed in
// fuzz/sim-known-faults.supp.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" VORN_FUZZ_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The units on the lines live by the program's clock service; a virtual
    // clock that never moves keeps their live values the same from run to run.
    static OVirtualClock s_clock;
    SetClock(&s_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckLine(false, data, size);
    CheckLine(true, data, size);
    CheckUnit(data, size);
    return 0;
}
