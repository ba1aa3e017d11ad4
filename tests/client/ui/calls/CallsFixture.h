#pragma once
// The calls half of the session view model on the fake facade, with its real chat list and its own
// event loop reading what the test emits. The call commands' history and stored call links may be
// held per call and completed in the order a test chooses; the view model's waits run on the fake
// clock (SessionFixture.h), which only the test advances.

#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"
#include "tests/client/ui/SessionFixture.h"
#include "tests/client/ui/chats/ChatsFixture.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace Quelvan::Testing {

using Core::Models::CallHistoryItem;
using Core::Models::CallLinkPendingJoiner;
using Core::Models::CallLinkRow;
using Core::Models::DirectCallEndReason;
using Core::Models::DirectCallMediaKind;
using Core::Models::DirectCallPhase;
using Core::Models::DirectCallSession;
using Core::Models::SidecarEvent;

// The call commands with a history and stored links of their own. A held read keeps what it read
// when it was called and answers once the test opens its gate.
class GatedCalls : public FakeCallCommands {
public:
    QList<CallHistoryItem> History;
    // By conversation id; an unknown id reads as the empty row (no stored link).
    QHash<QString, CallLinkRow> Links;
    bool HoldHistory = false;
    bool HoldLinks = false;

    struct Held {
        QString Key;
        bool Open = false;
    };
    std::vector<std::shared_ptr<Held>> HeldHistory;
    std::vector<std::shared_ptr<Held>> HeldLinks;

    QCoro::Task<QList<CallHistoryItem>> ListCallHistoryAsync(qint32 limit, std::stop_token ct) override
    {
        auto recording = FakeCallCommands::ListCallHistoryAsync(limit, ct);
        QList<CallHistoryItem> now = History;
        std::shared_ptr<Held> gate;
        if (HoldHistory) {
            gate = std::make_shared<Held>();
            HeldHistory.push_back(gate);
        }
        return answerAfter(std::move(recording), gate, now);
    }

    QCoro::Task<CallLinkRow> GetStoredCallLinkAsync(QString conversationId, std::stop_token ct) override
    {
        auto recording = FakeCallCommands::GetStoredCallLinkAsync(conversationId, ct);
        const CallLinkRow now = Links.value(conversationId);
        std::shared_ptr<Held> gate;
        if (HoldLinks) {
            gate = std::make_shared<Held>();
            gate->Key = conversationId;
            HeldLinks.push_back(gate);
        }
        return answerAfter(std::move(recording), gate, now);
    }

private:
    // The recorded call's scripted failure (if any) goes first; then the gate, then the value.
    template <typename T, typename R>
    static QCoro::Task<T> answerAfter(QCoro::Task<R> recording, std::shared_ptr<Held> gate, T value)
    {
        co_await std::move(recording);
        while (gate && !gate->Open) {
            QTimer look;
            look.setSingleShot(true);
            look.start(1);
            co_await Corvanti::NextTimeout(&look);
        }
        T answer = std::move(value);
        co_return answer;
    }
};

inline DirectCallSession Session(DirectCallPhase phase, quint64 callId = 7)
{
    DirectCallSession s;
    s.CallId = callId;
    s.ConversationId = QStringLiteral("aci-bob");
    s.PeerServiceId = QStringLiteral("aci-bob");
    s.Phase = phase;
    return s;
}

inline DirectCallSession GroupSession(DirectCallPhase phase, int participants, quint64 callId = 9)
{
    DirectCallSession s = Session(phase, callId);
    s.ConversationId = QStringLiteral("group-1");
    s.PeerServiceId.clear();
    s.IsGroup = true;
    s.Media = DirectCallMediaKind::Group;
    s.ParticipantCount = participants;
    return s;
}

inline CallHistoryItem Entry(quint64 callId, const QString &conversationId, qint64 at,
                             DirectCallEndReason reason = DirectCallEndReason::RemoteHangup, bool unseen = false)
{
    CallHistoryItem item;
    item.CallId = callId;
    item.ConversationId = conversationId;
    item.PeerServiceId = conversationId;
    item.TimestampMs = at;
    item.EndReason = reason;
    item.Unseen = unseen;
    return item;
}

inline QString CallLinkId(char digit)
{
    return QStringLiteral("calllink:") + QString(64, QChar::fromLatin1(digit));
}

struct CallsFixture {
    std::shared_ptr<FakeSidecarClient> client = std::make_shared<FakeSidecarClient>();
    std::shared_ptr<GatedCalls> calls = std::make_shared<GatedCalls>();
    FakeClock clock;
    std::unique_ptr<MainViewModel> vm;
    std::stop_source events;
    bool linkDown = false;

    CallsFixture()
    {
        vm = std::make_unique<MainViewModel>(client, calls);
        vm->SetClock([this] { return clock.Now; });
        vm->SetDelay([this](int ms, std::stop_token ct) { return clock.Delay(ms, std::move(ct)); });
        vm->SetUiPost([](std::function<void()> step) { step(); });
        Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        status.DeviceId = 1;
        status.Number = QStringLiteral("+8613800000000");
        vm->ApplyAccount(status);
        Corvanti::fireAndForget(vm->ListenEventsAsync(events.get_token()), QStringLiteral("events"));
        Corvanti::Testing::waitUntil([this] { return client->Subscribed(); });
    }
    ~CallsFixture()
    {
        for (auto &held : calls->HeldHistory)
            held->Open = true;
        for (auto &held : calls->HeldLinks)
            held->Open = true;
        events.request_stop();
        Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; });
        Settle();
    }

    // Hands the events to the event loop and waits until it has handled them all.
    void Deliver(std::initializer_list<SidecarEvent> list)
    {
        for (const SidecarEvent &event : list)
            client->Emit(event);
        // A marker after them: the loop handles events in order.
        linkDown = !linkDown;
        client->Emit(SidecarEvent::MessageLinkChanged{!linkDown});
        ASSERT_TRUE(Corvanti::Testing::waitUntil([this] { return vm->IsMessageLinkDown() == linkDown; }));
    }
    void Deliver(const SidecarEvent &event) { Deliver({event}); }
    void Call(const DirectCallSession &session) { Deliver(SidecarEvent::CallSessionChanged{session}); }

    void LoadChats(const QList<Core::Models::Conversation> &chats)
    {
        client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        Corvanti::Testing::waitFor(vm->RefreshConversationsAsync(std::nullopt));
    }
    void Refresh() { Corvanti::Testing::waitFor(vm->RefreshCallHistoryAsync()); }
    void Run(const QString &command, const QVariant &parameter = {})
    {
        auto *c = vm->Command(command);
        ASSERT_NE(c, nullptr) << command.toStdString();
        c->Execute(parameter);
        ASSERT_TRUE(Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; }));
    }
    QStringList Titles() const
    {
        QStringList out;
        for (const auto &row : vm->FilteredCallHistory())
            out << row->Title();
        return out;
    }
};

} // namespace Quelvan::Testing
