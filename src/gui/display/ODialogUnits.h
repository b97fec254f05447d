#pragma once
// Dialog units: the form's positions are given in units of the dialog font,
// a quarter of its average character width across and an eighth of its
// height down. ODialogUnits maps them to pixels for one font.
#include <QRect>
#include <QSize>

class QFont;

class ODialogUnits
{
public:
    // Base units from the font: the average width of the 52 letters of the
    // alphabet (rounded) and the font's height.
    explicit ODialogUnits(const QFont& font);
    ODialogUnits(int baseX, int baseY);
    // The same units drawn `zoom` times as large (base units need not be whole).
    ODialogUnits Scaled(double zoom) const;

    double BaseX() const { return m_dBaseX; }
    double BaseY() const { return m_dBaseY; }

    // A position or length in pixels (rounded to the nearest pixel).
    int X(int du) const;
    int Y(int du) const;
    // A rectangle whose edges are mapped one by one, so that controls that
    // touch in dialog units touch in pixels too.
    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const;

private:
    double m_dBaseX;
    double m_dBaseY;
};
