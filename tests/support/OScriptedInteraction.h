#pragma once
// A user-interaction double for tests: records everything shown and answers
// from queues. With a queue empty it answers Offline, or the box's default.
#include "ui/OUserInteraction.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class OScriptedInteraction : public OUserInteraction
{
public:
    struct OShown
    {
        std::string m_strKind; // "message", "connect", "status", "password", "list"
        std::string m_strText;
        std::string m_strCaption;
        int m_nFlags = 0;          // message box flags
        int m_nLastError = 0;      // connection-failed dialog
        bool m_bAllowAuto = false; // also: "&Continue" shown in a password prompt
    };

    // An answer to the Enter Password dialog: IDOK logs on with the
    // password (the result then depends on the line, as the dialog's does),
    // IDCANCEL gives up, IDCONTINUE continues.
    struct OPasswordAnswer
    {
        int m_nResult = IDCANCEL;
        std::string m_strPassword;
    };

    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                    bool allowAutoConnect) override;
    void SetStatusText(const std::string& text) override;
    int EnterPassword(OUnitSession& unit, const std::string& prompt, bool showContinue) override;
    int ConfirmList(const std::string& text, const std::string& caption,
                    const std::vector<std::string>& columns,
                    const std::vector<std::vector<std::string>>& rows) override;
    void ConnectionStatusChanged() override { ++m_nStatusRefreshes; }

    // Everything shown so far (thread-safe copy).
    std::vector<OShown> Shown() const;
    std::vector<OShown> ShownOfKind(const std::string& kind) const;
    // The rows of the last list shown to confirm.
    std::vector<std::vector<std::string>> LastListRows() const;

    std::deque<int> m_messageAnswers;
    std::deque<OConnectChoice> m_connectAnswers;
    std::deque<OPasswordAnswer> m_passwordAnswers; // empty: Cancel
    std::deque<int> m_listAnswers;                 // empty: OK
    int m_nStatusRefreshes = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<OShown> m_shown;
    std::vector<std::vector<std::string>> m_lastListRows;
};
