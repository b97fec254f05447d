// vornctl's configuration files: what cannot be opened says why, and a save
// never replaces something that is not a regular file.
#include "CliCommon.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"

#include <cerrno>

bool LoadConfigFile(const std::string& path, OConfigImage& image, std::string& error)
{
    // A file that cannot be read is not "invalid": the system says why.
    error.clear();
    if (!image.LoadFile(path, &error) || !image.IsValid())
    {
        if (error.empty())
            error = PathForMessage(path) + ": " + kInvalidConfigMessage;
        return false;
    }
    return true;
}

bool CheckSaveTarget(const std::string& path, std::string& error)
{
    if (!OConfigImage::IsSaveTarget(path))
    {
        error = PathForMessage(path) +
                ": not a regular file; the configuration is saved only to a file";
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
    error = PathForMessage(path) + ": cannot write the configuration file";
    if (errno != 0)
        error += ": " + SystemErrorText(errno);
    return false;
}
