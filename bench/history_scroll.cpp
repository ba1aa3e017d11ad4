// Scrolling up a chat of 100 000 messages kept in a real encrypted message store by 2 000 messages,
// a page of 50 at a time, in a desktop view under the offscreen platform. Per page, timed from the
// store's answer to the page shown: the older rows bound, the list published, the history rebuilt
// with the reader's row kept in place, laid out and painted; against the store's read of the same
// page alone (the baseline), in one run. The store reads the newest messages by count, so the read of
// a page up is the read of everything shown plus that page.
// Beside it, the same page put above 2 000 rows shown (a rebuild to 2 000 rows before each, untimed),
// against the store's read of it. Goal: at most 16 ms from the answer to the page painted.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "bench/QuietHost.h"
#include "bench/WidgetBenchMain.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "tests/client/endtoend/FacadeInstance.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using Quelvan::Benchmarks::QuietHost;
using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

constexpr int ChatSize = 100'000;
constexpr int Page = 50;
constexpr int ScrollBy = 2'000;
constexpr qint64 Newest = 1'773'818'400'000;
const QString Chat = QStringLiteral("5e1c0a2b-0000-4000-8000-000000000042");

ChatMessage message(int i)
{
    ChatMessage m;
    m.Id = QStringLiteral("m-%1").arg(i);
    m.ConversationId = Chat;
    m.IsOutgoing = i % 3 == 0;
    m.SenderServiceId = m.IsOutgoing ? QStringLiteral("aci-self") : Chat;
    m.Body = QStringLiteral("Message %1: shall we meet at the station around %2 o'clock?").arg(i).arg(i % 24);
    m.SentAtMs = Newest - qint64(ChatSize - i) * 60'000;
    m.ReceivedAtMs = m.SentAtMs + 5;
    m.Status = m.IsOutgoing ? MessageStatus::Delivered : MessageStatus::Read;
    return m;
}

// The view with each history rebuild counted.
class CountingView : public RovoziAppView {
public:
    using RovoziAppView::RovoziAppView;
    int Rebuilds = 0;
    void DisplayConversationHistory() override
    {
        RovoziAppView::DisplayConversationHistory();
        ++Rebuilds;
    }
};

struct World {
    QTemporaryDir dir;
    std::unique_ptr<FacadeInstance> instance;
    std::unique_ptr<MainViewModel> vm;
    QuietHost host;
    std::unique_ptr<CountingView> view;
    // The rows shown now, oldest first.
    QList<MainViewModel::MessageRow> shown;

    World()
    {
        // No server is reached: without an account the facade only opens its store.
        instance = std::make_unique<FacadeInstance>(dir.path(), QStringLiteral("http://127.0.0.1:9/"));
        QCoro::waitFor(instance->client->ConnectAsync());
        Conversation c;
        c.Id = Chat;
        c.ServiceId = Chat;
        c.Title = QStringLiteral("Bench peer");
        c.LastMessageAtMs = Newest;
        QCoro::waitFor(instance->store->UpsertConversationAsync(c));
        QList<ChatMessage> batch;
        for (int i = 0; i < ChatSize; ++i) {
            batch << message(i);
            if (batch.size() == 5'000) {
                QCoro::waitFor(instance->store->ImportMessagesAsync(batch));
                batch.clear();
            }
        }
        std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> client(instance->client.get(),
                                                                                  [](auto *) {});
        vm = std::make_unique<MainViewModel>(client);
        vm->SetClock([] { return Newest; });
        Quelvan::Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        vm->ApplyAccount(status);
        QCoro::waitFor(vm->RefreshConversationsAsync(std::nullopt));
        vm->setSelectedConversation(vm->Conversations().first().get());
        QCoro::waitFor(vm->LoadMessagesAsync(vm->SelectedConversation()));
        view = std::make_unique<CountingView>(vm.get(), &host);
        view->resize(1100, 720);
        view->show();
        settle();
        shown = *vm->Messages();
    }
    ~World()
    {
        view->DisposeView();
        view.reset();
        vm.reset();
        QCoro::waitFor(instance->client->DisposeAsync());
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Back to the newest page, untimed.
    void reset()
    {
        shown = shown.mid(shown.size() - Page);
        vm->setMessages(MainViewModel::CopyMessages(shown));
        settle();
    }

    // The newest `count` rows shown, from a rebuild (as a chat opened), untimed.
    void showNewest(qsizetype count)
    {
        const QList<ChatMessage> answer = QCoro::waitFor(instance->store->GetMessagesAsync(Chat, qint32(count)));
        QList<MainViewModel::MessageRow> rows;
        rows.reserve(answer.size());
        for (const ChatMessage &m : answer)
            rows << vm->BindMessage(m, &answer, true);
        shown = rows;
        const int before = view->Rebuilds;
        vm->setMessages(MainViewModel::CopyMessages(shown));
        while (view->Rebuilds == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }

    // The reader at the top of what is shown asks for the page above it.
    QList<ChatMessage> readPageAbove() const
    {
        return QCoro::waitFor(instance->store->GetMessagesAsync(Chat, qint32(shown.size() + Page)));
    }

    // From the store's answer to the page shown.
    void showPageAbove(const QList<ChatMessage> &answer)
    {
        auto *history = view->HistoryDocument();
        history->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        const qsizetype older = answer.size() - shown.size();
        QList<MainViewModel::MessageRow> rows;
        rows.reserve(answer.size());
        const QList<ChatMessage> olderMessages = answer.mid(0, older);
        for (const ChatMessage &m : olderMessages)
            rows << vm->BindMessage(m, &olderMessages, true);
        rows << shown;
        shown = rows;
        const int before = view->Rebuilds;
        vm->setMessages(MainViewModel::CopyMessages(shown));
        while (view->Rebuilds == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (QWidget *content = history->widget(); content && content->layout())
            content->layout()->activate();
        history->viewport()->repaint();
    }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_ScrollUpAPageShown(benchmark::State &state)
{
    World &world = TheWorld();
    world.reset();
    for (auto _ : state) {
        state.PauseTiming();
        if (world.shown.size() >= Page + ScrollBy)
            world.reset();
        const QList<ChatMessage> answer = world.readPageAbove();
        state.ResumeTiming();
        world.showPageAbove(answer);
    }
    if (world.view->HistoryDocument()->Rows().size() < Page)
        state.SkipWithError("the history does not show the rows");
}
BENCHMARK(BM_ScrollUpAPageShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ScrollBy / Page);

void BM_PageAbove2000Shown(benchmark::State &state)
{
    World &world = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.showNewest(ScrollBy);
        const QList<ChatMessage> answer = world.readPageAbove();
        state.ResumeTiming();
        world.showPageAbove(answer);
    }
    if (world.view->HistoryDocument()->Rows().size() != ScrollBy + Page)
        state.SkipWithError("the history does not show the rows");
    world.reset();
}
BENCHMARK(BM_PageAbove2000Shown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StorePageReadAt2000(benchmark::State &state)
{
    World &world = TheWorld();
    qsizetype read = 0;
    for (auto _ : state) {
        const QList<ChatMessage> page = QCoro::waitFor(world.instance->store->GetMessagesAsync(Chat, ScrollBy + Page));
        read = page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    if (read != ScrollBy + Page)
        state.SkipWithError("the store did not read the page");
}
BENCHMARK(BM_StorePageReadAt2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StorePageRead(benchmark::State &state)
{
    World &world = TheWorld();
    qint32 shownCount = Page;
    qsizetype read = 0;
    for (auto _ : state) {
        if (shownCount >= Page + ScrollBy)
            shownCount = Page;
        const QList<ChatMessage> page = QCoro::waitFor(world.instance->store->GetMessagesAsync(Chat, shownCount + Page));
        read = page.size();
        shownCount += Page;
        benchmark::DoNotOptimize(page.constData());
    }
    if (read < Page)
        state.SkipWithError("the store did not read the page");
}
BENCHMARK(BM_StorePageRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ScrollBy / Page);

} // namespace

int main(int argc, char **argv)
{
    return Quelvan::Benchmarks::RunWidgetBenchmarks(argc, argv, [] { theWorld.reset(); });
}
