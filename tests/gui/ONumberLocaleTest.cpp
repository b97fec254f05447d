// On a desktop whose language writes numbers with a decimal comma, the
// program still reads and writes them with a decimal point: "1.5" typed in a
// field or read from a file is 1.5, not 1.
#include "GuiTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <cstdlib>

class ONumberLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void decimalPointWhateverTheDesktopLanguage()
    {
        // A German locale, compiled for this test alone.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray command = "localedef -i de_DE -f UTF-8 '" + dir.path().toLocal8Bit() +
                                   "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.constData()) != 0)
            QSKIP("no de_DE locale can be made here (localedef or its sources missing)");
        qputenv("LOCPATH", dir.path().toLocal8Bit());
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            QSKIP("the de_DE locale does not load");
        // What the desktop's locale does to the C library's numbers.
        QCOMPARE(std::strtod("1.5", nullptr), 1.0);

        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        QCOMPARE(std::strtod("1.5", nullptr), 1.5);
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        QCOMPARE(QString(text), QString("2.5"));
        run.Stop();
        std::setlocale(LC_ALL, "C");
        qunsetenv("LOCPATH");
    }
};

QTEST_MAIN(ONumberLocaleTest)
#include "ONumberLocaleTest.moc"
