/*
 * Holds the default behaviour every port device shares (a plain write and the system's error text)
 * and the factory that picks a device kind from the scheme prefix of a path.
 */
#include "comm/OPortDevice.h"
#include "app/StrUtil.h"
#include "comm/OTcpDevice.h"
#include "comm/OTlsDevice.h"
#include "comm/OTtyDevice.h"

#include <unistd.h>

ssize_t OPortDevice::WriteSome(int fd, const void* data, size_t n)
{
    return ::write(fd, data, n);
}

std::string OPortDevice::ErrorText(int error, const std::string&) const
{
    return SystemErrorText(error);
}

bool IsTcpPath(const std::string& path)
{
    return path.rfind("tcp://", 0) == 0;
}

bool IsMbapPath(const std::string& path)
{
    return path.rfind("mbap://", 0) == 0;
}

bool IsMbapsPath(const std::string& path)
{
    return path.rfind("mbaps://", 0) == 0;
}

std::unique_ptr<OPortDevice> MakePortDevice(const std::string& path)
{
    // Each prefix is distinct, so the order of the tests does not matter; anything without a known
    // scheme, including an empty path, gets a serial device.
    if (IsTcpPath(path))
        return std::make_unique<OTcpDevice>();
    if (IsMbapPath(path))
        return std::make_unique<OTcpDevice>(OTcpDevice::kMbap);
    if (IsMbapsPath(path))
        return std::make_unique<OTlsDevice>();
    return std::make_unique<OTtyDevice>();
}
