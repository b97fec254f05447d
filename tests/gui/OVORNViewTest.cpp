// The present-values window driven for real (offscreen), with documents whose
// images are set directly: no unit on the line.
#include "display/OVORNView.h"
#include "OScriptedInteraction.h"
#include "OTestUnit.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/OSettingsStore.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "config/OImages.h"
#include "display/OPresentValuesForm.h"
#include "sim/OSimServer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QTimer>
#include <QtTest>
#include <cstring>
#include <memory>
#include <set>

// Qt Test fixture for the present-values view: every test slot runs between init and cleanup,
// which swap in a scripted UI and an in-memory settings store, reset the shared application flags,
// and build a fresh document and view, so no test sees state left by another.
class OVORNViewTest : public QObject
{
    Q_OBJECT

private:
    // Records every message or prompt the view raises instead of showing it; tests count them
    // through ShownOfKind and Shown.
    std::unique_ptr<OScriptedInteraction> m_pUI;
    // The interaction that was installed before init, put back by cleanup.
    OUserInteraction* m_pOldUI = nullptr;
    // Installed as the application's settings store for each test and emptied in init, so
    // ViewAlarms starts unset and the view starts with the alarm group shown.
    OMemorySettingsStore m_settings;
    OSettingsStore* m_pOldSettings = nullptr;
    // The view keeps a pointer to this document, so it must outlive the view; cleanup destroys the
    // view first.
    std::unique_ptr<OVORNDoc> m_pDoc;
    std::unique_ptr<OVORNView> m_pView;

    // Shortcuts into the document's images, which Refresh and OnTimerTick read and which the tests
    // write directly.
    OConfigImage& Config() { return m_pDoc->Images().m_Config; }
    OPresentValues& Pv() { return m_pDoc->Images().m_PresentValues; }
    OCurrentBatch& Batch() { return m_pDoc->Images().m_CurrentBatch; }

    // Reads a control's text through the view's own Control lookup: a label gives its text and a
    // group box its title; anything else gives a placeholder naming the id, so a failed QCOMPARE
    // shows which id had no text control instead of matching an expected empty string.
    QString Text(int id) const
    {
        QWidget* w = m_pView->Control(id);
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* group = qobject_cast<QGroupBox*>(w))
            return group->title();
        return QStringLiteral("<no text control %1>").arg(id);
    }
    // The widget as the tests find it: by its object name.
    template <class T> T* Find(int id) const
    {
        // Unlike Text, this goes by the object name "id<n>", so tests that use both also check
        // that the names match the view's id table.
        return m_pView->findChild<T*>(QStringLiteral("id%1").arg(id));
    }
    // A document that the timer refreshes: ONLINE, polling running.
    void GoOnline()
    {
        // Polling counts as running when the override is 0; init leaves it at 1 (suspended), so
        // without this the timer tick refreshes nothing.
        m_pDoc->m_nConnState = CONN_ONLINE;
        g_App.OverridePollingRequest(0);
    }
    // Builds failure messages for overlap checks, adding a label's text so the overlapping pair
    // can be told apart.
    static QString Describe(QWidget* w)
    {
        if (auto* label = qobject_cast<QLabel*>(w))
            return w->objectName() + " \"" + label->text() + "\"";
        return w->objectName();
    }
    // Bumps the ticket number shown in control 1147 before the tick, so any refresh must change
    // that text; returns whether the tick redrew the form.
    bool TickRefreshed()
    {
        ++Batch().m_Batch.m_nTicket;
        QString before = Text(1147);
        m_pView->OnTimerTick();
        return Text(1147) != before;
    }

private slots:
    // The settings store must be installed before the view is built, because the view reads
    // ViewAlarms in its constructor.
    void init()
    {
        // Clears the shared test unit's images and sets both unit and host offline, so only tests
        // that start the simulated server talk to a unit.
        TestUnit().Images() = OImages();
        TestUnit().m_nConnState = CONN_OFFLINE;
        TestHost().SetConnState(CONN_OFFLINE);
        // Polling suspended by default: ticks refresh only where a test calls GoOnline or lowers
        // the override itself.
        g_App.OverridePollingRequest(1);
        g_App.SetClosing(0);
        g_App.SetAbortCount(0);
        // A busy flag shared by all views; one test that leaves it set would make every later tick
        // skip.
        g_bViewTimerBusy = false;
        m_settings.m_values.clear();
        m_pOldSettings = g_App.SettingsStore();
        g_App.SetSettingsStore(&m_settings);
        m_pUI = std::make_unique<OScriptedInteraction>();
        // SetUI returns the previous interaction, which cleanup reinstalls.
        m_pOldUI = SetUI(m_pUI.get());
        m_pDoc = std::make_unique<OVORNDoc>(&TestLine());
        m_pView = std::make_unique<OVORNView>(m_pDoc.get());
    }

    // The view is destroyed before the document it points to, and the old UI is reinstalled before
    // the scripted one is freed, so the global never refers to a deleted object.
    void cleanup()
    {
        m_pView.reset();
        m_pDoc.reset();
        SetUI(m_pOldUI);
        m_pUI.reset();
        g_App.SetSettingsStore(m_pOldSettings);
        g_App.OverridePollingRequest(1);
        g_App.SetClosing(0);
        g_App.SetAbortCount(0);
        g_bViewTimerBusy = false;
    }

    // Every id that OPresentValuesForm fills from the same images must have a widget; the fixed
    // list adds controls the form never fills, such as group titles and section labels.
    void everyFilledControlHasItsWidget()
    {
        m_pView->Refresh();
        OPresentValuesForm form;
        form.Fill(Config(), Pv(), Batch());
        for (const auto& [id, value] : form.Controls())
            QVERIFY2(Find<QWidget>(id) != nullptr, qPrintable(QString::number(id)));
        for (int id : {1226, 1227, 1240, 1241, 1224, 1225, 1200, 1301, 1307, 1332})
            QVERIFY2(Find<QWidget>(id) != nullptr, qPrintable(QString::number(id)));
    }

    // 0 checks the current zoom, -1 the view's MinZoom and 1 its MaxZoom.
    void layoutFitsTheFormWithoutOverlaps_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("its own size") << 0;
        QTest::newRow("smallest") << -1;
        QTest::newRow("largest") << 1;
    }

    void layoutFitsTheFormWithoutOverlaps()
    {
        QFETCH(int, size);
        const double zoom = size < 0   ? m_pView->MinZoom()
                            : size > 0 ? m_pView->MaxZoom()
                                       : m_pView->Zoom();
        // FormSizeAt gives the room that the form takes at a zoom; ZoomToFit on that room must
        // land back on the same zoom within 0.01.
        QVERIFY(m_pView->ZoomToFit(m_pView->FormSizeAt(zoom)));
        QVERIFY(std::fabs(m_pView->Zoom() - zoom) < 0.01);
        const ODialogUnits& du = m_pView->DialogUnits();
        // The band above the form, then the form.
        const int band = m_pView->BandHeight();
        QVERIFY(band >= m_pView->fontMetrics().height());
        QCOMPARE(m_pView->minimumSize(),
                 du.Size(OVORNView::kFormWidth, OVORNView::kFormHeight) + QSize(0, band));
        QCOMPARE(m_pView->size(), m_pView->minimumSize());
        QRect form(QPoint(0, band), du.Size(OVORNView::kFormWidth, OVORNView::kFormHeight));
        // Texts and boxes may sit on a group box but never on one another.
        QList<QWidget*> items;
        // Direct children only, so widgets nested inside other widgets are not compared; the two
        // bands are skipped because they sit above the form rectangle.
        for (QWidget* w : m_pView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        {
            if (w == m_pView->AlarmBand() || w == m_pView->WaitingBand())
                continue;
            QVERIFY2(form.contains(w->geometry()), qPrintable(w->objectName()));
            // Group boxes may contain other items, so only non-group widgets enter the pairwise
            // overlap check.
            if (!qobject_cast<QGroupBox*>(w))
                items.append(w);
        }
        // Each pair is checked once (j starts after i), n·(n−1)/2 checks in all.
        for (int i = 0; i < items.size(); ++i)
            for (int j = i + 1; j < items.size(); ++j)
                QVERIFY2(!items[i]->geometry().intersects(items[j]->geometry()),
                         qPrintable(Describe(items[i]) + " / " + Describe(items[j])));
        QCOMPARE(Text(1200), QStringLiteral("Weights & Measures"));
        // The check box sits at its dialog-unit rectangle (79, 292) moved down by the band height,
        // so the dialog-unit mapping and the band offset are both exercised.
        QCOMPARE(Find<QCheckBox>(1194)->geometry().topLeft(),
                 du.Rect(79, 292, 8, 8).topLeft() + QPoint(0, band));
    }

    // The form is drawn as large as the room holds it, its texts inside
    // their places; where even its smallest does not fit, at its smallest
    // (it scrolls).
    void zoomFitsTheRoom()
    {
        const QSize natural = m_pView->sizeHint();
        QCOMPARE(m_pView->size(), natural);
        QCOMPARE(m_pView->Zoom(), 1.0);
        // The range must reach 0.75 and 1.5 so that the 3/4 and 3/2 rooms below fit at their exact
        // scale.
        QVERIFY(m_pView->MinZoom() <= 0.75 && m_pView->MaxZoom() >= 1.5);
        // A wide, short room is limited by its height and a tall, narrow one by its width;
        // natural×10 asks for more than MaxZoom, so the view stays smaller than the room;
        // natural/3 needs about 0.33, below MinZoom, so ZoomToFit reports failure and the view
        // stays at its smallest.
        struct
        {
            QSize room;
            bool fits;
        } cases[] = {
            {natural, true},
            {natural * 3 / 4, true},
            {natural * 3 / 2, true},
            {QSize(natural.width() * 3, natural.height() * 4 / 5), true},
            {QSize(natural.width() * 4 / 5, natural.height() * 3), true},
            {natural * 10, true},
            {natural / 3, false},
        };
        for (const auto& c : cases)
        {
            QCOMPARE(m_pView->ZoomToFit(c.room), c.fits);
            const QSize size = m_pView->size();
            if (c.fits)
            {
                // The view never exceeds the room, and unless capped at MaxZoom it comes within 8
                // pixels of the room on at least one side.
                QVERIFY(size.width() <= c.room.width() && size.height() <= c.room.height());
                // Within a few pixels of the room on its narrower side.
                QVERIFY(m_pView->Zoom() == m_pView->MaxZoom() ||
                        size.width() >= c.room.width() - 8 || size.height() >= c.room.height() - 8);
            }
            else
            {
                QCOMPARE(m_pView->Zoom(), m_pView->MinZoom());
            }
            // The texts' font is never larger than their places.
            const ODialogUnits own(m_pView->font());
            QVERIFY(own.BaseY() <= m_pView->DialogUnits().BaseY() + 1e-9);
            QVERIFY(own.BaseX() <= m_pView->DialogUnits().BaseX() + 1e-9);
        }
        // Fitting back to the natural size restores zoom 1.0 exactly, so repeated fits do not
        // drift.
        QVERIFY(m_pView->ZoomToFit(natural));
        QCOMPARE(m_pView->Zoom(), 1.0);
        QCOMPARE(m_pView->size(), natural);
        QCOMPARE(m_pView->sizeHint(), natural); // the hint stays the form's own size
    }

    // The band names the active alarms as the alarm group does, in red, and
    // goes when they clear; latched alarms alone raise no band.
    void alarmBandNamesTheActiveAlarms()
    {
        // OnInitialUpdate comes first so the band exists in its starting hidden state before any
        // alarm is set.
        m_pView->OnInitialUpdate();
        QLabel* band = m_pView->AlarmBand();
        QVERIFY(band->isHidden());
        QSignalSpy spy(m_pView.get(), &OVORNView::activeAlarmsChanged);

        // A latched bit with no active bit neither shows the band nor emits activeAlarmsChanged.
        Batch().m_Batch.m_dwLatchedAlarms = 1u << 9;
        m_pView->Refresh();
        QVERIFY(band->isHidden());
        QCOMPARE(spy.count(), 0);

        // Two active bits give their two names after the "Active alarms: " prefix, joined by a
        // comma; the band spans the full width at the top in a red window colour.
        Batch().m_Batch.m_dwAlarms = (1u << 5) | (1u << 9);
        m_pView->Refresh();
        QVERIFY(!band->isHidden());
        QCOMPARE(band->text(), QStringLiteral("Active alarms: Max Temperature, Max Flow"));
        QCOMPARE(band->geometry().top(), 0);
        QCOMPARE(band->width(), m_pView->width());
        QCOMPARE(band->palette().color(QPalette::Window), QColor(192, 0, 0));
        QCOMPARE(spy.count(), 1);
        // A refresh with unchanged alarms emits nothing: the signal fires only when the list
        // changes.
        m_pView->Refresh();
        QCOMPARE(spy.count(), 1);

        // Where the band cannot hold every name: as many as fit, and the rest
        // counted; all of them in its tool tip.
        Batch().m_Batch.m_dwAlarms = 0x0FFC3FFFu;
        m_pView->Refresh();
        QVERIFY(band->text().contains(QStringLiteral(" more")));
        QVERIFY(band->fontMetrics().horizontalAdvance(band->text()) < band->width());
        QCOMPARE(band->toolTip(), m_pView->ActiveAlarms());
        QVERIFY(band->toolTip().endsWith(QStringLiteral("Input Freq Overrange")));

        Batch().m_Batch.m_dwAlarms = 0;
        m_pView->Refresh();
        QVERIFY(band->isHidden());
        // Three emissions in all: the first pair of alarms, the long list, and the clearing.
        QCOMPARE(spy.count(), 3);
        QVERIFY(m_pView->ActiveAlarms().isEmpty());
    }

    // A poll that has waited a cycle says how old the values are; two
    // cycles grey them; a good poll brings them back (virtual clock).
    void latePollIsMarkedOnTheVirtualClock()
    {
        // Time moves only through Advance, so the ages below are exact; SetClock returns the clock
        // it replaces, reinstalled at the end.
        OVirtualClock clock;
        OClock* previous = SetClock(&clock);
        // The unit id appears in the waiting text.
        m_pDoc->m_iPcUnitId = 4;
        m_pView->OnInitialUpdate();
        GoOnline();
        OPollHealth& health = m_pDoc->m_Health;
        QLabel* waiting = m_pView->WaitingBand();
        // The view greys values by giving a control the same foreground colour in its Active group
        // as in its Disabled group; control 1058 is sampled.
        auto greyed = [this]
        {
            QWidget* w = m_pView->Control(1058);
            const QPalette& p = w->palette();
            return p.color(QPalette::Active, w->foregroundRole()) ==
                   p.color(QPalette::Disabled, w->foregroundRole());
        };

        // One 300 ms poll completes at t=300, then the next starts at once; from here the clock
        // stands at 300 + atMs, so atMs is the age of the last good values.
        health.PollStarted(clock.NowMs());
        clock.Advance(300);
        health.PollEnded(clock.NowMs(), true);
        health.PollStarted(clock.NowMs());
        // Ages convert to whole seconds rounded down (1500 ms shows as 1 s); the waiting text
        // first appears between 900 and 1500 ms, and greying starts between 1500 and 2400 ms.
        const struct
        {
            int64_t atMs; // since the last values
            const char* text;
            bool grey;
        } steps[] = {
            {900, "", false},
            {1500, "Waiting for unit 4: last values 1 s ago", false},
            {2400, "Waiting for unit 4: last values 2 s ago", true},
            {4300, "Waiting for unit 4: last values 4 s ago", true},
        };
        int64_t at = 0;
        for (const auto& step : steps)
        {
            clock.Advance(step.atMs - at);
            at = step.atMs;
            m_pView->OnTimerTick();
            QCOMPARE(m_pView->WaitingText(), QString::fromLatin1(step.text));
            // The band is hidden exactly when the expected text is empty.
            QCOMPARE(waiting->isHidden(), *step.text == 0);
            if (*step.text)
                QCOMPARE(waiting->text(), QString::fromLatin1(step.text));
            QCOMPARE(greyed(), step.grey);
            QCOMPARE(m_pView->ShowsStaleValues(), step.grey);
        }
        // The unit answers: all as before at the next tick.
        health.PollEnded(clock.NowMs(), true);
        m_pView->OnTimerTick();
        QVERIFY(waiting->isHidden());
        QVERIFY(!greyed());
        QVERIFY(!m_pView->ShowsStaleValues());
        SetClock(previous);
    }

    // The source selects how the pulse rows are computed, shown with fixed totals: raw 1001 and 7,
    // compensated 3000 and 10, rates 12345 and 500. Raw×Res with resolution 0.5 gives 1001×0.5 =
    // 500.5 shown as "500" and 7×0.5 = 3.5 as "3"; Compensated divides, 3000/0.5 = 6000 and 10/0.5
    // = 20; Comp×Res shows 3000 and 10 as stored. The compensated rate 500 shows as "5.00" and the
    // raw 12345 as "123.45". Disabled shows only its label; source 5 leaves everything empty.
    void pulseRows_data()
    {
        QTest::addColumn<uint>("source");
        QTest::addColumn<float>("resolution");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fwdTotal"); // 1092
        QTest::addColumn<QString>("fwdBatch"); // 1152
        QTest::addColumn<QString>("rate");     // 1088
        QTest::newRow("disabled") << 0u << 1.0f << "Disabled"
                                  << ""
                                  << ""
                                  << "";
        QTest::newRow("raw") << 1u << 1.0f << "Raw"
                             << "1001"
                             << "7"
                             << "123.45";
        QTest::newRow("raw x res") << 2u << 0.5f << "Raw x Res."
                                   << "500"
                                   << "3"
                                   << "123.45";
        QTest::newRow("compensated") << 3u << 0.5f << "Compensated"
                                     << "6000"
                                     << "20"
                                     << "5.00";
        QTest::newRow("comp x res") << 4u << 0.5f << "Comp. x Res."
                                    << "3000"
                                    << "10"
                                    << "5.00";
        QTest::newRow("quadrature") << 5u << 1.0f << ""
                                    << ""
                                    << ""
                                    << "";
    }

    void pulseRows()
    {
        QFETCH(uint, source);
        QFETCH(float, resolution);
        QFETCH(QString, label);
        QFETCH(QString, fwdTotal);
        QFETCH(QString, fwdBatch);
        QFETCH(QString, rate);
        Batch().m_nForwardTotal = 1001;
        Batch().m_nForwardCompTotal = 3000;
        Batch().m_Batch.m_nForwardRaw = 7;
        Batch().m_Batch.m_nForwardComp = 10;
        Pv().m_nFlowRate = 12345;
        Pv().m_nCompFlowRate = 500;
        Config().m_IO.m_nPulseSource[0] = source;
        Config().m_Flow.m_fPulseResolution = resolution;
        m_pView->Refresh();
        QCOMPARE(Text(1326), label);
        QCOMPARE(Text(1333), label);
        QCOMPARE(Text(1092), fwdTotal);
        QCOMPARE(Text(1152), fwdBatch);
        QCOMPARE(Text(1088), rate);
        // Whatever the source, the first total row and the rate in 1058 show the raw values.
        QCOMPARE(Text(1091), QStringLiteral("1001")); // the first rows are always raw
        QCOMPARE(Text(1058), QStringLiteral("123.45"));
    }

    // Volumes divide the compensated count by k-factor and resolution: 1000/4/0.5 = 500 and
    // 3/4/0.5 = 1.5, shown with three decimals; a k-factor of 1e-9 still shows "0.000". Volume
    // unit 1 and time unit 0 give the bbl and hr labels.
    void volumes_data()
    {
        QTest::addColumn<float>("kFactor");
        QTest::addColumn<QString>("forward");
        QTest::addColumn<QString>("reverse");
        QTest::newRow("k 4") << 4.0f << "500.000"
                             << "1.500";
        QTest::newRow("k tiny") << 1e-9f << "0.000"
                                << "0.000";
    }

    void volumes()
    {
        QFETCH(float, kFactor);
        QFETCH(QString, forward);
        QFETCH(QString, reverse);
        Batch().m_Batch.m_nForwardComp = 1000;
        Batch().m_Batch.m_nReverseComp = 3;
        Config().m_Flow.m_fKFactor = kFactor;
        Config().m_Flow.m_fPulseResolution = 0.5f;
        Config().m_General.m_nUnitVolume = 1;
        Config().m_General.m_nUnitTime = 0;
        m_pView->Refresh();
        QCOMPARE(Text(1166), forward);
        QCOMPARE(Text(1170), reverse);
        QCOMPARE(Text(1332), QStringLiteral("Volume (bbl)"));
        QCOMPARE(Text(1301), QStringLiteral("Flow Rates (bbl/hr)"));
        QCOMPARE(Text(1307), QStringLiteral("K-Factor (pulses/bbl)"));
    }

    // Values outside the output's range read as words instead of numbers, and inside show two
    // decimals; with low above high the words follow the ends as configured, so 101 beyond the low
    // end of 100 reads "Underrange".
    void rangeWords_data()
    {
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("below") << 0.0f << 100.0f << -1.0f << "Underrange";
        QTest::newRow("above") << 0.0f << 100.0f << 101.0f << "Overrange";
        QTest::newRow("inside") << 0.0f << 100.0f << 50.0f << "50.00";
        QTest::newRow("inverted above low") << 100.0f << 0.0f << 101.0f << "Underrange";
        QTest::newRow("inverted below high") << 100.0f << 0.0f << -1.0f << "Overrange";
    }

    void rangeWords()
    {
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(float, value);
        QFETCH(QString, text);
        // Output 0 in mode 1 labels 1304 as a raw flow rate in gal/min (volume unit 0, time unit
        // 1); output 1 stays in mode 0, shown as "Disabled".
        Config().m_IO.m_Output[0].m_nMode = 1;
        Config().m_IO.m_Output[0].m_fLow = low;
        Config().m_IO.m_Output[0].m_fHigh = high;
        Config().m_General.m_nUnitVolume = 0;
        Config().m_General.m_nUnitTime = 1;
        Pv().m_f4To20Output[0] = value;
        m_pView->Refresh();
        QCOMPARE(Text(1297), text);
        QCOMPARE(Text(1304), QStringLiteral("Raw Flow Rate (gal/min)"));
        QCOMPARE(Text(1305), QStringLiteral("Disabled"));
    }

    // Temperature unit 2 shows °F in both unit labels and in output 1's label (mode 3); the stored
    // 100 appears as 212.0, which is 100×9/5 + 32.
    void temperatureUnitKeepsTheDegreeSign()
    {
        Config().m_General.m_nUnitTemperature = 2;
        Config().m_IO.m_Output[1].m_nMode = 3;
        Pv().m_fTemperature = 100.0f;
        m_pView->Refresh();
        const QString degF = QString(QChar(0x00B0)) + QLatin1Char('F');
        QCOMPARE(Text(1312), degF);
        QCOMPARE(Text(1313), degF);
        QCOMPARE(Text(1305), QStringLiteral("Temperature (") + degF + QLatin1Char(')'));
        QCOMPARE(Text(1116), QStringLiteral("212.0"));
    }

    // An active profile outside the range falls back to the first: -1 and 3 both show "1"; the
    // label is the profile's number, followed by " : " and its name only when the name is
    // non-empty.
    void profileLabel_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("below range") << -1 << "CRUDE"
                                     << "1 : CRUDE";
        QTest::newRow("above range") << 3 << ""
                                     << "1";
        QTest::newRow("second, unnamed") << 1 << ""
                                         << "2";
    }

    void profileLabel()
    {
        QFETCH(int, active);
        QFETCH(QString, name);
        QFETCH(QString, text);
        // Only profile 0 gets a name; the other profiles keep the names init left, which the
        // "second, unnamed" row expects empty.
        std::strcpy(Config().m_Profile[0].m_szName, name.toLatin1().constData());
        Config().m_Flow.m_nActiveProfile = static_cast<int16_t>(active);
        m_pView->Refresh();
        QCOMPARE(Text(1141), text);
    }

    // Bit 16 of the active word enables the W&M text and its title; the write-protect flag 0 reads
    // "Protected" and 1 "Unprotected"; bits 15 and 17 leave both disabled.
    void weightsAndMeasures_data()
    {
        QTest::addColumn<uint>("alarms");
        QTest::addColumn<int>("unprotected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("bit 16, protected") << (1u << 16) << 0 << "Protected" << true;
        QTest::newRow("bit 16, unprotected") << (1u << 16) << 1 << "Unprotected" << true;
        QTest::newRow("other bits") << ((1u << 15) | (1u << 17)) << 1 << "Unprotected" << false;
    }

    void weightsAndMeasures()
    {
        QFETCH(uint, alarms);
        QFETCH(int, unprotected);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        Batch().m_Batch.m_dwAlarms = alarms;
        Pv().m_bWMWriteProtect = unprotected;
        m_pView->Refresh();
        QCOMPARE(Text(1199), text);
        QCOMPARE(Find<QWidget>(1199)->isEnabled(), enabled);
        QCOMPARE(Find<QWidget>(1200)->isEnabled(), enabled);
        QCOMPARE(Text(1200), QStringLiteral("Weights & Measures"));
        // Bits without a box check nothing.
        for (const OAlarmCheckRow& row : g_AlarmCheckMap)
            QVERIFY(!Find<QCheckBox>(row.m_nInstantId)->isChecked());
    }

    void alarmBoxesFollowBothWords()
    {
        // Two active bits, one latched bit and the no-flow flag must check exactly these four
        // boxes and no others.
        Batch().m_Batch.m_dwAlarms = (1u << 0) | (1u << 29);
        Batch().m_Batch.m_dwLatchedAlarms = 1u << 22;
        Pv().m_bNoFlow = 1;
        m_pView->Refresh();
        std::set<int> checked = {1124, 1215, 1186, 1194};
        for (QCheckBox* box : m_pView->findChildren<QCheckBox*>())
        {
            // Object names are "id<n>", so mid(2) yields the id.
            int id = box->objectName().mid(2).toInt();
            QCOMPARE(box->isChecked(), checked.count(id) == 1);
        }
        // The boxes only show state: a click on the window changes nothing.
        QCheckBox* box = Find<QCheckBox>(1123);
        m_pView->show();
        // A real click at the box's centre on the shown window must not toggle it; the box also
        // takes no focus.
        QTest::mouseClick(m_pView->windowHandle(), Qt::LeftButton, {}, box->geometry().center());
        QVERIFY(!box->isChecked());
        QVERIFY(box->focusPolicy() == Qt::NoFocus);
    }

    void alarmGroupHides()
    {
        m_pView->OnInitialUpdate();
        std::set<QString> group;
        // The group list ends at a zero id; putting it into a set also proves the 75 ids are
        // distinct.
        for (const int* id = g_AlarmGroupControls; *id != 0; ++id)
            group.insert(QStringLiteral("id%1").arg(*id));
        QCOMPARE(group.size(), size_t(75));
        QList<QWidget*> all =
            m_pView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Both bands show or hide by their own rules, so they are left out of the count.
        all.removeOne(m_pView->AlarmBand()); // shown only with alarms
        all.removeOne(m_pView->WaitingBand());

        // The first toggle hides the group, since the emptied settings default to shown, and
        // stores "0"; exactly the 75 group widgets go hidden and nothing else.
        m_pView->ToggleAlarmList();
        QVERIFY(!m_pView->ViewAlarms());
        QCOMPARE(m_settings.ReadString("Settings", "ViewAlarms").value_or(""), std::string("0"));
        int hidden = 0;
        for (QWidget* w : all)
        {
            bool inGroup = group.count(w->objectName()) == 1;
            QVERIFY2(w->isHidden() == inGroup, qPrintable(w->objectName()));
            hidden += w->isHidden() ? 1 : 0;
        }
        QCOMPARE(hidden, 75);

        // The second toggle stores "1" and shows every widget again.
        m_pView->ToggleAlarmList();
        QCOMPARE(m_settings.ReadString("Settings", "ViewAlarms").value_or(""), std::string("1"));
        for (QWidget* w : all)
            QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
    }

    void alarmSettingIsReadAtConstruction()
    {
        // The setting is written before a separate view is built; that view reads it at
        // construction, and OnInitialUpdate hides group members such as 1240 and 1198 while 1199,
        // outside the group, stays visible.
        m_settings.WriteProfileInt("Settings", "ViewAlarms", 0);
        OVORNView view(m_pDoc.get());
        QVERIFY(!view.ViewAlarms());
        view.OnInitialUpdate();
        QVERIFY(view.Control(1240)->isHidden());
        QVERIFY(view.Control(1198)->isHidden());
        QVERIFY(!view.Control(1199)->isHidden());
    }

    // An invalid direction value is reported once and reset to 0, so the second refresh finds a
    // valid value and stays silent; a plain OK box is expected.
    void invalidDirectionIsReportedOnce()
    {
        Batch().m_Batch.m_bReverse = 2;
        m_pView->Refresh();
        m_pView->Refresh();
        const auto shown = m_pUI->ShownOfKind("message");
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].m_strText, std::string("Invalid direction variable!\n Setting direction "
                                                 "to Forward."));
        QCOMPARE(shown[0].m_nFlags & MB_TYPEMASK, int(MB_OK));
        QCOMPARE(Batch().m_Batch.m_bReverse, 0);
        QCOMPARE(Text(1154), QStringLiteral("Forward"));

        // A new occurrence is reported again.
        Batch().m_Batch.m_bReverse = 7;
        m_pView->Refresh();
        QCOMPARE(m_pUI->ShownOfKind("message").size(), size_t(2));
        Batch().m_Batch.m_bReverse = 1;
        m_pView->Refresh();
        QCOMPARE(Text(1154), QStringLiteral("Reverse"));
        QCOMPARE(m_pUI->ShownOfKind("message").size(), size_t(2));
    }

    // Each row sets one reason to skip; "refreshed" is whether the ticket text changed,
    // "busyAfter" the shared flag after the tick.
    void timerTickSkips_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<bool>("busyAfter");
        QTest::newRow("runs") << false << false << true << false << true << false;
        QTest::newRow("closing") << true << false << true << false << false << false;
        // Another view's busy flag makes the tick skip and stay set, so a skipping tick does not
        // clear a flag it did not raise.
        QTest::newRow("another view busy") << false << true << true << false << false << true;
        QTest::newRow("offline") << false << false << false << false << false << false;
        QTest::newRow("polling suspended") << false << false << true << true << false << false;
    }

    void timerTickSkips()
    {
        QFETCH(bool, closing);
        QFETCH(bool, busy);
        QFETCH(bool, online);
        QFETCH(bool, suspended);
        QFETCH(bool, refreshed);
        QFETCH(bool, busyAfter);
        m_pView->OnInitialUpdate();
        m_pDoc->m_nConnState = online ? CONN_ONLINE : CONN_OFFLINE;
        g_App.OverridePollingRequest(suspended ? 1 : 0);
        g_App.SetClosing(closing ? 1 : 0);
        g_bViewTimerBusy = busy;
        QCOMPARE(TickRefreshed(), refreshed);
        QCOMPARE(g_bViewTimerBusy, busyAfter);
        // The timer keeps running either way.
        QVERIFY(m_pView->findChild<QTimer*>()->isActive());
    }

    // With the abort count at 3, each tick decrements it; the ticks that leave it at 2 and 1 skip
    // the refresh, and the one reaching 0 refreshes, as do later ones.
    void abortCountdownRestsTwoTicks()
    {
        m_pView->OnInitialUpdate();
        GoOnline();
        g_App.SetAbortCount(3);
        QVERIFY(!TickRefreshed());
        QCOMPARE(g_App.AbortCount(), 2);
        QVERIFY(!TickRefreshed());
        QCOMPARE(g_App.AbortCount(), 1);
        QVERIFY(TickRefreshed());
        QCOMPARE(g_App.AbortCount(), 0);
        QVERIFY(TickRefreshed());
    }

    void configChangedTickTakesTheDocumentsTitle()
    {
        m_pView->OnInitialUpdate();
        // The shared unit gets a different id and company, so the title must come from the
        // document's own configuration.
        TestUnit().Images().m_Config.m_Communication.m_nUnitId = 1;
        std::strcpy(TestUnit().Images().m_Config.m_General.m_szCompanyName, "Global");
        Config().m_Communication.m_nUnitId = 7;
        std::strcpy(Config().m_General.m_szCompanyName, "Quillon");
        // The literal is split because "\xB03" would parse as one hex escape; the byte appears as
        // U+00B0 in the title, so the text is read as Latin-1.
        std::strcpy(Config().m_General.m_szMeterLocation, "Dock \xB0"
                                                          "3");
        // A set config-changed flag makes the next tick rebuild the title and clear the flag even
        // while offline; the second tick finds it clear and emits nothing.
        m_pDoc->m_bConfigChanged = 1;
        QSignalSpy spy(m_pView.get(), &OVORNView::titleChanged);
        m_pView->OnTimerTick(); // offline: the title changes all the same
        QCOMPARE(m_pDoc->m_bConfigChanged.load(), 0);
        const QString title = QStringLiteral("7 : Quillon <Dock ") + QChar(0x00B0) + "3>";
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), title);
        QCOMPARE(m_pView->Title(), title);
        m_pView->OnTimerTick();
        QCOMPARE(spy.count(), 1);
    }

    // Offline, OnInitialUpdate fills the controls from the images already present (ticket 42),
    // emits the title once and mirrors it into the window title, sets the document polling, starts
    // the timer at kRefreshMs, and shows no message.
    void offlineInitialUpdate()
    {
        Config().m_Communication.m_nUnitId = 12;
        std::strcpy(Config().m_General.m_szCompanyName, "ACME");
        std::strcpy(Config().m_General.m_szMeterLocation, "Bay 2");
        Batch().m_Batch.m_nTicket = 42;
        QSignalSpy spy(m_pView.get(), &OVORNView::titleChanged);
        m_pView->OnInitialUpdate();
        QCOMPARE(Text(1147), QStringLiteral("42"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_pView->Title(), QStringLiteral("12 : ACME <Bay 2>"));
        QCOMPARE(m_pView->windowTitle(), m_pView->Title());
        QCOMPARE(m_pDoc->m_nPollState.load(), int(POLL_POLLING));
        QTimer* timer = m_pView->findChild<QTimer*>();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), OVORNView::kRefreshMs);
        QVERIFY(m_pUI->Shown().empty());
    }

    void onlineInitialUpdateReadsTheUnitsConfiguration()
    {
        // A simulated unit 3 on its own device; the line is pointed at it and the comm settings
        // reset to their defaults, which the server's defaults match.
        OSimServer server; // ASCII, 19200 baud, odd parity: the PC's defaults
        OSimUnit& unit = server.AddUnit(3);
        QVERIFY(server.Open());
        QVERIFY(server.Start());
        TestLine().SetDeviceOverride(server.DevicePath());
        TestSettings() = OCommSettings();
        const OConfigImage before = TestUnit().Images().m_Config;

        m_pDoc->m_iPcUnitId = 3;
        m_pDoc->m_nConnState = CONN_ONLINE;
        QSignalSpy spy(m_pView.get(), &OVORNView::titleChanged);
        m_pView->OnInitialUpdate();
        // The line is disconnected and its device override cleared before the server stops, so
        // later tests go back to the default device.
        TestLine().Disconnect();
        TestLine().SetDeviceOverride(std::string());
        server.Stop();

        QVERIFY(m_pUI->ShownOfKind("connect").empty());
        // The unit keeps its passwords to itself; everything else came over.
        const OConfigImage config = unit.Snapshot().m_Config;
        QVERIFY(Config().m_General == config.m_General);
        QVERIFY(Config().m_Flow == config.m_Flow);
        QVERIFY(Config().m_Communication == config.m_Communication);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_pView->Title(), QString::fromLatin1(OVORNDoc::TitleFor(config).c_str()));
        QVERIFY(m_pView->Title().startsWith(QStringLiteral("3 : ")));
        QCOMPARE(m_pDoc->m_nConnState.load(), int(CONN_ONLINE));
        QCOMPARE(m_pDoc->m_nPollState.load(), int(POLL_POLLING));
        // The globals are back as they were.
        QVERIFY(TestUnit().Images().m_Config.IsEqual(before));
        QCOMPARE(TestSettings().m_nUnitId, 3);
        QCOMPARE(g_App.IsPollingSuspended(), 1);
    }

    // Destroying the view marks its document closing and leaves the polling request as it was
    // before (0 here).
    void destructionMarksTheDocumentClosing()
    {
        m_pView->OnInitialUpdate();
        g_App.OverridePollingRequest(0);
        m_pView.reset();
        QCOMPARE(m_pDoc->m_nPollState.load(), int(POLL_CLOSING));
        QCOMPARE(g_App.IsPollingSuspended(), 0); // the bracket restored polling
    }

    // A focus-in event sent straight to the view emits activated carrying the view itself.
    void focusReportsActivation()
    {
        QSignalSpy spy(m_pView.get(), &OVORNView::activated);
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(m_pView.get(), &focusIn);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<OVORNView*>(), m_pView.get());
    }
};

int main(int argc, char** argv)
{
    // Runs on the offscreen platform unless one is chosen in the environment, so the widgets need
    // no display; QApplication must exist before any widget is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OVORNViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "OVORNViewTest.moc"
