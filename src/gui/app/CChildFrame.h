#pragma once
// The frame of an MDI child window. A present-values window's frame owns its
// document and holds its view; closing the frame closes the document (no
// prompt). Its own behaviour is its first placement: top left of the MDI
// area, as wide as the area and 0.9 of its height.
#include <QMdiSubWindow>
#include <QString>

#include <memory>

class OVORNDoc;
class OVORNView;
class QMdiArea;
class QScrollArea;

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

    // The document's title, shown in the caption.
    void SetDocumentTitle(const QString& title);
    QString DocumentTitle() const { return m_strTitle; }

    // x = 0, y = 0, the area's width, 0.9 of its height (nearest pixel).
    static QRect InitialGeometry(const QSize& area);
    void PlaceInitially(QMdiArea* area);

signals:
    void documentTitleChanged(const QString& title);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Takes the document out of the polling thread's list (under suspension).
    void CloseDocument();

    std::unique_ptr<OVORNDoc> m_pDoc;
    OVORNView* m_pView = nullptr;
    QScrollArea* m_pScroll = nullptr;
    QString m_strTitle;
};
