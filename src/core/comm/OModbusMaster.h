#pragma once
// The Modbus master: register transactions with retries, the connection
// state; whole categories in blocks; and the connection operations (open,
// verify, auto-connect, disconnect). It owns its serial line. A failure the
// attempts did not cure is reported to the line's host (OLineHost), which
// decides: retry, offline or a scan. The program's line is g_Modbus.
//
// Values move between the wire and a unit session's images through the
// register map; the direction is a parameter of the map's walks, so no
// g_bReading flag exists.
//
// Departures from the documented behaviour, each a mend of a fault:
// - A read range that fails while the line is not connected ends at once,
//   offline, instead of repeating until another thread goes offline (with
//   the line owned by one thread at a time that would never end).
// - A device that vanished (unplugged adapter: EIO, ENODEV, ENXIO) is closed
//   by OSerialPort; the master then clears m_bConnected, still offers the
//   connection-failed dialog for the failure, and reopens the line
//   (EnsureOpen) on Retry.
// - EnsureOpen takes the line parameters afresh for every attempt, so a
//   retry after Auto Connect opens the line the scan found.
// - On Retry (or after Auto Connect) a line that is no longer connected is
//   reopened with EnsureOpen before the next attempts.
// - A request that would not fit the 256-byte send buffer is not sent; the
//   receive buffer holds the longest reply a permitted read can bring
//   (255 data bytes + 5), not 256 bytes.
#include "comm/OModbusFraming.h"
#include "ui/OUserInteraction.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// Messages of the connection-failed dialog (string table numbers).
extern const char* const kMsgPortBusy;      // 61198
extern const char* const kMsgReadFailed;    // 61199
extern const char* const kMsgWriteFailed;   // 61200
extern const char* const kMsgConnectFailed; // 61205
extern const char* const kMsgAutoConnectFailed;
extern const char* const kMsgNoDevice;      // the device path does not exist
extern const char* const kMsgServerRefused; // a tcp:// device server cannot be reached

// One row of the auto-connect table; framing 2 ends the table.
struct OAutoConnectStep
{
    int m_nFraming;   // 0 RTU, 1 ASCII, 2 end
    int m_nBaudIndex; // 4 (19200) down to 0 (1200)
    int m_nDataBits;
    int m_nParity; // 0 none, 1 odd, 2 even
};
extern const OAutoConnectStep kAutoConnectTable[16];

// The block splitting of the group transfers: entries are added
// in table order; a block is complete as soon as its counted bytes exceed the
// limit (210 for reads, 200 for writes), the entry that crossed it included.
class OBlockSplitter
{
public:
    explicit OBlockSplitter(int limit) : m_nLimit(limit) {}
    // Counts an entry: the first one opens the block, every one becomes its last.
    void Add(int address, int size)
    {
        if (m_nFirst < 0)
            m_nFirst = address;
        m_nLast = address;
        m_nBytes += size;
    }
    bool IsFull() const { return m_nBytes > m_nLimit; }
    bool HasOpenBlock() const { return m_nBytes > 0; }
    int Start() const { return m_nFirst; }
    // Addresses from the first to the last entry's address.
    int Count() const { return m_nLast - m_nFirst + 1; }
    int Bytes() const { return m_nBytes; }
    void Reset()
    {
        m_nFirst = -1;
        m_nLast = 0;
        m_nBytes = 0;
    }

private:
    int m_nLimit;
    int m_nFirst = -1;
    int m_nLast = 0;
    int m_nBytes = 0;
};

class OLine;

class OModbusMaster : public OModbusFraming
{
public:
    static constexpr int kAttempts = 4;          // per read or write of a range
    static constexpr int kScratchSize = 2048;    // buffer of a range transfer
    static constexpr int kReadBlockBytes = 210;  // ReadGroup closes a block above this
    static constexpr int kWriteBlockBytes = 200; // WriteGroup closes a block above this
    static constexpr int kFirmwareRegister = 1101;
    // How long a unit not heard from yet gets to answer its first read, from
    // the first request (plus FirstContactSlackMs): a silent line is reported
    // after this, a unit that answers this slowly is still read.
    static constexpr int kFirstContactMs = 3000;
    // Requests a unit not heard from yet gets before it is only listened to.
    static constexpr int kFirstContactRequests = 2;

    // Registers whose writes make the unit act.
    static constexpr int kLogonRegister = 1040;
    static constexpr int kBatchRequestRegister = 5601;
    static constexpr int kAlarmRequestRegister = 5650;
    static constexpr int kResetTotalsRegister = 5700;
    static constexpr int kEndBatchRegister = 5702;
    static constexpr int kEepromRegister = 5803;
    // What shows that they acted: the ticket number, the forward and reverse totals.
    static constexpr int kTicketRegister = 5151;
    static constexpr int kTotalsRegister = 5161;
    // Whether a write of `count` registers from `start` holds one of the
    // command registers above or the clock's (5703-5707).
    static bool IsCommandWrite(int start, int count);

    explicit OModbusMaster(const OLineBinding& binding) : OModbusFraming(binding) {}

    // The line object whose thread carries this master's work (nullptr:
    // none; the caller's thread does). A call below that talks to a unit,
    // made on another thread than the line's, is carried over to the line's
    // thread as interactive work and waited for (OLine::Call).
    void SetLine(OLine* line) { m_pLine = line; }
    OLine* Line() const { return m_pLine; }

    // 1 while the serial line is open with the current settings.
    std::atomic<int> m_bConnected{0};

    // Every call that talks to a unit serves its session for the length of
    // the call: the request goes to the session's address, replies decode
    // into its images (under its lock), byte counts follow its firmware
    // revision, and the outcome sets its connection state. Nothing of the
    // unit is kept on the line.

    // ---- raw transactions: the caller's buffer, no dialog ----
    // One attempt at reading `count` registers from `start`; the data bytes
    // (ByteCountFor(start, count)) are copied to dest. Fails at once for a
    // count outside 1..32766 and without sending for 256 data bytes or more.
    // Nothing is decoded into the session's images.
    bool ReadReg(OUnitSession& unit, int start, uint8_t* dest, int count);
    // Up to four attempts at writing ByteCountFor(start, count) bytes of
    // data; traces "WriteReg: Try = ..." with the remaining-attempts counter.
    // A command write (IsCommandWrite) that got no good acknowledgement is
    // sent again only once it is known that the unit did not act: its late
    // acknowledgement is waited for, and for ending a batch or resetting the
    // totals the ticket number or the totals (read before the first attempt)
    // are compared; when that cannot be told, the write fails unrepeated.
    bool WriteReg(OUnitSession& unit, int start, const uint8_t* data, int count);
    // One variable by the address of the entry containing it (IndexOf):
    // ReadReg over its whole registers (m_nSize / 2). dest must hold the
    // entry's m_nSize bytes. False when no entry contains the address.
    bool ReadVariable(OUnitSession& unit, int address, uint8_t* dest);

    // ---- ranges and groups, between the unit and its session's images ----
    // Reads the range into the images: four attempts, then the dialog
    // (61199) when connected and not aborted; sets the connection state
    // (1 or 0) unless the abort countdown is non-zero.
    bool ReadRegisters(OUnitSession& unit, int start, int count);
    // Writes the range from the images: four attempts, then the dialog
    // (61200) every time until success or Offline; sets the connection state.
    bool WriteRegisters(OUnitSession& unit, int start, int count);
    // The same with data bytes the caller encoded (as many as the register
    // map counts for the range): what is sent never passes through images.
    bool WriteData(OUnitSession& unit, int start, int count, const uint8_t* data);
    // Every register of the categories in `mask`, in blocks of more than
    // 210 (read, supported entries) or 200 (write, every entry) data bytes.
    // The progress position is the entry's table index.
    bool ReadGroup(OUnitSession& unit, int mask, OProgress* pProgress = nullptr);
    // Writing lays every block out as the unit's firmware (the images')
    // expects. `fileRevision` is the firmware revision the configuration was
    // made with: an entry the unit has and that revision lacks is not sent;
    // the block ends before it, so the unit keeps its own value. The default
    // sends every entry the unit has.
    bool WriteGroup(OUnitSession& unit, int mask, OProgress* pProgress = nullptr,
                    int fileRevision = INT16_MAX);

    // ---- connection ----
    // Opens the line with its settings unless connected; on failure reports
    // to the host (61198) until it opens or the host chooses Offline, which
    // takes the unit (without one, the line) offline.
    bool EnsureOpen(OUnitSession& unit);
    bool EnsureOpen();
    // Proves that the unit answers by reading the firmware revision (1101);
    // sets the connection state. Returns whether the read succeeded.
    bool VerifyConnection(OUnitSession& unit);
    // Searches the 15 framings and speeds with unit ID 0; stores and saves
    // the settings that answered. Returns whether a unit was found. Behind a
    // device server (tcp://) only the three framings are tried, on one
    // connection. A device that cannot be opened ends the scan at once.
    bool AutoConnect();
    // Why the last scan ended without a unit when it was not for want of an
    // answer ("cannot open /dev/ttyUSB0: ..."); "" otherwise.
    const std::string& ScanFailure() const { return m_strScanFailure; }
    // Closes the line, clears m_bConnected, goes offline, repaints the
    // connection pane and sets RTS back to toggle.
    void Disconnect();
    // Closing the line through the base class also takes it offline.
    void Close() override { Disconnect(); }

    // Reports the failure to the host with `message`, the port's last error
    // code and whether a scan may be offered (the desktop program shows the
    // connection-failed dialog), and carries out its choice: Offline
    // disconnects; a scan disconnects, scans, tells the host what was found
    // (it keeps the settings), and then counts as Retry.
    // Returns CONNECT_OFFLINE or CONNECT_RETRY. A line the user cancelled (or
    // a signal) is not reported: Offline.
    OConnectChoice ConnectionFailed(const char* message);

private:
    class OServing;
    // The calls above for the session being served (Served()).
    bool ReadReg(int start, uint8_t* dest, int count);
    bool WriteReg(int start, const uint8_t* data, int count);
    bool ReadVariable(int address, uint8_t* dest);
    bool ReadRegisters(int start, int count);
    bool WriteRegisters(int start, int count);
    bool WriteData(int start, int count, const uint8_t* data);
    bool ReadGroup(int mask, OProgress* pProgress);
    bool WriteGroup(int mask, OProgress* pProgress, int fileRevision);
    bool VerifyConnection();
    // Auto Connect's search itself, for a probe session of unit 0; the
    // settings take the address of the unit that answered when `takeAddress`.
    bool Scan(bool takeAddress);
    // The connection state of the unit served: the session's, else the line's.
    int UnitConnState() const;
    void SetUnitConnState(int state);
    // The served session's lock.
    std::unique_lock<std::mutex> LockImages() const;

    // Did the unit act on a command write that was not acknowledged?
    enum class OActed
    {
        Yes,
        No,
        Unknown,
    };
    // The register read before a command write, to tell afterwards whether
    // the unit acted (address 0: a command that may be repeated).
    struct OCommandWatch
    {
        int m_nAddress = 0;
        int m_nRegisters = 0;
        bool m_bKnown = false;
        uint8_t m_Before[8] = {};
    };
    OCommandWatch WatchFor(int start, int count);
    OActed ConfirmCommand(const OCommandWatch& watch);
    // Copies the data bytes of a read reply to dest (may be nullptr).
    void TakeReadData(uint8_t* dest) const;
    // The request's way to the unit and the first byte's way back.
    int FirstContactSlackMs() const { return FirstByteWaitMs() - ResponseTimeout() + 50; }

    // Opens the port with the settings' port and stop bits and the given
    // speed, data bits and parity; applies the response timeout.
    bool OpenLine(int baud, int dataBits, OParity parity);
    // The dialog's message when the port did not open: a missing device, a
    // device server that cannot be reached, or a busy port.
    const char* OpenFailureMessage() const;
    // The dialog's message: a refusal by the unit says so in its first line.
    std::string FailureMessage(const char* message) const;
    // A transaction found the line closed under it (a vanished device):
    // treat it as disconnected so the next EnsureOpen reopens it.
    void CheckLineLost();
    // After Retry: reopen a line that is no longer connected. False when the
    // user chose Offline instead.
    bool ReopenForRetry();

    // Whether a call must be carried over to the line's thread.
    bool OffLineThread() const;

    bool m_bLineLost = false;
    std::string m_strScanFailure;
    OLine* m_pLine = nullptr;
};

// The program's one line: its settings are g_CommSettings, its host g_App.
OLineBinding ProgramLineBinding();
extern OModbusMaster g_Modbus;
