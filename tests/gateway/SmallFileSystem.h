#pragma once
// A small file system of the test's own (a tmpfs of a given size), to fill
// up as a full disk would be. It is mounted in a mount namespace of this
// thread's own, so nothing of it outlives the test process, and the
// programs the test starts from this thread see it too. Mounting needs the
// privilege to (root in CI); Why() says why it could not be made.
#include "TempFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

class OSmallFileSystem
{
public:
    explicit OSmallFileSystem(size_t bytes)
    {
        static int s_nUnshared = -1; // errno of the first try, or 0
        if (s_nUnshared < 0)
        {
            s_nUnshared = ::unshare(CLONE_NEWNS) == 0 &&
                                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                              ? 0
                              : errno;
        }
        if (s_nUnshared != 0)
        {
            m_strWhy = std::string("a mount namespace of its own: ") + std::strerror(s_nUnshared);
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", m_Dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0)
            m_strWhy = std::string("a tmpfs: ") + std::strerror(errno);
        else
            m_bMounted = true;
    }
    ~OSmallFileSystem()
    {
        if (m_bMounted)
            ::umount2(m_Dir.Path().c_str(), MNT_DETACH);
    }
    OSmallFileSystem(const OSmallFileSystem&) = delete;
    OSmallFileSystem& operator=(const OSmallFileSystem&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Why() const { return m_strWhy; }
    const std::string& Path() const { return m_Dir.Path(); }
    std::string File(const std::string& name) const { return m_Dir.File(name); }

    // Takes every free byte but `leave` with a file of its own.
    void Fill(size_t leave = 0)
    {
        const int fd = ::open(File(".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0)
        {
        }
        ::close(fd);
        if (leave > 0)
        {
            struct stat st;
            ::stat(File(".filler").c_str(), &st);
            ::truncate(File(".filler").c_str(),
                       st.st_size > off_t(leave) ? st.st_size - off_t(leave) : 0);
        }
    }
    // Gives the space back.
    void Free() { ::unlink(File(".filler").c_str()); }

private:
    OTempFolder m_Dir;
    bool m_bMounted = false;
    std::string m_strWhy;
};
