// vorn-mmi: the desktop program for VORN flow-meter units.
#include "app/OVORNApp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // --help and --version need no display: answered before the application
    // object, which wants one.
    if (const std::optional<int> status = AnswerInformationOptions(argc, argv))
        return *status;
    // So is a command line that cannot be used.
    if (const std::optional<int> status = CheckCommandLine(argc, argv))
        return *status;
    QApplication qapp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setApplicationName(QStringLiteral("VORN"));

    OStartOptions options;
    QString error;
    if (!ParseCommandLine(QApplication::arguments(), options, error))
        return ReportUsageError(error);

    OVORNApp app;
    if (!app.InitInstance(options))
    {
        app.ExitInstance();
        return 1;
    }
    const int result = QApplication::exec();
    const int exitCode = app.ExitInstance();
    return result != 0 ? result : exitCode;
}
