#include "comm/OLateReplyFile.h"
#include "app/Trace.h"
#include "comm/OPortDevice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The system's monotonic milliseconds: one clock for every process.
int64_t MonotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool IsPseudoTerminal(const std::string& path)
{
    return path.rfind("/dev/pts/", 0) == 0;
}

} // namespace

std::string OLateReplyFile::Folder()
{
    const char* folder = std::getenv("VORN_LOCK_DIR");
    return folder != nullptr && *folder != '\0' ? folder : "/run/lock";
}

std::string OLateReplyFile::FileNameFor(const std::string& device)
{
    std::string name;
    for (const char c : device)
    {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-')
            name += c;
        else if (c == '/' || c == ':')
            name += name.empty() || name.back() == '_' ? "" : "_";
        else
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            name += hex;
        }
    }
    // A name longer than a file name may be keeps its start and a digest of the rest.
    if (name.size() > 180)
    {
        char digest[24];
        std::snprintf(digest, sizeof digest, "-%zx", std::hash<std::string>{}(name));
        name = name.substr(0, 160) + digest;
    }
    return "vorn-late." + name;
}

void OLateReplyFile::Bind(const std::string& device)
{
    m_strPath.clear();
    m_strDevice.clear();
    if (device.empty())
        return;
    m_strDevice = device;
    if (!IsTcpPath(device))
    {
        // A link (/dev/serial/by-id/...) and the device it names are one line.
        char resolved[PATH_MAX];
        if (::realpath(device.c_str(), resolved) != nullptr)
            m_strDevice = resolved;
    }
    m_strPath = Folder() + "/" + FileNameFor(m_strDevice);
}

std::string OLateReplyFile::Identity() const
{
    if (!IsPseudoTerminal(m_strDevice))
        return "-";
    struct stat st = {};
    if (::stat(m_strDevice.c_str(), &st) != 0)
        return "-";
    return "pts:" + std::to_string(static_cast<long long>(st.st_ctim.tv_sec)) + "." +
           std::to_string(static_cast<long>(st.st_ctim.tv_nsec));
}

OLateReplyFile::OWord OLateReplyFile::Read()
{
    if (!IsBound())
        return {};
    const int fd = ::open(m_strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[128] = {};
    struct stat st = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long long until = 0;
    int replies = 0;
    char identity[96] = {};
    if (n <= 0 || std::sscanf(text, "%lld %d %95s", &until, &replies, identity) != 3)
        return {};
    const int64_t left = until - MonotonicMs();
    // Another pseudo-terminal under the same name: the file was the old one's.
    if (left <= 0 || Identity() != identity)
    {
        Remove();
        return {};
    }
    return {static_cast<int>(std::min<int64_t>(left, kMaxWaitMs)),
            std::clamp(replies, 0, kMaxReplies)};
}

void OLateReplyFile::Write(int remainingMs, int replies)
{
    if (!IsBound())
        return;
    if (remainingMs <= 0)
    {
        Remove();
        return;
    }
    const int fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        Trace("LATE REPLIES: cannot write %s: %s\n", m_strPath.c_str(), std::strerror(errno));
        return;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return;
    }
    // Whoever uses the line next, under whatever user, must be able to
    // update the file (the folder lets only its owner remove it).
    if (st.st_uid == ::geteuid())
        (void)::fchmod(fd, 0666);
    const std::string text = std::to_string(MonotonicMs() + remainingMs) + " " +
                             std::to_string(replies) + " " + Identity() + "\n";
    bool ok = ::ftruncate(fd, 0) == 0;
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok)
        Trace("LATE REPLIES: cannot write %s: %s\n", m_strPath.c_str(), std::strerror(errno));
    ::close(fd);
}

void OLateReplyFile::Remove()
{
    if (!IsBound())
        return;
    if (::unlink(m_strPath.c_str()) == 0 || errno == ENOENT)
        return;
    // Another user's file in a folder that lets only its owner remove it:
    // say "nothing" in it instead.
    const int fd = ::open(m_strPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)::ftruncate(fd, 0);
    ::close(fd);
}
