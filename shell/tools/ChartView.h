#pragma once
// A small chart of our own: line or bar series over text labels on the x-axis, with axes, a value
// scale and a legend, painted with QPainter.

#include "shell/tools/CustomerCenterVM.h"

#include <QWidget>

namespace Corvanti::Tools {

class ChartView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Line, Bar };

    explicit ChartView(Kind kind, QWidget *parent = nullptr);

    void SetSeries(const ChartSeriesList &series);
    void SetLabels(const QStringList &labels);
    const ChartSeriesList &Series() const { return m_series; }
    const QStringList &Labels() const { return m_labels; }
    Kind ChartKind() const { return m_kind; }

    static QColor AxisColor() { return QColor(0x6A, 0x6A, 0x6A); }

    QSize sizeHint() const override { return {480, 220}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    ChartSeriesList m_series;
    QStringList m_labels;
};

} // namespace Corvanti::Tools
