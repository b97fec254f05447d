/*
 * Shows the curve fit in a QChartView that owns one chart, with a scatter series for the points
 * and a line series for the fitted curve, both on two ORoundAxis axes. SetData turns each usable
 * point into log10 of its Reynolds number against its percent K-factor deviation, and records its
 * 1-based point number in m_pointNumbers. When the fit is valid it samples the fitted polynomial
 * across the points' range, then replaces both series and rescales the axes. The hover tooltip
 * looks up m_pointNumbers by the scatter index, so the two lists must stay in the same order.
 */
#include "calibration/OCurveFitPlot.h"
#include "calibration/OCurveFit.h"

#include "display/ORoundAxis.h"
#include <QChart>
#include <QCursor>
#include <QLineSeries>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

OCurveFitPlot::OCurveFitPlot(QWidget* parent) : QChartView(new QChart, parent)
{
    // The view owns the chart it was built with; a chart set later would
    // leave the first one to whoever replaced it.
    setObjectName(QStringLiteral("idCurveFitPlot"));
    QChart* chart = this->chart();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    m_pCurve = new QLineSeries;
    m_pCurve->setName(QStringLiteral("Fitted curve"));
    m_pCurve->setPen(QPen(QColor(0x1f, 0x77, 0xb4), 2));
    m_pPoints = new QScatterSeries;
    m_pPoints->setName(QStringLiteral("Calibration points"));
    m_pPoints->setMarkerSize(9);
    m_pPoints->setColor(QColor(0xd6, 0x27, 0x28));
    m_pPoints->setBorderColor(QColor(0x60, 0x10, 0x10));
    chart->addSeries(m_pCurve);
    chart->addSeries(m_pPoints);

    m_pAxisX = new ORoundAxis;
    m_pAxisX->setTitleText(QStringLiteral("log10(Reynolds Number)"));
    m_pAxisY = new ORoundAxis;
    m_pAxisY->setTitleText(QStringLiteral("K-Factor deviation (%)"));
    chart->addAxis(m_pAxisX, Qt::AlignBottom);
    chart->addAxis(m_pAxisY, Qt::AlignLeft);
    for (QXYSeries* s : {static_cast<QXYSeries*>(m_pCurve), static_cast<QXYSeries*>(m_pPoints)})
    {
        s->attachAxis(m_pAxisX);
        s->attachAxis(m_pAxisY);
    }
    // These ranges are shown until the first SetData.
    m_pAxisX->SetRoundRange(3, 6);
    m_pAxisY->SetRoundRange(-0.5, 0.5);
    connect(m_pPoints, &QScatterSeries::hovered, this, &OCurveFitPlot::OnHovered);

    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(360, 260);
}

void OCurveFitPlot::SetData(const OCurveFitPoints& points, const OCurveFitResult& result,
                            float kNominal)
{
    QList<QPointF> plotted;
    m_pointNumbers.clear();
    // A zero or non-finite nominal K-factor stops the loop before it starts, so no points and no
    // curve are drawn and the axes fall back to their defaults.
    const bool nominalOk = kNominal != 0 && std::isfinite(kNominal);
    for (int i = 0; i < kCurveFitPoints && nominalOk; ++i)
    {
        const double re = result.m_dReynolds[i];
        // !(re > 0) also rejects NaN. Rows whose flow or viscosity is zero are skipped as well.
        if (!(re > 0) || !std::isfinite(re) || points.m_fFlowRate[i] == 0 ||
            points.m_fViscosity[i] == 0)
            continue;
        // For example, K = 10.1 with a nominal K of 10 gives (10.1 - 10) / 10 * 100 = 1.0 %.
        const double deviation =
            (double(points.m_fKFactor[i]) - double(kNominal)) / double(kNominal) * 100.0;
        if (!std::isfinite(deviation))
            continue;
        plotted.append(QPointF(std::log10(re), deviation));
        m_pointNumbers.append(i + 1);
    }

    QList<QPointF> curve;
    double xMin = 3, xMax = 6;
    if (!plotted.isEmpty())
    {
        const auto [lo, hi] =
            std::minmax_element(plotted.begin(), plotted.end(),
                                [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        xMin = lo->x();
        xMax = hi->x();
        // The curve needs a valid fit and a nonzero x span; a single point, or points all at one
        // Reynolds number, get no curve.
        if (result.FitValid() && xMax > xMin)
        {
            curve.reserve(kCurveSamples);
            for (int k = 0; k < kCurveSamples; ++k)
            {
                // l runs from xMin at k = 0 to exactly xMax at k = kCurveSamples - 1.
                const double l = xMin + (xMax - xMin) * k / (kCurveSamples - 1);
                // The model itself: deviation = A + B L + ... + H L^7.
                double poly = result.m_dCoef[kMeterCoefficients - 1];
                // This is Horner's scheme from the highest coefficient down: ((H l + G) l + ...) l
                // + A. The result is scaled by 100 below to match the points' percent.
                for (int c = kMeterCoefficients - 2; c >= 0; --c)
                    poly = poly * l + result.m_dCoef[c];
                curve.append(QPointF(l, poly * 100.0));
            }
        }
    }
    m_pPoints->replace(plotted);
    m_pCurve->replace(curve);

    // Axes around what is drawn, with a little room.
    double yMin = 0, yMax = 0;
    bool any = false;
    for (const QList<QPointF>* list : {&plotted, &curve})
        for (const QPointF& p : *list)
        {
            // The first value seeds both bounds, so the range covers exactly the drawn points and
            // curve.
            yMin = any ? std::min(yMin, p.y()) : p.y();
            yMax = any ? std::max(yMax, p.y()) : p.y();
            any = true;
        }
    if (!any)
    {
        yMin = -0.5;
        yMax = 0.5;
    }
    // The x range is padded by 5 % of its span, or by 0.5 when the span is zero; a lone point at x
    // = 4.2 gives 3.7..4.7 before rounding.
    const double xPad = xMax > xMin ? (xMax - xMin) * 0.05 : 0.5;
    // With all y values equal, the pad is 10 % of |y| but at least 0.01; values all at 0 give
    // -0.01..0.01.
    const double yPad = yMax > yMin ? (yMax - yMin) * 0.1 : std::max(std::fabs(yMax) * 0.1, 0.01);
    // Round numbers at some six ticks.
    m_pAxisX->SetRoundRange(xMin - xPad, xMax + xPad, 6);
    m_pAxisY->SetRoundRange(yMin - yPad, yMax + yPad, 6);
}

void OCurveFitPlot::OnHovered(const QPointF& point, bool state)
{
    if (!state)
    {
        // A false state means the cursor has left the marker.
        QToolTip::hideText();
        return;
    }
    // The plotted point nearest to the one hovered.
    const QList<QPointF> pts = m_pPoints->points();
    qsizetype best = -1;
    double bestDistance = 0;
    for (qsizetype i = 0; i < pts.size(); ++i)
    {
        // The distance is measured in plot units (log10 Re and percent), not in pixels.
        const double d = std::hypot(pts[i].x() - point.x(), pts[i].y() - point.y());
        if (best < 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    // The index guard keeps m_pointNumbers from being read past its end.
    if (best < 0 || best >= m_pointNumbers.size())
        return;
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("Point %1\nReynolds Number %2\nDeviation %3 %")
                           .arg(m_pointNumbers[best])
                           .arg(std::pow(10.0, pts[best].x()), 0, 'f', 0)
                           .arg(pts[best].y(), 0, 'f', 4),
                       this);
}
