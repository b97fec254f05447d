#include "calibration/OCalibGrid.h"
#include "app/StrUtil.h"
#include "calibration/OPastedRows.h"
#include "ui/OUserInteraction.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace
{
// Room kept above and below a focused row scrolled into view.
constexpr int kRowMargin = 4;
} // namespace

OCalibGrid::OCalibGrid(QScrollArea* area, QObject* parent) : QObject(parent), m_pArea(area)
{
    // The area is no stop of its own between the cells and the buttons.
    m_pArea->setFocusPolicy(Qt::NoFocus);
    m_pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void OCalibGrid::AddRow(std::initializer_list<QLineEdit*> cells, int nGroup)
{
    ORow row;
    row.m_cells.assign(cells.begin(), cells.end());
    row.m_nGroup = nGroup;
    for (QLineEdit* cell : row.m_cells)
        cell->installEventFilter(this);
    m_rows.push_back(std::move(row));
}

QLineEdit* OCalibGrid::Cell(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 ||
        column >= int(m_rows[size_t(row)].m_cells.size()))
        return nullptr;
    return m_rows[size_t(row)].m_cells[size_t(column)];
}

bool OCalibGrid::Find(const QObject* cell, int& row, int& column) const
{
    for (size_t r = 0; r < m_rows.size(); ++r)
        for (size_t c = 0; c < m_rows[r].m_cells.size(); ++c)
            if (m_rows[r].m_cells[c] == cell)
            {
                row = int(r);
                column = int(c);
                return true;
            }
    return false;
}

bool OCalibGrid::FocusedCell(int& row, int& column) const
{
    return Find(QApplication::focusWidget(), row, column);
}

void OCalibGrid::SetTabOrder(std::initializer_list<QWidget*> after) const
{
    QWidget* previous = nullptr;
    auto chain = [&previous](QWidget* next)
    {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (const ORow& row : m_rows)
        for (QLineEdit* cell : row.m_cells)
            chain(cell);
    for (QWidget* widget : after)
        chain(widget);
}

int OCalibGrid::RowPitch() const
{
    if (RowCount() < 2)
        return std::max(1, Cell(0, 0) ? Cell(0, 0)->height() : 1);
    QWidget* content = m_pArea->widget();
    const int pitch =
        Cell(1, 0)->mapTo(content, QPoint()).y() - Cell(0, 0)->mapTo(content, QPoint()).y();
    return std::max(1, pitch);
}

int OCalibGrid::PageRows() const
{
    return std::max(1, m_pArea->viewport()->height() / RowPitch());
}

void OCalibGrid::FocusCell(int row, int column) const
{
    if (m_rows.empty())
        return;
    row = std::clamp(row, 0, RowCount() - 1);
    column = std::clamp(column, 0, int(m_rows[size_t(row)].m_cells.size()) - 1);
    QLineEdit* cell = Cell(row, column);
    // As Tab does: the whole value selected, so that typing replaces it.
    cell->setFocus(Qt::TabFocusReason);
    ScrollIntoView(row, column);
}

void OCalibGrid::ScrollIntoView(int row, int column) const
{
    // The whole box, not only its text cursor (which ensureWidgetVisible
    // takes for an edit box): its frame is part of the row.
    QWidget* content = m_pArea->widget();
    QLineEdit* cell = Cell(row, column);
    const QRect box(cell->mapTo(content, QPoint()), cell->size());
    auto ensure = [this](const QRect& rect)
    { m_pArea->ensureVisible(rect.left(), rect.center().y(), 0, rect.height() / 2 + kRowMargin); };
    // A group's first row shows the titles above it where there is room;
    // the box itself comes first.
    if (row == 0 || m_rows[size_t(row - 1)].m_nGroup != m_rows[size_t(row)].m_nGroup)
    {
        QWidget* group = cell->parentWidget();
        const int top = group == content ? 0 : group->mapTo(content, QPoint()).y();
        ensure(QRect(box.left(), top, box.width(), box.bottom() - top + 1));
    }
    ensure(box);
}

void OCalibGrid::ScrollToTop() const
{
    m_pArea->verticalScrollBar()->setValue(0);
}

bool OCalibGrid::FitToHeight(QWidget* dialog, int available) const
{
    QWidget* content = m_pArea->widget();
    const int frame = 2 * m_pArea->frameWidth();
    const int full = content->sizeHint().height() + frame;
    m_pArea->setMinimumHeight(full);
    m_pArea->setMaximumHeight(full);
    if (dialog->layout())
        dialog->layout()->activate();
    // What the window manager adds above the dialog is not known before it
    // is shown: two lines of text are allowed for the title bar.
    const int titleBar = 2 * dialog->fontMetrics().height() + 8;
    const int excess = dialog->sizeHint().height() + titleBar - available;
    int height = full;
    if (excess > 0)
        height = std::max(full - excess, frame + 3 * RowPitch());
    const bool scrolls = height < full;
    m_pArea->setMinimumHeight(height);
    m_pArea->setMinimumWidth(content->sizeHint().width() + frame +
                             (scrolls ? m_pArea->verticalScrollBar()->sizeHint().width() : 0));
    if (dialog->layout())
        dialog->layout()->activate();
    // The area's own preferred height is all its rows: the dialog is sized
    // here, so that it opens no taller than the screen.
    const QSize hint = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    dialog->resize(hint.width(), std::max(dialog->minimumSizeHint().height(),
                                          std::min(hint.height(), available - titleBar)));
    return !scrolls;
}

void OCalibGrid::Paste(QLineEdit* from, const QString& text)
{
    int row = 0, column = 0;
    if (!Find(from, row, column))
        return;
    const std::string plain = text.toStdString();
    if (!HoldsSeveralCells(plain))
    {
        from->insert(text.trimmed());
        return;
    }
    const ORow& first = m_rows[size_t(row)];
    const int room = int(first.m_cells.size()) - column;
    const OPastedRows pasted = ParsePastedRows(plain, room, int(first.m_cells.size()));
    if (!pasted.m_strError.empty())
    {
        UI().MessageBox(pasted.m_strError + "\n\nNothing was pasted.", "VORN",
                        MB_OK | MB_ICONWARNING);
        return;
    }
    size_t width = 1;
    for (const auto& cells : pasted.m_rows)
        width = std::max(width, cells.size());
    int fit = 0;
    while (row + fit < RowCount() && m_rows[size_t(row) + size_t(fit)].m_nGroup == first.m_nGroup)
        ++fit;
    const int count = int(pasted.m_rows.size());
    // The pasted block is filled as a rectangle: a short line's missing cells are blank.
    for (int i = 0; i < std::min(fit, count); ++i)
        for (size_t c = 0; c < width; ++c)
        {
            const auto& cells = pasted.m_rows[size_t(i)];
            QLineEdit* cell = Cell(row + i, column + int(c));
            if (!cell)
                continue;
            cell->setText(c < cells.size() ? QString::fromStdString(cells[c]) : QString());
            cell->setCursorPosition(0);
        }
    if (count > fit)
    {
        const int left = count - fit;
        UI().MessageBox(
            StrPrintf("The pasted text holds %d rows, but only %d fit from this row down: ", count,
                      fit) +
                (left == 1 ? std::string("its last row was not entered.")
                           : StrPrintf("its last %d rows were not entered.", left)),
            "VORN", MB_OK | MB_ICONWARNING);
    }
}

void OCalibGrid::ShowContextMenu(QLineEdit* cell, const QPoint& globalPos)
{
    // The edit box's own menu, with its Paste taking rows as the keys do.
    QMenu* menu = cell->createStandardContextMenu();
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("edit-paste"))
        {
            disconnect(action, &QAction::triggered, cell, nullptr);
            connect(action, &QAction::triggered, this,
                    [this, cell] { Paste(cell, QApplication::clipboard()->text()); });
        }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

bool OCalibGrid::eventFilter(QObject* watched, QEvent* event)
{
    int row = 0, column = 0;
    if (!Find(watched, row, column))
        return false;
    // A cell being destroyed is no longer a line edit when its last events come.
    auto* cell = qobject_cast<QLineEdit*>(watched);
    if (cell == nullptr)
        return false;
    switch (event->type())
    {
    case QEvent::FocusIn:
        ScrollIntoView(row, column);
        return false;
    case QEvent::ContextMenu:
        ShowContextMenu(cell, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::KeyPress:
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste))
        {
            Paste(cell, QApplication::clipboard()->text());
            return true;
        }
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key())
        {
        case Qt::Key_Up:
            FocusCell(row - 1, column);
            return true;
        case Qt::Key_Down:
            FocusCell(row + 1, column);
            return true;
        case Qt::Key_PageUp:
            FocusCell(row - PageRows(), column);
            return true;
        case Qt::Key_PageDown:
            FocusCell(row + PageRows(), column);
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}
