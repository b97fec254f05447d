/*
 * Shows a rendered report as text and drives its printing, preview, PDF export and text save.
 * OnInitialUpdate picks the font, registers the view with its document and calls LoadReport, which
 * fixes the report's time, date string, title and rendered bytes. Every later output (PrintTo,
 * CreatePreviewDialog, ExportPdf, SaveText) works from those three strings, not from the widget's
 * text, and lays pages out with ORptPagePainter for the printer in use, so the caret's page
 * depends on that printer. The On... handlers are the window's commands: they open a dialog,
 * remember the folder and report a failure in a message box.
 */
#include "display/ORptEditView.h"
#include "OFixedPitchFont.h"
#include "ORptPagePainter.h"
#include "app/FileUtil.h"
#include "app/OVORNApp.h"
#include "display/ORptDoc.h"
#include "report/OReportPages.h"
#include "report/OReportText.h"
#include "report/ORptReport.h"
#include "ui/OUserInteraction.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>

ORptEditView::ORptEditView(ORptDoc* doc, QWidget* parent) : QPlainTextEdit(parent), m_pDoc(doc)
{
    // The edit view's style: no wrapping, both scroll bars.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
}

ORptEditView::~ORptEditView()
{
    // Only a document that still points here is cleared, so a view that registered later stays
    // registered.
    if (m_pDoc && m_pDoc->m_pView == this)
        m_pDoc->m_pView = nullptr;
}

void ORptEditView::OnInitialUpdate()
{
    UseFixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (m_pDoc)
    {
        // Until this call the document has no view; a document whose window is never initialised
        // keeps m_pView empty.
        m_pDoc->m_pView = this;
        LoadReport(m_pDoc->m_report);
    }
}

bool ORptEditView::UseFixedFont(const QFont& preferred)
{
    // A platform without a fixed-pitch font keeps the window's font.
    const std::optional<QFont> font = FixedPitchFontFrom(preferred);
    if (font)
    {
        m_font = *font;
        setFont(m_font);
    }
    // The tab width is measured in whatever font is in use now, so it is set even when no
    // fixed-pitch font was found and the window's font stays.
    setTabStopDistance(ORptPagePainter::kTabBlanks *
                       fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    return font.has_value();
}

void ORptEditView::LoadReport(const ORptReport& report)
{
    // The date in page headers is fixed here, so a report printed later still shows when it was
    // loaded.
    m_time = std::time(nullptr);
    m_strDate = FormatReportDate(m_time);
    m_strTitle = report.GetReportTitle();
    report.RenderTo(m_strText);
    // The screen text is a conversion of the rendered bytes, so widget positions differ from
    // indices into m_strText; CaretTextIndex maps between them.
    setPlainText(QString::fromStdString(ReportTextForScreen(m_strText)));
}

void ORptEditView::SetReadOnly(bool readOnly)
{
    setReadOnly(readOnly);
    // Read-only keeps the caret and keyboard selection: the preview opens
    // at the caret's page.
    if (readOnly)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

size_t ORptEditView::CaretTextIndex() const
{
    // With no selection, selectionStart is the caret's position; it is a position in the screen
    // text and is mapped back to a byte index of the rendered report.
    return RenderedIndexOfScreenPos(m_strText, static_cast<size_t>(textCursor().selectionStart()));
}

std::unique_ptr<ORptPagePainter> ORptEditView::PagesFor(QPrinter& printer) const
{
    auto pages = std::make_unique<ORptPagePainter>(m_strText, m_strTitle, m_strDate);
    pages->Layout(printer);
    return pages;
}

int ORptEditView::CaretPage(QPrinter& printer) const
{
    // PageOfTextIndex counts from 0; the +1 gives the 1-based numbers that printer page ranges
    // use. Each call lays out the whole report anew.
    return PagesFor(printer)->PageOfTextIndex(CaretTextIndex()) + 1;
}

int ORptEditView::PrintTo(QPrinter& printer)
{
    OWaitCursor wait;
    m_bPrintDone = false;
    ORptPagePainter pages(m_strText, m_strTitle, m_strDate);
    // All pages, and any range without a case below, pass first 1 and last 0; Print gets that pair
    // as is.
    int first = 1;
    int last = 0;
    switch (printer.printRange())
    {
    case QPrinter::PageRange:
        first = printer.fromPage();
        last = printer.toPage();
        break;
    case QPrinter::CurrentPage:
        // The caret's page is found with this same printer's layout, so it matches the page
        // printed.
        first = last = CaretPage(printer);
        break;
    default:
        break;
    }
    const int printed = pages.Print(printer, first, last);
    // A negative result is a failure. With 5 pages, a range 2 to 3 leaves m_bPrintDone false, 2 to
    // 5 or all pages (last 0) sets it.
    m_bPrintDone = printed >= 0 && (last <= 0 || last >= pages.PageCount());
    return printed;
}

std::unique_ptr<QPrintPreviewDialog> ORptEditView::CreatePreviewDialog(QPrinter& printer)
{
    auto dlg = std::make_unique<QPrintPreviewDialog>(&printer, this);
    dlg->setWindowTitle(QStringLiteral("Print Preview - %1").arg(Title().trimmed()));
    // A preview shows every page, whatever range was last printed.
    connect(dlg.get(), &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p)
            {
                OWaitCursor wait;
                // The dialog may ask again, for instance after its page setup changes; each
                // request paints every page from the stored report text.
                ORptPagePainter(m_strText, m_strTitle, m_strDate).Print(*p);
            });
    // Without the preview widget the dialog opens at its own first page.
    if (auto* preview = dlg->findChild<QPrintPreviewWidget*>())
    {
        // The first time the pages are there, go to the caret's page.
        const int start = CaretPage(printer);
        // The shared connection lets the handler disconnect itself on its first run, so later
        // preview changes, such as zooming, do not jump back to the caret's page.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(preview, &QPrintPreviewWidget::previewChanged, preview,
                        [preview, start, once]
                        {
                            QObject::disconnect(*once);
                            preview->setCurrentPage(start);
                        });
    }
    return dlg;
}

bool ORptEditView::ExportPdf(const QString& path, QString* error) const
{
    // The same sheets as the printer's, on a PDF page of its paper.
    QPrinter* printer = OVORNApp::Instance() ? OVORNApp::Instance()->Printer() : nullptr;
    // Without the application there is no printer, and the page comes from the locale's paper.
    const QPageLayout layout = printer ? PdfPageLayout(printer->pageLayout().pageSize(),
                                                       printer->pageLayout().orientation())
                                       : PdfPageLayout(LocalePaper());
    std::string message;
    OWaitCursor wait;
    const bool ok =
        WritePdf(m_strText, m_strTitle, m_strDate, path.toStdString(), &message, &layout);
    // error is filled only on failure and only when given.
    if (!ok && error)
        *error = QString::fromStdString(message);
    return ok;
}

QPrinter& ORptEditView::Printer()
{
    // The application's printer keeps the choices of Print Setup.
    if (OVORNApp* app = OVORNApp::Instance())
        return *app->Printer();
    // Made once and kept, so choices made in the print dialog persist for this view.
    if (!m_pOwnPrinter)
        m_pOwnPrinter = std::make_unique<QPrinter>();
    return *m_pOwnPrinter;
}

void ORptEditView::OnFilePrint()
{
    QPrinter& printer = Printer();
    QPrintDialog dlg(&printer, this);
    // Current page is offered because PrintTo prints the caret's page; selection is off because
    // PrintTo has no case for it.
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    // The dialog's page bounds come from the layout on this printer, so they change with its
    // paper.
    dlg.setMinMax(1, PagesFor(printer)->PageCount());
    if (dlg.exec() != QDialog::Accepted)
        return;
    PrintTo(printer);
}

void ORptEditView::OnFilePrintDirect()
{
    // As the print dialog's OK with its choices as they are, but every page.
    QPrinter& printer = Printer();
    // The range stays set on the shared printer, so the next print dialog starts at all pages.
    printer.setPrintRange(QPrinter::AllPages);
    if (PrintTo(printer) < 0)
    {
        // When output goes to a PDF the message names its file, otherwise the printer; an empty
        // name means nothing is set up.
        const QString name = printer.outputFormat() == QPrinter::PdfFormat
                                 ? printer.outputFileName()
                                 : printer.printerName();
        UI().MessageBox(name.isEmpty()
                            ? std::string("The report could not be printed: no "
                                          "printer is set up (File, Print Setup).")
                            : "The report could not be printed on " + name.toStdString() + ".",
                        "VORN", MB_OK | MB_ICONERROR);
    }
}

void ORptEditView::OnFilePrintPreview()
{
    std::unique_ptr<QPrintPreviewDialog> dlg = CreatePreviewDialog(Printer());
    dlg->exec();
}

void ORptEditView::OnFileExportPdf()
{
    // The file name is the title with whitespace runs collapsed and ends trimmed: "  BATCH  REPORT
    // - 3 " gives "BATCH REPORT - 3.pdf".
    QFileDialog dlg(this, QStringLiteral("Export PDF"),
                    QDir(OVORNApp::RememberedFolder(OVORNApp::kLastFolder))
                        .filePath(Title().simplified() + QStringLiteral(".pdf")),
                    QStringLiteral("PDF Files (*.pdf);;All Files (*)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("pdf"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    // The folder is remembered before the export, so it is kept even when writing fails.
    OVORNApp::RememberFolder(OVORNApp::kLastFolder,
                             QFileInfo(dlg.selectedFiles().front()).absolutePath());
    QString error;
    if (!ExportPdf(dlg.selectedFiles().front(), &error))
        UI().MessageBox(error.toStdString(), "VORN", MB_OK | MB_ICONERROR);
}

bool ORptEditView::SaveText(const QString& path, QString* error) const
{
    const std::string target = path.toStdString();
    // Each failure message starts with the path as PathForMessage shows it.
    auto fail = [&](const std::string& why)
    {
        if (error)
            *error = QString::fromStdString(PathForMessage(target) + ": " + why);
        return false;
    };
    // A named pipe or a device is no file to keep a report in.
    if (std::string reason; IsNonRegularFile(target, &reason))
        return fail("not a regular file; the report is saved only to a file");
    // QSaveFile writes a temporary file and replaces the target only on commit; a short write
    // skips the commit and leaves any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail("cannot write the file: " + file.errorString().toStdString());
    const auto size = static_cast<qint64>(m_strText.size());
    if (file.write(m_strText.data(), size) != size || !file.commit())
        return fail("cannot write the file: " + file.errorString().toStdString());
    return true;
}

void ORptEditView::OnFileSave()
{
    const QString start = QDir(OVORNApp::RememberedFolder(OVORNApp::kLastFolder))
                              .filePath(Title().simplified() + QStringLiteral(".txt"));
    QString path =
        m_fnChooseSaveFile
            ? m_fnChooseSaveFile(start)
            : QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), start,
                                           QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (path.isEmpty())
        return;
    // A new name without a suffix is a text file; an existing file keeps its name.
    if (QFileInfo(path).suffix().isEmpty() && !QFileInfo::exists(path))
        path += QStringLiteral(".txt");
    OVORNApp::RememberFolder(OVORNApp::kLastFolder, QFileInfo(path).absolutePath());
    QString error;
    if (!SaveText(path, &error))
        UI().MessageBox(error.toStdString(), "VORN", MB_OK | MB_ICONERROR);
    else
        UI().SetStatusText("Report saved to " + PathForMessage(path.toStdString()));
}
