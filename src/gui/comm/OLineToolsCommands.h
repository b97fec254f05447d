#pragma once
// The View menu's line tools for the program's line (the one every
// present-values window talks through): Line Statistics, a live window of
// the line's counters, and Log Frames to File..., which appends every frame
// the line sends and receives to a file the user picks until it is chosen
// again. The commands go by name: "cmdLineStatistics", "cmdLogFrames".
#include <QObject>

#include <memory>

class CMainFrame;
class OFrameLog;
class OModbusMaster;
class OLineStatsWnd;
class QAction;
class QTimer;

class OLineToolsCommands : public QObject
{
    Q_OBJECT

public:
    explicit OLineToolsCommands(CMainFrame* frame);
    ~OLineToolsCommands() override;

    QAction* StatisticsAction() const { return m_pStatistics; }
    QAction* LogFramesAction() const { return m_pLogFrames; }
    // The statistics window, once shown.
    OLineStatsWnd* StatisticsWindow() const { return m_pWindow; }

    void OnLineStatistics();
    // Asks for a file and starts logging, or stops the log running.
    void OnLogFrames();
    // Starts logging to path (false with the reason shown to the user).
    bool StartFrameLog(const QString& path);
    void StopFrameLog();
    bool IsLoggingFrames() const;

private:
    // A log whose writes failed stops, and the user hears why.
    void CheckFrameLog();

    CMainFrame* m_pFrame;
    QAction* m_pStatistics;
    QAction* m_pLogFrames;
    // The active window's line (the program's first line without one).
    OModbusMaster* ActiveLine() const;

    OLineStatsWnd* m_pWindow = nullptr;
    OModbusMaster* m_pWindowLine = nullptr; // the line the window shows
    std::unique_ptr<OFrameLog> m_pFrameLog;
    OModbusMaster* m_pLoggedLine = nullptr; // the line the log observes
    QTimer* m_pCheckTimer;
};
