/*
 * Builds the calibration dialogs' controls, each named "id" followed by its number, and asks about
 * changed points when a dialog is cancelled. AskAboutChangedPoints asks only when something
 * changed, and RejectAskingFirst turns the answer into accept, a plain reject or staying open.
 */
#include "calibration/OCalibWidgets.h"

#include "ui/OUserInteraction.h"
#include <QDialog>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace OCalibWidgets
{

QLineEdit* Edit(QWidget* parent, int id, int widthChars)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("id%1").arg(id));
    edit->setAlignment(Qt::AlignRight);
    // Example: widthChars 14 with a '0' 7 pixels wide gives 14 * 7 + 12 = 110 pixels.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * widthChars +
                          12);
    return edit;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, int id, int widthChars)
{
    QLineEdit* edit = Edit(parent, id, widthChars);
    edit->setReadOnly(true);
    // The read-only result boxes stay out of the Tab order.
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

QLabel* Static(QWidget* parent, int id, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("id%1").arg(id));
    return label;
}

QPushButton* Button(QWidget* parent, int id, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("id%1").arg(id));
    // Enter then goes only to a button made default explicitly.
    button->setAutoDefault(false);
    return button;
}

OChangedPoints AskAboutChangedPoints(bool changed)
{
    if (!changed)
        return OChangedPoints::Drop;
    // MB_DEFBUTTON2 makes No the default answer.
    switch (UI().MessageBox("The points have changed.\nStore them in the configuration?", "VORN",
                            MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2))
    {
    case IDYES:
        return OChangedPoints::Store;
    case IDNO:
        return OChangedPoints::Drop;
    // Cancel, or any other answer, keeps the dialog open.
    default:
        return OChangedPoints::Stay;
    }
}
void RejectAskingFirst(QDialog& dialog, bool changed)
{
    switch (AskAboutChangedPoints(changed))
    {
    case OChangedPoints::Store:
        dialog.accept();
        break;
    case OChangedPoints::Drop:
        // The qualified call skips a reject override that may itself call this function.
        dialog.QDialog::reject();
        break;
    case OChangedPoints::Stay:
        break;
    }
}

} // namespace OCalibWidgets
