// The first paint of the client window: a desktop view over a view model that holds 200
// conversations and an open chat of 50 rows (the fake facade answers both), from its construction to
// its first painted frame under the offscreen platform, against a bare widget tree with as many
// labels as the view model holds rows, one per conversation and per message (the baseline), in one run.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "bench/PaintWatch.h"
#include "bench/QuietHost.h"
#include "bench/WidgetBenchMain.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using Quelvan::Benchmarks::QuietHost;
using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;

namespace {

constexpr int Chats = 200;
constexpr int Rows = 50;
constexpr qint64 Newest = 1'773'818'400'000;

using Quelvan::Benchmarks::PaintWatch;

struct World {
    std::shared_ptr<Quelvan::Testing::FakeSidecarClient> client = std::make_shared<Quelvan::Testing::FakeSidecarClient>();
    std::unique_ptr<MainViewModel> vm;
    QuietHost host;
    int historyRows = 0;

    World()
    {
        QList<Conversation> chats;
        for (int i = 0; i < Chats; ++i) {
            Conversation c;
            c.Id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            c.ServiceId = c.Id;
            c.Title = QStringLiteral("Contact %1").arg(i);
            c.LastMessagePreview = QStringLiteral("See you at the station at %1").arg(i % 24);
            c.LastMessageAtMs = Newest - qint64(i) * 600'000;
            c.UnreadCount = i % 5;
            chats << c;
        }
        QList<ChatMessage> page;
        for (int i = 0; i < Rows; ++i) {
            ChatMessage m;
            m.Id = QStringLiteral("m-%1").arg(i);
            m.ConversationId = chats[0].Id;
            m.IsOutgoing = i % 3 == 0;
            m.SenderServiceId = m.IsOutgoing ? QStringLiteral("aci-self") : chats[0].Id;
            m.Body = QStringLiteral("Message %1: shall we meet at the station around %2 o'clock?").arg(i).arg(i % 24);
            m.SentAtMs = Newest - qint64(Rows - i) * 600'000;
            m.Status = Quelvan::Core::Models::MessageStatus::Read;
            page << m;
        }
        client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        client->AnswerValue(QStringLiteral("GetMessagesAsync"), page);
        vm = std::make_unique<MainViewModel>(client);
        vm->SetClock([] { return Newest; });
        Quelvan::Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        vm->ApplyAccount(status);
        QCoro::waitFor(vm->RefreshConversationsAsync(std::nullopt));
        vm->setSelectedConversation(vm->Conversations().first().get());
        QCoro::waitFor(vm->LoadMessagesAsync(vm->SelectedConversation()));
        QCoreApplication::processEvents();
        std::unique_ptr<RovoziAppView> view = showView();
        historyRows = int(view->HistoryDocument()->Rows().size());
    }

    // Builds the view and runs the UI loop until its first frame was painted.
    std::unique_ptr<RovoziAppView> showView()
    {
        auto view = std::make_unique<RovoziAppView>(vm.get(), &host);
        PaintWatch watch;
        view->installEventFilter(&watch);
        view->resize(1100, 720);
        view->show();
        QElapsedTimer limit;
        limit.start();
        while ((watch.Paints == 0 || view->ChatScreen()->isHidden()) && limit.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        view->removeEventFilter(&watch);
        return view;
    }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_ViewFirstPaint(benchmark::State &state)
{
    World &world = TheWorld();
    if (world.vm->Messages()->size() != Rows || world.vm->Conversations().size() != Chats ||
        world.historyRows != Rows)
        state.SkipWithError("the view does not show the chats and the open chat");
    for (auto _ : state) {
        std::unique_ptr<RovoziAppView> view = world.showView();
        state.PauseTiming();
        view->DisposeView();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLabelsFirstPaint(benchmark::State &state)
{
    TheWorld();
    const int labels = Chats + Rows;
    for (auto _ : state) {
        auto root = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(root.get());
        for (int i = 0; i < labels; ++i)
            layout->addWidget(new QLabel(QStringLiteral("Label %1 of the bare tree").arg(i)));
        PaintWatch watch;
        root->installEventFilter(&watch);
        root->resize(1100, 720);
        root->show();
        while (watch.Paints == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        root->removeEventFilter(&watch);
        state.PauseTiming();
        root.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["labels"] = labels;
}
BENCHMARK(BM_BareLabelsFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return Quelvan::Benchmarks::RunWidgetBenchmarks(argc, argv, [] { theWorld.reset(); });
}
