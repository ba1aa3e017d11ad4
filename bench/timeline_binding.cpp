// Opening a chat's page of 50 messages on the UI thread (every row bound with attachments,
// reactions, polls and mentions, day headers and the unread divider placed, the list published)
// against building the same 50 bare rows (the baseline), in one run. Goal: within one 16 ms frame.
#include "client/ui/viewmodels/MainViewModel.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Controls::ViewModels::MessageItemViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;

namespace {

constexpr qint64 Now = 1'773'818'400'000;
const QString Chat = QStringLiteral("group:bench");

QList<ChatMessage> pageOf50()
{
    QList<ChatMessage> out;
    for (int i = 0; i < 50; ++i) {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = Chat;
        m.IsOutgoing = i % 3 == 0;
        m.SenderServiceId = m.IsOutgoing ? QStringLiteral("aci-self") : QStringLiteral("aci-peer-%1").arg(i % 5);
        m.Body = QStringLiteral("hello \uFFFC, see https://example.org/page%1 and more text").arg(i);
        m.Mentions = {{6, 1, QStringLiteral("aci-peer-%1").arg((i + 1) % 5)}};
        m.SentAtMs = Now - (50 - i) * 3'600'000;
        m.Status = Quelvan::Core::Models::MessageStatus::Delivered;
        m.Reactions = {{QStringLiteral("👍"), QStringLiteral("aci-peer-1"), false},
                       {QStringLiteral("❤"), QStringLiteral("aci-peer-2"), false}};
        if (i % 4 == 0) {
            Quelvan::Core::Models::AttachmentInfo a;
            a.FileName = QStringLiteral("photo%1.jpg").arg(i);
            a.ContentType = QStringLiteral("image/jpeg");
            a.LocalPath = QStringLiteral("/nonexistent/photo%1.jpg").arg(i);
            m.Attachments = {a};
        }
        if (i % 5 == 0)
            m.Poll = Quelvan::Core::Models::PollInfo{QStringLiteral("Lunch?"), true,
                                                     {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                                     {{QStringLiteral("aci-peer-1"), {0, 2}, 1}}, false};
        out << m;
    }
    return out;
}

void BM_OpenTimelinePage(benchmark::State &state)
{
    auto client = std::make_shared<Quelvan::Testing::FakeSidecarClient>();
    Conversation c;
    c.Id = Chat;
    c.ServiceId = Chat;
    c.Title = QStringLiteral("Bench group");
    c.IsGroup = true;
    c.UnreadCount = 7;
    client->AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Conversation>{c});
    client->AnswerValue(QStringLiteral("GetMessagesAsync"), pageOf50());
    MainViewModel vm(client);
    vm.SetClock([] { return Now; });
    vm.SetUiPost([](std::function<void()> step) { step(); });
    Quelvan::Core::Models::AccountStatus status;
    status.IsRegistered = true;
    status.ServiceId = QStringLiteral("aci-self");
    vm.ApplyAccount(status);
    Corvanti::Testing::waitFor(vm.RefreshConversationsAsync(std::nullopt));
    vm.setSelectedConversation(vm.Conversations().first().get());
    for (auto _ : state) {
        Corvanti::Testing::waitFor(vm.LoadMessagesAsync(vm.SelectedConversation()));
        benchmark::DoNotOptimize(vm.Messages().get());
    }
    if (vm.Messages()->size() != 50 || !vm.UnreadDividerMessageId())
        state.SkipWithError("the load did not produce the page");
}
BENCHMARK(BM_OpenTimelinePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareRows(benchmark::State &state)
{
    QList<ChatMessage> bare;
    for (int i = 0; i < 50; ++i) {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = Chat;
        m.Body = QStringLiteral("hello");
        m.SentAtMs = Now - i;
        bare << m;
    }
    for (auto _ : state) {
        QList<std::shared_ptr<MessageItemViewModel>> rows;
        for (const auto &m : bare)
            rows << std::make_shared<MessageItemViewModel>(m, std::nullopt, false, false, false, QStringList{},
                                                           MessageItemViewModel::UrlOpener{}, false);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_BareRows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    MessageItemViewModel::UseClock([] { return Now; });
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
