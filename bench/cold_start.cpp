// Cold start of Corvanti.Windows to its first window, against a bare Qt widget program started the
// same way in the same run (this binary itself, with --bare-window). Each run gets a fresh home, so
// the program makes its data root as on a first start; both quit as soon as their UI loop runs. The
// bare program sets no application attribute: whatever the product sets up before its first window
// (the shared GL context its browser needs included) counts as the product's start-up.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "BuildPaths.h"
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("CORVANTI_EXIT_AFTER_MS"), QStringLiteral("0"));
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void runOnce(benchmark::State &state, const QString &program, const QStringList &args)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcess process;
        process.setProcessEnvironment(childEnvironment(home.path()));
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        state.ResumeTiming();
        process.start(program, args);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("the program did not start and end cleanly");
            break;
        }
    }
}

QString selfPath;

void BM_BareWidgetStart(benchmark::State &state)
{
    runOnce(state, selfPath, {QStringLiteral("--bare-window")});
}

void BM_CorvantiStart(benchmark::State &state)
{
    runOnce(state, QStringLiteral(CORVANTI_APP_BINARY), {});
}

BENCHMARK(BM_BareWidgetStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CorvantiStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.setWindowTitle(QStringLiteral("bare"));
        window.show();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }
    selfPath = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
