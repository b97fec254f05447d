#pragma once
// Paints a report's printed pages on any paint device: a printer, the print
// preview's printer or a PDF writer. The page split and geometry come from
// the core (OReportPages); this class measures the fonts on the device and
// draws:
// - the header: the title at the top left and the date ending at the right
//   edge in a proportional font, then a rule across the page;
// - the body in the fixed-pitch font, one text line per line height (the
//   font's height plus its leading), tabs expanded to stops every 4 blanks'
//   width, each line clipped to the body width;
// - the footer "-%d-" centred, its top one header-font height above the
//   bottom.
// Margins: half an inch at the top, a quarter inch left and right, nothing at
// the bottom, in the device's own resolution, inside its printable area.
#include "report/OReportPages.h"

#include <QFont>
#include <QPageLayout>
#include <QString>

#include <string>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

// A report text of the engine (Windows-1252 bytes) as a QString, one
// character per byte.
QString ReportTextToQString(const std::string& text);

class ORptPagePainter
{
public:
    // The report's tab convention: a leading tab stands for 4 blanks.
    static constexpr int kTabBlanks = 4;

    // text: the rendered report ("\r\n" lines, form feeds between pages);
    // title and date: the header texts (an empty pair leaves out the header).
    ORptPagePainter(std::string text, const std::string& title, const std::string& date);

    // The header and footer font (the application's proportional font) and
    // the body font (ReportBodyFont()) unless set otherwise.
    void SetHeaderFont(const QFont& font) { m_headerFont = font; }
    void SetBodyFont(const QFont& font) { m_bodyFont = font; }
    const QFont& HeaderFont() const { return m_headerFont; }
    const QFont& BodyFont() const { return m_bodyFont; }

    // Lays the pages out for the device: its printable area, its resolution
    // and the fonts' metrics there.
    void Layout(const QPaintDevice& device);
    const std::vector<OReportPage>& Pages() const { return m_pages; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    const OPageGeometry& Geometry() const { return m_geometry; }
    // The 0-based page that holds the text index (print preview opens there).
    int PageOfTextIndex(size_t index) const { return PageOfIndex(m_pages, index); }

    // Paints page index (0-based) with a painter active on the device of the
    // last Layout.
    void PaintPage(QPainter& painter, int index) const;

    // Lays out and prints pages first..last (1-based; last 0 means to the
    // end) with a new sheet between them. Printing ends with the text's last
    // page whatever range was asked. Returns the pages printed; -1 when the
    // device could not be opened for painting.
    int Print(QPagedPaintDevice& device, int first = 1, int last = 0);

private:
    // Draws one body line from x at the line's top y, tabs expanded, nothing
    // beyond right.
    void DrawBodyLine(QPainter& painter, const QString& line, int x, int y, int right) const;

    std::string m_strText;
    QString m_strTitle;
    QString m_strDate;
    QFont m_headerFont;
    QFont m_bodyFont;
    std::vector<OReportPage> m_pages;
    OPageGeometry m_geometry;
    int m_nHeaderHeight = 0; // h: the header font's height on the device
    int m_nLineHeight = 0;
    int m_nTabWidth = 0;
    int m_nBodyAscent = 0;
    int m_nHeaderAscent = 0;
};

// A PDF page of that paper: a quarter inch all round stands for a printer's
// unprintable edge, so the page looks as it would on paper.
QPageLayout PdfPageLayout(const QPageSize& paper,
                          QPageLayout::Orientation orientation = QPageLayout::Portrait);
// The locale's paper: US Letter where the US measurement system is in use,
// A4 elsewhere.
QPageSize LocalePaper();

// Writes the report's printed pages to a PDF file: the desktop's "Export
// PDF..." and vornctl's --pdf. The page is PdfPageLayout(LocalePaper())
// unless one is given. Returns false with a message in error when the file
// cannot be written.
bool WritePdf(const std::string& text, const std::string& title, const std::string& date,
              const std::string& path, std::string* error = nullptr,
              const QPageLayout* pageLayout = nullptr);
