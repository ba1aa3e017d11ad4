/*
 * Builds a signed-in view model over a fake client and gives the test control over everything that
 * would otherwise happen by itself. A test normally calls LoadChats, then Open, then acts and
 * waits for a visible effect. Steps for the UI loop collect in posted until RunPosts runs them,
 * and each delay adds one to delays and an entry to waits that the test stops to let it end. The
 * functions given to the view model use the fixture's members, so the view model has to go before
 * they do.
 */
#pragma once
// The session view model with its real list and timeline on the fake facade: the clock is fixed,
// UI-loop posts are queued for the test to run, waits end only when the test releases them, and
// the day rules run in a pinned zone.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"
#include "tests/support/PinnedZone.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace Quelvan::Testing {

using Controls::ViewModels::MainViewModel;
using Controls::ViewModels::MessageItemViewModel;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageStatus;

// 2024-01-07 10:00 in Asia/Shanghai.
inline constexpr qint64 TimelineNow = 1'704'592'800'000;
inline constexpr qint64 HourMs = 3'600'000;

// The direction also decides the sender and the status. "aci-self" is the account the fixture
// signs in with, so an outgoing message is the user's own and starts as Sent.
inline ChatMessage Msg(const QString &id, const QString &conversation, bool outgoing, qint64 sentAt,
                       const QString &body = QStringLiteral("hi"))
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = conversation;
    m.SenderServiceId = outgoing ? QStringLiteral("aci-self") : QStringLiteral("aci-peer-0001");
    m.Body = body;
    m.SentAtMs = sentAt;
    m.IsOutgoing = outgoing;
    m.Status = outgoing ? MessageStatus::Sent : MessageStatus::Delivered;
    return m;
}

struct TimelineFixture {
    PinnedZone zone{"Asia/Shanghai"};
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::unique_ptr<MainViewModel> vm;
    std::deque<std::function<void()>> posted;
    // Counts delays as they start. A test that sees the count rise after ending a delay knows that
    // the tick has run and has armed the next one.
    int delays = 0;
    std::vector<std::shared_ptr<std::stop_source>> waits;
    qint64 now = TimelineNow;

    // make builds the view model under test (a MainViewModel by default).
    using ViewModelFactory = std::function<std::unique_ptr<MainViewModel>(std::shared_ptr<FakeSidecarClient>)>;
    explicit TimelineFixture(const ViewModelFactory &make = {})
    {
        // This clock is static and serves the rows of any view model, so it is set before one is
        // built and has to be cleared in the destructor.
        MessageItemViewModel::UseClock([this] { return now; });
        vm = make ? make(client) : std::make_unique<MainViewModel>(client);
        vm->SetClock([this] { return now; });
        vm->SetUiPost([this](std::function<void()> step) { posted.push_back(std::move(step)); });
        vm->SetDelay([this](int, std::stop_token ct) -> QCoro::Task<void> {
            ++delays;
            auto release = std::make_shared<std::stop_source>();
            waits.push_back(release);
            // The state is passed as parameters, which a coroutine copies into its frame. Captures
            // would belong to the temporary lambda and dangle after the first suspension.
            return [](std::shared_ptr<std::stop_source> release, std::stop_token ct) -> QCoro::Task<void> {
                // Cancelling from the view model and releasing from the test both stop the same
                // source. The resulting exception is swallowed, so a released delay looks like one
                // that has elapsed.
                std::stop_callback forward(ct, [release] { release->request_stop(); });
                try {
                    auto waiting = Corvanti::delayAsync(std::chrono::hours(1), release->get_token());
                    co_await std::move(waiting);
                } catch (const Corvanti::OperationCanceled &) {
                }
            }(release, ct);
        });
        Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        status.DeviceId = 1;
        status.Number = QStringLiteral("+8613800000000");
        vm->ApplyAccount(status);
    }
    ~TimelineFixture()
    {
        // The order matters: the delays end first, or a command waiting on one would stay for its
        // hour. Then the commands finish, the view model goes, and last the clock that refers to
        // this object. The null check serves tests that have already reset vm.
        for (auto &w : waits)
            w->request_stop();
        if (vm)
            Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; });
        vm.reset();
        MessageItemViewModel::UseClock({});
    }

    void RunPosts()
    {
        for (int turn = 0; turn < 10 && !posted.empty(); ++turn) {
            // The queue is emptied before its steps run, because a step may post another. Those
            // run in the next turn, and ten turns bound steps that keep posting.
            auto steps = std::move(posted);
            posted.clear();
            for (auto &step : steps)
                step();
        }
    }
    void LoadChats(const QList<Conversation> &chats)
    {
        client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        Corvanti::Testing::waitFor(vm->RefreshConversationsAsync(std::nullopt));
        RunPosts();
    }
    MainViewModel::ConversationRow Row(const QString &id) const
    {
        for (const auto &row : vm->Conversations())
            if (row->Id() == id)
                return row;
        return nullptr;
    }
    void Select(const QString &id) { vm->setSelectedConversation(Row(id).get()); }
    QStringList Ids() const
    {
        QStringList out;
        for (const auto &row : *vm->Messages())
            out << row->Id();
        return out;
    }
    MainViewModel::MessageRow Shown(const QString &id) const
    {
        for (const auto &row : *vm->Messages())
            if (row->Id() == id)
                return row;
        return nullptr;
    }
    // Selects the chat with that page and waits until the load has sent its read receipt.
    void Open(const QString &id, const QList<ChatMessage> &page)
    {
        client->AnswerValue(QStringLiteral("GetMessagesAsync"), page);
        // Counted before the selection, so receipts of chats opened earlier do not end the wait.
        const int receipts = client->CallCount(QStringLiteral("SendReadReceiptAsync"));
        Select(id);
        ASSERT_TRUE(Corvanti::Testing::waitUntil(
            [&] { return client->CallCount(QStringLiteral("SendReadReceiptAsync")) > receipts; }));
        RunPosts();
    }
};

inline Conversation ChatOf(const QString &id, int unread = 0, bool group = false)
{
    Conversation c;
    c.Id = id;
    c.ServiceId = id;
    c.Title = id;
    c.UnreadCount = unread;
    c.IsGroup = group;
    c.LastMessageAtMs = TimelineNow - 1000;
    return c;
}

} // namespace Quelvan::Testing
