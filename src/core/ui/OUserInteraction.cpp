/*
 * Holds the process-wide user interface and the fallbacks used when nobody can answer. A silent
 * implementation is installed from the start, so UI() always has a target, and SetUI swaps the
 * pointer atomically.
 */
#include "ui/OUserInteraction.h"

#include <atomic>

namespace
{
class OSilentInteraction : public OUserInteraction
{
public:
    int MessageBox(const std::string&, const std::string&, int flags) override
    {
        return CautiousAnswer(flags);
    }
    OConnectChoice ConnectionFailed(const std::string&, int, bool) override
    {
        return CONNECT_OFFLINE;
    }
};

OSilentInteraction s_silent;
std::atomic<OUserInteraction*> s_pUI{&s_silent};
} // namespace

int CautiousAnswer(int flags)
{
    // Only the button-type bits count: MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 still gives IDNO.
    switch (flags & MB_TYPEMASK)
    {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDNO;
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_SAVESENDDISCARD:
    case MB_SAVEDISCARD:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

OUserInteraction& UI()
{
    return *s_pUI.load();
}

OUserInteraction* SetUI(OUserInteraction* ui)
{
    // Returns the previous interface; null reinstalls the silent one rather than leaving no
    // target.
    return s_pUI.exchange(ui ? ui : &s_silent);
}

int OUserInteraction::ConfirmList(const std::string& text, const std::string& caption,
                                  const std::vector<std::string>&,
                                  const std::vector<std::vector<std::string>>& rows)
{
    std::string all = text;
    for (const std::vector<std::string>& row : rows)
    {
        all += '\n';
        for (size_t i = 0; i < row.size(); ++i)
            all += (i ? "  " : "") + row[i];
    }
    return MessageBox(all, caption, MB_OKCANCEL | MB_ICONQUESTION);
}

int OUserInteraction::EnterPassword(OUnitSession&, const std::string&, bool)
{
    // Nobody to type a password: the prompt is given up.
    return IDCANCEL;
}
