// The curve fit and look-up point dialogs on a working configuration, as the
// Profiles page opens them: what the rows, boxes and plot show, the
// messages, scrolling, and what OK and Cancel leave in the configuration.
#include "OScriptedInteraction.h"
#include "calibration/OCalibGrid.h"
#include "calibration/OCurveFitDlg.h"
#include "calibration/OCurveFitPlot.h"
#include "calibration/OLookupDlg.h"
#include "config/OConfigImage.h"
#include "config/Units.h"
#include "display/ORoundAxis.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QScrollBar>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

// The reference points of tests/unit/OCurveFitTest.cpp (K-factor, bbl/hr, cSt).
const float kPoints[15][3] = {
    {851.989f, 216.82f, 40.0f}, {851.520f, 332.64f, 40.0f}, {851.110f, 318.94f, 25.0f},
    {850.724f, 489.30f, 25.0f}, {850.227f, 360.31f, 12.0f}, {849.837f, 552.76f, 12.0f},
    {849.845f, 459.33f, 6.5f},  {850.088f, 704.68f, 6.5f},  {850.328f, 532.22f, 3.2f},
    {850.375f, 816.49f, 3.2f},  {850.393f, 704.59f, 1.8f},  {850.392f, 1080.92f, 1.8f},
    {850.341f, 1013.39f, 1.1f}, {850.444f, 1554.67f, 1.1f}, {850.452f, 2385.06f, 1.1f},
};

// A working configuration in bbl/hr with `count` of the points stored in
// profile 2's reverse direction, and old coefficients 1..8 there.
OConfigImage Config(int count)
{
    OConfigImage c;
    c.m_General.m_nUnitVolume = 1; // bbl
    c.m_General.m_nUnitTime = 0;   // per hour
    c.m_General.m_fMeterDiameter = 6.0f;
    // With a nominal of 850.25 and a limit of 0.5 percent, a K-factor from about 846.0 to 854.5
    // passes. The farthest reference point, 851.989, is only about 0.20 percent off, so opening a
    // dialog on these points raises no percent warning.
    c.m_Flow.m_fKFactor = 850.25f;
    c.m_Flow.m_fMaxKFactorChange = 0.5f;
    // Index 1 is the profile the tests call profile 2. The second index of the point arrays below
    // picks the direction, and index 1 goes with m_dReverse.
    OCfgProfile& p = c.m_Profile[1];
    // Only the first count points are written. Rows past them keep what the default configuration
    // holds, and the paste and Tab tests expect those rows to show as zeros.
    for (int i = 0; i < count; ++i)
    {
        p.m_fFitKFactor[1][i] = kPoints[i][0];
        p.m_fFitFlowRate[1][i] = kPoints[i][1];
        p.m_fFitViscosity[1][i] = kPoints[i][2];
    }
    // Coefficients 1 to 8 mark the old values. A refused or unfitted OK must leave m_dReverse[0]
    // at 1 and m_dReverse[7] at 8, while a fit replaces all eight.
    for (int k = 0; k < 8; ++k)
        p.m_dReverse[k] = k + 1;
    return c;
}

// Used to type into a box by its dialog id. The result is used at once, so the id must name a line
// edit.
QLineEdit* EditOf(QWidget* dlg, int id)
{
    return FindControl<QLineEdit>(dlg, id);
}
// The whole of w lies in the area's viewport.
bool InView(QScrollArea* area, QWidget* w)
{
    // Maps the top-left corner of w into viewport coordinates and asks for its whole rectangle. A
    // cell cut off by part of a row at the edge therefore counts as out of view.
    const QRect rect(w->mapTo(area->viewport(), QPoint()), w->size());
    return area->viewport()->rect().contains(rect);
}

// Reads a box or a label alike, so computed read-outs and typed boxes are compared the same way.
QString TextOf(QWidget* dlg, int id)
{
    QWidget* w = FindControl(dlg, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    // A missing control, or one of another kind, yields this marker rather than an empty string. A
    // wrong id then fails a check that expects an empty read-out instead of passing it.
    return QStringLiteral("<no control %1>").arg(id);
}

// Either dialog, as the keyboard sees it.
struct OGridDialog
{
    // Owns the dialog. The grid and scroll-area pointers point into it and are valid only while
    // m_pDlg holds it.
    std::unique_ptr<QDialog> m_pDlg;
    OCalibGrid* m_pGrid = nullptr;
    QScrollArea* m_pArea = nullptr;
    // Calls FitToHeight on whichever of the two dialog types was opened, so the tests size both
    // through one call. It captures the raw dialog pointer and must not outlive m_pDlg.
    std::function<void(int)> m_fnFitToHeight;
};

// The look-up dialog opens on profile index 1, and the curve fit on profile index 1 and direction
// index 1, the slot Config fills. Each dialog keeps the configuration's address and OK writes into
// it, so config must outlive the returned dialog.
OGridDialog Open(bool lookUp, OConfigImage& config)
{
    OGridDialog d;
    if (lookUp)
    {
        auto* dlg = new OLookupDlg(&config, 1);
        // Initialisation runs before the grid and row area are read, as every test here does
        // before it inspects a dialog.
        dlg->OnInitDialog();
        d.m_pDlg.reset(dlg);
        d.m_pGrid = dlg->Grid();
        d.m_pArea = dlg->RowArea();
        d.m_fnFitToHeight = [dlg](int h) { dlg->FitToHeight(h); };
    }
    else
    {
        auto* dlg = new OCurveFitDlg(&config, 1, 1);
        dlg->OnInitDialog();
        d.m_pDlg.reset(dlg);
        d.m_pGrid = dlg->Grid();
        d.m_pArea = dlg->RowArea();
        d.m_fnFitToHeight = [dlg](int h) { dlg->FitToHeight(h); };
    }
    return d;
}

// Shown and given the keyboard (asked for: under a bare X server no window
// manager gives it).
bool ShowActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    // Returns false if the window does not become active within QTest's default wait, so callers
    // can QVERIFY the result.
    return QTest::qWaitForWindowActive(w);
}

// Shown with room for a few rows only, the first cell focused.
bool ShowScrolling(OGridDialog& d)
{
    // At 250 pixels there is room for a few rows only, so the row area should scroll. The final
    // check returns false when every row still fits, which stops the tests that depend on
    // scrolling.
    d.m_fnFitToHeight(250);
    if (!ShowActive(d.m_pDlg.get()))
        return false;
    // Focusing the first cell after showing means key presses start from row 1 in the K-factor
    // column.
    d.m_pGrid->FocusCell(0, 0);
    return d.m_pArea->verticalScrollBar()->maximum() > 0;
}

QWidget* Focused()
{
    // The application's focus widget. The key tests compare it with grid cells, so the dialog must
    // have been made active first.
    return QApplication::focusWidget();
}

// The texts of the grid's cells, row by row, "|" between cells.
QStringList GridTexts(OCalibGrid* grid)
{
    // Gives one entry per grid row. The column loop runs until Cell returns null, so it needs no
    // column count; an empty row reads "0.000|0.00|0.000", as the paste data expects.
    QStringList rows;
    for (int r = 0; r < grid->RowCount(); ++r)
    {
        QStringList cells;
        for (int c = 0; grid->Cell(r, c); ++c)
            cells << grid->Cell(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void PasteInto(QLineEdit* cell, const QString& text)
{
    // Goes through the real clipboard and a Ctrl+V key press so the grid's own paste handling
    // runs. It replaces whatever the clipboard held.
    QApplication::clipboard()->setText(text);
    QTest::keyClick(cell, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

// Each slot opens a dialog directly on a configuration built here, with no main program. Messages
// and status text go to a scripted interaction double rather than to boxes on screen.
class OCalibrationDialogsTest : public QObject
{
    Q_OBJECT

private:
    // Replaced in each init, so the message counts start at zero in every test.
    std::unique_ptr<OScriptedInteraction> m_pUI;
    // The interaction that was in place before the test; cleanup puts it back.
    OUserInteraction* m_pOldUI = nullptr;

    // Returns a fresh copy on each call, so a test calls it again after an action to see the
    // messages shown since.
    std::vector<OScriptedInteraction::OShown> Messages() { return m_pUI->ShownOfKind("message"); }

private slots:
    void init()
    {
        m_pUI = std::make_unique<OScriptedInteraction>();
        // SetUI returns the previous interaction, which cleanup restores. The previous scripted
        // object is destroyed only by the next init, after cleanup has already switched away from
        // it.
        m_pOldUI = SetUI(m_pUI.get());
    }
    void cleanup() { SetUI(m_pOldUI); }

    void tenUsablePointsAreFittedNineAreNot_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("9 points") << 9;
        QTest::newRow("10 points") << 10;
    }
    // Nine points give no fit and ten do. The coefficient and standard-error boxes stay empty
    // without a fit, and OK then keeps the old coefficients.
    void tenUsablePointsAreFittedNineAreNot()
    {
        QFETCH(int, count);
        OConfigImage config = Config(count);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        // Ten usable points is the smallest count the fit accepts.
        const bool fitted = count >= 10;
        QCOMPARE(dlg.Result().FitValid(), fitted);
        for (int id : OCurveFitDlg::kCoefficientIds)
            QCOMPARE(TextOf(&dlg, id).isEmpty(), !fitted);
        // The standard error follows the fit like the coefficients do. The first row's Reynolds
        // number, checked next, is flow × 2213.78 / diameter / viscosity, as the gallon test below
        // works it out: 216.82 × 2213.78 / 6 / 40 ≈ 1999.966, shown to five decimals.
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_STD_ERROR).isEmpty(), !fitted);
        // The first row's factor only with a fit; its Reynolds number always.
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS), QStringLiteral("1999.96582"));
        // Nine decimals are expected, computed with the same CompensationFactor from the dialog's
        // own coefficients and first Reynolds number.
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_COMP_FACTOR),
                 fitted ? QStringLiteral("%1").arg(
                              CompensationFactor(dlg.Result().m_dCoef, dlg.Result().m_dReynolds[0]),
                              0, 'f', 9)
                        : QString());
        if (fitted)
            QVERIFY(TextOf(&dlg, 1110).endsWith(QStringLiteral("   ")));
        // A fit of fewer than ten points says nothing on opening either: the message list stays
        // empty for both data rows.
        QVERIFY(Messages().empty());

        // accept runs the dialog's OK path. Direction index 1 puts a fit into m_dReverse only, so
        // the forward coefficients keep their default.
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const OCfgProfile& p = config.m_Profile[1];
        if (fitted)
            for (int k = 0; k < 8; ++k)
                QCOMPARE(p.m_dReverse[k], dlg.Result().m_dCoef[k]);
        else
            QCOMPARE(p.m_dReverse[7], 8.0); // left as it was
        QCOMPARE(p.m_dForward[0], 0.0);
        // The last of the points read in goes back unchanged, whether or not a fit was made.
        QCOMPARE(p.m_fFitKFactor[1][count - 1], kPoints[count - 1][0]);
    }

    // Eleven points with one of them at zero flow leave ten usable, which is still enough to fit.
    void aPointWithoutFlowIsNeitherFittedNorChecked()
    {
        OConfigImage config = Config(11);
        OCfgProfile& p = config.m_Profile[1];
        p.m_fFitKFactor[1][1] = 900.0f; // 5.8 % off, but no flow rate
        p.m_fFitFlowRate[1][1] = 0;
        OCurveFitDlg dlg(&config, 1, 1);
        // The point's K-factor alone would break the 0.5 percent limit, since 900 / 850.25 ≈
        // 1.059, yet no warning follows. A point without flow is left out of the percent check,
        // the Reynolds and factor read-outs and the plot.
        dlg.OnInitDialog();
        QVERIFY(Messages().empty());
        QVERIFY(dlg.Result().FitValid());
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_K_FACTOR + 1), QStringLiteral("900.000"));
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS + 1), QString());
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_COMP_FACTOR + 1), QString());
        // Ten of the eleven points are plotted. Point numbers are one-based rows, so row 2 is the
        // one left out.
        QCOMPARE(dlg.Plot()->PointSeries()->count(), 10);
        QVERIFY(!dlg.Plot()->PointNumbers().contains(2));
    }

    // Three points go on profile index 0, direction index 0. 1006 and 994 are each 0.6 percent
    // from 1000, beyond the 0.5 limit, while 1004 is 0.4 percent and within it, so only points 1
    // and 2 are named. Three points are too few to fit, and that adds no message.
    void percentWarningNamesThePointsAndTheLimit()
    {
        OConfigImage config;
        config.m_General.m_nUnitVolume = 1;
        config.m_General.m_fMeterDiameter = 4.0f;
        config.m_Flow.m_fKFactor = 1000.0f;
        config.m_Flow.m_fMaxKFactorChange = 0.5f;
        const float ks[] = {1006.0f, 994.0f, 1004.0f};
        for (int i = 0; i < 3; ++i)
        {
            config.m_Profile[0].m_fFitKFactor[0][i] = ks[i];
            config.m_Profile[0].m_fFitFlowRate[0][i] = 100.0f * (i + 1);
            config.m_Profile[0].m_fFitViscosity[0][i] = 2.0f;
        }
        OCurveFitDlg dlg(&config, 0, 0);
        dlg.OnInitDialog(); // the check runs on opening too
        auto messages = Messages();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].m_strText,
                 std::string("The following points exceed the maximum K-Factor percent "
                             "change\nallowed by the current configuration:  Points 1, 2\n\n(The "
                             "K-Factor values entered should be within 0.5 percent of "
                             "1000.000.)"));
        QVERIFY(messages[0].m_nFlags & MB_ICONWARNING);
        // A warning only: the points are still stored on OK.
        dlg.accept();
        // The out-of-limit value is stored as typed.
        QCOMPARE(config.m_Profile[0].m_fFitKFactor[0][0], 1006.0f);
        QCOMPARE(Messages().size(), size_t(2)); // OK calculates again
    }

    // Uses gallons per minute on profile index 2, direction 0. 60 gal/min is 3600 gal/hr, or 3600
    // / 42 ≈ 85.714 bbl/hr, and the Reynolds number is that × 2213.78 / 4 / 10 ≈ 4743.81.
    void flowTypedInGallonsPerMinuteIsStoredInBarrelsPerHour()
    {
        OConfigImage config;
        config.m_General.m_nUnitVolume = 0; // gal
        config.m_General.m_nUnitTime = 1;   // per minute
        config.m_General.m_fMeterDiameter = 4.0f;
        config.m_Flow.m_fKFactor = 1000.0f;
        config.m_Flow.m_fMaxKFactorChange = 1.0f;
        OCurveFitDlg dlg(&config, 2, 0);
        dlg.OnInitDialog();
        // The header shows the configuration's own flow units.
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_FLOW_UNITS), QStringLiteral("(gal/min)"));
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR)->setText(QStringLiteral("1000.5"));
        EditOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE)->setText(QStringLiteral("60"));
        EditOf(&dlg, OCurveFitDlg::IDC_VISCOSITY)->setText(QStringLiteral("10"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        const double bblPerHour = 60.0 * 60.0 / 42.0; // 85.714...
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS),
                 QStringLiteral("%1").arg(bblPerHour * 2213.78 / 4.0 / 10.0, 0, 'f', 5));
        // Calculate rewrites the typed flow with two decimals, still in gal/min.
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE), QStringLiteral("60.00"));
        dlg.accept();
        // The stored value is in bbl/hr, compared with a tolerance for float rounding.
        QVERIFY(std::fabs(config.m_Profile[2].m_fFitFlowRate[0][0] - bblPerHour) < 1e-4);
        QCOMPARE(config.m_Profile[2].m_fFitKFactor[0][0], 1000.5f);
    }

    // All fifteen rows, including those past the five with fixed ids, are filled from the
    // configuration, and Calculate reads each one back.
    void allFifteenPointsAreExchanged()
    {
        OConfigImage config = Config(15);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        for (int i = 0; i < 15; ++i)
        {
            // Row numbers are one-based; K-factors show three decimals.
            QCOMPARE(TextOf(&dlg, OCurveFitDlg::RowNumberId(i)), QString::number(i + 1));
            QCOMPARE(TextOf(&dlg, OCurveFitDlg::KFactorId(i)),
                     QString::asprintf("%.3f", double(kPoints[i][0])));
            QVERIFY(!TextOf(&dlg, OCurveFitDlg::ReynoldsId(i)).isEmpty());
            QVERIFY(!TextOf(&dlg, OCurveFitDlg::CompFactorId(i)).isEmpty());
        }
        // The first five keep the dialog's numbers.
        QCOMPARE(OCurveFitDlg::KFactorId(4), OCurveFitDlg::IDC_K_FACTOR + 4);
        QCOMPARE(OCurveFitDlg::CompFactorId(4), 1368);

        // Calculate takes a changed last row into Points without touching the configuration, as
        // the check of slot 14 at the end of this test shows.
        EditOf(&dlg, OCurveFitDlg::KFactorId(14))->setText(QStringLiteral("850.5"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        QCOMPARE(dlg.Points().m_fKFactor[14], 850.5f);

        // Text that is not a number refuses OK (and says why), with the
        // focus on it, scrolled into view.
        dlg.FitToHeight(420);
        // Shown at 420 pixels, so the rows scroll and the refused box must be brought into view.
        QVERIFY(ShowActive(&dlg));
        QVERIFY(dlg.ScrollBar()->maximum() > 0);
        QLineEdit* thick = EditOf(&dlg, OCurveFitDlg::ViscosityId(13));
        thick->setText(QStringLiteral("thick"));
        dlg.accept();
        // The refused OK leaves the dialog open.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(Messages().back().m_strText, std::string("Please enter a number."));
        QCOMPARE(QApplication::focusWidget(), thick);
        QVERIFY(InView(dlg.RowArea(), thick));
        // Slot 14 still holds the reference value rather than 850.5. Neither Calculate nor the
        // refused OK wrote to the configuration.
        QCOMPARE(config.m_Profile[1].m_fFitKFactor[1][14], kPoints[14][0]);
    }

    // Cancel after a point changed asks first: Cancel goes on editing, No
    // (the default) stores nothing, Yes stores as OK does. Unchanged, it
    // closes at once. A good fit needs no note of what a fit needs.
    void cancelAsksBeforeChangedPointsGo()
    {
        // A copy taken before any dialog opens; IsEqual compares against it after the No answer.
        OConfigImage config = Config(12);
        const OConfigImage before = config;
        {
            OCurveFitDlg untouched(&config, 1, 1);
            untouched.OnInitDialog();
            untouched.show();
            // Button id 2 is Cancel. With nothing changed it closes at once and asks nothing.
            FindControl<QPushButton>(&untouched, 2)->click();
            QCOMPARE(untouched.result(), int(QDialog::Rejected));
            QVERIFY(Messages().empty());
        }
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(dlg.Result().FitValid());
        // With twelve points the fit is good, so the note on what a fit needs stays hidden.
        QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("fitNote"))->isHidden());
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR)->setText(QStringLiteral("851"));
        // Typing and then Calculate marks the points as changed.
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        // The queued IDCANCEL answers the question Cancel raises, so the dialog stays open.
        m_pUI->m_messageAnswers.push_back(IDCANCEL);
        FindControl<QPushButton>(&dlg, 2)->click();
        QVERIFY(dlg.isVisible());
        QCOMPARE(Messages().size(), size_t(1));
        QCOMPARE(Messages()[0].m_strText,
                 std::string("The points have changed.\nStore them in the configuration?"));
        // MB_DEFBUTTON2 makes the second button, No, the default.
        QCOMPARE(Messages()[0].m_nFlags & MB_DEFBUTTON2, int(MB_DEFBUTTON2));
        FindControl<QPushButton>(&dlg, 2)->click(); // unanswered: No
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(config.IsEqual(before));

        // Here the point is typed without Calculate. The typed change alone still makes Cancel
        // ask, and Yes stores it as OK would.
        OCurveFitDlg again(&config, 1, 1);
        again.OnInitDialog();
        again.show();
        EditOf(&again, OCurveFitDlg::IDC_K_FACTOR)->setText(QStringLiteral("851"));
        m_pUI->m_messageAnswers.push_back(IDYES);
        FindControl<QPushButton>(&again, 2)->click();
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QCOMPARE(config.m_Profile[1].m_fFitKFactor[1][0], 851.0f);
    }

    void refusedFitsSayWhyAndShowNoCoefficients_data()
    {
        QTest::addColumn<bool>("nominalZero");
        QTest::newRow("one Reynolds number") << false;
        QTest::newRow("nominal K-factor 0") << true;
    }
    // Two ways a fit is refused with a message. With every point at the same flow and viscosity,
    // all twelve share one Reynolds number (500 × 2213.78 / 6 / 10 ≈ 18447). A nominal K-factor of
    // 0 is refused too.
    void refusedFitsSayWhyAndShowNoCoefficients()
    {
        QFETCH(bool, nominalZero);
        OConfigImage config = Config(12);
        if (nominalZero)
            config.m_Flow.m_fKFactor = 0;
        else
            for (int i = 0; i < 12; ++i)
            {
                config.m_Profile[1].m_fFitFlowRate[1][i] = 500.0f;
                config.m_Profile[1].m_fFitViscosity[1][i] = 10.0f;
            }
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        const auto messages = Messages();
        // Exactly one message is shown: the refusal, whose fixed opening words are checked next.
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(messages[0].m_strText.rfind("The meter coefficients cannot be calculated", 0) == 0);
        QCOMPARE(TextOf(&dlg, 1110), QString());
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_COMP_FACTOR), QString());
        // Each row's Reynolds number is still worked out, though no fit is made.
        QVERIFY(!TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS).isEmpty());
        dlg.accept();
        // OK after a refusal keeps the old coefficients, so slot 0 still reads 1.
        QCOMPARE(config.m_Profile[1].m_dReverse[0], 1.0); // the coefficients stay
    }

    // The plot's x is log10 of the Reynolds number and its y the percent deviation from the
    // nominal K-factor. The first point is log10(1999.97) ≈ 3.301 across and (851.989 − 850.25) /
    // 850.25 × 100 ≈ 0.2045 up.
    void plotShowsThePointsAndTheCurveAfterEveryCalculate()
    {
        OConfigImage config = Config(15);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        OCurveFitPlot* plot = dlg.Plot();
        QCOMPARE(plot->PointSeries()->count(), 15);
        // The curve is drawn from a fixed number of samples whenever a fit exists.
        QCOMPARE(plot->CurveSeries()->count(), int(OCurveFitPlot::kCurveSamples));
        const QPointF first = plot->PointSeries()->at(0);
        QCOMPARE(first.x(), std::log10(dlg.Result().m_dReynolds[0]));
        QCOMPARE(first.y(), (double(kPoints[0][0]) - 850.25) / 850.25 * 100.0);
        // The curve spans the points' range and passes near each of them.
        QCOMPARE(plot->CurveSeries()->at(0).x(), first.x());
        QCOMPARE(plot->CurveSeries()->at(OCurveFitPlot::kCurveSamples - 1).x(),
                 std::log10(dlg.Result().m_dReynolds[14]));
        // The last point's Reynolds number is 2385.06 × 2213.78 / 6 / 1.1 ≈ 800000, and log10 of
        // that is ≈ 5.903, so an x axis reaching past 5.9 covers it.
        QVERIFY(plot->AxisX()->min() < first.x() && plot->AxisX()->max() > 5.9);

        // A point typed off the curve moves at the next Calculate and stands out.
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR + 2)->setText(QStringLiteral("852.500"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        const double moved = plot->PointSeries()->at(2).y();
        QCOMPARE(moved, (852.5 - 850.25) / 850.25 * 100.0);
        QVERIFY(plot->AxisY()->max() >= moved);
        // The axes count in round steps; a tick at zero reads 0, never -0.
        for (ORoundAxis* axis : {plot->AxisX(), plot->AxisY()})
            for (const QString& label : axis->TickLabels())
            {
                // Each label divided by the axis step must be a whole number within 1e-6.
                const double ticks = label.toDouble() / axis->Step();
                QVERIFY2(std::fabs(ticks - std::round(ticks)) < 1e-6, qPrintable(label));
                QVERIFY2(label.toDouble() != 0 || !label.startsWith(QLatin1Char('-')),
                         qPrintable(label));
            }
        // The curve's value at row 3's Reynolds number, taken as a percent deviation from the
        // inverse of the compensation factor. The moved point must sit more than 0.05 points away
        // from it.
        const double curveThere =
            100.0 *
            (1.0 / CompensationFactor(dlg.Result().m_dCoef, dlg.Result().m_dReynolds[2]) - 1.0);
        QVERIFY(std::fabs(moved - curveThere) > 0.05);

        // Ten points still make a curve; nine only the points.
        for (int r = 0; r < 5; ++r)
            EditOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE + r)->setText(QStringLiteral("0"));
        // Zero flow in rows 1 to 5, set through their consecutive ids, leaves ten usable points,
        // which is still a fit.
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        QCOMPARE(plot->PointSeries()->count(), 10);
        QCOMPARE(plot->CurveSeries()->count(), int(OCurveFitPlot::kCurveSamples));
        EditOf(&dlg, OCurveFitDlg::FlowRateId(14))->setText(QStringLiteral("0"));
        // Clearing row 15 as well leaves nine: the points stay and the curve empties.
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        QCOMPARE(plot->PointSeries()->count(), 9);
        QCOMPARE(plot->CurveSeries()->count(), 0);
    }

    // A meter diameter of 2213.78 cancels the Reynolds constant, so Re is flow in bbl/hr over
    // viscosity; with flow in gal/hr that is flow / 42 / viscosity.
    void lookUpPointsAreSortedCheckedAndStored()
    {
        OConfigImage config;
        config.m_General.m_nUnitVolume = 0; // gal
        config.m_General.m_nUnitTime = 0;   // per hour
        config.m_General.m_fMeterDiameter = 2213.78f;
        OCfgProfile& p = config.m_Profile[2];
        // Re-Low 1000 and Re-High 2000 bound the checks below. A low point above Re-Low is named
        // in a warning.
        p.m_dReLow = 1000;
        p.m_dReHigh = 2000;
        p.m_dReFault = 3000;
        OLookupDlg dlg(&config, 2);
        dlg.OnInitDialog();
        QVERIFY(Messages().empty());
        QCOMPARE(TextOf(&dlg, OLookupDlg::IDC_FLOW_UNITS), QStringLiteral("(gal/hr)"));

        // Rows 1 and 3; 42 gal/hr is 1 bbl/hr, so Re is about 1 x viscosity^-1.
        auto type = [&dlg](int row, const char* k, const char* flow, const char* visc)
        {
            EditOf(&dlg, OLookupDlg::kKFactorIds[row])->setText(QString::fromLatin1(k));
            EditOf(&dlg, OLookupDlg::kFlowIds[row])->setText(QString::fromLatin1(flow));
            EditOf(&dlg, OLookupDlg::kViscosityIds[row])->setText(QString::fromLatin1(visc));
        };
        type(0, "10", "4200", "1");   // Re 100
        type(2, "30", "37800", "1");  // Re 900
        type(6, "70", "84000", "1");  // Re 2000: above Re-Low
        type(10, "99", "84000", "1"); // the high point, at Re-High exactly
        // One Calculate raises two warnings: one names row 7 as above Re-Low, and one concerns the
        // high point's Reynolds number, which here equals Re-High.
        FindControl<QPushButton>(&dlg, OLookupDlg::IDC_CALCULATE)->click();
        const auto messages = Messages();
        QCOMPARE(messages.size(), size_t(2));
        QVERIFY(messages[0].m_strText.find("following point does not fall between\n0 and the "
                                           "Re-Low configuration:  Point 7\n") !=
                std::string::npos);
        QVERIFY(messages[1].m_strText.rfind("The calculated high point Reynolds Number", 0) == 0);
        // Largest first, empty rows last.
        QCOMPARE(TextOf(&dlg, OLookupDlg::kKFactorIds[0]), QStringLiteral("70.000"));
        QCOMPARE(TextOf(&dlg, OLookupDlg::kKFactorIds[1]), QStringLiteral("30.000"));
        QCOMPARE(TextOf(&dlg, OLookupDlg::kKFactorIds[2]), QStringLiteral("10.000"));
        // The fourth row was empty and stays after the three filled ones, showing 0.000.
        QCOMPARE(TextOf(&dlg, OLookupDlg::kKFactorIds[3]), QStringLiteral("0.000"));
        // Row 3 now holds what was typed in row 1: Re = 4200 / 42 / 1 = 100.
        QVERIFY(std::fabs(TextOf(&dlg, OLookupDlg::kReynoldsIds[2]).toDouble() - 100.0) < 1e-3);
        // The sort is said below the rows.
        const QString note = QStringLiteral(
            "The low points were put in order of Reynolds number, largest first, as the unit "
            "keeps them: row 1 was row 7, row 2 was row 3, row 3 was row 1.");
        QVERIFY(!dlg.OrderNote()->isHidden());
        QCOMPARE(dlg.OrderNote()->text(), note);
        // A second Calculate finds the rows already in order, so the note hides again.
        FindControl<QPushButton>(&dlg, OLookupDlg::IDC_CALCULATE)->click();
        QVERIFY(dlg.OrderNote()->isHidden()); // in order now: nothing moved

        dlg.accept();
        // OK sorted nothing more: the status bar says nothing of it.
        QVERIFY(m_pUI->ShownOfKind("status").empty());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(p.m_Lookup[0].m_fKFactor, 70.0f);
        // Stored in bbl/hr: 84000 gal/hr / 42 = 2000.
        QCOMPARE(p.m_Lookup[0].m_fFlowRate, 2000.0f); // bbl/hr
        QCOMPARE(p.m_Lookup[2].m_fKFactor, 10.0f);
        // Likewise 4200 / 42 = 100.
        QCOMPARE(p.m_Lookup[2].m_fFlowRate, 100.0f);
        // The high point keeps slot 10, outside the sort of the ten low rows.
        QCOMPARE(p.m_Lookup[10].m_fKFactor, 99.0f);
        // Two warnings at each of the two Calculates and two more at OK make six.
        QCOMPARE(Messages().size(), size_t(6)); // every calculation warns again

        // Cancel writes nothing.
        const OConfigImage before = config;
        // A fresh dialog on the stored points, whose change is dropped by reject.
        OLookupDlg again(&config, 2);
        again.OnInitDialog();
        EditOf(&again, OLookupDlg::kKFactorIds[0])->setText(QStringLiteral("1"));
        again.reject();
        QVERIFY(config.IsEqual(before));

        // A point typed out of order and OK pressed at once: the window
        // closes, and the status bar says which rows moved.
        OLookupDlg moved(&config, 2);
        moved.OnInitDialog();
        QVERIFY(moved.OrderNote()->isHidden()); // stored in order
        EditOf(&moved, OLookupDlg::kKFactorIds[3])->setText(QStringLiteral("50"));
        EditOf(&moved, OLookupDlg::kFlowIds[3])->setText(QStringLiteral("21000")); // Re 500
        EditOf(&moved, OLookupDlg::kViscosityIds[3])->setText(QStringLiteral("1"));
        // Re 500 lies between row 2's 900 and row 3's 100, so OK swaps rows 3 and 4, closes, and
        // reports the move as status text.
        moved.accept();
        const auto status = m_pUI->ShownOfKind("status");
        QCOMPARE(status.size(), size_t(1));
        QVERIFY(QString::fromStdString(status[0].m_strText)
                    .endsWith(QStringLiteral(": row 3 was row 4, row 4 was row 3.")));
        // Slot 2, the third row, now holds the moved point.
        QCOMPARE(p.m_Lookup[2].m_fKFactor, 50.0f);
    }

    // ---- the keyboard ----------------------------------------------------------------------

    void tabAloneEntersEveryPoint_data()
    {
        QTest::addColumn<bool>("lookUp");
        QTest::newRow("curve fit, 12 points") << false;
        QTest::newRow("look-up, 10 low points and the high point") << true;
    }
    void tabAloneEntersEveryPoint()
    {
        // Typed without looking: each value, Tab, on through the rows; the
        // rows below the window's height scroll into view, nothing wraps to
        // row 1. Enter ends with OK.
        QFETCH(bool, lookUp);
        OConfigImage config = Config(0);
        OGridDialog d = Open(lookUp, config);
        // Config(0) leaves every row empty. The look-up dialog has ten low rows plus the high
        // point, and twelve of the curve fit's fifteen rows are typed.
        const int points = lookUp ? 11 : 12;
        // Each cell gets its own number: row i in column c reads 100 × (c + 1) + i, a dot, then c
        // + 1. Row index 3's flow (c = 1) is therefore "203.2".
        auto value = [](int i, int c)
        { return QString::asprintf("%d.%d", 100 * (c + 1) + i, c + 1); };
        bool typed = false;
        // exec blocks in its own event loop, so the typing is queued to run once that loop starts.
        // typed is set only at the lambda's end, and the check after exec shows that the sequence
        // reached it.
        QTimer::singleShot(0, d.m_pDlg.get(),
                           [&]
                           {
                               d.m_pDlg->activateWindow();
                               QVERIFY(QTest::qWaitForWindowActive(d.m_pDlg.get()));
                               QCOMPARE(Focused(), d.m_pGrid->Cell(0, 0));
                               for (int i = 0; i < points; ++i)
                                   for (int c = 0; c < 3; ++c)
                                   {
                                       QWidget* cell = Focused();
                                       QCOMPARE(cell, d.m_pGrid->Cell(i, c));
                                       QVERIFY2(InView(d.m_pArea, cell),
                                                qPrintable(cell->objectName()));
                                       QTest::keyClicks(cell, value(i, c));
                                       QTest::keyClick(cell, Qt::Key_Tab);
                                   }
                               // Shift+Tab walks back in the same order.
                               QTest::keyClick(Focused(), Qt::Key_Backtab);
                               // After the last Tab the focus has left the grid; Shift+Tab brings
                               // it back to the last typed cell.
                               QCOMPARE(Focused(), d.m_pGrid->Cell(points - 1, 2));
                               // Enter presses the default button, OK.
                               QTest::keyClick(Focused(), Qt::Key_Return);
                               typed = true;
                           });
        // exec fits the rows to the screen: the offscreen screen is 800 x 600.
        d.m_pDlg->exec();
        QVERIFY(typed);
        QCOMPARE(d.m_pDlg->result(), int(QDialog::Accepted));
        if (lookUp)
        {
            // Stored as typed, sorted by Reynolds number: the 10 low points' flow
            // rates rise with their row, so their order turns round.
            const OCfgProfile& p = config.m_Profile[1];
            // Row i's flow (200.2 + i) and viscosity (300.3 + i) both rise, and their ratio grows
            // with i. Row 10 therefore has the largest Reynolds number and lands in slot 0.
            for (int i = 0; i < 10; ++i)
                QCOMPARE(p.m_Lookup[9 - i].m_fKFactor, value(i, 0).toFloat());
            // The high point, row 11, is stored as typed in slot 10.
            QCOMPARE(p.m_Lookup[10].m_fKFactor, value(10, 0).toFloat());
            QCOMPARE(p.m_Lookup[10].m_fViscosity, value(10, 2).toFloat());
        }
        else
        {
            const OCfgProfile& p = config.m_Profile[1];
            // Rows past the twelfth were never typed and stay 0.
            for (int i = 0; i < 15; ++i)
            {
                QCOMPARE(p.m_fFitKFactor[1][i], i < points ? value(i, 0).toFloat() : 0.0f);
                QCOMPARE(p.m_fFitFlowRate[1][i], i < points ? value(i, 1).toFloat() : 0.0f);
                QCOMPARE(p.m_fFitViscosity[1][i], i < points ? value(i, 2).toFloat() : 0.0f);
            }
        }
    }

    void tabRunsThroughTheRowsBeforeTheButtons_data()
    {
        QTest::addColumn<bool>("lookUp");
        QTest::addColumn<int>("calculateId");
        QTest::newRow("curve fit") << false << int(OCurveFitDlg::IDC_CALCULATE);
        QTest::newRow("look-up") << true << int(OLookupDlg::IDC_CALCULATE);
    }
    void tabRunsThroughTheRowsBeforeTheButtons()
    {
        QFETCH(bool, lookUp);
        QFETCH(int, calculateId);
        OConfigImage config = Config(0);
        OGridDialog d = Open(lookUp, config);
        QVERIFY(ShowScrolling(d));
        // Walks the focus chain by hand, skipping widgets that take no focus or are hidden, as Tab
        // would. The order must be every cell row by row, then Calculate, OK (1) and Cancel (2).
        QWidget* w = d.m_pGrid->Cell(0, 0);
        for (int r = 0; r < d.m_pGrid->RowCount(); ++r)
            for (int c = 0; c < 3; ++c)
            {
                QCOMPARE(w, d.m_pGrid->Cell(r, c));
                w = w->nextInFocusChain();
                while (w->focusPolicy() == Qt::NoFocus || !w->isVisible())
                    w = w->nextInFocusChain();
            }
        const int after[] = {calculateId, 1, 2};
        for (int id : after)
        {
            QCOMPARE(w, FindControl(d.m_pDlg.get(), id));
            w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus || !w->isVisible())
                w = w->nextInFocusChain();
        }
        // The keys follow the chain: from the last point to the buttons, and
        // from Cancel round to the first point.
        const int last = d.m_pGrid->RowCount() - 1;
        // From the last cell, Tab must follow the same order through the three buttons.
        d.m_pGrid->FocusCell(last, 2);
        for (int id : after)
        {
            QTest::keyClick(Focused(), Qt::Key_Tab);
            QCOMPARE(Focused(), FindControl(d.m_pDlg.get(), id));
        }
        QTest::keyClick(Focused(), Qt::Key_Tab);
        // Tab from Cancel wraps to the first cell, and the area scrolls back to show it.
        QCOMPARE(Focused(), d.m_pGrid->Cell(0, 0));
        QVERIFY(InView(d.m_pArea, Focused()));
        QTest::keyClick(Focused(), Qt::Key_Backtab);
        // Shift+Tab from the first cell goes back to Cancel.
        QCOMPARE(Focused(), FindControl(d.m_pDlg.get(), 2));
    }

    void arrowAndPageKeysKeepTheFocusedRowInView_data()
    {
        QTest::addColumn<bool>("lookUp");
        QTest::newRow("curve fit") << false;
        QTest::newRow("look-up") << true;
    }
    void arrowAndPageKeysKeepTheFocusedRowInView()
    {
        QFETCH(bool, lookUp);
        OConfigImage config = Config(0);
        OGridDialog d = Open(lookUp, config);
        QVERIFY(ShowScrolling(d));
        OCalibGrid* grid = d.m_pGrid;
        const int last = grid->RowCount() - 1;
        // The step table below assumes a page of at least 2 rows and fewer rows than the grid's
        // last index.
        const int page = grid->PageRows();
        QVERIFY(page >= 2 && page < last);

        d.m_pGrid->FocusCell(0, 1); // the flow rate column
        struct OStep
        {
            Qt::Key key;
            int row; // where the focus is after it
        };
        // Each key's expected row: Up at row 0 and Down at the last row do nothing, and page keys
        // clamp at the ends. With 15 rows and a page of 5, the focus goes 0, 1, 6, 11, 14, 14, 9,
        // 8, 3.
        const OStep steps[] = {
            {Qt::Key_Up, 0},
            {Qt::Key_Down, 1},
            {Qt::Key_PageDown, 1 + page},
            {Qt::Key_PageDown, std::min(last, 1 + 2 * page)},
            {Qt::Key_PageDown, last},
            {Qt::Key_Down, last},
            {Qt::Key_PageUp, last - page},
            {Qt::Key_Up, last - page - 1},
            {Qt::Key_PageUp, std::max(0, last - 2 * page - 1)},
        };
        for (const OStep& step : steps)
        {
            QTest::keyClick(Focused(), step.key);
            QCOMPARE(Focused(), grid->Cell(step.row, 1));
            // After each key the focused cell must be fully visible.
            QVERIFY2(InView(d.m_pArea, Focused()), qPrintable(QString::number(step.row)));
        }
        // RowCount − 1 Up presses reach row 0 from any row, and the area must then be scrolled to
        // the top.
        for (int r = grid->RowCount() - 1; r > 0; --r)
            QTest::keyClick(Focused(), Qt::Key_Up);
        QCOMPARE(Focused(), grid->Cell(0, 1));
        QCOMPARE(d.m_pArea->verticalScrollBar()->value(), 0);

        // The mouse wheel over the cells scrolls the rows.
        QLineEdit* cell = grid->Cell(1, 0);
        const QPoint at = cell->rect().center();
        // A wheel turn of −120, one notch toward the user, which scrolls down; there is no pixel
        // delta.
        QWheelEvent wheel(at, cell->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(
            &wheel); // as the window system's, which climb to the area
        // Delivered to the cell rather than the area, so the test covers the cell passing the
        // wheel on.
        QApplication::instance()->notify(cell, &wheel);
        QVERIFY(d.m_pArea->verticalScrollBar()->value() > 0);
    }

    // ---- pasting ---------------------------------------------------------------------------

    void pastedRowsFillTheGrid_data()
    {
        QTest::addColumn<bool>("lookUp");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // every row's texts after the paste
        QTest::addColumn<QString>("message");      // its start; empty: none

        // The rows of a grid of `count` with some of them changed.
        auto rows = [](int count, std::initializer_list<std::pair<int, const char*>> changed)
        {
            // Empty rows read as zeros with three, two and three decimals.
            QStringList list(count, QStringLiteral("0.000|0.00|0.000"));
            for (const auto& [row, text] : changed)
                list[row] = QString::fromLatin1(text);
            return list;
        };
        // A first line of words is a header and is skipped. Numbers are kept as typed, not
        // reformatted.
        QTest::newRow("tab-separated with a header")
            << false << 0 << 0
            << QStringLiteral(
                   "K-Factor\tFlow\tViscosity\n851.989\t216.82\t40\n851.52\t332.64\t40\n")
            << rows(15, {{0, "851.989|216.82|40"}, {1, "851.52|332.64|40"}}) << QString();
        // Commas separate values as tabs do. CRLF line ends, and quotes and spaces around a value,
        // are removed; pasting from row 3 fills rows 3 and 4.
        QTest::newRow("comma-separated, CRLF, from row 3")
            << false << 2 << 0
            << QStringLiteral("k,flow,visc\r\n851.11,318.94,25\r\n850.724, \"489.3\" ,25\r\n")
            << rows(15, {{2, "851.11|318.94|25"}, {3, "850.724|489.3|25"}}) << QString();
        // Pasting into the flow column puts two values into flow and viscosity, leaving the
        // K-factor as it was.
        QTest::newRow("two columns into the flow rate")
            << false << 0 << 1 << QStringLiteral("216.82\t40\n332.64\t40")
            << rows(15, {{0, "0.000|216.82|40"}, {1, "0.000|332.64|40"}}) << QString();
        // One value per line fills down a single column.
        QTest::newRow("one column down")
            << false << 1 << 2 << QStringLiteral("40\n25\n")
            << rows(15, {{1, "0.000|0.00|40"}, {2, "0.000|0.00|25"}}) << QString();
        // An empty field clears its box, and a short row clears the boxes it does not reach.
        QTest::newRow("blank cells empty their boxes")
            << false << 0 << 0 << QStringLiteral("851.989\t\t40\n\t\t\n851.52\t332.64\n")
            << rows(15, {{0, "851.989||40"}, {1, "||"}, {2, "851.52|332.64|"}}) << QString();
        // A single value replaces the selected text, like typing.
        QTest::newRow("a single value is typed text")
            << false << 0 << 1 << QStringLiteral("216.82\n")
            << rows(15, {{0, "0.000|216.82|0.000"}}) << QString();
        // From row 14 only rows 14 and 15 fit. They are filled, and the third pasted row is
        // reported as not entered.
        QTest::newRow("rows beyond the last point are reported")
            << false << 13 << 0 << QStringLiteral("1\t2\t3\n4\t5\t6\n7\t8\t9\n")
            << rows(15, {{13, "1|2|3"}, {14, "4|5|6"}})
            << QStringLiteral("The pasted text holds 3 rows, but only 2 fit from this row down: "
                              "its last row was not entered.");
        // A decimal comma makes the line two comma-separated values, and the whole paste is
        // refused.
        QTest::newRow("a decimal comma is refused")
            << false << 0 << 0 << QStringLiteral("851,989\n") << rows(15, {})
            << QStringLiteral("Line 1 of the pasted text holds 2 values separated by commas");
        // One bad value anywhere refuses the whole paste, even the good line before it.
        QTest::newRow("text among the numbers pastes nothing")
            << false << 0 << 0 << QStringLiteral("851.989\t216.82\t40\n851.52\tn/a\t40\n")
            << rows(15, {}) << QStringLiteral("Line 2 of the pasted text holds \"n/a\"");
        // Only a first line of titles is skipped. A number with a stray letter is reported as a
        // bad value.
        QTest::newRow("a first line with a mistyped number is no header")
            << false << 0 << 0 << QStringLiteral("851.98x\t216.82\t40\n851.52\t332.64\t40\n")
            << rows(15, {}) << QStringLiteral("Line 1 of the pasted text holds \"851.98x\"");
        // Titles with no data paste nothing and say so.
        QTest::newRow("column titles only")
            << false << 0 << 0 << QStringLiteral("K-Factor\tFlow\tViscosity\n") << rows(15, {})
            << QStringLiteral("The pasted text holds column titles only.\n\nNothing was pasted.");
        // 1,080.92 is refused as a value, not read as 1080.92.
        QTest::newRow("a thousands separator is refused")
            << false << 0 << 1 << QStringLiteral("1,080.92\t1.8\n") << rows(15, {})
            << QStringLiteral("Line 1 of the pasted text holds \"1,080.92\"");
        // From the flow column only two columns remain, so three values are refused.
        QTest::newRow("three columns into the flow rate")
            << false << 0 << 1 << QStringLiteral("851.989\t216.82\t40\n") << rows(15, {})
            << QStringLiteral("Line 1 of the pasted text holds 3 values; from the column");
        // In the look-up grid the ten low rows end at row 10. Pasting from row 9 fills rows 9 and
        // 10 and leaves the high point's row untouched.
        QTest::newRow("look-up: the low rows, not the high point")
            << true << 8 << 0 << QStringLiteral("1\t2\t3\n4\t5\t6\n7\t8\t9\n")
            << rows(11, {{8, "1|2|3"}, {9, "4|5|6"}})
            << QStringLiteral("The pasted text holds 3 rows, but only 2 fit");
        // Pasted from the high point's own row, the header line is skipped and its one data row
        // fills that row.
        QTest::newRow("look-up: the high point")
            << true << 10 << 0 << QStringLiteral("K\tQ\tV\n7\t8\t9\n") << rows(11, {{10, "7|8|9"}})
            << QString();
    }
    void pastedRowsFillTheGrid()
    {
        QFETCH(bool, lookUp);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        OConfigImage config = Config(0);
        OGridDialog d = Open(lookUp, config);
        QVERIFY(ShowScrolling(d));
        // The baseline count, so the check below sees only what the paste adds.
        const size_t shownBefore = Messages().size();
        QLineEdit* from = d.m_pGrid->Cell(row, column);
        d.m_pGrid->FocusCell(row, column); // its text selected, as Tab leaves it
        PasteInto(from, text);

        QCOMPARE(GridTexts(d.m_pGrid), expected);
        QCOMPARE(Messages().size(), shownBefore + (message.isEmpty() ? 0 : 1));
        if (!message.isEmpty())
            QVERIFY2(QString::fromStdString(Messages().back().m_strText).startsWith(message),
                     Messages().back().m_strText.c_str());
        // The focus stays on the cell pasted into, whether the paste succeeded or not.
        QCOMPARE(Focused(), from);
    }

    void pastedPointsAreFittedAndStored()
    {
        // The reference points pasted as a spreadsheet copies them: Calculate
        // fits them as if they had been stored.
        OConfigImage reference = Config(15);
        OCurveFitDlg expected(&reference, 1, 1);
        expected.OnInitDialog();

        QString sheet = QStringLiteral("K-Factor\tFlow Rate (bbl/hr)\tViscosity (cSt)\n");
        // K-factors with three decimals and flows with two reproduce the stored values. Viscosity
        // uses the default number format, giving 40 or 6.5.
        for (const auto& p : kPoints)
            sheet +=
                QStringLiteral("%1\t%2\t%3\n").arg(p[0], 0, 'f', 3).arg(p[1], 0, 'f', 2).arg(p[2]);
        OConfigImage config = Config(0);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        QVERIFY(ShowActive(&dlg));
        PasteInto(dlg.Grid()->Cell(0, 0), sheet);
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        QVERIFY(dlg.Result().FitValid());
        // The coefficients must match the stored-point fit exactly, not within a tolerance.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(dlg.Result().m_dCoef[k], expected.Result().m_dCoef[k]);
        dlg.accept();
        QCOMPARE(config.m_Profile[1].m_fFitFlowRate[1][14], kPoints[14][1]);
    }

    // ---- the layout ------------------------------------------------------------------------

    void everyRowShowsWhereTheScreenHoldsIt_data()
    {
        QTest::addColumn<bool>("lookUp");
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<bool>("scrolls");
        // The screens' heights less a panel of 40 pixels.
        QTest::newRow("curve fit, 1366 x 768") << false << 728 << false;
        QTest::newRow("curve fit, 1920 x 1080") << false << 1040 << false;
        QTest::newRow("curve fit, a small screen") << false << 460 << true;
        QTest::newRow("look-up, 1366 x 768") << true << 728 << false;
        QTest::newRow("look-up, a small screen") << true << 360 << true;
    }
    void everyRowShowsWhereTheScreenHoldsIt()
    {
        QFETCH(bool, lookUp);
        QFETCH(int, screenHeight);
        QFETCH(bool, scrolls);
        OConfigImage config = Config(15);
        OGridDialog d = Open(lookUp, config);
        // FitToHeight sizes the dialog for the given screen height before it is shown.
        d.m_fnFitToHeight(screenHeight);
        d.m_pDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.m_pDlg.get()));
        // Scrolling is expected only on the small screens.
        QCOMPARE(d.m_pArea->verticalScrollBar()->maximum() > 0, scrolls);
        QVERIFY2(d.m_pDlg->height() <= screenHeight,
                 qPrintable(QString::number(d.m_pDlg->height())));
        // The dialog must also fit a 1366-pixel-wide screen and never scroll sideways.
        QVERIFY(d.m_pDlg->width() <= 1366);
        QCOMPARE(d.m_pArea->horizontalScrollBar()->maximum(), 0);
        // Without scrolling, every row's last cell must be fully in view.
        if (!scrolls)
            for (int r = 0; r < d.m_pGrid->RowCount(); ++r)
                QVERIFY(InView(d.m_pArea, d.m_pGrid->Cell(r, 2)));
        if (!lookUp)
        {
            // The plot keeps its size beside the rows, and the header its columns over them.
            auto* dlg = static_cast<OCurveFitDlg*>(d.m_pDlg.get());
            // On a small screen the plot may shrink to 200 pixels high rather than 340, but it
            // stays at least 360 wide.
            QVERIFY(dlg->Plot()->height() >= (scrolls ? 200 : 340) && dlg->Plot()->width() >= 360);
            QLabel* units = FindControl<QLabel>(dlg, OCurveFitDlg::IDC_FLOW_UNITS);
            QWidget* flow = FindControl(dlg, OCurveFitDlg::FlowRateId(0));
            // The flow units label sits exactly over the flow column, with the same left edge and
            // width.
            QCOMPARE(units->mapTo(dlg, QPoint()).x(), flow->mapTo(dlg, QPoint()).x());
            QCOMPARE(units->width(), flow->width());
        }
    }
};

// QTEST_MAIN supplies main. It creates the application object and runs each private slot as a
// test, with init and cleanup around each one.
QTEST_MAIN(OCalibrationDialogsTest)
#include "OCalibrationDialogsTest.moc"
