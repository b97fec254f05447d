#pragma once
// A folder of the test's own under $TMPDIR, removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class OTempFolder
{
public:
    // Under `under` when given (/dev/shm: memory, where a sync costs nothing).
    explicit OTempFolder(const char* under = nullptr)
    {
        const char* tmp = std::getenv("TMPDIR");
        if (under && ::access(under, W_OK) == 0)
            tmp = under;
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-gateway-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_strPath = pattern;
    }
    ~OTempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_strPath, ec);
    }
    OTempFolder(const OTempFolder&) = delete;
    OTempFolder& operator=(const OTempFolder&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }
    // Writes a file with the given mode; returns its path.
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const
    {
        const std::string path = File(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

private:
    std::string m_strPath;
};
