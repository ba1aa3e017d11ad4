// Opening a chat of 10 000 messages kept in a real encrypted message store: the facade's
// GetMessagesAsync on its own thread, then the view model binds the newest 50 rows, places the day
// headers and the divider and publishes the page (timed up to the scroll to the newest row), against
// the store's own read of the same page (the baseline), in one run. Goal: the view-model side adds at
// most one 16 ms frame to the read.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "client/ui/viewmodels/MainViewModel.h"
#include "tests/client/endtoend/FacadeInstance.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

constexpr int ChatSize = 10'000;
constexpr qint64 Newest = 1'773'818'400'000;
const QString Chat = QStringLiteral("5e1c0a2b-0000-4000-8000-000000000042");

ChatMessage message(int i)
{
    ChatMessage m;
    m.Id = QStringLiteral("m-%1").arg(i);
    m.ConversationId = Chat;
    m.IsOutgoing = i % 3 == 0;
    m.SenderServiceId = m.IsOutgoing ? QStringLiteral("aci-self") : Chat;
    m.Body = QStringLiteral("Message %1: shall we meet at the station around %2 o'clock? https://example.org/p%1")
                 .arg(i)
                 .arg(i % 24);
    m.SentAtMs = Newest - qint64(ChatSize - i) * 600'000;
    m.ReceivedAtMs = m.SentAtMs + 5;
    // Read already: opening the chat marks nothing and sends no receipt over the network.
    m.Status = m.IsOutgoing ? MessageStatus::Delivered : MessageStatus::Read;
    if (i % 10 == 0) {
        Quelvan::Core::Models::AttachmentInfo a;
        a.FileName = QStringLiteral("photo%1.jpg").arg(i);
        a.ContentType = QStringLiteral("image/jpeg");
        a.LocalPath = QStringLiteral("/nonexistent/photo%1.jpg").arg(i);
        a.Size = 120'000;
        m.Attachments = {a};
    }
    if (i % 7 == 0)
        m.Reactions = {{QStringLiteral("👍"), Chat, false}};
    return m;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<FacadeInstance> instance;
    std::unique_ptr<MainViewModel> vm;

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
        QList<ChatMessage> all;
        for (int i = 0; i < ChatSize; ++i)
            all << message(i);
        for (qsizetype from = 0; from < all.size(); from += 2'000)
            QCoro::waitFor(instance->store->ImportMessagesAsync(all.mid(from, 2'000)));

        // The view model does not own the facade here; it goes first.
        std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> client(instance->client.get(),
                                                                                  [](auto *) {});
        vm = std::make_unique<MainViewModel>(client);
        vm->SetClock([] { return Newest; });
        vm->SetUiPost([](std::function<void()> step) { step(); });
        Quelvan::Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        vm->ApplyAccount(status);
        QCoro::waitFor(vm->RefreshConversationsAsync(std::nullopt));
        vm->setSelectedConversation(vm->Conversations().first().get());
        QCoro::waitFor(vm->LoadMessagesAsync(vm->SelectedConversation()));
    }
    ~World()
    {
        vm.reset();
        QCoro::waitFor(instance->client->DisposeAsync());
    }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_OpenChatThroughTheViewModel(benchmark::State &state)
{
    World &world = TheWorld();
    MainViewModel &vm = *world.vm;
    for (auto _ : state) {
        // Timed until the page is shown and scrolled to; the read receipt and the previews after it are not.
        QEventLoop shown;
        const auto watch =
            QObject::connect(&vm, &Corvanti::ObservableObject::PropertyChanged, &shown, [&shown](const QString &name) {
                if (name == QLatin1String("ChatScrollToEndVersion"))
                    shown.quit();
            });
        auto loading = vm.LoadMessagesAsync(vm.SelectedConversation());
        shown.exec();
        QObject::disconnect(watch);
        state.PauseTiming();
        QCoro::waitFor(std::move(loading));
        state.ResumeTiming();
    }
    if (vm.Messages()->size() != MainViewModel::MessagePageSize)
        state.SkipWithError("the load did not publish the page");
}
BENCHMARK(BM_OpenChatThroughTheViewModel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StorePageRead(benchmark::State &state)
{
    World &world = TheWorld();
    qsizetype read = 0;
    for (auto _ : state) {
        const QList<ChatMessage> page = QCoro::waitFor(world.instance->store->GetMessagesAsync(Chat, 50));
        read = page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    if (read != 50)
        state.SkipWithError("the store did not read the page");
}
BENCHMARK(BM_StorePageRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    theWorld.reset();
    benchmark::Shutdown();
    return 0;
}
