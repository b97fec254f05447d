/*
 * Writes one text line per observed frame to an append-only file. OnFrame stamps each frame with
 * microseconds since Open, FormatLine builds its text, and WriteLine pushes the text out in full.
 * Until Open succeeds, and after Close or a failed write, OnFrame drops frames. One mutex guards
 * the descriptor, error, line count and start time, so frames may arrive from any thread.
 */
#include "comm/OFrameLog.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace
{

int64_t SteadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Modbus ASCII's alphabet: a frame that starts with ':' and holds only
// printable characters and the line end.
bool IsAsciiFrame(const uint8_t* bytes, size_t count)
{
    if (count == 0 || bytes[0] != ':')
        return false;
    for (size_t i = 0; i < count; ++i)
        if ((bytes[i] < 0x20 || bytes[i] > 0x7E) && bytes[i] != '\r' && bytes[i] != '\n')
            return false;
    return true;
}

const char* KindMark(OFrameObserver::OKind kind)
{
    switch (kind)
    {
    case OFrameObserver::OKind::Request:
        return "TX ";
    case OFrameObserver::OKind::Reply:
        return "RX ";
    case OFrameObserver::OKind::BadReply:
        return "RX!";
    case OFrameObserver::OKind::Discarded:
        return "RX-";
    case OFrameObserver::OKind::NoAnswer:
        return "TO ";
    }
    return "?? ";
}

} // namespace

// A null clock falls back to the steady clock, so wall-clock changes never bend the times.
OFrameLog::OFrameLog(OMicroClock clock) : m_fnClock(clock ? std::move(clock) : &SteadyMicros) {}

OFrameLog::~OFrameLog()
{
    Close();
}

bool OFrameLog::Open(const std::string& path, const std::string& header, std::string& error)
{
    // Closing first lets an open log be opened again without keeping the earlier descriptor.
    Close();
    const int fd = OpenAppendFile(path, error);
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nFd = fd;
        m_strPath = path;
        m_strWriteError.clear();
        m_nLines = 0;
        m_nStartMicros = m_fnClock();
    }
    std::string text;
    size_t start = 0;
    // Each header line becomes "# line\n"; a trailing newline adds no empty line, e.g. "a\nb\n"
    // gives "# a\n# b\n".
    while (start < header.size())
    {
        size_t end = header.find('\n', start);
        if (end == std::string::npos)
            end = header.size();
        text += "# " + header.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The header goes out under the lock like a frame line but is not counted in m_nLines.
    if (!text.empty() && !WriteLine(text))
    {
        error = m_strWriteError;
        ::close(m_nFd);
        m_nFd = -1;
        return false;
    }
    return true;
}

void OFrameLog::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

bool OFrameLog::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nFd >= 0;
}

std::string OFrameLog::WriteError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strWriteError;
}

uint64_t OFrameLog::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLines;
}

void OFrameLog::OnFrame(OKind kind, const uint8_t* bytes, size_t count, const std::string& note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nFd < 0)
        return;
    // The count grows only on a complete write; after a failure WriteLine has closed the file, so
    // later frames return early above.
    if (WriteLine(FormatLine(m_fnClock() - m_nStartMicros, kind, bytes, count, note) + "\n"))
        ++m_nLines;
}

bool OFrameLog::WriteLine(const std::string& line)
{
    // One write per line (O_APPEND): nothing sits in a buffer when the
    // program dies, and lines of two writers never mix.
    size_t done = 0;
    while (done < line.size())
    {
        const ssize_t n = ::write(m_nFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and is reported as ENOSPC; either way the file is
        // closed and WriteError keeps the reason.
        if (n <= 0)
        {
            m_strWriteError =
                PathForMessage(m_strPath) + ": " + SystemErrorText(n < 0 ? errno : ENOSPC);
            ::close(m_nFd);
            m_nFd = -1;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string OFrameLog::FormatLine(int64_t micros, OKind kind, const uint8_t* bytes, size_t count,
                                  const std::string& note)
{
    // Ten right-aligned columns of time, a three-character mark, then " XX" per byte; e.g. 15230,
    // Request, bytes 01 03 gives "     15230 TX  01 03".
    std::string line = StrPrintf("%10lld %s", static_cast<long long>(micros), KindMark(kind));
    for (size_t i = 0; i < count; ++i)
        line += StrPrintf(" %02X", bytes[i]);
    // The quoted text escapes CR, LF, quotes and backslashes, so a line stays one line.
    if (IsAsciiFrame(bytes, count))
    {
        line += "  \"";
        for (size_t i = 0; i < count; ++i)
            line += bytes[i] == '\r'                      ? std::string("\\r")
                    : bytes[i] == '\n'                    ? std::string("\\n")
                    : bytes[i] == '"' || bytes[i] == '\\' ? std::string("\\") + char(bytes[i])
                                                          : std::string(1, char(bytes[i]));
        line += '"';
    }
    // BadReply always gets a note ("incomplete frame" if none came); Discarded always says
    // "discarded", with any note after a colon.
    std::string why = note;
    if (kind == OKind::BadReply)
        why = "check error: " + (note.empty() ? std::string("incomplete frame") : note);
    else if (kind == OKind::Discarded)
        why = "discarded" + (note.empty() ? std::string() : ": " + note);
    if (!why.empty())
        line += (count > 0 ? "  # " : " # ") + why;
    return line;
}
