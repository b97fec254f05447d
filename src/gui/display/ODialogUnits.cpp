/*
 * Converts dialog units to pixels from base units, either measured from a font or given directly.
 * All rounding goes through Scale, so X, Y, Rect and Size agree on every edge.
 */
#include "ODialogUnits.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace
{

// du * base / divisor rounded to the nearest pixel, halves away from zero.
int Scale(int du, double base, int divisor)
{
    // Example: du 5, base 7, divisor 4 gives 8.75, which rounds to 9; a result of exactly n.5
    // rounds up.
    return static_cast<int>(std::lround(du * base / divisor));
}

} // namespace

ODialogUnits::ODialogUnits(const QFont& font)
{
    QFontMetrics fm(font);
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = fm.horizontalAdvance(letters);
    // Integer arithmetic that rounds the average over 52 letters: a width of 364 gives 364/26 =
    // 14, then (14+1)/2 = 7. The floor of 1 keeps each position from collapsing to 0.
    m_dBaseX = std::max((width / 26 + 1) / 2, 1);
    // The height has the same floor of 1.
    m_dBaseY = std::max(fm.height(), 1);
}

ODialogUnits::ODialogUnits(int baseX, int baseY) : m_dBaseX(baseX), m_dBaseY(baseY) {}

ODialogUnits ODialogUnits::Scaled(double zoom) const
{
    ODialogUnits units = *this;
    // The bases are doubles, so a zoom of 1.5 on a base of 7 gives 10.5 with no rounding until X
    // or Y.
    units.m_dBaseX *= zoom;
    units.m_dBaseY *= zoom;
    return units;
}

int ODialogUnits::X(int du) const
{
    return Scale(du, m_dBaseX, 4);
}

int ODialogUnits::Y(int du) const
{
    return Scale(du, m_dBaseY, 8);
}

QRect ODialogUnits::Rect(int x, int y, int cx, int cy) const
{
    int left = X(x);
    int top = Y(y);
    // The size is the difference of two mapped edges, not a mapped size. With base 7, X(5) = 9 and
    // X(8) = 14, so a 3-unit-wide control at 5 ends where a control at 8 begins, even though X(3)
    // alone is 5.
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

QSize ODialogUnits::Size(int cx, int cy) const
{
    return QSize(X(cx), Y(cy));
}
