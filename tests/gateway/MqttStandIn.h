#pragma once
// A broker stand-in on a free loopback port that speaks just enough MQTT
// (3.1.1 and 5) to play the brokers a real Mosquitto will not: one that
// takes messages and drops the connection before acknowledging them, one
// that speaks only 3.1.1, one that accepts a connection and never answers.
// It records every PUBLISH with the connection it came on.
#include "MosquittoProcess.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class OMqttStandIn
{
public:
    struct OPolicy
    {
        bool m_bSpeaksMqtt5 = true;    // false: a 3.1.1 broker, which refuses level 5
        bool m_bAnswers = true;        // false: no CONNACK, ever
        int m_nDropConnections = 0;    // the first N connections end unacknowledged ...
        int m_nDropAfterPublishes = 0; // ... after this many PUBLISH packets
    };
    struct OPublish
    {
        int m_nConnection = 0; // 1 for the first
        std::string m_strTopic, m_strPayload;
        int m_nQos = 0;
        bool m_bDup = false;
    };

    explicit OMqttStandIn(const OPolicy& policy) : m_Policy(policy)
    {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_nListen, 4) == 0 &&
            ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_nPort = ntohs(a.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~OMqttStandIn()
    {
        m_bStop = true;
        m_Thread.join();
        ::close(m_nListen);
    }
    OMqttStandIn(const OMqttStandIn&) = delete;
    OMqttStandIn& operator=(const OMqttStandIn&) = delete;

    int Port() const { return m_nPort; }
    std::vector<OPublish> Publishes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_publishes;
    }
    int Connections() const { return m_nConnections.load(); }
    // The protocol level of each CONNECT, in order (4: 3.1.1, 5: MQTT 5).
    std::vector<int> Levels() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_levels;
    }

private:
    void Run()
    {
        while (!m_bStop.load())
        {
            pollfd p{m_nListen, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int connection = ++m_nConnections;
            Serve(fd, connection);
            ::close(fd);
        }
    }

    // Reads exactly n bytes, giving up when stopped or the peer closes.
    bool ReadAll(int fd, uint8_t* out, size_t n)
    {
        size_t got = 0;
        while (got < n)
        {
            pollfd p{fd, POLLIN, 0};
            if (m_bStop.load())
                return false;
            if (::poll(&p, 1, 50) != 1)
                continue;
            const ssize_t r = ::read(fd, out + got, n - got);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }
    bool Send(int fd, const std::vector<uint8_t>& bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    static size_t VarInt(const uint8_t* p, size_t& used)
    {
        size_t value = 0, shift = 0;
        used = 0;
        do
        {
            value |= size_t(p[used] & 0x7F) << shift;
            shift += 7;
        } while ((p[used++] & 0x80) && used < 4);
        return value;
    }

    void Serve(int fd, int connection)
    {
        int level = 4, publishes = 0;
        for (;;)
        {
            uint8_t head = 0;
            if (!ReadAll(fd, &head, 1))
                return;
            size_t length = 0, shift = 0;
            for (int i = 0; i < 4; ++i)
            {
                uint8_t b = 0;
                if (!ReadAll(fd, &b, 1))
                    return;
                length |= size_t(b & 0x7F) << shift;
                shift += 7;
                if (!(b & 0x80))
                    break;
            }
            std::vector<uint8_t> body(length);
            if (length > 0 && !ReadAll(fd, body.data(), length))
                return;
            switch (head >> 4)
            {
            case 1: // CONNECT: protocol name, level
            {
                level = body.size() > 6 ? body[6] : 4;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_levels.push_back(level);
                }
                if (!m_Policy.m_bAnswers)
                    break; // the client waits in vain
                if (level == 5 && !m_Policy.m_bSpeaksMqtt5)
                {
                    Send(fd, {0x20, 0x02, 0x00, 0x01}); // 3.1.1: unacceptable protocol version
                    return;
                }
                if (level == 5)
                    Send(fd, {0x20, 0x03, 0x00, 0x00, 0x00});
                else
                    Send(fd, {0x20, 0x02, 0x00, 0x00});
                break;
            }
            case 3: // PUBLISH
            {
                OPublish p;
                p.m_nConnection = connection;
                p.m_nQos = (head >> 1) & 3;
                p.m_bDup = (head & 0x08) != 0;
                size_t at = 2 + ((size_t(body[0]) << 8) | body[1]);
                p.m_strTopic.assign(body.begin() + 2, body.begin() + long(at));
                uint16_t id = 0;
                if (p.m_nQos > 0)
                {
                    id = uint16_t((body[at] << 8) | body[at + 1]);
                    at += 2;
                }
                if (level == 5)
                {
                    size_t used = 0;
                    at += VarInt(&body[at], used) + used;
                }
                p.m_strPayload.assign(body.begin() + long(at), body.end());
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_publishes.push_back(p);
                }
                ++publishes;
                if (connection <= m_Policy.m_nDropConnections)
                {
                    if (publishes >= m_Policy.m_nDropAfterPublishes)
                        return; // gone before acknowledging anything
                    break;
                }
                if (p.m_nQos == 1)
                    Send(fd, {0x40, 0x02, uint8_t(id >> 8), uint8_t(id & 0xFF)});
                break;
            }
            case 12: // PINGREQ
                Send(fd, {0xD0, 0x00});
                break;
            case 14: // DISCONNECT
                return;
            default:
                break;
            }
        }
    }

    OPolicy m_Policy;
    int m_nListen = -1;
    int m_nPort = -1;
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    mutable std::mutex m_mutex;
    std::vector<OPublish> m_publishes;
    std::vector<int> m_levels;
};
