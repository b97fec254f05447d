// vornctl-pdf: writes the printed pages of a report to a PDF file for
// `vornctl report --pdf`. A program of its own, so that only a run that
// makes a PDF loads Qt's GUI and printing libraries; vornctl starts it from
// ../lib/vorn-mmi beside its own bin folder, in the build tree as in the
// installed package.
//
// usage: vornctl-pdf FILE TITLE DATE <REPORT
// REPORT is the rendered report (Windows-1252 bytes, "\r\n" line ends, form
// feeds between pages); TITLE and DATE are the page header's texts. Exit
// status 0 written, 1 not written (the reason on standard error, in
// vornctl's name), 2 used wrongly.
#include "ORptPagePainter.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

// Qt's notes about the session (no runtime folder, no display) mean nothing
// to someone writing a PDF; only real trouble reaches standard error.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "vornctl: %s\n", message.toLocal8Bit().constData());
}

// Standard input to its end; false with errno set.
bool ReadInput(std::string& text)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: vornctl-pdf FILE TITLE DATE <REPORT\n"
                             "(vornctl report --pdf runs this program)\n");
        return 2;
    }
    std::string text;
    if (!ReadInput(text))
    {
        std::fprintf(stderr, "vornctl: cannot read the report: %s\n", std::strerror(errno));
        return 1;
    }
    // The printed pages need fonts, hence a GUI application, but never a
    // display.
    qInstallMessageHandler(QuietQtMessages);
    static char name[] = "vornctl";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* qtArgv[] = {name, platformOption, platform, nullptr};
    int qtArgc = 3;
    QGuiApplication app(qtArgc, qtArgv);
    std::string error;
    if (!WritePdf(text, argv[2], argv[3], argv[1], &error))
    {
        std::fprintf(stderr, "vornctl: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
