/*
 * Shows a line's OLineStats live: a form of counter labels, a turnaround summary, a verdict and a
 * bar chart of turnaround bands. A timer started in the constructor calls Refresh every
 * kRefreshMs. Refresh copies the counts and samples, fills labels that it finds by object name,
 * and rebuilds the histogram only when the samples differ from those last drawn. Reset clears the
 * stats and refreshes at once. WA_DeleteOnClose is off, so closing only hides the window and its
 * timer keeps running. The stats object is held by reference and must outlive the window.
 */
#include "comm/OLineStatsWnd.h"
#include "comm/OLineDoctor.h"
#include "comm/OLineStats.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace
{

// Widened to qulonglong, which QString::number has an overload for.
QString Number(uint64_t n)
{
    return QString::number(static_cast<qulonglong>(n));
}

// One decimal place: for example, 12.345 gives "12.3 ms".
QString Ms(double ms)
{
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
}

} // namespace

OLineStatsWnd::OLineStatsWnd(OLineStats& stats, QWidget* parent) : QDialog(parent), m_Stats(stats)
{
    setObjectName(QStringLiteral("idLineStatistics"));
    setWindowTitle(QStringLiteral("Line Statistics"));
    // With this off, closing only hides the window, so an owner keeping a pointer to it can show
    // it again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_pLine = new QLabel(this);
    m_pLine->setObjectName(QStringLiteral("statLine"));
    m_pLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Each AddRow names its value label "stat_" plus the key, and Value finds it again by that
    // name. The keys passed here and in Refresh must therefore agree.
    auto* form = new QFormLayout;
    AddRow(form, QStringLiteral("Requests:"), QStringLiteral("requests"));
    AddRow(form, QStringLiteral("Answered:"), QStringLiteral("answered"));
    AddRow(form, QStringLiteral("Timeouts:"), QStringLiteral("timeouts"));
    AddRow(form, QStringLiteral("Check errors (CRC/LRC):"), QStringLiteral("check_errors"));
    AddRow(form, QStringLiteral("Exceptions:"), QStringLiteral("exceptions"));
    AddRow(form, QStringLiteral("Late replies discarded:"), QStringLiteral("late_replies"));
    AddRow(form, QStringLiteral("Retries:"), QStringLiteral("retries"));
    AddRow(form, QStringLiteral("Bytes sent:"), QStringLiteral("bytes_out"));
    AddRow(form, QStringLiteral("Bytes received:"), QStringLiteral("bytes_in"));
    AddRow(form, QStringLiteral("Turnaround:"), QStringLiteral("turnaround"));
    AddRow(form, QStringLiteral("Verdict:"), QStringLiteral("verdict"));
    Value(QStringLiteral("verdict"))->setWordWrap(true);

    // The turnaround histogram: answers per band of milliseconds.
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(QStringLiteral("Turnaround (end of request to first reply byte)"));
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_pBars = new QBarSet(QStringLiteral("Answers"));
    auto* series = new QBarSeries;
    series->append(m_pBars);
    // Near-full width, so neighbouring bands almost touch.
    series->setBarWidth(0.95);
    chart->addSeries(series);
    m_pAxisX = new QBarCategoryAxis;
    m_pAxisX->setTitleText(QStringLiteral("ms (each bar up to the next label)"));
    m_pAxisY = new QValueAxis;
    m_pAxisY->setTitleText(QStringLiteral("Answers"));
    m_pAxisY->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_pAxisX, Qt::AlignBottom);
    chart->addAxis(m_pAxisY, Qt::AlignLeft);
    series->attachAxis(m_pAxisX);
    series->attachAxis(m_pAxisY);
    m_pChartView = new QChartView(chart, this);
    m_pChartView->setObjectName(QStringLiteral("statHistogram"));
    m_pChartView->setRenderHint(QPainter::Antialiasing);
    m_pChartView->setMinimumSize(420, 240);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* reset = buttons->addButton(QStringLiteral("&Reset"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("statReset"));
    reset->setToolTip(QStringLiteral("Start the counters afresh"));
    connect(reset, &QPushButton::clicked, this, &OLineStatsWnd::OnReset);
    // Close emits rejected, and close() only hides the window, as WA_DeleteOnClose is off.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* top = new QHBoxLayout;
    top->addLayout(form);
    top->addWidget(m_pChartView, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pLine);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &OLineStatsWnd::Refresh);
    m_pTimer->start(kRefreshMs);
    // Filled at once, so the labels are not empty for the first kRefreshMs.
    Refresh();
}

void OLineStatsWnd::AddRow(QFormLayout* form, const QString& label, const QString& name)
{
    auto* value = new QLabel(this);
    value->setObjectName(QStringLiteral("stat_") + name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, value);
}

QLabel* OLineStatsWnd::Value(const QString& name) const
{
    // Returns nullptr for an unknown key. Refresh dereferences the result, so each key it sets
    // needs a row made by AddRow.
    return findChild<QLabel*>(QStringLiteral("stat_") + name);
}

void OLineStatsWnd::SetLineText(const QString& text)
{
    m_pLine->setText(text);
}

void OLineStatsWnd::Refresh()
{
    // Counts and samples are each copied once per tick. Everything below works on these copies
    // while the line keeps counting.
    const OLineCounts c = m_Stats.Counts();
    const std::vector<double> samples = m_Stats.Samples();
    OLineFigures figures;
    figures.m_Counts = c;
    figures.m_Turnaround = OLineStats::Summarize(samples);
    // The verdict weighs the turnarounds against this timeout, which defaults to 200 ms until
    // SetResponseTimeoutMs is called.
    figures.m_nResponseTimeoutMs = m_nResponseTimeoutMs;
    const OTurnaround& t = figures.m_Turnaround;

    auto set = [this](const char* name, const QString& text)
    {
        QLabel* label = Value(QString::fromLatin1(name));
        // Only changed text is set, so a steady value is not rewritten every tick.
        if (label->text() != text)
            label->setText(text);
    };
    set("requests", Number(c.m_nRequests));
    set("answered", Number(c.m_nAnswered));
    set("timeouts", Number(c.m_nTimeouts));
    set("check_errors", Number(c.m_nCheckErrors));
    set("exceptions", Number(c.m_nExceptions));
    set("late_replies", Number(c.m_nLateReplies));
    set("retries", Number(c.m_nRetries));
    set("bytes_out", Number(c.m_nBytesOut));
    set("bytes_in", Number(c.m_nBytesIn));
    set("turnaround", t.m_nSamples == 0 ? QStringLiteral("none measured")
                                        : QStringLiteral("min %1, median %2, p95 %3, max %4")
                                              .arg(Ms(t.m_fMinMs), Ms(t.m_fMedianMs),
                                                   Ms(t.m_fP95Ms), Ms(t.m_fMaxMs)));
    set("verdict", c.m_nRequests == 0 ? QStringLiteral("no requests yet")
                                      : QString::fromStdString(LineVerdict(figures).m_strText));
    // Comparing the whole vector means the chart is left alone on ticks that brought no new
    // sample.
    if (samples != m_shownSamples)
        UpdateHistogram(samples);
}

void OLineStatsWnd::UpdateHistogram(const std::vector<double>& samples)
{
    // Kept before drawing, so the next Refresh compares against what is now shown.
    m_shownSamples = samples;
    const std::vector<OHistogramBin> bins = TurnaroundHistogram(samples, kHistogramBins);
    QStringList categories;
    QList<qreal> counts;
    int highest = 0;
    for (const OHistogramBin& bin : bins)
    {
        // Each bar counts from its label up to the next one's.
        categories << QString::number(bin.m_fFromMs);
        counts << bin.m_nCount;
        highest = std::max(highest, bin.m_nCount);
    }
    // The old values are removed before the categories are replaced, so the bars and labels are
    // rebuilt together from this call's bins.
    m_pBars->remove(0, m_pBars->count());
    m_pAxisX->clear();
    m_pAxisX->append(categories);
    m_pBars->append(counts);
    // More than ten labels are turned upright: the usual 20 bins get labels at -90 degrees, while
    // 10 or fewer stay level.
    m_pAxisX->setLabelsAngle(categories.size() > 10 ? -90 : 0);
    // The top is at least 1, so an empty histogram (highest 0) still gets a usable 0..1 range.
    // applyNiceNumbers then rounds the ends.
    m_pAxisY->setRange(0, std::max(1, highest));
    m_pAxisY->applyNiceNumbers();
}

void OLineStatsWnd::OnReset()
{
    m_Stats.Reset();
    // Refreshed at once, so the cleared counters show without waiting for the timer.
    Refresh();
}
