#pragma once
// Answering the modal windows a test opens, without racing them.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>

// Answers modal windows as they open: f runs on each modal window shown
// (only those with the object name `name`, when one is given) once it is up,
// from inside its own event loop. The window's show event drives it, never a
// timer, so a loaded machine changes nothing: f cannot meet another window,
// or this one before it is modal, whatever the timing. A window f leaves
// open after a failed check is closed, so that the test ends instead of
// waiting for a click. Watches while it lives; Once: the first window only.
class OModalWatch : public QObject
{
public:
    enum OCount
    {
        Once,
        Every,
    };
    explicit OModalWatch(std::function<void(QWidget*)> f, OCount count = Once,
                         QString name = QString())
        : m_fnAnswer(std::move(f)), m_nCount(count), m_strName(std::move(name))
    {
        qApp->installEventFilter(this);
    }
    ~OModalWatch() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }
    int Seen() const { return m_nSeen; }
    // Deletes itself after its window (Once).
    void DeleteWhenDone() { m_bDeleteWhenDone = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || !w->isModal() ||
            (!m_strName.isEmpty() && w->objectName() != m_strName))
            return false;
        if (m_nCount == Once)
        {
            if (m_bTaken)
                return false;
            m_bTaken = true;
            qApp->removeEventFilter(this);
        }
        // Queued: it runs in the window's own loop, once the showing is done.
        QMetaObject::invokeMethod(
            this, [this, window = QPointer<QWidget>(w)] { Answer(window); }, Qt::QueuedConnection);
        return false;
    }

private:
    void Answer(const QPointer<QWidget>& window)
    {
        if (window)
        {
            ++m_nSeen;
            m_fnAnswer(window);
            if (window && window->isVisible() && QTest::currentTestFailed())
            {
                if (auto* dlg = qobject_cast<QDialog*>(window.data()))
                    dlg->reject();
                else
                    window->close();
            }
        }
        if (m_bDeleteWhenDone && m_nCount == Once)
            deleteLater();
    }

    std::function<void(QWidget*)> m_fnAnswer;
    OCount m_nCount;
    QString m_strName;
    bool m_bTaken = false;
    bool m_bDeleteWhenDone = false;
    int m_nSeen = 0;
};
