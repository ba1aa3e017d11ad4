#pragma once
// The session view model with its real list, timeline and chat management on the fake facade and
// fake call commands. What the chat header opens elsewhere (safety number, gallery, selection,
// calls, a mention's chat) and the clipboard are recorded; each list reload records the chat it
// was asked to keep. The clock is fixed and the UI-loop posts are queued for the test to run.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace Quelvan::Testing {

using Controls::ViewModels::ConversationItemViewModel;
using Controls::ViewModels::MainViewModel;
using Controls::ViewModels::MessageItemViewModel;
using Core::Models::ChatMessage;
using Core::Models::Conversation;

// 2026-03-18 07:20 UTC.
inline constexpr qint64 ManagementNow = 1'773'818'400'000;

class ManagedViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;

    QStringList Seams;
    // The chat each reload of the list was asked to keep ("none" for none).
    QStringList Reloads;

    QCoro::Task<void> RefreshConversationsAsync(std::optional<QString> prefer) override
    {
        Reloads << prefer.value_or(QStringLiteral("none"));
        return MainViewModel::RefreshConversationsAsync(prefer);
    }
    void CopyTextToClipboard(const QString &text) override
    {
        Seams << QStringLiteral("Copy(") + text + u')';
        setStatusText(QStringLiteral("已复制"));
    }
    QCoro::Task<void> OpenDirectChatAsync(QString serviceId, QString number, QString name) override
    {
        Seams << QStringLiteral("OpenDirectChat(%1,%2,%3)").arg(serviceId, number, name);
        co_return;
    }
    QCoro::Task<void> ShowSafetyNumberAsync() override
    {
        Seams << QStringLiteral("ShowSafetyNumber");
        co_return;
    }
    QCoro::Task<void> OpenMediaGalleryAsync() override
    {
        Seams << QStringLiteral("OpenMediaGallery");
        co_return;
    }
    void EnterMessageSelection() override { Seams << QStringLiteral("EnterMessageSelection"); }
    QCoro::Task<void> StartDirectCallAsync(bool video) override
    {
        Seams << (video ? QStringLiteral("StartDirectCall(video)") : QStringLiteral("StartDirectCall(voice)"));
        co_return;
    }
};

inline Conversation ChatRecord(const QString &id, const QString &title = QString())
{
    Conversation c;
    c.Id = id;
    c.ServiceId = id;
    c.Title = title.isEmpty() ? id : title;
    c.LastMessageAtMs = ManagementNow - 1000;
    return c;
}

inline ChatMessage Message(const QString &id, const QString &conversation, qint64 sentAt,
                           const QString &body = QStringLiteral("hi"), bool outgoing = false)
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = conversation;
    m.SenderServiceId = outgoing ? QStringLiteral("aci-self") : conversation;
    m.Body = body;
    m.SentAtMs = sentAt;
    m.IsOutgoing = outgoing;
    m.Status = outgoing ? Core::Models::MessageStatus::Sent : Core::Models::MessageStatus::Delivered;
    return m;
}

struct ManagementFixture {
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::shared_ptr<FakeCallCommands> calls = std::make_shared<FakeCallCommands>();
    std::unique_ptr<ManagedViewModel> vm;
    std::deque<std::function<void()>> posted;
    qint64 now = ManagementNow;
    // What ListConversationsAsync answers; tests change it as the facade would.
    QList<Conversation> chats;

    explicit ManagementFixture(bool withCalls = true)
    {
        MessageItemViewModel::UseClock([this] { return now; });
        vm = std::make_unique<ManagedViewModel>(client, withCalls ? calls : nullptr);
        vm->SetClock([this] { return now; });
        vm->SetUiPost([this](std::function<void()> step) { posted.push_back(std::move(step)); });
        client->Answer(QStringLiteral("ListConversationsAsync"), [this] { return std::any(chats); });
        Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        status.DeviceId = 1;
        status.Number = QStringLiteral("+8613800000000");
        vm->ApplyAccount(status);
    }
    ~ManagementFixture()
    {
        Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; });
        RunPosts();
        vm.reset();
        MessageItemViewModel::UseClock({});
    }

    void RunPosts()
    {
        for (int turn = 0; turn < 10 && !posted.empty(); ++turn) {
            auto steps = std::move(posted);
            posted.clear();
            for (auto &step : steps)
                step();
        }
    }
    void Load(const QList<Conversation> &list)
    {
        chats = list;
        Corvanti::Testing::waitFor(vm->RefreshConversationsAsync(std::nullopt));
        RunPosts();
        vm->Reloads.clear();
    }
    MainViewModel::ConversationRow Row(const QString &id) const
    {
        for (const auto &row : vm->Conversations())
            if (row->Id() == id)
                return row;
        return nullptr;
    }
    // Selects the chat with that page and waits until its load has sent the read receipt.
    void Open(const QString &id, const QList<ChatMessage> &page = {})
    {
        client->AnswerValue(QStringLiteral("GetMessagesAsync"), page);
        const int receipts = client->CallCount(QStringLiteral("SendReadReceiptAsync"));
        vm->setSelectedConversation(Row(id).get());
        ASSERT_TRUE(Corvanti::Testing::waitUntil(
            [&] { return client->CallCount(QStringLiteral("SendReadReceiptAsync")) > receipts; }));
        RunPosts();
    }
    QString Selected() const
    {
        const auto *row = vm->SelectedRow();
        return row ? row->Id() : QStringLiteral("none");
    }
    QStringList Shown() const
    {
        QStringList out;
        for (const auto &row : *vm->Messages())
            out << row->Id();
        return out;
    }
    MainViewModel::MessageRow ShownRow(const QString &id) const
    {
        for (const auto &row : *vm->Messages())
            if (row->Id() == id)
                return row;
        return nullptr;
    }
    // Runs an operation to its end and the UI posts it queued.
    template <typename T>
    auto Run(QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            Corvanti::Testing::waitFor(std::move(task));
            RunPosts();
        } else {
            auto result = Corvanti::Testing::waitFor(std::move(task));
            RunPosts();
            return result;
        }
    }
};

} // namespace Quelvan::Testing
