#include "comm/OSerialDevices.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// Entries of dir whose name starts with prefix, sorted naturally enough for
// ports (ttyS2 before ttyS10).
std::vector<std::string> Entries(const char* dir, const std::string& prefix)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b)
              { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return found;
}
} // namespace

std::vector<std::string> ListSerialDevices()
{
    std::vector<std::string> devices = Entries("/dev/serial/by-id", "");
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"})
    {
        std::vector<std::string> more = Entries("/dev", prefix);
        devices.insert(devices.end(), more.begin(), more.end());
    }
    return devices;
}
