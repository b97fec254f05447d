#pragma once
// The application object: settings, the main window, the present-values
// documents and their windows, the polling thread, the commands of the
// application (New, Open, recent files, Print Setup, About) and the start-up
// and shut-down order. With --demo a simulated unit answers in-process on a
// pseudo-terminal, through the real serial code path.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CChildFrame;
class OUnitSession;
class CMainFrame;
class ODemoSettingsStore;
class OQtInteraction;
class OQtSettingsStore;
class OSettingsStore;
class OSimServer;
class OUserInteraction;
class OVORNDoc;
class QPrinter;
class QRect;
class QWidget;

struct OStartOptions
{
    // A simulated unit on a pseudo-terminal instead of the configured port.
    bool m_bDemo = false;
    std::vector<int> m_demoUnits{1};
    // Save a picture of the main window after a while, then end.
    QString m_strScreenshot;
    int m_nScreenshotAfterMs = 3000;
    // A configuration file to open instead of a new window.
    QString m_strFile;

    // Where settings live; none: QSettings("Quillon", "VORN").
    OSettingsStore* m_pSettingsStore = nullptr;
    // Ask the user through Qt dialogs (tests install their own double).
    bool m_bQtInteraction = true;
    // The log-on prompt; none: the Enter Password dialog.
    std::function<bool(OUnitSession&, const std::string&)> m_fnLogonPrompt;
    bool m_bStartPolling = true;
    bool m_bShowMainFrame = true;
    // Before the first window of a program no unit has answered yet (and
    // not for --demo): the line is chosen first. Returns whether settings
    // were chosen; none: the PC Communication Settings dialog.
    std::function<bool()> m_fnChooseLineFirst;
};

// --help (-h) and --version (-v) print their text on standard output and
// end the program. They need no display, so main answers them before the
// application object exists, Qt's own options (-platform, -style) still among
// the arguments: the exit status when argv asks for either, else nothing.
std::optional<int> AnswerInformationOptions(int argc, char* argv[]);

// The program's command line: [--demo] [--screenshot FILE [--after SECONDS]]
// [FILE.mtr], once the application object has taken Qt's own options out
// (--help and --version were answered before). False with a message for the
// user when it cannot be used.
bool ParseCommandLine(const QStringList& arguments, OStartOptions& options, QString& error);

class OVORNApp : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRecentFiles = 4;

    explicit OVORNApp(QObject* parent = nullptr);
    ~OVORNApp() override;

    // The one application object while it exists.
    static OVORNApp* Instance() { return s_pInstance; }

    // Start-up in order; false when the program cannot start.
    bool InitInstance(const OStartOptions& options);
    // Shut-down in order; returns the program's exit code.
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_pMainFrame; }
    CChildFrame* ActiveChild() const;
    // The view of the active child window, or none.
    QWidget* GetActiveView() const;
    // The present-values document of the active child window, or none.
    OVORNDoc* GetActiveVornDoc() const;

    // A new present-values window (the new-document rules of the document).
    CChildFrame* NewDocument();
    // A present-values window from a configuration file; none when the file
    // cannot be used (the user has been told).
    CChildFrame* OpenDocument(const QString& path);

    // Folders remembered under "Settings": where the file dialogs start and
    // where capture files go.
    static constexpr const char* kLastFolder = "Last Folder";
    static constexpr const char* kCaptureFolder = "Capture Folder";
    // The folder stored under name while it still exists, otherwise the
    // user's documents folder.
    static QString RememberedFolder(const char* name);
    // The stored folder as it is, "" when none was chosen yet.
    static QString StoredFolder(const char* name);
    // Whether a new present-values window shows the trend where it has room
    // ("Trend Beside Form" under "Settings", default on); View > Trend
    // stores the user's last choice.
    static bool TrendBesideForm();
    static void SetTrendBesideForm(bool on);
    static void RememberFolder(const char* name, const QString& folder);
    // Where the main window opens the first time: 0.9 of the screen's
    // available area, centred in it.
    static QRect FirstGeometry(const QRect& available);

    // Whether a unit has ever answered this program (stored under
    // "Settings" as "Unit Answered"); NoteUnitAnswered stores it once.
    bool UnitHasAnswered() const;
    void NoteUnitAnswered();

    QStringList RecentFiles() const { return m_recentFiles; }
    void AddToRecentFiles(const QString& path);
    QPrinter* Printer();
    OSimServer* DemoServer() const { return m_pDemoServer.get(); }
    OSettingsStore* SettingsStore() const;

    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(int index);
    void OnFilePrintSetup();
    void OnAppAbout();

private:
    bool StartDemo(const OStartOptions& options);
    void ChooseLineFirst();
    void InstallLogonPrompt(const OStartOptions& options);
    CChildFrame* CreateFrame(std::unique_ptr<OVORNDoc> doc);
    void RestoreMainWindowGeometry();
    void SaveMainWindowGeometry();
    void LoadRecentFiles();
    void SaveRecentFiles();
    void TakeScreenshot();

    static OVORNApp* s_pInstance;

    OStartOptions m_options;
    std::unique_ptr<OQtSettingsStore> m_pQtStore;
    std::unique_ptr<ODemoSettingsStore> m_pDemoStore;
    OSettingsStore* m_pStore = nullptr;
    std::unique_ptr<OQtInteraction> m_pInteraction;
    OUserInteraction* m_pPreviousUI = nullptr;
    CMainFrame* m_pMainFrame = nullptr;
    std::unique_ptr<OSimServer> m_pDemoServer;
    std::unique_ptr<QPrinter> m_pPrinter;
    QStringList m_recentFiles;
    bool m_bPollingStarted = false;
    bool m_bUnitAnswered = false;
    bool m_bExited = false;
    int m_nExitCode = 0;
};
