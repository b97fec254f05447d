#pragma once
// A line as a person names it to open a unit on it: the device (a path or
// tcp://HOST:PORT), its framing, speed and parity, and the unit's address.
// The desktop program keeps the recent ones in its settings ("Recent
// Lines"), and takes the same words on its command line as vornctl.
#include "comm/OCommSettings.h"

#include <optional>
#include <string>
#include <vector>

class OSettingsStore;

struct OLineChoice
{
    std::string m_strDevice;
    // Framing, baud, parity and data bits of the line; m_nUnitId the unit.
    OCommSettings m_settings;

    bool operator==(const OLineChoice&) const = default;
};

// How many recent lines are kept.
constexpr int kRecentLines = 8;

// The stored form: "DEVICE|ASCII|19200|odd|3" (framing, baud, parity, unit).
std::string FormatLineChoice(const OLineChoice& choice);
// None when the text is not a stored line (a hand-edited value).
std::optional<OLineChoice> ParseLineChoice(const std::string& text);
// "/dev/ttyUSB0: ASCII, 19200 baud, 7 data bits, odd parity, unit 3"
std::string DescribeLineChoice(const OLineChoice& choice);

// The recent lines, the newest first; values that cannot be read are left out.
std::vector<OLineChoice> LoadRecentLines(const OSettingsStore& store);
// Puts a line first; the same device and unit are kept once, the oldest go
// beyond kRecentLines.
void RememberLine(OSettingsStore& store, const OLineChoice& choice);

// The option words vornctl and vorn-mmi share: a baud rate's index
// (1200..19200 as 0..4; -1 for another rate) and "none", "odd", "even".
int BaudIndexOf(int baud);
std::optional<OParity> ParityFromWord(const std::string& word);
