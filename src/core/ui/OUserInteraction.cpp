#include "ui/OUserInteraction.h"

#include <atomic>

namespace
{
class OSilentInteraction : public OUserInteraction
{
public:
    int MessageBox(const std::string&, const std::string&, int flags) override
    {
        switch (flags & MB_TYPEMASK)
        {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDNO;
        case MB_OKCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        default:
            return IDOK;
        }
    }
    OConnectChoice ConnectionFailed(const std::string&, int, bool) override
    {
        return CONNECT_OFFLINE;
    }
};

OSilentInteraction s_silent;
std::atomic<OUserInteraction*> s_pUI{&s_silent};
} // namespace

OUserInteraction& UI() { return *s_pUI.load(); }

OUserInteraction* SetUI(OUserInteraction* ui) { return s_pUI.exchange(ui ? ui : &s_silent); }
