#pragma once
// Help where the user is, for every window of the program from one table:
// F1 (or the Help key) opens the manual's page about the window, dialog or
// configuration page that has the focus; Shift+F1 enters What's This mode, in
// which a click on a control shows what it is for. The short What's This
// texts of controls are kept in the same place and given to the controls
// when their window is first shown, so no dialog carries help of its own.
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The framework's help command numbers.
enum : int
{
    CMD_HELP_FINDER = 57667,  // Help Topics
    CMD_CONTEXT_HELP = 57669, // What's This (Shift+F1)
    CMD_HELP = 57670,         // a dialog's "&Help" button
};

class OContextHelp : public QObject
{
    Q_OBJECT

public:
    // Watches the application's keys and windows (once per application).
    static void Install();

    // The manual's page about the widget's window or page: the nearest
    // ancestor that has one (a sheet: its current page; the main window: its
    // active window); the contents when none has.
    static QString TopicFor(const QWidget* widget);
    // Opens TopicFor(widget) in the help window.
    static void ShowHelpFor(QWidget* widget);
    // Opens the contents.
    static void ShowContents(QWidget* from);
    static void EnterWhatsThisMode();

    // Every page the table names, and every What's This text's window class
    // with the control names it describes (for the tests).
    static QStringList Topics();
    static QStringList WhatsThisClasses();
    static QStringList WhatsThisControls(const QString& windowClass);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OContextHelp(QObject* parent);
};
