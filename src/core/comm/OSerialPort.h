#pragma once
// The port of a line: byte-oriented, non-blocking I/O on whatever carries
// the line (OPortDevice: a serial device, a pseudo-terminal, or a TCP
// connection to a serial device server, chosen by the device path).
// The port number is the 1-based COM number; it selects one of the four
// device paths of the PC settings (PortDevicePath), unless a device path was
// forced for this run.
#include "comm/OLineTypes.h"
#include "comm/OPortDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>

class OSerialPort
{
public:
    OSerialPort() = default;
    virtual ~OSerialPort();
    OSerialPort(const OSerialPort&) = delete;
    OSerialPort& operator=(const OSerialPort&) = delete;

    // Opens for reading and writing.
    virtual bool Open(int port, int baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
    virtual void Close();

    // access: 0 read only, 1 write only, 2 read and write. Fails on a port
    // number below 1 or an unknown access code without touching the system.
    bool OpenPort(int port, uint8_t access, int baud, uint8_t dataBits, uint8_t parity,
                  uint8_t stopBits);
    void SetReadTimeout(int ms);
    // Writes the bytes. When nothing could be written the port is closed and
    // reopened with the stored parameters, and false is returned.
    bool Write(const uint8_t* data, int count, int* pWritten = nullptr);
    // Reads up to count bytes, waiting at most the read timeout for the first
    // byte and for each next one. Returns the number read (0: nothing came).
    int Read(int count, uint8_t* buffer);
    // Sleeps until `characters` more characters could have arrived at the
    // line's speed (at most maxMs), so a frame's rest is read in one go
    // instead of waking for every byte.
    void WaitForCharacters(int characters, int maxMs = 250);
    // Discards stale input and pending output.
    void Purge();
    int BytesWaiting();
    // Waits up to timeoutMs for input (through the clock service).
    bool WaitForInput(int timeoutMs);
    void SetRtsMode(ORtsMode mode) { m_nRtsMode = mode; }
    ORtsMode GetRtsMode() const { return m_nRtsMode; }
    // The device of the open line (or of the last attempt); nullptr before
    // the first open.
    OPortDevice* Device() const { return m_pDevice.get(); }
    // Replaces the device the next open uses (tests record its calls);
    // nullptr goes back to choosing one by the path.
    void SetDeviceFactory(std::unique_ptr<OPortDevice> (*factory)(const std::string&))
    {
        m_pfnMakeDevice = factory;
    }

    bool IsOpen() const { return m_nFd >= 0; }
    int GetFd() const { return m_nFd; }

    // The error code (errno) of the last failed operation and its text, as
    // the device words it (DeviceErrorText for serial devices). The device
    // path is not part of the text (OpenDevice() gives it).
    int LastError() const { return m_nLastError; }
    std::string LastErrorText() const;

    // Forces a device path for every open of this run (vornctl --device, the
    // in-process simulated unit), bypassing the per-port paths; "" clears it.
    void SetDeviceOverride(const std::string& path) { m_strDeviceOverride = path; }
    const std::string& DeviceOverride() const { return m_strDeviceOverride; }
    // The device path the port number maps to.
    std::string DevicePathFor(int port) const;
    const std::string& OpenDevice() const { return m_strDevice; }

    // The termios speed of a baud rate; B0 for a rate the port does not offer.
    static speed_t SpeedFor(int baud);
    // Raw mode at the baud rate with the data bits, parity (0 none, 1 odd,
    // 2 even) and stop-bit code; no flow control. False for an unknown rate.
    static bool MakeLineSettings(termios& tio, int baud, uint8_t dataBits, uint8_t parity,
                                 uint8_t stopBits);

    // Bytes written to and read from the line since construction (purged
    // input included); the benchmarks compare them with the elapsed time.
    uint64_t BytesWritten() const { return m_nBytesWritten; }
    uint64_t BytesRead() const { return m_nBytesRead; }

    // Parameters of the last successful open.
    int GetPort() const { return m_nPort; }
    int GetBaud() const { return m_nBaud; }
    uint8_t GetDataBits() const { return m_nDataBits; }
    uint8_t GetParity() const { return m_nParity; }
    uint8_t GetStopBits() const { return m_nStopBits; }

protected:
    // A dead device (unplugged adapter): close at once so the replugged
    // adapter comes back under the same name.
    void NoteFailure(int error);
    // The flag that asks an open in progress to give up (the line's cancel).
    void SetOpenCancelFlag(const std::atomic<int>* flag) { m_pOpenCancel = flag; }
    // Input Purge threw away.
    virtual void NoteDiscarded(const uint8_t* /*bytes*/, int /*count*/) {}
    // The open descriptor is about to be closed, however that came about
    // (a close, a reopen, a device that vanished). Not called from the
    // destructor.
    virtual void BeforeClose() {}

private:
    void CloseHandle();

    int m_nFd = -1;
    int m_nPort = 0;
    int m_nBaud = 0;
    uint8_t m_nAccess = 2;
    uint8_t m_nDataBits = 8;
    uint8_t m_nParity = 0;
    uint8_t m_nStopBits = 0;
    ORtsMode m_nRtsMode = ORtsMode::Toggle;
    std::unique_ptr<OPortDevice> m_pDevice;
    std::unique_ptr<OPortDevice> (*m_pfnMakeDevice)(const std::string&) = &MakePortDevice;
    int m_nOpenState = -1;
    int m_bTimeoutSet = 0;
    int m_nReadTimeout = 100;
    int m_nLastError = 0;
    std::string m_strDevice;
    std::string m_strDeviceOverride;
    const std::atomic<int>* m_pOpenCancel = nullptr;
    uint64_t m_nBytesWritten = 0;
    uint64_t m_nBytesRead = 0;
    // Input read ahead from the device and not yet taken by Read().
    uint8_t m_rxBuffer[512];
    int m_nRxHead = 0;
    int m_nRxTail = 0;
};
