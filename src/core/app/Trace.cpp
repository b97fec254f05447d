#include "app/Trace.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <unistd.h>

namespace
{
std::atomic<bool> s_bTraceOn{false};
std::mutex s_mutex; // both threads trace; one text is written at a time
FILE* s_pFile = nullptr;
std::function<void(const std::string&)> s_listener;
} // namespace

void SetTraceEnabled(bool on)
{
    s_bTraceOn.store(on, std::memory_order_relaxed);
}
bool IsTraceEnabled()
{
    return s_bTraceOn.load(std::memory_order_relaxed);
}

bool SetTraceLogFile(const std::string& path, std::string* pError)
{
    // Only a regular file: a named pipe would hold the program until someone
    // reads it.
    std::string error;
    const int fd = OpenAppendFile(path, pError ? *pError : error);
    FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!f)
    {
        if (fd >= 0)
        {
            if (pError)
                *pError = PathForMessage(path) + ": " + SystemErrorText(errno);
            ::close(fd);
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    // Every trace line was flushed when written: closing loses nothing.
    if (s_pFile)
        (void)std::fclose(s_pFile);
    s_pFile = f;
    return true;
}

void SetTraceToStderr()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_pFile)
        (void)std::fclose(s_pFile);
    s_pFile = nullptr;
}

void SetTraceListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_listener = std::move(listener);
}

void Trace(const char* format, ...)
{
    if (!IsTraceEnabled())
        return;
    va_list ap;
    va_start(ap, format);
    std::string text = StrPrintfV(format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_listener)
    {
        s_listener(text);
        return;
    }
    FILE* out = s_pFile ? s_pFile : stderr;
    // A trace line that cannot be written is lost: there is nowhere else to
    // say so.
    (void)std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}
