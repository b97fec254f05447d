#pragma once
// Dial-up: a Hayes-compatible modem on a line. The dialogue initialises the
// modem, dials, watches its replies and, on CONNECT, leaves the line to the
// Modbus traffic, which then runs through the modem as over a direct line.
// The call is hung up at exit and when the last online window goes offline
// (the line's IsModemLine() tells that one is up).
//
// Every wait goes through the clock service in slices between which the
// line's host is given its turn (WaitTick: the desktop program keeps its
// window painted). Nothing here shows anything: the outcome is returned.
#include <functional>
#include <string>

class OModbusMaster;
class OSettingsStore;

// The modem's result, by priority (ParseModemResponse).
enum : int
{
    MODEM_NO_RESULT = 0,
    MODEM_ERROR = 1,
    MODEM_CONNECT = 2,
    MODEM_BUSY = 3,
    MODEM_NO_CARRIER = 4,
    MODEM_NO_ANSWER = 5,
    MODEM_NO_DIALTONE = 6,
};

extern const char* const kMsgModemNoTalk;   // "Could not talk to the modem."
extern const char* const kMsgNoConnection;  // "No Connection!"
extern const char* const kDialSetupSection; // "Dial Setup"

// The dial string and timeout, kept in section "Dial Setup".
struct ODialSettings
{
    std::string m_strPrefix = "atdt";
    std::string m_strNumber;
    std::string m_strSuffix;
    int m_nTimeout = 30; // seconds
};
constexpr int kMinDialTimeout = 1;
constexpr int kMaxDialTimeout = 3600;
inline bool IsValidDialTimeout(int seconds)
{
    return seconds >= kMinDialTimeout && seconds <= kMaxDialTimeout;
}
// Missing values take their defaults.
void LoadDialSettings(const OSettingsStore& store, ODialSettings& settings);
void SaveDialSettings(OSettingsStore& store, const ODialSettings& settings);

// The result words found anywhere in the text: NO DIALTONE (6), else NO
// ANSWER (5), else NO CARRIER (4), else BUSY (3), else CONNECT (2), else
// ERROR (1), else 0: no result yet.
int ParseModemResponse(const std::string& text);

// Sets RTS always on, opens the line (EnsureOpen, with its dialog) and writes
// the text one character at a time, 100 ms after each. False when the line
// does not open or a write fails.
bool ModemSend(OModbusMaster& line, const std::string& text);

// Waits 2 s, sends "+++", waits 3 s, sends "ATH\r", waits 1 s; the call is
// then taken as down.
void HangUp(OModbusMaster& line);

// What the dialogue of the Dial button came to.
enum ODialStatus : int
{
    DIAL_NO_MODEM = 0,      // the line did not open or a command could not be written
    DIAL_CONNECTED = 1,     // CONNECT: the line is the unit's
    DIAL_NO_CONNECTION = 2, // any other result, or none before the timeout
};
struct ODialOutcome
{
    ODialStatus m_nStatus = DIAL_NO_MODEM;
    int m_nResponse = MODEM_NO_RESULT; // ParseModemResponse of the reply
    std::string m_strReply;            // what the modem said, as it said it
    std::string m_strMessage;          // the text to show the user at the end
};

// The dialogue of the Dial button: closes the line, initialises the modem,
// dials prefix, number and suffix, and collects the reply until a result
// word or the timeout (showSeconds gets the seconds left before each read,
// and -1 when the wait is over). On CONNECT the rest of the modem's words
// are read away for 3 s and the message is the reply; otherwise the call is
// hung up, the line closed, and the message is the reply followed by "No
// Connection!". A line that does not open or take the commands gives "Could
// not talk to the modem.". Showing the message and logging on are the
// caller's (OAppCore::Dial).
ODialOutcome DialModem(OModbusMaster& line, const ODialSettings& settings,
                       const std::function<void(int)>& showSeconds = nullptr);

// The text shown for a reply: the modem's CR LF as line breaks.
std::string ModemReplyText(const std::string& reply);
