#include "display/OTrendView.h"

#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPresentValues.h"
#include "acquisition/OVORNDoc.h"
#include "app/OClock.h"
#include "config/OConfigImage.h"
#include "display/ORoundAxis.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace
{
struct OQuantity
{
    const char* m_pszName;
    const char* m_pszObjectName;
    float OTrendSample::*m_pValue;
    Qt::GlobalColor m_color;
};

const OQuantity g_Quantities[OTrendView::kQuantities] = {
    {"Flow rate", "trendFlowRate", &OTrendSample::m_fFlowRate, Qt::darkBlue},
    {"Temperature", "trendTemperature", &OTrendSample::m_fTemperature, Qt::darkRed},
    {"Density", "trendDensity", &OTrendSample::m_fDensity, Qt::darkGreen},
};
} // namespace

OTrendView::OTrendView(OVORNDoc* doc, QWidget* parent)
    : QWidget(parent), m_pDoc(doc), m_pConfig(std::make_unique<OConfigImage>()),
      m_pPresentValues(std::make_unique<OPresentValues>()),
      m_pCurrentBatch(std::make_unique<OCurrentBatch>())
{
    setObjectName(QStringLiteral("trend"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int q = 0; q < kQuantities; ++q)
    {
        OChart& c = m_charts[q];
        c.m_pChart = new QChart;
        c.m_pChart->legend()->hide();
        c.m_pChart->setAnimationOptions(QChart::NoAnimation);
        c.m_pChart->setMargins(QMargins(2, 2, 2, 2));
        c.m_pChart->setBackgroundRoundness(0);
        QFont title = c.m_pChart->titleFont();
        title.setBold(true);
        c.m_pChart->setTitleFont(title);
        c.m_pAxisX = new QValueAxis;
        c.m_pAxisX->setRange(-30, 0);
        c.m_pAxisX->setTickCount(7);
        c.m_pAxisX->setLabelFormat(QStringLiteral("%d"));
        // The three share their time axis: its title once, under the last.
        if (q == kQuantities - 1)
            c.m_pAxisX->setTitleText(QStringLiteral("Minutes"));
        c.m_pAxisY = new ORoundAxis;
        c.m_pAxisY->SetRoundRange(0, 1);
        c.m_pChart->addAxis(c.m_pAxisX, Qt::AlignBottom);
        c.m_pChart->addAxis(c.m_pAxisY, Qt::AlignLeft);
        SeriesAt(q, 0);
        c.m_pView = new QChartView(c.m_pChart, this);
        c.m_pView->setObjectName(QString::fromLatin1(g_Quantities[q].m_pszObjectName));
        c.m_pView->setRenderHint(QPainter::Antialiasing, false);
        c.m_pView->setMinimumSize(240, 150);
        // Looked at, not typed into: a click may focus it, Tab and showing do not.
        c.m_pView->setFocusPolicy(Qt::ClickFocus);
        layout->addWidget(c.m_pView);
    }
    UpdateAxisTitles();

    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    m_pTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pTimer, &QTimer::timeout, this, &OTrendView::OnTimer);
}

OTrendView::~OTrendView() = default;

QLineSeries* OTrendView::SeriesAt(int quantity, size_t i)
{
    OChart& c = m_charts[quantity];
    while (c.m_series.size() <= i)
    {
        auto* series = new QLineSeries;
        series->setPen(QPen(QColor(g_Quantities[quantity].m_color), 1));
        series->setBrush(QColor(g_Quantities[quantity].m_color));
        c.m_pChart->addSeries(series);
        series->attachAxis(c.m_pAxisX);
        series->attachAxis(c.m_pAxisY);
        c.m_series.push_back(series);
    }
    return c.m_series[i];
}

int OTrendView::SegmentCount(int quantity) const
{
    int n = 0;
    for (const QLineSeries* series : m_charts[quantity].m_series)
        n += series->count() > 0 ? 1 : 0;
    return n;
}

QString OTrendView::Title(int quantity) const
{
    return m_charts[quantity].m_pChart->title();
}

bool OTrendView::IsTimerActive() const
{
    return m_pTimer->isActive();
}

void OTrendView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What came while hidden is drawn at once; then once a second.
    Tick(Clock().NowMs());
    m_pTimer->start(kRedrawMs);
}

void OTrendView::hideEvent(QHideEvent* event)
{
    m_pTimer->stop();
    QWidget::hideEvent(event);
}

void OTrendView::OnTimer()
{
    Tick(Clock().NowMs());
    // The next tick comes a full second after this one ended.
    if (isVisible())
        m_pTimer->start(kRedrawMs);
}

bool OTrendView::Tick(int64_t nowMs)
{
    if (!isVisible())
        return false;
    if (m_bDrawn && nowMs - m_nLastRedrawMs < kRedrawMs)
        return false;
    // Nothing new, nothing left to slide out and the same units: the picture stays.
    if (m_bDrawn && m_pDoc->m_Trend.Pushed() == m_nDrawnPushed && !m_bShowedSamples)
    {
        m_pDoc->Snapshot(*m_pConfig, *m_pPresentValues, *m_pCurrentBatch);
        if (TrendUnitsOf(*m_pConfig) == m_units)
            return false;
    }
    Redraw(nowMs);
    return true;
}

void OTrendView::Redraw(int64_t nowMs)
{
    m_nLastRedrawMs = nowMs;
    m_bDrawn = true;
    ++m_nRedraws;
    m_nDrawnPushed = m_pDoc->m_Trend.Pushed();
    m_pDoc->m_Trend.CopyWindow(nowMs, m_samples);
    m_bShowedSamples = !m_samples.empty();
    UpdateAxisTitles();
    // Every point in the units the axes are labelled with now.
    TrendSamplesInUnits(m_samples, *m_pConfig);

    for (int q = 0; q < kQuantities; ++q)
    {
        OChart& c = m_charts[q];
        const int columns = std::max(1, static_cast<int>(c.m_pChart->plotArea().width()));
        TrendPoints(m_samples, g_Quantities[q].m_pValue, nowMs, columns, m_points);
        // One series a stretch: nothing is drawn across a gap. A stretch of
        // one sample shows as a dot.
        size_t segment = 0;
        double low = HUGE_VAL, high = -HUGE_VAL;
        auto draw = [&]
        {
            if (m_qPoints.isEmpty())
                return;
            QLineSeries* series = SeriesAt(q, segment++);
            series->replace(m_qPoints);
            series->setPointsVisible(m_qPoints.size() == 1);
            m_qPoints.clear();
        };
        m_qPoints.clear();
        for (const OTrendPoint& p : m_points)
        {
            if (p.IsGap())
            {
                draw();
                continue;
            }
            m_qPoints.append(QPointF(p.m_fX, p.m_fY));
            low = std::min(low, p.m_fY);
            high = std::max(high, p.m_fY);
        }
        draw();
        for (size_t i = segment; i < c.m_series.size(); ++i)
            if (c.m_series[i]->count() > 0)
                c.m_series[i]->clear();
        if (segment == 0)
            continue;
        // A flat line sits in the middle of a small range rather than on an
        // edge. The range and its ticks are round numbers, so that it (and
        // the axis labels' layout) stays put from one redraw to the next.
        const double pad = high > low ? (high - low) * 0.05 : std::max(std::fabs(high) * 0.01, 0.5);
        c.m_pAxisY->SetRoundRange(low - pad, high + pad);
    }
}

void OTrendView::UpdateAxisTitles()
{
    m_pDoc->Snapshot(*m_pConfig, *m_pPresentValues, *m_pCurrentBatch);
    const OTrendUnits units = TrendUnitsOf(*m_pConfig);
    if (m_bUnitsShown && units == m_units)
        return;
    m_units = units;
    m_bUnitsShown = true;
    const std::string* names[kQuantities] = {&units.m_strFlowRate, &units.m_strTemperature,
                                             &units.m_strDensity};
    for (int q = 0; q < kQuantities; ++q)
        m_charts[q].m_pChart->setTitle(QStringLiteral("%1 (%2)").arg(
            QString::fromLatin1(g_Quantities[q].m_pszName), QString::fromStdString(*names[q])));
}
