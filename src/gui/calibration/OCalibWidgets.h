#pragma once
// Controls of the calibration dialogs, named "id<number>" so that the data
// exchange and the tests find them.
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class QDialog;

namespace OCalibWidgets
{
QLineEdit* Edit(QWidget* parent, int id, int widthChars = 10);
// Read-only, and skipped by the Tab key.
QLineEdit* ReadOnlyEdit(QWidget* parent, int id, int widthChars = 10);
QLabel* Static(QWidget* parent, int id, const QString& text = QString());
QPushButton* Button(QWidget* parent, int id, const QString& text);

// Cancel or Escape on a dialog of points: when a point was changed since it
// opened, the user says whether to store them (as OK does), to drop them
// (the default, as Cancel means), or to go on editing.
enum class OChangedPoints
{
    Store,
    Drop,
    Stay,
};
OChangedPoints AskAboutChangedPoints(bool changed);
// Escape or Cancel on a dialog of points: asks first when they changed, then
// keeps them (accept), drops them (the dialog's own reject) or stays.
void RejectAskingFirst(QDialog& dialog, bool changed);
} // namespace OCalibWidgets
