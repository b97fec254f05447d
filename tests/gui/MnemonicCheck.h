#pragma once
// What the keyboard reaches in a window through Alt+letter, and where it
// cannot: every tab, push button and captioned check or radio box needs a
// mnemonic, no mnemonic may be used twice among the widgets shown together,
// a label's mnemonic must move the focus somewhere, and every field that
// takes input must be reached by one: it is the buddy of a label with a
// mnemonic, the field a group box's mnemonic focuses, or it shares a row or
// column of a grid with such a field or with a check or radio box that has a
// mnemonic (the maximum beside its labelled minimum, a point under its
// column's heading). A label with a buddy needs a mnemonic unless its buddy
// is reached so. OK, Cancel and Close answer Enter and Escape and need none;
// cells of a grid of boxes ("L", "I") are named by their row.
//
//     QStringList problems = MnemonicProblems(&dialog);
//     QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>

namespace MnemonicCheck
{
// "S" for "&Save"; empty without a mnemonic ("&&" and "& " are ampersands).
inline QString KeyOf(const QString& text)
{
    for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0 && i + 1 < text.size();
         i = text.indexOf(QLatin1Char('&'), i + 2))
    {
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('&'))
            continue;
        return next.isLetterOrNumber() ? QString(next.toUpper()) : QString();
    }
    return QString();
}

inline QString Describe(const QWidget* w, const QString& text)
{
    QString name = w->objectName().isEmpty() ? QString() : QStringLiteral(" ") + w->objectName();
    return QStringLiteral("%1%2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), name, text);
}

inline bool IsAnswerButton(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    return plain.compare(QStringLiteral("OK"), Qt::CaseInsensitive) == 0 ||
           plain == QStringLiteral("Cancel") || plain == QStringLiteral("Close");
}

// A widget that takes typed or chosen input.
inline bool TakesInput(const QWidget* w)
{
    if (w->focusPolicy() == Qt::NoFocus)
        return false;
    // A combo's or spin box's own line edit is the combo's.
    if (w->parentWidget() && (qobject_cast<QComboBox*>(w->parentWidget()) ||
                              qobject_cast<QAbstractSpinBox*>(w->parentWidget())))
        return false;
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QTextEdit*>(w))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return !edit->isReadOnly();
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The grid cell of w in any grid layout of the window: layout, row, column.
struct OCell
{
    const QGridLayout* m_pGrid = nullptr;
    int m_nRow = -1, m_nColumn = -1, m_nRowSpan = 0, m_nColumnSpan = 0;
};

inline bool Holds(QLayoutItem* item, const QWidget* w)
{
    if (item->widget() == w)
        return true;
    if (QLayout* layout = item->layout())
        for (int i = 0; i < layout->count(); ++i)
            if (Holds(layout->itemAt(i), w))
                return true;
    return false;
}

// The cell of a grid that holds w, itself or in a layout of its own.
inline OCell CellOf(const QWidget* w, const QList<QGridLayout*>& grids)
{
    for (const QGridLayout* grid : grids)
        for (int index = 0; index < grid->count(); ++index)
        {
            if (!Holds(grid->itemAt(index), w))
                continue;
            OCell cell;
            cell.m_pGrid = grid;
            grid->getItemPosition(index, &cell.m_nRow, &cell.m_nColumn, &cell.m_nRowSpan,
                                  &cell.m_nColumnSpan);
            return cell;
        }
    return {};
}

// The widget a group box's mnemonic focuses: its checked radio box, else
// the first of its widgets in the focus chain.
inline QWidget* GroupFocus(QGroupBox* group)
{
    QWidget* first = nullptr;
    for (QWidget* w = group->nextInFocusChain(); w != group; w = w->nextInFocusChain())
    {
        if (!group->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(group))
            continue;
        if (auto* radio = qobject_cast<QRadioButton*>(w); radio && radio->isChecked())
            return w;
        if (!first)
            first = w;
    }
    return first;
}

inline bool Overlap(int a, int aSpan, int b, int bSpan)
{
    return a < b + bSpan && b < a + aSpan;
}

// The problems of the window as it is shown now (hidden pages and widgets
// do not count); empty when every mnemonic is there and used once.
inline QStringList MnemonicProblems(QWidget* window)
{
    QStringList problems;
    QMap<QString, QStringList> uses;
    auto shown = [window](const QWidget* w) { return w == window || w->isVisibleTo(window); };
    auto use = [&](const QWidget* w, const QString& text, bool required)
    {
        const QString key = KeyOf(text);
        if (key.isEmpty())
        {
            if (required)
                problems << QStringLiteral("no mnemonic: ") + Describe(w, text);
            return false;
        }
        uses[key] << Describe(w, text);
        return true;
    };

    QSet<const QWidget*> reached;  // focused by a mnemonic
    QList<const QWidget*> sources; // and the boxes with one
    for (QTabBar* bar : window->findChildren<QTabBar*>())
        if (shown(bar))
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i))
                    use(bar, bar->tabText(i), true);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    {
        if (!shown(button) || qobject_cast<QToolButton*>(button))
            continue;
        const QString text = button->text();
        if (qobject_cast<QPushButton*>(button))
        {
            use(button, text, !IsAnswerButton(text));
            continue;
        }
        // A box that cannot be focused shows a state; a one-letter box is a grid cell.
        const bool box = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        if (box && button->focusPolicy() != Qt::NoFocus && use(button, text, text.size() > 1))
            sources << button;
    }
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        if (shown(group) && use(group, group->title(), false))
            if (QWidget* w = GroupFocus(group))
                reached.insert(w);
    QList<QLabel*> plainBuddyLabels;
    for (QLabel* label : window->findChildren<QLabel*>())
    {
        if (!shown(label))
            continue;
        const bool mnemonic = !KeyOf(label->text()).isEmpty();
        if (label->buddy() && mnemonic)
        {
            use(label, label->text(), true);
            reached.insert(label->buddy());
        }
        else if (label->buddy())
        {
            plainBuddyLabels << label;
        }
        else if (mnemonic && label->textFormat() != Qt::RichText)
        {
            problems << QStringLiteral("a mnemonic that focuses nothing: ") +
                            Describe(label, label->text());
        }
    }
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value().size() > 1)
            problems << QStringLiteral("%1 used %2 times: %3")
                            .arg(it.key())
                            .arg(it.value().size())
                            .arg(it.value().join(QStringLiteral(", ")));

    // Fields reached through a field or box of their grid row or column.
    const QList<QGridLayout*> grids = window->findChildren<QGridLayout*>();
    QList<OCell> sourceCells;
    for (const QWidget* w : reached)
        sources << w;
    for (const QWidget* w : sources)
        if (OCell cell = CellOf(w, grids); cell.m_pGrid)
            sourceCells << cell;
    auto isReached = [&](const QWidget* w)
    {
        if (reached.contains(w))
            return true;
        const OCell cell = CellOf(w, grids);
        for (const OCell& r : sourceCells)
            if (r.m_pGrid == cell.m_pGrid &&
                (Overlap(r.m_nRow, r.m_nRowSpan, cell.m_nRow, cell.m_nRowSpan) ||
                 Overlap(r.m_nColumn, r.m_nColumnSpan, cell.m_nColumn, cell.m_nColumnSpan)))
                return true;
        return false;
    };
    for (QLabel* label : plainBuddyLabels)
        if (TakesInput(label->buddy()) && !isReached(label->buddy()))
            problems << QStringLiteral("no mnemonic: ") + Describe(label, label->text());
    for (QWidget* w : window->findChildren<QWidget*>())
        if (shown(w) && TakesInput(w) && !isReached(w))
            problems << QStringLiteral("no label reaches ") + Describe(w, QString());
    return problems;
}

// A menu bar's or menu's items: each with a mnemonic, none twice in one
// menu; submenus walked too. Menus are told they are about to show, so
// that items made or hidden then count.
inline QStringList MenuProblems(const QList<QAction*>& actions, const QString& where)
{
    QStringList problems;
    QMap<QString, QStringList> uses;
    for (QAction* action : actions)
    {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty())
            continue;
        const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        const QString key = KeyOf(text);
        if (key.isEmpty())
            problems << QStringLiteral("no mnemonic: %1 > \"%2\"").arg(where, text);
        else
            uses[key] << text;
        if (QMenu* menu = action->menu())
        {
            emit menu->aboutToShow();
            problems << MenuProblems(menu->actions(), where + QStringLiteral(" > ") + text);
        }
    }
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value().size() > 1)
            problems << QStringLiteral("%1 > %2 used %3 times: %4")
                            .arg(where, it.key())
                            .arg(it.value().size())
                            .arg(it.value().join(QStringLiteral(", ")));
    return problems;
}
} // namespace MnemonicCheck

using MnemonicCheck::MenuProblems;
using MnemonicCheck::MnemonicProblems;
