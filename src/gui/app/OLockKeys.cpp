/*
 * Looks up once, through the X keyboard extension, the indicator bit for Caps, Num and Scroll
 * Lock. IsOn then reads the keyboard's indicator mask and tests that key's bit. Without X11
 * support, without an X display or without the extension, m_pDisplay stays unset and IsOn returns
 * false for every key.
 */
#include "app/OLockKeys.h"

#include <QGuiApplication>

#ifdef VORN_HAVE_X11
#include <X11/XKBlib.h>
// X11's macros would spoil the Qt and standard names that follow.
#undef Bool
#undef None
#undef Status
#endif

namespace
{
// The indicators' names in the keyboard extension.
constexpr const char* kIndicatorNames[] = {"Caps Lock", "Num Lock", "Scroll Lock"};
} // namespace

OLockKeys::OLockKeys()
{
#ifdef VORN_HAVE_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    // major and minor go in as this library's version and are checked by XkbQueryExtension against
    // the server's.
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return;
    m_pDisplay = display;
    for (size_t key = 0; key < m_index.size(); ++key)
    {
        // With True, XInternAtom only looks up an existing name and returns 0 for an unknown one,
        // instead of creating it.
        const Atom name = XInternAtom(display, kIndicatorNames[key], True);
        int index = -1;
        // A key whose indicator is not found keeps its previous m_index entry.
        if (name != 0 &&
            XkbGetNamedIndicator(display, name, &index, nullptr, nullptr, nullptr) != 0)
            m_index[key] = index;
    }
#endif
}

bool OLockKeys::IsOn(OKey key) const
{
#ifdef VORN_HAVE_X11
    unsigned int state = 0;
    // XkbGetIndicatorState returns 0 on success. Its mask has one bit per indicator, at the index
    // found in the constructor.
    if (m_pDisplay && Known(key) &&
        XkbGetIndicatorState(static_cast<Display*>(m_pDisplay), XkbUseCoreKbd, &state) == 0)
        return (state >> m_index[key]) & 1u;
#else
    (void)key;
#endif
    return false;
}
