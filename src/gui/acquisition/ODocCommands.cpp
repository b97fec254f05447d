/*
 * Builds the main frame's document commands as QActions and runs each one against the document of
 * the active child window. The constructor registers every action through Add, which keys it by
 * command id in m_actions. UpdateCommandUI then sets each action's enabled and checked state from
 * PresentValuesCommandState, with Close and Password Prompt overridden. Handlers that open dialogs
 * on a document hold an ODocCommandBracket on it for the dialog's life, and most handlers refresh
 * the command states when done. The line-settings path snapshots the settings before its dialog so
 * that ApplyLineSettings can tell whether the line must be reopened.
 */
#include "acquisition/ODocCommands.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OUnsentEdits.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/OVORNApp.h"
#include "app/StrUtil.h"
#include "comm/ODialPropertiesDlg.h"
#include "comm/OModbusMaster.h"
#include "comm/OPcComSettingsDlg.h"
#include "config/OSheet.h"
#include "config/OValueEditorDlg.h"
#include "display/OVORNView.h"
#include "security/OControlDlg.h"
#include "security/OPasswordEditorDlg.h"
#include "security/OPermissions.h"
#include "ui/OUserInteraction.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

// Parented to the frame, so it lives as long as the frame; the checkable flag marks the commands
// that show an on or off state.
ODocCommands::ODocCommands(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    connect(Add(CMD_ONLINE, QStringLiteral("&Online"),
                QStringLiteral("Connect to the unit or work offline.\nOnline"), true),
            &QAction::triggered, this, &ODocCommands::OnOnline);
    connect(Add(CMD_ALARM_LIST, QStringLiteral("Alar&m List"),
                QStringLiteral("Show or hide the alarm list.\nAlarm List"), true),
            &QAction::triggered, this, &ODocCommands::OnAlarmList);
    connect(Add(CMD_PC_SETTINGS, QStringLiteral("PC Communication &Settings"),
                QStringLiteral("Change the PC communication settings.\nPC Communication "
                               "Settings"),
                false),
            &QAction::triggered, this, &ODocCommands::OnPcSettings);
    connect(Add(CMD_CAPTURE, QStringLiteral("C&apture"),
                QStringLiteral("Capture the present values to a file.\nCapture"), true),
            &QAction::triggered, this, &ODocCommands::OnCapture);
    connect(Add(CMD_CAPTURE_FOLDER, QStringLiteral("Capture Fo&lder..."),
                QStringLiteral("Choose the folder the capture files go to.\nCapture Folder"),
                false),
            &QAction::triggered, this, &ODocCommands::OnCaptureFolder);
    connect(Add(CMD_PASSWORD_PROMPT, QStringLiteral("Password &Prompt"),
                QStringLiteral("Ask for a password when a window is opened.\nPassword Prompt"),
                true),
            &QAction::triggered, this, &ODocCommands::OnPasswordPrompt);
    connect(Add(CMD_CONFIGURATION, QStringLiteral("Co&nfiguration"),
                QStringLiteral("Edit the configuration of the unit.\nConfiguration"), false),
            &QAction::triggered, this, &ODocCommands::OnConfiguration);
    connect(Add(CMD_ENTER_PASSWORD, QStringLiteral("&Enter Password..."),
                QStringLiteral("Log on to the unit with a password.\nEnter Password"), false),
            &QAction::triggered, this, &ODocCommands::OnEnterPassword);
    connect(Add(CMD_LOG_OFF, QStringLiteral("Log O&ff"),
                QStringLiteral("Log off from the unit.\nLog Off"), false),
            &QAction::triggered, this, &ODocCommands::OnLogOff);
    connect(Add(CMD_PASSWORD_EDITOR, QStringLiteral("&Password"),
                QStringLiteral("Set the passwords of the unit's access levels.\nPassword"), false),
            &QAction::triggered, this, &ODocCommands::OnPasswordEditor);
    connect(Add(CMD_VALUE_EDITOR, QStringLiteral("&Value Editor"),
                QStringLiteral("Read or write one variable of the unit.\nValue Editor"), false),
            &QAction::triggered, this, &ODocCommands::OnValueEditor);
    connect(Add(CMD_CONTROL, QStringLiteral("Co&ntrol..."),
                QStringLiteral("Operate the unit: profile, ticket, batch, alarms, totals and "
                               "clock.\nControl"),
                false),
            &QAction::triggered, this, &ODocCommands::OnControl);
    connect(Add(CMD_DIAL, QStringLiteral("&Dial..."),
                QStringLiteral("Dial the unit through a modem.\nDial"), false),
            &QAction::triggered, this, &ODocCommands::OnDial);
    connect(Add(CMD_FILE_CLOSE, QStringLiteral("&Close"),
                QStringLiteral("Close the active window.\nClose"), false),
            &QAction::triggered, this, &ODocCommands::OnClose);
}

QAction* ODocCommands::Add(int command, const QString& text, const QString& prompt, bool checkable)
{
    // The frame owns each action; a second Add with the same id replaces the map entry, and the
    // earlier action then gets no state updates.
    auto* action = new QAction(text, m_pFrame);
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    // A prompt is "status text\ntool tip".
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    // Everything after the first newline: "Close the active window.\nClose" gives the status text
    // "Close the active window." and the tool tip "Close"; a prompt without a newline has an empty
    // tip.
    action->setToolTip(prompt.section(QLatin1Char('\n'), 1));
    action->setCheckable(checkable);
    m_actions[command] = action;
    return action;
}

QAction* ODocCommands::Action(int command) const
{
    auto it = m_actions.find(command);
    // An unknown id gives nullptr.
    return it == m_actions.end() ? nullptr : it->second;
}

void ODocCommands::UpdateCommandUI()
{
    // With no active child, doc is null and viewAlarms is false, and the state function decides
    // from that.
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    const bool viewAlarms = child && child->View() && child->View()->ViewAlarms();
    for (const auto& [command, action] : m_actions)
    {
        OCommandState state = PresentValuesCommandState(command, doc, viewAlarms);
        // Close serves every kind of child window; the prompt option is the
        // application's own.
        if (command == CMD_FILE_CLOSE)
            state.m_bEnabled = child != nullptr;
        else if (command == CMD_PASSWORD_PROMPT)
            state.m_bEnabled = true;
        action->setEnabled(state.m_bEnabled);
        // Only a check value of 1 shows as checked; any other value clears the check.
        if (action->isCheckable())
            action->setChecked(state.m_nCheck == 1);
    }
}

void ODocCommands::OnOnline()
{
    // A QPointer, because the window can be closed while ToggleOnline runs; it is tested again
    // before the view is touched.
    QPointer<CChildFrame> child = m_pFrame->ActiveChild();
    if (child && child->Document())
    {
        OVORNView* view = child->View();
        OVORNDoc& doc = *child->Document();
        // ToggleOnline gets two callbacks: one retitles the view, and the other supplies
        // ReleaseUnsentEdits' answer about edits not yet sent before going online.
        ToggleOnline(
            doc,
            [view]
            {
                if (view)
                    view->SetDocumentTitle();
            },
            [this, &doc] { return ReleaseUnsentEdits(doc, OEditsAt::GoingOnline, m_pFrame); });
        if (child && child->View())
            child->View()->UpdateOfflineLook();
    }
    UpdateCommandUI();
}

void ODocCommands::OnAlarmList()
{
    if (CChildFrame* child = m_pFrame->ActiveChild(); child && child->View())
        child->View()->ToggleAlarmList();
    UpdateCommandUI();
}

void ODocCommands::OnPcSettings()
{
    QPointer<CChildFrame> child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    OVORNDoc& doc = *child->Document();
    // A reference to the document's line; the dialog below is given this line, and its changes are
    // read back through line.Settings() after exec.
    OModbusMaster& line = doc.Line();
    const bool changed =
        RunPcSettingsCommand(doc,
                             [this, &doc, &line]
                             {
                                 // The settings, device path and TLS files are captured before the
                                 // dialog so ApplyLineSettings can compare them with what the
                                 // dialog leaves.
                                 const OCommSettings before = line.Settings();
                                 const std::string device =
                                     line.DevicePathFor(before.m_nComPort + 1);
                                 const OTlsFiles tls = PortTlsFiles(before.m_nComPort);
                                 OPcComSettingsDlg dlg(&line, m_pFrame);
                                 if (dlg.exec() != QDialog::Accepted)
                                     return false;
                                 // Another unit's configuration would replace changes not sent.
                                 if (line.Settings().m_nUnitId != doc.m_iPcUnitId &&
                                     !ReleaseUnsentEdits(doc, OEditsAt::OtherUnit, m_pFrame))
                                     line.Settings().m_nUnitId = doc.m_iPcUnitId;
                                 // Reached only after an accepted dialog; a refused release has
                                 // already put the document's unit id back on the line.
                                 ApplyLineSettings(doc, before, device, tls);
                                 return true;
                             });
    // The names come back with the next configuration read.
    if (changed && child)
        child->SetDocumentTitle(QString::fromStdString(OVORNDoc::TitleForUnit(doc.m_iPcUnitId)));
    UpdateCommandUI();
}

void ODocCommands::ApplyLineSettings(OVORNDoc& doc, const OCommSettings& before,
                                     const std::string& device, const OTlsFiles& tls)
{
    OModbusMaster& line = doc.Line();
    OCommSettings now = line.Settings();
    now.m_nUnitId = before.m_nUnitId; // an address is no setting of the line
    // New certificates for an mbaps:// device are a new connection too.
    if (now == before && line.DevicePathFor(now.m_nComPort + 1) == device &&
        PortTlsFiles(now.m_nComPort) == tls)
        return;
    // The line open with the old settings is closed; it opens again with
    // the new ones, and every online window on it is read over it from then on.
    const bool online = doc.IsOnline() || g_Documents.CountOnlineDocuments(&line) > 0;
    // online is taken before the line is closed, since it counts the windows online on this line.
    line.Disconnect();
    // With no window online the line is only closed: the settings are neither saved nor used to
    // reconnect here.
    if (!online)
        return;
    g_App.SaveLineSettings(line);
    // The unit and path come from the settings now on the line, for the status text.
    const int unit = line.Settings().m_nUnitId;
    const std::string path = PathForMessage(line.DevicePathFor(line.Settings().m_nComPort + 1));
    if (doc.IsOnline())
    {
        // IsOnline is read again after Connect so the status text reports whether the unit
        // answered on the new path.
        g_App.Connect(doc);
        UI().SetStatusText(
            doc.IsOnline()
                ? StrPrintf("Line settings changed: unit %d answers on %s", unit, path.c_str())
                : StrPrintf("Line settings changed: unit %d does not answer on %s", unit,
                            path.c_str()));
    }
    else
        UI().SetStatusText(
            StrPrintf("Line settings changed: the line opens again on %s", path.c_str()));
}

void ODocCommands::OnCapture()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    if (!doc)
        return;
    // A running capture is switched off at once, with no folder prompt.
    if (doc->m_bCapture)
    {
        doc->m_bCapture = 0;
        UpdateCommandUI();
        return;
    }
    // The first capture: the user says where the files go (Capture Folder
    // changes it later).
    if (doc->m_strCaptureDir.empty() && !ChooseCaptureFolder(*doc))
    {
        UpdateCommandUI();
        return;
    }
    // Reached with a folder set, either earlier or just chosen.
    doc->m_bCapture = 1;
    m_pFrame->SetMessageText(
        QStringLiteral("Capturing to %1").arg(QString::fromStdString(doc->CapturePath())), false);
    UpdateCommandUI();
}

bool ODocCommands::ChooseCaptureFolder(OVORNDoc& doc)
{
    // The chooser starts in the document's own folder, or else in the folder remembered for
    // captures.
    const QString start = doc.m_strCaptureDir.empty()
                              ? OVORNApp::RememberedFolder(OVORNApp::kCaptureFolder)
                              : QString::fromStdString(doc.m_strCaptureDir);
    // When set, m_fnChooseCaptureFolder takes the place of the directory dialog.
    const QString folder =
        m_fnChooseCaptureFolder
            ? m_fnChooseCaptureFolder(start)
            : QFileDialog::getExistingDirectory(m_pFrame, QStringLiteral("Capture Folder"), start);
    // An empty answer is a cancel: nothing is remembered or changed, and false is returned.
    if (folder.isEmpty())
        return false;
    OVORNApp::RememberFolder(OVORNApp::kCaptureFolder, folder);
    ODocCommandBracket bracket(doc, 0); // the polling thread reads the folder
    // cleanPath drops redundant separators and dot parts, so "/data//cap/" is stored as
    // "/data/cap".
    doc.m_strCaptureDir = QDir::cleanPath(folder).toStdString();
    return true;
}

void ODocCommands::OnCaptureFolder()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    // The wording follows the state: "Capturing to" while capturing, else "Capture goes to".
    if (doc && ChooseCaptureFolder(*doc))
        m_pFrame->SetMessageText(
            QStringLiteral("%1 to %2")
                .arg(doc->m_bCapture ? QStringLiteral("Capturing") : QStringLiteral("Capture goes"),
                     QString::fromStdString(doc->CapturePath())),
            false);
    UpdateCommandUI();
}

void ODocCommands::OnPasswordPrompt()
{
    // An application setting rather than a document's, which is why UpdateCommandUI keeps it
    // enabled even with no window open.
    g_App.SetAutoLogon(!g_App.AutoLogon());
    UpdateCommandUI();
}

void ODocCommands::OnConfiguration()
{
    QPointer<CChildFrame> child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    OVORNDoc& doc = *child->Document();
    {
        // The bracket spans the whole sheet, including the configuration handed back below.
        ODocCommandBracket bracket(doc);
        auto sheet = std::make_unique<OSheet>(doc, QStringLiteral("Configuration"), m_pFrame);
        sheet->SetUnitConfig(doc.UnitConfig());
        if (sheet->DoModal() == IDOK)
        {
            // On OK the line settings are saved, and the document takes the unit id the line now
            // has.
            sheet->CommitChanges();
            g_App.SaveLineSettings(doc.Line());
            doc.m_iPcUnitId = doc.Line().Settings().m_nUnitId;
        }
        // A cancelled sheet may have sent, saved or read the configuration
        // too: the window follows what its unit holds either way.
        doc.SetUnitConfig(sheet->TakeUnitConfig());
        // child is checked again because the window may have gone while the modal sheet ran.
        if (child && child->View())
        {
            child->View()->SetDocumentTitle();
            child->View()->Refresh();
        }
    }
    UpdateCommandUI();
}

void ODocCommands::OnEnterPassword()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    {
        // Each of these dialogs works on bracket.Document() while the bracket holds the document.
        ODocCommandBracket bracket(*child->Document());
        UI().EnterPassword(bracket.Document(), kPromptEnterPassword, false);
    }
    UpdateCommandUI();
}

void ODocCommands::OnLogOff()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    {
        ODocCommandBracket bracket(*child->Document());
        LogOff(bracket.Document());
    }
    UpdateCommandUI();
}

void ODocCommands::OnPasswordEditor()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    {
        ODocCommandBracket bracket(*child->Document());
        // The editor opens only when PromptForPasswordEditor lets it.
        if (PromptForPasswordEditor(bracket.Document()))
        {
            OPasswordEditorDlg dlg(bracket.Document(), m_pFrame);
            dlg.exec();
        }
    }
    UpdateCommandUI();
}

void ODocCommands::OnValueEditor()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    {
        ODocCommandBracket bracket(*child->Document());
        OValueEditorDlg dlg(bracket.Document(), m_pFrame);
        dlg.exec();
    }
    UpdateCommandUI();
}

void ODocCommands::OnControl()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    {
        ODocCommandBracket bracket(*child->Document());
        OControlDlg dlg(bracket.Document(), m_pFrame);
        dlg.exec();
    }
    UpdateCommandUI();
}

void ODocCommands::OnDial()
{
    QPointer<CChildFrame> child = m_pFrame->ActiveChild();
    if (!child || !child->Document())
        return;
    OVORNDoc& doc = *child->Document();
    {
        ODocCommandBracket bracket(doc);
        ODialPropertiesDlg dlg(child->View(), &doc);
        dlg.exec();
    }
    // Dialing can change the connection, so the view's offline look and the application's
    // connection status are refreshed after the dialog.
    if (child && child->View())
        child->View()->UpdateOfflineLook();
    g_App.RefreshConnectionStatus();
    UpdateCommandUI();
}

void ODocCommands::OnClose()
{
    // close() goes through the window's own close handling; the command states are not refreshed
    // here.
    if (CChildFrame* child = m_pFrame->ActiveChild())
        child->close();
}
