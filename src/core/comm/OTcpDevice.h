#pragma once
// A TCP connection: to a serial device server in transparent (raw) mode
// (tcp://HOST:PORT), where the same RTU or ASCII frames travel over the socket
// and the server puts them on its serial line; or to a Modbus/TCP server
// (mbap://HOST[:PORT], port 502 unless given), a gateway that takes each
// request in an MBAP frame to the unit its unit id names. The line speed is
// the server's business; ours only paces the waits. A closed connection
// reads as end of file, which the port treats as an unplugged adapter.
#include "comm/OPortDevice.h"

class OTcpDevice : public OPortDevice
{
public:
    static constexpr int kConnectTimeoutMs = 3000;

    // How a kind of address is written.
    struct OScheme
    {
        const char* m_pszPrefix; // "tcp://"
        const char* m_pszKind;   // "tcp"
        int m_nDefaultPort;      // 0: the port must be given
        bool m_bMbap;            // requests travel in MBAP frames
        const char* m_pszServer; // what is at the other end, for messages
    };
    static constexpr OScheme kRaw{"tcp://", "tcp", 0, false, "the device server"};
    static constexpr OScheme kMbap{"mbap://", "mbap", 502, true, "the Modbus/TCP server"};
    static constexpr OScheme kMbaps{"mbaps://", "mbaps", 802, true,
                                    "the Modbus/TCP Security server"};

    explicit OTcpDevice(const OScheme& scheme = kRaw) : m_Scheme(scheme) {}

    int Open(const std::string& path, const OLineParams& params, int& error) override;
    void Close(int fd) override;
    ssize_t WriteSome(int fd, const void* data, size_t n) override;
    std::string ErrorText(int error, const std::string& path) const override;
    const char* Kind() const override { return m_Scheme.m_pszKind; }
    bool CarriesMbap() const override { return m_Scheme.m_bMbap; }

    // Splits "tcp://HOST:PORT" ("tcp://[::1]:PORT" for IPv6); false when
    // the text is not such an address.
    static bool ParseAddress(const std::string& path, std::string& host, std::string& port);
    // The same for an address of `scheme`; a port left out is its default.
    static bool ParseAddress(const std::string& path, const OScheme& scheme, std::string& host,
                             std::string& port);

protected:
    // Connects to `path` (non-blocking, within kConnectTimeoutMs, a cancel
    // seen within a slice); the socket, or -1 with the error code.
    int Connect(const std::string& path, const OLineParams& params, int& error);
    const OScheme& Scheme() const { return m_Scheme; }

private:
    const OScheme& m_Scheme;
    std::string m_strAddress;      // HOST:PORT of the last attempt
    std::string m_strResolveError; // a host name that did not resolve
};
