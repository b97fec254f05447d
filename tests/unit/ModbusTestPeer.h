#pragma once
// Test helpers for the Modbus master: a scripted peer on the master side of a
// pseudo-terminal, and a virtual clock that lets time pass as soon as that
// peer has nothing more to say.
//
// The peer reads the requests the program writes, decodes them (RTU or
// ASCII, function 3 or 16), records them, and answers with what its handler
// returns. It is serviced by OPeerClock on the program's own thread whenever
// the program waits for input (deterministic: no real time decides whether a
// reply "came in time"), or, for tests on the real clock, by a thread of its
// own (StartThread). Without a handler it answers as a small unit over its
// own images (m_Images, through the register map): only its own address (or
// the broadcast address 0), only in the framings it is told to, and only at
// the line speed it is told to.
#include "OTestUnit.h"
#include "app/OClock.h"
#include "comm/OPseudoTerminal.h"
#include "config/OImages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

struct OPeerRequest
{
    bool m_bAscii = false;
    bool m_bValid = true; // check bytes right
    uint8_t m_nUnit = 0;
    uint8_t m_nFunction = 0;
    int m_nStart = 0;
    int m_nCount = 0;
    int m_nByteCount = 0;        // function 16: the byte-count field
    std::vector<uint8_t> m_Data; // function 16: the data bytes
    std::vector<uint8_t> m_Raw;  // the bytes as received (the text for ASCII)
    speed_t m_nSpeed = 0;        // line speed the program had set
};

struct OPeerReply
{
    std::vector<uint8_t> m_Bytes;
    int m_nGapMs = -1; // >= 0: written byte by byte with this real pause
    // Virtual milliseconds the unit takes before this reply (OPeerClock).
    // Like a real unit, the peer works through requests one at a time: a
    // reply is never written before the previous one.
    int m_nDelayMs = 0;
};

// Returns the reply, or nothing to stay silent.
using OPeerHandler = std::function<std::optional<OPeerReply>(const OPeerRequest&)>;

class OTestPeer
{
public:
    explicit OTestPeer(OPseudoTerminal& pty) : m_pty(pty) {}
    ~OTestPeer() { Stop(); }

    // Answers from now on, serviced by OPeerClock while the program waits.
    void Start() { m_bRunning = true; }
    // Answers from now on, serviced by a thread of its own (real clock).
    void StartThread();
    void Stop();
    bool Running() const { return m_bRunning.load(); }

    // The built-in unit (used when no handler is set).
    int m_nAddress = 1;
    bool m_bAnswerRtu = true;
    bool m_bAnswerAscii = true;
    speed_t m_nRequiredSpeed = 0; // 0: any
    bool m_bLowerCase = false;
    OImages m_Images;
    OPeerHandler m_Handler;

    // What the built-in unit would answer (nothing when it would stay silent).
    std::optional<OPeerReply> UnitReply(const OPeerRequest& request);

    std::vector<OPeerRequest> Requests() const;
    size_t RequestCount() const;
    void ClearRequests();
    // Complete requests taken since construction (ClearRequests keeps it).
    uint64_t FramesHandled() const { return m_nFramesHandled.load(); }

    // ---- servicing (OPeerClock) ----
    // Writes the next part of a pending reply (one byte when it is paced, the
    // rest otherwise); false when no reply is pending.
    bool WriteNextReplyPart();
    // Waits up to realMs for request bytes and takes every complete request.
    void ReadRequests(int realMs);
    // The clock whose time delayed replies are due in (OPeerClock sets itself).
    void SetClock(OClock* clock) { m_pClock = clock; }
    // When the next delayed reply is due (-1: none is waiting).
    int64_t NextDueMs() const;
    // Moves the delayed replies due by nowMs to the replies to write.
    void ReleaseDue(int64_t nowMs);

    // Frame builders: RTU appends the CRC; ASCII adds the LRC, the hex text,
    // ':' and CR LF.
    static std::vector<uint8_t> Rtu(std::vector<uint8_t> body);
    static std::vector<uint8_t> Ascii(std::vector<uint8_t> body, bool lowerCase = false);
    // A function-3 reply body: unit, 3, byte count, data.
    static std::vector<uint8_t> ReadBody(uint8_t unit, const std::vector<uint8_t>& data);

private:
    void Run();
    void TakeFrames();
    void HandleFrame(const std::vector<uint8_t>& raw, bool ascii);

    OPseudoTerminal& m_pty;
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopThread{false};
    std::atomic<uint64_t> m_nFramesHandled{0};
    mutable std::mutex m_mutex;
    std::vector<OPeerRequest> m_requests;
    std::vector<uint8_t> m_pending;    // request bytes not yet a whole frame
    std::vector<uint8_t> m_replyBytes; // reply bytes not yet written
    bool m_bPaced = false;             // the reply goes one byte per wait
    int m_nGapMs = 0;                  // thread mode: real pause between bytes
    OClock* m_pClock = nullptr;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_delayed; // due time, bytes; in order
    int64_t m_nBusyUntilMs = 0; // the unit's last reply is due then
};

// Virtual time. A wait for input returns true as soon as a byte is there;
// meanwhile it services the peer: it takes the requests the program has sent
// (RequestsSent of the framing objects named by SetSentCounter) and writes
// the peer's replies. Only when every request sent has been taken and no
// reply is pending does it let the whole timeout pass virtually and return
// false. No test waits real seconds, and no real timing decides a result.
class OPeerClock : public OClock
{
public:
    explicit OPeerClock(OTestPeer* pPeer = nullptr) : m_pPeer(pPeer)
    {
        if (pPeer)
            pPeer->SetClock(this);
    }
    void SetPeer(OTestPeer* pPeer)
    {
        m_pPeer = pPeer;
        if (pPeer)
            pPeer->SetClock(this);
    }
    // Requests the program has sent that the peer must take: a counter and
    // the value it had when the peer began listening.
    void SetSentCounter(std::function<uint64_t()> sent) { m_pfnSent = std::move(sent); }
    int64_t NowMs() override { return m_nNowMs.load(); }
    void SleepMs(int ms) override;
    bool WaitReadable(int fd, int timeoutMs) override;

private:
    OTestPeer* m_pPeer;
    std::function<uint64_t()> m_pfnSent;
    std::atomic<int64_t> m_nNowMs{1000000};
};

// A progress control that records what it was told.
#include "ui/OUserInteraction.h"
class ORecordingProgress : public OProgress
{
public:
    void SetRange(int low, int high) override
    {
        m_nLow = low;
        m_nHigh = high;
    }
    void SetPos(int pos) override { m_positions.push_back(pos); }
    void Show() override { m_bShown = true; }
    int m_nLow = -1, m_nHigh = -1;
    bool m_bShown = false;
    std::vector<int> m_positions;
};

// Hex text of bytes ("01 03 04 4D"), for readable failures.
std::string HexText(const std::vector<uint8_t>& bytes);

// ---- a fixture for everything that talks through TestLine()
// ------------------------------------------
#include "OScriptedInteraction.h"
#include "app/OAppCore.h"
#include "app/OSettingsStore.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"

#include <gtest/gtest.h>

// The scripted double, with a hook run before each connection-failed answer
// (to change the world between two attempts, as a user would).
class OHookedInteraction : public OScriptedInteraction
{
public:
    OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                    bool allowAutoConnect) override
    {
        if (m_pfnBeforeConnectAnswer)
            m_pfnBeforeConnectAnswer();
        return OScriptedInteraction::ConnectionFailed(message, lastError, allowAutoConnect);
    }
    void SetStatusText(const std::string& text) override
    {
        OScriptedInteraction::SetStatusText(text);
        if (m_pfnOnStatus)
            m_pfnOnStatus(text);
    }
    std::function<void()> m_pfnBeforeConnectAnswer;
    std::function<void(const std::string&)> m_pfnOnStatus;
};

class OModbusFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGlobals();
        g_App.SetSettingsStore(&m_store);
        ASSERT_TRUE(m_pty.Create());
        m_pOldClock = SetClock(&m_clock);
        m_clock.SetPeer(&m_peer);
        ListenFrom(m_peer);
        m_pOldUI = SetUI(&m_ui);
        TestLine().Disconnect();
        TestLine().SetDeviceOverride(m_pty.SlavePath());
        m_ui.m_nStatusRefreshes = 0;
        SetTraceEnabled(true);
        SetTraceListener(
            [this](const std::string& text)
            {
                std::lock_guard<std::mutex> lock(m_traceMutex);
                m_traces.push_back(text);
            });
    }
    void TearDown() override
    {
        TestLine().Disconnect();
        m_peer.Stop();
        TestLine().SetDeviceOverride("");
        SetTraceListener(nullptr);
        SetTraceEnabled(false);
        SetUI(m_pOldUI);
        SetClock(m_pOldClock);
        ResetGlobals();
        g_App.SetSettingsStore(nullptr);
    }
    // The peer must take every request TestLine() sends from now on.
    void ListenFrom(OTestPeer& peer)
    {
        const uint64_t base = TestLine().RequestsSent() - peer.FramesHandled();
        m_clock.SetSentCounter([base] { return TestLine().RequestsSent() - base; });
    }
    static void ResetGlobals()
    {
        TestUnit().Images() = OImages{};
        TestSettings() = OCommSettings{};
        TestUnit().m_nConnState = CONN_OFFLINE;
        TestHost().SetConnState(CONN_OFFLINE);
        g_App.SetAbortCount(0);
        g_App.SetAllowAutoConnect(0);
        TestLine().SetRtsMode(ORtsMode::Toggle);
        TestLine().ForgetPending();
    }
    // The line settings of a framing at 9600 baud for unit 1, opened as the
    // program opens it; the application is then ONLINE.
    void OpenLine(OFraming framing, int unit = 1)
    {
        TestSettings().m_nUnitId = unit;
        TestSettings().m_nModbusType = framing;
        TestSettings().m_nBaudIndex = 3;
        TestSettings().m_nParity = framing == MODBUS_ASCII ? OParity::Odd : OParity::None;
        ASSERT_TRUE(TestLine().EnsureOpen(TestUnit())) << TestLine().LastErrorText();
        TestUnit().m_nConnState = CONN_ONLINE;
    }
    std::vector<std::string> Traces()
    {
        std::lock_guard<std::mutex> lock(m_traceMutex);
        return m_traces;
    }
    int CountTraced(const std::string& text)
    {
        int n = 0;
        for (const std::string& t : Traces())
            n += t == text ? 1 : 0;
        return n;
    }
    bool Traced(const std::string& text) { return CountTraced(text) > 0; }
    // A saved value of section "Com Settings" ("" when never written).
    std::string Stored(const std::string& name)
    {
        return m_store.ReadString("Com Settings", name).value_or("");
    }
    void ClearTraces()
    {
        std::lock_guard<std::mutex> lock(m_traceMutex);
        m_traces.clear();
    }
    // The connection-failed dialogs shown so far.
    std::vector<OScriptedInteraction::OShown> Dialogs() { return m_ui.ShownOfKind("connect"); }

    OPseudoTerminal m_pty;
    OTestPeer m_peer{m_pty};
    OPeerClock m_clock;
    OHookedInteraction m_ui;
    OMemorySettingsStore m_store;
    OClock* m_pOldClock = nullptr;
    OUserInteraction* m_pOldUI = nullptr;
    std::mutex m_traceMutex;
    std::vector<std::string> m_traces;
};
