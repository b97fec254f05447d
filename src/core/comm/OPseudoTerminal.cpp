#include "comm/OPseudoTerminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

OPseudoTerminal::~OPseudoTerminal()
{
    Close();
}

bool OPseudoTerminal::Create()
{
    Close();
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0)
    {
        ::close(fd);
        return false;
    }
    char name[128];
    if (::ptsname_r(fd, name, sizeof name) != 0)
    {
        ::close(fd);
        return false;
    }
    m_nMasterFd = fd;
    m_strSlavePath = name;
    // Without a slave descriptor open, the master reads EIO whenever the
    // program has its port closed; holding one avoids that.
    m_nSlaveKeepFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nSlaveKeepFd >= 0)
    {
        termios tio{};
        if (::tcgetattr(m_nSlaveKeepFd, &tio) == 0)
        {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_nSlaveKeepFd, TCSANOW, &tio);
        }
    }
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return true;
}

void OPseudoTerminal::Close()
{
    if (m_nSlaveKeepFd >= 0)
        ::close(m_nSlaveKeepFd);
    if (m_nMasterFd >= 0)
        ::close(m_nMasterFd);
    m_nSlaveKeepFd = m_nMasterFd = -1;
    m_strSlavePath.clear();
}

bool OPseudoTerminal::LineSettings(termios& tio) const
{
    // On Linux the master side reports the slave's settings.
    return m_nMasterFd >= 0 && ::tcgetattr(m_nMasterFd, &tio) == 0;
}
