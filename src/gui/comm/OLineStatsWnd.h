#pragma once
// View > Line Statistics: a line's counters, live (the line keeps them all
// the time; the window only reads them), its turnaround figures and their
// histogram, and the verdict vornctl doctor would give.
#include <QDialog>

class OLineStats;
class QBarCategoryAxis;
class QBarSet;
class QChartView;
class QLabel;
class QTimer;
class QValueAxis;

class OLineStatsWnd : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 500;
    static constexpr int kHistogramBins = 20;

    explicit OLineStatsWnd(OLineStats& stats, QWidget* parent = nullptr);

    // Says which line the figures are of ("/dev/ttyUSB0: RTU, 9600 baud").
    void SetLineText(const QString& text);
    // The Response timeout the verdict holds the turnarounds against.
    void SetResponseTimeoutMs(int ms) { m_nResponseTimeoutMs = ms; }
    // Reads the counters now (the timer does it every kRefreshMs).
    void Refresh();

    // The value label of a counter: "requests", "answered", "timeouts",
    // "check_errors", "exceptions", "late_replies", "retries", "bytes_out",
    // "bytes_in", "turnaround" or "verdict".
    QLabel* Value(const QString& name) const;
    QBarSet* HistogramSet() const { return m_pBars; }
    QBarCategoryAxis* HistogramAxis() const { return m_pAxisX; }
    QTimer* RefreshTimer() const { return m_pTimer; }

private:
    void OnReset();
    void AddRow(class QFormLayout* form, const QString& label, const QString& name);
    void UpdateHistogram(const std::vector<double>& samples);

    OLineStats& m_Stats;
    int m_nResponseTimeoutMs = 200;
    QLabel* m_pLine;
    QTimer* m_pTimer;
    QChartView* m_pChartView;
    QBarSet* m_pBars;
    QBarCategoryAxis* m_pAxisX;
    QValueAxis* m_pAxisY;
    std::vector<double> m_shownSamples; // what the histogram shows
};
