/*
 * Shows the core's questions to the user as Qt dialogs and keeps the user-interface thread's event
 * loop running while it waits for a line. Each dialog method wraps its work in RunOnGuiThread. A
 * call from another thread therefore blocks until the user-interface thread has shown the dialog
 * and returned the answer. During the close, MessageBox and LineConnectionFailed answer such calls
 * without a dialog. WaitForLine and PumpPendingMessages service the event loop through PumpOnce,
 * which installs this object as an application-wide event filter for the length of the pump.
 * eventFilter then swallows input, with a left click starting the abort countdown, except while an
 * OInputPause marks a polling-thread dialog as open.
 */
#include "app/OQtInteraction.h"
#include "app/CMainFrame.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OConnectFailedDlg.h"
#include "comm/OLineDescription.h"
#include "comm/OModbusMaster.h"
#include "comm/OPcComSettingsDlg.h"
#include "comm/OUnitSession.h"
#include "config/OConfirmListDlg.h"
#include "security/OPasswordDlg.h"
#include <QTimer>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

OQtInteraction::OQtInteraction(QObject* parent) : QObject(parent) {}

OQtInteraction::~OQtInteraction()
{
    // Each counted BeginWaitCursor pushed one override cursor, so popping the remaining count
    // leaves Qt's cursor stack as it was before this object.
    while (m_nWaitCursor > 0)
        EndWaitCursor();
}

QWidget* OQtInteraction::DialogParent() const
{
    // Parents a dialog on the topmost modal widget when one is open, so a question asked while
    // another dialog is up stacks above it. Otherwise it uses the main frame, which is null before
    // SetMainFrame or once the QPointer's frame is destroyed.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return m_pFrame.data();
}

int OQtInteraction::EnterPassword(OUnitSession& unit, const std::string& prompt, bool showContinue)
{
    // The lambda captures by reference, which holds because RunOnGuiThread either calls it at once
    // or blocks the caller until it has run, so every argument outlives it.
    return RunOnGuiThread(
        [&]() -> int
        {
            OPasswordDlg dlg(unit, DialogParent());
            dlg.m_strPrompt = QString::fromStdString(prompt);
            dlg.m_bShowContinue = showContinue ? 1 : 0;
            const int result = dlg.DoModal();
            // Only the dialog's own Continue code is mapped to IDCONTINUE; every other result
            // passes through unchanged.
            return result == OPasswordDlg::ResultContinue ? IDCONTINUE : result;
        });
}

int OQtInteraction::ConfirmList(const std::string& text, const std::string& caption,
                                const std::vector<std::string>& columns,
                                const std::vector<std::vector<std::string>>& rows)
{
    return RunOnGuiThread(
        [&]() -> int
        {
            OConfirmListDlg dlg(QString::fromStdString(text), QString::fromStdString(caption),
                                columns, rows, DialogParent());
            // Any close other than Accepted counts as IDCANCEL, including the window's close
            // button and Escape.
            return dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
        });
}

int OQtInteraction::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    // This is decided before the hop. Inside the lambda the code always runs on the user-interface
    // thread, so only here can a call from another thread be told apart.
    const bool fromPolling = !IsGuiThread();
    return RunOnGuiThread(
        [&]() -> int
        {
            // During the close a question from another thread gets no dialog, so the closing path
            // never waits on a box. CautiousAnswer picks the reply from the flags.
            if (fromPolling && g_App.IsClosing())
                return CautiousAnswer(flags);
            QMessageBox box(DialogParent());
            box.setWindowTitle(QString::fromStdString(caption));
            box.setText(QString::fromStdString(text));
            // Only these four icon patterns are honoured; any other value of the icon bits shows
            // no icon.
            switch (flags & MB_ICONMASK)
            {
            case MB_ICONERROR:
                box.setIcon(QMessageBox::Critical);
                break;
            case MB_ICONQUESTION:
                box.setIcon(QMessageBox::Question);
                break;
            case MB_ICONWARNING:
                box.setIcon(QMessageBox::Warning);
                break;
            case MB_ICONINFORMATION:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
            }
            // The buttons of the question before unsent changes go.
            QPushButton* save = nullptr;
            QPushButton* send = nullptr;
            QPushButton* discard = nullptr;
            switch (flags & MB_TYPEMASK)
            {
            // Save, Send and Discard are custom buttons, so their answer is read below from
            // clickedButton instead of from the standard-button code that exec returns.
            case MB_SAVESENDDISCARD:
            case MB_SAVEDISCARD:
                save = box.addButton(QStringLiteral("&Save..."), QMessageBox::AcceptRole);
                save->setObjectName(QStringLiteral("answerSave"));
                // Send is added only for the three-way form; MB_SAVEDISCARD gets Save, Discard and
                // Cancel.
                if ((flags & MB_TYPEMASK) == MB_SAVESENDDISCARD)
                {
                    send = box.addButton(QStringLiteral("Se&nd"), QMessageBox::AcceptRole);
                    send->setObjectName(QStringLiteral("answerSend"));
                }
                discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
                discard->setObjectName(QStringLiteral("answerDiscard"));
                // Cancel is both the default and the Escape button, so Enter or Esc never throws
                // the changes away.
                box.addButton(QMessageBox::Cancel);
                box.setDefaultButton(QMessageBox::Cancel);
                box.setEscapeButton(QMessageBox::Cancel);
                break;
            case MB_OKCANCEL:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case MB_YESNOCANCEL:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
            case MB_YESNO:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            case MB_RETRYCANCEL:
                box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
                break;
            // Any other type, MB_OK included, shows OK alone.
            default:
                box.setStandardButtons(QMessageBox::Ok);
                break;
            }
            // MB_DEFBUTTON2 moves the default to the second choice: No for the yes/no forms and
            // Cancel for the others. In the save forms Cancel is already the default, so nothing
            // changes there.
            if ((flags & MB_DEFBUTTON2) && (flags & MB_TYPEMASK) != MB_OK)
            {
                const int type = flags & MB_TYPEMASK;
                box.setDefaultButton(type == MB_YESNO || type == MB_YESNOCANCEL
                                         ? QMessageBox::No
                                         : QMessageBox::Cancel);
            }
            const int pressed = box.exec();
            // With custom buttons the value exec returns is no standard button, so the clicked
            // pointer decides. A click on Cancel, or a close that leaves no clicked button, gives
            // IDCANCEL.
            if (save || send || discard)
            {
                QAbstractButton* clicked = box.clickedButton();
                if (clicked && clicked == save)
                    return IDSAVE;
                if (clicked && clicked == send)
                    return IDSEND;
                if (clicked && clicked == discard)
                    return IDDISCARD;
                return IDCANCEL;
            }
            switch (pressed)
            {
            case QMessageBox::Ok:
                return IDOK;
            case QMessageBox::Yes:
                return IDYES;
            case QMessageBox::No:
                return IDNO;
            case QMessageBox::Retry:
                return IDRETRY;
            case QMessageBox::Cancel:
                return IDCANCEL;
            default:
                // A code no case maps falls back to the cautious answer for these flags, just like
                // a question asked during the close.
                return CautiousAnswer(flags);
            }
        });
}

OConnectChoice OQtInteraction::ConnectionFailed(const std::string& message, int lastError,
                                                bool allowAutoConnect)
{
    OLineFailure failure;
    failure.m_strMessage = message;
    failure.m_nLastError = lastError;
    failure.m_bAllowAuto = allowAutoConnect;
    // Adds the system's text for lastError and passes the three-argument report on as an
    // OLineFailure, so both entry points share one dialog path.
    failure.m_strErrorText = SystemErrorText(lastError);
    return LineConnectionFailed(failure);
}

OConnectChoice OQtInteraction::LineConnectionFailed(const OLineFailure& failure)
{
    // Taken before the hop, as in MessageBox, because inside the lambda the thread is always the
    // user-interface one.
    const bool fromLine = !IsGuiThread();
    return RunOnGuiThread(
        [&]() -> OConnectChoice
        {
            // While closing, a failure reported from a line's thread gets CONNECT_OFFLINE instead
            // of a dialog that might never be answered.
            if (fromLine && g_App.IsClosing())
                return CONNECT_OFFLINE;
            OConnectFailedDlg dlg(QString::fromStdString(failure.m_strMessage),
                                  failure.m_nLastError,
                                  QString::fromStdString(failure.m_strErrorText),
                                  failure.m_bAllowAuto, DialogParent());
            dlg.SetLineText(QString::fromStdString(failure.m_strLine));
            // The failing line waits for the answer: its settings and device
            // may change meanwhile, and it opens again with them on Retry.
            if (OModbusMaster* line = failure.m_pLine)
                dlg.SetSettingsHandler(
                    [&dlg, line]
                    {
                        // Runs on the user-interface thread inside the failure dialog's exec. It
                        // returns whether the settings dialog was accepted, and saves the accepted
                        // settings through the application first.
                        OPcComSettingsDlg settings(line, &dlg);
                        if (settings.exec() != QDialog::Accepted)
                            return false;
                        g_App.SaveLineSettings(*line);
                        return true;
                    });
            // The choice is read after exec, whatever way the dialog was closed.
            dlg.exec();
            return dlg.Choice();
        });
}

void OQtInteraction::WaitForLine(const std::function<bool()>& finished)
{
    if (!IsGuiThread())
    {
        // Off the user-interface thread there is no event loop to service, so the condition is
        // simply polled every 2 ms.
        while (!finished())
            QThread::msleep(2);
        return;
    }
    // The window stays painted and the other lines' windows go on showing
    // their values; input is held back (a click starts the abort
    // countdown), so no command starts inside the one that waits.
    QTimer tick;
    // The 20 ms timer makes WaitForMoreEvents return at least that often, so finished() is checked
    // even when no other event arrives.
    tick.start(20);
    while (!finished())
    {
        // While closing, the general event loop is not pumped. Only queued meta-calls to this
        // object run, and the thread then sleeps 2 ms before checking again.
        if (g_App.IsClosing())
        {
            // Still answer a line's question that is already waiting.
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
            QThread::msleep(2);
            continue;
        }
        // Blocks until an event or the timer tick arrives, with input filtered for the length of
        // the pump.
        PumpOnce(QEventLoop::WaitForMoreEvents);
    }
}

void OQtInteraction::SetStatusText(const std::string& text)
{
    const QString qtext = QString::fromStdString(text);
    // On the user-interface thread the text goes straight to the frame with true. A text queued
    // from another thread passes false.
    if (IsGuiThread())
    {
        if (m_pFrame)
            m_pFrame->SetStatusText(qtext, true);
        return;
    }
    // Nobody waits for a status text: queue it.
    QMetaObject::invokeMethod(
        this,
        [this, qtext]
        {
            // The frame is tested when the queued call runs, since it may be gone by then; the
            // lambda holds its own copy of the text.
            if (m_pFrame)
                m_pFrame->SetStatusText(qtext, false);
        },
        Qt::QueuedConnection);
}

void OQtInteraction::ConnectionStatusChanged()
{
    // Calls from other threads are dropped; only the user-interface thread refreshes the panes.
    if (!IsGuiThread())
        return;
    if (m_pFrame)
        m_pFrame->UpdatePanes(true);
}

void OQtInteraction::BeginWaitCursor()
{
    if (!IsGuiThread())
        return;
    // The count and Qt's override-cursor stack move together, one push per counted call.
    ++m_nWaitCursor;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void OQtInteraction::EndWaitCursor()
{
    // Unbalanced ends and calls from other threads are ignored, so this object never pops a cursor
    // it did not push.
    if (!IsGuiThread() || m_nWaitCursor == 0)
        return;
    --m_nWaitCursor;
    QApplication::restoreOverrideCursor();
}

bool OQtInteraction::PumpPendingMessages()
{
    // Returns whether the pump dispatched anything. It returns false from other threads and while
    // closing.
    if (!IsGuiThread())
        return false;
    // m_nPendingCalls is non-zero only while a RunOnGuiThread caller is blocked, so outside that
    // time nothing is delivered during the close.
    if (g_App.IsClosing())
    {
        // Still answer a polling-thread question that is already waiting,
        // or the close would wait for a poll that waits for us.
        if (m_nPendingCalls.load() > 0)
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        return false;
    }
    return PumpOnce(QEventLoop::AllEvents);
}

bool OQtInteraction::PumpOnce(QEventLoop::ProcessEventsFlags flags)
{
    // The depth counter lets PumpOnce re-enter through a dispatched event. The filter is installed
    // by the outermost call only and removed only when that call returns.
    if (m_nPumpDepth++ == 0)
        qApp->installEventFilter(this);
    bool dispatched = false;
    // Uses the dispatcher of this object's thread directly, processing one batch of events rather
    // than running a nested loop.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        dispatched = dispatcher->processEvents(flags);
    if (--m_nPumpDepth == 0)
        qApp->removeEventFilter(this);
    return dispatched;
}

bool OQtInteraction::eventFilter(QObject* watched, QEvent* event)
{
    // Outside a pump, or while an OInputPause marks a polling-thread dialog as open, events pass
    // untouched so the dialog stays usable.
    if (m_nPumpDepth == 0 || m_nInputPause > 0)
        return QObject::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Any mouse-button event is swallowed, but only the left button starts the abort countdown
        // and is traced.
        if (mouse->button() == Qt::LeftButton)
        {
            g_App.SetAbortCount(3);
            const QPoint pos = mouse->position().toPoint();
            // The position is packed with y in the high 16 bits and x in the low ones: a click at
            // x 10, y 20 gives 0x0014000A.
            const QString line = QString::asprintf(
                "hWnd: %8lX\tMessage: %4X\twParam: %4X\tlParam: %8lX\tTime: %8lX\n",
                static_cast<unsigned long>(reinterpret_cast<quintptr>(watched)),
                event->type() == QEvent::MouseButtonRelease ? 0x202u : 0x201u,
                static_cast<unsigned>(mouse->buttons()),
                static_cast<unsigned long>((pos.y() & 0xFFFF) << 16 | (pos.x() & 0xFFFF)),
                static_cast<unsigned long>(mouse->timestamp()));
            // A line equal to the last one traced is not written again, so repeated identical
            // events leave one trace entry.
            if (line != m_strLastTraced)
            {
                m_strLastTraced = line;
                Trace("%s", line.toLatin1().constData());
            }
        }
        return true;
    }
    // Keyboard, shortcut, wheel and context-menu events are dropped, so no command can start
    // during the wait.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
