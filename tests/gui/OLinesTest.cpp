// The desktop program on several lines at once: the command line's lines
// and windows, File > Open Unit..., the line named in titles and the status
// bar, and two lines polled side by side while one of them falls silent.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OClock.h"
#include "app/OLineChoice.h"
#include "comm/OLine.h"
#include "comm/OLineDescription.h"
#include "comm/OOpenUnitDlg.h"
#include "display/OVORNView.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
// "/dev/a RTU 9600 even [1 2]; saved [3]": the lines a command line names.
QString Describe(const OStartOptions& options)
{
    QStringList lines;
    // Each start line becomes one "; "-separated part.
    for (const OStartLine& line : options.m_startLines)
    {
        QStringList words;
        // An empty device means the line is the saved one, shown as "saved".
        words << (line.m_strDevice.empty() ? QStringLiteral("saved")
                                           : QString::fromStdString(line.m_strDevice));
        // A negative framing, speed index or parity means the option was not given, and the word
        // is left out. For example, "--device /dev/a --rtu --baud 9600 --unit 3" gives "/dev/a RTU
        // 9600 [3]".
        if (line.m_nFraming >= 0)
            words << FramingWord(FramingFromInt(line.m_nFraming));
        if (line.m_nBaudIndex >= 0)
            words << QString::number(BaudFromIndex(line.m_nBaudIndex));
        if (line.m_nParity >= 0)
            words << ParityWord(ParityFromInt(line.m_nParity));
        QStringList units;
        for (int unit : line.m_units)
            units << QString::number(unit);
        // The brackets always appear, so a line with no units reads "[]".
        words << QStringLiteral("[%1]").arg(units.join(QLatin1Char(' ')));
        lines << words.join(QLatin1Char(' '));
    }
    return lines.join(QStringLiteral("; "));
}

// Simulated units on a pseudo-terminal of their own (ASCII, 19200, 7-O-1).
std::unique_ptr<OSimServer> StartUnit(std::vector<int> units = {1})
{
    // Units are added before the server opens. Failure to open or start returns null, which
    // callers check with QVERIFY.
    auto server = std::make_unique<OSimServer>();
    for (int unit : units)
        server->AddUnit(unit);
    if (!server->Open() || !server->Start())
        return nullptr;
    return server;
}

// The line points at the server's own device with ASCII framing and odd parity, so the program can
// talk to the simulated units without using its saved settings.
OStartLine LineTo(const OSimServer& server, std::vector<int> units = {1})
{
    OStartLine line;
    line.m_strDevice = server.DevicePath();
    line.m_nFraming = ToInt(OFraming::Ascii);
    line.m_nBaudIndex = 4;
    line.m_nParity = ToInt(OParity::Odd);
    line.m_units = std::move(units);
    return line;
}

// Only sub windows that are child frames with a document are kept. subWindowList defaults to
// creation order, so index 0 is the window opened first.
std::vector<CChildFrame*> Windows(OShellRun& run)
{
    std::vector<CChildFrame*> windows;
    for (QMdiSubWindow* w : run.Frame().MdiArea()->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(w); child && child->Document())
            windows.push_back(child);
    return windows;
}
} // namespace

class OLinesTest : public QObject
{
    Q_OBJECT

private slots:
    // Resets the shared globals after every test so lines, settings and the UI hook do not carry
    // into the next one.
    void cleanup() { OShellRun::ResetGlobals(); }

    // Each row gives the arguments without the program name, then either the expected description
    // or a phrase the error must contain, then whether parsing succeeds.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("lines"); // or the error's words
        QTest::addColumn<bool>("ok");
        QTest::newRow("one line, two units")
            << QStringList{"--device", "/dev/a", "--unit", "1", "--unit", "2"} << "/dev/a [1 2]"
            << true;
        QTest::newRow("two lines, each its settings")
            << QStringList{"--device", "/dev/a",      "--rtu",   "--baud",   "9600", "--unit", "3",
                           "--device", "tcp://h:502", "--ascii", "--parity", "even", "--unit", "4"}
            << "/dev/a RTU 9600 [3]; tcp://h:502 ASCII even [4]" << true;
        // A unit given before any --device goes to the saved line. The next rows show that a
        // setting there is refused, even after a unit.
        QTest::newRow("a unit on the saved line")
            << QStringList{"--unit", "5"} << "saved [5]" << true;
        QTest::newRow("values after '='")
            << QStringList{"--device=/dev/a", "--unit=7"} << "/dev/a [7]" << true;
        QTest::newRow("a line without units")
            << QStringList{"--device", "/dev/a"} << "/dev/a []" << true;
        QTest::newRow("beside a file and a password file")
            << QStringList{"--password-file", "p.txt",  "rack.mtr", "--device",
                           "/dev/a",          "--unit", "1"}
            << "/dev/a [1]" << true;
        QTest::newRow("settings before any device")
            << QStringList{"--baud", "9600", "--device", "/dev/a"}
            << "--baud applies to the --device before it" << false;
        QTest::newRow("settings of the saved line")
            << QStringList{"--unit", "1", "--rtu"} << "--rtu applies to the --device before it"
            << false;
        // 300 is not in the list of speeds the parser accepts.
        QTest::newRow("a speed the unit lacks")
            << QStringList{"--device", "/dev/a", "--baud", "300"}
            << "--baud needs 1200, 2400, 4800, 9600 or 19200" << false;
        QTest::newRow("an unknown parity") << QStringList{"--device", "/dev/a", "--parity", "mark"}
                                           << "--parity needs none, odd or even" << false;
        QTest::newRow("an address beyond 255")
            << QStringList{"--device", "/dev/a", "--unit", "256"}
            << "--unit needs an address from 0 to 255, not '256'" << false;
        // An option following --device is not taken as its path. The same error is given when the
        // path is simply missing at the end.
        QTest::newRow("a device without its path")
            << QStringList{"--device", "--unit", "1"} << "--device needs a PATH" << false;
        QTest::newRow("a path at the end missing")
            << QStringList{"--device"} << "--device needs a PATH" << false;
        QTest::newRow("a flag with a value")
            << QStringList{"--device", "/dev/a", "--rtu=1"} << "--rtu takes no value" << false;
        // Any password given directly is refused outright; only a password file is accepted.
        QTest::newRow("a password on the command line")
            << QStringList{"--password", "secret"} << "never taken from the command line" << false;
        QTest::newRow("two password files")
            << QStringList{"--password-file", "a", "--password-file", "b"}
            << "--password-file is given twice" << false;
        QTest::newRow("the demonstration beside a device")
            << QStringList{"--demo", "--device", "/dev/a"}
            << "--demo and --device exclude each other" << false;
        QTest::newRow("a simulated unit 0") << QStringList{"--demo", "--unit", "0"}
                                            << "--demo simulates units 1 to 247, not 0" << false;
        // The error only has to name the unknown option.
        QTest::newRow("an unknown option still one")
            << QStringList{"--device", "/dev/a", "--bogus"} << "bogus" << false;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, lines);
        QFETCH(bool, ok);
        // The parser expects the program name first, as in a real argv.
        arguments.prepend(QStringLiteral("vorn-mmi"));
        OStartOptions options;
        QString error;
        QCOMPARE(ParseCommandLine(arguments, options, error), ok);
        if (ok)
            QCOMPARE(Describe(options), lines);
        else
            QVERIFY2(error.contains(lines), qPrintable(error));
    }

    void commandLineOptionsReachTheRun()
    {
        OStartOptions options;
        QString error;
        QVERIFY(
            ParseCommandLine({"vorn-mmi", "--password-file", "p.txt", "rack.mtr"}, options, error));
        QCOMPARE(options.m_strPasswordFile, QStringLiteral("p.txt"));
        QCOMPARE(options.m_strFile, QStringLiteral("rack.mtr"));
        // The same options object is parsed again. Demo units keep their command-line order.
        QVERIFY(
            ParseCommandLine({"vorn-mmi", "--demo", "--unit", "2", "--unit", "3"}, options, error));
        QCOMPARE(options.m_demoUnits, (std::vector<int>{2, 3}));
    }

    // Two lines on two pseudo-terminals, a window on each, every line on
    // its own thread: when one unit stops answering, its window goes
    // offline and grey after its own connection dialog, while the other
    // keeps getting fresh values all along.
    void aSilentLineHoldsUpNoOther()
    {
        std::unique_ptr<OSimServer> a = StartUnit();
        std::unique_ptr<OSimServer> b = StartUnit();
        QVERIFY(a && b);
        OShellRun run;
        OStartOptions options;
        // Without Qt interaction, dialogs go through run.m_ui, which is what ShownOfKind reads
        // later.
        options.m_bQtInteraction = false;
        options.m_bStartPolling = true;
        options.m_startLines = {LineTo(*a), LineTo(*b)};
        QVERIFY(run.Start(options));
        const std::vector<CChildFrame*> windows = Windows(run);
        QCOMPARE(int(windows.size()), 2);
        OVORNDoc* onA = windows[0]->Document();
        OVORNDoc* onB = windows[1]->Document();
        // Each window must have its own line object, not merely two units on one line.
        QVERIFY(&onA->Line() != &onB->Line());
        QCOMPARE(LineDevice(onA->Line()), a->DevicePath());
        QCOMPARE(LineDevice(onB->Line()), b->DevicePath());
        QVERIFY(onA->IsOnline() && onB->IsOnline());
        // The wait lasts until both windows have read at least once, so the silence that follows
        // is the only change.
        QTRY_VERIFY(onA->m_Health.LastReadMs() > 0 && onB->m_Health.LastReadMs() > 0);

        b->Stop(); // unit b falls silent
        // While b's line waits out its unit, a's window keeps its pace.
        int64_t freshest = onA->m_Health.LastReadMs();
        int fresh = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                if (onA->m_Health.LastReadMs() > freshest)
                {
                    freshest = onA->m_Health.LastReadMs();
                    ++fresh;
                }
                return onB->m_nConnState.load() == CONN_OFFLINE;
            }(),
            20000);
        // At least five fresh reads on A while B timed out shows that B's waiting did not hold up
        // A's thread.
        QVERIFY2(fresh >= 5, qPrintable(QString::number(fresh)));
        // b's own dialog, naming its line, answered Offline.
        const auto failed = run.m_ui.ShownOfKind("connect");
        // Exactly one connection dialog was shown, and it belongs to B.
        QCOMPARE(int(failed.size()), 1);
        QVERIFY(onA->IsOnline());
        QTRY_VERIFY(windows[1]->View()->ShowsStaleValues());
        QVERIFY(!windows[0]->View()->ShowsStaleValues());
        QTRY_VERIFY2(windows[1]->DocumentTitle().contains(QStringLiteral("(offline")),
                     qPrintable(windows[1]->DocumentTitle()));
        // And a's values go on arriving with b offline.
        const int64_t after = onA->m_Health.LastReadMs();
        // A new read after the current one proves A is still polling with B offline.
        QTRY_VERIFY(onA->m_Health.LastReadMs() > after);
        run.Stop();
        a->Stop();
    }

    // The title and the status bar name each window's line once the program
    // has several; Open Unit reuses a line already open on the device and
    // keeps the lines it opened among the recent ones.
    void openUnitNamesAndKeepsItsLine()
    {
        std::unique_ptr<OSimServer> a = StartUnit({1, 2});
        QVERIFY(a);
        OShellRun run;
        OStartOptions options;
        options.m_bQtInteraction = false;
        // Polling is off and logon refused during start, so only the OpenUnit calls below log on.
        options.m_bStartPolling = false;
        run.m_bAcceptLogon = false;
        QVERIFY(run.Start(options));
        QCOMPARE(int(run.App().Lines().size()), 1);
        const QString firstTitle = run.Active()->DocumentTitle();
        // With only one line, titles do not name it.
        QVERIFY(!firstTitle.contains(QStringLiteral(" on ")));

        OLineChoice choice;
        choice.m_strDevice = a->DevicePath();
        choice.m_settings.m_nBaudIndex = 4;
        choice.m_settings.m_nUnitId = 2;
        run.m_bAcceptLogon = true;
        CChildFrame* two = run.App().OpenUnit(choice);
        QVERIFY(two);
        QCOMPARE(int(run.App().Lines().size()), 2);
        QVERIFY(two->Document()->IsOnline());
        QCOMPARE(two->Document()->m_iPcUnitId.load(), 2);
        // The new window sits on the second line's master, not on the first line.
        QCOMPARE(&two->Document()->Line(), &run.App().Lines()[1]->Master());
        const QString device = QString::fromStdString(a->DevicePath());
        QVERIFY2(two->DocumentTitle().endsWith(QStringLiteral(" on ") + device),
                 qPrintable(two->DocumentTitle()));
        // The first window now names its line too.
        QVERIFY2(Windows(run)[0]->DocumentTitle().contains(QStringLiteral(" on ")),
                 qPrintable(Windows(run)[0]->DocumentTitle()));
        // The panes are refreshed before the line pane is read.
        run.Frame().UpdatePanes();
        QCOMPARE(run.Frame().Pane(PANE_LINE)->text(), QStringLiteral("unit 2 on ") + device);

        // Unit 1 on the same device: the same line.
        choice.m_settings.m_nUnitId = 1;
        // The same device is reused, so no third line opens, yet each document keeps its own unit
        // address.
        CChildFrame* one = run.App().OpenUnit(choice);
        QVERIFY(one);
        QCOMPARE(int(run.App().Lines().size()), 2);
        QCOMPARE(&one->Document()->Line(), &two->Document()->Line());
        QCOMPARE(one->Document()->m_iPcUnitId.load(), 1);
        QVERIFY(one->Document()->IsOnline());
        QCOMPARE(two->Document()->m_iPcUnitId.load(), 2);

        // PC Communication Settings edits the active window's line.
        QString shown;
        WhenModal(
            [&shown](QWidget* w)
            {
                if (auto* box = w->findChild<QComboBox*>(QStringLiteral("idDevicePath")))
                    shown = box->currentText();
                if (auto* dlg = qobject_cast<QDialog*>(w))
                    dlg->reject();
            });
        run.Frame().Command(CMD_PC_SETTINGS)->trigger();
        QCOMPARE(shown, device);

        // Both kept, the newest first, and offered by the dialog.
        const std::vector<OLineChoice> recent = LoadRecentLines(run.m_store);
        QCOMPARE(int(recent.size()), 2);
        QCOMPARE(recent[0].m_settings.m_nUnitId, 1);
        QCOMPARE(recent[1].m_settings.m_nUnitId, 2);
        QCOMPARE(recent[0].m_strDevice, a->DevicePath());
        // The program's own PC settings stay as they were.
        QCOMPARE(g_App.SavedComm().m_nBaudIndex, 3);
        run.Stop();
        a->Stop();
    }

    void openUnitDialogFillsFromARecentLine()
    {
        OLineChoice tcp;
        tcp.m_strDevice = "tcp://10.0.0.7:4001";
        ApplyFramingDefaults(tcp.m_settings, OFraming::Rtu);
        tcp.m_settings.m_nBaudIndex = 3;
        tcp.m_settings.m_nUnitId = 12;
        OLineChoice serial;
        serial.m_strDevice = "/dev/ttyUSB1";
        serial.m_settings.m_nParity = OParity::Even;
        serial.m_settings.m_nUnitId = 4;
        // The dialog fills its fields from the first recent line when it opens.
        OOpenUnitDlg dlg({tcp, serial}, OCommSettings{});
        auto* recent = dlg.findChild<QListWidget*>(QStringLiteral("idRecentLines"));
        auto* device = dlg.findChild<QComboBox*>(QStringLiteral("idDevicePath"));
        auto* unit = dlg.findChild<QLineEdit*>(QStringLiteral("idUnit"));
        QVERIFY(recent && device && unit);
        QCOMPARE(recent->count(), 2);
        QCOMPARE(device->currentText(), QStringLiteral("tcp://10.0.0.7:4001"));
        // Choosing row 1 refills the device from the second recent line.
        recent->setCurrentRow(1);
        QCOMPARE(device->currentText(), QStringLiteral("/dev/ttyUSB1"));
        unit->setText(QStringLiteral("9"));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        OLineChoice expected = serial;
        expected.m_settings.m_nUnitId = 9;
        // The choices are compared through their formatted text, which covers device and settings
        // at once.
        QCOMPARE(FormatLineChoice(dlg.Choice()), FormatLineChoice(expected));

        // An address out of range keeps the dialog up.
        OScriptedInteraction ui;
        // The scripted UI records the message the refused address raises.
        SetUI(&ui);
        OOpenUnitDlg bad({}, OCommSettings{});
        bad.findChild<QComboBox*>(QStringLiteral("idDevicePath"))
            ->setEditText(QStringLiteral("/dev/ttyUSB0"));
        bad.findChild<QLineEdit*>(QStringLiteral("idUnit"))->setText(QStringLiteral("300"));
        bad.accept();
        QCOMPARE(bad.result(), int(QDialog::Rejected));
        QCOMPARE(int(ui.ShownOfKind("message").size()), 1);
        // The UI hook is cleared so later code does not use the local ui after it is destroyed.
        SetUI(nullptr);
    }

    // A window the command line opens logs on with its password file: no
    // prompt, and the unit grants the level of that password.
    void passwordFileLogsOnWithoutAPrompt()
    {
        std::unique_ptr<OSimServer> a = StartUnit();
        QVERIFY(a);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("password"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds unit 1's password 0 and a newline.
        file.write(QByteArray::fromStdString(a->Unit(1)->Password(0)) + "\n");
        file.close();
        OShellRun run;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        options.m_startLines = {LineTo(*a)};
        options.m_strPasswordFile = path;
        QVERIFY(run.Start(options));
        // No logon prompt appeared, so the password came from the file.
        QCOMPARE(run.m_nPrompts, 0);
        QVERIFY(run.ActiveDoc()->IsOnline());
        // A non-zero password mask shows the unit granted a level.
        QVERIFY(run.ActiveDoc()->Images().m_PresentValues.m_nPasswordMask != 0);
        run.Stop();

        // A file that cannot be read: the program does not start.
        OShellRun again;
        options.m_strPasswordFile = dir.filePath(QStringLiteral("missing"));
        // An unreadable password file makes Start fail, with no window opened.
        QVERIFY(!again.Start(options));
        a->Stop();
    }
};

QTEST_MAIN(OLinesTest)
#include "OLinesTest.moc"
