/*
 * Helpers that start a program as a child process, stop it, and find and probe loopback TCP ports,
 * with a Mosquitto broker built on them. FreeLoopbackPort lets the kernel pick a port, PortAccepts
 * tries to connect to it, Spawn forks and runs a program, and End sends SIGTERM and reaps the
 * child. OBroker picks its port once when it is built and writes a config for that port, so a
 * Start after a Stop brings the broker back on the same port. Stop, and the destructor, end the
 * child through End.
 */
#pragma once
// Helpers of the whole-run benchmarks that run programs: a child process,
// a free loopback port, and Mosquitto on one.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline void SleepSeconds(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Binds to port 0 (the zeroed address leaves the port 0), so the kernel picks a free port, and
// getsockname reads it back; -1 if either call fails.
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

// True only while something listens on the loopback port; a refused connect returns false at once.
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

// A child process with its output (and error output unless `errors` names a
// file for it) thrown away.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& errors = "")
{
    // In the child (pid 0), output goes to /dev/null and error output goes to /dev/null or to the
    // `errors` file, truncated. execv takes argv[0] as a path, with no search of PATH. If exec
    // fails, the child leaves with _exit(127). The parent gets the child's pid, or -1 if fork
    // failed.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(errors.empty() ? null : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
               2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Does nothing for a pid of 0 or less, and sets the pid to -1 after waiting, so a Stop followed by
// the destructor signals the child only once.
inline void End(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// Mosquitto on a loopback port, in memory only; restarted on the same port.
struct OBroker
{
    std::string m_strFolder;
    int m_nPort = FreeLoopbackPort();
    pid_t m_nPid = -1;

    explicit OBroker(const std::string& folder) : m_strFolder(folder) {}
    ~OBroker() { End(m_nPid); }
    bool Start()
    {
        // VORN_MOSQUITTO, when set, names the broker program instead of the default path.
        const char* program = getenv("VORN_MOSQUITTO");
        const std::string conf = m_strFolder + "/mosquitto.conf";
        std::ofstream(conf) << "listener " << m_nPort << " 127.0.0.1\n"
                            << "allow_anonymous true\npersistence false\nlog_dest none\n";
        m_nPid = Spawn({program ? program : "/usr/sbin/mosquitto", "-c", conf});
        // Up to 200 tries 50 ms apart, which is about 10 s, for the broker to accept.
        for (int i = 0; i < 200 && !PortAccepts(m_nPort); ++i)
            SleepSeconds(0.05);
        if (!PortAccepts(m_nPort))
            std::fprintf(stderr, "mosquitto did not start on port %d\n", m_nPort);
        return PortAccepts(m_nPort);
    }
    void Stop() { End(m_nPid); }
};
