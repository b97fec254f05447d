#pragma once
// The bytes on the line: one request for a block of registers, framed in
// Modbus RTU or Modbus ASCII, and the reply collected byte by byte, checked
// and unframed. This is the class between OSerialPort and OModbusMaster.
//
// A line is one object: its port, the settings it talks with (unit address,
// framing), the images the register map decodes into, and the application
// whose abort countdown it watches; all are given at construction
// (OLineBinding), so two lines in one process share nothing.
//
// RTU and ASCII differ only in how a request is wrapped and sent and how a
// reply is collected and checked; those steps sit behind a small table of
// operations (OFramingOps, one row per framing, as libmodbus's backends), and
// the transaction above them (build, size checks, send, receive) is written
// once in Transact().
//
// Timing: a reply's first byte is awaited for the response timeout (plus the
// request's time on the wire) until the unit at that address has answered
// once on this line; after that, and on a dial-up line, for the 5 seconds
// every byte may take. Each transaction also has an overall deadline (first
// byte wait + twice the reply's wire time + kFrameSlackMs), so no stream of
// bytes keeps it alive. Every wait goes through the clock service and sleeps
// in poll(), in slices of kWaitSliceMs, between which the abort countdown and
// the line's cancel flag are looked at and the application may service its
// user interface.
#include "comm/OCommSettings.h"
#include "comm/OSerialPort.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

// Modbus function codes the program uses.
constexpr int MB_READ_HOLDING = 3;
constexpr int MB_WRITE_MULTIPLE = 16;

// Framings (g_CommSettings.m_nModbusType).
constexpr OFraming MODBUS_RTU = OFraming::Rtu;
constexpr OFraming MODBUS_ASCII = OFraming::Ascii;

class OAppCore;
struct OImages;

// What a line talks with and for.
struct OLineBinding
{
    OCommSettings* m_pSettings = nullptr; // unit address, framing, speed
    OImages* m_pImages = nullptr;         // what replies decode into
    OAppCore* m_pApp = nullptr;           // connection state, abort countdown, UI servicing
};

// Where reply bytes come from when not from the port (fuzzing the parsers).
class OByteSource
{
public:
    virtual ~OByteSource() = default;
    // The next byte; false when there is none (a timeout).
    virtual bool Next(uint8_t& byte) = 0;
};

// The name of a Modbus exception code: "illegal data address", or
// "exception N" for codes without a name here.
std::string ModbusExceptionName(int code);
// "the unit refused the request: exception 2 (illegal data address)".
std::string RefusalText(int code);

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

    static constexpr int kDefaultResponseTimeoutMs = 200;
    static constexpr int kFrameSlackMs = 1000; // beyond twice the reply's wire time
    static constexpr int kWaitSliceMs = 50;    // cancel/abort checks and UI servicing

    explicit OModbusFraming(const OLineBinding& binding);

    const OLineBinding& Binding() const { return m_Binding; }
    OCommSettings& Settings() const { return *m_Binding.m_pSettings; }
    OImages& Images() const { return *m_Binding.m_pImages; }
    OAppCore& App() const { return *m_Binding.m_pApp; }

    // ---- timing ----
    // How long a unit that has not answered on this line yet gets for its
    // first reply byte (after the request's wire time).
    void SetResponseTimeout(int ms)
    {
        m_nResponseTimeoutMs = ms > 0 ? ms : kDefaultResponseTimeoutMs;
    }
    int ResponseTimeout() const { return m_nResponseTimeoutMs; }
    // A dial-up line keeps the 5-second waits from the first byte.
    void SetModemLine(bool modem) { m_bModemLine = modem; }
    // Forgets which units answered (a new line, new parameters).
    void ForgetAnswers() { m_Answered.reset(); }
    bool HasAnswered(int unit) const { return m_Answered.test(static_cast<size_t>(unit & 0xFF)); }
    // The first-byte wait and the overall deadline the current transaction
    // gets, in milliseconds from the end of sending.
    int FirstByteWaitMs() const;
    int DeadlineMs() const;

    // Stops the waits of this line at the next look (the user chose Offline
    // or Cancel, or a signal asks the program to end); stays set until
    // cleared.
    void Cancel() { m_bCancel = 1; }
    void ClearCancel() { m_bCancel = 0; }
    bool IsCancelled() const { return m_bCancel.load() != 0; }

    // The exception code of the last reply that was one (0: none).
    int LastException() const { return m_nException; }

    // Replies come from `source` instead of the port (nullptr: the port).
    void SetByteSource(OByteSource* source) { m_pSource = source; }
    // Collects and checks the reply of the current transaction in a
    // framing without sending anything (with a byte source: the parsers alone).
    bool ReceiveReply(OFraming framing);

    // The transaction members. The byte count is computed from the
    // register map over the line's images: ByteCountFor(start, count).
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
    // In the framing of the line's settings.
    bool Transact();

    // Expected reply length of the current transaction in a framing.
    int ExpectedReplyLength(OFraming framing) const;
    static int RtuReplyLength(int function, int byteCount);
    static int AsciiReplyLength(int function, int byteCount);

    // The low byte of the settings' unit ID, as used on the wire.
    uint8_t UnitId() const;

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

    // Waits for and reads one byte: at most kByteTimeoutMs from `startMs`
    // (the first byte: FirstByteWaitMs from the end of sending) and never
    // past the transaction's deadline; gives up when the line is cancelled
    // and, with bAbortable, as soon as the abort countdown is non-zero while
    // nothing is queued. False when nothing came (or the line is gone).
    bool ReadByte(uint8_t& byte, int64_t startMs, bool bAbortable);
    // Checks a complete, well-checked reply: the function code must be the
    // request's; with the high bit set it is an exception (m_nException).
    bool CheckFunction(const uint8_t* reply);
    // Sleeps while `characters` more could arrive (at most maxMs), never
    // past the transaction's deadline.
    void WaitForRest(int characters, int maxMs);
    // A good reply came from this unit address.
    void NoteAnswer(uint8_t unit) { m_Answered.set(unit); }
    // Wire time of `characters` characters at the open line's speed.
    int WireMs(int characters) const;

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

    OLineBinding m_Binding;
    int m_nResponseTimeoutMs = kDefaultResponseTimeoutMs;
    bool m_bModemLine = false;
    std::bitset<256> m_Answered;
    std::atomic<int> m_bCancel{0};
    int m_nException = 0;
    OByteSource* m_pSource = nullptr;
    int64_t m_nSentMs = 0;      // when the request was written
    int64_t m_nFirstByteMs = 0; // the first reply byte is due by then
    int64_t m_nDeadlineMs = 0;  // the whole reply is due by then
    bool m_bFirstByte = true;   // no reply byte has come yet in this transaction
};
