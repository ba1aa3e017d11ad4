// The emoji picker's grid rebuilt for its largest category (one cell per entry, swapped into the
// popup), as the view does at every change of the list, against creating as many bare QLabels with
// the same texts under one parent (the baseline), in one run. The picker's refresh should stay well
// inside a 16 ms frame. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare medians (bench/ratios.py).
#include "bench/QuietHost.h"
#include "bench/WidgetBenchMain.h"
#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <memory>

using Quelvan::Benchmarks::QuietHost;
using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::Rendering::Emoji::EmojiCatalog;
using Quelvan::Controls::ViewModels::MainViewModel;

namespace {

int LargestCategory()
{
    const auto &categories = EmojiCatalog::Categories();
    int largest = 0;
    for (int i = 1; i < categories.size(); ++i)
        if (categories[i].Items.size() > categories[largest].Items.size())
            largest = i;
    return largest;
}

struct World {
    std::shared_ptr<Quelvan::Testing::FakeSidecarClient> client = std::make_shared<Quelvan::Testing::FakeSidecarClient>();
    std::unique_ptr<MainViewModel> vm = std::make_unique<MainViewModel>(client);
    QuietHost host;
    std::unique_ptr<RovoziAppView> view;
    int items = 0;

    World()
    {
        vm->SelectEmojiCategory(LargestCategory());
        items = int(vm->VisibleEmojiItems().size());
        view = std::make_unique<RovoziAppView>(vm.get(), &host);
        view->resize(1100, 720);
        QCoreApplication::processEvents();
    }
    int Cells() const
    {
        QWidget *grid = view->EmojiPopup() ? view->EmojiPopup()->findChild<QWidget *>(QStringLiteral("EmojiGrid")) : nullptr;
        return grid ? int(grid->findChildren<QAbstractButton *>().size()) : 0;
    }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_EmojiGridRefresh(benchmark::State &state)
{
    World &world = TheWorld();
    world.view->RefreshEmojiGrid();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (world.items < 200 || world.Cells() != world.items)
        state.SkipWithError("the grid does not show the largest category");
    for (auto _ : state) {
        world.view->RefreshEmojiGrid();
        state.PauseTiming();
        // The grid it replaced goes at the next turn of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["cells"] = world.items;
}
BENCHMARK(BM_EmojiGridRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLabels(benchmark::State &state)
{
    World &world = TheWorld();
    const auto items = world.vm->VisibleEmojiItems();
    for (auto _ : state) {
        auto parent = std::make_unique<QWidget>();
        for (const auto &item : items)
            new QLabel(item.Display, parent.get());
        state.PauseTiming();
        parent.reset();
        state.ResumeTiming();
    }
    state.counters["labels"] = double(items.size());
}
BENCHMARK(BM_BareLabels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return Quelvan::Benchmarks::RunWidgetBenchmarks(argc, argv, [] { theWorld.reset(); });
}
