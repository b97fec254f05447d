#pragma once
// The frame of an MDI child window. A present-values window's frame owns its
// document and holds its view; closing the frame closes the document, once
// the user has said what becomes of changes its unit has not received. Its own behaviour is its
// first placement: top left of the MDI area, as wide as the area and 0.9 of its height, or its
// whole height when the form needs more than 0.9 of it. The form is then drawn as large as the
// window holds it (OVORNView::ZoomToFit), beside the trend when that is
// shown; it scrolls only where even its smallest size does not fit.
// Its caption is the view's title, after the name of the document's file
// and before what says that the values are stale.
#include <QMdiSubWindow>
#include <QString>

#include <memory>

class OVORNDoc;
class OTrendView;
class OVORNView;
class QMdiArea;
class QScrollArea;
class QSplitter;

class CChildFrame : public QMdiSubWindow
{
    Q_OBJECT

public:
    // The frame of a present-values document (the view is added with SetView).
    explicit CChildFrame(std::unique_ptr<OVORNDoc> doc, QWidget* parent = nullptr);
    ~CChildFrame() override;

    OVORNDoc* Document() const { return m_pDoc.get(); }
    OVORNView* View() const { return m_pView; }
    void SetView(OVORNView* view);

    // The document's title; the caption is made from it.
    void SetDocumentTitle(const QString& title);
    // The caption: "file.mtr - " for a document from a file, the title,
    // " on DEVICE" while the program has windows on several lines, and the
    // document's unsent-changes and stale-values suffixes.
    QString DocumentTitle() const { return m_strTitle; }
    // Makes the caption again (the document's file or state changed).
    void UpdateDocumentTitle();

    // x = 0, y = 0, the area's width, 0.9 of its height (nearest pixel).
    static QRect InitialGeometry(const QSize& area);
    // The same, as high as the area when 0.9 of it is less than the
    // window's whole size.
    static QRect InitialGeometry(const QSize& area, const QSize& whole);
    void PlaceInitially(QMdiArea* area);

    // The live trend beside the form of a present-values window, made when
    // first shown. The form takes the width its size needs (the frame
    // widens for the trend where the area has room) and the trend the rest,
    // but never less than its smallest width: the form is drawn smaller
    // first. Once the user has moved the divider, the form fits the width
    // left to it.
    void ShowTrend(bool show);
    bool IsTrendShown() const;
    // A window wider than its form (a wide screen) shows the trend in the
    // room beside the form, where that is at least kTrendRoom pixels wide.
    void ShowTrendWhereRoom();
    static constexpr int kTrendRoom = 480;
    OTrendView* Trend() const { return m_pTrend; }
    // Draws the form as large as the room it has holds it (see above).
    void FitForm();
    // Whether the window may close now: false when its document holds
    // changes the unit has not received and the user keeps them (asked).
    bool MayClose();

signals:
    void documentTitleChanged(const QString& title);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the document out of the polling thread's list (under suspension).
    void CloseDocument();

    std::unique_ptr<OVORNDoc> m_pDoc;
    OVORNView* m_pView = nullptr;
    QScrollArea* m_pScroll = nullptr;
    QSplitter* m_pSplitter = nullptr;
    OTrendView* m_pTrend = nullptr;
    bool m_bFitting = false;
    bool m_bUserSplit = false; // the user moved the divider
    QString m_strTitle;
    QString m_strBaseTitle;
};
