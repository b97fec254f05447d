// The application shell: settings on first run and in the demonstration,
// nested polling brackets, the status panes, the child frame's first place,
// the toolbar's order and the About box texts.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OAboutDlg.h"
#include "app/OIniSettingsStore.h"
#include "app/OQtSettingsStore.h"
#include "display/OVORNView.h"
#include "sim/OSimServer.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <sys/stat.h>

// Tests the application shell by starting an OShellRun against a settings store and checking what
// it leaves in the globals g_CommSettings, g_App and g_Modbus, in the main frame's panes, toolbar
// and child frames, and in the command-line parser and About texts. Most tests clear
// m_bQtInteraction and m_bStartPolling so Start runs without dialogs or a polling thread, and many
// clear m_bAcceptLogon so no logon succeeds. Because every run writes to shared globals, cleanup
// resets them after each test, and a test that sets a device override clears it itself.
class OShellTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every test function and after every data row, so one test's comm
    // settings, polling state and overrides never reach the next.
    void cleanup() { OShellRun::ResetGlobals(); }

    void firstRunUsesAndSavesTheDefaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("VORN.conf"));
        {
            // A stop-bits value left by someone else has no effect.
            OQtSettingsStore seed(path);
            seed.WriteString("Com Settings", "Stop Bits", "2");
            // Sync flushes the seeded value to the file before a second store opens the same path.
            seed.Sync();
        }
        OQtSettingsStore store(path);
        OShellRun run;
        // With logon refused and polling off the run stays offline, which is why the connection
        // state below must be CONN_OFFLINE.
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_pSettingsStore = &store;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));

        // The full default line; the seeded stop bits of "2" must have been replaced by
        // StopBitsFromInt(0).
        const OCommSettings expected =
            OCommSettings{1, FramingFromInt(1), 1, 3, ParityFromInt(1), 7, StopBitsFromInt(0)};
        QVERIFY(g_CommSettings == expected);
        QCOMPARE(g_App.AutoLogon(), 1);
        // Auto Logon is on by default, but no unit answered: no password is
        // asked for a port with nobody behind it.
        QCOMPARE(run.m_nPrompts, 0);
        // Exactly one "connect" notice is shown to the user for the failed first connection.
        QCOMPARE(run.m_ui.ShownOfKind("connect").size(), size_t(1));
        QCOMPARE(run.ActiveDoc()->m_nConnState.load(), int(CONN_OFFLINE));
        run.Stop();
        // Sync writes what Stop saved so that a separate reader of the file sees it.
        store.Sync();

        // The file is the one vornctl reads.
        OIniSettingsStore ini(path.toStdString());
        // Reading the same file with the plain INI store checks that the Qt store's output is
        // readable by that parser; "?" marks a key that was never written.
        QVERIFY(ini.Load());
        const std::pair<const char*, const char*> values[] = {
            {"Unit ID", "1"}, {"Modbus Type", "1"}, {"Com Port", "1"}, {"Baud Rate", "3"},
            {"Parity", "1"},  {"Data Bits", "7"},   {"Stop Bits", "0"}};
        for (const auto& [name, value] : values)
            QCOMPARE(ini.ReadString("Com Settings", name).value_or("?"), std::string(value));
        QCOMPARE(ini.ReadString("Settings", "Auto Logon").value_or("?"), std::string("1"));
    }

    // A settings file that is a named pipe held the program at start-up: it
    // is neither read nor replaced, and the run keeps its settings in memory.
    // Stored values out of range take their defaults.
    // A first start chooses its line before anything is tried, and asks no
    // password until a unit has answered; once one has, later starts go
    // straight to it.
    void firstStartChoosesTheLineBeforeAnyPassword()
    {
        OSimServer server; // ASCII, 19200 baud, odd parity: the PC's defaults
        server.AddUnit(1);
        QVERIFY(server.Open());
        QVERIFY(server.Start());
        // One in-memory store serves both runs, so the second run sees the "Unit Answered" flag
        // the first one saved.
        OMemorySettingsStore store;
        {
            OShellRun run;
            OStartOptions options;
            options.m_pSettingsStore = &store;
            options.m_bQtInteraction = false;
            options.m_bStartPolling = false;
            // The user chooses the simulated unit's device and speed.
            int promptsBefore = -1;
            // The callback counts its calls and records the prompt count at the moment it runs, so
            // the test can prove it came before any password prompt; baud index 4 matches the
            // server's speed.
            options.m_fnChooseLineFirst = [&run, &server, &promptsBefore]
            {
                ++run.m_nLineChoices;
                promptsBefore = run.m_nPrompts;
                g_Modbus.SetDeviceOverride(server.DevicePath());
                g_CommSettings.m_nBaudIndex = 4; // the unit's 19200 baud
                return true;
            };
            QVERIFY(run.Start(options));
            QCOMPARE(run.m_nLineChoices, 1);
            QCOMPARE(promptsBefore, 0);  // the line was chosen before any password
            QCOMPARE(run.m_nPrompts, 1); // after the unit answered
            QVERIFY(run.ActiveDoc()->IsOnline());
            run.Frame().UpdatePanes();
            // This saved flag is what lets the second start skip the line choice.
            QCOMPARE(store.GetProfileInt("Settings", "Unit Answered", 0), 1);
        }
        {
            OShellRun run;
            OStartOptions options;
            options.m_pSettingsStore = &store;
            options.m_bQtInteraction = false;
            options.m_bStartPolling = false;
            // No choose-line callback is given here, so the device override is set directly;
            // m_nLineChoices must stay 0.
            g_Modbus.SetDeviceOverride(server.DevicePath());
            QVERIFY(run.Start(options));
            QCOMPARE(run.m_nLineChoices, 0);
            QVERIFY(run.ActiveDoc()->IsOnline());
        }
        // Clearing the override and stopping the server after both runs keeps later tests off the
        // simulated device.
        g_Modbus.SetDeviceOverride(std::string());
        server.Stop();
    }

    void settingsThatCannotBeUsedGiveTheDefaults()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("VORN.conf"));
        // mkfifo returns 0 on success; the pipe takes the place of a settings file.
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0644), 0);
        OQtSettingsStore pipeStore(pipe);
        // The store reports the problem at construction as error text rather than opening the
        // pipe.
        QCOMPARE(pipeStore.ErrorText(), pipe.toStdString() + ": not a regular file");
        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_pSettingsStore = &pipeStore;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        QCOMPARE(g_CommSettings.m_nComPort, 1);
        run.Stop();
        pipeStore.Sync();
        // After Stop the value can still be read back from the store itself, since it is kept in
        // memory.
        QCOMPARE(pipeStore.ReadString("Com Settings", "Com Port").value_or("?"), std::string("1"));
        // The path still exists and is still not a regular file, so nothing replaced the pipe.
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());

        const QString path = dir.filePath(QStringLiteral("range.conf"));
        {
            OQtSettingsStore seed(path);
            // Both values are out of range: -1 for the port and 300 for the unit; each must come
            // back as 1.
            seed.WriteString("Com Settings", "Com Port", "-1");
            seed.WriteString("Com Settings", "Unit ID", "300");
        }
        OQtSettingsStore store(path);
        // An ordinary file gives no error text, so the fallback to 1 comes from the range check
        // alone.
        QVERIFY(store.ErrorText().empty());
        OShellRun second;
        second.m_bAcceptLogon = false;
        // The options from the pipe run are reused with only the store changed.
        options.m_pSettingsStore = &store;
        QVERIFY(second.Start(options));
        QCOMPARE(g_CommSettings.m_nComPort, 1);
        QCOMPARE(g_CommSettings.m_nUnitId, 1);
        second.Stop();
    }

    void demoSavesOnlyWhatTheUserChanged()
    {
        OShellRun run;
        // These stand for values the user had saved before starting the demonstration.
        run.m_store.WriteString("Com Settings", "Modbus Type", "0");
        run.m_store.WriteString("Com Settings", "Baud Rate", "2");
        run.m_store.WriteString("Com Settings", "Parity", "0");
        QVERIFY(run.Start(DemoOptions()));
        QCOMPARE(run.ActiveDoc()->m_nConnState.load(), int(CONN_ONLINE));
        // The demonstration runs at baud index 4 whatever was stored.
        QCOMPARE(g_CommSettings.m_nBaudIndex, 4);
        g_CommSettings.m_nParity = OParity::Even; // as the user chose in the settings dialog
        run.Stop();

        auto stored = [&](const char* name)
        { return run.m_store.ReadString("Com Settings", name).value_or("(none)"); };
        // The demonstration's own line settings are not saved: Modbus type and baud keep their
        // stored values, parity takes the user's change (Even is written as "2"), and Unit ID,
        // never stored, stays absent.
        QCOMPARE(stored("Modbus Type"), std::string("0"));
        QCOMPARE(stored("Baud Rate"), std::string("2"));
        QCOMPARE(stored("Parity"), std::string("2"));
        QCOMPARE(stored("Unit ID"), std::string("(none)"));
        // Leaving the demonstration removes its device override.
        QCOMPARE(g_Modbus.DeviceOverride(), std::string());
    }

    void nestedBracketsRestoreTheOuterState()
    {
        std::atomic<int> polls{0};
        // The callback counts each poll so the test can see polling resume; SuspendPolling(false)
        // ensures it starts running.
        QVERIFY(g_App.StartPolling([&] { ++polls; }));
        g_App.SuspendPolling(false);

        OVORNDoc a, b;
        a.m_iPcUnitId = 3;
        b.m_iPcUnitId = 4;
        a.Images().m_CurrentBatch.m_Batch.m_nTicket = 30;
        b.Images().m_CurrentBatch.m_Batch.m_nTicket = 40;
        TestUnit().Images().m_CurrentBatch.m_Batch.m_nTicket = 99;
        auto ticket = [](const OImages& images)
        { return int(images.m_CurrentBatch.m_Batch.m_nTicket); };
        {
            // Opening a bracket suspends polling, waits for the poller to acknowledge, and sets
            // the Modbus address to the document's m_iPcUnitId.
            ODocCommandBracket outer(a);
            QCOMPARE(g_App.IsPollingAcknowledged(), 1);
            QCOMPARE(g_CommSettings.m_nUnitId, 3);
            {
                // A nested bracket switches the address to its own document without a second
                // suspension.
                ODocCommandBracket inner(b);
                QCOMPARE(g_CommSettings.m_nUnitId, 4);
                // Each document keeps its own images; the program's are untouched.
                QCOMPARE(ticket(inner.Document().Images()), 40);
                QCOMPARE(ticket(outer.Document().Images()), 30);
                QCOMPARE(ticket(TestUnit().Images()), 99);
            }
            // The inner bracket kept polling off and left the images alone.
            QCOMPARE(g_App.IsPollingSuspended(), 1);
            QCOMPARE(ticket(a.Images()), 30);
            QCOMPARE(ticket(b.Images()), 40);
            QCOMPARE(ticket(TestUnit().Images()), 99);
            QCOMPARE(g_CommSettings.m_nUnitId, 4); // the address is left at the last window's
        }
        // Only the end of the outermost bracket lifts the suspension; the address is then document
        // a's 3.
        QCOMPARE(g_App.IsPollingSuspended(), 0);
        QCOMPARE(ticket(a.Images()), 30);
        QCOMPARE(ticket(b.Images()), 40);
        QCOMPARE(ticket(TestUnit().Images()), 99);
        QCOMPARE(g_CommSettings.m_nUnitId, 3);
        const int seen = polls.load();
        // QTRY_VERIFY retries until the condition holds or its timeout passes, so at least one new
        // poll must happen after the bracket.
        QTRY_VERIFY(polls.load() > seen); // polling goes on once the outer bracket ends
        g_App.StopPolling();
    }

    void statusPanes_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<uint>("alarms");
        QTest::addColumn<uint>("latched");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("alarmText");
        // Connection states 0, 1 and 2 show OFFLINE, ONLINE and CONNECTING; the alarm pane stays
        // empty unless online, even with every alarm bit set.
        QTest::newRow("offline") << 0 << 0xFFFFFFFFu << 0u << "OFFLINE"
                                 << "";
        QTest::newRow("connecting") << 2 << 1u << 0u << "CONNECTING"
                                    << "";
        QTest::newRow("online, no alarm") << 1 << 0u << 0u << "ONLINE"
                                          << "No Alarms";
        // Bit 30 on its own still reads "No Alarms".
        QTest::newRow("online, batch end only") << 1 << (1u << 30) << 0u << "ONLINE"
                                                << "No Alarms";
        // These bits, set in both the current and the latched word, are ignored by the alarm pane.
        QTest::newRow("online, outside the mask") << 1 << 0xC033C000u << 0xC033C000u << "ONLINE"
                                                  << "No Alarms";
        QTest::newRow("online, missing pulse A") << 1 << 1u << 0u << "ONLINE"
                                                 << "Alarms Present!";
        // A latched bit counts as much as a current one: bit 29 only in the latched word gives
        // "Alarms Present!".
        QTest::newRow("online, latched NVRAM") << 1 << 0u << (1u << 29) << "ONLINE"
                                               << "Alarms Present!";
    }

    void statusPanes()
    {
        QFETCH(int, state);
        QFETCH(uint, alarms);
        QFETCH(uint, latched);
        QFETCH(QString, connection);
        QFETCH(QString, alarmText);

        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        OVORNDoc* doc = run.ActiveDoc();
        // The state and alarm words are written straight into the document, bypassing any
        // connection.
        doc->m_nConnState = state;
        doc->Images().m_CurrentBatch.m_Batch.m_dwAlarms = alarms;
        doc->Images().m_CurrentBatch.m_Batch.m_dwLatchedAlarms = latched;
        // Setting the fields does not refresh the panes; UpdatePanes must be called before reading
        // them.
        run.Frame().UpdatePanes();
        QCOMPARE(run.Frame().Pane(PANE_CONNECTION)->text(), connection);
        QCOMPARE(run.Frame().Pane(PANE_ALARMS)->text(), alarmText);
    }

    void windowWithoutPresentValuesEmptiesThePanes()
    {
        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        run.ActiveDoc()->m_nConnState = CONN_ONLINE;
        run.Frame().UpdatePanes();
        QCOMPARE(run.Frame().Pane(PANE_CONNECTION)->text(), QStringLiteral("ONLINE"));

        // A window of another kind (a report) becomes the active one.
        auto* other = new CChildFrame(nullptr);
        other->setWidget(new QLabel(QStringLiteral("report")));
        // Adding the child makes it active and refreshes the panes without an explicit
        // UpdatePanes.
        run.Frame().AddChild(other);
        QCOMPARE(run.Active(), other);
        QCOMPARE(run.Frame().Pane(PANE_CONNECTION)->text(), QString());
        QCOMPARE(run.Frame().Pane(PANE_ALARMS)->text(), QString());
        // The Online command is disabled as well while such a window is active.
        QVERIFY(!run.Frame().Command(CMD_ONLINE)->isEnabled());
    }

    void childFrameTakesTheTopOfTheArea()
    {
        // Both cases keep the full width and the origin and return a shorter height: 501 gives
        // 451, 400 gives 360.
        QCOMPARE(CChildFrame::InitialGeometry(QSize(1000, 501)), QRect(0, 0, 1000, 451));
        QCOMPARE(CChildFrame::InitialGeometry(QSize(640, 400)), QRect(0, 0, 640, 360));

        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        const QSize area = run.Frame().MdiArea()->viewport()->size();
        // Where the area holds the whole form the child grows to it; the
        // top-left placement stays.
        CChildFrame* child = run.Active();
        // The whole form's size is the view's size hint plus the frame's contents margins.
        const QSize whole = child->View()->sizeHint().grownBy(child->contentsMargins());
        // The two-argument form takes the area and the form size and must match the placement the
        // shell chose.
        QCOMPARE(child->geometry(), CChildFrame::InitialGeometry(area, whole));
        QCOMPARE(child->geometry().topLeft(), QPoint(0, 0));
    }

    void toolbarKeepsItsOrder()
    {
        OShellRun run;
        run.m_bAcceptLogon = false;
        OStartOptions options;
        options.m_bQtInteraction = false;
        options.m_bStartPolling = false;
        QVERIFY(run.Start(options));
        // Lists the toolbar's action object names in order, "|" for each separator, joined by
        // spaces.
        auto names = [&]
        {
            QStringList list;
            for (QAction* a : run.Frame().findChild<QToolBar*>()->actions())
                list << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
            return list.join(QLatin1Char(' '));
        };
        QCOMPARE(names(), QStringLiteral("cmd57634 | cmd32791 cmd32799 | cmd32781 cmd32780 | "
                                         "cmd32793 cmd32801 | cmd57607 cmd57664"));

        // Commands of later parts take their places.
        auto* copy = new QAction(QStringLiteral("Copy"), &run.Frame());
        copy->setObjectName(QStringLiteral("cmd57634"));
        auto* sheet = new QAction(QStringLiteral("Configuration"), &run.Frame());
        sheet->setObjectName(QStringLiteral("cmd32791"));
        run.Frame().AddToolbarCommand(CMD_CONFIGURATION, sheet);
        run.Frame().AddToolbarCommand(CMD_EDIT_COPY, copy);
        QCOMPARE(names(), QStringLiteral("cmd57634 | cmd32791 cmd32799 | cmd32781 cmd32780 | "
                                         "cmd32793 cmd32801 | cmd57607 cmd57664"));
    }

    // The parser's defaults are no demonstration and a 3000 ms delay; "--after" takes seconds, so
    // 0.5 gives 500 ms. Rows that must fail carry 0 and empty strings that are never checked.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("file");
        QTest::newRow("nothing") << QStringList() << true << false << "" << 3000 << "";
        QTest::newRow("demo picture") << QStringList{"--demo", "--screenshot", "a.png"} << true
                                      << true << "a.png" << 3000 << "";
        QTest::newRow("picture later")
            << QStringList{"--demo", "--screenshot", "a.png", "--after", "0.5"} << true << true
            << "a.png" << 500 << "";
        QTest::newRow("file") << QStringList{"rack 4.mtr"} << true << false << "" << 3000
                              << "rack 4.mtr";
        QTest::newRow("negative wait")
            << QStringList{"--after", "-1"} << false << false << "" << 0 << "";
        QTest::newRow("two files")
            << QStringList{"a.mtr", "b.mtr"} << false << false << "" << 0 << "";
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << false << false << "" << 0 << "";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        QFETCH(bool, demo);
        QFETCH(QString, screenshot);
        QFETCH(int, afterMs);
        QFETCH(QString, file);
        OStartOptions options;
        QString error;
        // The parser expects the program name first, as argv would give it.
        arguments.prepend(QStringLiteral("vorn-mmi"));
        QCOMPARE(ParseCommandLine(arguments, options, error), ok);
        // Error text is set exactly when parsing fails.
        QCOMPARE(error.isEmpty(), ok);
        // After a failure the other option fields are not checked.
        if (!ok)
            return;
        QCOMPARE(options.m_bDemo, demo);
        QCOMPARE(options.m_strScreenshot, screenshot);
        QCOMPARE(options.m_nScreenshotAfterMs, afterMs);
        QCOMPARE(options.m_strFile, file);
    }

    void aboutTexts()
    {
        const QString date = OAboutDlg::BuildDate();
        // The build date must read as a three-letter month, day and four-digit year; QVERIFY2
        // prints the date if it does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2} \\d{4}$"))
                     .match(date)
                     .hasMatch(),
                 qPrintable(date));
        // Without a configuration the version is B0.0x and the unit's version line is empty.
        QCOMPARE(OAboutDlg::VersionText(nullptr),
                 QStringLiteral("VORN MMI Version B0.0x\n%1\n\n").arg(date));
        OConfigImage config;
        config.m_General.m_nFirmwareRevision = 300;
        // Firmware revision 300 gives "3.01" in the program's line and "B3.00" in the unit's line.
        QCOMPARE(OAboutDlg::VersionText(&config),
                 QStringLiteral("VORN MMI Version 3.01\n%1\n\nVORN Version B3.00").arg(date));
        std::strcpy(config.m_Security.m_szSecurityId, "ABCDEFGHIJKLMNOPQRSTUVWX");
        // PidText prefixes "PID# " to the security id unchanged.
        QCOMPARE(OAboutDlg::PidText(config), QStringLiteral("PID# ABCDEFGHIJKLMNOPQRSTUVWX"));
    }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot; the moc
// include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(OShellTest)
#include "OShellTest.moc"
