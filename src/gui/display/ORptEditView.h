#pragma once
// The view of a report window: the rendered report, read-only, in the
// system's fixed-pitch font (measured, see OFixedPitchFont.h), not wrapped,
// with both scroll bars and tab stops every 4 blanks (a leading tab stands
// for 4 blanks in the report's text).
// Form feeds stay in the text as they are, so a copy is the report itself;
// they end the printed pages.
//
// Printing, preview and PDF paint the pages with ORptPagePainter. The date in
// the page header is when the report was made, not when it is printed.
#include <QFont>
#include <QPlainTextEdit>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

class ORptDoc;
class ORptPagePainter;
class ORptReport;
class QPrintPreviewDialog;
class QPrinter;

class ORptEditView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ORptEditView(ORptDoc* doc, QWidget* parent = nullptr);
    ~ORptEditView() override;

    ORptDoc* GetDocument() const { return m_pDoc; }

    // Once, when the window is made: the font, the document's view, the
    // report's text, the tab stops.
    void OnInitialUpdate();
    // The font of the text: preferred when it is fixed-pitch, else the
    // monospace family at its size (FixedPitchFontFrom), and tab stops for
    // it. Returns false, the window's font kept, when there is neither.
    bool UseFixedFont(const QFont& preferred);
    // Renders the report into the text; the time of the report is now.
    void LoadReport(const ORptReport& report);
    void SetReadOnly(bool readOnly);

    // The report as rendered: Windows-1252 bytes, "\r\n" lines.
    const std::string& RenderedText() const { return m_strText; }
    QString Date() const { return QString::fromStdString(m_strDate); }
    QString Title() const { return QString::fromStdString(m_strTitle); }
    // The index in RenderedText() of the start of the selection (the caret).
    size_t CaretTextIndex() const;

    // The pages as the device will print them.
    std::unique_ptr<ORptPagePainter> PagesFor(QPrinter& printer) const;
    // The 1-based page of the printer's pages that holds the caret.
    int CaretPage(QPrinter& printer) const;
    // Prints the printer's page range (all, from-to or the caret's page);
    // printing ends with the report's last page. Returns the pages printed.
    int PrintTo(QPrinter& printer);
    // The preview of the printer's pages, opening at the caret's page.
    std::unique_ptr<QPrintPreviewDialog> CreatePreviewDialog(QPrinter& printer);
    // Writes the printed pages to a PDF file; false with a message in error.
    bool ExportPdf(const QString& path, QString* error = nullptr) const;
    // Writes the report's text as the window holds it (RenderedText: the
    // report's own bytes, CR LF lines, form feeds between pages) to a file,
    // replacing it only once the whole text is written; false with a
    // message in error.
    bool SaveText(const QString& path, QString* error = nullptr) const;

    // The window's commands: the print dialog, printing every page at once
    // on the printer Print Setup chose, the preview, the file dialogs for the
    // PDF and for the text (both start in the last folder used).
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    void OnFileExportPdf();
    void OnFileSave();

    // Chooses the file Save writes, starting from `start` (the file dialog
    // unless a test sets it); "" when cancelled.
    std::function<QString(const QString& start)> m_fnChooseSaveFile;

    bool m_bPrintDone = false; // the last print run reached the end of the text

private:
    QPrinter& Printer();

    ORptDoc* m_pDoc;
    QFont m_font;
    time_t m_time = 0;
    std::string m_strDate;                   // m_time as "%B %d, %Y, %I:%M %p"
    std::string m_strTitle;                  // the report's title
    std::string m_strText;                   // the rendered report
    std::unique_ptr<QPrinter> m_pOwnPrinter; // without the application's printer
};
