#pragma once
// A Modbus/TCP Security connection (mbaps://HOST[:PORT], port 802 unless
// given): the MBAP frames of Modbus/TCP inside TLS 1.2 or later. The line
// shows its certificate and key (OLineParams::m_Tls) and trusts only the
// given authority for the server's certificate, which must also name the
// host connected to. A key file that others may read is refused.
//
// Open waits for the handshake (within kHandshakeTimeoutMs, given up at the
// line's cancel), which runs on the thread of an OTlsRelay; the plain bytes
// then travel through it, so the port reads, writes and waits on a
// descriptor as for any other device.
#include "comm/OTcpDevice.h"

#include <memory>

class OTlsRelay;

class OTlsDevice : public OTcpDevice
{
public:
    static constexpr int kHandshakeTimeoutMs = 10000;

    OTlsDevice();
    ~OTlsDevice() override;

    int Open(const std::string& path, const OLineParams& params, int& error) override;
    void Close(int fd) override;
    // EPROTO: a TLS failure, in the TLS library's words.
    std::string ErrorText(int error, const std::string& path) const override;

private:
    std::unique_ptr<OTlsRelay> m_pRelay;
    std::string m_strTlsError; // why the last open failed, or the connection ended
};
