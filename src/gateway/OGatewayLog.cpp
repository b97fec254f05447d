#include "gateway/OGatewayLog.h"

#include <cstdio>
#include <mutex>

void GatewayLog(const std::string& text)
{
    static std::mutex s_mutex;
    const std::string line = text + "\n";
    std::lock_guard<std::mutex> lock(s_mutex);
    // A log that cannot be written has nowhere to say so: the gateway goes on.
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text)
    {
        if (c == '\n' || c == '\r')
        {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        }
        else
            line += c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}
