#pragma once
// What carries a line's bytes: a serial device (a pseudo-terminal is one), a
// TCP connection to a serial device server in transparent mode, or a
// Modbus/TCP connection (mbap://, mbaps:// over TLS) to a gateway. OSerialPort
// does the reading, writing and waiting on the descriptor a device opens;
// a device only knows how to open, configure and close its kind.
#include "comm/OLineTypes.h"

#include <memory>
#include <string>
#include <sys/types.h>

class OPortDevice
{
public:
    virtual ~OPortDevice() = default;
    // Opens `path` with the line parameters; the descriptor (non-blocking),
    // or -1 with the error code in `error`.
    virtual int Open(const std::string& path, const OLineParams& params, int& error) = 0;
    // Puts back what Open changed and closes the descriptor.
    virtual void Close(int fd) = 0;
    // Writes what it can without blocking (::write's contract).
    virtual ssize_t WriteSome(int fd, const void* data, size_t n);
    // Around each request: the direction of an RS-485 line where the
    // driver cannot switch it.
    virtual void BeginSend(int /*fd*/) {}
    virtual void EndSend(int /*fd*/) {}
    // Discards what the driver holds in either direction.
    virtual void Flush(int /*fd*/) {}
    // The text of an error code of this device, for the user.
    virtual std::string ErrorText(int error, const std::string& path) const;
    // "tcp", "tty", "mbap", "mbaps".
    virtual const char* Kind() const = 0;
    // Whether requests travel in Modbus/TCP's MBAP frames (with a
    // transaction id) instead of the line's RTU or ASCII.
    virtual bool CarriesMbap() const { return false; }
};

// "tcp://HOST:PORT" (a serial device server); anything else is a device path.
bool IsTcpPath(const std::string& path);
// "mbap://HOST[:PORT]" (Modbus/TCP, port 502) or "mbaps://HOST[:PORT]"
// (Modbus/TCP Security over TLS, port 802).
bool IsMbapPath(const std::string& path);
bool IsMbapsPath(const std::string& path);
// Any of the three: a network connection, not a device file.
inline bool IsNetworkPath(const std::string& path)
{
    return IsTcpPath(path) || IsMbapPath(path) || IsMbapsPath(path);
}
// The device that opens `path`.
std::unique_ptr<OPortDevice> MakePortDevice(const std::string& path);
