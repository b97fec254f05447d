#pragma once
// The line of the simulated units: a pseudo-terminal (or a descriptor the
// caller owns) on which one or several OSimUnit answer as Modbus slaves, in
// RTU or ASCII, function codes 3 and 16 only. Or a TCP port, as a serial
// device server in raw mode offers its line: the same frames over one
// connection at a time; when that client goes, the next one is accepted.
//
// Like a real line, it answers only at its own baud rate: the speed the
// program set on the pseudo-terminal is checked for every burst of input, and
// input at another speed is thrown away unanswered. (A Linux pseudo-terminal
// keeps the speed but not the data bits or parity, so those cannot be told.)
// Over TCP the speed is the device server's business and is not checked;
// pacing still runs at the line's baud rate.
// Each unit answers only its own address; a request to address 0 is answered
// by the first unit, with its own address, which is how auto-connect learns
// an address. Malformed frames, other addresses and other function codes get
// no reply.
//
// Faults are drawn per reply from one seeded generator, so a seed repeats a
// run exactly: a dropped reply, a slow one, a truncated one, a corrupted byte
// (one flipped bit, which the check always catches), stray leading bytes.
//
// With a modem (SetModem), a Hayes modem stands between the program and the
// units (OSimModem): the units get the line only while a call is up.
//
// The server runs on its own thread (Start/Stop), waiting in poll().
#include "comm/OPseudoTerminal.h"
#include "sim/OSimModem.h"
#include "sim/OSimUnit.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class OSimServer
{
public:
    // The line as the unit sees it.
    struct OLine
    {
        bool m_bAscii = true; // false: RTU
        int m_nBaud = 19200;  // 1200, 2400, 4800, 9600 or 19200
        int m_nParity = -1;   // 0 none, 1 odd, 2 even; -1: odd for ASCII, none for RTU
        bool m_bPace = false; // write each reply byte at the time it takes on the wire
    };
    // Probabilities per reply, 0..1.
    struct OFaults
    {
        double m_fDrop = 0;     // no reply at all
        double m_fSlow = 0;     // the reply waits m_nSlowMs first
        double m_fTruncate = 0; // only a leading part of the reply
        double m_fCorrupt = 0;  // one bit of one byte flipped
        double m_fStray = 0;    // 1..3 noise bytes before the reply
        int m_nSlowMs = 1000;
        uint32_t m_nSeed = 1;
        // Register addresses whose requests the unit refuses with exception
        // 2 (illegal data address): a request whose range holds one of them.
        std::vector<int> m_refused;
    };
    // Counters since Start.
    struct OStats
    {
        uint64_t m_nRequests = 0;    // well-formed requests a unit here answered
        uint64_t m_nReplies = 0;     // replies written (faulty ones included)
        uint64_t m_nIgnored = 0;     // well-formed frames left unanswered
        uint64_t m_nDiscarded = 0;   // bytes thrown away: wrong speed, bad check, garbage
        uint64_t m_nDropped = 0;     // replies dropped on purpose
        uint64_t m_nConnections = 0; // TCP clients accepted
    };

    OSimServer() = default;
    ~OSimServer();
    OSimServer(const OSimServer&) = delete;
    OSimServer& operator=(const OSimServer&) = delete;

    // Settings and units are fixed before Start.
    void SetLine(const OLine& line) { m_Line = line; }
    const OLine& Line() const { return m_Line; }
    void SetFaults(const OFaults& faults) { m_Faults = faults; }
    const OFaults& Faults() const { return m_Faults; }
    // A modem in front of the units (fixed before Start, like the line).
    void SetModem(const OSimModem::OOptions& options) { m_Modem.SetOptions(options); }
    const OSimModem::OOptions& ModemOptions() const { return m_Modem.Options(); }
    // Whether the modem has a call up, and whether the units have the line
    // (the call is up and the modem in data mode); false without a modem.
    bool ModemCallUp() const { return m_bModemCallUp.load(); }
    bool ModemOnline() const { return m_bModemOnline.load(); }
    // Adds a unit (1..247) with its own state; an address already there gives
    // that unit. The unit's configuration reports this line's settings.
    OSimUnit& AddUnit(int address, int firmwareRevision = OSimUnit::kDefaultFirmware);
    OSimUnit* Unit(int address);
    int UnitCount() const { return int(m_Units.size()); }
    // A unit that answers nothing (a unit switched off, a cut drop cable)
    // while its time runs on; may be set while the server runs.
    void SetSilent(int address, bool silent) { m_silent[size_t(address & 0xFF)] = silent; }

    // Creates the pseudo-terminal the program opens as its serial device;
    // false with errno set.
    bool Open();
    // Serves on a descriptor the caller owns (the master side of a
    // pseudo-terminal, a serial device); its speed is checked when it has one.
    void Attach(int fd);
    // Listens on a TCP port of `host` (a numeric address or a name; port 0
    // picks a free one) instead; false with errno set.
    bool Listen(const std::string& host, int port);
    bool IsListening() const { return m_nListenFd >= 0; }
    // The device path to open: the pseudo-terminal's, "tcp://HOST:PORT"
    // when listening ("" when attached to a descriptor).
    const std::string& DevicePath() const
    {
        return IsListening() ? m_strTcpAddress : m_Pty.SlavePath();
    }
    // Closes the current TCP connection (or one made and not yet taken)
    // from this end, as a device server that restarts would; the next
    // client is accepted as usual. Returns once it is closed; false when no
    // client was connected.
    bool DropClient();

    bool Start();
    void Stop();
    bool IsRunning() const { return m_Thread.joinable(); }

    OStats Stats() const;
    // Bytes read from the line and dealt with (answered, ignored or thrown
    // away): a master that wrote as many has every reply it will get on its
    // way.
    uint64_t BytesHandled() const { return m_nBytesHandled.load(); }
    // Bytes the units wrote to the line (their replies).
    uint64_t BytesReplied() const { return m_nBytesReplied.load(); }
    // One line per answered, ignored or refused request; called on the serving thread.
    void SetLog(std::function<void(const std::string&)> fnLog);

    // Bits one character takes on the wire: start, data, parity, stop.
    static int BitsPerCharacter(const OLine& line);
    // 1200 .. 19200 to the index 0..4; -1 for any other rate.
    static int BaudIndex(int baud);

private:
    void Run();
    void Serve();
    bool Accept();
    void CloseClient();
    void CloseListener();
    void AnswerDrop();
    bool SpeedMatches() const;
    void Discard(size_t bytes);
    // Bytes from the program: through the modem when there is one, then to the units.
    void Receive(const uint8_t* data, size_t n);
    void ToUnits(const uint8_t* data, size_t n);
    // The modem's own events that are due; returns the poll timeout they
    // leave (-1: none).
    int ModemTimer();
    void ModemReply(const std::string& text);
    void FeedRtu(const uint8_t* data, size_t n);
    void FeedAscii(const uint8_t* data, size_t n);
    void HandleFrame(const uint8_t* frame, size_t n);
    void Send(int address, std::vector<uint8_t> reply);
    uint32_t Next();
    double Draw();
    bool WaitStop(int64_t ns);
    bool WriteAll(const uint8_t* data, size_t n);
    void Log(const std::string& line);

    OLine m_Line;
    OFaults m_Faults;
    std::vector<std::unique_ptr<OSimUnit>> m_Units;
    std::array<std::atomic<bool>, 256> m_silent{};
    std::atomic<uint64_t> m_nBytesHandled{0};
    std::atomic<uint64_t> m_nBytesReplied{0};
    OSimModem m_Modem;
    std::atomic<bool> m_bModemCallUp{false}, m_bModemOnline{false};
    OPseudoTerminal m_Pty;
    int m_nFd = -1; // the line; over TCP the connected client, -1 while there is none
    int m_nWakeFd = -1;
    int m_nListenFd = -1;
    std::string m_strTcpAddress;
    std::thread m_Thread;

    // DropClient's request to the serving thread and its answer.
    int m_nDropFd = -1;
    std::mutex m_DropMutex;
    std::condition_variable m_DropDone;
    uint64_t m_nDropsAsked = 0, m_nDropsDone = 0;
    bool m_bDropHadClient = false;
    bool m_bServing = false; // the serving thread still looks at requests
    std::mt19937 m_Rng;

    std::vector<uint8_t> m_Rx;  // RTU: bytes of the frame being received
    std::string m_strAsciiRx;   // ASCII: the text from ':' on
    int64_t m_nInputDoneNs = 0; // paced: when the input read so far has arrived on the wire
    int64_t m_nLastInputNs = 0; // when the last bytes for the units came
    std::function<void(const std::string&)> m_fnLog;

    std::atomic<uint64_t> m_nRequests{0}, m_nReplies{0}, m_nIgnored{0}, m_nDiscarded{0},
        m_nDropped{0}, m_nConnections{0};
};
