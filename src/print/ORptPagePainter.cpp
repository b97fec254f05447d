/*
 * Splits a report into pages and paints them on a printer, a preview or a PDF writer. Layout
 * measures the fonts on the target device, gets the page geometry and page split from
 * ComputePageGeometry and LayoutPages, and trims trailing blank pages. PaintPage draws the header,
 * the body and the footer from that layout, so Layout must run on the same device first. Print
 * does both for a page range. WritePdf checks the target path, prints into a QPdfWriter, then
 * confirms that the file has content.
 */
#include "ORptPagePainter.h"
#include "OFixedPitchFont.h"
#include "app/Cp1252.h"
#include "app/FileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace
{

// A printer's unprintable edge, given to a PDF page so that the page looks
// as it would on paper (the report's own margins come on top of it).
constexpr double kPdfEdgeMm = 6.35;

// Whether a page has any text to draw (blanks and tabs draw nothing).
bool HasInk(const OReportPage& page)
{
    for (const std::string& line : page.m_lines)
        if (line.find_first_not_of(" \t") != std::string::npos)
            return true;
    return false;
}

} // namespace

QString ReportTextToQString(const std::string& text)
{
    // The bytes are converted from Windows-1252 to UTF-8 first, so bytes above 127 become the
    // characters they stand for.
    return QString::fromStdString(Cp1252ToUtf8(text));
}

ORptPagePainter::ORptPagePainter(std::string text, const std::string& title,
                                 const std::string& date)
    : m_strText(std::move(text)), m_strTitle(ReportTextToQString(title)),
      m_strDate(ReportTextToQString(date)),
      m_headerFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont)),
      m_bodyFont(ReportBodyFont())
{
}

void ORptPagePainter::Layout(const QPaintDevice& device)
{
    // Metrics are taken on the device itself, so a 600 dpi printer gets its own pixel sizes, not
    // the screen's.
    const QFontMetrics header(m_headerFont, &device);
    const QFontMetrics body(m_bodyFont, &device);
    m_nHeaderHeight = header.height();
    m_nHeaderAscent = header.ascent();
    m_nBodyAscent = body.ascent();
    // A negative leading is ignored, so lines are never closer than the font's height: a height of
    // 14 with a leading of -1 gives 14.
    m_nLineHeight = body.height() + std::max(0, body.leading());
    // For example, a blank 10 pixels wide makes tab stops every 40 pixels.
    m_nTabWidth = kTabBlanks * body.horizontalAdvance(QLatin1Char(' '));
    // The header is left out only when both the title and the date are empty.
    const bool withHeader = !m_strTitle.isEmpty() || !m_strDate.isEmpty();
    m_geometry =
        ComputePageGeometry(device.width(), device.height(), device.logicalDpiX(),
                            device.logicalDpiY(), m_nHeaderHeight, m_nLineHeight, withHeader);
    m_pages = LayoutPages(m_strText, m_geometry.m_nLinesPerPage);
    // The blanks after a report's closing page break would take a sheet of
    // their own with nothing on it but the header and footer.
    while (m_pages.size() > 1 && !HasInk(m_pages.back()))
        m_pages.pop_back();
}

void ORptPagePainter::PaintPage(QPainter& painter, int index) const
{
    // An index outside the layout draws nothing.
    if (index < 0 || index >= PageCount())
        return;
    const OReportPage& page = m_pages[static_cast<size_t>(index)];
    const OPageGeometry& geo = m_geometry;
    const int width = geo.m_nRight - geo.m_nLeft;

    painter.save();
    // A pen width of 0 is a cosmetic one-pixel pen on every device.
    painter.setPen(QPen(Qt::black, 0));
    painter.setFont(m_headerFont);
    if (geo.m_bHeader)
    {
        const int baseline = geo.m_nHeaderTop + m_nHeaderAscent;
        if (!m_strTitle.isEmpty())
            painter.drawText(QPoint(geo.m_nLeft, baseline), m_strTitle);
        if (!m_strDate.isEmpty())
        {
            const int dateWidth =
                QFontMetrics(m_headerFont, painter.device()).horizontalAdvance(m_strDate);
            painter.drawText(QPoint(geo.m_nRight - dateWidth, baseline), m_strDate);
        }
        // A hairline on screen, about a third of a point on paper.
        const int ruleWidth = std::max(1, painter.device()->logicalDpiY() / 200);
        painter.setPen(QPen(Qt::black, ruleWidth));
        painter.drawLine(geo.m_nLeft, geo.m_nRuleY, geo.m_nRight, geo.m_nRuleY);
        painter.setPen(QPen(Qt::black, 0));
    }

    painter.setFont(m_bodyFont);
    int y = geo.m_nBodyTop;
    for (const std::string& line : page.m_lines)
    {
        // An empty line draws nothing but still takes its line height.
        if (!line.empty())
            DrawBodyLine(painter, ReportTextToQString(line), geo.m_nLeft, y, geo.m_nRight);
        y += m_nLineHeight;
    }

    painter.setFont(m_headerFont);
    // The footer is centred across the body's width, starting at the footer's top.
    painter.drawText(QRect(geo.m_nLeft, geo.m_nFooterTop, width, m_nHeaderHeight),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(page.FooterText()));
    painter.restore();
}

void ORptPagePainter::DrawBodyLine(QPainter& painter, const QString& line, int x, int y,
                                   int right) const
{
    const QFontMetrics metrics(m_bodyFont, painter.device());
    const int left = x;
    const int baseline = y + m_nBodyAscent;
    qsizetype start = 0;
    // Each pass draws one run of text up to the next tab, then moves x to the following tab stop.
    while (start <= line.size() && x < right)
    {
        qsizetype tab = line.indexOf(QLatin1Char('\t'), start);
        const qsizetype end = tab < 0 ? line.size() : tab;
        // Only whole characters that end inside the body are drawn.
        qsizetype fit = start;
        int advance = 0;
        while (fit < end)
        {
            const int w = metrics.horizontalAdvance(line.at(fit));
            // The first character that would cross right ends the run, and nothing after it on the
            // line is drawn.
            if (x + advance + w > right)
                break;
            advance += w;
            ++fit;
        }
        if (fit > start)
            painter.drawText(QPoint(x, baseline), line.mid(start, fit - start));
        // Drawing stops when a run was clipped or when there is no tab left.
        if (fit < end || tab < 0)
            break;
        x += advance;
        // With left 100 and a 40-pixel tab width, x 130 goes to 140, and x 140 goes on to 180,
        // since a tab always moves forward.
        x = m_nTabWidth > 0 ? left + ((x - left) / m_nTabWidth + 1) * m_nTabWidth : x;
        start = tab + 1;
    }
}

int ORptPagePainter::Print(QPagedPaintDevice& device, int first, int last)
{
    Layout(device);
    const int count = PageCount();
    // A first below 1 is raised to 1, and a last of 0 or past the end becomes the page count.
    first = std::max(1, first);
    if (last <= 0 || last > count)
        last = count;
    // An empty range returns 0 without opening the device.
    if (first > last)
        return 0;
    QPainter painter;
    if (!painter.begin(&device))
        return -1;
    int printed = 0;
    for (int number = first; number <= last; ++number)
    {
        // A new sheet is started only between pages, so no blank sheet follows the last one.
        if (printed > 0)
            device.newPage();
        PaintPage(painter, number - 1);
        ++printed;
    }
    painter.end();
    return printed;
}

QPageLayout PdfPageLayout(const QPageSize& paper, QPageLayout::Orientation orientation)
{
    // 6.35 mm is a quarter inch on every side.
    return QPageLayout(paper, orientation,
                       QMarginsF(kPdfEdgeMm, kPdfEdgeMm, kPdfEdgeMm, kPdfEdgeMm),
                       QPageLayout::Millimeter);
}

QPageSize LocalePaper()
{
    // Letter only for the US imperial system; every other locale gets A4.
    return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                : QPageSize::A4);
}

bool WritePdf(const std::string& text, const std::string& title, const std::string& date,
              const std::string& path, std::string* error, const QPageLayout* pageLayout)
{
    const QString fileName = QString::fromStdString(path);
    // A named pipe would hold the open until someone read it, and a device
    // is no file to keep a report in.
    if (std::string reason; IsNonRegularFile(path, &reason))
    {
        if (error)
            *error = reason + "; the PDF file is written only to a file";
        return false;
    }
    {
        // The writer cannot say why a file does not open; the file can.
        QFile probe(fileName);
        // Opening for writing empties an existing file, and its error string gives the reason the
        // writer could not.
        if (!probe.open(QIODevice::WriteOnly))
        {
            if (error)
                *error = PathForMessage(path) +
                         ": cannot write the PDF file: " + probe.errorString().toStdString();
            return false;
        }
    }
    {
        // The writer lives in this block so that it is destroyed, and the file closed, before its
        // size is checked.
        QPdfWriter writer(fileName);
        writer.setPageLayout(pageLayout ? *pageLayout : PdfPageLayout(LocalePaper()));
        writer.setTitle(ReportTextToQString(title));
        writer.setCreator(QStringLiteral("VORN MMI"));
        ORptPagePainter painter(text, title, date);
        if (painter.Print(writer) < 0)
        {
            if (error)
                *error = PathForMessage(path) + ": cannot write the PDF file";
            return false;
        }
    }
    // The writer reports nothing when the disk fills up while it closes the file.
    if (QFileInfo(fileName).size() <= 0)
    {
        if (error)
            *error = PathForMessage(path) + ": the PDF file could not be completed";
        return false;
    }
    return true;
}
