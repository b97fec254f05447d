#pragma once
// The program's help: the manual's pages in a browser beside their contents,
// with Back, Forward, Contents and a search of the pages' words. There is one
// help window; it belongs to the dialog that is modal while it is shown, so
// it can be read and used beside that dialog.
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTextBrowser;
class QUrl;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class OHelpWindow : public QWidget
{
    Q_OBJECT

public:
    // Shows `page` of the manual (the contents when it does not exist) in
    // the help window, made when needed, raised and active. `from` is the
    // widget help was asked in: its main window keeps the help window once
    // no dialog is modal.
    static OHelpWindow* ShowPage(const QString& page, QWidget* from = nullptr);
    // The help window while there is one.
    static OHelpWindow* Instance();

    // The page shown ("index.md").
    QString Page() const;
    QTextBrowser* Browser() const { return m_pBrowser; }
    // Lists the pages holding the words instead of the contents ("" ends
    // the search).
    void Search(const QString& words);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    explicit OHelpWindow(QWidget* parent);
    void Open(const QString& page);
    void FillContents();
    void OnSourceChanged(const QUrl& url);
    void OnItemActivated(QTreeWidgetItem* item);
    // Belongs to the dialog that is modal now, else to the main window.
    void FollowModalDialog();

    static QPointer<OHelpWindow> s_pInstance;
    static QByteArray s_geometry;

    QTextBrowser* m_pBrowser;
    QTreeWidget* m_pContents;
    QLineEdit* m_pSearch;
    QToolButton* m_pBack;
    QToolButton* m_pForward;
    QString m_strFindWord;
    QPointer<QWidget> m_pHome;
};
