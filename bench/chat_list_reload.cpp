// A reload of the chat list with 2000 conversations on the UI thread (new rows, the three filters
// with a search text, the message-match set of 40 hits and the badge sum, the open chat kept)
// against building the same 2000 bare rows (the baseline), in one run. Goal: the reload under 50 ms.
#include "client/ui/viewmodels/MainViewModel.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using Quelvan::Controls::ViewModels::ConversationItemViewModel;
using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;

namespace {

constexpr int Chats = 2000;
// One fixed time for the records and for the clocks of both benchmarks, so nothing that depends on
// a message's age shifts between runs.
constexpr qint64 Now = 1'773'818'400'000;

QList<Conversation> conversations()
{
    QList<Conversation> out;
    for (int i = 0; i < Chats; ++i) {
        Conversation c;
        c.Id = QStringLiteral("aci-%1-0000-4000-8000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
        c.ServiceId = c.Id;
        c.Title = QStringLiteral("Contact number %1").arg(i);
        c.LastMessagePreview = QStringLiteral("the last message\nof chat %1, with two lines").arg(i);
        // Each chat is a minute older than the one before, so the records come newest first and
        // span about 33 hours.
        c.LastMessageAtMs = Now - qint64(i) * 60'000;
        // The different divisors mix the flags across the rows. Chat 0 is pinned, archived, marked
        // unread, muted and a group with no unread count, while chat 8 has one unread message and
        // no flag.
        c.UnreadCount = i % 7;
        c.IsPinned = i < 5;
        c.IsArchived = i % 50 == 0;
        c.IsMarkedUnread = i % 13 == 0;
        c.MutedUntilMs = i % 11 == 0 ? Now + 3'600'000 : 0;
        c.IsGroup = i % 9 == 0;
        if (i % 3 == 0)
            c.Username = QStringLiteral("contact%1.%2").arg(i).arg(10 + i % 80);
        out << c;
    }
    return out;
}

QList<ChatMessage> hits()
{
    QList<ChatMessage> out;
    for (int i = 0; i < 40; ++i) {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        // Must build the same id as conversations(). The step of 37 gives each hit its own chat,
        // and the last, 39 * 37 = 1443, is still below Chats.
        m.ConversationId = QStringLiteral("aci-%1-0000-4000-8000-000000000000").arg(i * 37, 8, 10, QLatin1Char('0'));
        m.Body = QStringLiteral("a message about the number 7 and more");
        m.SentAtMs = Now - i * 1000;
        out << m;
    }
    return out;
}

// Stands in for the view model's delay and finishes at once, so no waiting time enters the
// measurement.
QCoro::Task<void> noPause(int, std::stop_token)
{
    co_return;
}

void BM_ReloadChatList(benchmark::State &state)
{
    auto client = std::make_shared<Quelvan::Testing::FakeSidecarClient>();
    client->AnswerValue(QStringLiteral("ListConversationsAsync"), conversations());
    client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"), hits());
    MainViewModel vm(client);
    vm.SetClock([] { return Now; });
    // Runs posted steps on the spot, so they count within the reload instead of waiting for a turn
    // of the event loop.
    vm.SetUiPost([](std::function<void()> step) { step(); });
    vm.SetDelay(noPause);
    Quelvan::Core::Models::AccountStatus status;
    status.IsRegistered = true;
    status.ServiceId = QStringLiteral("aci-self");
    vm.ApplyAccount(status);
    vm.setConversationFilter(QStringLiteral("7"));
    // The first load stays untimed. It fills the list, so that the jump below has a chat to open
    // and every timed pass replaces existing rows.
    Corvanti::Testing::waitFor(vm.RefreshConversationsAsync(std::nullopt));
    vm.TryJumpToConversation(3);
    for (auto _ : state) {
        Corvanti::Testing::waitFor(vm.RefreshConversationsAsync(std::nullopt));
        benchmark::DoNotOptimize(vm.UnreadBadgeCount());
    }
    state.counters["visible"] = double(vm.FilteredConversations().size());
    state.counters["badge"] = double(vm.UnreadBadgeCount());
    // Checked once after the loop: a reload that lost chats, hits or the open chat would give a
    // meaningless time, so the run is reported as an error.
    if (vm.ConversationCount() != Chats || vm.GlobalSearchHits().size() != 40 || !vm.SelectedRow())
        state.SkipWithError("the reload did not produce the list");
}
BENCHMARK(BM_ReloadChatList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareRows(benchmark::State &state)
{
    // Built outside the loop, so only the rows are timed. Their release at the end of each pass is
    // timed too.
    const QList<Conversation> records = conversations();
    const ConversationItemViewModel::Clock now = [] { return Now; };
    for (auto _ : state) {
        QList<std::shared_ptr<ConversationItemViewModel>> rows;
        rows.reserve(records.size());
        for (const Conversation &c : records)
            rows.append(std::make_shared<ConversationItemViewModel>(c, now));
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_BareRows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before the benchmarks run, hence a main of its own instead
    // of BENCHMARK_MAIN.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
