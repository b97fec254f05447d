#pragma once
// A serial device or a pseudo-terminal: opened exclusively (flock and
// TIOCEXCL), raw termios at the line's speed, DTR off, RTS as the mode asks.
//
// RTS toggle (the RS-485 direction) uses the kernel's RS-485 mode where the
// driver has one: its serial_rs485 is read with TIOCGRS485, only the enable
// and RTS flags are changed (its delays are kept), and the original state is
// put back on close together with the original termios. Where the driver has
// no RS-485 mode but has modem lines, RTS is raised before each send and
// lowered after tcdrain. The system calls go through OTtyControl so tests
// can record them.
#include "comm/OPortDevice.h"

#include <linux/serial.h>
#include <termios.h>

class OTtyControl
{
public:
    virtual ~OTtyControl() = default;
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    virtual int TcGetAttr(int fd, termios* tio);
    virtual int TcSetAttr(int fd, const termios* tio);
    virtual int TcDrain(int fd);
    virtual int TcFlush(int fd);
};

class OTtyDevice : public OPortDevice
{
public:
    // control: the system calls (nullptr: the real ones); not owned.
    explicit OTtyDevice(OTtyControl* control = nullptr);

    int Open(const std::string& path, const OLineParams& params, int& error) override;
    void Close(int fd) override;
    void BeginSend(int fd) override;
    void EndSend(int fd) override;
    void Flush(int fd) override;
    std::string ErrorText(int error, const std::string& path) const override;
    const char* Kind() const override { return "tty"; }

    // Applies the line parameters and the RTS mode to an open descriptor,
    // remembering what it changes; false with errno set.
    bool Configure(int fd, const OLineParams& params);

    // How the RS-485 direction is driven after Configure.
    enum class ORs485
    {
        None,
        Kernel,
        UserSpace
    };
    ORs485 Rs485Mode() const { return m_nRs485; }

private:
    OTtyControl& Ctl() const { return *m_pControl; }

    OTtyControl* m_pControl;
    ORs485 m_nRs485 = ORs485::None;
    bool m_bSavedTermios = false;
    termios m_OrigTermios{};
    bool m_bSavedRs485 = false;
    serial_rs485 m_OrigRs485{};
};

// The system's error text for a device, with what a user can do about it:
// a missing device says it does not exist; permission denied names the
// device's group only where that group may read and write it and is not a
// privileged one, otherwise who may open it; a busy device says another
// program has it.
std::string DeviceErrorText(int error, const std::string& path);
