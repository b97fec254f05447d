#pragma once
// The live trend of a present-values window: flow rate, temperature and
// density over the last half hour, one chart each, drawn from the samples the
// poll cycle keeps in the document (OTrendRing). The line sees no extra
// request. The charts are redrawn at most once a second, only while shown,
// and only when something new came (or old samples must slide out).
#include "acquisition/OTrendRing.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class OVORNDoc;
class OConfigImage;
struct OPresentValues;
struct OCurrentBatch;
class QChart;
class QChartView;
class QLineSeries;
class ORoundAxis;
class QTimer;
class QValueAxis;

class OTrendView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRedrawMs = 1000;
    static constexpr int kQuantities = 3; // flow rate, temperature, density

    // The document must outlive the view.
    explicit OTrendView(OVORNDoc* doc, QWidget* parent = nullptr);
    ~OTrendView() override;

    // One tick of the redraw timer at the clock service's time nowMs: redraws
    // when shown, a second has passed since the last redraw and there is
    // something to change. True when it redrew.
    bool Tick(int64_t nowMs);
    // Draws the half hour up to nowMs at once.
    void Redraw(int64_t nowMs);
    int RedrawCount() const { return m_nRedraws; }
    bool IsTimerActive() const;

    QChartView* ChartView(int quantity) const { return m_charts[quantity].m_pView; }
    // The line of a quantity: one series for each stretch without a gap
    // (TrendGapMs), oldest first; Series is the first.
    QLineSeries* Series(int quantity) const { return m_charts[quantity].m_series.front(); }
    QLineSeries* Segment(int quantity, int i) const { return m_charts[quantity].m_series[i]; }
    // Stretches drawn now (series that hold points).
    int SegmentCount(int quantity) const;
    ORoundAxis* AxisY(int quantity) const { return m_charts[quantity].m_pAxisY; }
    // The chart's title: the quantity and its unit ("Flow rate (gal/min)"),
    // above the plot, where its width never cuts it short.
    QString Title(int quantity) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct OChart
    {
        QChartView* m_pView = nullptr;
        QChart* m_pChart = nullptr;
        std::vector<QLineSeries*> m_series;
        QValueAxis* m_pAxisX = nullptr;
        ORoundAxis* m_pAxisY = nullptr;
    };

    void OnTimer();
    void UpdateAxisTitles();
    // The chart's i-th series, made when first needed.
    QLineSeries* SeriesAt(int quantity, size_t i);

    OVORNDoc* m_pDoc;
    OChart m_charts[kQuantities];
    QTimer* m_pTimer;
    int m_nRedraws = 0;
    bool m_bDrawn = false;
    int64_t m_nLastRedrawMs = 0;
    uint64_t m_nDrawnPushed = 0;
    bool m_bShowedSamples = false;
    OTrendUnits m_units;
    bool m_bUnitsShown = false;

    // Reused every redraw.
    std::vector<OTrendSample> m_samples;
    std::vector<OTrendPoint> m_points;
    QList<QPointF> m_qPoints;
    std::unique_ptr<OConfigImage> m_pConfig;
    std::unique_ptr<OPresentValues> m_pPresentValues;
    std::unique_ptr<OCurrentBatch> m_pCurrentBatch;
};
