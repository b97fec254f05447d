#pragma once
// The host of a line a person's program opens (the desktop program's lines,
// vornctl's): a failure goes to the person (the connection-failed dialog
// through the user interaction, from whichever thread the line runs on), a
// scan says its steps in the status text and its find is saved with the
// line's settings, and the waits take the program's Response timeout and
// abort countdown. The line's state outside any unit's call is its own.
#include "comm/OLineHost.h"

#include <atomic>
#include <functional>

class OAppCore;
struct OCommSettings;

class OAppLineHost : public OLineHost
{
public:
    // settings: the line's own, saved as the program's when a scan finds a
    // unit (nullptr: never saved).
    explicit OAppLineHost(OAppCore& app, const OCommSettings* settings = nullptr)
        : m_app(app), m_pSettings(settings)
    {
    }
    void SetSettings(const OCommSettings* settings) { m_pSettings = settings; }
    // Where a scan's find is kept; none: as the program's PC settings. A
    // line the program opened beside its first keeps its own elsewhere.
    void SetSaver(std::function<void(const OCommSettings&)> save) { m_pfnSave = std::move(save); }

    OConnectChoice LineFailed(const OLineFailure& failure) override;
    bool AllowScan() const override;
    void SettingsFound() override;
    void ScanProgress(const std::string& text) override;
    void ScanFailed(const std::string& message) override;
    int AbortCount() const override;
    void ConnectionChanged() override;
    int ResponseTimeoutMs() const override;
    int ConnState() const override { return m_nConnState.load(); }
    void SetConnState(int state) override { m_nConnState = state; }

private:
    OAppCore& m_app;
    const OCommSettings* m_pSettings;
    std::function<void(const OCommSettings&)> m_pfnSave;
    std::atomic<int> m_nConnState{0};
};
