#pragma once
// The fixed-pitch font of the report windows and of the printed report body.
// A font is taken as fixed-pitch when its glyphs advance alike, measured:
// fontconfig does not flag every monospaced font as such (Noto Sans Mono is
// reported proportional), so Qt's own flag cannot decide.
#include <QFont>

#include <optional>

// Whether a narrow, a wide, a digit, a point and a blank all advance by the
// same width in the font as it is matched on this system.
bool IsFixedPitch(const QFont& font);

// preferred when it is fixed-pitch, else the generic monospace family at
// preferred's size when that is; none when neither is.
std::optional<QFont> FixedPitchFontFrom(const QFont& preferred);

// The system's fixed-pitch font (or the monospace family) as above; the
// system's fixed font as it is when no candidate measures fixed.
QFont ReportBodyFont();
