#include "display/ORoundAxis.h"

#include <algorithm>
#include <cmath>

ORoundAxis::ORoundAxis(QObject* parent) : QCategoryAxis(parent)
{
    setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
}

double ORoundAxis::RoundStep(double span, int ticks)
{
    const double raw = span > 0 && std::isfinite(span) ? span / std::max(1, ticks - 1) : 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    return (fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0) * power;
}

void ORoundAxis::SetRoundRange(double from, double to, int ticks)
{
    if (!(to > from))
        to = from + 1;
    const double step = RoundStep(to - from, ticks);
    const double lo = std::floor(from / step) * step;
    const double hi = std::ceil(to / step) * step;
    // Most redraws keep the scale: the axis lays itself out anew at every change.
    if (step == m_dStep && lo == min() && hi == max() && !categoriesLabels().isEmpty())
        return;
    m_dStep = step;
    for (const QString& label : categoriesLabels())
        remove(label);
    const int n = int(std::lround((hi - lo) / step));
    // As many decimals as the step has: 0.25 two, 25 none.
    const int decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    setStartValue(lo - step);
    for (int i = 0; i <= n; ++i)
    {
        // Counted in steps from zero: a tick at zero is 0, not a rounding's -0.
        const double value = (std::round(lo / step) + i) * step;
        const double shown = std::fabs(value) < step * 1e-9 ? 0.0 : value;
        append(QString::number(shown, 'f', decimals), shown);
    }
    setRange(lo, hi);
}
