#pragma once
// A TCP connection to a serial device server in transparent (raw) mode: the
// same RTU or ASCII frames travel over the socket and the server puts them
// on its serial line. The line speed is the server's business; ours only
// paces the waits. A closed connection reads as end of file, which the port
// treats as an unplugged adapter.
#include "comm/OPortDevice.h"

class OTcpDevice : public OPortDevice
{
public:
    static constexpr int kConnectTimeoutMs = 3000;

    int Open(const std::string& path, const OLineParams& params, int& error) override;
    void Close(int fd) override;
    ssize_t WriteSome(int fd, const void* data, size_t n) override;
    std::string ErrorText(int error, const std::string& path) const override;
    const char* Kind() const override { return "tcp"; }

    // Splits "tcp://HOST:PORT" ("tcp://[::1]:PORT" for IPv6); false when
    // the text is not such an address.
    static bool ParseAddress(const std::string& path, std::string& host, std::string& port);

private:
    std::string m_strResolveError; // a host name that did not resolve
};
