#include "app/OVORNApp.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/FileUtil.h"
#include "app/OAboutDlg.h"
#include "app/OAppCore.h"
#include "app/ODemoSettingsStore.h"
#include "app/OQtInteraction.h"
#include "app/OQtSettingsStore.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OModem.h"
#include "comm/OPcComSettingsDlg.h"
#include "config/OImages.h"
#include "display/OVORNView.h"
#include "icons/OProgramIcons.h"
#include "security/OAuditTrail.h"
#include "security/OPasswordDlg.h"
#include "sim/OSimServer.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <clocale>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

OVORNApp* OVORNApp::s_pInstance = nullptr;

namespace
{
const char* const kComSection = "Com Settings";
const char* const kRecentSection = "Recent File List";
const char* const kSettingsSection = "Settings";
const char* const kGeometryName = "Main Window Geometry";
} // namespace

namespace
{

// The program's options, for both readings of its command line. A word with
// one dash is a long option, as Qt's own are (-platform, -style): -h and -v
// are --help and --version, and a Qt option read before Qt has taken it out
// is one unknown option, never a run of letters such as -v.
struct OCommandLine
{
    QCommandLineParser m_parser;
    QCommandLineOption m_demo{
        QStringLiteral("demo"),
        QStringLiteral("Talk to a simulated unit instead of the serial port.")};
    QCommandLineOption m_screenshot{QStringLiteral("screenshot"),
                                    QStringLiteral("Save a picture of the main window, then end."),
                                    QStringLiteral("FILE")};
    QCommandLineOption m_after{QStringLiteral("after"),
                               QStringLiteral("Seconds before the picture (default 3)."),
                               QStringLiteral("SECONDS"), QStringLiteral("3")};

    OCommandLine()
    {
        m_parser.setApplicationDescription(
            QStringLiteral("VORN MMI: watch and configure VORN units."));
        m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        m_parser.addHelpOption();
        m_parser.addVersionOption();
        m_parser.addOptions({m_demo, m_screenshot, m_after});
        m_parser.addPositionalArgument(
            QStringLiteral("file"), QStringLiteral("A meter configuration file (*.mtr) to open."),
            QStringLiteral("[file]"));
    }
};

} // namespace

std::optional<int> AnswerInformationOptions(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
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
        const QCoreApplication core(coreArgc, argv);
        text = line.m_parser.helpText().toLocal8Bit();
    }
    else if (line.m_parser.isSet(QStringLiteral("version")))
        text = QByteArrayLiteral("vorn-mmi " VORN_VERSION "\n"); // as vornctl and vorn-sim
    else
        return std::nullopt;
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) ||
        std::fflush(stdout) != 0)
    {
        std::fprintf(stderr, "vorn-mmi: cannot write the output: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

bool ParseCommandLine(const QStringList& arguments, OStartOptions& options, QString& error)
{
    OCommandLine line;
    QCommandLineParser& parser = line.m_parser;
    if (!parser.parse(arguments))
    {
        error = parser.errorText();
        return false;
    }
    // Qt's own options are listed by Qt from the application object, which
    // then ends the program.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(arguments);
    options.m_bDemo = parser.isSet(line.m_demo);
    options.m_strScreenshot = parser.value(line.m_screenshot);
    bool ok = false;
    const double seconds = parser.value(line.m_after).toDouble(&ok);
    if (!ok || seconds < 0)
    {
        error = QStringLiteral("--after needs a number of seconds.");
        return false;
    }
    options.m_nScreenshotAfterMs = int(seconds * 1000);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
    {
        error = QStringLiteral("Only one file can be opened.");
        return false;
    }
    if (!files.isEmpty())
        options.m_strFile = files.front();
    return true;
}

OVORNApp::OVORNApp(QObject* parent) : QObject(parent)
{
    s_pInstance = this;
}

OVORNApp::~OVORNApp()
{
    if (!m_bExited)
        ExitInstance();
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
    std::string where;
    if (m_pQtStore)
    {
        where = PathForMessage(m_pQtStore->FileName().toStdString()) + ": ";
        if (!m_pQtStore->ErrorText().empty())
            lines.push_back("cannot read the settings: " + m_pQtStore->ErrorText() +
                            "; using defaults");
    }
    for (const std::string& note : g_App.LoadSettings())
        lines.push_back(where + note);
    for (const std::string& line : lines)
    {
        std::fprintf(stderr, "vorn-mmi: %s\n", line.c_str());
        Trace("%s\n", line.c_str());
    }
    LoadRecentFiles();

    // Every window of the program, dialogs included, shows its icon.
    QApplication::setWindowIcon(ProgramIcon(ICON_APPLICATION));
    m_pMainFrame = new CMainFrame(*this);
    if (options.m_bQtInteraction)
    {
        m_pInteraction = std::make_unique<OQtInteraction>();
        m_pInteraction->SetMainFrame(m_pMainFrame);
        m_pPreviousUI = SetUI(m_pInteraction.get());
    }
    if (options.m_bDemo && !StartDemo(options))
        return false;
    InstallLogonPrompt(options);

    g_App.SetAllowAutoConnect(1);
    RestoreMainWindowGeometry();
    if (options.m_bShowMainFrame)
        m_pMainFrame->show();

    m_bUnitAnswered = options.m_bDemo || UnitHasAnswered();
    // A first start: no port has reached a unit yet, and the default one
    // may be any. The line is chosen before it is tried.
    if (!m_bUnitAnswered && options.m_strFile.isEmpty())
        ChooseLineFirst();

    // The first window, with polling still suspended.
    CChildFrame* first =
        options.m_strFile.isEmpty() ? NewDocument() : OpenDocument(options.m_strFile);
    if (!first)
        return false;
    if (options.m_bDemo && first->Document()->m_nConnState.load() != CONN_ONLINE)
    {
        // The demonstration shows a unit online even when no log-on prompt ran.
        OVORNView* view = first->View();
        ToggleOnline(*first->Document(), [view] { view->SetDocumentTitle(); });
    }

    g_App.SetAllowAutoConnect(0);
    if (options.m_bStartPolling)
        m_bPollingStarted = g_App.StartPolling([] { g_Documents.PollAll(); });
    g_App.SuspendPolling(false);

    if (!options.m_strScreenshot.isEmpty())
        QTimer::singleShot(options.m_nScreenshotAfterMs, this, &OVORNApp::TakeScreenshot);
    return true;
}

bool OVORNApp::UnitHasAnswered() const
{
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
    if (m_options.m_fnChooseLineFirst)
        chosen = m_options.m_fnChooseLineFirst();
    else
    {
        OPcComSettingsDlg dlg(m_pMainFrame);
        dlg.SetIntroText(QStringLiteral(
            "Choose the serial device the VORN is connected to, and its unit ID, framing, "
            "speed and parity (Auto Connect in the next dialog can find those)."));
        chosen = dlg.exec() == QDialog::Accepted;
    }
    if (chosen)
        g_App.SaveSettings();
}

bool OVORNApp::StartDemo(const OStartOptions& options)
{
    m_pDemoServer = std::make_unique<OSimServer>();
    OSimServer::OLine line;
    line.m_bAscii = true;
    line.m_nBaud = 19200;
    line.m_nParity = 1;
    m_pDemoServer->SetLine(line);
    for (int unit : options.m_demoUnits)
        m_pDemoServer->AddUnit(unit);
    if (!m_pDemoServer->Open() || !m_pDemoServer->Start())
    {
        std::fprintf(stderr, "vorn-mmi: cannot start the simulated unit: %s\n",
                     SystemErrorText().c_str());
        m_pDemoServer.reset();
        return false;
    }
    g_Modbus.Disconnect();
    g_Modbus.SetDeviceOverride(m_pDemoServer->DevicePath());

    // The line as the simulated unit runs it: ASCII, 19200 baud, 7-O-1, unit 1.
    OCommSettings demo = g_CommSettings;
    demo.m_nUnitId = options.m_demoUnits.empty() ? 1 : options.m_demoUnits.front();
    demo.m_nModbusType = OFraming::Ascii;
    demo.m_nBaudIndex = 4;
    demo.m_nParity = OParity::Odd;
    demo.m_nDataBits = 7;
    m_pDemoStore->PutInForce(kComSection, "Unit ID", demo.m_nUnitId);
    m_pDemoStore->PutInForce(kComSection, "Modbus Type", ToInt(demo.m_nModbusType));
    m_pDemoStore->PutInForce(kComSection, "Baud Rate", demo.m_nBaudIndex);
    m_pDemoStore->PutInForce(kComSection, "Parity", ToInt(demo.m_nParity));
    m_pDemoStore->PutInForce(kComSection, "Data Bits", demo.m_nDataBits);
    g_CommSettings = demo;
    return true;
}

void OVORNApp::InstallLogonPrompt(const OStartOptions& options)
{
    if (options.m_fnLogonPrompt)
    {
        SetLogonPrompt(options.m_fnLogonPrompt);
        return;
    }
    if (options.m_bDemo)
    {
        // The simulated unit needs no password: connecting is the log-on.
        SetLogonPrompt(
            [](OUnitSession& unit, const std::string&)
            {
                if (unit.m_nConnState != CONN_ONLINE)
                    g_App.Connect(unit);
                return unit.m_nConnState == CONN_ONLINE;
            });
        return;
    }
    OQtInteraction* ui = m_pInteraction.get();
    CMainFrame* frame = m_pMainFrame;
    SetLogonPrompt(
        [ui, frame](OUnitSession& unit, const std::string& prompt)
        {
            auto run = [&]
            {
                OPasswordDlg dlg(unit, frame);
                dlg.m_strPrompt = QString::fromStdString(prompt);
                return dlg.DoModal() == IDOK;
            };
            return ui ? ui->RunOnGuiThread(run) : run();
        });
}

int OVORNApp::ExitInstance()
{
    if (m_bExited)
        return m_nExitCode;
    m_bExited = true;

    const bool old = g_App.SuspendPolling(true);
    if (m_bPollingStarted)
        g_App.StopPolling();
    g_App.OverridePollingRequest(old ? 1 : 0);
    if (g_Modbus.IsModemLine())
        HangUp(g_Modbus);

    if (m_pStore)
    {
        g_App.SaveSettings();
        SaveRecentFiles();
        SaveMainWindowGeometry();
        if (m_pQtStore)
            m_pQtStore->Sync();
    }

    // Leave the process-wide state as a next start expects it.
    SetLogonPrompt(nullptr);
    if (m_pDemoServer)
    {
        g_Modbus.Disconnect();
        g_Modbus.SetDeviceOverride(std::string());
        m_pDemoServer->Stop();
    }
    if (m_pInteraction)
        SetUI(m_pPreviousUI);
    g_App.SetSettingsStore(nullptr);
    return m_nExitCode;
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

CChildFrame* OVORNApp::NewDocument()
{
    // The document takes the global images and the unit address as it is
    // made: no poll may be using them.
    std::unique_ptr<OVORNDoc> doc;
    {
        OPollingPause pause;
        doc = std::make_unique<OVORNDoc>();
        g_Documents.Add(doc.get());
        doc->OnNewDocument();
    }
    return CreateFrame(std::move(doc));
}

CChildFrame* OVORNApp::OpenDocument(const QString& path)
{
    auto doc = std::make_unique<OVORNDoc>();
    bool ok;
    {
        OPollingPause pause;
        g_Documents.Add(doc.get());
        ok = doc->OnOpenDocument(path.toStdString());
        if (!ok)
            g_Documents.Remove(doc.get());
    }
    if (!ok)
        return nullptr;
    AddToRecentFiles(QFileInfo(path).absoluteFilePath());
    RememberFolder(kLastFolder, QFileInfo(path).absolutePath());
    return CreateFrame(std::move(doc));
}

CChildFrame* OVORNApp::CreateFrame(std::unique_ptr<OVORNDoc> doc)
{
    OVORNDoc* p = doc.get();
    // Not polled before its first update: the folder can be set freely.
    p->m_strCaptureDir = StoredFolder(kCaptureFolder).toStdString();
    auto* frame = new CChildFrame(std::move(doc));
    auto* view = new OVORNView(p);
    frame->SetView(view);
    m_pMainFrame->AddChild(frame);
    view->OnInitialUpdate();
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
    const auto folder = store ? store->ReadString(kSettingsSection, name) : std::nullopt;
    return folder ? QString::fromStdString(*folder) : QString();
}

bool OVORNApp::TrendBesideForm()
{
    OSettingsStore* store = g_App.SettingsStore();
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
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void OVORNApp::RememberFolder(const char* name, const QString& folder)
{
    if (OSettingsStore* store = g_App.SettingsStore(); store && !folder.isEmpty())
        store->WriteString(kSettingsSection, name, QDir::cleanPath(folder).toStdString());
}

QRect OVORNApp::FirstGeometry(const QRect& available)
{
    QRect r(0, 0, qRound(0.9 * available.width()), qRound(0.9 * available.height()));
    r.moveCenter(available.center());
    return r;
}

void OVORNApp::RestoreMainWindowGeometry()
{
    // The geometry is kept as the window saves it, in base64: one text.
    const auto saved = m_pStore->ReadString(kSettingsSection, kGeometryName);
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
        if (i < m_recentFiles.size())
            m_pStore->WriteString(kRecentSection, name, m_recentFiles[i].toStdString());
        else if (m_pStore->ReadString(kRecentSection, name))
            m_pStore->WriteString(kRecentSection, name, std::string());
    }
}

QPrinter* OVORNApp::Printer()
{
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
    OPollingPause pause;
    OConfigImage active;
    OVORNDoc* doc = GetActiveVornDoc();
    if (doc)
    {
        OPresentValues pv;
        OCurrentBatch batch;
        doc->Snapshot(active, pv, batch);
    }
    // The security code is the active window's unit's; without a window, the
    // unit's at the PC Unit ID in force.
    std::optional<OUnitSession> none;
    if (!doc)
        none.emplace(g_CommSettings.m_nUnitId);
    OAboutDlg dlg(doc ? *doc : *none, doc ? &active : nullptr, m_pMainFrame);
    // Without an open line there is nobody to ask.
    if (g_Modbus.m_bConnected.load())
        dlg.ReadSecurityCode();
    dlg.exec();
}

void OVORNApp::TakeScreenshot()
{
    const QPixmap picture = m_pMainFrame->grab();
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
