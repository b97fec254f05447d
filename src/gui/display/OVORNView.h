#pragma once
// The present-values window of one unit. The polling thread fills the
// document's images; the view copies them into its form once a second on its
// own timer (a load-only exchange: nothing on the form is ever written back).
// What each control shows is computed by OPresentValuesForm in the core; the
// view lays the form out, applies the texts, check states and enabled states,
// shows the flow-direction message, and owns the alarm group's show/hide
// setting and the document title.
//
// Every numbered control carries its number as its object name, "id<number>".
#include "ODialogUnits.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class OVORNDoc;
class OConfigImage;
struct OPresentValues;
struct OCurrentBatch;
class OPresentValuesForm;
class QLabel;
class QTimer;

// Set while a view refreshes from its timer. One flag for all views: a
// refresh can run a nested event loop (the flow-direction message box), and
// the flag keeps every other view's tick from refreshing inside it.
extern bool g_bViewTimerBusy;

class OVORNView : public QWidget
{
    Q_OBJECT

public:
    // The form's size in dialog units.
    static constexpr int kFormWidth = 476;
    static constexpr int kFormHeight = 426;
    // The refresh period; the next refresh comes this long after the last one ended.
    static constexpr int kRefreshMs = 1000;

    // Reads "ViewAlarms" (section "Settings", default 1) from the settings store.
    // The document must outlive the view.
    explicit OVORNView(OVORNDoc* doc, QWidget* parent = nullptr);
    // With polling suspended, the document's poll state becomes "closing", so
    // the polling thread stops polling it.
    ~OVORNView() override;

    OVORNDoc* GetDocument() const { return m_pDoc; }

    // Once, after the window exists: one refresh; for an ONLINE document the
    // configuration is read from the unit into the document's session; the
    // title; then the refresh timer starts and the document is polled.
    void OnInitialUpdate();
    // Copies the document into the form. An invalid flow direction is
    // reported once and the document's field set to Forward.
    void Refresh();
    // Shows or hides the alarm group by ViewAlarms(): when its visibility
    // differs from the setting, or always when forced.
    void ShowAlarmGroup(bool force);
    // The "Alarm List" command: toggles and stores the setting, then refreshes.
    void ToggleAlarmList();
    bool ViewAlarms() const { return m_bViewAlarms != 0; }
    // "%d : %s <%s>" (unit ID, company name, meter location) from the global
    // configuration image as it is now, or from the document's own while a
    // document from a file is offline; emits titleChanged.
    void SetDocumentTitle();
    QString Title() const { return m_strTitle; }
    // Greys the values while the document is offline (they are the last ones
    // read) or its poll has gone two cycles without an answer, and brings
    // them back when fresh values come; emits staleChanged when that or the
    // connection state changes (the caption says offline). Offline, the
    // alarm band goes: its alarms are not current. Says how old the values
    // are while a poll is late (emits waitingChanged). Called every tick and
    // after the Online command.
    void UpdateOfflineLook();
    bool ShowsStaleValues() const { return m_bStale; }
    // The band at the top of the window, above the form: on the left, in
    // red, the active (instantaneous) alarms by name, while there are any;
    // on the right "Waiting for unit 1: last values 4 s ago" while the poll
    // is late. Its room is kept when both are gone, so that the form does
    // not move.
    QLabel* AlarmBand() const { return m_pAlarmBand; }
    QLabel* WaitingBand() const { return m_pWaitingBand; }
    int BandHeight() const { return m_nBandHeight; }
    // The band's texts as they are, whether or not shown whole.
    QString WaitingText() const { return m_strWaiting; }
    QString ActiveAlarms() const;

    // The band and the whole form at the form's own font: the window needs
    // this much to show it unscaled.
    QSize sizeHint() const override { return m_naturalSize; }
    // The form is drawn as large as `room` holds it, from kMinPointSize up
    // to kMaxPointSize of its font, so that it shows whole in the window it
    // has; below the smallest it scrolls. The positions scale evenly; the
    // font is the largest whose texts stay inside their places. True when
    // the form fits.
    bool ZoomToFit(const QSize& room);
    // The band's and the form's size drawn `zoom` times their own size.
    QSize FormSizeAt(double zoom) const;
    double Zoom() const { return m_dZoom; }
    double MinZoom() const;
    double MaxZoom() const;
    static constexpr double kMinPointSize = 6.5;
    static constexpr double kMaxPointSize = 14.0;
    // One tick of the refresh timer (called by the timer; tests call it directly).
    void OnTimerTick();

    // The control numbered id, or nullptr.
    QWidget* Control(int id) const;
    const ODialogUnits& DialogUnits() const { return m_units; }

signals:
    void titleChanged(const QString& title);
    void staleChanged(bool stale);
    void waitingChanged(const QString& text);
    void activeAlarmsChanged(const QString& text);
    // The form took another size (ZoomToFit).
    void formResized();
    // The view got the focus: the shell records it as the active view.
    void activated(OVORNView* view);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    // One numbered control and what it shows now.
    struct OControl
    {
        QWidget* m_pWidget = nullptr;
        int m_nKind = 0;
        bool m_bFilled = false; // its text comes from the document
        std::string m_strText;
        int m_nCheck = -1;
        bool m_bEnabled = true;
    };

    // Where a control lies in dialog units, and how it is laid out.
    struct OPlaced
    {
        QWidget* m_pWidget;
        int m_nKind;
        int m_nAlign;
        QRect m_duRect;
    };

    void BuildForm();
    QWidget* AddControl(int id, int kind, int align, const QString& text, int x, int y, int cx,
                        int cy);
    // Puts every control at its place for the current font.
    void LayOutForm();
    void Place(const OPlaced& placed);
    // A right-aligned field wider than its place grows to the left.
    static void FitFieldText(QLabel* label, QRect rect);
    void SetZoom(double zoom);
    void LayOutBand();
    void ApplyForm();
    void SetTitle(const std::string& title);

    OVORNDoc* m_pDoc;
    int m_bViewAlarms = 1;
    QTimer* m_pTimer = nullptr;
    ODialogUnits m_units;
    ODialogUnits m_naturalUnits; // the form's own font's
    double m_dZoom = 0;
    std::unordered_map<int, OControl> m_controls;
    std::vector<QWidget*> m_alarmGroup;
    std::vector<OPlaced> m_placed;
    QFont m_baseFont;
    QSize m_naturalSize;
    QString m_strTitle;
    QString m_strWaiting;
    std::vector<std::string> m_activeAlarms;
    QLabel* m_pAlarmBand = nullptr;
    QLabel* m_pWaitingBand = nullptr;
    int m_nBandHeight = 0;
    bool m_bRefreshing = false;
    bool m_bStale = false;
    bool m_bShownOnline = false; // the connection state the look shows

    // Reused every refresh: the snapshot of the document and the form contents.
    std::unique_ptr<OConfigImage> m_pConfig;
    std::unique_ptr<OPresentValues> m_pPresentValues;
    std::unique_ptr<OCurrentBatch> m_pCurrentBatch;
    std::unique_ptr<OPresentValuesForm> m_pForm;
};
