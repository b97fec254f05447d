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

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

    // A position or length in pixels (rounded to the nearest pixel).
    int X(int du) const;
    int Y(int du) const;
    // A rectangle whose edges are mapped one by one, so that controls that
    // touch in dialog units touch in pixels too.
    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};
