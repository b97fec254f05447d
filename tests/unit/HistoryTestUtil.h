#pragma once
// Shared by the alarm and batch history tests: a progress window that records
// what it was told, and a fixture that puts the master on the line of an
// in-process simulated unit with the virtual clock.
#include "OScriptedInteraction.h"
#include "OTestUnit.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "config/OImages.h"
#include "sim/OSimServer.h"
#include "ui/OProgressDlg.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

// Virtual time with a hook run before each sleep of the thread that made the
// clock (the test's own thread, where the master runs). Once the line is
// known to be silent, waits for input look once and let the time pass
// virtually, without the real moment a live peer would get.
class OHookedClock : public OVirtualClock
{
public:
    void SleepMs(int ms) override
    {
        if (m_pfnBeforeSleep && std::this_thread::get_id() == m_owner)
            m_pfnBeforeSleep();
        OVirtualClock::SleepMs(ms);
    }
    bool WaitReadable(int fd, int timeoutMs) override
    {
        if (!m_bSilentLine)
            return OVirtualClock::WaitReadable(fd, timeoutMs);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0)
            return true;
        if (timeoutMs > 0)
            Advance(timeoutMs);
        return false;
    }
    std::function<void()> m_pfnBeforeSleep;
    std::atomic<bool> m_bSilentLine{false};

private:
    std::thread::id m_owner = std::this_thread::get_id();
};

// What the progress window was told, kept beyond its life.
struct OProgressRecord
{
    int m_nCreated = 0;
    int m_nDestroyed = 0;
    bool m_bShown = false;
    std::string m_strCaption, m_strMessage, m_strOk, m_strCancel;
    int m_nLow = -1, m_nHigh = -1, m_nOkFlags = -1, m_nCancelFlags = -1;
    std::vector<int> m_positions;
};

class ORecordingProgressDlg : public OProgressDlg
{
public:
    explicit ORecordingProgressDlg(OProgressRecord& record) : m_record(record)
    {
        ++m_record.m_nCreated;
    }
    ~ORecordingProgressDlg() override { ++m_record.m_nDestroyed; }
    void SetTexts(const std::string& caption, const std::string& message, const std::string& okText,
                  const std::string& cancelText) override
    {
        m_record.m_strCaption = caption;
        m_record.m_strMessage = message;
        m_record.m_strOk = okText;
        m_record.m_strCancel = cancelText;
    }
    void SetRange(int low, int high, int okFlags, int cancelFlags) override
    {
        m_record.m_nLow = low;
        m_record.m_nHigh = high;
        m_record.m_nOkFlags = okFlags;
        m_record.m_nCancelFlags = cancelFlags;
    }
    void SetPos(int pos) override { m_record.m_positions.push_back(pos); }
    void Show() override { m_record.m_bShown = true; }

private:
    OProgressRecord& m_record;
};

// Installs the recording window for the life of the object.
class OProgressDlgRecorder
{
public:
    OProgressDlgRecorder()
    {
        m_old = SetProgressDlgFactory(
            [this] { return std::make_unique<ORecordingProgressDlg>(m_record); });
    }
    ~OProgressDlgRecorder() { SetProgressDlgFactory(m_old); }
    OProgressRecord m_record;

private:
    std::function<std::unique_ptr<OProgressDlg>()> m_old;
};

// The master on the line of one simulated unit (address 1, ASCII at 19200),
// every wait on a virtual clock, answers from a scripted user.
class OSimLineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGlobals();
        m_pOldClock = SetClock(&m_clock);
        m_pOldUI = SetUI(&m_ui);
        TestLine().Disconnect();
        m_pUnit = &m_server.AddUnit(1);
    }
    void TearDown() override
    {
        TestLine().Disconnect();
        m_server.Stop();
        TestLine().SetDeviceOverride("");
        SetUI(m_pOldUI);
        SetClock(m_pOldClock);
        ResetGlobals();
    }
    static void ResetGlobals()
    {
        TestUnit().Images() = OImages{};
        TestSettings() = OCommSettings{};
        TestUnit().m_nConnState = CONN_OFFLINE;
        TestHost().SetConnState(CONN_OFFLINE);
        g_App.SetAbortCount(0);
        g_App.SetAllowAutoConnect(0);
        TestLine().ForgetPending();
    }
    // Starts serving and opens the line as the program does (ASCII, 7 data
    // bits, odd parity; or RTU, 8 data bits, no parity); the unit is then ONLINE.
    void StartLine(bool bAscii = true)
    {
        OSimServer::OLine line;
        line.m_bAscii = bAscii;
        m_server.SetLine(line);
        TestSettings().m_nModbusType = bAscii ? MODBUS_ASCII : MODBUS_RTU;
        TestSettings().m_nDataBits = bAscii ? 7 : 8;
        TestSettings().m_nParity = bAscii ? OParity::Odd : OParity::None;
        ASSERT_TRUE(m_server.Open());
        ASSERT_TRUE(m_server.Start());
        TestLine().SetDeviceOverride(m_server.DevicePath());
        ASSERT_TRUE(TestLine().EnsureOpen(TestUnit())) << TestLine().LastErrorText();
        TestUnit().m_nConnState = CONN_ONLINE;
    }
    // The message boxes shown so far.
    std::vector<OScriptedInteraction::OShown> Messages() { return m_ui.ShownOfKind("message"); }

    OHookedClock m_clock;
    OScriptedInteraction m_ui;
    OSimServer m_server;
    OSimUnit* m_pUnit = nullptr;
    OClock* m_pOldClock = nullptr;
    OUserInteraction* m_pOldUI = nullptr;
};
