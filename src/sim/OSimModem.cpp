/*
 * Simulates a dial-up modem between the program and the units. Feed takes the program's bytes: in
 * command mode it echoes them and collects "AT" lines for Command, while dialing it drops them,
 * and in data mode it passes them to the units while watching for a "+++" escape framed by
 * guard-time pauses. NextEventMs gives the time the caller should next call OnTimer, which
 * completes a dial or an escape. m_nState decides how each byte is taken, and m_bCallUp survives a
 * return to command mode.
 */
#include "sim/OSimModem.h"

#include <cctype>

namespace
{
constexpr const char* kConnectText = "CONNECT 9600";
// Past this length further characters are dropped, but a carriage return still ends the line.
constexpr size_t kMaxCommandLine = 256;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

bool OSimModem::IsResultWord(const std::string& word)
{
    return word == "BUSY" || word == "NO CARRIER" || word == "NO ANSWER" || word == "NO DIALTONE" ||
           word == "ERROR";
}

void OSimModem::Reset()
{
    // Restores command mode with echo on, no call up, an empty line and no timers pending.
    m_nState = STATE_COMMAND;
    m_bEcho = true;
    m_bCallUp = false;
    m_strLine.clear();
    m_nDialDueMs = -1;
    m_nPlus = 0;
    m_nLastByteMs = -1;
    m_nEscapeDueMs = -1;
}

void OSimModem::Log(const std::string& line) const
{
    if (m_fnLog)
        m_fnLog("modem: " + line);
}

void OSimModem::Result(const char* word, std::string& toProgram)
{
    // Every result is framed by "\r\n" on both sides, as with verbal result codes.
    toProgram += "\r\n";
    toProgram += word;
    toProgram += "\r\n";
    Log(std::string("answered ") + word);
}

void OSimModem::Feed(const uint8_t* data, size_t n, int64_t nowMs, std::vector<uint8_t>& toUnits,
                     std::string& toProgram)
{
    for (size_t i = 0; i < n; ++i)
    {
        const char c = char(data[i]);
        if (m_nState == STATE_DATA)
        {
            // A pause means no byte has come yet, or at least the guard time has passed since the
            // last one.
            const bool pausedBefore =
                m_nLastByteMs < 0 || nowMs - m_nLastByteMs >= m_Options.m_nGuardMs;
            if (c != '+' || m_nEscapeDueMs >= 0)
                m_nPlus = 0; // anything else, or a fourth '+', is plain data
            else if (m_nPlus == 0)
                m_nPlus = pausedBefore ? 1 : 0;
            else if (!pausedBefore)
                ++m_nPlus;
            else
                m_nPlus = 1; // a pause between the '+': this one starts over
            // With a guard of 1000 ms: '+' at 5000 after a pause, then at 5100 and 5200, sets the
            // escape due at 6200. Any byte before 6200, a fourth '+' included, resets this to -1
            // and cancels the escape.
            m_nEscapeDueMs = m_nPlus == 3 ? nowMs + m_Options.m_nGuardMs : -1;
            if (m_nPlus == 3)
                m_nPlus = 0;
            m_nLastByteMs = nowMs;
            // The escape characters reach the far end too, as on a real call.
            toUnits.push_back(data[i]);
            continue;
        }
        // Command-mode bytes also count as activity for the next data-mode pause.
        m_nLastByteMs = nowMs;
        if (m_nState == STATE_DIALING)
            continue; // nothing is taken while the call is being made
        // The echo covers every byte taken here, the carriage return and backspaces included.
        if (m_bEcho)
            toProgram += c;
        if (c == '\r')
        {
            std::string line;
            line.swap(m_strLine);
            // The buffer is emptied before Command runs, so the next line starts clean whatever
            // the command does.
            Command(line, nowMs, toProgram);
        }
        else if (c == '\b' || c == 0x7F)
        {
            if (!m_strLine.empty())
                m_strLine.pop_back();
        }
        else if (c == '\n' || m_strLine.size() >= kMaxCommandLine)
            continue;
        else if (m_strLine.empty())
        {
            // A command line starts at "AT": whatever comes before is dropped.
            if (std::toupper(static_cast<unsigned char>(c)) == 'A')
                m_strLine = c;
        }
        else if (m_strLine.size() == 1 && std::toupper(static_cast<unsigned char>(c)) != 'T')
            m_strLine = std::toupper(static_cast<unsigned char>(c)) == 'A' ? std::string(1, c) : "";
        else
            m_strLine += c;
    }
}

int64_t OSimModem::NextEventMs() const
{
    // -1 means no timer is due in this state.
    if (m_nState == STATE_DIALING)
        return m_nDialDueMs;
    if (m_nState == STATE_DATA)
        return m_nEscapeDueMs;
    return -1;
}

void OSimModem::OnTimer(int64_t nowMs, std::string& toProgram)
{
    if (m_nState == STATE_DIALING && nowMs >= m_nDialDueMs)
    {
        m_nDialDueMs = -1;
        // An empty configured result connects the call; any other word is answered as it is, and
        // the modem returns to command mode.
        if (m_Options.m_strResult.empty())
        {
            m_bCallUp = true;
            m_nState = STATE_DATA;
            m_nLastByteMs = nowMs;
            m_nPlus = 0;
            m_nEscapeDueMs = -1;
            Result(kConnectText, toProgram);
        }
        else
        {
            m_nState = STATE_COMMAND;
            Result(m_Options.m_strResult.c_str(), toProgram);
        }
    }
    else if (m_nState == STATE_DATA && m_nEscapeDueMs >= 0 && nowMs >= m_nEscapeDueMs)
    {
        m_nEscapeDueMs = -1;
        m_nState = STATE_COMMAND;
        m_strLine.clear();
        Log("escape: command mode, the call stays up");
        Result("OK", toProgram);
    }
}

void OSimModem::Command(const std::string& line, int64_t nowMs, std::string& toProgram)
{
    if (line.size() < 2)
        return; // an empty line, or an "A" alone
    Log("AT command \"" + line + "\"");
    // By the filtering in Feed, the line starts with 'A' and then 'T', so only the commands after
    // them are parsed.
    const std::string rest = line.substr(2);
    size_t i = 0;
    auto skipDigits = [&]
    {
        while (i < rest.size() && IsDigit(rest[i]))
            ++i;
    };
    while (i < rest.size())
    {
        const char c = char(std::toupper(static_cast<unsigned char>(rest[i++])));
        switch (c)
        {
        case ' ':
            break;
        case 'D':
            // Dialing with a call already up, or with ERROR as the configured result, answers
            // ERROR at once.
            if (m_bCallUp || m_Options.m_strResult == "ERROR")
            {
                Result("ERROR", toProgram);
                return;
            }
            if (i < rest.size() && (std::toupper(static_cast<unsigned char>(rest[i])) == 'T' ||
                                    std::toupper(static_cast<unsigned char>(rest[i])) == 'P'))
                ++i; // tone or pulse
            Log("dialing \"" + rest.substr(i) + "\"");
            m_nState = STATE_DIALING;
            m_nDialDueMs = nowMs + m_Options.m_nConnectDelayMs;
            // The rest of the line is taken as the number, so commands after D are never run and
            // no OK is given.
            return; // the result comes when the call is made
        case 'E':
            // "E0" turns echo off, while "E", "E1" or any other digit turns it on.
            m_bEcho = !(i < rest.size() && rest[i] == '0');
            skipDigits();
            break;
        case 'H':
            skipDigits();
            if (m_bCallUp)
                Log("hung up");
            // Hanging up leaves the modem in command mode.
            m_bCallUp = false;
            break;
        case 'O':
            skipDigits();
            if (!m_bCallUp)
            {
                Result("NO CARRIER", toProgram);
                return;
            }
            // "O" with a call up goes back to data mode with fresh escape tracking.
            m_nState = STATE_DATA;
            m_nLastByteMs = nowMs;
            m_nPlus = 0;
            m_nEscapeDueMs = -1;
            Result(kConnectText, toProgram);
            return;
        case 'Z':
            skipDigits();
            if (m_bCallUp)
                Log("hung up");
            Reset();
            // Reset clears the last byte time, which is set again here so the next pause is
            // counted from this command.
            m_nLastByteMs = nowMs;
            break;
        // One character after '&' is taken as the command name, then its digits: "&F" or "&C1".
        case '&':
            if (i < rest.size())
                ++i;
            skipDigits();
            break;
        case 'S':
            // For example, "S0=1" skips the register number, the '=' and then the value, and "S7?"
            // skips the number and the '?'.
            skipDigits();
            if (i < rest.size() && (rest[i] == '=' || rest[i] == '?'))
                ++i;
            skipDigits();
            break;
        default:
            // Any other letter is accepted and ignored with its digits; a digit or punctuation
            // mark in a command's place answers ERROR.
            if (!std::isalpha(static_cast<unsigned char>(c)))
            {
                Result("ERROR", toProgram);
                return;
            }
            skipDigits();
            break;
        }
    }
    // One OK answers the whole line, only after every command in it was taken.
    Result("OK", toProgram);
}
