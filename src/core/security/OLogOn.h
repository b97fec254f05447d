#pragma once
// Logging on to the unit: the typed password goes to the password-entry
// register (1040) and the unit answers with a new password mask (5111).
#include <cstdint>
#include <string>
#include <vector>

// "Access: " and the granted levels by name ("Access: none" for 0); more than
// half of them as "all levels" and those missing ("all levels but
// Supervisor"), so that the status bar holds the text.
std::string AccessText(uint16_t mask);

class OUnitSession;

// The bytes the unit takes for a typed text at a six-character password
// variable (the log-on register 1040 or a level's password): at most the
// text's first six characters, as the register map encodes the field.
std::vector<uint8_t> PasswordBytes(int address, const std::string& text);
// Sends a log-on (or the log-off) word to the unit the line talks to (its
// settings' address). The
// text goes from here to the wire as bytes: it is never kept in an image,
// so no saved file or copy can carry it.
bool SendLogOnWord(OUnitSession& unit, const std::string& text);

// What the password dialog says of a password the unit did not accept.
extern const char* const kMsgPasswordNotAccepted;

// What a log-on came to.
enum class OLogOnResult
{
    Offline,     // the program is not online afterwards
    Accepted,    // online, and the unit grants a level (or its mask was not read)
    NotAccepted, // the mask read back grants no level: not one of the unit's passwords
};

// Connects once when the program is not online; then, with polling paused,
// writes the password (at most 6 characters) and re-reads the mask. The
// unit answers a wrong password with a mask that grants nothing, not with an
// error: that is NotAccepted. The status text tells the granted levels after
// every answered log-on.
OLogOnResult TryLogOn(OUnitSession& unit, const std::string& password);
// The same; whether the program is online afterwards.
bool LogOn(OUnitSession& unit, const std::string& password);

// "unit 1 on /dev/ttyUSB0": whom a log-on to `unit` goes to.
std::string LogOnTarget(const OUnitSession& unit);
