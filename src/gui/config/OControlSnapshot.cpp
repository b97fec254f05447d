/*
 * Records one text per editable control under a root widget, and later compares a fresh recording
 * against it. StatesUnder builds the list of (control pointer, state text) pairs, Take stores it,
 * and Differs rebuilds it and compares the whole vector.
 */
#include "config/OControlSnapshot.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

std::vector<std::pair<const QWidget*, QString>> OControlSnapshot::StatesUnder(const QWidget* root)
{
    std::vector<std::pair<const QWidget*, QString>> states;
    if (!root)
        return states;
    // Comparing whole vectors depends on the children coming back in the same order, so a control
    // added, removed or reordered also counts as a change.
    for (const QWidget* w : root->findChildren<QWidget*>())
    {
        if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        {
            // A combo box's own edit is the combo box's text.
            if (!edit->isReadOnly() && !qobject_cast<const QComboBox*>(edit->parentWidget()))
                states.emplace_back(w, edit->text());
        }
        else if (const auto* combo = qobject_cast<const QComboBox*>(w))
            states.emplace_back(w, QString::number(combo->currentIndex()) + QLatin1Char(' ') +
                                       combo->currentText());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w);
                 button && button->isCheckable())
            states.emplace_back(w, button->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return states;
}

void OControlSnapshot::Take(const QWidget* root)
{
    m_states = StatesUnder(root);
}

bool OControlSnapshot::Differs(const QWidget* root) const
{
    // The pointers are compared too, so a control destroyed and replaced differs even when it
    // shows the same value.
    return StatesUnder(root) != m_states;
}
