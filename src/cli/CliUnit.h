#pragma once
// vornctl's connection to a unit: the connection options, the saved PC
// settings they start from, the in-process simulated unit of --demo, and a
// user-interaction stand-in that never waits for anyone.
#include "CliCommon.h"
#include "app/OAppLineHost.h"
#include "comm/OCommSettings.h"
#include "comm/OLineDescription.h"
#include "comm/OUnitSession.h"
#include "ui/OUserInteraction.h"

#include <memory>
#include <string>

class OFrameLog;
class OIniSettingsStore;
class OLine;
class OModbusMaster;
class OSimServer;

// Answers every dialog at once: Offline for a failed connection, the default
// button of a message box. Remembers what it was asked, so a command can say
// in one line why it failed.
class OCliInteraction : public OUserInteraction
{
public:
    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                    bool allowAutoConnect) override;
    void SetStatusText(const std::string& text) override;

    bool m_bVerbose = false;      // echo status texts (auto-connect steps) to stderr
    std::string m_strLastMessage; // the last dialog message, first line
    int m_nLastError = 0;         // errno shown with it
    std::string m_strLastStatus;
};

class OCliSession
{
public:
    OCliSession();
    ~OCliSession();

    // Takes the connection options out of args. Returns kExitSuccess, or the
    // exit status of a usage error (already reported).
    int ParseOptions(OCliArgs& args);
    // Loads the saved settings, applies the options, starts the simulated
    // unit for --demo, points the line at the device and, with --dial, dials
    // the unit. Returns false with a message already printed.
    bool Prepare();
    // Opens the line and proves the unit answers; false with a message.
    bool Connect();
    // One line saying why talking to the unit failed.
    std::string FailureText() const;
    // "ASCII, 19200 baud, 7 data bits, odd parity, unit 1"
    std::string DescribeSettings() const;
    // The unit the command talks to.
    OUnitSession& Unit() { return m_Unit; }
    // The run's line (after Prepare): its settings, its master on a thread
    // of its own.
    OLine& Line() { return *m_pLine; }
    OModbusMaster& Master();
    const OModbusMaster& Master() const;
    OCommSettings& Settings();
    const OCommSettings& Settings() const;
    // Gives the unit the address the line's settings name now: the PC Unit
    // ID in force, or the unit that answered a scan or a request to unit 0.
    void TakeSettingsAddress();

    OCliInteraction m_ui;
    bool m_bDemo = false;
    std::string m_strDevice;
    // --dial NUMBER: reach the unit through a modem, with the saved prefix,
    // suffix and timeout; the call is hung up when the session ends.
    std::string m_strDialNumber;
    // --frames FILE: every frame of the session is logged to FILE.
    std::string m_strFramesPath;

private:
    // The dial-up dialogue; false (with the modem's reply printed) when no
    // call came up.
    bool Dial();
    // Opens the --frames log and hands it the line's frames; false with a
    // message printed.
    bool OpenFrameLog();

    // The run's line: the saved settings with the options applied, and its
    // host (failures answered by m_ui).
    OCommSettings m_Settings;
    OAppLineHost m_Host;
    std::unique_ptr<OLine> m_pLine;
    // The command's unit, reached through the run's line.
    OUnitSession m_Unit;
    std::unique_ptr<OIniSettingsStore> m_pStore;
    std::unique_ptr<OSimServer> m_pSim;
    std::unique_ptr<OFrameLog> m_pFrameLog;
    int m_nUnit = -1;
    int m_nFraming = -1; // 0 RTU, 1 ASCII
    int m_nBaudIndex = -1;
    int m_nParity = -1;
    bool m_bTrace = false;
};

// A password from --password-file FILE or the environment variable
// VORN_PASSWORD; never from the command line, where other processes could
// read it.
class OCliPassword
{
public:
    // Takes --password-file FILE out of args; a --password option is a usage
    // error. Returns kExitSuccess or the (reported) usage error's status.
    int TakeOptions(OCliArgs& args);
    // A password was asked for (file or environment): log on before acting.
    bool Given() const;
    // The password: the file, the environment, else a prompt on the
    // terminal (without echo); false with the reason in error.
    bool Get(std::string& password, std::string& error) const;

private:
    std::string m_strFile;
    bool m_bFile = false;
};

// SIGINT or SIGTERM arrived since a session began (the line was cancelled).
bool Interrupted();

// The options every unit command accepts, for the usage text.
extern const char* const kConnectionOptionsText;
