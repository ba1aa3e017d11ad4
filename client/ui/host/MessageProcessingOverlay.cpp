#include "client/ui/host/MessageProcessingOverlay.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace Quelvan::Controls::Host {

namespace {

void RunOnUi(const std::function<void()> &action)
{
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        action();
        return;
    }
    QMetaObject::invokeMethod(app, action, Qt::BlockingQueuedConnection);
}

// The pause between pump passes: a 1 ms timer on the pump's own thread, so the UI thread gets
// its turn between passes.
void WaitOneFrame()
{
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QFuture<void> CompletedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

MessageProcessingOverlay::MessageProcessingOverlay(PostToUi postToUi, YieldFrame yieldFrame,
                                                   CurrentUserId currentUserId, QThreadPool *pool)
    : m_postToUi(postToUi ? std::move(postToUi) : PostToUi(RunOnUi)),
      m_yieldFrame(yieldFrame ? std::move(yieldFrame) : YieldFrame(WaitOneFrame)),
      m_currentUserId(currentUserId ? std::move(currentUserId)
                                    : CurrentUserId([] { return std::optional<QString>(); })),
      m_pool(pool ? pool : &m_ownPool)
{
    m_ownPool.setMaxThreadCount(MaxConcurrency);
    m_pumpPool.setMaxThreadCount(1);
}

MessageProcessingOverlay::~MessageProcessingOverlay()
{
    TryDisable();
    WaitForIdle();
}

void MessageProcessingOverlay::WaitForIdle()
{
    // Workers and pumps post to the UI thread; keep it turning while they finish.
    auto *app = QCoreApplication::instance();
    const bool onUi = app && QThread::currentThread() == app->thread();
    while (m_tasks.load() > 0) {
        if (onUi)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool MessageProcessingOverlay::IsIdle() const
{
    std::lock_guard lock(m_gate);
    return m_tasks.load() == 0 && m_wait.empty() && m_results.empty() && m_clears.empty() && m_styles.empty() &&
           m_pendings.empty();
}

bool MessageProcessingOverlay::IsEnabled() const
{
    std::lock_guard lock(m_gate);
    return bool(m_processor);
}

QString MessageProcessingOverlay::Foreground() const
{
    return m_foreground.trimmed().isEmpty() ? m_themeForeground : m_foreground;
}

bool MessageProcessingOverlay::TrySetStyle(const std::optional<QString> &foreground, std::optional<double> fontSize)
{
    bool stored = false;
    if (foreground && !foreground->trimmed().isEmpty()) {
        m_foreground = foreground->trimmed();
        stored = true;
    }
    if (fontSize && *fontSize > 0) {
        m_fontSize = *fontSize;
        stored = true;
    }
    return stored;
}

void MessageProcessingOverlay::ApplyStyle(ProcessedMessageRow *message) const
{
    if (message)
        message->SetProcessedStyle(Foreground(), m_fontSize);
}

void MessageProcessingOverlay::ApplyStyleAll(const std::vector<ProcessedMessageRow *> &messages)
{
    {
        std::lock_guard lock(m_gate);
        for (auto *row : messages)
            if (row && !row->ProcessedText().isEmpty())
                m_styles.push_back(MakeRowOp(UiKind::Style, m_generation, row));
    }
    KickPump();
}

bool MessageProcessingOverlay::TryEnable(Processor processor)
{
    if (!processor)
        return false;
    std::lock_guard lock(m_gate);
    InvalidateLocked();
    m_processor = std::move(processor);
    m_cts = std::make_unique<std::stop_source>();
    return true;
}

bool MessageProcessingOverlay::TryDisable()
{
    std::lock_guard lock(m_gate);
    if (!m_processor)
        return false;
    m_processor = nullptr;
    InvalidateLocked();
    return true;
}

void MessageProcessingOverlay::CancelInFlight()
{
    std::lock_guard lock(m_gate);
    InvalidateLocked();
    if (m_processor)
        m_cts = std::make_unique<std::stop_source>();
}

void MessageProcessingOverlay::BeginBatch()
{
    std::lock_guard lock(m_gate);
    ++m_batchDepth;
}

void MessageProcessingOverlay::EndBatch()
{
    bool start = false;
    {
        std::lock_guard lock(m_gate);
        if (m_batchDepth == 0)
            return;
        start = --m_batchDepth == 0;
    }
    if (start)
        KickWorkers();
}

void MessageProcessingOverlay::ClearAll(const std::vector<ProcessedMessageRow *> &messages)
{
    {
        std::lock_guard lock(m_gate);
        for (auto *row : messages)
            if (row && !row->ProcessedText().isEmpty())
                m_clears.push_back(MakeRowOp(UiKind::Clear, m_generation, row));
    }
    KickPump();
}

void MessageProcessingOverlay::ApplyAll(const std::vector<ProcessedMessageRow *> &messages)
{
    bool batchOpen = false;
    {
        std::lock_guard lock(m_gate);
        for (auto *row : messages) {
            auto item = TryCreateLocked(row);
            if (!item)
                continue;
            m_wait.push_front(item);
            m_pendings.insert(m_pendings.begin(), MakePending(*item));
        }
        batchOpen = m_batchDepth > 0;
    }
    if (!batchOpen)
        KickWorkers();
    KickPump();
}

QFuture<void> MessageProcessingOverlay::ApplyAsync(ProcessedMessageRow *message)
{
    WorkPtr item;
    {
        std::lock_guard lock(m_gate);
        item = TryCreateLocked(message);
    }
    if (!item)
        return CompletedFuture();
    PaintPending(message);
    bool start = false;
    bool stale = false;
    {
        std::lock_guard lock(m_gate);
        if (item->Generation == m_generation && m_processor) {
            m_wait.push_front(item);
            start = m_batchDepth == 0;
        } else {
            item->Finished->Complete();
            stale = true;
        }
    }
    if (stale) {
        if (message->ProcessedText() == PendingText && message->Body() == item->Request.Body)
            message->SetProcessedText(QString());
    } else if (start) {
        KickWorkers();
    }
    return item->Finished->promise.future();
}

MessageProcessingOverlay::WorkPtr MessageProcessingOverlay::TryCreateLocked(ProcessedMessageRow *message)
{
    if (!message || !m_processor || !m_cts || message->IsDeleted() || !message->HasVisibleBody())
        return nullptr;
    MessageProcessRequest request{message->Id(),         message->ConversationId(), message->Body(),
                                  message->IsOutgoing(), message->IsGroup(),        message->EditedAtMs(),
                                  m_currentUserId()};
    return std::make_shared<WorkItem>(WorkItem{message, std::move(request), m_processor, m_cts->get_token(),
                                               m_generation, std::make_shared<Done>()});
}

void MessageProcessingOverlay::InvalidateLocked()
{
    ++m_generation;
    if (auto cts = std::move(m_cts))
        cts->request_stop();
    for (auto &item : m_wait)
        item->Finished->Complete();
    m_wait.clear();
    for (auto *list : {&m_results, &m_clears, &m_styles, &m_pendings}) {
        for (auto &op : *list)
            if (op.Finished)
                op.Finished->Complete();
        list->clear();
    }
}

void MessageProcessingOverlay::PaintPending(ProcessedMessageRow *message) const
{
    message->SetProcessedText(PendingText.trimmed());
    ApplyStyle(message);
}

void MessageProcessingOverlay::KickWorkers()
{
    std::vector<WorkPtr> collected;
    {
        std::lock_guard lock(m_gate);
        if (m_batchDepth > 0)
            return;
        while (m_running < MaxConcurrency && !m_wait.empty()) {
            auto item = m_wait.front();
            m_wait.pop_front();
            if (item->Generation == m_generation && !item->Token.stop_requested()) {
                ++m_running;
                collected.push_back(std::move(item));
            } else {
                item->Finished->Complete();
            }
        }
        m_tasks += int(collected.size());
    }
    for (auto &item : collected)
        m_pool->start([this, item] { RunWorker(item); });
}

void MessageProcessingOverlay::RunWorker(const WorkPtr &item)
{
    std::optional<QString> text;
    bool cancelled = item->Token.stop_requested();
    if (!cancelled) {
        try {
            text = item->Proc(item->Request, item->Token);
        } catch (...) {
            text.reset();
        }
    }
    if (cancelled) {
        item->Finished->Complete();
    } else {
        bool enqueued = false;
        {
            // Every invalidation moves the generation on, so this one test under the lock also
            // covers a stop requested while the call ran. A stale answer must not reach the queue:
            // it would take the newer pending mark of the same row with it.
            std::lock_guard lock(m_gate);
            if (item->Generation == m_generation && m_processor) {
                std::erase_if(m_pendings, [&](const UiOp &op) { return op.Message == item->Message; });
                m_results.push_back(MakeResult(*item, std::move(text)));
                enqueued = true;
            }
        }
        if (enqueued)
            KickPump();
        else
            item->Finished->Complete();
    }
    {
        std::lock_guard lock(m_gate);
        --m_running;
    }
    KickWorkers();
    --m_tasks;
}

void MessageProcessingOverlay::KickPump()
{
    if (!m_pumpScheduled.testAndSetOrdered(0, 1))
        return;
    ++m_tasks;
    m_pumpPool.start([this] { RunPump(); });
}

void MessageProcessingOverlay::RunPump()
{
    try {
        for (;;) {
            bool more = false;
            m_postToUi([&] { more = Drain(); });
            if (!more)
                break;
            m_yieldFrame();
        }
    } catch (...) {
    }
    m_pumpScheduled.storeRelease(0);
    bool left = false;
    {
        std::lock_guard lock(m_gate);
        left = !m_results.empty() || !m_clears.empty() || !m_styles.empty() || !m_pendings.empty();
    }
    if (left)
        KickPump();
    --m_tasks;
}

bool MessageProcessingOverlay::ShouldApplyLocked(const UiOp &op) const
{
    if (op.Generation != m_generation)
        return false;
    switch (op.Kind) {
    case UiKind::Result:
        return op.Message->Id() == op.MessageId && op.Message->Body() == op.Body;
    case UiKind::Clear:
    case UiKind::Style:
        return !op.Message->ProcessedText().isEmpty();
    case UiKind::Pending:
        return op.Message->Id() == op.MessageId && op.Message->Body() == op.Body &&
               std::none_of(m_results.begin(), m_results.end(),
                            [&](const UiOp &r) { return r.Message == op.Message; }) &&
               op.Message->ProcessedText().isEmpty();
    }
    return false;
}

bool MessageProcessingOverlay::Drain()
{
    std::vector<UiOp> taken;
    bool more = false;
    {
        std::lock_guard lock(m_gate);
        while (int(taken.size()) < WritesPerFrame) {
            std::vector<UiOp> *list = nullptr;
            for (auto *candidate : {&m_results, &m_clears, &m_styles, &m_pendings})
                if (!candidate->empty()) {
                    list = candidate;
                    break;
                }
            if (!list)
                break;
            UiOp op = std::move(list->front());
            list->erase(list->begin());
            if (ShouldApplyLocked(op))
                taken.push_back(std::move(op));
            else if (op.Finished)
                op.Finished->Complete();
        }
        more = !m_results.empty() || !m_clears.empty() || !m_styles.empty() || !m_pendings.empty();
    }
    for (const auto &op : taken)
        ApplyOp(op);
    return more;
}

void MessageProcessingOverlay::ApplyOp(const UiOp &op)
{
    int generation;
    {
        std::lock_guard lock(m_gate);
        generation = m_generation;
    }
    if (op.Generation != generation) {
        if (op.Finished)
            op.Finished->Complete();
        return;
    }
    switch (op.Kind) {
    case UiKind::Result:
        if (!op.Text || op.Text->trimmed().isEmpty()) {
            op.Message->SetProcessedText(QString());
        } else {
            op.Message->SetProcessedText(op.Text->trimmed());
            ApplyStyle(op.Message);
        }
        break;
    case UiKind::Clear:
        op.Message->SetProcessedText(QString());
        break;
    case UiKind::Style:
        ApplyStyle(op.Message);
        break;
    case UiKind::Pending:
        PaintPending(op.Message);
        break;
    }
    if (op.Finished)
        op.Finished->Complete();
}

MessageProcessingOverlay::UiOp MessageProcessingOverlay::MakeResult(const WorkItem &item, std::optional<QString> text)
{
    return UiOp{UiKind::Result, item.Generation, item.Message, item.Request.MessageId, item.Request.Body,
                std::move(text), item.Finished};
}

MessageProcessingOverlay::UiOp MessageProcessingOverlay::MakePending(const WorkItem &item)
{
    return UiOp{UiKind::Pending, item.Generation, item.Message, item.Request.MessageId, item.Request.Body,
                std::nullopt, nullptr};
}

MessageProcessingOverlay::UiOp MessageProcessingOverlay::MakeRowOp(UiKind kind, int generation,
                                                                 ProcessedMessageRow *message)
{
    return UiOp{kind, generation, message, message->Id(), message->Body(), std::nullopt, nullptr};
}

} // namespace Quelvan::Controls::Host
