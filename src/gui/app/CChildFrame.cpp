#include "app/CChildFrame.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "display/OVORNView.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QScrollArea>
#include <QtMath>

#include <algorithm>

CChildFrame::CChildFrame(std::unique_ptr<OVORNDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), m_pDoc(std::move(doc))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The form keeps its size; a smaller window scrolls, as a form view does.
    m_pScroll = new QScrollArea(this);
    m_pScroll->setWidgetResizable(false);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    setWidget(m_pScroll);
}

CChildFrame::~CChildFrame()
{
    // The view goes first: it tells the document it is closing.
    if (m_pView)
    {
        delete m_pScroll->takeWidget();
        m_pView = nullptr;
    }
    CloseDocument();
}

void CChildFrame::SetView(OVORNView* view)
{
    m_pView = view;
    m_pScroll->setWidget(view);
    connect(view, &OVORNView::titleChanged, this, &CChildFrame::SetDocumentTitle);
    connect(view, &OVORNView::staleChanged, this, &CChildFrame::UpdateDocumentTitle);
}

void CChildFrame::SetDocumentTitle(const QString& title)
{
    m_strBaseTitle = title;
    UpdateDocumentTitle();
}

void CChildFrame::UpdateDocumentTitle()
{
    QString title = m_strBaseTitle;
    if (m_pDoc)
    {
        if (const std::string file = m_pDoc->FileName(); !file.empty())
            title = QString::fromStdString(file) + QStringLiteral(" - ") + title;
        title += QString::fromStdString(m_pDoc->StaleSuffix());
    }
    m_strTitle = title;
    setWindowTitle(title);
    emit documentTitleChanged(title);
}

QRect CChildFrame::InitialGeometry(const QSize& area)
{
    return QRect(0, 0, area.width(), qRound(0.9 * area.height()));
}

QRect CChildFrame::InitialGeometry(const QSize& area, const QSize& whole)
{
    QRect r = InitialGeometry(area);
    if (whole.width() <= area.width() && whole.height() <= area.height())
        r.setSize(r.size().expandedTo(whole));
    return r;
}

void CChildFrame::PlaceInitially(QMdiArea* area)
{
    const QSize size = area->viewport()->size();
    setGeometry(InitialGeometry(size));
    if (!m_pView)
        return;
    // The frame's border and caption around the form, as the style draws them.
    ensurePolished();
    const QMargins m = contentsMargins();
    const QSize whole = m_pView->sizeHint().grownBy(m);
    setGeometry(InitialGeometry(size, whole));
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    CloseDocument();
    QMdiSubWindow::closeEvent(event);
}

void CChildFrame::CloseDocument()
{
    if (!m_pDoc)
        return;
    const auto& docs = g_Documents.Documents();
    if (std::find(docs.begin(), docs.end(), m_pDoc.get()) == docs.end())
        return;
    OPollingPause pause;
    m_pDoc->m_nPollState = POLL_CLOSING;
    g_Documents.Remove(m_pDoc.get());
}
