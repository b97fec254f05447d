#include "comm/OTlsDevice.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "comm/OTls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

OTlsDevice::OTlsDevice() : OTcpDevice(kMbaps) {}

OTlsDevice::~OTlsDevice() = default;

int OTlsDevice::Open(const std::string& path, const OLineParams& params, int& error)
{
    // Cleared so ErrorText never shows the reason from an earlier connection.
    m_strTlsError.clear();
    std::string host, port;
    if (!ParseAddress(path, Scheme(), host, port))
    {
        error = EINVAL;
        return -1;
    }
    const OTlsFiles& files = params.m_Tls;
    if (files.m_strCaFile.empty() || files.m_strCertFile.empty() || files.m_strKeyFile.empty())
    {
        m_strTlsError = "an mbaps:// connection needs the certificate authority that signed the "
                        "server's certificate, a client certificate and its private key";
        error = EPROTO;
        return -1;
    }
    OSslContext ctx = MakeTlsContext(false, files, m_strTlsError);
    if (!ctx)
    {
        error = EPROTO;
        return -1;
    }
    const int fd = Connect(path, params, error);
    if (fd < 0)
        return -1;
    // Until StartConnected is called, this method owns fd and ssl and must release both on
    // failure; after that call, the relay owns them.
    SSL* ssl = SSL_new(ctx.get());
    if (!ssl || SSL_set_fd(ssl, fd) != 1)
    {
        m_strTlsError = "cannot set up TLS: " + TlsErrorText();
        SSL_free(ssl);
        ::close(fd);
        error = EPROTO;
        return -1;
    }
    // The server's certificate must name the host or address connected to.
    in6_addr any;
    // in6_addr is large enough for either family. A literal IPv4 or IPv6 address is checked
    // against the certificate's IP entries. Any other host is checked against its names and is
    // also sent as the server name.
    const bool numeric = ::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
                         ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
    if (numeric)
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    else
    {
        SSL_set1_host(ssl, host.c_str());
        SSL_set_tlsext_host_name(ssl, host.c_str());
    }
    std::string why;
    m_pRelay = std::make_unique<OTlsRelay>();
    const int program =
        m_pRelay->StartConnected(ssl, fd, kHandshakeTimeoutMs, params.m_pCancel, why);
    if (program < 0)
    {
        m_pRelay.reset(); // the connection went with it
        const bool cancelled = params.m_pCancel && params.m_pCancel->load() != 0;
        m_strTlsError = "the TLS handshake failed: " + why;
        if (why.rfind("certificate verify failed", 0) == 0)
            m_strTlsError += " (the server's certificate, checked against " +
                             PathForMessage(files.m_strCaFile) + ")";
        // EINTR marks a cancel and EPROTO any other handshake failure; ErrorText then shows
        // m_strTlsError.
        error = cancelled ? EINTR : EPROTO;
    }
    return program;
}

void OTlsDevice::Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
    if (m_pRelay)
    {
        m_pRelay->Stop();
        // Said after the close too: the port closes a dead device first.
        m_strTlsError = m_pRelay->Error();
        m_pRelay.reset();
    }
}

std::string OTlsDevice::ErrorText(int error, const std::string& path) const
{
    if (error == EPROTO && !m_strTlsError.empty())
        return m_strTlsError;
    std::string text = OTcpDevice::ErrorText(error, path);
    std::string why = m_strTlsError;
    if (m_pRelay && why.empty())
        why = m_pRelay->Error();
    // For a connection that broke, the generic text gets the TLS reason appended: m_strTlsError
    // first, otherwise the live relay's Error.
    if ((error == EIO || error == ECONNRESET || error == EPIPE) && !why.empty())
        text += " (" + why + ")";
    return text;
}
