#pragma once
// A value axis that reads in round numbers: its range and its ticks are
// whole steps of 1, 2 or 5 times a power of ten (150, 175, 200 rather than
// 168.75 or 187.5), each labelled with the decimals its step needs, and the
// tick at zero reads 0, never -0.000.
#include <QCategoryAxis>

class ORoundAxis : public QCategoryAxis
{
    Q_OBJECT

public:
    explicit ORoundAxis(QObject* parent = nullptr);

    // The steps of about `ticks` ticks that hold from..to; the axis spans
    // whole steps. Nothing changes when the scale is the one shown.
    void SetRoundRange(double from, double to, int ticks = 5);
    double Step() const { return m_dStep; }
    // The ticks' labels as shown, lowest first.
    QStringList TickLabels() { return categoriesLabels(); }

    // The round step for about `ticks` ticks over `span`.
    static double RoundStep(double span, int ticks);

private:
    double m_dStep = 0;
};
