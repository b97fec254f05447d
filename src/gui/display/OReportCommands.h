#pragma once
// The report commands of the main window:
// - in a present-values window's View menu, the four reports ("&Present
//   Values...", "&Configuration...", "&Alarm History...", "&Batch
//   History...") and "A&larm Popup", with their enable rules;
// - "&Copy" first in a present-values window's Edit menu: the window's
//   values, as the text of its present-values report, to the clipboard;
// - in a report window, "&Save..." (the report's text, Ctrl+S), "&Print...",
//   "&Quick Print" (every page, without the print dialog), "Print Pre&view",
//   "Export PDF..." in the File menu and "&Copy" (the selection) in its Edit
//   menu.
// It puts its actions into the main window's menus and toolbar itself; the
// menus hold each window kind's items only while such a window is active,
// the toolbar's buttons stay and are disabled. It also gives the history
// retrievals their progress window.
#include "display/OReportCommand.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class CChildFrame;
class CMainFrame;
class OProgressDlg;
class ORptEditView;
class OVORNDoc;
class QAction;
class QMenu;

// Command numbers of the report window.
enum : int
{
    CMD_FILE_SAVE = 57603,
    CMD_FILE_PRINT_DIRECT = 57608,
    CMD_FILE_PRINT_PREVIEW = 57609,
    CMD_FILE_EXPORT_PDF = 32810,
};

class OReportCommands : public QObject
{
    Q_OBJECT

public:
    explicit OReportCommands(CMainFrame* frame);
    ~OReportCommands() override;

    QAction* Action(int command) const;
    // Enables the commands for the active window and shows the report
    // window's menu items only while one is active.
    void UpdateCommandUI();

    // The report view of a child window, or none (a present-values window).
    static ORptEditView* ReportView(CChildFrame* child);
    ORptEditView* ActiveReportView() const;

    // The report command for the document (polling suspended, the report
    // built from the document's session, the window made, filled and shown). Returns
    // the new report window: empty when the report could not be built (a
    // history the unit did not give; the user has been told why).
    CChildFrame* OpenReport(OVORNDoc& doc, OReportKind kind);

    // The menu commands, for the active window.
    void OnReport(int command);
    void OnAlarmPopup();
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    void OnFileSave();
    void OnFileExportPdf();
    void OnEditCopy();

private:
    QAction* Add(int command, const QString& text, const QString& prompt);
    void InstallMenus();
    // The File and View menus of a report window or of a present-values window.
    void ShowMenusFor(bool report);
    QMenu* FindMenu(const QString& title) const;

    CMainFrame* m_pFrame;
    std::map<int, QAction*> m_actions;
    QMenu* m_pFileMenu = nullptr;
    QMenu* m_pViewMenu = nullptr;
    QMenu* m_pReportEditMenu = nullptr;
    QAction* m_pViewSeparator = nullptr;
    bool m_bReportMenus = false;
    std::function<std::unique_ptr<OProgressDlg>()> m_previousProgressFactory;
};
