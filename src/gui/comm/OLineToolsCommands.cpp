/*
 * Adds two commands to the main frame's View menu. Line Statistics opens a single, reused
 * OLineStatsWnd over the Modbus line's stats. The checkable Log Frames to File installs an
 * OFrameLog as the line's frame observer. The line text is read, and the observer swapped, inside
 * an OPollingPause, so the polling thread is not using the line meanwhile. The action's check mark
 * is kept equal to whether a log is open. While logging, a one-second timer asks the log for a
 * write error and stops it with a warning when one appears. The destructor stops any open log.
 */
#include "comm/OLineToolsCommands.h"
#include "app/CMainFrame.h"
#include "app/OAppCore.h"
#include "app/OVORNApp.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"
#include "comm/OFrameLog.h"
#include "comm/OLineStatsWnd.h"
#include "comm/OModbusMaster.h"
#include "ui/OUserInteraction.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace
{

// "/dev/ttyUSB0: RTU, 9600 baud, unit 1" for the line as it is set now.
std::string LineText()
{
    // While no device is open, the text names the path for the configured port instead of an empty
    // device.
    const std::string device = g_Modbus.OpenDevice().empty()
                                   ? g_Modbus.DevicePathFor(g_CommSettings.m_nComPort + 1)
                                   : g_Modbus.OpenDevice();
    const OCommSettings& c = g_CommSettings;
    // Any framing other than Ascii is shown as RTU.
    return StrPrintf("%s: %s, %d baud, unit %d", device.c_str(),
                     c.m_nModbusType == OFraming::Ascii ? "ASCII" : "RTU",
                     BaudFromIndex(c.m_nBaudIndex), c.m_nUnitId);
}

} // namespace

OLineToolsCommands::OLineToolsCommands(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    setObjectName(QStringLiteral("lineToolsCommands"));
    m_pStatistics = new QAction(QStringLiteral("L&ine Statistics"), frame);
    m_pStatistics->setObjectName(QStringLiteral("cmdLineStatistics"));
    m_pStatistics->setStatusTip(QStringLiteral(
        "Show the line's requests, answers, errors and turnaround times, as they happen."));
    m_pStatistics->setToolTip(QStringLiteral("Line Statistics"));
    connect(m_pStatistics, &QAction::triggered, this, &OLineToolsCommands::OnLineStatistics);

    m_pLogFrames = new QAction(QStringLiteral("Log &Frames to File..."), frame);
    m_pLogFrames->setObjectName(QStringLiteral("cmdLogFrames"));
    m_pLogFrames->setStatusTip(
        QStringLiteral("Write every frame sent and received to a file, until chosen again."));
    m_pLogFrames->setToolTip(QStringLiteral("Log Frames"));
    m_pLogFrames->setCheckable(true);
    connect(m_pLogFrames, &QAction::triggered, this, &OLineToolsCommands::OnLogFrames);

    m_pCheckTimer = new QTimer(this);
    connect(m_pCheckTimer, &QTimer::timeout, this, &OLineToolsCommands::CheckFrameLog);

    // At the end of the View menu.
    for (QAction* item : frame->menuBar()->actions())
        if (item->menu() && item->text() == QStringLiteral("&View"))
        {
            item->menu()->addSeparator();
            item->menu()->addAction(m_pStatistics);
            item->menu()->addAction(m_pLogFrames);
            break;
        }
}

OLineToolsCommands::~OLineToolsCommands()
{
    StopFrameLog();
}

void OLineToolsCommands::OnLineStatistics()
{
    // Created on first use and kept, parented to the frame. Later choices update and reshow the
    // same window.
    if (!m_pWindow)
        m_pWindow = new OLineStatsWnd(g_Modbus.Stats(), m_pFrame);
    {
        // The line's device and settings are the polling thread's while it polls.
        OPollingPause pause;
        m_pWindow->SetLineText(QString::fromStdString(LineText()));
    }
    // Given on each opening, so the verdict uses the timeout in effect now.
    m_pWindow->SetResponseTimeoutMs(g_App.Settings().m_nResponseTimeout);
    m_pWindow->Refresh();
    m_pWindow->show();
    m_pWindow->raise();
    m_pWindow->activateWindow();
}

void OLineToolsCommands::OnLogFrames()
{
    // Choosing the command while logging stops the log. Qt has already toggled the check mark, and
    // StopFrameLog clears it.
    if (IsLoggingFrames())
    {
        StopFrameLog();
        return;
    }
    // The log is appended to, so choosing an existing file asks nothing.
    const QString path =
        QFileDialog::getSaveFileName(m_pFrame, QStringLiteral("Log Frames to File"),
                                     QDir(OVORNApp::RememberedFolder(OVORNApp::kLastFolder))
                                         .filePath(QStringLiteral("vorn-frames.log")),
                                     QStringLiteral("Frame logs (*.log *.txt);;All files (*)"),
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    // The folder is remembered only when a file was chosen.
    if (!path.isEmpty())
        OVORNApp::RememberFolder(OVORNApp::kLastFolder, QFileInfo(path).absolutePath());
    // On Cancel or a failed start, the check mark that Qt toggled on the click is set back to the
    // real state.
    if (path.isEmpty() || !StartFrameLog(path))
        m_pLogFrames->setChecked(IsLoggingFrames());
}

bool OLineToolsCommands::StartFrameLog(const QString& path)
{
    // Any log already open is closed first, so the line has at most one observer.
    StopFrameLog();
    auto log = std::make_unique<OFrameLog>();
    const QString begun = QDateTime::currentDateTime().toString(Qt::ISODate);
    std::string error;
    {
        // The line is the polling thread's between brackets.
        OPollingPause pause;
        // The file starts with a header giving the start time and the line's settings.
        if (log->Open(path.toStdString(),
                      StrPrintf("vorn-mmi frame log begun %s; times in microseconds from then",
                                begun.toStdString().c_str()) +
                          "\n" + LineText(),
                      error))
        {
            // Only a log that opened is kept and observed. On failure the local pointer frees it
            // when the function returns.
            m_pFrameLog = std::move(log);
            g_Modbus.SetFrameObserver(m_pFrameLog.get());
        }
    }
    if (!m_pFrameLog)
    {
        UI().MessageBox("The frames cannot be logged: " + error, "VORN", MB_OK | MB_ICONWARNING);
        m_pLogFrames->setChecked(false);
        return false;
    }
    m_pLogFrames->setChecked(true);
    // Checked every second for write errors while logging.
    m_pCheckTimer->start(1000);
    UI().SetStatusText("Logging frames to " + path.toStdString());
    return true;
}

void OLineToolsCommands::StopFrameLog()
{
    if (!m_pFrameLog)
        return;
    {
        OPollingPause pause;
        // The observer is cleared before the log is destroyed, so the line never writes into a
        // freed log.
        g_Modbus.SetFrameObserver(nullptr);
    }
    m_pFrameLog.reset();
    m_pCheckTimer->stop();
    m_pLogFrames->setChecked(false);
}

bool OLineToolsCommands::IsLoggingFrames() const
{
    return m_pFrameLog != nullptr;
}

void OLineToolsCommands::CheckFrameLog()
{
    if (!m_pFrameLog)
        return;
    // An empty error string means the log is still writing.
    const std::string error = m_pFrameLog->WriteError();
    if (error.empty())
        return;
    // Stopped before the message box, so the timer does not report the same error again while the
    // box waits for the user.
    StopFrameLog();
    UI().MessageBox("The frame log stopped: " + error, "VORN", MB_OK | MB_ICONWARNING);
}
