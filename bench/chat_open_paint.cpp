// Opening a chat of 10 000 messages kept in a real encrypted message store, in the desktop view
// under the offscreen platform: from the click on its row in the chat list (the selection the click
// makes) to the first paint of the history that shows its newest page, the window painted; against
// the store's read of the same page (the baseline), in one run. Between two openings the view shows
// another chat (untimed). Goal: under 100 ms.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "bench/QuietHost.h"
#include "bench/WidgetBenchMain.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "tests/client/endtoend/FacadeInstance.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using Quelvan::Benchmarks::QuietHost;
using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

constexpr int ChatSize = 10'000;
constexpr int OtherSize = 20;
constexpr qint64 Newest = 1'773'818'400'000;
const QString Big = QStringLiteral("5e1c0a2b-0000-4000-8000-000000000042");
const QString Other = QStringLiteral("5e1c0a2b-0000-4000-8000-000000000043");

ChatMessage message(const QString &chat, int i, int size)
{
    ChatMessage m;
    m.Id = QStringLiteral("%1-%2").arg(chat).arg(i);
    m.ConversationId = chat;
    m.IsOutgoing = i % 3 == 0;
    m.SenderServiceId = m.IsOutgoing ? QStringLiteral("aci-self") : chat;
    m.Body = QStringLiteral("Message %1: shall we meet at the station around %2 o'clock?").arg(i).arg(i % 24);
    m.SentAtMs = Newest - qint64(size - i) * 600'000 - (chat == Other ? 1 : 0);
    m.ReceivedAtMs = m.SentAtMs + 5;
    // Read already: opening the chat marks nothing and sends no receipt over the network.
    m.Status = m.IsOutgoing ? MessageStatus::Delivered : MessageStatus::Read;
    if (i % 7 == 0)
        m.Reactions = {{QStringLiteral("👍"), chat, false}};
    return m;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<FacadeInstance> instance;
    std::unique_ptr<MainViewModel> vm;
    QuietHost host;
    std::unique_ptr<RovoziAppView> view;

    World()
    {
        // No server is reached: without an account the facade only opens its store.
        instance = std::make_unique<FacadeInstance>(dir.path(), QStringLiteral("http://127.0.0.1:9/"));
        QCoro::waitFor(instance->client->ConnectAsync());
        for (const auto &[id, size] : {std::pair{Big, ChatSize}, std::pair{Other, OtherSize}}) {
            Conversation c;
            c.Id = id;
            c.ServiceId = id;
            c.Title = id == Big ? QStringLiteral("Bench peer") : QStringLiteral("Other peer");
            c.LastMessageAtMs = Newest - (id == Other ? 1 : 0);
            QCoro::waitFor(instance->store->UpsertConversationAsync(c));
            QList<ChatMessage> all;
            for (int i = 0; i < size; ++i)
                all << message(id, i, size);
            for (qsizetype from = 0; from < all.size(); from += 2'000)
                QCoro::waitFor(instance->store->ImportMessagesAsync(all.mid(from, 2'000)));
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
        view = std::make_unique<RovoziAppView>(vm.get(), &host);
        view->resize(1100, 720);
        view->show();
        open(Other);
    }
    ~World()
    {
        view->DisposeView();
        view.reset();
        vm.reset();
        QCoro::waitFor(instance->client->DisposeAsync());
    }

    Quelvan::Controls::ViewModels::ConversationItemViewModel *row(const QString &id) const
    {
        for (const auto &c : vm->Conversations())
            if (c->Id() == id)
                return c.get();
        return nullptr;
    }

    // Whether the history shows the chat's newest page.
    bool showsNewest(const QString &id) const
    {
        const auto messages = vm->Messages();
        auto *history = view->HistoryDocument();
        const qsizetype page = std::min(MainViewModel::MessagePageSize, id == Big ? ChatSize : OtherSize);
        return messages && messages->size() == page && history && history->Rows().size() == page &&
               vm->SelectedConversationId() == id &&
               messages->last()->Id() == QStringLiteral("%1-%2").arg(id).arg(id == Big ? ChatSize - 1 : OtherSize - 1);
    }

    // The click on the chat's row, the turns of the loop up to its newest page in the history, then
    // the window painted with it.
    void open(const QString &id)
    {
        vm->setSelectedConversation(row(id));
        while (!showsNewest(id))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        view->repaint();
    }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_OpenChatToFirstPaint(benchmark::State &state)
{
    World &world = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.open(Other);
        // What the other chat's opening left for the loop (previews, marks) is done before the click.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
        world.open(Big);
    }
}
BENCHMARK(BM_OpenChatToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StorePageRead(benchmark::State &state)
{
    World &world = TheWorld();
    qsizetype read = 0;
    for (auto _ : state) {
        const QList<ChatMessage> page =
            QCoro::waitFor(world.instance->store->GetMessagesAsync(Big, MainViewModel::MessagePageSize));
        read = page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    if (read != MainViewModel::MessagePageSize)
        state.SkipWithError("the store did not read the page");
}
BENCHMARK(BM_StorePageRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return Quelvan::Benchmarks::RunWidgetBenchmarks(argc, argv, [] { theWorld.reset(); });
}
