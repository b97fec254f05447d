#pragma once
// Controls of the calibration dialogs, named "id<number>" so that the data
// exchange and the tests find them.
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace OCalibWidgets
{
QLineEdit* Edit(QWidget* parent, int id, int widthChars = 10);
// Read-only, and skipped by the Tab key.
QLineEdit* ReadOnlyEdit(QWidget* parent, int id, int widthChars = 10);
QLabel* Static(QWidget* parent, int id, const QString& text = QString());
QPushButton* Button(QWidget* parent, int id, const QString& text);
} // namespace OCalibWidgets
