// vorn-mmi: the desktop program for VORN flow-meter units.
#include "app/OVORNApp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication qapp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setApplicationName(QStringLiteral("VORN"));

    OStartOptions options;
    QString error;
    if (!ParseCommandLine(QApplication::arguments(), options, error))
    {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return error.startsWith(QStringLiteral("Usage")) ? 0 : 2;
    }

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
