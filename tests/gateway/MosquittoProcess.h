#pragma once
// A real Mosquitto broker on a free loopback port, and mosquitto_sub as a
// subscriber independent of the code under test, for the MQTT tests.
// Waits are polls with a generous deadline through the clock service.
#include "app/OClock.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

constexpr int kGenerousMs = 20000;

// Polls `done` until it holds or `ms` passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms = kGenerousMs)
{
    const int64_t deadline = Clock().NowMs() + ms;
    while (!done())
    {
        if (Clock().NowMs() > deadline)
            return false;
        Clock().SleepMs(20);
    }
    return true;
}

inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool PortAccepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (stdoutFd >= 0)
            ::dup2(stdoutFd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        if (stdoutFd < 0)
            ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

inline void EndProcess(pid_t& pid, int signal = SIGTERM)
{
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

class OMosquittoBroker
{
public:
    // `persistent`: the broker keeps persistent sessions and their queued
    // messages across a restart (in its folder).
    explicit OMosquittoBroker(const std::string& folder, bool persistent = false)
        : m_strFolder(folder), m_bPersistent(persistent)
    {
    }
    ~OMosquittoBroker() { Stop(); }

    // The listener speaks TLS with this certificate and key, signed by ca.
    void UseTls(const std::string& ca, const std::string& cert, const std::string& key)
    {
        m_strTls = "cafile " + ca + "\ncertfile " + cert + "\nkeyfile " + key + "\n";
    }
    // The broker logs to this file (what it saw of its clients).
    void LogTo(const std::string& path) { m_strLog = path; }
    // More lines of its configuration (an acl_file, a password_file).
    void AddConfig(const std::string& lines) { m_strExtra += lines; }

    // Starts the broker (on the same port as before when restarted); true
    // once it accepts connections.
    bool Start()
    {
        if (m_nPort < 0)
            m_nPort = FreeLoopbackPort();
        const std::string conf = m_strFolder + "/mosquitto.conf";
        // Run as root, mosquitto would become the user "mosquitto", who may
        // not read the test's folder (its certificates, its persistence).
        const passwd* self = ::getpwuid(::geteuid());
        std::ofstream(conf)
            << "listener " << m_nPort << " 127.0.0.1\n"
            << (self ? "user " + std::string(self->pw_name) + "\n" : "") << m_strTls
            << (m_strExtra.find("allow_anonymous") == std::string::npos ? "allow_anonymous true\n"
                                                                        : "")
            << m_strExtra
            << (m_bPersistent ? "persistence true\npersistence_location " + m_strFolder + "/\n"
                              : std::string("persistence false\n"))
            << (m_strLog.empty() ? "log_dest none\n" : "log_dest file " + m_strLog + "\n");
        m_nPid = Spawn({VORN_MOSQUITTO, "-c", conf});
        return WaitUntil([this] { return PortAccepts(m_nPort); });
    }
    void Stop() { EndProcess(m_nPid); }
    int Port() const { return m_nPort; }

private:
    std::string m_strFolder;
    bool m_bPersistent = false;
    std::string m_strTls;
    std::string m_strLog;
    std::string m_strExtra;
    int m_nPort = -1;
    pid_t m_nPid = -1;
};

// mosquitto_sub on a topic filter: each message as "TOPIC|RETAIN|QOS|PAYLOAD".
class OSubscriber
{
public:
    // `extra`: more mosquitto_sub options (a persistent session: -c -i ID).
    OSubscriber(int port, const std::string& filter, const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::vector<std::string> argv = {VORN_MOSQUITTO_SUB,
                                         "-h",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(port),
                                         "-q",
                                         "1",
                                         "-t",
                                         filter,
                                         "-F",
                                         "%t|%r|%q|%p"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_nPid = Spawn(argv, fds[1]);
        ::close(fds[1]);
        m_nFd = fds[0];
    }
    ~OSubscriber()
    {
        EndProcess(m_nPid);
        if (m_nFd >= 0)
            ::close(m_nFd);
    }

    // Waits for a line containing `needle`; the lines before it are kept too.
    bool WaitFor(const std::string& needle, int ms = kGenerousMs)
    {
        const int64_t deadline = Clock().NowMs() + ms;
        for (;;)
        {
            for (size_t i = m_nSeen; i < m_lines.size(); ++i)
                if (m_lines[i].find(needle) != std::string::npos)
                {
                    m_nSeen = i + 1;
                    return true;
                }
            const int64_t left = deadline - Clock().NowMs();
            if (left <= 0 || !ReadSome(int(left)))
                return false;
        }
    }
    // Reads until `done` holds for the lines so far.
    bool WaitUntilLines(const std::function<bool(const std::vector<std::string>&)>& done,
                        int ms = kGenerousMs)
    {
        const int64_t deadline = Clock().NowMs() + ms;
        while (!done(m_lines))
        {
            const int64_t left = deadline - Clock().NowMs();
            if (left <= 0 || !ReadSome(int(left)))
                return false;
        }
        return true;
    }
    const std::vector<std::string>& Lines() const { return m_lines; }
    // The lines so far, which it then forgets (a long run keeps what it
    // needs of them, not them).
    std::vector<std::string> TakeLines()
    {
        m_nSeen = 0;
        return std::exchange(m_lines, {});
    }
    // Takes what has come, without waiting.
    void ReadAvailable()
    {
        pollfd p{m_nFd, POLLIN, 0};
        while (m_nFd >= 0 && ::poll(&p, 1, 0) == 1 && Take())
        {
        }
    }

private:
    bool Take()
    {
        char buf[4096];
        const ssize_t n = ::read(m_nFd, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_strPartial.append(buf, size_t(n));
        for (size_t nl; (nl = m_strPartial.find('\n')) != std::string::npos;)
        {
            m_lines.push_back(m_strPartial.substr(0, nl));
            m_strPartial.erase(0, nl + 1);
        }
        return true;
    }
    bool ReadSome(int ms)
    {
        if (!Clock().WaitReadable(m_nFd, ms))
            return false;
        return Take();
    }

    pid_t m_nPid = -1;
    int m_nFd = -1;
    std::string m_strPartial;
    std::vector<std::string> m_lines;
    size_t m_nSeen = 0;
};

// The tickets of the batch messages on `topic` among a subscriber's lines
// ("TOPIC|RETAIN|QOS|PAYLOAD"), in the order they came.
inline std::vector<int> Tickets(const std::vector<std::string>& lines, const std::string& topic)
{
    static const std::regex ticket("\"ticket\":([0-9]+)");
    std::vector<int> tickets;
    for (const std::string& l : lines)
    {
        std::smatch m;
        if (l.rfind(topic + "|", 0) == 0 && std::regex_search(l, m, ticket))
            tickets.push_back(std::stoi(m[1]));
    }
    return tickets;
}
