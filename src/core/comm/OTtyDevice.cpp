/*
 * Opens a serial device for exclusive use, sets the line from OLineParams, and decides how RTS
 * follows transmission: kernel RS-485 direction control, RTS raised and lowered around each send
 * by BeginSend and EndSend, or a fixed level. Every terminal call goes through an OTtyControl, the
 * system's one unless the constructor is given another. Configure records the original termios and
 * RS-485 settings the first time it reads them, and Close restores them, drops exclusivity and the
 * lock, and closes the descriptor. DeviceErrorText turns an open's errno into advice, most
 * detailed for permission denied.
 */
#include "comm/OTtyDevice.h"
#include "app/StrUtil.h"
#include "comm/OSerialPort.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

int OTtyControl::Ioctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg);
}
int OTtyControl::TcGetAttr(int fd, termios* tio)
{
    return ::tcgetattr(fd, tio);
}
int OTtyControl::TcSetAttr(int fd, const termios* tio)
{
    return ::tcsetattr(fd, TCSANOW, tio);
}
int OTtyControl::TcDrain(int fd)
{
    return ::tcdrain(fd);
}
int OTtyControl::TcFlush(int fd)
{
    return ::tcflush(fd, TCIOFLUSH);
}

namespace
{

OTtyControl s_systemControl;

// Unix98 pseudo-terminal slaves have majors 136..143.
bool IsPseudoTerminal(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

// Groups whose membership is as good as administrator rights.
bool IsPrivilegedGroup(gid_t gid, const std::string& name)
{
    static const char* const kPrivileged[] = {"root", "wheel", "sudo",   "adm",
                                              "disk", "kmem",  "shadow", "staff"};
    if (gid == 0)
        return true;
    for (const char* p : kPrivileged)
        if (name == p)
            return true;
    return false;
}

} // namespace

OTtyDevice::OTtyDevice(OTtyControl* control) : m_pControl(control ? control : &s_systemControl) {}

int OTtyDevice::Open(const std::string& path, const OLineParams& params, int& error)
{
    // O_NONBLOCK keeps the open from waiting on modem lines. O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return -1;
    }
    // Exclusive use: no second program may share the line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // EWOULDBLOCK means someone else holds the lock. It is reported as EBUSY so that
        // DeviceErrorText names another program.
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        return -1;
    }
    // TIOCEXCL also refuses further opens of the tty by ordinary users, including ones that never
    // call flock. Its result is ignored.
    Ctl().Ioctl(fd, TIOCEXCL, nullptr);
    if (!Configure(fd, params))
    {
        // Close is used instead of a bare close so that any settings already changed are restored.
        error = errno ? errno : EINVAL;
        Close(fd);
        return -1;
    }
    return fd;
}

bool OTtyDevice::Configure(int fd, const OLineParams& params)
{
    termios tio{};
    // errno is zeroed so that a failure which sets no errno becomes EINVAL in Open.
    errno = 0;
    if (Ctl().TcGetAttr(fd, &tio) != 0)
        return false;
    // Only the first reading is kept, so a repeated Configure cannot save our own settings as the
    // originals.
    if (!m_bSavedTermios)
    {
        m_OrigTermios = tio;
        m_bSavedTermios = true;
    }
    if (!OSerialPort::MakeLineSettings(tio, params.m_nBaud, params.m_nDataBits,
                                       static_cast<uint8_t>(ToInt(params.m_nParity)),
                                       static_cast<uint8_t>(ToInt(params.m_nStopBits))))
    {
        errno = EINVAL;
        return false;
    }
    if (Ctl().TcSetAttr(fd, &tio) != 0)
    {
        // A pseudo-terminal (the simulated unit) always runs 8 bits without
        // parity; the C library reports that as EINVAL although the speed
        // and the raw mode were applied.
        if (errno != EINVAL || !IsPseudoTerminal(fd))
            return false;
    }

    // DTR is dropped in every RTS mode.
    int dtr = TIOCM_DTR;
    Ctl().Ioctl(fd, TIOCMBIC, &dtr);
    int rts = TIOCM_RTS;
    m_nRs485 = ORs485::None;
    serial_rs485 rs485{};
    // A successful TIOCGRS485 is taken to mean that the driver supports RS-485. Its settings are
    // saved once, like the termios.
    const bool hasRs485 = Ctl().Ioctl(fd, TIOCGRS485, &rs485) == 0;
    if (hasRs485 && !m_bSavedRs485)
    {
        m_OrigRs485 = rs485;
        m_bSavedRs485 = true;
    }
    if (params.m_nRtsMode == ORtsMode::Toggle)
    {
        if (hasRs485)
        {
            // Only our flags change; the driver's delays and other settings stay.
            rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            rs485.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
            if (Ctl().Ioctl(fd, TIOCSRS485, &rs485) == 0)
                m_nRs485 = ORs485::Kernel;
        }
        // Also reached when the driver refused TIOCSRS485.
        if (m_nRs485 == ORs485::None)
        {
            // No kernel direction control: lower RTS now and raise it for
            // each send, where the device has modem lines at all.
            int lines = 0;
            // A successful TIOCMGET shows that the device has modem lines. Otherwise m_nRs485
            // stays None, and BeginSend and EndSend do nothing.
            if (Ctl().Ioctl(fd, TIOCMGET, &lines) == 0)
            {
                Ctl().Ioctl(fd, TIOCMBIC, &rts);
                m_nRs485 = ORs485::UserSpace;
            }
        }
    }
    else
    {
        if (hasRs485 && (rs485.flags & SER_RS485_ENABLED))
        {
            // A fixed RTS level needs the kernel's direction control off.
            rs485.flags &= ~static_cast<__u32>(SER_RS485_ENABLED);
            Ctl().Ioctl(fd, TIOCSRS485, &rs485);
        }
        // Off clears RTS; any other mode that is not Toggle sets it.
        Ctl().Ioctl(fd, params.m_nRtsMode == ORtsMode::Off ? TIOCMBIC : TIOCMBIS, &rts);
    }
    // Clears an EINVAL tolerated for a pseudo-terminal so it does not linger.
    errno = 0;
    return true;
}

void OTtyDevice::BeginSend(int fd)
{
    if (m_nRs485 != ORs485::UserSpace)
        return;
    int rts = TIOCM_RTS;
    Ctl().Ioctl(fd, TIOCMBIS, &rts);
}

void OTtyDevice::EndSend(int fd)
{
    if (m_nRs485 != ORs485::UserSpace)
        return;
    // The last bit must leave the wire before the driver turns around.
    Ctl().TcDrain(fd);
    int rts = TIOCM_RTS;
    Ctl().Ioctl(fd, TIOCMBIC, &rts);
}

void OTtyDevice::Flush(int fd)
{
    Ctl().TcFlush(fd);
}

void OTtyDevice::Close(int fd)
{
    if (fd < 0)
        return;
    if (m_bSavedRs485)
        Ctl().Ioctl(fd, TIOCSRS485, &m_OrigRs485);
    if (m_bSavedTermios)
        Ctl().TcSetAttr(fd, &m_OrigTermios);
    // Resetting the flags lets the next Configure save fresh originals.
    m_bSavedRs485 = m_bSavedTermios = false;
    m_nRs485 = ORs485::None;
    // Exclusive mode outlives the descriptor on a device others keep open.
    Ctl().Ioctl(fd, TIOCNXCL, nullptr);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

std::string OTtyDevice::ErrorText(int error, const std::string& path) const
{
    return DeviceErrorText(error, path);
}

std::string DeviceErrorText(int error, const std::string& path)
{
    std::string text = SystemErrorText(error);
    if (error == ENOENT)
        return text + ": the device does not exist";
    if (error == EBUSY)
        return text + ": another program is using the line";
    if (error != EACCES || path.empty())
        return text;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return text;
    const struct group* g = ::getgrgid(st.st_gid);
    const std::string group = g ? g->gr_name : std::to_string(st.st_gid);
    // The group must have both read and write. Example: mode 0660 with group dialout suggests
    // joining dialout. Mode 0600, gid 0 or a listed group such as disk falls through to naming the
    // owner, so a privileged group is never suggested.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && !IsPrivilegedGroup(st.st_gid, group))
        return text + ": the device belongs to the group '" + group +
               "'; join it with 'sudo usermod -aG " + group + " $USER' and log in again";
    const struct passwd* pw = ::getpwuid(st.st_uid);
    const std::string owner = pw ? pw->pw_name : std::to_string(st.st_uid);
    return text + ": only the user '" + owner +
           "' may open the device; ask the administrator to give it to a group such as "
           "'dialout'";
}
