#include "ODialogUnits.h"

#include <QFont>
#include <QFontMetrics>

namespace
{

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    long long n = static_cast<long long>(a) * b;
    long long q = (2 * (n < 0 ? -n : n) + c) / (2 * c);
    return static_cast<int>(n < 0 ? -q : q);
}

} // namespace

ODialogUnits::ODialogUnits(const QFont& font)
{
    QFontMetrics fm(font);
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = fm.horizontalAdvance(letters);
    m_nBaseX = (width / 26 + 1) / 2;
    m_nBaseY = fm.height();
    if (m_nBaseX < 1)
        m_nBaseX = 1;
    if (m_nBaseY < 1)
        m_nBaseY = 1;
}

ODialogUnits::ODialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}

int ODialogUnits::X(int du) const
{
    return MulDiv(du, m_nBaseX, 4);
}

int ODialogUnits::Y(int du) const
{
    return MulDiv(du, m_nBaseY, 8);
}

QRect ODialogUnits::Rect(int x, int y, int cx, int cy) const
{
    int left = X(x);
    int top = Y(y);
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

QSize ODialogUnits::Size(int cx, int cy) const
{
    return QSize(X(cx), Y(cy));
}
