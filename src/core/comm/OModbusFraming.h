#pragma once
// The bytes on the serial line: one request for a block of
// registers, framed in Modbus RTU or Modbus ASCII, and the reply collected
// byte by byte, checked and unframed. This is the class between OSerialPort
// and OModbusMaster; the one instance is g_Modbus.
//
// RTU and ASCII differ only in how a request is wrapped and sent and how a
// reply is collected and checked; those steps sit behind a small table of
// operations (OFramingOps, one row per framing, as libmodbus's backends), and
// the transaction above them (build, size checks, send, receive) is written
// once in Transact().
//
// Every wait goes through the clock service and sleeps in poll(): a byte is
// awaited for at most 5 seconds (Clock().NowMs()); the ASCII wait also ends
// at once when the application's abort countdown is non-zero (it is looked
// at every kAbortCheckMs while nothing arrives).
#include "comm/OSerialPort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Modbus function codes the program uses.
constexpr int MB_READ_HOLDING = 3;
constexpr int MB_WRITE_MULTIPLE = 16;

// Framings (g_CommSettings.m_nModbusType).
constexpr int MODBUS_RTU = 0;
constexpr int MODBUS_ASCII = 1;

class OModbusFraming;

// One framing's operations.
struct OFramingOps
{
    const char* m_pszName; // "RTU", "ASCII"
    // Reply length in bytes, check bytes included (ASCII: decoded bytes).
    int (*m_pfnReplyLength)(int function, int byteCount);
    // Wraps the built request (length bytes in the send buffer) and writes it.
    bool (*m_pfnSend)(OModbusFraming& self, int length);
    // Collects, checks and unframes a reply of `expected` bytes into the
    // receive buffer.
    bool (*m_pfnReceive)(OModbusFraming& self, int expected);
};

class OModbusFraming : public OSerialPort
{
public:
    static constexpr int kSendBufferSize = 256;     // request, check bytes included
    static constexpr int kReceiveBufferSize = 260;  // the longest reply a permitted read can give
    static constexpr int kAsciiTextSize = 515;      // ':' ... CR LF, with room for the terminator
    static constexpr int kMaxReadBytes = 255;       // a read of 256 data bytes or more is refused
    static constexpr int64_t kByteTimeoutMs = 5000; // per reply byte
    static constexpr int kAbortCheckMs = 100; // ASCII wait: how often the abort countdown is seen

    OModbusFraming();

    // The transaction members. The byte count is computed from the
    // register map over g_Images: ByteCountFor(start, count).
    void SetTransaction(int function, int start, int count, const uint8_t* data = nullptr);

    // Fills the send buffer from the transaction members; returns the request
    // length before check bytes (6 for function 3, 7 + byte count for 16), or
    // -1 when the request with its check bytes would not fit in 256 bytes.
    int BuildRequest();

    // Sends the request in one framing and collects and checks the reply. On
    // success the receive buffer holds unit ID, function code and, for
    // function 3, the byte-count byte and the data.
    bool TransactRtu();
    bool TransactAscii();
    // In the framing of g_CommSettings.m_nModbusType (1 ASCII, otherwise RTU).
    bool Transact();

    // Expected reply length of the current transaction in a framing.
    int ExpectedReplyLength(int framing) const;
    static int RtuReplyLength(int function, int byteCount);
    static int AsciiReplyLength(int function, int byteCount);

    // The low byte of g_CommSettings.m_nUnitId, as used on the wire.
    static uint8_t UnitId();

    // State of the last transaction (for the master and for tests).
    int GetFunction() const { return m_nFunction; }
    int GetStart() const { return m_nStart; }
    int GetRegisterCount() const { return m_nCount; }
    int GetByteCount() const { return m_nByteCount; }
    int GetReceivedLength() const { return m_nReceivedLength; }
    const uint8_t* ReceiveBuffer() const { return m_ReceiveBuffer; }
    const uint8_t* SendBuffer() const { return m_SendBuffer; }
    const char* AsciiSendText() const { return m_szAsciiSend; }
    const char* AsciiReceiveText() const { return m_szAsciiReceive; }
    int GetEntryCount() const { return m_nEntryCount; }
    // Requests written to the line since construction (a statistic; tests
    // use it to know when a request is still on its way to the peer).
    uint64_t RequestsSent() const { return m_nRequestsSent.load(); }

    static const OFramingOps kRtuOps;
    static const OFramingOps kAsciiOps;

protected:
    // The transaction written once over a framing's operations.
    bool Transact(const OFramingOps& ops);

private:
    // The two framings' operations.
    static bool RtuSend(OModbusFraming& self, int length);
    static bool RtuReceive(OModbusFraming& self, int expected);
    static bool AsciiSend(OModbusFraming& self, int length);
    static bool AsciiReceive(OModbusFraming& self, int expected);

    // Waits for and reads one byte: at most kByteTimeoutMs from `startMs`;
    // with bAbortable, gives up as soon as the abort countdown is non-zero
    // while nothing is queued. False when nothing came (or the line is gone).
    bool ReadByte(uint8_t& byte, int64_t startMs, bool bAbortable);

    uint8_t m_ReceiveBuffer[kReceiveBufferSize] = {};
    uint8_t m_SendBuffer[kSendBufferSize] = {};
    char m_szAsciiReceive[kAsciiTextSize] = {};
    char m_szAsciiSend[2 * kSendBufferSize + 4] = {};
    int m_nEntryCount = 0;
    int m_nStart = 0;
    int m_nCount = 0;
    int m_nByteCount = 0;
    int m_nFunction = MB_READ_HOLDING;
    const uint8_t* m_pData = nullptr;
    uint16_t m_nReceivedLength = 0;
    std::atomic<uint64_t> m_nRequestsSent{0};
};
