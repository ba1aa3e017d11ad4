// The message-processing overlay over 1000 shown rows with an instant processor: the time until every
// row shows its line, and the UI thread's time per pump pass (counters), against calling the same
// processor for each row directly and writing its answer (the baseline).
#include "client/ui/host/MessageProcessingOverlay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using Quelvan::Controls::Host::MessageProcessingOverlay;
using Quelvan::Controls::Host::MessageProcessRequest;
using Quelvan::Controls::Host::ProcessedMessageRow;

namespace {

constexpr int Rows = 1000;

// Holds its state in plain public fields, so the benchmarks can clear and inspect a row's text
// directly, without going through the interface.
class Row : public ProcessedMessageRow {
public:
    Row(QString id, QString body) : id(std::move(id)), body(std::move(body)) {}
    QString Id() const override { return id; }
    QString ConversationId() const override { return QStringLiteral("c1"); }
    QString Body() const override { return body; }
    bool IsOutgoing() const override { return false; }
    bool IsGroup() const override { return false; }
    std::optional<qint64> EditedAtMs() const override { return std::nullopt; }
    bool IsDeleted() const override { return false; }
    bool HasVisibleBody() const override { return true; }
    QString ProcessedText() const override { return processed; }
    void SetProcessedText(const QString &text) override { processed = text; }
    void SetProcessedStyle(const QString &colour, double size) override
    {
        foreground = colour;
        fontSize = size;
    }
    QString id, body, processed, foreground;
    double fontSize = 0;
};

// Always returns a value, which is why the direct baseline may dereference the result unchecked.
std::optional<QString> instant(const MessageProcessRequest &request)
{
    return QStringLiteral("译文：") + request.Body;
}

std::vector<std::unique_ptr<Row>> makeRows()
{
    std::vector<std::unique_ptr<Row>> rows;
    // Ids run from m0 to m999, so no two rows share one.
    for (int i = 0; i < Rows; ++i)
        rows.push_back(std::make_unique<Row>(QStringLiteral("m%1").arg(i), QStringLiteral("message body %1").arg(i)));
    return rows;
}

void BM_OverlayUntilEveryRowShowsItsLine(benchmark::State &state)
{
    // Declared before the overlay, so the rows outlive it; each row sits in its own allocation,
    // which keeps the raw pointers below valid.
    auto rows = makeRows();
    std::vector<ProcessedMessageRow *> pointers;
    for (auto &row : rows)
        pointers.push_back(row.get());
    double passNs = 0, passMaxNs = 0;
    qint64 passes = 0;
    // Runs each pass on the application's thread and blocks the caller until it ends, so capturing
    // `pass` by reference is sound. The caller must be on another thread: a blocking queued call
    // to one's own thread deadlocks.
    MessageProcessingOverlay overlay([&](const std::function<void()> &pass) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                // Started inside the queued call, so time spent waiting in the event queue is not
                // counted.
                QElapsedTimer clock;
                clock.start();
                pass();
                const double ns = double(clock.nsecsElapsed());
                passNs += ns;
                passMaxNs = std::max(passMaxNs, ns);
                ++passes;
            },
            Qt::BlockingQueuedConnection);
    });
    const auto allShown = [&] {
        // The prefix is 3 characters, so a finished line has at least 4: "message body 0" gives 3
        // + 14 = 17, a cleared row 0.
        for (auto &row : rows)
            if (row->processed.size() < 4 || row->processed == MessageProcessingOverlay::PendingText)
                return false;
        return true;
    };
    for (auto _ : state) {
        // Without this, lines left from the previous iteration could satisfy allShown at once.
        for (auto &row : rows)
            row->processed.clear();
        overlay.TryEnable([](const MessageProcessRequest &r, std::stop_token) { return instant(r); });
        overlay.ApplyAll(pointers);
        // The queued passes run inside processEvents on this thread; waiting without it would
        // leave them stuck.
        while (!allShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Shutting the overlay down is kept out of the measured time.
        state.PauseTiming();
        overlay.TryDisable();
        overlay.WaitForIdle();
        state.ResumeTiming();
    }
    // Nanoseconds to microseconds: 3,000,000 ns over 10 passes reports 300. No passes reports 0
    // instead of dividing by zero.
    state.counters["ui_us_per_pass"] = passes ? passNs / double(passes) / 1000.0 : 0;
    state.counters["ui_us_max_pass"] = passMaxNs / 1000.0;
    state.counters["passes_per_run"] = double(passes) / double(state.iterations());
}
// Wall-clock time, because this thread's CPU time would miss work done on other threads.
BENCHMARK(BM_OverlayUntilEveryRowShowsItsLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectProcessorCallsSameRows(benchmark::State &state)
{
    auto rows = makeRows();
    for (auto _ : state) {
        for (auto &row : rows) {
            const MessageProcessRequest request{
                .MessageId = row->Id(), .ConversationId = row->ConversationId(), .Body = row->Body()};
            row->SetProcessedText(*instant(request));
            row->SetProcessedStyle(QStringLiteral("#6B7A90"), 13);
        }
        benchmark::DoNotOptimize(rows.back()->processed);
    }
}
BENCHMARK(BM_DirectProcessorCallsSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since the passes are queued to this instance.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
