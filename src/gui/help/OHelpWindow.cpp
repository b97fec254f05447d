/*
 * Shows manual pages in one window: a tree of contents or search results beside a QTextBrowser
 * that renders the Markdown pages OManual supplies. ShowPage creates the window on demand and
 * remembers the top-level window help was asked from. It then moves the window under any modal
 * dialog, clears the search and opens the page. The browser's sourceChanged keeps the title and
 * the tree's marked item in step with the page shown, however the page changed. Closing deletes
 * the window; its geometry survives in a static and the next instance restores it.
 */
#include "help/OHelpWindow.h"
#include "help/OManual.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// A QPointer reads null once the window is deleted, whether on close or together with a dialog
// that parented it. ShowPage then builds a new window.
QPointer<OHelpWindow> OHelpWindow::s_pInstance;
// Shared by every instance: the geometry saved by the last non-spontaneous hide.
QByteArray OHelpWindow::s_geometry;

namespace
{
// Only items that open a page carry it. Section headings and the no-results line have none.
constexpr int kPageRole = Qt::UserRole;

QToolButton* MakeButton(QWidget* parent, const QString& text, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

QTreeWidgetItem* PageItem(const QString& page)
{
    auto* item = new QTreeWidgetItem({OManual::Title(page)});
    item->setData(0, kPageRole, page);
    return item;
}
} // namespace

OHelpWindow* OHelpWindow::Instance()
{
    return s_pInstance;
}

OHelpWindow* OHelpWindow::ShowPage(const QString& page, QWidget* from)
{
    if (!s_pInstance)
        s_pInstance = new OHelpWindow(nullptr);
    OHelpWindow* help = s_pInstance;
    // When help is asked from inside the help window itself, the remembered home stays as it was.
    if (from && from->window() != help)
    {
        // Walks parentWidget rather than window(), so the root is the outermost window above a
        // dialog. The help window returns to it when no modal dialog is up.
        QWidget* root = from;
        while (root->parentWidget())
            root = root->parentWidget();
        help->m_pHome = root;
    }
    // Done before showing, so the window is not opened blocked behind a modal dialog.
    help->FollowModalDialog();
    // Clearing the search emits textChanged, which refills the full contents and empties the find
    // word. The page therefore opens with nothing selected in its text.
    help->m_pSearch->clear();
    help->Open(OManual::Exists(page) ? page : QString::fromLatin1(OManual::kContents));
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

OHelpWindow::OHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("VORN Help"));

    m_pBack = MakeButton(this, QStringLiteral("&Back"), QStyle::SP_ArrowBack);
    m_pBack->setObjectName(QStringLiteral("helpBack"));
    m_pForward = MakeButton(this, QStringLiteral("&Forward"), QStyle::SP_ArrowForward);
    m_pForward->setObjectName(QStringLiteral("helpForward"));
    QToolButton* contents = MakeButton(this, QStringLiteral("&Contents"), QStyle::SP_DirHomeIcon);
    contents->setObjectName(QStringLiteral("helpContents"));
    m_pSearch = new QLineEdit(this);
    m_pSearch->setObjectName(QStringLiteral("helpSearch"));
    m_pSearch->setClearButtonEnabled(true);
    m_pSearch->setPlaceholderText(QStringLiteral("words to find in the manual"));
    auto* searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    searchLabel->setBuddy(m_pSearch);

    m_pContents = new QTreeWidget(this);
    m_pContents->setObjectName(QStringLiteral("helpTopics"));
    m_pContents->setHeaderHidden(true);
    m_pContents->setRootIsDecorated(true);
    m_pBrowser = new QTextBrowser(this);
    m_pBrowser->setObjectName(QStringLiteral("helpBrowser"));
    // Everything the manual links to is a page of its own.
    m_pBrowser->setOpenExternalLinks(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_pBack);
    bar->addWidget(m_pForward);
    bar->addWidget(contents);
    bar->addSpacing(12);
    bar->addWidget(searchLabel);
    bar->addWidget(m_pSearch, 1);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_pContents);
    splitter->addWidget(m_pBrowser);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);

    // Both buttons stay disabled until the browser reports history in that direction.
    m_pBack->setEnabled(false);
    m_pForward->setEnabled(false);
    connect(m_pBack, &QToolButton::clicked, m_pBrowser, &QTextBrowser::backward);
    connect(m_pForward, &QToolButton::clicked, m_pBrowser, &QTextBrowser::forward);
    // The search is cleared first, so the contents open with the full tree and no word selected.
    connect(contents, &QToolButton::clicked, this,
            [this]
            {
                m_pSearch->clear();
                Open(QString::fromLatin1(OManual::kContents));
            });
    connect(m_pBrowser, &QTextBrowser::backwardAvailable, m_pBack, &QToolButton::setEnabled);
    connect(m_pBrowser, &QTextBrowser::forwardAvailable, m_pForward, &QToolButton::setEnabled);
    connect(m_pBrowser, &QTextBrowser::sourceChanged, this, &OHelpWindow::OnSourceChanged);
    // A single click emits both signals. Because OnItemActivated skips the page already shown, the
    // second signal does nothing.
    connect(m_pContents, &QTreeWidget::itemActivated, this, &OHelpWindow::OnItemActivated);
    connect(m_pContents, &QTreeWidget::itemClicked, this, &OHelpWindow::OnItemActivated);
    connect(m_pSearch, &QLineEdit::textChanged, this, &OHelpWindow::Search);
    // Enter in the search field opens the page found first.
    connect(m_pSearch, &QLineEdit::returnPressed, this,
            [this] { OnItemActivated(m_pContents->topLevelItem(0)); });
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, m_pBrowser, &QTextBrowser::backward);
    auto* forward = new QShortcut(QKeySequence::Forward, this);
    connect(forward, &QShortcut::activated, m_pBrowser, &QTextBrowser::forward);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    FillContents();
    // A geometry saved by an earlier instance wins. Otherwise the size is 960x680, bounded by 90%
    // of the primary screen's free area. Example: a 1280x720 area bounds it at 1152x648, giving
    // 960x648. The tree gets 260 pixels of the width.
    if (s_geometry.isEmpty() || !restoreGeometry(s_geometry))
    {
        QSize size(960, 680);
        if (QScreen* screen = QApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size() * 0.9);
        resize(size);
        splitter->setSizes({260, size.width() - 260});
    }
}

QString OHelpWindow::Page() const
{
    return OManual::PageOf(m_pBrowser->source());
}

void OHelpWindow::Open(const QString& page)
{
    // The page already shown is reloaded in place. Any other page is loaded as Markdown and
    // becomes the new source.
    if (Page() == page)
        m_pBrowser->reload();
    else
        m_pBrowser->setSource(OManual::Url(page), QTextDocument::MarkdownResource);
    // While a search is in force, its first word is searched from the top of the page; find
    // selects the first match and scrolls it into view.
    if (!m_strFindWord.isEmpty())
    {
        // Where the words are: the first one selected and in view.
        m_pBrowser->moveCursor(QTextCursor::Start);
        m_pBrowser->find(m_strFindWord);
    }
}

void OHelpWindow::FillContents()
{
    // Keeps the list's signals quiet while it is rebuilt.
    const QSignalBlocker blocker(m_pContents);
    m_pContents->clear();
    // The contents page comes first, above the sections.
    m_pContents->addTopLevelItem(PageItem(QString::fromLatin1(OManual::kContents)));
    QTreeWidgetItem* section = nullptr;
    for (const OContentsEntry& entry : OManual::Contents())
    {
        // A new heading starts whenever the section differs from the previous entry's. Entries
        // must therefore come grouped by section; a split section gets two headings.
        if (!section || section->text(0) != entry.m_strSection)
        {
            section = new QTreeWidgetItem({entry.m_strSection});
            // Headings can't be selected and carry no page, so clicking one opens nothing.
            section->setFlags(Qt::ItemIsEnabled);
            m_pContents->addTopLevelItem(section);
        }
        section->addChild(PageItem(entry.m_strPage));
    }
    m_pContents->expandAll();
    // Marks the page shown now in the rebuilt tree.
    OnSourceChanged(m_pBrowser->source());
}

void OHelpWindow::Search(const QString& words)
{
    // Runs of whitespace collapse before the split. Example: "  flow   rate " gives flow and rate,
    // and flow becomes the find word.
    const QStringList wanted = words.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_strFindWord = wanted.value(0);
    if (wanted.isEmpty())
    {
        FillContents();
        return;
    }
    const QSignalBlocker blocker(m_pContents);
    m_pContents->clear();
    // OManual::Search gets the text as typed. Its results replace the tree as a flat list.
    const QStringList pages = OManual::Search(words);
    for (const QString& page : pages)
        m_pContents->addTopLevelItem(PageItem(page));
    if (pages.isEmpty())
    {
        auto* none = new QTreeWidgetItem({QStringLiteral("No page holds these words.")});
        // The notice has no flags and no page, so pressing Return on it opens nothing.
        none->setFlags(Qt::NoItemFlags);
        m_pContents->addTopLevelItem(none);
    }
}

void OHelpWindow::OnItemActivated(QTreeWidgetItem* item)
{
    // A null item (Return on an empty tree) or an item without a page does nothing.
    const QString page = item ? item->data(0, kPageRole).toString() : QString();
    if (!page.isEmpty() && page != Page())
        Open(page);
}

void OHelpWindow::OnSourceChanged(const QUrl& url)
{
    // The browser tells before its source() has the new address.
    const QString page = OManual::PageOf(url);
    setWindowTitle(page.isEmpty() ? QStringLiteral("VORN Help")
                                  : QStringLiteral("VORN Help - %1").arg(OManual::Title(page)));
    // The page shown is the one marked in the list.
    const QSignalBlocker blocker(m_pContents);
    // Walks the whole tree, including headings' children, and marks the first item of the page. A
    // page listed nowhere, such as search results that miss it, leaves nothing selected.
    for (QTreeWidgetItemIterator it(m_pContents); *it; ++it)
        if ((*it)->data(0, kPageRole).toString() == page)
        {
            m_pContents->setCurrentItem(*it);
            return;
        }
    m_pContents->clearSelection();
}

void OHelpWindow::FollowModalDialog()
{
    // An active modal widget other than the help window itself becomes the parent. Without one,
    // the remembered home does.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == this)
        return;
    if (!owner)
        owner = m_pHome;
    // Already in place, which includes having no parent and no home.
    if (parentWidget() == owner)
        return;
    // A window blocked by a modal dialog could not be read or scrolled: the
    // help window goes with the dialog, and back when the dialog ends. It
    // exists only while it is wanted (closing it deletes it): it is shown
    // again at its place.
    const bool placed = isVisible();
    const QRect place = geometry();
    // Passing the current flags keeps it a separate top-level window under its new owner.
    // setParent hides the widget, which is why show() follows.
    setParent(owner, windowFlags());
    if (placed)
        setGeometry(place);
    // When the dialog finishes, this runs again and moves the window to the next modal dialog or
    // back home. UniqueConnection stops repeated calls from connecting twice.
    if (auto* dialog = qobject_cast<QDialog*>(owner))
        connect(dialog, &QDialog::finished, this, &OHelpWindow::FollowModalDialog,
                Qt::UniqueConnection);
    show();
}

void OHelpWindow::hideEvent(QHideEvent* event)
{
    // Only hides the program causes, such as close or hide(), save the geometry. Spontaneous hides
    // from the window system do not.
    if (!event->spontaneous())
        s_geometry = saveGeometry();
    QWidget::hideEvent(event);
}
