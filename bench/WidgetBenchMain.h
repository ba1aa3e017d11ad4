#pragma once
// The main of a benchmark of widgets: an application on the offscreen platform unless another is
// asked for, the benchmarks run, then `afterRuns` (to drop what the runs kept) before the end.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace Quelvan::Benchmarks {

inline int RunWidgetBenchmarks(int argc, char **argv, const std::function<void()> &afterRuns = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (afterRuns)
        afterRuns();
    benchmark::Shutdown();
    return 0;
}

} // namespace Quelvan::Benchmarks
