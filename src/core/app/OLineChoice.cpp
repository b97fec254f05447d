/*
 * Turns a chosen serial line into one text, "device|framing|baud|parity|unit", and back again. It
 * also keeps a most-recent-first list of such texts in the settings section "Recent Lines", as
 * entries Line1, Line2 and so on. RememberLine reads the list through LoadRecentLines, moves the
 * new choice to the front and rewrites every slot.
 */
#include "app/OLineChoice.h"
#include "app/OSettingsStore.h"
#include "app/StrUtil.h"
#include "comm/OLineDescription.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace
{
const char* const kRecentSection = "Recent Lines";

std::string EntryName(int i)
{
    return StrPrintf("Line%d", i + 1);
}

// Empty fields are kept: "a||b" gives three parts and "" gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The whole text must be a decimal number in [lo, hi]. Trailing characters, an empty text or an
// overflow (errno set by strtol) are refused.
bool ParseNumber(const std::string& text, int lo, int hi, int& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}
} // namespace

// Only the first five baud indexes are searched. Any other rate gives -1.
int BaudIndexOf(int baud)
{
    for (int i = 0; i < 5; ++i)
        if (BaudFromIndex(i) == baud)
            return i;
    return -1;
}

std::optional<OParity> ParityFromWord(const std::string& word)
{
    for (OParity parity : {OParity::None, OParity::Odd, OParity::Even})
        if (word == ParityWord(parity))
            return parity;
    return std::nullopt;
}

std::string FormatLineChoice(const OLineChoice& choice)
{
    const OCommSettings& s = choice.m_settings;
    return StrPrintf("%s|%s|%d|%s|%d", choice.m_strDevice.c_str(), FramingWord(s.m_nModbusType),
                     BaudFromIndex(s.m_nBaudIndex), ParityWord(s.m_nParity), s.m_nUnitId);
}

std::optional<OLineChoice> ParseLineChoice(const std::string& text)
{
    // The device may hold a '|' of its own: the four fields are the last ones.
    std::vector<std::string> parts = Split(text, '|');
    if (parts.size() < 5)
        return std::nullopt;
    OLineChoice choice;
    const size_t n = parts.size();
    // With six parts, the first two, joined again by '|', form the device.
    for (size_t i = 0; i + 4 < n; ++i)
        choice.m_strDevice += (i > 0 ? "|" : "") + parts[i];
    if (choice.m_strDevice.empty())
        return std::nullopt;
    OCommSettings& s = choice.m_settings;
    OFraming framing = OFraming::Ascii;
    if (parts[n - 4] == FramingWord(OFraming::Rtu))
        framing = OFraming::Rtu;
    else if (parts[n - 4] != FramingWord(OFraming::Ascii))
        return std::nullopt;
    int baud = 0;
    // A well-formed number is still refused unless it is one of the rates BaudIndexOf knows.
    if (!ParseNumber(parts[n - 3], 1, 1000000, baud) || BaudIndexOf(baud) < 0)
        return std::nullopt;
    const std::optional<OParity> parity = ParityFromWord(parts[n - 2]);
    if (!parity || !ParseNumber(parts[n - 1], 0, 255, s.m_nUnitId))
        return std::nullopt;
    s.m_nBaudIndex = BaudIndexOf(baud);
    s.m_nParity = *parity;
    // For ASCII framing the parsed parity is put back after the framing defaults. For RTU, the
    // parity is whatever ApplyFramingDefaults leaves.
    ApplyFramingDefaults(s, framing);
    if (framing == OFraming::Ascii)
        s.m_nParity = *parity;
    return choice;
}

std::string DescribeLineChoice(const OLineChoice& choice)
{
    return choice.m_strDevice + ": " + DescribeLineSettings(choice.m_settings);
}

// Slots that are missing, empty or do not parse are skipped, so later entries move up and the list
// can be shorter than kRecentLines.
std::vector<OLineChoice> LoadRecentLines(const OSettingsStore& store)
{
    std::vector<OLineChoice> lines;
    for (int i = 0; i < kRecentLines; ++i)
        if (const auto text = store.ReadString(kRecentSection, EntryName(i));
            text && !text->empty())
            if (std::optional<OLineChoice> choice = ParseLineChoice(*text))
                lines.push_back(std::move(*choice));
    return lines;
}

void RememberLine(OSettingsStore& store, const OLineChoice& choice)
{
    std::vector<OLineChoice> lines = LoadRecentLines(store);
    // An entry with the same device and unit id is dropped first. So a choice differing only in
    // framing, baud or parity replaces the old entry instead of adding a second one.
    std::erase_if(lines,
                  [&](const OLineChoice& old)
                  {
                      return old.m_strDevice == choice.m_strDevice &&
                             old.m_settings.m_nUnitId == choice.m_settings.m_nUnitId;
                  });
    lines.insert(lines.begin(), choice);
    // Only the first kRecentLines entries are written, so the oldest falls off a full list. A slot
    // past the list is blanked only if it exists, and LoadRecentLines skips blanks.
    for (int i = 0; i < kRecentLines; ++i)
        if (i < int(lines.size()))
            store.WriteString(kRecentSection, EntryName(i), FormatLineChoice(lines[size_t(i)]));
        else if (store.ReadString(kRecentSection, EntryName(i)))
            store.WriteString(kRecentSection, EntryName(i), std::string());
}
