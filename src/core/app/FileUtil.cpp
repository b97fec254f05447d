#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Why a file of this kind is not used (with the error code it stands for);
// empty for a regular file.
std::string Refusal(const struct stat& st, int& code)
{
    if (S_ISREG(st.st_mode))
        return std::string();
    code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : std::string("not a regular file");
}

// Sets error to "PATH: reason" and errno to code; returns -1.
int Refuse(const std::string& path, const std::string& reason, int code, std::string& error)
{
    error = PathForMessage(path) + ": " + reason;
    errno = code;
    return -1;
}

int RefuseWithErrno(const std::string& path, std::string& error)
{
    const int code = errno;
    return Refuse(path, SystemErrorText(code), code, error);
}

// Opens with O_NONBLOCK, so that a pipe put in place after the first look
// cannot hold the open either, checks what was opened and makes its reads
// and writes blocking again.
int OpenChecked(const std::string& path, int flags, std::string& error)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        const int code = errno;
        // A pipe with no reader refuses a non-blocking writer (ENXIO).
        struct stat st;
        int refusalCode = 0;
        if (::stat(path.c_str(), &st) == 0)
            if (const std::string refusal = Refusal(st, refusalCode); !refusal.empty())
                return Refuse(path, refusal, refusalCode, error);
        return Refuse(path, SystemErrorText(code), code, error);
    }
    struct stat st;
    int result = -1;
    int refusalCode = 0;
    bool failed = ::fstat(fd, &st) != 0;
    if (!failed)
    {
        const std::string refusal = Refusal(st, refusalCode);
        if (!refusal.empty())
            Refuse(path, refusal, refusalCode, error);
        else if (const int fl = ::fcntl(fd, F_GETFL);
                 fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK))
            failed = true;
        else
            result = fd;
    }
    if (failed)
        RefuseWithErrno(path, error);
    if (result < 0)
    {
        const int code = errno;
        ::close(fd);
        errno = code;
    }
    return result;
}

} // namespace

int OpenInputFile(const std::string& path, std::string& error)
{
    // Looked at before opening: opening a device may act on it (a serial
    // line raises its modem signals).
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return RefuseWithErrno(path, error);
    int code = 0;
    if (const std::string refusal = Refusal(st, code); !refusal.empty())
        return Refuse(path, refusal, code, error);
    return OpenChecked(path, O_RDONLY, error);
}

bool ReadInputFile(const std::string& path, std::string& contents, std::string& error,
                   size_t maxBytes)
{
    const int fd = OpenInputFile(path, error);
    if (fd < 0)
        return false;
    contents.clear();
    char buffer[65536];
    bool ok = true;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RefuseWithErrno(path, error);
        else if (contents.size() + static_cast<size_t>(n) > maxBytes)
            Refuse(path, SystemErrorText(EFBIG), EFBIG, error);
        else
        {
            contents.append(buffer, static_cast<size_t>(n));
            continue;
        }
        ok = false;
        break;
    }
    const int code = errno;
    ::close(fd);
    errno = code;
    return ok;
}

int OpenAppendFile(const std::string& path, std::string& error)
{
    struct stat st;
    int code = 0;
    if (::stat(path.c_str(), &st) == 0)
        if (const std::string refusal = Refusal(st, code); !refusal.empty())
            return Refuse(path, refusal, code, error);
    return OpenChecked(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

bool IsNonRegularFile(const std::string& path, std::string* pReason)
{
    struct stat st;
    int code = 0;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    const std::string refusal = Refusal(st, code);
    if (pReason && !refusal.empty())
        *pReason = PathForMessage(path) + ": " + refusal;
    return !refusal.empty();
}

std::string PathForMessage(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (const char c : path)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += StrPrintf("\\x%02x", u);
            else
                out += c;
        }
    }
    return out;
}
