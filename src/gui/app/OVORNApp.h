#pragma once
// The application object: settings, the main window, the present-values
// documents and their windows, the polling thread, the commands of the
// application (New, Open, recent files, Print Setup, About) and the start-up
// and shut-down order. With --demo a simulated unit answers in-process on a
// pseudo-terminal, through the real serial code path.
#include "comm/OCommSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CChildFrame;
class OLine;
class OModbusMaster;
struct OLineChoice;
class OProgramLine;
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

// A line the command line names: its device (none: the saved line), the
// settings given for it (-1: the saved ones), and the units to open on it.
struct OStartLine
{
    std::string m_strDevice;
    int m_nFraming = -1; // 0 RTU, 1 ASCII
    int m_nBaudIndex = -1;
    int m_nParity = -1;
    std::vector<int> m_units;

    bool operator==(const OStartLine&) const = default;
};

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
    // --device/--unit: the lines to open, each with its windows.
    std::vector<OStartLine> m_startLines;
    // --password-file: the windows the command line opens log on with the
    // file's first line (else with VORN_PASSWORD when it is set).
    QString m_strPasswordFile;

    // Where settings live; none: QSettings("Quillon", "VORN").
    OSettingsStore* m_pSettingsStore = nullptr;
    // The program's first line, owned by the caller (tests); none: the
    // program makes its own from the saved settings.
    OLine* m_pLine = nullptr;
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
// [--device PATH [--rtu|--ascii] [--baud N] [--parity P] [--unit N]...]...
// [--password-file FILE] [FILE.mtr], once the application object has taken
// Qt's own options out (--help and --version were answered before). False
// with a message for the user when it cannot be used.
bool ParseCommandLine(const QStringList& arguments, OStartOptions& options, QString& error);

// The command line checked before the application object exists, Qt's own
// options left out: a usage error is told on standard error (exit status 2)
// without a display. The exit status when it cannot be used, else nothing.
std::optional<int> CheckCommandLine(int argc, char* argv[]);
// Tells a usage error on standard error; returns its exit status (2).
int ReportUsageError(const QString& error);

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

    // The program's lines: the first (the saved PC communication settings),
    // then each one opened on a device of its own.
    OLine& DefaultLine() const { return *m_pDefaultLine; }
    OModbusMaster* DefaultMaster() const;
    std::vector<OLine*> Lines() const;
    // The line on `device` (a path or tcp://HOST:PORT): an open one of the
    // program's with that device, else a new one with `settings`.
    OLine& LineForDevice(const std::string& device, const OCommSettings& settings);

    // A new present-values window on a line (the new-document rules of the
    // document); none: the first line. With a unit (0..255), a window on that
    // unit, whatever the line's other windows show.
    CChildFrame* NewDocument(OLine* line = nullptr, int unit = -1);
    // A window on the unit of a line as File > Open Unit... names it: the
    // program's line on that device, else a new one with those settings.
    CChildFrame* OpenUnit(const OLineChoice& choice);
    // Whether a line is the program's first (whose settings are the saved
    // PC communication settings).
    bool IsDefaultLine(const OModbusMaster& line) const;
    // Keeps a line's settings: the first line's as the PC communication
    // settings, another's among the recent lines.
    void SaveLineSettings(const OModbusMaster& line);
    // Makes every window's caption again: with windows on several lines,
    // each names its line.
    void UpdateWindowTitles();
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
    void OnFileOpenUnit();
    void OnOpenRecentFile(int index);
    void OnFilePrintSetup();
    void OnAppAbout();

private:
    bool StartDemo(const OStartOptions& options);
    void ChooseLineFirst();
    void InstallLogonPrompt(const OStartOptions& options);
    // The password the command line's windows log on with, when it gives
    // one; false (told on standard error) when its file cannot be read.
    bool ReadStartPassword(const OStartOptions& options);
    // The lines the command line names, opened, with the units for windows.
    std::vector<std::pair<OLine*, int>> OpenStartLines(const OStartOptions& options);

    CChildFrame* CreateFrame(std::unique_ptr<OVORNDoc> doc);
    // A line of the program's: the program-wide polling switch acts on it,
    // its callers on this thread wait with the event loop running, and its
    // thread runs unless polling is left to the caller.
    void SetUpLine(OLine& line);
    void StopLines();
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
    std::vector<std::unique_ptr<OProgramLine>> m_lines;
    OLine* m_pDefaultLine = nullptr;
    std::unique_ptr<QPrinter> m_pPrinter;
    QStringList m_recentFiles;
    bool m_bUnitAnswered = false;
    // Held only while the command line's windows open.
    std::optional<std::string> m_startPassword;
    bool m_bExited = false;
    int m_nExitCode = 0;
};
