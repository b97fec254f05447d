/*
 * Opens a network connection that carries a line. ParseAddress splits a path with a scheme prefix
 * into host and port. Connect resolves them and tries each address in turn, using a non-blocking
 * connect bounded by kConnectTimeoutMs and by the line's cancel flag. Connect records the
 * normalised address and any resolver message, and ErrorText uses them to word failures for the
 * user, so both describe only the device's last open. Writes go through send with MSG_NOSIGNAL.
 */
#include "comm/OTcpDevice.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool OTcpDevice::ParseAddress(const std::string& path, std::string& host, std::string& port)
{
    // The short form parses with the kRaw scheme.
    return ParseAddress(path, kRaw, host, port);
}

bool OTcpDevice::ParseAddress(const std::string& path, const OScheme& scheme, std::string& host,
                              std::string& port)
{
    const std::string prefix = scheme.m_pszPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string rest = path.substr(prefix.size());
    // Trailing slashes are ignored, so a "/" after the port does not make the address invalid.
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    size_t colon;
    if (!rest.empty() && rest[0] == '[')
    {
        size_t close = rest.find(']');
        // A bracketed host must be followed by nothing or by ":PORT"; "[::1]x" is rejected.
        if (close == std::string::npos || (close + 1 < rest.size() && rest[close + 1] != ':'))
            return false;
        host = rest.substr(1, close - 1);
        // With nothing after the bracket, colon stays npos and the scheme's default port applies.
        colon = close + 1 < rest.size() ? close + 1 : std::string::npos;
    }
    else
    {
        // The last colon separates the port; with no colon at all, substr(0, npos) takes the whole
        // rest as the host.
        colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (host.find(':') != std::string::npos)
            return false; // an IPv6 address needs its brackets
    }
    if (colon == std::string::npos)
    {
        // A scheme whose default port is 0 requires the port in the path.
        if (scheme.m_nDefaultPort == 0)
            return false;
        port = std::to_string(scheme.m_nDefaultPort);
    }
    else
        port = rest.substr(colon + 1);
    // At most five characters, digits only, and then 1 to 65535: "0" and "70000" fail, and the
    // digit check rejects the signs and spaces that strtol would accept.
    if (host.empty() || port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

int OTcpDevice::Open(const std::string& path, const OLineParams& params, int& error)
{
    return Connect(path, params, error);
}

int OTcpDevice::Connect(const std::string& path, const OLineParams& params, int& error)
{
    m_strResolveError.clear();
    m_strAddress.clear();
    std::string host, port;
    if (!ParseAddress(path, m_Scheme, host, port))
    {
        error = EINVAL;
        return -1;
    }
    // An IPv6 host gets its brackets back: host "::1" with port "502" becomes "[::1]:502".
    m_strAddress = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always numeric here, so AI_NUMERICSERV skips any service-name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0)
    {
        m_strResolveError = ::gai_strerror(rc);
        // A resolution failure is reported as EHOSTUNREACH; ErrorText shows the resolver's message
        // for it.
        error = EHOSTUNREACH;
        return -1;
    }
    // This is the starting code; each failed address replaces it, so after a failure error holds
    // the code from the last address tried.
    error = ECONNREFUSED;
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next)
    {
        // The socket is non-blocking from the start, so connect returns EINPROGRESS instead of
        // blocking, and the returned descriptor stays non-blocking for the port.
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      ai->ai_protocol);
        if (fd < 0)
        {
            error = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0)
        {
            int err = errno;
            if (err == EINPROGRESS)
            {
                // The whole wait is kConnectTimeoutMs, a signal does not start
                // it again, and a cancel ends it within a slice.
                constexpr int kSliceMs = 50;
                const auto end =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
                for (;;)
                {
                    // A set cancel flag becomes EINTR, which below ends the whole attempt.
                    if (params.m_pCancel && params.m_pCancel->load() != 0)
                    {
                        err = EINTR;
                        break;
                    }
                    // The time left is recomputed from a fixed deadline on every slice, so when
                    // poll returns EINTR the loop just goes round again without extending the
                    // wait.
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - std::chrono::steady_clock::now())
                                          .count();
                    if (left <= 0)
                    {
                        err = ETIMEDOUT;
                        break;
                    }
                    pollfd p{fd, POLLOUT, 0};
                    const int ready =
                        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
                    // Writable means the connect has finished either way; SO_ERROR reads 0 for
                    // success or the connect's error code.
                    if (ready > 0)
                    {
                        socklen_t len = sizeof err;
                        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                            err = errno;
                        break;
                    }
                    // A poll result of 0 only means the slice ran out, and the loop goes round for
                    // the next one.
                    if (ready < 0 && errno != EINTR)
                    {
                        err = errno;
                        break;
                    }
                }
                if (err == EINTR)
                {
                    // Cancelled: no other address is tried either.
                    error = EINTR;
                    ::close(fd);
                    fd = -1;
                    break;
                }
            }
            // Any error, including a timeout, closes this socket and moves on to the next resolved
            // address.
            if (err != 0)
            {
                error = err;
                ::close(fd);
                fd = -1;
                continue;
            }
        }
    }
    ::freeaddrinfo(list);
    // Every address failed or the open was cancelled; error already holds the code.
    if (fd < 0)
        return -1;
    // Requests are small and must leave at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return fd;
}

void OTcpDevice::Close(int fd)
{
    // A negative descriptor is ignored, so closing a device that never opened does nothing.
    if (fd >= 0)
        ::close(fd);
}

ssize_t OTcpDevice::WriteSome(int fd, const void* data, size_t n)
{
    // A connection the server closed must not kill the program with SIGPIPE.
    return ::send(fd, data, n, MSG_NOSIGNAL);
}

std::string OTcpDevice::ErrorText(int error, const std::string& path) const
{
    // EINVAL comes from a path that ParseAddress rejected; the hint shows the scheme's expected
    // form.
    if (error == EINVAL && !m_Scheme.m_bMbap)
        return "not a device server address; write it as tcp://HOST:PORT";
    if (error == EINVAL)
        return std::string("not a Modbus/TCP address; write it as ") + m_Scheme.m_pszPrefix +
               "HOST[:PORT]";
    // The resolver's message is reset by each Connect, so it is used only when the last one set
    // it.
    if (error == EHOSTUNREACH && !m_strResolveError.empty())
        return "the host name cannot be resolved (" + m_strResolveError + ")";
    std::string text = SystemErrorText(error);
    // Without a normalised address from a successful parse, the path minus its prefix is shown
    // instead.
    const std::string address =
        m_strAddress.empty() ? path.substr(std::string(m_Scheme.m_pszPrefix).size()) : m_strAddress;
    if (error == ECONNREFUSED)
        text += ": nothing accepts connections at " + PathForMessage(address);
    else if (error == EIO || error == ECONNRESET || error == EPIPE)
        text += std::string(": ") + m_Scheme.m_pszServer + " closed the connection";
    return text;
}
