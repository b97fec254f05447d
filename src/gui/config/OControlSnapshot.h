#pragma once
// What the editable controls under a widget show at one moment (the texts of
// edit boxes, the choices of lists, the states of check boxes and radio
// buttons), to tell later whether the user changed any of them since: a page
// or dialog that holds typed values not yet taken into its data.
#include <QString>

#include <utility>
#include <vector>

class QWidget;

class OControlSnapshot
{
public:
    void Take(const QWidget* root);
    // Whether a control taken shows something else now (or went away).
    bool Differs(const QWidget* root) const;

private:
    static std::vector<std::pair<const QWidget*, QString>> StatesUnder(const QWidget* root);

    std::vector<std::pair<const QWidget*, QString>> m_states;
};
