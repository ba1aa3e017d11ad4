#pragma once
// Counts the paint events a widget receives: a benchmark waits for the frame it times.

#include <QEvent>
#include <QObject>

namespace Quelvan::Benchmarks {

struct PaintWatch : QObject {
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

} // namespace Quelvan::Benchmarks
