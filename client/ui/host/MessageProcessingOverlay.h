#pragma once
// Hands every shown message row to the host's processor (the translator) and writes its answer into
// the row's processed line. At most four calls run at once, newest rows first; results reach the
// rows on the UI thread in passes of at most sixteen writes; an invalidation drops older work.

#include "client/ui/host/MessageProcessRequest.h"

#include <QAtomicInt>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace Quelvan::Controls::Host {

class MessageProcessingOverlay {
public:
    // Runs on a pool thread and may block; an empty answer or a throw leaves the line empty.
    using Processor = std::function<std::optional<QString>(const MessageProcessRequest &, std::stop_token)>;
    using PostToUi = std::function<void(const std::function<void()> &)>;
    using YieldFrame = std::function<void()>;
    using CurrentUserId = std::function<std::optional<QString>()>;

    static inline const QString PendingText = QStringLiteral("翻译中");
    static constexpr double DefaultFontSize = 13.0;
    static constexpr int MaxConcurrency = 4;
    static constexpr int WritesPerFrame = 16;

    // Each function may be empty: then rows are written through the application's loop (inline on
    // the UI thread), passes are 1 ms apart and requests carry no user id. Without a pool the
    // processor calls run on the overlay's own pool of MaxConcurrency threads, so that slow
    // translations never hold up the process's shared pool.
    explicit MessageProcessingOverlay(PostToUi postToUi = {}, YieldFrame yieldFrame = {},
                                      CurrentUserId currentUserId = {}, QThreadPool *pool = nullptr);
    ~MessageProcessingOverlay();

    bool IsEnabled() const;
    QString Foreground() const;
    double FontSize() const { return m_fontSize; }
    // The colour used when the host set none.
    void SetThemeForeground(const QString &colour) { m_themeForeground = colour; }

    bool TrySetStyle(const std::optional<QString> &foreground, std::optional<double> fontSize);
    void ApplyStyle(ProcessedMessageRow *message) const;
    void ApplyStyleAll(const std::vector<ProcessedMessageRow *> &messages);
    bool TryEnable(Processor processor);
    bool TryDisable();
    void CancelInFlight();
    void BeginBatch();
    void EndBatch();
    void ClearAll(const std::vector<ProcessedMessageRow *> &messages);
    void ApplyAll(const std::vector<ProcessedMessageRow *> &messages);
    QFuture<void> ApplyAsync(ProcessedMessageRow *message);

    // Workers and pumps still running (for an orderly shutdown and for tests). The wait turns the
    // UI thread's events in a nested loop; a coroutine on the UI thread awaits HasRunningWork()
    // turning false instead.
    void WaitForIdle();
    bool HasRunningWork() const { return m_tasks.load() > 0; }
    // Nothing is queued or running: no row handed in is pointed at any more.
    bool IsIdle() const;

private:
    struct Done {
        QPromise<void> promise;
        std::atomic<bool> completed = false;
        Done() { promise.start(); }
        void Complete()
        {
            if (!completed.exchange(true))
                promise.finish();
        }
    };
    using DonePtr = std::shared_ptr<Done>;
    struct WorkItem {
        ProcessedMessageRow *Message;
        MessageProcessRequest Request;
        Processor Proc;
        std::stop_token Token;
        int Generation;
        DonePtr Finished;
    };
    using WorkPtr = std::shared_ptr<WorkItem>;
    enum class UiKind { Result = 0, Clear = 1, Style = 2, Pending = 3 };
    struct UiOp {
        UiKind Kind;
        int Generation;
        ProcessedMessageRow *Message;
        QString MessageId;
        QString Body;
        std::optional<QString> Text;
        DonePtr Finished;
    };

    WorkPtr TryCreateLocked(ProcessedMessageRow *message);
    void InvalidateLocked();
    void PaintPending(ProcessedMessageRow *message) const;
    void KickWorkers();
    void RunWorker(const WorkPtr &item);
    void KickPump();
    void RunPump();
    bool Drain();
    bool ShouldApplyLocked(const UiOp &op) const;
    void ApplyOp(const UiOp &op);
    static UiOp MakeResult(const WorkItem &item, std::optional<QString> text);
    static UiOp MakePending(const WorkItem &item);
    static UiOp MakeRowOp(UiKind kind, int generation, ProcessedMessageRow *message);

    PostToUi m_postToUi;
    YieldFrame m_yieldFrame;
    CurrentUserId m_currentUserId;
    QThreadPool m_ownPool;
    QThreadPool *m_pool;
    // The pump has a thread of its own so that blocked processor calls never hold results back.
    QThreadPool m_pumpPool;
    mutable std::mutex m_gate;
    std::list<WorkPtr> m_wait;
    std::vector<UiOp> m_results;
    std::vector<UiOp> m_clears;
    std::vector<UiOp> m_styles;
    std::vector<UiOp> m_pendings;
    Processor m_processor;
    std::unique_ptr<std::stop_source> m_cts;
    QString m_foreground;
    QString m_themeForeground = QStringLiteral("#6B7A90");
    double m_fontSize = DefaultFontSize;
    int m_generation = 0;
    int m_running = 0;
    int m_batchDepth = 0;
    QAtomicInt m_pumpScheduled = 0;
    std::atomic<int> m_tasks = 0;
};

} // namespace Quelvan::Controls::Host
