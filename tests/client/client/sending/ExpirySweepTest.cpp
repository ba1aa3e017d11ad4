// The disappearing-message sweep with a scripted store and a virtual clock: what each pass
// announces, a failing pass, and the end on cancellation.

#include "client/client/sending/ExpirySweep.h"
#include "client/client/lifecycle/ClientState.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

namespace {

using namespace Quelvan;
using Client::Sending::ExpirySweep;
using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;

ChatMessage Expired(const QString &id)
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = QStringLiteral("peer");
    m.Body = QStringLiteral("secret text");
    m.ExpiresAtMs = 1000;
    return m;
}

TEST(ExpirySweep, EachPassAnnouncesWhatWentAndAFailingPassDoesNotEndTheLoop)
{
    Client::Handlers::ClientState state;
    std::stop_source stop;
    int pass = 0;
    QList<std::chrono::milliseconds> waits;

    ExpirySweep::Store store;
    store.DeleteExpiredMessages = [&](std::stop_token) -> QCoro::Task<QList<ChatMessage>> {
        if (pass == 2)
            throw Corvanti::StorageException(QStringLiteral("disk I/O error"));
        QList<ChatMessage> gone;
        if (pass == 1)
            gone = {Expired(QStringLiteral("a")), Expired(QStringLiteral("b"))};
        if (pass == 3)
            gone = {Expired(QStringLiteral("c"))};
        co_return gone;
    };
    store.DeleteExpiredCallHistory = [&](std::stop_token) -> QCoro::Task<qint32> { co_return pass == 1 ? 3 : 0; };
    store.DeleteExpiredStories = [&](std::stop_token) -> QCoro::Task<qint32> { co_return pass == 3 ? 2 : 0; };
    auto delay = [&](std::chrono::milliseconds d, std::stop_token) -> QCoro::Task<void> {
        waits << d;
        if (++pass > 3) {
            stop.request_stop();
            throw Corvanti::OperationCanceled();
        }
        co_return;
    };

    ExpirySweep sweep(store, state, delay, std::chrono::milliseconds(250));
    // Cancelling ends the loop without an error.
    EXPECT_NO_THROW(Corvanti::Testing::waitFor(sweep.RunAsync(stop.get_token())));
    EXPECT_EQ(waits.size(), 4);
    EXPECT_EQ(waits.front(), std::chrono::milliseconds(250));

    QList<SidecarEvent> events;
    while (auto next = state.Events().tryRead())
        events << std::move(*next);
    ASSERT_EQ(events.size(), 5);
    QStringList updated;
    for (int i : {0, 1, 3}) {
        const auto *message = events[i].As<SidecarEvent::MessageUpdated>();
        ASSERT_TRUE(message) << i;
        EXPECT_TRUE(message->Message.IsDeleted);
        EXPECT_TRUE(message->Message.Body.isEmpty());
        EXPECT_EQ(message->Message.ExpiresAtMs, 1000);
        updated << message->Message.Id;
    }
    EXPECT_EQ(updated, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(events[2].As<SidecarEvent::CallHistoryChanged>());
    EXPECT_TRUE(events[4].As<SidecarEvent::StoriesChanged>());
}

} // namespace
