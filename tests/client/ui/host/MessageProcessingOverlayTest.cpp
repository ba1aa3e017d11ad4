// The overlay on a timeline of plain rows and a processor that blocks until the test releases it.

#include "client/ui/host/MessageProcessingOverlay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Quelvan::Controls::Host::MessageProcessingOverlay;
using Quelvan::Controls::Host::MessageProcessRequest;
using Quelvan::Controls::Host::ProcessedMessageRow;

namespace {

// A row in plain public fields, which tests also change directly to act as an edit or a rebinding.
// The fields have no lock, so overlay writes must arrive on the thread that reads them.
class Row : public ProcessedMessageRow {
public:
    Row(QString id, QString body) : id(std::move(id)), body(std::move(body)) {}
    QString Id() const override { return id; }
    QString ConversationId() const override { return conversation; }
    QString Body() const override { return body; }
    bool IsOutgoing() const override { return false; }
    bool IsGroup() const override { return false; }
    std::optional<qint64> EditedAtMs() const override { return std::nullopt; }
    bool IsDeleted() const override { return deleted; }
    // A body of spaces alone counts as nothing to process.
    bool HasVisibleBody() const override { return !body.trimmed().isEmpty(); }
    QString ProcessedText() const override { return processed; }
    void SetProcessedText(const QString &text) override
    {
        processed = text;
        // Keeps each text written through the setter, so a test can find one that was shown only
        // for a moment. Changing processed directly leaves no trace here.
        history << text;
    }
    void SetProcessedStyle(const QString &colour, double size) override
    {
        foreground = colour;
        fontSize = size;
    }

    QString id, body, conversation = QStringLiteral("c1"), processed, foreground;
    QStringList history;
    double fontSize = 0;
    bool deleted = false;
};

// Blocks every call until released; counts the calls running at once and their order.
class GatedProcessor {
public:
    // Called after the mutex is released, so answers of several calls can be worked out at the
    // same time.
    std::function<std::optional<QString>(const MessageProcessRequest &)> answer =
        [](const MessageProcessRequest &r) { return std::optional<QString>(QStringLiteral("T:") + r.Body); };

    // prefix: put before the answer, to tell calls of one installation from another's.
    MessageProcessingOverlay::Processor Make(QString prefix = QString())
    {
        // The returned function keeps a pointer to this gate, so the gate must outlive the overlay
        // and is declared before it. The stop token is ignored: a cancelled call stays blocked
        // until it is released, like a slow service that does not react.
        return [this, prefix](const MessageProcessRequest &request, std::stop_token) -> std::optional<QString> {
            {
                std::unique_lock lock(mutex);
                // Noted on entry, before the wait, so Order() lists started calls including those
                // still blocked.
                order.push_back(request.MessageId);
                ++running;
                maxRunning = std::max(maxRunning, running);
                changed.notify_all();
                // Two ways through: released opens the gate for good, while releaseCount lets that
                // many calls pass. With releaseCount 10, ten calls go on and the eleventh waits.
                changed.wait(lock, [&] { return released || releaseCount > 0; });
                if (!released)
                    --releaseCount;
                --running;
            }
            auto text = answer(request);
            if (text && !prefix.isEmpty())
                return prefix + *text;
            return text;
        };
    }
    void ReleaseAll()
    {
        std::lock_guard lock(mutex);
        // Nothing closes the gate again, so calls that start later pass straight through as well.
        released = true;
        changed.notify_all();
    }
    int Running()
    {
        std::lock_guard lock(mutex);
        return running;
    }
    std::vector<QString> Order()
    {
        std::lock_guard lock(mutex);
        return order;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> order;
    int running = 0;
    int maxRunning = 0;
    int releaseCount = 0;
    bool released = false;
};

// Declared after the overlay: a failed assertion releases the blocked calls, so the overlay's
// shutdown ends and the test reports instead of hanging.
struct ReleaseOnExit {
    GatedProcessor &processor;
    // Also runs when a failed ASSERT leaves the test early. Being declared last it is destroyed
    // first, before the overlay waits for its workers.
    ~ReleaseOnExit() { processor.ReleaseAll(); }
};

bool WaitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Row writes reach this thread through its event loop, so sleeping here instead would
        // never let them land.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Timeline {
    // Rows are held by pointer so that their addresses stay the same while the vector grows; the
    // overlay keeps working with those addresses.
    std::vector<std::unique_ptr<Row>> rows;
    explicit Timeline(int count)
    {
        // The index gives the age: m0 is the oldest row and the last one the newest.
        for (int i = 0; i < count; ++i)
            rows.push_back(std::make_unique<Row>(QStringLiteral("m%1").arg(i), QStringLiteral("body %1").arg(i)));
    }
    std::vector<ProcessedMessageRow *> Pointers() const
    {
        std::vector<ProcessedMessageRow *> out;
        for (auto &row : rows)
            out.push_back(row.get());
        return out;
    }
};

} // namespace

TEST(MessageProcessingOverlay, HundredRowsRunFourAtOnceNewestFirstAndShowPending)
{
    Timeline timeline(100);
    GatedProcessor processor;
    MessageProcessingOverlay overlay;
    ReleaseOnExit release{processor};
    ASSERT_TRUE(overlay.TryEnable(processor.Make()));
    overlay.ApplyAll(timeline.Pointers());

    // This holds as soon as the fourth call arrives; that no fifth joins is checked by maxRunning
    // further down.
    ASSERT_TRUE(WaitUntil([&] { return processor.Running() == 4; }));
    // Every row that waits shows the pending text.
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &row : timeline.rows)
            if (row->processed != QStringLiteral("翻译中"))
                return false;
        return true;
    }));
    // The four newest rows run first (in whichever order their threads start).
    auto first = processor.Order();
    // Sorting takes out the start order of the four threads, which is not fixed.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<QString>{"m96", "m97", "m98", "m99"}));

    processor.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &row : timeline.rows)
            if (row->processed != QStringLiteral("T:") + row->body)
                return false;
        return true;
    }));
    // The peak covers the time after the release too, when workers move on from row to row.
    EXPECT_EQ(processor.maxRunning, 4);
    // Four run at once, so only the taking order is fixed: the oldest rows come last.
    auto order = processor.Order();
    ASSERT_EQ(order.size(), 100u);
    // m0 is taken last, but up to three calls taken before it may note themselves after it.
    EXPECT_NE(std::find(order.end() - 4, order.end(), QStringLiteral("m0")), order.end());
    // Lets the workers finish before the locals they use go out of scope.
    overlay.WaitForIdle();
}

TEST(MessageProcessingOverlay, AnswersAreTrimmedAndBlankOrFailedAnswersLeaveTheLineEmpty)
{
    struct Case {
        const char *name;
        std::function<std::optional<QString>()> answer;
        QString shown;
    };
    // The outcomes of a call: text with spaces around it, blank text, no text and an exception.
    // Only the first may leave something on the row.
    const std::vector<Case> cases = {
        {"padded", [] { return std::optional<QString>(QStringLiteral("  hello  ")); }, QStringLiteral("hello")},
        {"blank", [] { return std::optional<QString>(QStringLiteral("   ")); }, QString()},
        {"none", [] { return std::optional<QString>(); }, QString()},
        {"throws", []() -> std::optional<QString> { throw std::runtime_error("down"); }, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(QStringLiteral("m1"), QStringLiteral("hi"));
        MessageProcessingOverlay overlay;
        ASSERT_TRUE(overlay.TryEnable([&](const MessageProcessRequest &, std::stop_token) { return c.answer(); }));
        auto done = overlay.ApplyAsync(&row);
        // No events were processed since the call, so the pending text must have been set by
        // ApplyAsync itself.
        EXPECT_EQ(row.processed, QStringLiteral("翻译中"));
        // The future finishes for the throwing processor too, so a caller waiting for it is not
        // left hanging.
        ASSERT_TRUE(WaitUntil([&] { return done.isFinished(); }));
        EXPECT_EQ(row.processed, c.shown);
        overlay.WaitForIdle();
    }
}

TEST(MessageProcessingOverlay, AGenerationSwitchLetsNoOldResultLand)
{
    Timeline timeline(6);
    GatedProcessor processor;
    MessageProcessingOverlay overlay;
    ReleaseOnExit release{processor};
    ASSERT_TRUE(overlay.TryEnable(processor.Make(QStringLiteral("old "))));
    overlay.ApplyAll(timeline.Pointers());
    // Four old calls are now blocked and two rows still wait, so the switch meets both kinds.
    ASSERT_TRUE(WaitUntil([&] { return processor.Running() == 4; }));

    // The same rows bound again under a new installation (the chat was left and re-entered).
    ASSERT_TRUE(overlay.TryEnable(processor.Make(QStringLiteral("new "))));
    // The batch holds the workers back until all six rows are queued again.
    overlay.BeginBatch();
    for (auto &row : timeline.rows) {
        // Cleared directly, as a rebound row would be, so the history gets no entry from it.
        row->processed.clear();
        (void)overlay.ApplyAsync(row.get());
    }
    overlay.EndBatch();
    // One gate serves both installations, so the old answers come back while the new calls run.
    processor.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &row : timeline.rows)
            if (row->processed != QStringLiteral("new T:") + row->body)
                return false;
        return true;
    }));
    // The rows can show the new texts before the old calls have returned. Waiting for idle and
    // running the events once more gives a late old result its chance to show up.
    overlay.WaitForIdle();
    QCoreApplication::processEvents();
    for (auto &row : timeline.rows) {
        EXPECT_EQ(row->processed, QStringLiteral("new T:") + row->body);
        // The final text alone would hide an old answer that was shown briefly and then
        // overwritten.
        for (const auto &shown : row->history)
            EXPECT_FALSE(shown.startsWith(u"old")) << row->id.toStdString();
    }
}

// The pump is held the whole time the old answer comes back, so only the worker can drop it. Were it
// queued, it would take the row's newer pending mark with it.
TEST(MessageProcessingOverlay, AnAnswerComingBackAfterADisableIsDroppedByItsWorker)
{
    Row row(QStringLiteral("m1"), QStringLiteral("hello"));
    GatedProcessor before;
    GatedProcessor after;
    // Atomic because the test sets it while the overlay's thread polls it.
    std::atomic<bool> hold = false;
    // Replaces the overlay's way to the UI thread: it waits out the hold, then runs the action on
    // the application's thread and blocks until it is done. It must not be called from that thread
    // itself, where a blocking queued call would deadlock.
    MessageProcessingOverlay overlay([&](const std::function<void()> &action) {
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QMetaObject::invokeMethod(QCoreApplication::instance(), action, Qt::BlockingQueuedConnection);
    });
    ReleaseOnExit releaseBefore{before};
    ReleaseOnExit releaseAfter{after};
    ASSERT_TRUE(overlay.TryEnable(before.Make(QStringLiteral("old "))));
    auto first = overlay.ApplyAsync(&row);
    // The old call has to be inside the processor before the switch, or it would never bring an
    // answer back.
    ASSERT_TRUE(WaitUntil([&] { return before.Running() == 1; }));

    // From here no row write can land. The checks up to the release are EXPECT, because leaving
    // early with the hold still set would keep the pump waiting and hang the overlay's shutdown.
    hold = true;
    EXPECT_TRUE(overlay.TryDisable());
    EXPECT_TRUE(overlay.TryEnable(after.Make(QStringLiteral("new "))));
    row.processed.clear();
    overlay.ApplyAll({&row});
    EXPECT_TRUE(WaitUntil([&] { return after.Running() == 1; }));
    before.ReleaseAll();
    // The old future finishes although the pump stands still, so the answer was dropped without
    // passing through it.
    EXPECT_TRUE(WaitUntil([&] { return first.isFinished(); }));

    hold = false;
    // The new pending mark was queued during the hold and must still arrive afterwards.
    EXPECT_TRUE(WaitUntil([&] { return row.processed == QStringLiteral("翻译中"); }));
    after.ReleaseAll();
    EXPECT_TRUE(WaitUntil([&] { return row.processed == QStringLiteral("new T:hello"); }));
    overlay.WaitForIdle();
    for (const auto &shown : row.history)
        EXPECT_FALSE(shown.startsWith(u"old")) << shown.toStdString();
}

TEST(MessageProcessingOverlay, ARowEditedWhileItsRequestRunsKeepsNoOldResult)
{
    Row row(QStringLiteral("m1"), QStringLiteral("before"));
    GatedProcessor processor;
    MessageProcessingOverlay overlay;
    ReleaseOnExit release{processor};
    ASSERT_TRUE(overlay.TryEnable(processor.Make()));
    auto done = overlay.ApplyAsync(&row);
    ASSERT_TRUE(WaitUntil([&] { return processor.Running() == 1; }));
    // The request carries the body "before", so its answer "T:before" no longer fits the row when
    // it returns.
    row.body = QStringLiteral("after");
    processor.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] { return done.isFinished(); }));
    // The outdated answer is dropped and the pending text stays, as nothing has applied the row
    // again.
    EXPECT_EQ(row.processed, QStringLiteral("翻译中"));
    overlay.WaitForIdle();
}

TEST(MessageProcessingOverlay, DisablingClearsEveryNonEmptyLine)
{
    Timeline timeline(30);
    GatedProcessor processor;
    // Set before any worker exists, so no lock is needed.
    processor.releaseCount = 10;
    // Ten are answered, the rest stay pending.
    MessageProcessingOverlay overlay;
    ReleaseOnExit release{processor};
    ASSERT_TRUE(overlay.TryEnable(processor.Make()));
    overlay.ApplyAll(timeline.Pointers());
    ASSERT_TRUE(WaitUntil([&] {
        // Exactly ten: the eleventh call finds no release left, so the count cannot run past it.
        return std::count_if(timeline.rows.begin(), timeline.rows.end(),
                             [](auto &row) { return row->processed.startsWith(u"T:"); }) == 10;
    }));
    // The oldest row is taken last and cannot be among the ten answered, so it shows that pending
    // lines are on screen as well.
    ASSERT_TRUE(WaitUntil([&] { return timeline.rows[0]->processed == QStringLiteral("翻译中"); }));

    ASSERT_TRUE(overlay.TryDisable());
    // Disabling comes first, so no worker can fill a line again after it was cleared.
    overlay.ClearAll(timeline.Pointers());
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &row : timeline.rows)
            if (!row->processed.isEmpty())
                return false;
        return true;
    }));
    EXPECT_FALSE(overlay.IsEnabled());
    // A second disable has nothing to turn off and says so.
    EXPECT_FALSE(overlay.TryDisable());
    // The calls still blocked return only now, after the clearing, and their answers must not
    // reappear.
    processor.ReleaseAll();
    overlay.WaitForIdle();
    QCoreApplication::processEvents();
    for (auto &row : timeline.rows)
        EXPECT_TRUE(row->processed.isEmpty());
}

TEST(MessageProcessingOverlay, RowsWithoutWorkAndAnUnopenedBatch)
{
    MessageProcessingOverlay overlay;
    Row deleted(QStringLiteral("m1"), QStringLiteral("x"));
    deleted.deleted = true;
    Row empty(QStringLiteral("m2"), QStringLiteral("  "));
    GatedProcessor processor;
    // The gate is open from the start, so any call that is made goes straight through and is
    // noted.
    processor.ReleaseAll();
    ASSERT_TRUE(overlay.TryEnable(processor.Make()));
    // Finished at once, without events: a deleted or blank row is never queued and gets no pending
    // text.
    EXPECT_TRUE(overlay.ApplyAsync(&deleted).isFinished());
    EXPECT_TRUE(overlay.ApplyAsync(&empty).isFinished());
    EXPECT_TRUE(deleted.processed.isEmpty());
    EXPECT_TRUE(empty.processed.isEmpty());

    // EndBatch without BeginBatch changes nothing: a later batch still holds its workers back.
    overlay.EndBatch();
    // If the stray EndBatch had brought a count down to -1, this would only raise it to 0 and the
    // workers would start at once.
    overlay.BeginBatch();
    Row row(QStringLiteral("m3"), QStringLiteral("hi"));
    auto done = overlay.ApplyAsync(&row);
    QCoreApplication::processEvents();
    // The gate is open, so an empty order means that no call was started.
    EXPECT_TRUE(processor.Order().empty());
    overlay.EndBatch();
    ASSERT_TRUE(WaitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(row.processed, QStringLiteral("T:hi"));
    overlay.WaitForIdle();
}

TEST(MessageProcessingOverlay, StyleIsStoredTrimmedAndReachesShownLines)
{
    MessageProcessingOverlay overlay;
    // A blank colour and a size of 0 change nothing, so the result is false and the size stays at
    // its default of 13.
    EXPECT_FALSE(overlay.TrySetStyle(QStringLiteral("  "), 0.0));
    EXPECT_EQ(overlay.FontSize(), 13.0);
    EXPECT_TRUE(overlay.TrySetStyle(QStringLiteral(" #112233 "), 15.0));
    EXPECT_EQ(overlay.Foreground(), QStringLiteral("#112233"));
    Row shown(QStringLiteral("m1"), QStringLiteral("a"));
    // Set directly, so this row counts as showing a line without any processor; the other row
    // stays empty.
    shown.processed = QStringLiteral("x");
    Row blank(QStringLiteral("m2"), QStringLiteral("b"));
    overlay.ApplyStyleAll({&shown, &blank});
    ASSERT_TRUE(WaitUntil([&] { return shown.fontSize == 15.0; }));
    EXPECT_EQ(shown.foreground, QStringLiteral("#112233"));
    // A row without a line gets no style, so its size keeps the initial 0.
    EXPECT_EQ(blank.fontSize, 0.0);
    overlay.WaitForIdle();
}

// A processor of 20 ms a call over 100 rows: four run at once, newest first, and no pass of the UI
// pump writes more than sixteen rows.
TEST(MessageProcessingOverlay, SlowProcessorOverAHundredRowsKeepsItsBoundsPerPass)
{
    Timeline timeline(100);
    // Guards order, running and peak, which the workers change. The write and pass counters need
    // no lock, as they are changed only on the application's thread.
    std::mutex mutex;
    std::vector<QString> order;
    int running = 0;
    int peak = 0;
    int writes = 0;
    int passWritesPeak = 0;
    int passes = 0;
    // Counts every row write made inside one pass of the pump.
    const auto countWrites = [&] {
        // Histories only grow, so the difference between two totals is the number of writes made
        // in between.
        int total = 0;
        for (auto &row : timeline.rows)
            total += int(row->history.size());
        return total;
    };
    MessageProcessingOverlay overlay(
        [&](const std::function<void()> &pass) {
            // Capturing pass by reference works because the call blocks until the inner function
            // has run.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    const int before = countWrites();
                    pass();
                    const int written = countWrites() - before;
                    passWritesPeak = std::max(passWritesPeak, written);
                    writes += written;
                    ++passes;
                },
                Qt::BlockingQueuedConnection);
        });
    ASSERT_TRUE(overlay.TryEnable([&](const MessageProcessRequest &request, std::stop_token) {
        {
            std::lock_guard lock(mutex);
            order.push_back(request.MessageId);
            peak = std::max(peak, ++running);
        }
        // Slept outside the lock; otherwise the calls would run one after another and the peak
        // would stay at 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard lock(mutex);
            --running;
        }
        return std::optional<QString>(QStringLiteral("T:") + request.Body);
    }));
    overlay.ApplyAll(timeline.Pointers());
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &row : timeline.rows)
            if (row->processed != QStringLiteral("T:") + row->body)
                return false;
        return true;
    }));
    overlay.WaitForIdle();
    // Declared after the overlay, so it is released before the overlay shuts down.
    std::lock_guard lock(mutex);
    EXPECT_EQ(peak, MessageProcessingOverlay::MaxConcurrency);
    // One call for each row, and fatal since the entries are indexed below. With four at once the
    // bound lets call 0 be m96 or newer and call 50 be m46 or newer.
    ASSERT_EQ(order.size(), 100u);
    // Taken newest first. A call records itself only after its row was taken, and up to
    // MaxConcurrency - 1 other takes may lie between, so the i-th call is for one of the i +
    // MaxConcurrency newest rows, however late a worker starts.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_GE(order[i].mid(1).toInt(), 99 - int(i) - (MessageProcessingOverlay::MaxConcurrency - 1))
            << i << " " << order[i].toStdString();
    // Taken newest first: the oldest row is among the last calls.
    EXPECT_NE(std::find(order.end() - 8, order.end(), QStringLiteral("m0")), order.end());
    // With at most sixteen writes in a pass, a hundred rows cannot be done in one.
    EXPECT_GT(passes, 1);
    EXPECT_LE(passWritesPeak, MessageProcessingOverlay::WritesPerFrame);
    // Pending labels and results all went through the passes.
    EXPECT_GE(writes, 100);
}
