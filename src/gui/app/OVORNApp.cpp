/*
 * Starts and ends the desktop program: it reads the command line, sets up the settings store,
 * lines and windows, and saves state on exit. AnswerInformationOptions prints help or version
 * before any application object exists. CheckCommandLine strips Qt's own options and validates the
 * rest through ParseCommandLine, whose TakeLineOptions pulls the order-sensitive line options out
 * before QCommandLineParser sees the others. InitInstance installs the settings store, user
 * interaction, default line and log-on prompt in that order, opens the named windows and then
 * releases polling. ExitInstance undoes the process-wide state once.
 */
#include "app/OVORNApp.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/FileUtil.h"
#include "app/OAboutDlg.h"
#include "app/OAppCore.h"
#include "app/ODemoSettingsStore.h"
#include "app/OLineChoice.h"
#include "app/OProgramLine.h"
#include "app/OQtInteraction.h"
#include "app/OQtSettingsStore.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OModem.h"
#include "comm/OOpenUnitDlg.h"
#include "comm/OPcComSettingsDlg.h"
#include "config/OImages.h"
#include "display/OVORNView.h"
#include "icons/OProgramIcons.h"
#include "security/OAuditTrail.h"
#include "security/OLogOn.h"
#include "security/OPasswordDlg.h"
#include "sim/OSimServer.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <clocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// Set by the constructor and cleared only by the instance that set it, so destroying an older
// instance does not wipe a newer one.
OVORNApp* OVORNApp::s_pInstance = nullptr;

namespace
{
// These section and key names are what the settings file holds; renaming them loses what earlier
// runs saved.
const char* const kComSection = "Com Settings";
const char* const kRecentSection = "Recent File List";
const char* const kSettingsSection = "Settings";
const char* const kGeometryName = "Main Window Geometry";
// The pause between a window's poll cycles.
constexpr int kPollPauseMs = 100;
} // namespace

namespace
{

// The program's options, for both readings of its command line. A word with
// one dash is a long option, as Qt's own are (-platform, -style): -h and -v
// are --help and --version, and a Qt option read before Qt has taken it out
// is one unknown option, never a run of letters such as -v.
struct OCommandLine
{
    // Each reading builds a fresh parser, and the constructor registers every option, so one
    // definition serves the help text and both parses.
    QCommandLineParser m_parser;
    QCommandLineOption m_demo{
        QStringLiteral("demo"),
        QStringLiteral("Talk to a simulated unit instead of the serial port.")};
    QCommandLineOption m_screenshot{QStringLiteral("screenshot"),
                                    QStringLiteral("Save a picture of the main window, then end."),
                                    QStringLiteral("FILE")};
    // Defaults to "3", so its value is always a number unless the user gives another.
    QCommandLineOption m_after{QStringLiteral("after"),
                               QStringLiteral("Seconds before the picture (default 3)."),
                               QStringLiteral("SECONDS"), QStringLiteral("3")};
    // Read in their order before the parser sees the rest (TakeLineOptions):
    // listed here for --help.
    QList<QCommandLineOption> m_lineOptions{
        {QStringLiteral("device"),
         QStringLiteral("Open a line on a serial device or tcp://HOST:PORT; the options below "
                        "up to the next --device apply to it."),
         QStringLiteral("PATH")},
        {QStringLiteral("rtu"), QStringLiteral("The line runs Modbus RTU.")},
        {QStringLiteral("ascii"), QStringLiteral("The line runs Modbus ASCII.")},
        {QStringLiteral("baud"),
         QStringLiteral("The line's speed: 1200, 2400, 4800, 9600 or 19200."), QStringLiteral("N")},
        {QStringLiteral("parity"),
         QStringLiteral("The line's parity: none, odd or even (ASCII only)."), QStringLiteral("P")},
        {QStringLiteral("unit"),
         QStringLiteral("Open a window on unit N (0..255) of the line before it (without "
                        "--device, of the saved line); repeat for more units."),
         QStringLiteral("N")},
        {QStringLiteral("password-file"),
         QStringLiteral("The windows the command line opens log on with the first line of FILE "
                        "(else with VORN_PASSWORD when it is set)."),
         QStringLiteral("FILE")}};

    OCommandLine()
    {
        m_parser.setApplicationDescription(
            QStringLiteral("VORN MMI: watch and configure VORN units."));
        // With ParseAsLongOptions, -demo reads as --demo, and a Qt word such as -platform is one
        // unknown option rather than a run of letters.
        m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        m_parser.addHelpOption();
        m_parser.addVersionOption();
        m_parser.addOptions({m_demo, m_screenshot, m_after});
        m_parser.addOptions(m_lineOptions);
        m_parser.addPositionalArgument(
            QStringLiteral("file"), QStringLiteral("A meter configuration file (*.mtr) to open."),
            QStringLiteral("[file]"));
    }
};

} // namespace

// Prints help or version and returns the exit code, or nullopt when start-up should go on; it
// needs no display.
std::optional<int> AnswerInformationOptions(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Parse errors are ignored here because only whether help or version was seen matters.
    OCommandLine line;
    // Qt's own options are unknown here; whatever stands beside --help or
    // --version changes nothing.
    (void)line.m_parser.parse(arguments);
    QByteArray text;
    if (line.m_parser.isSet(QStringLiteral("help")))
    {
        // The usage line names the program as it was started, which Qt takes
        // from an application object: a core one, which needs no display.
        int coreArgc = argc;
        // Exists only so the parser can name the program. coreArgc is a copy because
        // QCoreApplication takes argc by reference, and the object is gone at the end of this
        // block, before any other application object.
        const QCoreApplication core(coreArgc, argv);
        text = line.m_parser.helpText().toLocal8Bit();
    }
    else if (line.m_parser.isSet(QStringLiteral("version")))
        text = QByteArrayLiteral("vorn-mmi " VORN_VERSION "\n"); // as vornctl and vorn-sim
    else
        return std::nullopt;
    // A short write or a failed flush, such as a closed pipe, turns the answer into EXIT_FAILURE
    // with the system's reason.
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) ||
        std::fflush(stdout) != 0)
    {
        std::fprintf(stderr, "vorn-mmi: cannot write the output: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

namespace
{

// What a connection option needs after it, as vornctl says it.
QString NeedsText(const QString& name)
{
    // Any name not listed falls to "a FILE", which is what --password-file needs.
    if (name == QLatin1String("device"))
        return QStringLiteral("a PATH");
    if (name == QLatin1String("unit"))
        return QStringLiteral("an address from 0 to 255");
    if (name == QLatin1String("baud"))
        return QStringLiteral("1200, 2400, 4800, 9600 or 19200");
    if (name == QLatin1String("parity"))
        return QStringLiteral("none, odd or even");
    return QStringLiteral("a FILE");
}

// Takes the connection options out of arguments, in their order: each
// --device starts a line, the framing, speed and parity after it are its
// own, each --unit opens a window on the line before it (the saved line
// when none was named). A value may follow its option or stand after '='.
bool TakeLineOptions(QStringList& arguments, OStartOptions& options, QString& error)
{
    // Only these seven names are taken out. Every other word, including Qt's options and the
    // parser's own, stays in its order for later.
    static const QStringList kWithValue{QStringLiteral("device"), QStringLiteral("unit"),
                                        QStringLiteral("baud"), QStringLiteral("parity"),
                                        QStringLiteral("password-file")};
    static const QStringList kFlags{QStringLiteral("rtu"), QStringLiteral("ascii")};
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& arg = arguments[i];
        // Argument 0 is the program, and a plain word or a lone dash is positional; all of them
        // stay in place.
        if (i == 0 || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
        {
            rest << arg;
            continue;
        }
        // "--" ends option reading here. It and everything after it go untouched to the parser,
        // which reads the rest as positional.
        if (arg == QLatin1String("--"))
        {
            rest << arguments.mid(i);
            break;
        }
        // One dash or two, as the parser takes them.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        // Strips one dash or two, so -unit and --unit match just as the parser's single-dash long
        // options do.
        std::optional<QString> given;
        // "--unit=5" gives the name "unit" and the value "5". Without '=' the value stays unset
        // and may come from the next word.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0)
        {
            given = name.mid(eq + 1);
            name.truncate(eq);
        }
        // The option is refused under either dash form and with or without a value, before any
        // other check runs.
        if (name == QLatin1String("password"))
        {
            error = QStringLiteral("a password is never taken from the command line: use "
                                   "--password-file FILE or VORN_PASSWORD");
            return false;
        }
        if (!kWithValue.contains(name) && !kFlags.contains(name))
        {
            rest << arg;
            continue;
        }
        QString value;
        if (kWithValue.contains(name))
        {
            // A value from the next word is taken unless that word starts with two dashes. "--unit
            // -1" takes "-1" and the range check then refuses it, while "--device --rtu" reports
            // that --device needs a PATH.
            if (given)
                value = *given;
            else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                value = arguments[++i];
            // An empty value, as in "--device=" or an option that comes last, is an error.
            if (value.isEmpty())
            {
                error = QStringLiteral("--%1 needs %2").arg(name, NeedsText(name));
                return false;
            }
        }
        else if (given)
        {
            error = QStringLiteral("--%1 takes no value").arg(name);
            return false;
        }

        std::vector<OStartLine>& lines = options.m_startLines;
        // Each --device starts a new OStartLine, and the options after it apply to it until the
        // next --device.
        if (name == QLatin1String("device"))
        {
            OStartLine line;
            line.m_strDevice = value.toStdString();
            lines.push_back(line);
        }
        else if (name == QLatin1String("unit"))
        {
            bool ok = false;
            const int unit = value.toInt(&ok, 10);
            if (!ok || unit < 0 || unit > 255)
            {
                error =
                    QStringLiteral("--unit needs an address from 0 to 255, not '%1'").arg(value);
                return false;
            }
            // A --unit before any --device creates an entry with an empty device, meaning the
            // saved line. "--unit 1 --unit 2" gives one such entry with units 1 and 2.
            if (lines.empty())
                lines.emplace_back(); // the saved line
            lines.back().m_units.push_back(unit);
        }
        else if (name == QLatin1String("password-file"))
        {
            // A second --password-file is refused rather than letting one replace the other.
            if (!options.m_strPasswordFile.isEmpty())
            {
                error = QStringLiteral("--password-file is given twice");
                return false;
            }
            options.m_strPasswordFile = value;
        }
        else
        {
            // The line's own settings: only for a line named before them.
            if (lines.empty() || lines.back().m_strDevice.empty())
            {
                // An entry made by a bare --unit also has an empty device, so "--unit 3 --baud
                // 9600" is refused just like --baud with no line at all.
                error = QStringLiteral("--%1 applies to the --device before it").arg(name);
                return false;
            }
            OStartLine& line = lines.back();
            if (name == QLatin1String("rtu"))
                line.m_nFraming = ToInt(OFraming::Rtu);
            else if (name == QLatin1String("ascii"))
                line.m_nFraming = ToInt(OFraming::Ascii);
            else if (name == QLatin1String("baud"))
            {
                bool ok = false;
                const int baud = value.toInt(&ok, 10);
                // A word that is not a number, or a number that is not one of the listed speeds,
                // gives -1 and then the error.
                line.m_nBaudIndex = ok ? BaudIndexOf(baud) : -1;
                if (line.m_nBaudIndex < 0)
                {
                    error = QStringLiteral("--baud needs %1").arg(NeedsText(name));
                    return false;
                }
            }
            else if (const std::optional<OParity> parity = ParityFromWord(value.toStdString()))
                line.m_nParity = ToInt(*parity);
            else
            {
                error = QStringLiteral("--parity needs %1").arg(NeedsText(name));
                return false;
            }
        }
    }
    // arguments loses the taken options only on success; on an error it is left as given.
    arguments = rest;
    return true;
}

} // namespace

// Fills options from the arguments, whose first is the program, and on failure sets error to one
// message. Qt's own options must be gone already, as CheckCommandLine ensures, or the parser
// reports them as unknown.
bool ParseCommandLine(const QStringList& given, OStartOptions& options, QString& error)
{
    OCommandLine line;
    QCommandLineParser& parser = line.m_parser;
    QStringList arguments = given;
    // Only these two are cleared because TakeLineOptions appends to them. m_strFile and
    // m_demoUnits are set below only when given, so otherwise they keep the caller's values.
    options.m_startLines.clear();
    options.m_strPasswordFile.clear();
    if (!TakeLineOptions(arguments, options, error))
        return false;
    if (!parser.parse(arguments))
    {
        error = parser.errorText();
        return false;
    }
    // Qt's own options are listed by Qt from the application object, which
    // then ends the program.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(arguments);
    // Reached only without --help-all, because process() with it prints the full help and ends the
    // process.
    options.m_bDemo = parser.isSet(line.m_demo);
    options.m_strScreenshot = parser.value(line.m_screenshot);
    bool ok = false;
    // "--after 1.5" gives 1500 ms, while "abc" or a negative number is refused. The value is
    // checked even when no --screenshot is given.
    const double seconds = parser.value(line.m_after).toDouble(&ok);
    if (!ok || seconds < 0)
    {
        error = QStringLiteral("--after needs a number of seconds.");
        return false;
    }
    // Truncated toward zero, so 0.0004 seconds becomes 0 ms.
    options.m_nScreenshotAfterMs = int(seconds * 1000);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
    {
        error = QStringLiteral("Only one file can be opened.");
        return false;
    }
    if (!files.isEmpty())
        options.m_strFile = files.front();
    if (options.m_bDemo)
    {
        // The demonstration's line is its simulated units': --unit picks them.
        std::vector<int> units;
        // In the demo the units of every entry are merged into one list for the simulated server,
        // and any entry with a device is refused.
        for (const OStartLine& start : options.m_startLines)
        {
            if (!start.m_strDevice.empty())
            {
                error = QStringLiteral("--demo and --device exclude each other");
                return false;
            }
            units.insert(units.end(), start.m_units.begin(), start.m_units.end());
        }
        // Only 1 to 247 are accepted here, which is narrower than the 0 to 255 that
        // TakeLineOptions allows.
        for (int unit : units)
            if (unit < 1 || unit > 247)
            {
                error = QStringLiteral("--demo simulates units 1 to 247, not %1").arg(unit);
                return false;
            }
        // Without any --unit, m_demoUnits keeps whatever the caller already put there.
        if (!units.empty())
            options.m_demoUnits = units;
    }
    return true;
}

namespace
{
// Qt's own options: those that take a value, and those that stand alone.
bool IsQtOption(const QString& name, bool& takesValue)
{
    static const QStringList kWithValue{QStringLiteral("platform"),
                                        QStringLiteral("platformpluginpath"),
                                        QStringLiteral("platformtheme"),
                                        QStringLiteral("plugin"),
                                        QStringLiteral("qwindowgeometry"),
                                        QStringLiteral("geometry"),
                                        QStringLiteral("qwindowtitle"),
                                        QStringLiteral("title"),
                                        QStringLiteral("qwindowicon"),
                                        QStringLiteral("icon"),
                                        QStringLiteral("session"),
                                        QStringLiteral("display"),
                                        QStringLiteral("name"),
                                        QStringLiteral("style"),
                                        QStringLiteral("stylesheet"),
                                        QStringLiteral("visual"),
                                        QStringLiteral("ncols"),
                                        QStringLiteral("cmap")};
    static const QStringList kAlone{QStringLiteral("reverse"),      QStringLiteral("testability"),
                                    QStringLiteral("widgetcount"),  QStringLiteral("nograb"),
                                    QStringLiteral("dograb"),       QStringLiteral("sync"),
                                    QStringLiteral("qmljsdebugger")};
    // takesValue is set in every case, and it is false whenever the name is not one that takes a
    // value.
    takesValue = kWithValue.contains(name);
    return takesValue || kAlone.contains(name);
}
} // namespace

// Checks the command line before the application object exists. Qt's options and their values are
// skipped as the application would take them, and the rest goes to ParseCommandLine. Returns
// nullopt to go on, or the exit code of a usage error.
std::optional<int> CheckCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
    {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // "-platform" and "--platform" both give "platform", and "-platform=xcb" keeps "=xcb" out
        // of the name used for the lookup.
        QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : arg.mid(1);
        const bool hasValue = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        bool takesValue = false;
        // Argument 0 and words without a dash are never skipped, even when they spell a Qt
        // option's name. --help-all stops the check and lets start-up go on, so the later parse
        // can print it.
        if (i > 0 && arg.startsWith(QLatin1Char('-')) && IsQtOption(name, takesValue))
        {
            // "-platform xcb" skips "xcb" as well, while "-platform=xcb" carries its own value.
            if (takesValue && !hasValue)
                ++i; // its value
            continue;
        }
        // Qt lists its options from the application object, which then ends.
        if (name == QLatin1String("help-all"))
            return std::nullopt;
        arguments << arg;
    }
    OStartOptions options;
    QString error;
    // Only validity matters here, and the options found are discarded.
    if (ParseCommandLine(arguments, options, error))
        return std::nullopt;
    return ReportUsageError(error);
}

int ReportUsageError(const QString& error)
{
    std::fprintf(stderr, "vorn-mmi: %s\nTry 'vorn-mmi --help' for more information.\n",
                 error.toLocal8Bit().constData());
    // 2 marks a usage error, apart from EXIT_FAILURE and the 1 that a failed screenshot gives.
    return 2;
}

OVORNApp::OVORNApp(QObject* parent) : QObject(parent)
{
    s_pInstance = this;
}

OVORNApp::~OVORNApp()
{
    // Runs the exit steps when the caller did not, so saving and the process-wide clean-up happen
    // exactly once.
    if (!m_bExited)
        ExitInstance();
    // The frame is deleted only after ExitInstance has saved its geometry.
    delete m_pMainFrame;
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

OSettingsStore* OVORNApp::SettingsStore() const
{
    return m_pStore;
}

bool OVORNApp::InitInstance(const OStartOptions& options)
{
    // Kept for later calls, which test m_options.m_bDemo and the start flags.
    m_options = options;
    // The change history names the program; the demo's simulated unit is
    // no meter, and its changes are not recorded.
    SetAuditProgram("vorn-mmi");
    SetAuditRecording(!options.m_bDemo);
    // Qt took the desktop's locale for the C library too; numbers are read
    // and written with a decimal point everywhere (fields, files, reports),
    // whatever the desktop's language: "1.5" must never read as 1.
    std::setlocale(LC_NUMERIC, "C");

    // Settings first: everything after reads them.
    if (options.m_pSettingsStore)
    {
        // A caller's store is used as it stands. m_pQtStore stays null, so no file path or error
        // is reported and no sync is done.
        m_pStore = options.m_pSettingsStore;
    }
    else
    {
        m_pQtStore = std::make_unique<OQtSettingsStore>();
        m_pStore = m_pQtStore.get();
    }
    if (options.m_bDemo)
    {
        // The simulated unit's settings are for this run only.
        m_pDemoStore = std::make_unique<ODemoSettingsStore>(*m_pStore);
        m_pStore = m_pDemoStore.get();
    }
    g_App.SetSettingsStore(m_pStore);
    // What could not be used is said on one line each (standard error and
    // the trace channel); the program goes on with the defaults.
    std::vector<std::string> lines;
    // With the file store, each load note is prefixed with the file's path; with a caller's store
    // the prefix stays empty.
    std::string where;
    if (m_pQtStore)
    {
        where = PathForMessage(m_pQtStore->FileName().toStdString()) + ": ";
        if (!m_pQtStore->ErrorText().empty())
            lines.push_back("cannot read the settings: " + m_pQtStore->ErrorText() +
                            "; using defaults");
    }
    OCommSettings comm;
    // Each note LoadSettings returns becomes one message line, after the store's own error when
    // there is one.
    for (const std::string& note : g_App.LoadSettings(comm))
        lines.push_back(where + note);
    for (const std::string& line : lines)
    {
        std::fprintf(stderr, "vorn-mmi: %s\n", line.c_str());
        Trace("%s\n", line.c_str());
    }
    // Reads through m_pStore, so it must come after the store is chosen.
    LoadRecentFiles();

    // Every window of the program, dialogs included, shows its icon.
    QApplication::setWindowIcon(ProgramIcon(ICON_APPLICATION));
    // The frame exists before the interaction, which parents its dialogs on it.
    m_pMainFrame = new CMainFrame(*this);
    if (options.m_bQtInteraction)
    {
        m_pInteraction = std::make_unique<OQtInteraction>();
        m_pInteraction->SetMainFrame(m_pMainFrame);
        // The previous UI is kept so that ExitInstance can put it back.
        m_pPreviousUI = SetUI(m_pInteraction.get());
    }
    // The first line: the saved PC communication settings.
    if (options.m_pLine)
    {
        // A line the caller supplies takes the loaded settings but is not owned, so m_lines stays
        // empty for it.
        m_pDefaultLine = options.m_pLine;
        m_pDefaultLine->Settings() = comm;
    }
    else
    {
        // Otherwise the program owns the default line in m_lines, and Lines() lists it first.
        m_lines.push_back(std::make_unique<OProgramLine>(g_App, comm));
        m_pDefaultLine = &m_lines.back()->Line();
    }
    // StartDemo needs the default line, whose device it overrides, and m_pDemoStore, which exists
    // whenever m_bDemo is set.
    if (options.m_bDemo && !StartDemo(options))
        return false;
    // Registers the line with the core and hooks its waiter and waker before the line is started.
    SetUpLine(*m_pDefaultLine);
    g_App.SetLineSaver([this](const OModbusMaster& line) { SaveLineSettings(line); });
    // Installed before any window opens below, and it reads m_startPassword only when called,
    // after ReadStartPassword has run.
    InstallLogonPrompt(options);
    // A password file that cannot be read ends start-up here; the destructor's ExitInstance then
    // stops the line already set up.
    if (!ReadStartPassword(options))
        return false;

    RestoreMainWindowGeometry();
    if (options.m_bShowMainFrame)
        m_pMainFrame->show();

    // The demo counts as answered, so the first-line choice never appears for it; a file or any
    // --device or --unit also skips that choice.
    m_bUnitAnswered = options.m_bDemo || UnitHasAnswered();
    // The lines and units the command line names, each window one.
    const std::vector<std::pair<OLine*, int>> named = OpenStartLines(options);
    // A first start: no port has reached a unit yet, and the default one
    // may be any. The line is chosen before it is tried (unless the command
    // line named it).
    if (!m_bUnitAnswered && options.m_strFile.isEmpty() && options.m_startLines.empty())
        ChooseLineFirst();

    // The first window, with polling still suspended; the connection-failed
    // dialog offers Auto Connect on its line.
    CChildFrame* first = nullptr;
    size_t next = 0;
    {
        // The first window goes on the first named line, unless a file is given, which always
        // opens on the default line.
        OLine& line =
            named.empty() || !options.m_strFile.isEmpty() ? DefaultLine() : *named.front().first;
        // The allowance lasts only for this block, so only the opening of the first window may
        // offer Auto Connect on that line.
        const OAutoConnectAllowance allow(g_App, &line.Host());
        if (!options.m_strFile.isEmpty())
            first = OpenDocument(options.m_strFile);
        else if (named.empty())
            first = NewDocument();
        else
            first = NewDocument(named.front().first, named[next++].second);
    }
    // Without a first window, for example when the file fails to open, start-up ends.
    if (!first)
        return false;
    // In the demo a first window that is not already online is put online, and the callback
    // refreshes its title.
    if (options.m_bDemo && first->Document()->m_nConnState.load() != CONN_ONLINE)
    {
        // The demonstration shows a unit online even when no log-on prompt ran.
        OVORNView* view = first->View();
        ToggleOnline(*first->Document(), [view] { view->SetDocumentTitle(); });
    }

    // From here the lines poll the windows opened so far.
    g_App.SuspendPolling(false);

    // The command line's other windows open while the ones before poll: a
    // window's password prompt holds up no other window.
    for (; next < named.size(); ++next)
    {
        // Each further window gets its own allowance, scoped to its own opening.
        const OAutoConnectAllowance allow(g_App, &named[next].first->Host());
        CChildFrame* child = NewDocument(named[next].first, named[next].second);
        if (child && options.m_bDemo && child->Document()->m_nConnState.load() != CONN_ONLINE)
        {
            OVORNView* view = child->View();
            ToggleOnline(*child->Document(), [view] { view->SetDocumentTitle(); });
        }
    }
    if (m_startPassword)
    {
        // Kept no longer than the windows needed it.
        std::fill(m_startPassword->begin(), m_startPassword->end(), '\0');
        m_startPassword.reset();
    }

    // Starts after every window has opened; TakeScreenshot then ends the program.
    if (!options.m_strScreenshot.isEmpty())
        QTimer::singleShot(options.m_nScreenshotAfterMs, this, &OVORNApp::TakeScreenshot);
    return true;
}

bool OVORNApp::ReadStartPassword(const OStartOptions& options)
{
    // A password is read only when the command line names a line or a unit. The result is false
    // only when the password file cannot be read.
    bool windows = false;
    for (const OStartLine& line : options.m_startLines)
        windows = windows || !line.m_units.empty() || !line.m_strDevice.empty();
    if (!windows)
        return true;
    // --password-file wins. VORN_PASSWORD is read only without it, and with neither no start
    // password is set and windows prompt as usual.
    if (!options.m_strPasswordFile.isEmpty())
    {
        std::string text, error;
        if (!ReadInputFile(options.m_strPasswordFile.toStdString(), text, error))
        {
            std::fprintf(stderr, "vorn-mmi: cannot read the password file: %s\n", error.c_str());
            return false;
        }
        // The first line, as vornctl takes it.
        std::string password = text.substr(0, text.find('\n'));
        // A file holding "secret\r\nnext" gives "secret", and a file without a newline is taken
        // whole.
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        // The whole file text is zeroed once the first line has been copied out.
        std::fill(text.begin(), text.end(), '\0');
        m_startPassword = std::move(password);
    }
    else if (const char* env = std::getenv("VORN_PASSWORD"))
        m_startPassword = std::string(env);
    return true;
}

std::vector<std::pair<OLine*, int>> OVORNApp::OpenStartLines(const OStartOptions& options)
{
    // Turns each entry into (line, unit) pairs in command-line order.
    std::vector<std::pair<OLine*, int>> windows;
    for (const OStartLine& start : options.m_startLines)
    {
        OLine* line = m_pDefaultLine;
        if (!start.m_strDevice.empty())
        {
            // The saved settings with those the command line gives.
            OCommSettings settings = g_App.SavedComm();
            // "--device /dev/ttyS1 --ascii --baud 9600" starts from the saved settings, applies
            // the ASCII framing defaults and then sets the baud index.
            if (start.m_nFraming >= 0)
                ApplyFramingDefaults(settings, FramingFromInt(start.m_nFraming));
            if (start.m_nBaudIndex >= 0)
                settings.m_nBaudIndex = start.m_nBaudIndex;
            // Parity is applied only when the resulting framing is ASCII; with RTU it has no
            // effect.
            if (start.m_nParity >= 0 && settings.m_nModbusType == OFraming::Ascii)
                settings.m_nParity = ParityFromInt(start.m_nParity);
            // When a line already runs on this device it is reused, and these settings are then
            // not applied.
            line = &LineForDevice(start.m_strDevice, settings);
        }
        if (start.m_units.empty())
            windows.emplace_back(line, -1); // the line's PC Unit ID
        for (int unit : start.m_units)
            windows.emplace_back(line, unit);
    }
    return windows;
}

bool OVORNApp::UnitHasAnswered() const
{
    // Read at each start. NoteUnitAnswered writes the flag once a unit answers, outside the demo.
    return m_pStore && m_pStore->GetProfileInt(kSettingsSection, "Unit Answered", 0) != 0;
}

void OVORNApp::NoteUnitAnswered()
{
    if (m_bUnitAnswered)
        return;
    m_bUnitAnswered = true;
    if (m_pStore && !m_options.m_bDemo)
        m_pStore->WriteProfileInt(kSettingsSection, "Unit Answered", 1);
}

void OVORNApp::ChooseLineFirst()
{
    bool chosen = false;
    // A caller's chooser replaces the dialog. Either way only an accepted choice is saved, taken
    // from the default line's settings as the choice left them.
    if (m_options.m_fnChooseLineFirst)
        chosen = m_options.m_fnChooseLineFirst();
    else
    {
        OPcComSettingsDlg dlg(DefaultMaster(), m_pMainFrame);
        dlg.SetIntroText(QStringLiteral(
            "Choose the serial device the VORN is connected to, and its unit ID, framing, "
            "speed and parity (Auto Connect in the next dialog can find those)."));
        chosen = dlg.exec() == QDialog::Accepted;
    }
    if (chosen)
        g_App.SaveSettings(DefaultLine().Settings());
}

bool OVORNApp::StartDemo(const OStartOptions& options)
{
    // The server's line and the default line's settings must describe the same framing. The server
    // is given fixed values here and the settings their counterparts below.
    m_pDemoServer = std::make_unique<OSimServer>();
    OSimServer::OLine line;
    line.m_bAscii = true;
    line.m_nBaud = 19200;
    line.m_nParity = 1;
    m_pDemoServer->SetLine(line);
    for (int unit : options.m_demoUnits)
        m_pDemoServer->AddUnit(unit);
    // On failure the server is dropped and start-up ends with a message on standard error.
    if (!m_pDemoServer->Open() || !m_pDemoServer->Start())
    {
        std::fprintf(stderr, "vorn-mmi: cannot start the simulated unit: %s\n",
                     SystemErrorText().c_str());
        m_pDemoServer.reset();
        return false;
    }
    OModbusMaster& master = DefaultLine().Master();
    // The line is disconnected before its device is redirected, so no connection stays open on the
    // old device.
    master.Disconnect();
    master.SetDeviceOverride(m_pDemoServer->DevicePath());

    // The line as the simulated unit runs it: ASCII, 19200 baud, 7-O-1, unit 1.
    OCommSettings demo = DefaultLine().Settings();
    // The first demo unit becomes the line's unit ID, and 1 is used when no demo unit is given.
    demo.m_nUnitId = options.m_demoUnits.empty() ? 1 : options.m_demoUnits.front();
    demo.m_nModbusType = OFraming::Ascii;
    demo.m_nBaudIndex = 4;
    demo.m_nParity = OParity::Odd;
    demo.m_nDataBits = 7;
    // The same values go into the demo store, which lasts only for this run, so reads of the
    // communication section agree with the line.
    m_pDemoStore->PutInForce(kComSection, "Unit ID", demo.m_nUnitId);
    m_pDemoStore->PutInForce(kComSection, "Modbus Type", ToInt(demo.m_nModbusType));
    m_pDemoStore->PutInForce(kComSection, "Baud Rate", demo.m_nBaudIndex);
    m_pDemoStore->PutInForce(kComSection, "Parity", ToInt(demo.m_nParity));
    m_pDemoStore->PutInForce(kComSection, "Data Bits", demo.m_nDataBits);
    DefaultLine().Settings() = demo;
    return true;
}

void OVORNApp::InstallLogonPrompt(const OStartOptions& options)
{
    // A caller's prompt takes precedence. Otherwise the demo connects without a password, and the
    // normal run uses the password dialog.
    OLogonPrompt prompt = options.m_fnLogonPrompt;
    if (!prompt && options.m_bDemo)
    {
        // The simulated unit needs no password: connecting is the log-on.
        prompt = [](OUnitSession& unit, const std::string&)
        {
            // Logging on here means connecting, and it succeeds exactly when the unit ends up
            // online.
            if (unit.m_nConnState != CONN_ONLINE)
                g_App.Connect(unit);
            return unit.m_nConnState == CONN_ONLINE;
        };
    }
    else if (!prompt)
    {
        // Raw pointers are captured. ui is null when the Qt interaction is off, and then the
        // dialog runs on whichever thread asks.
        OQtInteraction* ui = m_pInteraction.get();
        CMainFrame* frame = m_pMainFrame;
        prompt = [ui, frame](OUnitSession& unit, const std::string& text)
        {
            auto run = [&]
            {
                OPasswordDlg dlg(unit, frame);
                dlg.m_strPrompt = QString::fromStdString(text);
                return dlg.DoModal() == IDOK;
            };
            // From a line's thread, RunOnGuiThread blocks until the dialog answers; on the
            // user-interface thread the dialog runs at once.
            return ui ? ui->RunOnGuiThread(run) : run();
        };
    }
    // The command line's windows log on with its password, as vornctl
    // does; one the unit does not take leaves the person to type one.
    SetLogonPrompt(
        [this, prompt](OUnitSession& unit, const std::string& text)
        {
            // m_startPassword is set only from ReadStartPassword to the end of InitInstance, so
            // only log-ons in that span try it.
            if (m_startPassword)
            {
                const OLogOnResult result = TryLogOn(unit, *m_startPassword);
                if (result == OLogOnResult::Accepted)
                    return true;
                // Offline means no typed password would help, so the prompt is skipped. Any other
                // refusal falls through to the prompt.
                if (result == OLogOnResult::Offline)
                    return false;
            }
            return prompt(unit, text);
        });
}

int OVORNApp::ExitInstance()
{
    // Runs at most once, and a later call only returns the stored exit code.
    if (m_bExited)
        return m_nExitCode;
    m_bExited = true;

    // Polling is suspended while settings are saved and lines stopped. The earlier state is then
    // handed back through OverridePollingRequest.
    const bool old = g_App.SuspendPolling(true);
    // Nothing is saved when start-up never got as far as a store and a default line.
    if (m_pStore && m_pDefaultLine)
    {
        g_App.SaveSettings(DefaultLine().Settings());
        SaveRecentFiles();
        SaveMainWindowGeometry();
        // Only the file store needs a sync; a caller's store is left to the caller.
        if (m_pQtStore)
            m_pQtStore->Sync();
    }
    // Lines stop before the hooks below are removed, so a running job cannot reach a prompt or UI
    // that is being taken away.
    StopLines();
    g_App.OverridePollingRequest(old ? 1 : 0);

    // Leave the process-wide state as a next start expects it.
    SetLogonPrompt(nullptr);
    g_App.SetLineSaver(nullptr);
    if (m_pDemoServer)
    {
        // The device override is cleared before the server stops.
        if (m_pDefaultLine)
            m_pDefaultLine->Master().SetDeviceOverride(std::string());
        m_pDemoServer->Stop();
    }
    // The UI is put back only when this instance replaced it.
    if (m_pInteraction)
        SetUI(m_pPreviousUI);
    g_App.SetSettingsStore(nullptr);
    return m_nExitCode;
}

void OVORNApp::SetUpLine(OLine& line)
{
    g_App.AddLine(&line);
    if (OQtInteraction* ui = m_pInteraction.get())
    {
        // Waiting on the user-interface thread goes through WaitForLine, so the event loop stays
        // serviced while a line works.
        line.SetWaiter([ui](const std::function<bool()>& finished) { ui->WaitForLine(finished); });
        // A job's end wakes the event loop that waits for it.
        QPointer<OQtInteraction> target(ui);
        // The waker posts an empty queued call, which ends WaitForMoreEvents so finished() is
        // checked at once rather than at the next timer tick. The QPointer makes it do nothing
        // once the interaction is gone.
        line.SetWaker(
            [target]
            {
                if (target)
                    QMetaObject::invokeMethod(
                        target, [] {}, Qt::QueuedConnection);
            });
    }
    // A start without m_bStartPolling leaves the line registered but not started.
    if (m_options.m_bStartPolling)
        line.Start();
}

void OVORNApp::StopLines()
{
    for (OLine* line : Lines())
    {
        // A call is never left up.
        OModbusMaster& master = line->Master();
        // A modem line is hung up through its own job before it stops.
        if (master.IsModemLine())
            line->Call([](OModbusMaster& m) { HangUp(m); });
        line->Stop();
        // Clearing both hooks leaves the line with no pointer to the interaction.
        line->SetWaiter(nullptr);
        line->SetWaker(nullptr);
        g_App.RemoveLine(line);
    }
}

OModbusMaster* OVORNApp::DefaultMaster() const
{
    return m_pDefaultLine ? &m_pDefaultLine->Master() : nullptr;
}

std::vector<OLine*> OVORNApp::Lines() const
{
    std::vector<OLine*> lines;
    // The default line comes first, then the owned lines without repeating it. A default line the
    // program made sits in m_lines, while one the caller supplied does not.
    if (m_pDefaultLine)
        lines.push_back(m_pDefaultLine);
    for (const auto& line : m_lines)
        if (&line->Line() != m_pDefaultLine)
            lines.push_back(&line->Line());
    return lines;
}

OLine& OVORNApp::LineForDevice(const std::string& device, const OCommSettings& settings)
{
    for (OLine* line : Lines())
    {
        const OModbusMaster& master = line->Master();
        // A line is reused when the device path DevicePathFor gives for its configured port equals
        // device; the given settings then go unused.
        if (master.DevicePathFor(master.Settings().m_nComPort + 1) == device)
            return *line;
    }
    m_lines.push_back(std::make_unique<OProgramLine>(g_App, settings));
    OProgramLine& program = *m_lines.back();
    OLine& line = program.Line();
    // The device path overrides the port in the settings. Scans on this line save through
    // SaveLineSettings, and the lambda's reference stays valid because m_lines is only appended to
    // in this file.
    line.Master().SetDeviceOverride(device);
    // What a scan finds on it is kept among the recent lines, not as the
    // program's PC communication settings.
    program.Host().SetSaver([&line](const OCommSettings&)
                            { g_App.SaveLineSettings(line.Master()); });
    SetUpLine(line);
    return line;
}

CChildFrame* OVORNApp::ActiveChild() const
{
    return m_pMainFrame ? m_pMainFrame->ActiveChild() : nullptr;
}

QWidget* OVORNApp::GetActiveView() const
{
    CChildFrame* child = ActiveChild();
    return child ? child->View() : nullptr;
}

OVORNDoc* OVORNApp::GetActiveVornDoc() const
{
    CChildFrame* child = ActiveChild();
    return child ? child->Document() : nullptr;
}

CChildFrame* OVORNApp::NewDocument(OLine* line, int unit)
{
    OLine& on = line ? *line : DefaultLine();
    auto doc = std::make_unique<OVORNDoc>(&on.Master());
    g_Documents.Add(doc.get());
    // A unit of -1 opens the document with its default unit, and any other value opens it on that
    // address.
    if (unit >= 0)
        doc->OnNewDocument(unit);
    else
        doc->OnNewDocument();
    return CreateFrame(std::move(doc));
}

CChildFrame* OVORNApp::OpenUnit(const OLineChoice& choice)
{
    OLine& line = LineForDevice(choice.m_strDevice, choice.m_settings);
    if (m_pStore && !m_options.m_bDemo)
    {
        // The line as it runs (an open one keeps its settings), with the unit.
        OLineChoice kept{choice.m_strDevice, line.Settings()};
        // The line's running settings are remembered, since an already open line ignores the
        // choice's, and only the unit ID comes from the choice.
        kept.m_settings.m_nUnitId = choice.m_settings.m_nUnitId;
        RememberLine(*m_pStore, kept);
    }
    // The allowance lets this window's connection failure offer Auto Connect on the chosen line.
    const OAutoConnectAllowance allow(g_App, &line.Host());
    return NewDocument(&line, choice.m_settings.m_nUnitId);
}

void OVORNApp::OnFileOpenUnit()
{
    OOpenUnitDlg dlg(m_pStore ? LoadRecentLines(*m_pStore) : std::vector<OLineChoice>(),
                     DefaultLine().Settings(), m_pMainFrame);
    if (dlg.exec() == QDialog::Accepted)
        OpenUnit(dlg.Choice());
}

bool OVORNApp::IsDefaultLine(const OModbusMaster& line) const
{
    return m_pDefaultLine && &m_pDefaultLine->Master() == &line;
}

void OVORNApp::SaveLineSettings(const OModbusMaster& line)
{
    // The default line's settings are the program's own, and any other line is remembered among
    // the recent lines, never in the demo.
    if (IsDefaultLine(line))
    {
        g_App.SaveSettings(line.Settings());
        return;
    }
    if (m_pStore && !m_options.m_bDemo)
        RememberLine(*m_pStore, OLineChoice{line.DevicePathFor(line.Settings().m_nComPort + 1),
                                            line.Settings()});
}

void OVORNApp::UpdateWindowTitles()
{
    if (!m_pMainFrame)
        return;
    for (QMdiSubWindow* window : m_pMainFrame->MdiArea()->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window))
            child->UpdateDocumentTitle();
}

CChildFrame* OVORNApp::OpenDocument(const QString& path)
{
    // Documents from files always use the default line.
    auto doc = std::make_unique<OVORNDoc>(DefaultMaster());
    g_Documents.Add(doc.get());
    const bool ok = doc->OnOpenDocument(path.toStdString());
    if (!ok)
    {
        // On failure the document is unregistered and destroyed with the unique_ptr, and the
        // recent list is left unchanged.
        g_Documents.Remove(doc.get());
        return nullptr;
    }
    AddToRecentFiles(QFileInfo(path).absoluteFilePath());
    RememberFolder(kLastFolder, QFileInfo(path).absolutePath());
    return CreateFrame(std::move(doc));
}

CChildFrame* OVORNApp::CreateFrame(std::unique_ptr<OVORNDoc> doc)
{
    OVORNDoc* p = doc.get();
    // Not polled before its first update: the folder can be set freely.
    p->m_strCaptureDir = StoredFolder(kCaptureFolder).toStdString();
    // The frame takes ownership of the document, and p stays valid through it.
    auto* frame = new CChildFrame(std::move(doc));
    auto* view = new OVORNView(p);
    frame->SetView(view);
    m_pMainFrame->AddChild(frame);
    view->OnInitialUpdate();
    // From now on the window's line polls its unit: a cycle every
    // kPollPauseMs after the last one ended, between the line's other work.
    if (OLine* line = p->Line().Line())
    {
        // The returned id is kept in the document together with its line, so the job can be found
        // again later.
        const uint64_t id = line->AddValues(
            kPollPauseMs,
            [p](OModbusMaster&)
            {
                p->Poll();
                return false;
            },
            true);
        p->SetValuesJob(line, id);
    }
    // The windows name their lines once they are on several.
    UpdateWindowTitles();
    // The panes and commands are refreshed after the window list has changed.
    m_pMainFrame->UpdatePanes();
    m_pMainFrame->UpdateCommandUI();
    return frame;
}

void OVORNApp::OnFileNew()
{
    NewDocument();
}

void OVORNApp::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(
        m_pMainFrame, QStringLiteral("Open"), RememberedFolder(kLastFolder),
        QStringLiteral("Meter Configuration (*.mtr);;All Files (*)"));
    if (!path.isEmpty())
        OpenDocument(path);
}

void OVORNApp::OnOpenRecentFile(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= m_recentFiles.size())
        return;
    const QString path = m_recentFiles[index];
    if (!QFileInfo::exists(path))
    {
        // A file that went away leaves the list.
        m_recentFiles.removeAt(index);
        UI().MessageBox(StrPrintf("Cannot open the file %s.", path.toLocal8Bit().constData()),
                        "VORN", MB_OK | MB_ICONERROR);
        return;
    }
    OpenDocument(path);
}

void OVORNApp::AddToRecentFiles(const QString& path)
{
    // A path already in the list moves to the front instead of being repeated, and the list is cut
    // to kRecentFiles.
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > kRecentFiles)
        m_recentFiles.removeLast();
    if (m_pMainFrame)
        m_pMainFrame->UpdateRecentFileMenu();
}

QString OVORNApp::StoredFolder(const char* name)
{
    OSettingsStore* store = g_App.SettingsStore();
    // Empty when there is no store or no saved value.
    const auto folder = store ? store->ReadString(kSettingsSection, name) : std::nullopt;
    return folder ? QString::fromStdString(*folder) : QString();
}

bool OVORNApp::TrendBesideForm()
{
    OSettingsStore* store = g_App.SettingsStore();
    // On when there is no store or no saved value, and off only when 0 is saved.
    return !store || store->GetProfileInt(kSettingsSection, "Trend Beside Form", 1) != 0;
}

void OVORNApp::SetTrendBesideForm(bool on)
{
    if (OSettingsStore* store = g_App.SettingsStore())
        store->WriteProfileInt(kSettingsSection, "Trend Beside Form", on ? 1 : 0);
}

QString OVORNApp::RememberedFolder(const char* name)
{
    QString folder = StoredFolder(name); // not const: returned by moving
    // A saved folder that no longer exists falls back to the Documents folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void OVORNApp::RememberFolder(const char* name, const QString& folder)
{
    // The folder is stored cleaned, so "/home/u//data/" becomes "/home/u/data". An empty folder is
    // not stored.
    if (OSettingsStore* store = g_App.SettingsStore(); store && !folder.isEmpty())
        store->WriteString(kSettingsSection, name, QDir::cleanPath(folder).toStdString());
}

QRect OVORNApp::FirstGeometry(const QRect& available)
{
    // 90% of the available area, centred: 1920x1040 at 0,0 gives 1728x936 placed at 96,52.
    QRect r(0, 0, qRound(0.9 * available.width()), qRound(0.9 * available.height()));
    r.moveCenter(available.center());
    return r;
}

void OVORNApp::RestoreMainWindowGeometry()
{
    // The geometry is kept as the window saves it, in base64: one text.
    const auto saved = m_pStore->ReadString(kSettingsSection, kGeometryName);
    // If restoreGeometry refuses the saved data, the window falls back to FirstGeometry on its
    // screen.
    if (saved && !saved->empty() &&
        m_pMainFrame->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved))))
        return;
    if (QScreen* screen = m_pMainFrame->screen())
        m_pMainFrame->setGeometry(FirstGeometry(screen->availableGeometry()));
}

void OVORNApp::SaveMainWindowGeometry()
{
    if (m_pMainFrame)
        m_pStore->WriteString(kSettingsSection, kGeometryName,
                              m_pMainFrame->saveGeometry().toBase64().toStdString());
}

void OVORNApp::LoadRecentFiles()
{
    m_recentFiles.clear();
    // Reads keys File1 to File of kRecentFiles; empty or missing slots are skipped, so gaps close
    // up.
    for (int i = 0; i < kRecentFiles; ++i)
        if (auto path = m_pStore->ReadString(kRecentSection, StrPrintf("File%d", i + 1));
            path && !path->empty())
            m_recentFiles.append(QString::fromStdString(*path));
}

void OVORNApp::SaveRecentFiles()
{
    for (int i = 0; i < kRecentFiles; ++i)
    {
        const std::string name = StrPrintf("File%d", i + 1);
        // Slots past the list are blanked only when they already exist, so a shorter list leaves
        // no stale paths and no empty keys are added.
        if (i < m_recentFiles.size())
            m_pStore->WriteString(kRecentSection, name, m_recentFiles[i].toStdString());
        else if (m_pStore->ReadString(kRecentSection, name))
            m_pStore->WriteString(kRecentSection, name, std::string());
    }
}

QPrinter* OVORNApp::Printer()
{
    // Created on first use and kept, so a page setup lasts for later calls.
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>();
    return m_pPrinter.get();
}

void OVORNApp::OnFilePrintSetup()
{
    QPageSetupDialog dlg(Printer(), m_pMainFrame);
    dlg.exec();
}

void OVORNApp::OnAppAbout()
{
    OConfigImage active;
    OVORNDoc* doc = GetActiveVornDoc();
    std::optional<OPollingPause> pause;
    // With an active window its polling is paused for the dialog's life, and a snapshot supplies
    // its configuration; the present values and batch are not used.
    if (doc)
    {
        pause.emplace(*doc);
        OPresentValues pv;
        OCurrentBatch batch;
        doc->Snapshot(active, pv, batch);
    }
    // The security code is the active window's unit's; without a window, the
    // unit's at the PC Unit ID of the first line.
    std::optional<OUnitSession> none;
    // none lives for the whole method, so the unit reference stays valid through exec.
    if (!doc)
        none.emplace(DefaultLine().Settings().m_nUnitId, DefaultMaster());
    OUnitSession& unit = doc ? static_cast<OUnitSession&>(*doc) : *none;
    // Without a window no configuration is passed.
    OAboutDlg dlg(unit, doc ? &active : nullptr, m_pMainFrame);
    // Without an open line there is nobody to ask.
    if (unit.Line().m_bConnected.load())
        dlg.ReadSecurityCode();
    dlg.exec();
}

void OVORNApp::TakeScreenshot()
{
    const QPixmap picture = m_pMainFrame->grab();
    // The exit code is 0 for a saved picture and 1 otherwise. The window is closed and the event
    // loop is then told to exit with that code.
    if (picture.save(m_options.m_strScreenshot))
    {
        m_nExitCode = 0;
    }
    else
    {
        std::fprintf(stderr, "vorn-mmi: cannot write %s\n",
                     PathForMessage(m_options.m_strScreenshot.toStdString()).c_str());
        m_nExitCode = 1;
    }
    m_pMainFrame->close();
    QCoreApplication::exit(m_nExitCode);
}
