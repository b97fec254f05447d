/*
 * Picks the report body font by measuring glyph advances rather than trusting the font's
 * fixed-pitch flag. The given font is tried first, then the generic monospace family at the same
 * size, and failing both the system fixed font is used as it is.
 */
#include "OFixedPitchFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

bool IsFixedPitch(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('i'));
    // A zero width (no usable glyph) would let every other width fail, so it is refused outright.
    if (width <= 0)
        return false;
    for (QLatin1Char c : {QLatin1Char('W'), QLatin1Char('0'), QLatin1Char('.'), QLatin1Char(' ')})
        if (std::abs(metrics.horizontalAdvance(c) - width) > width / 100)
            return false;
    return true;
}

std::optional<QFont> FixedPitchFontFrom(const QFont& preferred)
{
    if (IsFixedPitch(preferred))
        return preferred;
    QFont generic(QStringLiteral("monospace"));
    generic.setStyleHint(QFont::TypeWriter);
    // A point size wins over a pixel size; with neither set, the generic font keeps its default
    // size.
    if (preferred.pointSizeF() > 0)
        generic.setPointSizeF(preferred.pointSizeF());
    else if (preferred.pixelSize() > 0)
        generic.setPixelSize(preferred.pixelSize());
    if (IsFixedPitch(generic))
        return generic;
    return std::nullopt;
}

QFont ReportBodyFont()
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return FixedPitchFontFrom(system).value_or(system);
}
