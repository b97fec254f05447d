#pragma once
// The keyboard's Caps Lock, Num Lock and Scroll Lock indicators, where the
// display tells them: an X11 display with the keyboard extension. Elsewhere
// (Wayland, offscreen) nothing is known and the status bar leaves its lock
// panes out rather than show them dark.
#include <array>

class OLockKeys
{
public:
    enum OKey
    {
        CAPS,
        NUM,
        SCROLL,
    };

    // Looks the indicators up on the application's display.
    OLockKeys();

    // Whether the display tells the state of this key's indicator.
    bool Known(OKey key) const { return m_index[key] >= 0; }
    // Whether the key's indicator is lit now (false when not known).
    bool IsOn(OKey key) const;

private:
    void* m_pDisplay = nullptr;             // the X11 display, when there is one
    std::array<int, 3> m_index{-1, -1, -1}; // indicator numbers
};
