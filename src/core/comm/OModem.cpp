#include "comm/OModem.h"
#include "app/OClock.h"
#include "app/OSettingsStore.h"
#include "app/Trace.h"
#include "comm/OLineHost.h"
#include "comm/OModbusMaster.h"
#include "ui/OUserInteraction.h"

#include <algorithm>
#include <cstdint>

const char* const kMsgModemNoTalk = "Could not talk to the modem.";
const char* const kMsgNoConnection = "No Connection!";
const char* const kDialSetupSection = "Dial Setup";

namespace
{
constexpr int kCharacterPauseMs = 100;
constexpr int kSliceMs = 100;
constexpr int kReplyChunk = 80;
constexpr int kDrainAfterConnectMs = 3000;

// A wait of the dialogue: in slices, the user interface serviced between them.
void ModemPause(OModbusMaster& line, int ms)
{
    OClock& clock = Clock();
    const int64_t end = clock.NowMs() + ms;
    for (int64_t now = clock.NowMs(); now < end; now = clock.NowMs())
    {
        clock.SleepMs(static_cast<int>(std::min<int64_t>(kSliceMs, end - now)));
        line.Host().WaitTick();
    }
}

// Reads what the modem has sent (up to 80 bytes, each read ending after the
// port's read timeout) onto the reply. NUL bytes are line noise, not text.
void ReadReply(OModbusMaster& line, std::string& reply)
{
    uint8_t buffer[kReplyChunk];
    const int n = line.Read(kReplyChunk, buffer);
    for (int i = 0; i < n; ++i)
        if (buffer[i] != 0)
            reply += static_cast<char>(buffer[i]);
}

void CallDown(OModbusMaster& line)
{
    line.SetModemLine(false);
}
} // namespace

void LoadDialSettings(const OSettingsStore& store, ODialSettings& settings)
{
    const ODialSettings defaults;
    settings.m_strPrefix =
        store.ReadString(kDialSetupSection, "Prefix").value_or(defaults.m_strPrefix);
    settings.m_strNumber =
        store.ReadString(kDialSetupSection, "Number").value_or(defaults.m_strNumber);
    settings.m_strSuffix =
        store.ReadString(kDialSetupSection, "Suffix").value_or(defaults.m_strSuffix);
    settings.m_nTimeout = store.GetProfileInt(kDialSetupSection, "Timeout", defaults.m_nTimeout);
}

void SaveDialSettings(OSettingsStore& store, const ODialSettings& settings)
{
    store.WriteString(kDialSetupSection, "Prefix", settings.m_strPrefix);
    store.WriteString(kDialSetupSection, "Number", settings.m_strNumber);
    store.WriteString(kDialSetupSection, "Suffix", settings.m_strSuffix);
    store.WriteProfileInt(kDialSetupSection, "Timeout", settings.m_nTimeout);
}

int ParseModemResponse(const std::string& text)
{
    static const struct
    {
        const char* m_pszWord;
        int m_nResult;
    } kWords[] = {
        {"NO DIALTONE", MODEM_NO_DIALTONE}, {"NO ANSWER", MODEM_NO_ANSWER},
        {"NO CARRIER", MODEM_NO_CARRIER},   {"BUSY", MODEM_BUSY},
        {"CONNECT", MODEM_CONNECT},         {"ERROR", MODEM_ERROR},
    };
    for (const auto& w : kWords)
        if (text.find(w.m_pszWord) != std::string::npos)
            return w.m_nResult;
    return MODEM_NO_RESULT;
}

bool ModemSend(OModbusMaster& line, const std::string& text)
{
    line.SetRtsMode(ORtsMode::On);
    if (!line.EnsureOpen())
        return false;
    for (char c : text)
    {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (!line.Write(&byte, 1))
        {
            Trace("Modem: cannot write to the line\n");
            return false;
        }
        ModemPause(line, kCharacterPauseMs);
    }
    return true;
}

void HangUp(OModbusMaster& line)
{
    Trace("Modem: hanging up\n");
    ModemPause(line, 2000);
    ModemSend(line, "+++");
    ModemPause(line, 3000);
    ModemSend(line, "ATH\r");
    ModemPause(line, 1000);
    CallDown(line);
}

std::string ModemReplyText(const std::string& reply)
{
    std::string text;
    for (size_t i = 0; i < reply.size(); ++i)
    {
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n')
            continue; // CR LF is one line break
        text += reply[i] == '\r' ? '\n' : reply[i];
    }
    return text;
}

ODialOutcome DialModem(OModbusMaster& line, const ODialSettings& settings,
                       const std::function<void(int)>& showSeconds)
{
    ODialOutcome outcome;
    auto show = [&](int seconds)
    {
        if (showSeconds)
            showSeconds(seconds);
    };
    bool sent = true;
    {
        OWaitCursor wait;
        // The 5-second byte waits of a dial-up line from the first byte on.
        line.SetModemLine(true);
        line.Disconnect();
        ModemPause(line, 3000);

        // Each text, then its pause; a step runs only while every send
        // before it succeeded (an empty text still opens the line).
        const struct
        {
            std::string m_strText;
            int m_nPauseMs;
        } steps[] = {
            {"\r", 1000},
            {"ate0", 0},
            {"\r", 1000},
            {"at&r1", 0},
            {"\r", 1000},
            {settings.m_strPrefix, 1000},
            {settings.m_strNumber, 0},
            {settings.m_strSuffix, 0},
            {"\r", 1000},
        };
        for (const auto& step : steps)
        {
            if (line.IsCancelled() || !ModemSend(line, step.m_strText))
            {
                sent = false;
                break;
            }
            ModemPause(line, step.m_nPauseMs);
        }
        if (sent)
        {
            ModemPause(line, 1000);
            // The reply until a result word or the timeout. A result in the
            // read that ends past the timeout still counts: the test for a
            // result comes first.
            const int64_t startSeconds = Clock().NowMs() / 1000;
            for (;;)
            {
                const int64_t elapsed = Clock().NowMs() / 1000 - startSeconds;
                show(static_cast<int>(std::max<int64_t>(0, settings.m_nTimeout - elapsed)));
                ReadReply(line, outcome.m_strReply);
                outcome.m_nResponse = ParseModemResponse(outcome.m_strReply);
                if (outcome.m_nResponse != MODEM_NO_RESULT)
                    break;
                if (Clock().NowMs() / 1000 - startSeconds >= settings.m_nTimeout)
                    break;
                // A line that went away, or a stop asked for, ends the wait.
                if (!line.IsOpen() || line.IsCancelled())
                    break;
                line.Host().WaitTick();
            }
            show(-1);
            Trace("Modem: reply %d\n", outcome.m_nResponse);
        }
        if (sent && outcome.m_nResponse == MODEM_CONNECT)
        {
            // What follows CONNECT (the rest of its line) is not the unit's.
            const int64_t end = Clock().NowMs() + kDrainAfterConnectMs;
            std::string rest;
            for (int64_t now = Clock().NowMs(); now < end; now = Clock().NowMs())
            {
                if (!line.IsOpen())
                {
                    ModemPause(line, static_cast<int>(end - now));
                    break;
                }
                ReadReply(line, rest);
                line.Host().WaitTick();
            }
        }
        else if (sent)
        {
            HangUp(line);
            line.Disconnect();
        }
    }

    if (!sent)
    {
        CallDown(line);
        outcome.m_nStatus = DIAL_NO_MODEM;
        outcome.m_strMessage = kMsgModemNoTalk;
        return outcome;
    }
    if (outcome.m_nResponse == MODEM_CONNECT)
    {
        outcome.m_nStatus = DIAL_CONNECTED;
        outcome.m_strMessage = ModemReplyText(outcome.m_strReply);
        return outcome;
    }
    outcome.m_nStatus = DIAL_NO_CONNECTION;
    outcome.m_strMessage =
        ModemReplyText(outcome.m_strReply + "\r\n\r\n" + std::string(kMsgNoConnection));
    return outcome;
}
