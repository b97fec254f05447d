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
        std::string m_strKind; // "message", "connect", "status"
        std::string m_strText;
        std::string m_strCaption;
        int m_nFlags = 0;     // message box flags
        int m_nLastError = 0; // connection-failed dialog
        bool m_bAllowAuto = false;
    };

    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                    bool allowAutoConnect) override;
    void SetStatusText(const std::string& text) override;
    void ConnectionStatusChanged() override { ++m_nStatusRefreshes; }

    // Everything shown so far (thread-safe copy).
    std::vector<OShown> Shown() const;
    std::vector<OShown> ShownOfKind(const std::string& kind) const;

    std::deque<int> m_messageAnswers;
    std::deque<OConnectChoice> m_connectAnswers;
    int m_nStatusRefreshes = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<OShown> m_shown;
};
