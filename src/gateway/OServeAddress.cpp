/*
 * Parses and checks the host and port a line is served on: ParseServeAddress splits the text, and
 * IsLoopbackHost resolves the host and tests each result with IsLoopbackAddress.
 */
#include "gateway/OServeAddress.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool IsLoopbackAddress(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        // Loopback when the top octet of the address, in host order, is 127.
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6)
    {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

bool ParseServeAddress(const std::string& text, std::string& host, int& port)
{
    size_t colon;
    if (!text.empty() && text[0] == '[')
    {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    }
    else
    {
        // The last colon splits host from port; host is already written even when false is
        // returned later.
        colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = text.substr(0, colon);
        if (host.find(':') != std::string::npos)
            return false; // an IPv6 address needs its brackets
    }
    const std::string number = text.substr(colon + 1);
    // At most five digits keeps atoi in range; 99999 still passes here and is refused by the 65535
    // check.
    if (host.empty() || number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(number.c_str());
    return port <= 65535;
}

bool IsLoopbackHost(const std::string& host, std::string* why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0)
    {
        if (why)
            *why = std::string("cannot be resolved (") + ::gai_strerror(rc) + ")";
        return false;
    }
    bool loopback = true;
    // A single non-loopback result among the resolved addresses makes the whole host non-loopback.
    for (addrinfo* ai = list; ai; ai = ai->ai_next)
        loopback = loopback && IsLoopbackAddress(ai->ai_addr);
    ::freeaddrinfo(list);
    if (!loopback && why)
        *why = "is not a loopback address";
    return loopback;
}
