/*
 * Each prompt method records what it was asked to show in m_shown under the mutex, then returns
 * the answer at the front of its own queue, or a fixed default when that queue is empty. Shown and
 * ShownOfKind return copies, so a test can inspect them while other threads are still prompting.
 * EnterPassword holds the lock only to record and dequeue, and logs on after releasing it.
 */
#include "OScriptedInteraction.h"
#include "comm/OUnitSession.h"
#include "security/OLogOn.h"

int OScriptedInteraction::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({"message", text, caption, flags, 0, false});
    if (!m_messageAnswers.empty())
    {
        // A queued answer is returned as it stands, whatever buttons the flags ask for.
        int answer = m_messageAnswers.front();
        m_messageAnswers.pop_front();
        return answer;
    }
    // With no queued answer, a yes/no box returns its default button (MB_YESNO | MB_DEFBUTTON2
    // gives IDNO), a save/discard box returns IDDISCARD, and any other box returns IDOK.
    switch (flags & MB_TYPEMASK)
    {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return (flags & MB_DEFBUTTON2) ? IDNO : IDYES;
    case MB_SAVESENDDISCARD:
    case MB_SAVEDISCARD:
        return IDDISCARD;
    default:
        return IDOK;
    }
}

OConnectChoice OScriptedInteraction::ConnectionFailed(const std::string& message, int lastError,
                                                      bool allowAutoConnect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({"connect", message, "Connection Failed", 0, lastError, allowAutoConnect});
    if (!m_connectAnswers.empty())
    {
        OConnectChoice answer = m_connectAnswers.front();
        m_connectAnswers.pop_front();
        return answer;
    }
    // An empty queue chooses to stay offline.
    return CONNECT_OFFLINE;
}

void OScriptedInteraction::SetStatusText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({"status", text, "", 0, 0, false});
}

std::vector<OScriptedInteraction::OShown> OScriptedInteraction::Shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

std::vector<OScriptedInteraction::OShown>
OScriptedInteraction::ShownOfKind(const std::string& kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<OShown> out;
    for (const OShown& s : m_shown)
        if (s.m_strKind == kind)
            out.push_back(s);
    return out;
}

int OScriptedInteraction::ConfirmList(const std::string& text, const std::string& caption,
                                      const std::vector<std::string>&,
                                      const std::vector<std::vector<std::string>>& rows)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({"list", text, caption, MB_OKCANCEL, 0, false});
    // Only the most recent list's rows are kept; each call overwrites them.
    m_lastListRows = rows;
    if (m_listAnswers.empty())
        return IDOK;
    const int answer = m_listAnswers.front();
    m_listAnswers.pop_front();
    return answer;
}

std::vector<std::vector<std::string>> OScriptedInteraction::LastListRows() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastListRows;
}

int OScriptedInteraction::EnterPassword(OUnitSession& unit, const std::string& prompt,
                                        bool showContinue)
{
    // A default answer is IDCANCEL, so an empty queue cancels the prompt.
    OPasswordAnswer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back({"password", prompt, "Enter Password", 0, 0, showContinue});
        if (!m_passwordAnswers.empty())
        {
            answer = m_passwordAnswers.front();
            m_passwordAnswers.pop_front();
        }
    }
    // Continue is honoured only when the prompt offered it; otherwise it counts as Cancel.
    if (answer.m_nResult == IDCONTINUE)
        return showContinue ? IDCONTINUE : IDCANCEL;
    if (answer.m_nResult != IDOK)
        return IDCANCEL;
    // The line is used outside the lock: a log-on may raise other prompts.
    return LogOn(unit, answer.m_strPassword) ? IDOK : IDCANCEL;
}
