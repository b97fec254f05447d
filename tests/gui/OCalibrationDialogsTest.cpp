// The curve fit and look-up point dialogs on a working configuration, as the
// Profiles page opens them: what the rows, boxes and plot show, the
// messages, scrolling, and what OK and Cancel leave in the configuration.
#include "calibration/OCurveFitDlg.h"
#include "calibration/OCurveFitPlot.h"
#include "calibration/OLookupDlg.h"
#include "config/OConfigImage.h"
#include "config/Units.h"
#include "ui/OScriptedInteraction.h"

#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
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
    c.m_Flow.m_fKFactor = 850.25f;
    c.m_Flow.m_fMaxKFactorChange = 0.5f;
    OCfgProfile& p = c.m_Profile[1];
    for (int i = 0; i < count; ++i)
    {
        p.m_fFitKFactor[1][i] = kPoints[i][0];
        p.m_fFitFlowRate[1][i] = kPoints[i][1];
        p.m_fFitViscosity[1][i] = kPoints[i][2];
    }
    for (int k = 0; k < 8; ++k)
        p.m_dReverse[k] = k + 1;
    return c;
}

QLineEdit* EditOf(QWidget* dlg, int id)
{
    return FindControl<QLineEdit>(dlg, id);
}
QString TextOf(QWidget* dlg, int id)
{
    QWidget* w = FindControl(dlg, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return QStringLiteral("<no control %1>").arg(id);
}

} // namespace

class OCalibrationDialogsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<OScriptedInteraction> m_pUI;
    OUserInteraction* m_pOldUI = nullptr;

    std::vector<OScriptedInteraction::OShown> Messages() { return m_pUI->ShownOfKind("message"); }

private slots:
    void init()
    {
        m_pUI = std::make_unique<OScriptedInteraction>();
        m_pOldUI = SetUI(m_pUI.get());
    }
    void cleanup() { SetUI(m_pOldUI); }

    void tenUsablePointsAreFittedNineAreNot_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("9 points") << 9;
        QTest::newRow("10 points") << 10;
    }
    void tenUsablePointsAreFittedNineAreNot()
    {
        QFETCH(int, count);
        OConfigImage config = Config(count);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        const bool fitted = count >= 10;
        QCOMPARE(dlg.Result().FitValid(), fitted);
        for (int id : OCurveFitDlg::kCoefficientIds)
            QCOMPARE(TextOf(&dlg, id).isEmpty(), !fitted);
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_STD_ERROR).isEmpty(), !fitted);
        // The first row's factor only with a fit; its Reynolds number always.
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS), QStringLiteral("1999.96582"));
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_COMP_FACTOR),
                 fitted ? QStringLiteral("%1").arg(
                              CompensationFactor(dlg.Result().m_dCoef, dlg.Result().m_dReynolds[0]),
                              0, 'f', 9)
                        : QString());
        if (fitted)
            QVERIFY(TextOf(&dlg, 1110).endsWith(QStringLiteral("   ")));
        QVERIFY(Messages().empty());

        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const OCfgProfile& p = config.m_Profile[1];
        if (fitted)
            for (int k = 0; k < 8; ++k)
                QCOMPARE(p.m_dReverse[k], dlg.Result().m_dCoef[k]);
        else
            QCOMPARE(p.m_dReverse[7], 8.0); // left as it was
        QCOMPARE(p.m_dForward[0], 0.0);
        QCOMPARE(p.m_fFitKFactor[1][count - 1], kPoints[count - 1][0]);
    }

    void aPointWithoutFlowIsNeitherFittedNorChecked()
    {
        OConfigImage config = Config(11);
        OCfgProfile& p = config.m_Profile[1];
        p.m_fFitKFactor[1][1] = 900.0f; // 5.8 % off, but no flow rate
        p.m_fFitFlowRate[1][1] = 0;
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        QVERIFY(Messages().empty());
        QVERIFY(dlg.Result().FitValid());
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_K_FACTOR + 1), QStringLiteral("900.000"));
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS + 1), QString());
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_COMP_FACTOR + 1), QString());
        QCOMPARE(dlg.Plot()->PointSeries()->count(), 10);
        QVERIFY(!dlg.Plot()->PointNumbers().contains(2));
    }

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
        QCOMPARE(config.m_Profile[0].m_fFitKFactor[0][0], 1006.0f);
        QCOMPARE(Messages().size(), size_t(2)); // OK calculates again
    }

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
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_FLOW_UNITS), QStringLiteral("(gal/min)"));
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR)->setText(QStringLiteral("1000.5"));
        EditOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE)->setText(QStringLiteral("60"));
        EditOf(&dlg, OCurveFitDlg::IDC_VISCOSITY)->setText(QStringLiteral("10"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        const double bblPerHour = 60.0 * 60.0 / 42.0; // 85.714...
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS),
                 QStringLiteral("%1").arg(bblPerHour * 2213.78 / 4.0 / 10.0, 0, 'f', 5));
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE), QStringLiteral("60.00"));
        dlg.accept();
        QVERIFY(std::fabs(config.m_Profile[2].m_fFitFlowRate[0][0] - bblPerHour) < 1e-4);
        QCOMPARE(config.m_Profile[2].m_fFitKFactor[0][0], 1000.5f);
    }

    void scrollingShowsPointsElevenToFifteen()
    {
        OConfigImage config = Config(15);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_ROW_NUMBER), QStringLiteral("1"));
        QCOMPARE(dlg.ScrollBar()->maximum(), 10);

        // A value typed in a visible row is taken before the rows move.
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR + 4)->setText(QStringLiteral("850.5"));
        dlg.ScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(dlg.TopPoint(), 10);
        QCOMPARE(dlg.ScrollBar()->value(), 10);
        for (int r = 0; r < 5; ++r)
        {
            QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_ROW_NUMBER + r), QString::number(11 + r));
            QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_K_FACTOR + r),
                     QString::asprintf("%.3f", double(kPoints[10 + r][0])));
        }
        QCOMPARE(dlg.Points().m_fKFactor[4], 850.5f);

        dlg.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(dlg.TopPoint(), 5);
        dlg.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_ROW_NUMBER), QStringLiteral("7"));
        dlg.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(dlg.TopPoint(), 10); // not beyond the last five

        // Text that is not a number refuses the scroll (and says why).
        EditOf(&dlg, OCurveFitDlg::IDC_VISCOSITY + 2)->setText(QStringLiteral("thick"));
        dlg.ScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(dlg.TopPoint(), 10);
        QCOMPARE(dlg.ScrollBar()->sliderPosition(), 10);
        QCOMPARE(Messages().back().m_strText, std::string("Please enter a number."));
        // OK refuses too, and stores nothing.
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(config.m_Profile[1].m_fFitKFactor[1][4], kPoints[4][0]);
    }

    void cancelStoresNothing()
    {
        OConfigImage config = Config(12);
        const OConfigImage before = config;
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR)->setText(QStringLiteral("851"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        FindControl<QPushButton>(&dlg, 2)->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(config.IsEqual(before));
    }

    void refusedFitsSayWhyAndShowNoCoefficients_data()
    {
        QTest::addColumn<bool>("nominalZero");
        QTest::newRow("one Reynolds number") << false;
        QTest::newRow("nominal K-factor 0") << true;
    }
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
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(messages[0].m_strText.rfind("The meter coefficients cannot be calculated", 0) == 0);
        QCOMPARE(TextOf(&dlg, 1110), QString());
        QCOMPARE(TextOf(&dlg, OCurveFitDlg::IDC_COMP_FACTOR), QString());
        QVERIFY(!TextOf(&dlg, OCurveFitDlg::IDC_REYNOLDS).isEmpty());
        dlg.accept();
        QCOMPARE(config.m_Profile[1].m_dReverse[0], 1.0); // the coefficients stay
    }

    void plotShowsThePointsAndTheCurveAfterEveryCalculate()
    {
        OConfigImage config = Config(15);
        OCurveFitDlg dlg(&config, 1, 1);
        dlg.OnInitDialog();
        OCurveFitPlot* plot = dlg.Plot();
        QCOMPARE(plot->PointSeries()->count(), 15);
        QCOMPARE(plot->CurveSeries()->count(), int(OCurveFitPlot::kCurveSamples));
        const QPointF first = plot->PointSeries()->at(0);
        QCOMPARE(first.x(), std::log10(dlg.Result().m_dReynolds[0]));
        QCOMPARE(first.y(), (double(kPoints[0][0]) - 850.25) / 850.25 * 100.0);
        // The curve spans the points' range and passes near each of them.
        QCOMPARE(plot->CurveSeries()->at(0).x(), first.x());
        QCOMPARE(plot->CurveSeries()->at(OCurveFitPlot::kCurveSamples - 1).x(),
                 std::log10(dlg.Result().m_dReynolds[14]));
        QVERIFY(plot->AxisX()->min() < first.x() && plot->AxisX()->max() > 5.9);

        // A point typed off the curve moves at the next Calculate and stands out.
        EditOf(&dlg, OCurveFitDlg::IDC_K_FACTOR + 2)->setText(QStringLiteral("852.500"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        const double moved = plot->PointSeries()->at(2).y();
        QCOMPARE(moved, (852.5 - 850.25) / 850.25 * 100.0);
        QVERIFY(plot->AxisY()->max() >= moved);
        const double curveThere =
            100.0 *
            (1.0 / CompensationFactor(dlg.Result().m_dCoef, dlg.Result().m_dReynolds[2]) - 1.0);
        QVERIFY(std::fabs(moved - curveThere) > 0.05);

        // Ten points still make a curve; nine only the points.
        for (int r = 0; r < 5; ++r)
            EditOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE + r)->setText(QStringLiteral("0"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        QCOMPARE(plot->PointSeries()->count(), 10);
        QCOMPARE(plot->CurveSeries()->count(), int(OCurveFitPlot::kCurveSamples));
        dlg.ScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        EditOf(&dlg, OCurveFitDlg::IDC_FLOW_RATE + 4)->setText(QStringLiteral("0"));
        FindControl<QPushButton>(&dlg, OCurveFitDlg::IDC_CALCULATE)->click();
        QCOMPARE(plot->PointSeries()->count(), 9);
        QCOMPARE(plot->CurveSeries()->count(), 0);
    }

    void lookUpPointsAreSortedCheckedAndStored()
    {
        OConfigImage config;
        config.m_General.m_nUnitVolume = 0; // gal
        config.m_General.m_nUnitTime = 0;   // per hour
        config.m_General.m_fMeterDiameter = 2213.78f;
        OCfgProfile& p = config.m_Profile[2];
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
        QCOMPARE(TextOf(&dlg, OLookupDlg::kKFactorIds[3]), QStringLiteral("0.000"));
        QVERIFY(std::fabs(TextOf(&dlg, OLookupDlg::kReynoldsIds[2]).toDouble() - 100.0) < 1e-3);

        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(p.m_Lookup[0].m_fKFactor, 70.0f);
        QCOMPARE(p.m_Lookup[0].m_fFlowRate, 2000.0f); // bbl/hr
        QCOMPARE(p.m_Lookup[2].m_fKFactor, 10.0f);
        QCOMPARE(p.m_Lookup[2].m_fFlowRate, 100.0f);
        QCOMPARE(p.m_Lookup[10].m_fKFactor, 99.0f);
        QCOMPARE(Messages().size(), size_t(4)); // OK calculates again

        // Cancel writes nothing.
        const OConfigImage before = config;
        OLookupDlg again(&config, 2);
        again.OnInitDialog();
        EditOf(&again, OLookupDlg::kKFactorIds[0])->setText(QStringLiteral("1"));
        again.reject();
        QVERIFY(config.IsEqual(before));
    }
};

QTEST_MAIN(OCalibrationDialogsTest)
#include "OCalibrationDialogsTest.moc"
