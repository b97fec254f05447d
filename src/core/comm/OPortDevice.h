#pragma once
// What carries a line's bytes: a serial device (a pseudo-terminal is one) or
// a TCP connection to a serial device server in transparent mode. OSerialPort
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
    // "tcp", "tty".
    virtual const char* Kind() const = 0;
};

// "tcp://HOST:PORT" (a serial device server); anything else is a device path.
bool IsTcpPath(const std::string& path);
// The device that opens `path`.
std::unique_ptr<OPortDevice> MakePortDevice(const std::string& path);
