#pragma once
// What a line asks of the program above it. The line itself shows no window,
// saves no settings and runs no event loop: it reports what happened and the
// host decides (the desktop program asks the user, vornctl says why and
// stops, a service logs and carries on).
#include <string>

// What the host decides after a failure the line could not cure itself.
enum OConnectChoice : int
{
    CONNECT_RETRY = 0,
    CONNECT_OFFLINE = 2,
    CONNECT_AUTO = 3,
};

class OModbusMaster;

// A failure as the line reports it.
struct OLineFailure
{
    std::string m_strMessage;   // what failed and why, in the program's words
    int m_nLastError = 0;       // the port's errno (0 for a refusal by the unit)
    bool m_bAllowAuto = false;  // whether scanning for the unit may be offered
    std::string m_strErrorText; // the error code's text, as the device words it
    std::string m_strLine;      // the line: device, framing, speed, unit
    // The line itself, waiting for the answer: a host may change its
    // settings or device before it answers Retry (the line then opens
    // again with them).
    OModbusMaster* m_pLine = nullptr;
};

class OLineHost
{
public:
    virtual ~OLineHost() = default;

    // A transaction or an open failed after its attempts: retry, go offline
    // or scan for the unit and then retry.
    virtual OConnectChoice LineFailed(const OLineFailure& failure) = 0;
    // Whether a failure may offer the scan.
    virtual bool AllowScan() const { return false; }
    // The scan found a unit; the line's settings now hold what answered.
    virtual void SettingsFound() {}
    // The scan is trying the settings in `text` ("" when it ends).
    virtual void ScanProgress(const std::string& text) { (void)text; }
    // The scan found nothing; `message` says so (and why, when known).
    virtual void ScanFailed(const std::string& message) { (void)message; }
    // Called between slices of every wait for the unit.
    virtual void WaitTick() {}
    // Non-zero while the user asked the line to give up (a click).
    virtual int AbortCount() const { return 0; }
    // The line opened or closed.
    virtual void ConnectionChanged() {}
    // The first-byte wait a unit not heard from yet gets, in milliseconds.
    virtual int ResponseTimeoutMs() const = 0;
    // The line's state outside any unit's call (CONN_...): an open that
    // failed, a scan no unit's call asked for.
    virtual int ConnState() const = 0;
    virtual void SetConnState(int state) = 0;
};
