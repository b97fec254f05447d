#pragma once
// A whole desktop program in the test process: the application object with
// an in-memory settings store, the scripted user-interaction double and, when
// asked, simulated units on a pseudo-terminal. Polls run on the test's own
// thread (PollOnce) unless the polling thread is asked for.
#include "OScriptedInteraction.h"
#include "OTestUnit.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/OAppCore.h"
#include "app/OVORNApp.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "config/OImages.h"

#include "OModalWatch.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class OShellRun
{
public:
    OShellRun() { ResetGlobals(); }
    ~OShellRun() { Stop(); }

    // Starts the program; the log-on prompt is counted and accepted by
    // connecting (as a password of the simulated unit would).
    bool Start(OStartOptions options = {})
    {
        options.m_pSettingsStore = options.m_pSettingsStore ? options.m_pSettingsStore : &m_store;
        if (!options.m_bQtInteraction)
            SetUI(&m_ui);
        if (!options.m_fnLogonPrompt)
            options.m_fnLogonPrompt = [this](OUnitSession& unit, const std::string&)
            {
                ++m_nPrompts;
                if (!m_bAcceptLogon)
                    return false;
                if (unit.m_nConnState != CONN_ONLINE)
                    g_App.Connect(unit);
                return unit.m_nConnState == CONN_ONLINE;
            };
        // A first start would choose its line in a dialog: counted instead.
        if (!options.m_fnChooseLineFirst)
            options.m_fnChooseLineFirst = [this]
            {
                ++m_nLineChoices;
                return false;
            };
        options.m_bShowMainFrame = true;
        m_pApp = std::make_unique<OVORNApp>();
        return m_pApp->InitInstance(options);
    }

    void Stop()
    {
        if (!m_pApp)
            return;
        m_pApp->MainFrame()->close();
        m_pApp->ExitInstance();
        m_pApp.reset();
        SetUI(nullptr);
        ResetGlobals();
    }

    static void ResetGlobals()
    {
        g_App.SetClosing(0);
        g_App.OverridePollingRequest(1);
        g_App.OverridePollingAck(1);
        TestUnit().m_nConnState = CONN_OFFLINE;
        g_App.SetConnState(CONN_OFFLINE);
        g_App.SetAutoLogon(1);
        g_App.SetAbortCount(0);
        g_App.SetAllowAutoConnect(0);
        g_Modbus.Disconnect();
        g_Modbus.ForgetPending();
        g_Modbus.SetDeviceOverride(std::string());
        g_CommSettings = OCommSettings();
        TestUnit().Images() = OImages();
    }

    OVORNApp& App() { return *m_pApp; }
    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    CChildFrame* Active() { return m_pApp->ActiveChild(); }
    OVORNDoc* ActiveDoc() { return m_pApp->GetActiveVornDoc(); }

    OMemorySettingsStore m_store;
    OScriptedInteraction m_ui;
    std::unique_ptr<OVORNApp> m_pApp;
    int m_nPrompts = 0;
    int m_nLineChoices = 0;
    bool m_bAcceptLogon = true;
};

// One poll cycle of every document, on this thread.
inline void PollOnce()
{
    const int old = g_App.IsPollingSuspended();
    g_App.OverridePollingRequest(0);
    g_Documents.PollAll();
    g_App.OverridePollingRequest(old);
}

// Runs f on the next modal window once it is up (the caller then opens it).
inline void WhenModal(std::function<void(QWidget*)> f)
{
    (new OModalWatch(std::move(f)))->DeleteWhenDone();
}

// Demonstration options with the given simulated units.
inline OStartOptions DemoOptions(std::vector<int> units = {1})
{
    OStartOptions options;
    options.m_bDemo = true;
    options.m_demoUnits = std::move(units);
    options.m_bQtInteraction = false;
    options.m_bStartPolling = false;
    return options;
}
