/*
 * Runs a line's port over an OPortDevice that is built anew for each open. OpenPort checks its
 * arguments, closes any old descriptor, makes a device for the resolved path through the factory,
 * and stores the parameters only once the device has opened. Write loops over WriteSome between
 * BeginSend and EndSend, and reopens with the stored parameters when no byte got out. Read serves
 * bytes from a 512-byte read-ahead buffer and refills it from the descriptor, waiting through the
 * clock service. Errors that mean the device is gone close the port at once through NoteFailure
 * and CloseHandle.
 */
#include "comm/OSerialPort.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

speed_t OSerialPort::SpeedFor(int baud)
{
    // Only these six rates are mapped; any other value, including 0 or a negative one, gives B0,
    // which MakeLineSettings treats as an unsupported rate.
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

// An unplugged adapter, or a device server that dropped the connection.
bool IsDeadDevice(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE ||
           error == ECONNRESET || error == ENOTCONN;
}

} // namespace

OSerialPort::~OSerialPort()
{
    // In a destructor a virtual call reaches only this class's BeforeClose, so no derived override
    // runs here.
    CloseHandle();
}

bool OSerialPort::Open(int port, int baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits)
{
    return OpenPort(port, 2, baud, dataBits, parity, stopBits);
}

void OSerialPort::Close()
{
    CloseHandle();
}

void OSerialPort::CloseHandle()
{
    // The read-ahead buffer is emptied even when no descriptor is open, so stale bytes never carry
    // over into the next open.
    m_nRxHead = m_nRxTail = 0;
    if (m_nFd >= 0)
    {
        BeforeClose();
        if (m_pDevice)
            m_pDevice->Close(m_nFd);
        m_nFd = -1;
    }
}

std::string OSerialPort::DevicePathFor(int port) const
{
    if (!m_strDeviceOverride.empty())
        return m_strDeviceOverride;
    // COM numbers start at 1 while PortDevicePath takes an index from 0: port 1 maps to index 0.
    return PortDevicePath(port - 1);
}

bool OSerialPort::OpenPort(int port, uint8_t access, int baud, uint8_t dataBits, uint8_t parity,
                           uint8_t stopBits)
{
    // The state stays -1 until an open succeeds, and SetReadTimeout ignores calls made while it is
    // -1.
    m_nOpenState = -1;
    // Every device opens for both directions; the code is checked all the same.
    if (access > 2)
    {
        m_nLastError = EINVAL;
        return false;
    }
    if (port < 1)
    {
        m_nLastError = EINVAL;
        return false;
    }
    // The old descriptor closes before the new path is resolved, so a failed open leaves the port
    // closed.
    CloseHandle();

    std::string path = DevicePathFor(port);
    m_strDevice = path;
    // A device kind of its own for every open: the path may have changed.
    m_pDevice = m_pfnMakeDevice(path);
    OLineParams params;
    params.m_nBaud = baud;
    params.m_nDataBits = dataBits;
    params.m_nParity = ParityFromInt(parity);
    params.m_nStopBits = StopBitsFromInt(stopBits);
    params.m_nRtsMode = m_nRtsMode;
    params.m_pCancel = m_pOpenCancel;
    int error = 0;
    int fd = m_pDevice->Open(path, params, error);
    if (fd < 0)
    {
        // A device that fails without setting a code is reported as EIO, so LastError is never 0
        // after a failed open.
        m_nLastError = error ? error : EIO;
        return false;
    }
    m_nFd = fd;
    m_nPort = port;
    m_nBaud = baud;
    m_nAccess = access;
    m_nDataBits = dataBits;
    m_nParity = parity;
    m_nStopBits = stopBits;
    m_nOpenState = 1;
    m_nLastError = 0;
    // Until a SetReadTimeout call has taken effect, each successful open resets the timeout to 100
    // ms.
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
    // Clears the size, parity, stop-bit and hardware flow bits before setting the requested ones;
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Any data-bit value other than 7 becomes 8 bits.
    tio.c_cflag |= (dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    // Parity codes: 1 is odd, 2 is even, and any other value means no parity.
    if (parity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        tio.c_cflag |= PARENB;
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // No parity checking, no software flow control, nothing replaced or stripped.
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | ISTRIP | IGNPAR | PARMRK);
    // With VMIN and VTIME at 0, read returns at once with whatever is queued; Read does its
    // waiting through WaitForInput instead.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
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
    // Only the codes that mean a vanished device close the port; any other error is just recorded.
    if (IsDeadDevice(error))
        CloseHandle();
}

bool OSerialPort::Write(const uint8_t* data, int count, int* pWritten)
{
    int written = 0;
    if (IsOpen() && data)
    {
        // BeginSend and EndSend bracket the whole request, so an RS-485 direction switch wraps all
        // of its bytes.
        m_pDevice->BeginSend(m_nFd);
        while (written < count)
        {
            ssize_t n =
                m_pDevice->WriteSome(m_nFd, data + written, static_cast<size_t>(count - written));
            if (n > 0)
            {
                written += static_cast<int>(n);
                m_nBytesWritten += static_cast<uint64_t>(n);
                continue;
            }
            // A signal that interrupts the write retries at once; a partial write carries on from
            // the first unsent byte.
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
            // A zero return without an error counts as EIO; NoteFailure may close the port, which
            // is why EndSend below checks IsOpen first.
            NoteFailure(n < 0 ? errno : EIO);
            break;
        }
        if (IsOpen())
            m_pDevice->EndSend(m_nFd);
    }
    if (pWritten)
        *pWritten = written;
    // Only a write that got no byte out triggers the reopen; a partial write returns false without
    // one. The code is saved first because OpenPort overwrites m_nLastError.
    if (written == 0 && count != 0)
    {
        int error = m_nLastError ? m_nLastError : EIO;
        // m_nPort stays 0 until the first successful open, so a port that was never opened is not
        // reopened.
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
            // Example: with count 10, got 3 and 20 bytes buffered, this copies 7 bytes and leaves
            // 13 for the next call.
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
        // EAGAIN means nothing is queued yet and leads to the wait below; any other error ends the
        // read.
        if (n < 0 && errno != EAGAIN)
        {
            NoteFailure(errno);
            break;
        }
        // waited is cleared after every successful refill, so this only fires when a wait reported
        // input and the very next read found none; EIO closes the port through NoteFailure.
        if (waited)
        {
            // Readable, yet nothing to read: the line hung up.
            NoteFailure(EIO);
            break;
        }
        // Each time the buffer runs dry, the wait starts again with the full read timeout.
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
    // Bits per character are the start bit, the data bits, a parity bit if any, and one or two
    // stop bits; 8N1 gives 10.
    int bits = 1 + m_nDataBits + (m_nParity != 0 ? 1 : 0) + (m_nStopBits == 2 ? 2 : 1);
    // Example: 10 characters at 9600 baud with 8N1 give 10*10*1000/9600 = 10 ms after integer
    // division.
    int64_t ms = static_cast<int64_t>(characters) * bits * 1000 / m_nBaud;
    if (ms > maxMs)
        ms = maxMs;
    // A time below 1 ms truncates to 0, and the sleep is skipped.
    if (ms > 0)
        Clock().SleepMs(static_cast<int>(ms));
}

void OSerialPort::Purge()
{
    // Bytes already read ahead are reported as discarded too.
    if (m_nRxHead < m_nRxTail)
        NoteDiscarded(m_rxBuffer + m_nRxHead, m_nRxTail - m_nRxHead);
    m_nRxHead = m_nRxTail = 0;
    if (!IsOpen())
        return;
    uint8_t scratch[256];
    for (;;)
    {
        // Each pass flushes the driver and then reads what is still queued, at most 255 bytes at a
        // time, so bytes that arrive during the purge are drained as well; the loop stops when
        // nothing is queued or a read returns nothing.
        m_pDevice->Flush(m_nFd);
        int queued = BytesWaiting();
        if (queued <= 0)
            break;
        if (queued > 255)
            queued = 255;
        ssize_t n = ::read(m_nFd, scratch, static_cast<size_t>(queued));
        if (n <= 0)
            break;
        m_nBytesRead += static_cast<uint64_t>(n);
        NoteDiscarded(scratch, static_cast<int>(n));
    }
}

int OSerialPort::BytesWaiting()
{
    if (!IsOpen())
        return 0;
    int buffered = m_nRxTail - m_nRxHead;
    int queued = 0;
    // A failing FIONREAD counts as nothing queued.
    if (::ioctl(m_nFd, FIONREAD, &queued) != 0)
        queued = 0;
    return buffered + queued;
}

std::string OSerialPort::LastErrorText() const
{
    // The device of the last open attempt words the error; before any open the system's text is
    // used.
    if (m_pDevice)
        return m_pDevice->ErrorText(m_nLastError, m_strDevice);
    return SystemErrorText(m_nLastError);
}
