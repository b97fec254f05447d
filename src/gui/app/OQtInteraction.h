#pragma once
// The core's questions to the user, answered with Qt dialogs. Calls from a
// line's thread are carried out on the user-interface thread and wait for
// the answer; that is safe because the user-interface thread keeps its event
// loop serviced while it waits for a line (WaitForLine). A line's thread
// itself never touches a widget.
#include "ui/OUserInteraction.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <utility>

class CMainFrame;

class OQtInteraction : public QObject, public OUserInteraction
{
    Q_OBJECT

public:
    explicit OQtInteraction(QObject* parent = nullptr);
    ~OQtInteraction() override;

    void SetMainFrame(CMainFrame* frame) { m_pFrame = frame; }

    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    OConnectChoice ConnectionFailed(const std::string& message, int lastError,
                                    bool allowAutoConnect) override;
    OConnectChoice LineConnectionFailed(const OLineFailure& failure) override;
    void SetStatusText(const std::string& text) override;
    int EnterPassword(OUnitSession& unit, const std::string& prompt, bool showContinue) override;
    int ConfirmList(const std::string& text, const std::string& caption,
                    const std::vector<std::string>& columns,
                    const std::vector<std::vector<std::string>>& rows) override;
    void ConnectionStatusChanged() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    // Services the event loop once. A left click meanwhile is not delivered:
    // it starts the abort countdown (reads give up). Other input is held back
    // too, so no command can start inside the waiting one.
    bool PumpPendingMessages() override;
    // How the user-interface thread waits for a line's work (the lines'
    // waiter): with its event loop running and input held back, until
    // `finished`.
    void WaitForLine(const std::function<bool()>& finished);

    bool IsGuiThread() const { return QThread::currentThread() == thread(); }

    // Runs f on the user-interface thread and returns its result; from the
    // polling thread the caller waits for it.
    template <typename F> auto RunOnGuiThread(F&& f) -> decltype(f())
    {
        if (IsGuiThread())
            return f();
        using R = decltype(f());
        ++m_nPendingCalls;
        if constexpr (std::is_void_v<R>)
        {
            QMetaObject::invokeMethod(
                this,
                [&]
                {
                    OInputPause pause(*this);
                    f();
                },
                Qt::BlockingQueuedConnection);
            --m_nPendingCalls;
        }
        else
        {
            R result{};
            QMetaObject::invokeMethod(
                this,
                [&]
                {
                    OInputPause pause(*this);
                    result = f();
                },
                Qt::BlockingQueuedConnection);
            --m_nPendingCalls;
            return result;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lets input through while a dialog of the polling thread is up.
    class OInputPause
    {
    public:
        explicit OInputPause(OQtInteraction& ui) : m_ui(ui) { ++m_ui.m_nInputPause; }
        ~OInputPause() { --m_ui.m_nInputPause; }

    private:
        OQtInteraction& m_ui;
    };

    QWidget* DialogParent() const;
    // Services the event loop once with input held back.
    bool PumpOnce(QEventLoop::ProcessEventsFlags flags);

    QPointer<CMainFrame> m_pFrame;
    int m_nPumpDepth = 0;
    int m_nInputPause = 0;
    int m_nWaitCursor = 0;
    std::atomic<int> m_nPendingCalls{0};
    QString m_strLastTraced;
};
