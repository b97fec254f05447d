#pragma once
// A Hayes-compatible modem in front of the simulated units, as a remote site
// is reached by dial-up. It sits between the program and the line:
//
// - Command mode (at the start, after a hang-up and after the escape): lines
//   that begin with "AT" are commands, answered "OK" (verbose result codes,
//   each framed by CR LF). Characters are echoed until "ATE0". "ATD..." dials:
//   after the connect delay the modem answers "CONNECT 9600" and passes every
//   byte on to the units from then on; with a result word configured
//   (BUSY, NO CARRIER, NO ANSWER, NO DIALTONE, ERROR) every dial ends with that
//   word instead and the modem stays in command mode ("ERROR" comes at once,
//   as a modem rejects a command). "ATH" hangs up, "ATO" returns to a call
//   still up, "ATZ" resets; other commands are taken and answered "OK". A
//   command line starts at "AT"; what comes before it is dropped. Any speed is
//   taken (autobaud).
// - Data mode: the bytes go to the units. The escape is a pause of the guard
//   time, "+++" and another pause of the guard time; the modem then answers
//   "OK" in command mode with the call still up.
//
// The modem is a pure state machine over the times it is given; OSimServer
// feeds it and writes its answers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OSimModem
{
public:
    struct OOptions
    {
        bool m_bEnabled = false;
        // "" connects; otherwise the word every dial ends with.
        std::string m_strResult;
        int m_nConnectDelayMs = 1000; // from the dial command to its result
        int m_nGuardMs = 1000;        // the pauses around "+++"
    };

    // The result words --modem-result takes.
    static bool IsResultWord(const std::string& word);

    void SetOptions(const OOptions& options) { m_Options = options; }
    const OOptions& Options() const { return m_Options; }
    bool IsEnabled() const { return m_Options.m_bEnabled; }

    // Bytes from the program at nowMs: whatever goes on to the units is
    // appended to toUnits, whatever the modem answers to toProgram.
    void Feed(const uint8_t* data, size_t n, int64_t nowMs, std::vector<uint8_t>& toUnits,
              std::string& toProgram);
    // The time of the modem's next event of its own (a dial result, the end
    // of the escape's second pause); -1 when none is due.
    int64_t NextEventMs() const;
    // Carries out what is due at nowMs.
    void OnTimer(int64_t nowMs, std::string& toProgram);

    // The units get the line (a call is up and the modem is in data mode).
    bool IsOnline() const { return m_nState == STATE_DATA; }
    // A call is up (in data mode or escaped to command mode).
    bool IsCallUp() const { return m_bCallUp; }
    // Echo of characters in command mode.
    bool IsEcho() const { return m_bEcho; }
    // The line restarts: no call, command mode, echo on.
    void Reset();

    // One line per command received and per event.
    void SetLog(std::function<void(const std::string&)> fnLog) { m_fnLog = std::move(fnLog); }

private:
    enum : int
    {
        STATE_COMMAND = 0,
        STATE_DIALING = 1,
        STATE_DATA = 2,
    };

    void Command(const std::string& line, int64_t nowMs, std::string& toProgram);
    void Result(const char* word, std::string& toProgram);
    void Log(const std::string& line) const;

    OOptions m_Options;
    int m_nState = STATE_COMMAND;
    bool m_bEcho = true;
    bool m_bCallUp = false;
    std::string m_strLine; // the command line being typed
    int64_t m_nDialDueMs = -1;
    // The escape: '+' characters counted after a guard-time pause, and when
    // the pause after the third one ends.
    int m_nPlus = 0;
    int64_t m_nLastByteMs = -1;
    int64_t m_nEscapeDueMs = -1;
    std::function<void(const std::string&)> m_fnLog;
};
