#include "app/CChildFrame.h"
#include "acquisition/OUnsentEdits.h"
#include "acquisition/OVORNDoc.h"
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "comm/OLine.h"
#include "comm/OLineDescription.h"
#include "comm/OModbusMaster.h"
#include "comm/OPortDevice.h"
#include "display/OTrendView.h"
#include "display/OVORNView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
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
    if (m_pDoc)
    {
        // Room for the trend beside the form; alone, the form looks as before.
        m_pSplitter = new QSplitter(Qt::Horizontal, this);
        m_pSplitter->setChildrenCollapsible(false);
        m_pSplitter->addWidget(m_pScroll);
        setWidget(m_pSplitter);
        // The form fits itself to the room it has, whatever changed it.
        m_pScroll->installEventFilter(this);
        connect(m_pSplitter, &QSplitter::splitterMoved, this,
                [this]
                {
                    m_bUserSplit = true;
                    FitForm();
                });
    }
    else
    {
        setWidget(m_pScroll);
    }
}

CChildFrame::~CChildFrame()
{
    // The view goes first: it tells the document it is closing.
    if (m_pView)
    {
        delete m_pScroll->takeWidget();
        m_pView = nullptr;
    }
    // The trend reads the document: it goes before the document does.
    delete m_pTrend;
    m_pTrend = nullptr;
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
        // With windows on several lines, each says its own.
        const std::vector<OVORNDoc*>& docs = g_Documents.Documents();
        const bool severalLines =
            std::any_of(docs.begin(), docs.end(),
                        [this](const OVORNDoc* d) { return &d->Line() != &m_pDoc->Line(); });
        if (severalLines)
            title += QStringLiteral(" on ") +
                     QString::fromStdString(PathForMessage(LineDevice(m_pDoc->Line())));
        title += QString::fromStdString(m_pDoc->UnsentSuffix() + m_pDoc->StaleSuffix());
        // A unit behind a gateway: which gateway and which of its lines
        // (each served line has a port of its own), unless said already.
        const OModbusMaster& line = m_pDoc->Line();
        if (const std::string device = line.DevicePathFor(line.Settings().m_nComPort + 1);
            !severalLines && (IsMbapPath(device) || IsMbapsPath(device)))
            title += QStringLiteral(" - ") + QString::fromStdString(device);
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
    // A form that 0.9 of the area cannot hold gets all the room there is.
    QRect r = InitialGeometry(area);
    if (whole.height() > r.height())
        r.setHeight(area.height());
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

void CChildFrame::ShowTrendWhereRoom()
{
    if (!m_pView || !m_pSplitter || IsTrendShown())
        return;
    FitForm();
    const int spare = m_pScroll->viewport()->width() - m_pView->width();
    if (spare >= kTrendRoom)
        ShowTrend(true);
}

bool CChildFrame::MayClose()
{
    if (!m_pDoc || g_App.IsClosing())
        return true;
    const auto& docs = g_Documents.Documents();
    if (std::find(docs.begin(), docs.end(), m_pDoc.get()) == docs.end())
        return true;
    return ReleaseUnsentEdits(*m_pDoc, OEditsAt::Closing, this);
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    if (!MayClose())
    {
        event->ignore();
        return;
    }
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
    // The window's unit is polled no more (a cycle that is running ends first).
    if (OLine* line = m_pDoc->ValuesLine())
        line->RemoveValues(m_pDoc->ValuesJob());
    m_pDoc->SetValuesJob(nullptr, 0);
    m_pDoc->m_nPollState = POLL_CLOSING;
    g_Documents.Remove(m_pDoc.get());
}

bool CChildFrame::IsTrendShown() const
{
    return m_pTrend && !m_pTrend->isHidden();
}

void CChildFrame::ShowTrend(bool show)
{
    if (!m_pSplitter || show == IsTrendShown())
        return;
    m_bUserSplit = false;
    if (!show)
    {
        const bool focusInTrend = m_pTrend->isAncestorOf(QApplication::focusWidget());
        m_pTrend->hide();
        if (focusInTrend && m_pView)
            m_pView->setFocus();
        FitForm();
        return;
    }
    if (!m_pTrend)
    {
        m_pTrend = new OTrendView(m_pDoc.get());
        m_pSplitter->addWidget(m_pTrend);
        m_pSplitter->setStretchFactor(0, 0);
        m_pSplitter->setStretchFactor(1, 1);
    }
    // The frame widens into the area, as far as there is room, for a trend
    // of a comfortable width beside the form as it is.
    const int form = m_pView ? m_pView->width() : m_pScroll->width();
    const int trend = std::max(m_pTrend->minimumSizeHint().width(), 360);
    const int missing = form + m_pSplitter->handleWidth() + trend - m_pSplitter->width();
    if (missing > 0 && mdiArea() && !isMaximized() && !isMinimized())
    {
        const int room = mdiArea()->viewport()->width() - geometry().right() - 1;
        if (room > 0)
            resize(width() + std::min(missing, room), height());
    }
    // The form keeps the focus (and F1 its page): the trend is looked at,
    // taken into the focus only by a click.
    QWidget* focus = QApplication::focusWidget();
    m_pTrend->show();
    if (m_pView && (!focus || m_pTrend->isAncestorOf(QApplication::focusWidget())))
        m_pView->setFocus();
    FitForm();
}

void CChildFrame::FitForm()
{
    if (!m_pView || !m_pSplitter || m_bFitting)
        return;
    m_bFitting = true;
    // The scroll area's whole inside, whether or not it shows scroll bars now.
    QSize room = m_pScroll->contentsRect().size();
    const bool trend = IsTrendShown();
    const int total = m_pSplitter->width() - m_pSplitter->handleWidth();
    if (trend && !m_bUserSplit)
        room.setWidth(total - m_pTrend->minimumSizeHint().width());
    const bool fits = m_pView->ZoomToFit(room);
    if (trend && !m_bUserSplit)
    {
        // The form's pane as wide as the form (and its scroll bar, if it
        // scrolls even so); the trend takes the rest.
        int form = m_pView->width() + 2 * m_pScroll->frameWidth();
        if (!fits && m_pView->height() > room.height())
            form += m_pScroll->verticalScrollBar()->sizeHint().width();
        m_pSplitter->setSizes({form, std::max(0, total - form)});
    }
    m_bFitting = false;
}

bool CChildFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pScroll && event->type() == QEvent::Resize)
        FitForm();
    return QMdiSubWindow::eventFilter(watched, event);
}
