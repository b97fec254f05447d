#pragma once
// The modeless progress window of the history retrievals: a caption, a
// message, a bar and two buttons that can be hidden or disabled. The desktop
// program implements it with a dialog; without one installed the core uses a
// silent stand-in, so a retrieval never needs a window.
#include "ui/OUserInteraction.h"

#include <functional>
#include <memory>
#include <string>

// Button flags of SetRange.
enum : int
{
    PROGRESS_BUTTON_HIDE = 0x1,
    PROGRESS_BUTTON_DISABLE = 0x2,
};

class OProgressDlg : public OProgress
{
public:
    // The window goes away with the object.
    ~OProgressDlg() override = default;

    // Window caption and message; the button texts change only when the given
    // text is not empty.
    virtual void SetTexts(const std::string& caption, const std::string& message,
                          const std::string& okText, const std::string& cancelText)
    {
        (void)caption, (void)message, (void)okText, (void)cancelText;
    }
    // Remembers low and high, gives the bar the range 0 .. high - low, and
    // hides (bit 0) or disables (bit 1) each button by its flags.
    virtual void SetRange(int low, int high, int okFlags, int cancelFlags)
    {
        (void)okFlags, (void)cancelFlags;
        m_nLow = low;
        m_nHigh = high;
    }
    void SetRange(int low, int high) override { SetRange(low, high, 0, 0); }
    // Positions run from low to high.
    void SetPos(int pos) override { (void)pos; }

protected:
    // Where a position puts the bar, whose range is 0 .. high - low.
    int BarPos(int pos) const { return pos - m_nLow; }

    int m_nLow = 0;
    int m_nHigh = 0;
};

// Creates the progress window the retrievals show; the silent stand-in when
// no factory is installed or the factory gives nothing.
std::unique_ptr<OProgressDlg> CreateProgressDlg();
// Installs the factory (an empty function restores the stand-in); returns the previous one.
std::function<std::unique_ptr<OProgressDlg>()>
SetProgressDlgFactory(std::function<std::unique_ptr<OProgressDlg>()> factory);
