#pragma once
// The plot beside the curve fit's table: each usable point's relative
// K-factor deviation (K - Knom) / Knom, in percent, against log10 of its
// Reynolds number, and the fitted curve across the points' range. A point
// off the curve stands out at a glance; hovering a point names it.
#include <QChartView>

struct OCurveFitPoints;
struct OCurveFitResult;
class QLineSeries;
class ORoundAxis;
class QScatterSeries;

class OCurveFitPlot : public QChartView
{
    Q_OBJECT

public:
    static constexpr int kCurveSamples = 120; // points of the drawn curve

    explicit OCurveFitPlot(QWidget* parent = nullptr);

    // Redraws from a calculation; with a nominal K-factor of 0 there is
    // nothing to plot.
    void SetData(const OCurveFitPoints& points, const OCurveFitResult& result, float kNominal);

    QScatterSeries* PointSeries() const { return m_pPoints; }
    QLineSeries* CurveSeries() const { return m_pCurve; }
    ORoundAxis* AxisX() const { return m_pAxisX; }
    ORoundAxis* AxisY() const { return m_pAxisY; }
    // The point number (1..15) of each plotted point, in the series' order.
    const QList<int>& PointNumbers() const { return m_pointNumbers; }

private:
    void OnHovered(const QPointF& point, bool state);

    QScatterSeries* m_pPoints;
    QLineSeries* m_pCurve;
    ORoundAxis* m_pAxisX;
    ORoundAxis* m_pAxisY;
    QList<int> m_pointNumbers;
};
