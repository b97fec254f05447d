#pragma once
// The bytes on the line: one request for a block of registers, framed in
// Modbus RTU or Modbus ASCII, and the reply collected byte by byte, checked
// and unframed. This is the class between OSerialPort and OModbusMaster.
//
// A line is one object: its port, the settings it talks with (framing,
// speed, the unit address of a call that serves no session), and the host
// that decides on its failures; all are given at construction (OLineBinding),
// so two lines in one process share nothing. A unit's images belong to its
// session (OUnitSession), never to the line.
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
//
// Late replies: RTU and ASCII replies carry no transaction number, so a reply
// that comes after its request timed out looks exactly like the answer to the
// next request. The line therefore remembers the requests still unanswered
// (all the same request: identical retries) and never sends a different one
// while a reply to them may still arrive: it first waits for those replies
// (thrown away and counted as late) or for the line to stay quiet for the
// unit's late window. A reply to an identical retried read may answer the
// retry. Every answer teaches the line the unit's turnaround; a late one
// also marks the unit as answering, so it gets the 5-second waits from then on.
// A reply must carry the request's unit, function, byte count and length;
// anything else is a check error. A request is forgotten once its late
// window has passed, so a unit silent for months costs nothing.
//
// Replies on their way outlive the program: the line keeps the time until
// which they may come in a file per device (OLateReplyFile), written before
// a request goes out and when the line closes; a line that opens waits out
// what an earlier program left before its first request. A whole reply that
// comes when no request awaits one (the unit answered outside the specified
// time) is thrown away, counted, and told to the frame observer.
#include "comm/OCommSettings.h"
#include "comm/OLateReplyFile.h"
#include "comm/OLineHost.h"
#include "comm/OLineStats.h"
#include "comm/OSerialPort.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Modbus function codes the program uses.
constexpr int MB_READ_HOLDING = 3;
constexpr int MB_WRITE_MULTIPLE = 16;

// Framings (g_CommSettings.m_nModbusType).
constexpr OFraming MODBUS_RTU = OFraming::Rtu;
constexpr OFraming MODBUS_ASCII = OFraming::Ascii;

struct OImages;
class OUnitSession;

// What a line talks with and for.
struct OLineBinding
{
    OCommSettings* m_pSettings = nullptr; // unit address, framing, speed
    OLineHost* m_pHost = nullptr;         // decides on failures; waits, aborts, state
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

// How a line's last transaction ended.
enum class OLineResult
{
    Ok,
    NoAnswer,   // nothing came in time
    CheckError, // bytes came, but no reply that passes its checks
    Exception,  // the unit refused the request (LastException)
    Cancelled,  // the line was cancelled (Offline, Cancel, a signal)
    DeviceGone, // the device vanished or the connection was closed
    SendFailed, // the request could not be written
    TooLarge,   // the request or its reply would not fit a frame; nothing sent
};
// "no answer", "check error", ... for messages and logs.
const char* LineResultText(OLineResult result);

// Sees every frame a line writes and reads, as a protocol analyser would: the
// bytes as they went over the wire (the text of an ASCII frame).
class OFrameObserver
{
public:
    enum class OKind
    {
        Request,   // written by the line
        Reply,     // a reply that passed its checks (a refusal included)
        BadReply,  // bytes that made no good reply; the note says why
        Discarded, // bytes thrown away: noise before a frame, a late reply, a purge
        NoAnswer,  // nothing came in time (no bytes); the note says how long was waited
    };
    virtual ~OFrameObserver() = default;
    virtual void OnFrame(OKind kind, const uint8_t* bytes, size_t count,
                         const std::string& note) = 0;
};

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
    static constexpr int kFrameSlackMs = 1000;   // beyond twice the reply's wire time
    static constexpr int kWaitSliceMs = 50;      // cancel/abort checks and UI servicing
    static constexpr int kLateSlackMs = 250;     // beyond a unit's late window
    static constexpr int kQuietGapMs = 20;       // silence after a garbled reply before sending
    static constexpr int kMaxQuietWaitMs = 1000; // a stream of noise is purged after this
    // A request's file is written this much beyond what its reply needs, so
    // a line that polls rewrites it about every two seconds, not per request.
    static constexpr int kLateFileMarginMs = 2000;

    explicit OModbusFraming(const OLineBinding& binding);

    const OLineBinding& Binding() const { return m_Binding; }
    OCommSettings& Settings() const { return *m_Binding.m_pSettings; }
    // The images replies decode into: the served session's. Only a call
    // that serves a session reaches the register map.
    OImages& Images() const;
    OLineHost& Host() const { return *m_Binding.m_pHost; }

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
    bool IsModemLine() const { return m_bModemLine.load(); }
    // Forgets which units answered and their turnarounds (a new line, new
    // parameters). Requests still unanswered stay: on the same device their
    // replies may still come after a reopen.
    void ForgetAnswers();
    // Forgets the requests still unanswered too (a scan through other
    // framings and speeds, where an old reply is noise), and what an
    // earlier program left on the line.
    void ForgetPending()
    {
        m_Pending.clear();
        m_nInheritedUntilMs = 0;
        m_nInheritedReplies = 0;
    }
    bool HasAnswered(int unit) const { return m_Answered.test(static_cast<size_t>(unit & 0xFF)); }
    // The longest turnaround seen from a unit in ms (end of request to first
    // reply byte, late replies included); -1 before its first answer.
    int TurnaroundMs(int unit) const { return m_nTurnaroundMs[unit & 0xFF]; }
    // How long after a request to a unit its reply may still come: the
    // 5-second wait for a unit not heard yet, else what its turnaround
    // suggests (twice it, at least the response timeout, at most 5 s); plus
    // kLateSlackMs.
    int LateWindowMs(int unit) const;
    // Requests written and not answered yet (identical retries of one request).
    int PendingReplies() const { return static_cast<int>(m_Pending.size()); }
    // The unit the pending requests went to (0 when none is pending).
    int PendingUnit() const { return m_Pending.empty() ? 0 : m_Pending.front().m_nUnit; }
    // Waits until no reply to the pending requests may still come: each one
    // that does is thrown away and counted as late. Before a program leaves
    // a line, so the next one that opens it finds it quiet.
    void DrainPending();
    // Waits until no reply to a request of this line (or of the program
    // that had the device before) may still come, throwing away what comes;
    // a line a failure closed is opened again for it with its last
    // parameters. Before a program leaves the device. False when cancelled.
    bool WaitOutLateReplies();
    // Until when (clock service ms) a reply to a request of this line, or of
    // the program that had the device before, may still come; 0: none.
    int64_t LateRepliesUntilMs() const;
    // Opens the port (OSerialPort::Open) and takes what an earlier program
    // left on the device: replies to its requests may still come until then.
    bool Open(int port, int baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) override;
    // When the last request was written (clock service ms).
    int64_t LastSentMs() const { return m_nLastSentMs; }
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
    // How the last transaction ended.
    OLineResult LastResult() const { return m_eResult; }
    // The line's counters (any thread may read them).
    OLineStats& Stats() { return m_Stats; }
    const OLineStats& Stats() const { return m_Stats; }
    // Every frame from now on goes to `observer` as well (nullptr: none); it
    // is called on the thread that owns the line.
    void SetFrameObserver(OFrameObserver* observer) { m_pObserver = observer; }

    // Keeps listening for the reply to the request last sent (a retry of the
    // same request included) until its first byte is due at untilMs; a reply
    // that comes is the transaction's (true). Nothing is sent.
    bool AwaitReply(int64_t untilMs);

    // Replies come from `source` instead of the port (nullptr: the port).
    void SetByteSource(OByteSource* source) { m_pSource = source; }
    // Collects and checks the reply of the current transaction in a
    // framing without sending anything (with a byte source: the parsers alone).
    bool ReceiveReply(OFraming framing);

    // The transaction members. The line knows nothing of the unit's
    // variables: the caller gives the data bytes the request carries (a
    // write) or the reply must carry (a read).
    void SetTransaction(int function, int start, int count, int byteCount,
                        const uint8_t* data = nullptr);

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
    // Requests written to the line since construction (a statistic; tests
    // use it to know when a request is still on its way to the peer).
    uint64_t RequestsSent() const { return m_nRequestsSent.load(); }

    static const OFramingOps kRtuOps;
    static const OFramingOps kAsciiOps;

protected:
    // The transaction written once over a framing's operations.
    bool Transact(const OFramingOps& ops);
    // The session the calls that follow serve (nullptr: none; the framing
    // alone then addresses the settings' unit).
    OUnitSession* Served() const { return m_pServed; }
    void SetServed(OUnitSession* session) { m_pServed = session; }
    // A reply to unit 0 names the unit that answered: it becomes the address.
    void TakeUnitAddress(uint8_t unit);

private:
    // The two framings' operations.
    static bool RtuSend(OModbusFraming& self, int length);
    static bool RtuReceive(OModbusFraming& self, int expected);
    static bool AsciiSend(OModbusFraming& self, int length);
    static bool AsciiReceive(OModbusFraming& self, int expected);

    // One request written and still unanswered.
    struct OPendingRequest
    {
        uint8_t m_nUnit = 0;
        int m_nFunction = 0;
        int m_nStart = 0;
        int m_nCount = 0;
        int m_nByteCount = 0;
        OFraming m_nFraming = OFraming::Rtu;
        int64_t m_nSentMs = 0;
        int m_nWaitMs = 0; // the first-byte wait it was given
    };
    // Until when a reply to a pending request may still come: its own wait
    // or the unit's late window from its sending, or the unit's late window
    // from the last whole reply seen (a unit that answers queued requests in
    // turn).
    int64_t LateUntilMs(const OPendingRequest& pending) const;
    // Whether the current transaction is a read identical to the pending
    // requests, so a late reply to them answers it as well.
    bool IsRetryOfPending(OFraming framing) const;
    // Before a request is written: a different request waits until no reply
    // to the pending ones may come (each one that does is thrown away and
    // counted); after a garbled reply the line must be quiet for
    // kQuietGapMs. False when the line was cancelled meanwhile.
    bool SettleBeforeSend(OFraming framing);
    // Forgets the pending requests whose late window has passed.
    void ForgetExpired();
    // Waits until replies to the requests of the program that had the
    // device before may no longer come; what comes is thrown away and
    // counted as late. False when the line was cancelled meanwhile.
    bool AwaitInheritedReplies();
    // A request to `unit` is about to go out: the device's file must say
    // that its reply may come (written ahead, so it is there should the
    // program be killed).
    void NoteRequestGoing(int unit);
    // Leaves the device's file as the line is closed: when replies may
    // still come, or none.
    void RecordLateReplies();
    // Waits until no byte came for kQuietGapMs (bytes are thrown away), at
    // most kMaxQuietWaitMs.
    void WaitQuiet();
    // Collects a reply of the current transaction members whose first byte
    // is due by firstByteMs.
    bool ReceiveBy(OFraming framing, int64_t firstByteMs);
    // Books a transaction's end: result, counters, turnaround, pending
    // requests. A wait that only went on listening does not count its
    // timeout again.
    void NoteOutcome(bool bCountTimeout = true);
    // One byte came (now): the first of the reply, the last on the line.
    void TookByte(uint8_t byte);
    // Sets the result of a failed receive from what the line knows: cancel,
    // a vanished device, nothing at all, or bytes that made no reply.
    bool FailReceive();

    // Waits for and reads one byte: at most kByteTimeoutMs from `startMs`
    // (the first byte: FirstByteWaitMs from the end of sending) and never
    // past the transaction's deadline; gives up when the line is cancelled
    // and, with bAbortable, as soon as the abort countdown is non-zero while
    // nothing is queued. False when nothing came (or the line is gone).
    bool ReadByte(uint8_t& byte, int64_t startMs, bool bAbortable);
    // Checks a complete, well-checked reply of `length` bytes (check bytes
    // excluded): the function code must be the request's (with the high bit
    // set it is an exception, m_nException); a read's byte count must be the
    // one asked for and agree with the length; a write's echo must name the
    // request's start and count.
    bool CheckReply(const uint8_t* reply, int length);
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
    int m_nStart = 0;
    int m_nCount = 0;
    int m_nByteCount = 0;
    int m_nFunction = MB_READ_HOLDING;
    const uint8_t* m_pData = nullptr;
    uint16_t m_nReceivedLength = 0;
    std::atomic<uint64_t> m_nRequestsSent{0};

    OLineBinding m_Binding;
    // The session the call in progress serves (nullptr: the binding's images
    // and the settings' unit address).
    OUnitSession* m_pServed = nullptr;
    int m_nResponseTimeoutMs = kDefaultResponseTimeoutMs;
    std::atomic<bool> m_bModemLine{false};
    std::bitset<256> m_Answered;
    std::atomic<int> m_bCancel{0};
    int m_nException = 0;
    OByteSource* m_pSource = nullptr;
    int64_t m_nSentMs = 0;      // when the request was written
    int64_t m_nFirstByteMs = 0; // the first reply byte is due by then
    int64_t m_nDeadlineMs = 0;  // the whole reply is due by then
    bool m_bFirstByte = true;   // no reply byte has come yet in this transaction

    OLineResult m_eResult = OLineResult::Ok;
    OLineStats m_Stats;
    std::deque<OPendingRequest> m_Pending; // oldest first
    int m_nTurnaroundMs[256];
    int64_t m_nLastSentMs = 0;
    int64_t m_nLastByteMs = 0;       // when the last byte of any kind came
    int64_t m_nLastReplyMs = 0;      // when the last whole reply (late ones too) ended
    int64_t m_nFirstByteAtMs = -1;   // when this reply's first byte came (-1: none)
    uint8_t m_nReplyUnit = 0;        // the address the reply being collected must carry
    bool m_bNeedQuiet = false;       // a garbled reply: let the line go quiet first
    bool m_bWholeFrame = false;      // the bytes collected made a whole frame of the unit's
    const char* m_pszCheckNote = ""; // why the last reply failed its check
    bool m_bDraining = false;        // collecting replies that came after their time
    OFrameObserver* m_pObserver = nullptr;
    std::vector<uint8_t> m_RxCapture; // every byte read for the reply being collected
    // Tells the observer what the receive just ended with.
    void ReportReceived(OFraming framing, int64_t waitedFromMs, const char* late);

    // Replies to this line's requests may come until then, as the device's
    // file says (0: no file of ours); what an earlier program left.
    OLateReplyFile m_LateFile;
    int64_t m_nFileUntilMs = 0;
    int m_nFileReplies = 0;
    int64_t m_nInheritedUntilMs = 0;
    int m_nInheritedReplies = 0; // 0: not known

protected:
    void NoteDiscarded(const uint8_t* bytes, int count) override;
    void BeforeClose() override { RecordLateReplies(); }
};
