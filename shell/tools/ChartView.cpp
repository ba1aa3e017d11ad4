/*
 * Draws everything in paintEvent, which works out the geometry anew on each call; the setters only
 * store their data and ask for a repaint. All series share one scale: the largest value gives the
 * step, the step gives the top, and xOf and yOf turn positions and values into pixels. The labels
 * decide how many positions there are, at least one, and values beyond the last position are not
 * drawn.
 */
#include "shell/tools/ChartView.h"

#include "core/i18n/T.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Corvanti::Tools {

ChartView::ChartView(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setMinimumHeight(120);
}

void ChartView::SetSeries(const ChartSeriesList &series)
{
    m_series = series;
    update();
}

void ChartView::SetLabels(const QStringList &labels)
{
    m_labels = labels;
    update();
}

namespace {

// 1, 2 or 5 times a power of ten, so that about five steps cover the largest value.
double niceStep(double max)
{
    // Without a value above zero there is no logarithm to take, yet the caller divides by the
    // step, so it must not be 0.
    if (max <= 0)
        return 1;
    // For a maximum of 230, raw is 46 and power 10, so 50 is the first candidate that is large
    // enough. A maximum of 2 would give 0.5, which the lower limit lifts to 1.
    const double raw = max / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (raw <= f * power)
            return std::max(1.0, f * power);
    return std::max(1.0, 10 * power);
}

} // namespace

void ChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = p.fontMetrics();
    const int legendHeight = m_series.isEmpty() ? 0 : fm.height() + 6;
    const QRect plot = rect().adjusted(40, 8 + legendHeight, -12, -(fm.height() + 8));
    if (plot.width() <= 0 || plot.height() <= 0)
        return;

    double max = 0;
    for (const ChartSeries &s : m_series)
        for (double v : s.Values)
            max = std::max(max, v);
    const double step = niceStep(max);
    // The top is a whole number of steps: 37 with a step of 10 gives 40. With no values it is one
    // step, so yOf never divides by zero.
    const double top = std::max(step, std::ceil(max / step) * step);
    const int positions = std::max<qsizetype>(1, m_labels.size());
    const double slot = double(plot.width()) / positions;
    const auto xOf = [&](int i) { return plot.left() + slot * (i + 0.5); };
    const auto yOf = [&](double v) { return plot.bottom() - v / top * plot.height(); };

    // Axes and scale, crisp on the pixel grid.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(AxisColor(), 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    for (double v = 0; v <= top + 1e-9; v += step) {
        const int y = int(yOf(v));
        p.drawLine(plot.left() - 4, y, plot.left(), y);
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v));
    }
    // Labels are thinned out so that neighbours do not overlap: a sample text 30 wide in slots of
    // 10 gives 30 * 1.3 / 10 = 3.9, so every fourth label is drawn.
    const int every = std::max(1, int(std::ceil(fm.horizontalAdvance(QStringLiteral("00:00")) * 1.3 / slot)));
    for (int i = 0; i < m_labels.size(); i += every)
        p.drawText(QRectF(xOf(i) - slot * every / 2, plot.bottom() + 4, slot * every, fm.height()), Qt::AlignCenter,
                   m_labels[i]);

    // Series.
    p.setRenderHint(QPainter::Antialiasing);
    const int count = int(m_series.size());
    for (int s = 0; s < count; ++s) {
        const ChartSeries &series = m_series[s];
        if (m_kind == Kind::Bar) {
            // The bars of one position share the middle 80% of its slot: with a slot of 100 and
            // two series, each bar is 40 wide and they start at 10 and 50.
            const double width = slot * 0.8 / std::max(1, count);
            for (int i = 0; i < series.Values.size() && i < positions; ++i) {
                const double x = plot.left() + slot * i + slot * 0.1 + width * s;
                const double y = yOf(series.Values[i]);
                p.fillRect(QRectF(x, y, width, plot.bottom() - y), series.Color);
            }
        } else {
            QPainterPath path;
            for (int i = 0; i < series.Values.size() && i < positions; ++i) {
                const QPointF pt(xOf(i), yOf(series.Values[i]));
                if (i == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
            p.setPen(QPen(series.Color, 2));
            p.drawPath(path);
        }
    }

    // Legend along the top.
    int x = plot.left();
    for (const ChartSeries &series : m_series) {
        p.fillRect(QRect(x, 6, 12, fm.height() - 4), series.Color);
        x += 16;
        p.setPen(AxisColor());
        // A series the program names (the users' one) reads in the interface language.
        const QString name = Core::Utils::T::L(QStringLiteral("CustomerCenter"), series.Name);
        p.drawText(QPoint(x, 4 + fm.ascent()), name);
        x += fm.horizontalAdvance(name) + 12;
    }
}

} // namespace Corvanti::Tools
