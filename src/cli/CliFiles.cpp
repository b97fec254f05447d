// vornctl's configuration files: what cannot be opened says why, and a save
// never replaces something that is not a regular file.
#include "CliCommon.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool LoadConfigFile(const std::string& path, OConfigImage& image, std::string& error)
{
    // A file that cannot be read is not "invalid": the system says why.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = path + ": " + SystemErrorText(errno);
        return false;
    }
    struct stat st;
    const bool isDirectory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (isDirectory)
    {
        error = path + ": " + SystemErrorText(EISDIR);
        return false;
    }
    if (!image.LoadFile(path) || !image.IsValid())
    {
        error = path + ": " + kInvalidConfigMessage;
        return false;
    }
    return true;
}

bool CheckSaveTarget(const std::string& path, std::string& error)
{
    if (!OConfigImage::IsSaveTarget(path))
    {
        error = path + ": not a regular file; the configuration is saved only to a file";
        return false;
    }
    return true;
}

bool SaveConfigFile(const std::string& path, OConfigImage& image, std::string& error)
{
    if (!CheckSaveTarget(path, error))
        return false;
    errno = 0;
    if (image.SaveFile(path))
        return true;
    error = path + ": cannot write the configuration file";
    if (errno != 0)
        error += ": " + SystemErrorText(errno);
    return false;
}
