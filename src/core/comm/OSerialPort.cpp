#include "comm/OSerialPort.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

speed_t OSerialPort::SpeedFor(int baud)
{
    switch (baud)
    {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    default:
        return B0;
    }
}

namespace
{

// Unix98 pseudo-terminal slaves have majors 136..143.
bool IsPseudoTerminal(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

bool IsDeadDevice(int error) { return error == EIO || error == ENODEV || error == ENXIO; }

} // namespace

OSerialPort::~OSerialPort() { CloseHandle(); }

bool OSerialPort::Open(int port, int baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits)
{
    return OpenPort(port, 2, baud, dataBits, parity, stopBits);
}

void OSerialPort::Close() { CloseHandle(); }

void OSerialPort::CloseHandle()
{
    m_nRxHead = m_nRxTail = 0;
    if (m_nFd >= 0)
    {
        // Exclusive mode outlives the descriptor on a device others keep open.
        ::ioctl(m_nFd, TIOCNXCL);
        ::flock(m_nFd, LOCK_UN);
        ::close(m_nFd);
        m_nFd = -1;
    }
}

std::string OSerialPort::DevicePathFor(int port) const
{
    if (!m_strDeviceOverride.empty())
        return m_strDeviceOverride;
    return PortDevicePath(port - 1);
}

bool OSerialPort::OpenPort(int port, uint8_t access, int baud, uint8_t dataBits, uint8_t parity,
                           uint8_t stopBits)
{
    m_nOpenState = -1;
    int flags;
    switch (access)
    {
    case 0:
        flags = O_RDONLY;
        break;
    case 1:
        flags = O_WRONLY;
        break;
    case 2:
        flags = O_RDWR;
        break;
    default:
        m_nLastError = EINVAL;
        return false;
    }
    if (port < 1)
    {
        m_nLastError = EINVAL;
        return false;
    }
    CloseHandle();

    std::string path = DevicePathFor(port);
    int fd = ::open(path.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        m_nLastError = errno;
        m_strDevice = path;
        return false;
    }
    // Exclusive use: no second program may share the line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        m_nLastError = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        m_strDevice = path;
        return false;
    }
    ::ioctl(fd, TIOCEXCL);

    m_nFd = fd;
    m_strDevice = path;
    m_nPort = port;
    m_nBaud = baud;
    m_nAccess = access;
    m_nDataBits = dataBits;
    m_nParity = parity;
    m_nStopBits = stopBits;
    if (!Configure())
    {
        m_nLastError = errno ? errno : EINVAL;
        CloseHandle();
        return false;
    }
    m_nOpenState = 1;
    m_nLastError = 0;
    if (m_bTimeoutSet == 0)
        m_nReadTimeout = 100;
    return true;
}

bool OSerialPort::MakeLineSettings(termios& tio, int baud, uint8_t dataBits, uint8_t parity,
                                   uint8_t stopBits)
{
    speed_t speed = SpeedFor(baud);
    if (speed == B0)
        return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= (dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (parity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        tio.c_cflag |= PARENB;
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // No parity checking, no software flow control, nothing replaced or stripped.
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | ISTRIP | IGNPAR | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return true;
}

bool OSerialPort::Configure()
{
    termios tio{};
    errno = 0;
    if (::tcgetattr(m_nFd, &tio) != 0)
        return false;
    if (!MakeLineSettings(tio, m_nBaud, m_nDataBits, m_nParity, m_nStopBits))
    {
        errno = EINVAL;
        return false;
    }
    if (::tcsetattr(m_nFd, TCSANOW, &tio) != 0)
    {
        // A pseudo-terminal (the simulated unit) always runs 8 bits without
        // parity; the C library reports that as EINVAL although the speed
        // and the raw mode were applied.
        if (errno != EINVAL || !IsPseudoTerminal(m_nFd))
            return false;
    }

    // DTR off; RTS by mode. Toggle uses the kernel's RS-485 mode where the
    // driver has it; elsewhere RTS stays as the driver leaves it.
    int dtr = TIOCM_DTR;
    ::ioctl(m_nFd, TIOCMBIC, &dtr);
    int rts = TIOCM_RTS;
    if (m_nRtsMode == RTS_TOGGLE)
    {
        serial_rs485 rs485{};
        rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        ::ioctl(m_nFd, TIOCSRS485, &rs485);
    }
    else if (m_nRtsMode == RTS_OFF)
        ::ioctl(m_nFd, TIOCMBIC, &rts);
    else
        ::ioctl(m_nFd, TIOCMBIS, &rts);
    errno = 0;
    return true;
}

void OSerialPort::SetReadTimeout(int ms)
{
    if (m_nOpenState >= 0)
    {
        m_nReadTimeout = ms;
        m_bTimeoutSet = 1;
    }
}

void OSerialPort::NoteFailure(int error)
{
    m_nLastError = error;
    if (IsDeadDevice(error))
        CloseHandle();
}

bool OSerialPort::Write(const uint8_t* data, int count, int* pWritten)
{
    int written = 0;
    if (IsOpen() && data)
    {
        while (written < count)
        {
            ssize_t n = ::write(m_nFd, data + written, static_cast<size_t>(count - written));
            if (n > 0)
            {
                written += static_cast<int>(n);
                m_nBytesWritten += static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
            {
                // The output queue is full: wait for room, at most a second.
                pollfd p{m_nFd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) > 0)
                    continue;
                m_nLastError = ETIMEDOUT;
                break;
            }
            NoteFailure(n < 0 ? errno : EIO);
            break;
        }
    }
    if (pWritten)
        *pWritten = written;
    if (written == 0 && count != 0)
    {
        int error = m_nLastError ? m_nLastError : EIO;
        if (m_nPort >= 1)
            OpenPort(m_nPort, m_nAccess, m_nBaud, m_nDataBits, m_nParity, m_nStopBits);
        m_nLastError = error;
        return false;
    }
    return written == count;
}

bool OSerialPort::WaitForInput(int timeoutMs)
{
    if (!IsOpen())
        return false;
    return Clock().WaitReadable(m_nFd, timeoutMs);
}

int OSerialPort::Read(int count, uint8_t* buffer)
{
    int got = 0;
    bool waited = false;
    while (IsOpen() && got < count)
    {
        if (m_nRxHead < m_nRxTail)
        {
            int n = std::min(count - got, m_nRxTail - m_nRxHead);
            std::memcpy(buffer + got, m_rxBuffer + m_nRxHead, static_cast<size_t>(n));
            m_nRxHead += n;
            got += n;
            continue;
        }
        // Read ahead whatever is queued: the framing takes a reply byte by byte.
        m_nRxHead = m_nRxTail = 0;
        ssize_t n = ::read(m_nFd, m_rxBuffer, sizeof m_rxBuffer);
        if (n > 0)
        {
            m_nRxTail = static_cast<int>(n);
            m_nBytesRead += static_cast<uint64_t>(n);
            waited = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            NoteFailure(errno);
            break;
        }
        if (waited)
        {
            // Readable, yet nothing to read: the line hung up.
            NoteFailure(EIO);
            break;
        }
        if (!WaitForInput(m_nReadTimeout))
            break;
        waited = true;
    }
    return got;
}

void OSerialPort::WaitForCharacters(int characters, int maxMs)
{
    if (!IsOpen() || characters <= 0 || m_nBaud <= 0)
        return;
    int bits = 1 + m_nDataBits + (m_nParity != 0 ? 1 : 0) + (m_nStopBits == 2 ? 2 : 1);
    int64_t ms = static_cast<int64_t>(characters) * bits * 1000 / m_nBaud;
    if (ms > maxMs)
        ms = maxMs;
    if (ms > 0)
        Clock().SleepMs(static_cast<int>(ms));
}

void OSerialPort::Purge()
{
    m_nRxHead = m_nRxTail = 0;
    if (!IsOpen())
        return;
    uint8_t scratch[256];
    for (;;)
    {
        ::tcflush(m_nFd, TCIOFLUSH);
        int queued = BytesWaiting();
        if (queued <= 0)
            break;
        if (queued > 255)
            queued = 255;
        ssize_t n = ::read(m_nFd, scratch, static_cast<size_t>(queued));
        if (n <= 0)
            break;
        m_nBytesRead += static_cast<uint64_t>(n);
    }
}

int OSerialPort::BytesWaiting()
{
    if (!IsOpen())
        return 0;
    int buffered = m_nRxTail - m_nRxHead;
    int queued = 0;
    if (::ioctl(m_nFd, FIONREAD, &queued) != 0)
        queued = 0;
    return buffered + queued;
}

std::string OSerialPort::LastErrorText() const
{
    std::string text = SystemErrorText(m_nLastError);
    if (m_nLastError == EACCES && !m_strDevice.empty())
    {
        struct stat st;
        std::string group = "dialout";
        if (::stat(m_strDevice.c_str(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid))
                group = g->gr_name;
        text += ": the device belongs to the group '" + group + "'; join it with 'sudo usermod -aG " +
                group + " $USER' and log in again";
    }
    else if (m_nLastError == EBUSY)
        text += ": another program is using the line";
    return text;
}
