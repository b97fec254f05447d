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
}

void CChildFrame::SetDocumentTitle(const QString& title)
{
    m_strTitle = title;
    setWindowTitle(title);
    emit documentTitleChanged(title);
}

QRect CChildFrame::InitialGeometry(const QSize& area)
{
    return QRect(0, 0, area.width(), qRound(0.9 * area.height()));
}

void CChildFrame::PlaceInitially(QMdiArea* area)
{
    setGeometry(InitialGeometry(area->viewport()->size()));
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
