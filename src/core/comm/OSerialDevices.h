#pragma once
// Serial devices present on this machine, for the PC settings' device list:
// stable /dev/serial/by-id names first, then USB, ACM and on-board ports.
#include <string>
#include <vector>

std::vector<std::string> ListSerialDevices();

// A device of the list and what it is, for a person choosing one.
struct OSerialDevice
{
    std::string m_strPath; // "/dev/serial/by-id/usb-FTDI_...", "/dev/ttyUSB0", "/dev/ttyS0"
    // The adapter's name as its USB descriptors give it ("FTDI FT232R USB
    // UART"), "serial port" for an on-board one; "" when nothing is known.
    std::string m_strName;
};

// The devices of ListSerialDevices with their names, seen through `sysRoot`
// and `devRoot` (a test's tree): an on-board port (ttyS) only where a UART
// is behind it, and an adapter with a stable by-id name listed once, under
// that name.
std::vector<OSerialDevice> FindSerialDevices(const std::string& sysRoot = "/sys",
                                             const std::string& devRoot = "/dev");
