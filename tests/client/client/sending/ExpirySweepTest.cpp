// The disappearing-message sweep with a scripted store and a virtual clock: what each pass
// announces, a failing pass, and the end on cancellation.

#include "client/client/sending/ExpirySweep.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using namespace Quelvan;
using Client::Sending::ExpirySweep;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageStatus;
using Core::Models::SidecarEvent;

// Every message gets the same body and expiry time, so the checks after the run can tell that the
// body was blanked while the expiry time was kept. Only the id varies, and it shows the order in
// which messages were announced.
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
    // The virtual clock: only the delay moves it on, and the store callbacks read it to choose
    // their result. They all capture this function's locals by reference, which holds because
    // waitFor runs the loop to its end before the locals go.
    int pass = 0;
    QList<std::chrono::milliseconds> waits;

    ExpirySweep::Store store;
    store.DeleteExpiredMessages = [&](std::stop_token) -> QCoro::Task<QList<ChatMessage>> {
        // Thrown inside a coroutine, so the error surfaces where the sweep awaits the task, as a
        // real store failure would. The loop has to outlive it for pass 3 to happen at all.
        if (pass == 2)
            throw Corvanti::StorageException(QStringLiteral("disk I/O error"));
        QList<ChatMessage> gone;
        if (pass == 1)
            gone = {Expired(QStringLiteral("a")), Expired(QStringLiteral("b"))};
        if (pass == 3)
            gone = {Expired(QStringLiteral("c"))};
        co_return gone;
    };
    // Three call entries go in pass 1 and two stories in pass 3, yet each is expected as a single
    // event: these announcements are per pass, not per row as they are for messages.
    store.DeleteExpiredCallHistory = [&](std::stop_token) -> QCoro::Task<qint32> { co_return pass == 1 ? 3 : 0; };
    store.DeleteExpiredStories = [&](std::stop_token) -> QCoro::Task<qint32> { co_return pass == 3 ? 2 : 0; };
    auto delay = [&](std::chrono::milliseconds d, std::stop_token) -> QCoro::Task<void> {
        waits << d;
        // The fourth wait ends the run. The stop is requested before the throw, so the token
        // already reads as stopped when the cancellation reaches the loop.
        if (++pass > 3) {
            stop.request_stop();
            throw Corvanti::OperationCanceled();
        }
        co_return;
    };

    ExpirySweep sweep(store, state, delay, std::chrono::milliseconds(250));
    // Cancelling ends the loop without an error.
    EXPECT_NO_THROW(Corvanti::Testing::waitFor(sweep.RunAsync(stop.get_token())));
    // Three waits that return plus the one that cancels. Had the failure in pass 2 ended the loop,
    // there would be fewer.
    EXPECT_EQ(waits.size(), 4);
    EXPECT_EQ(waits.front(), std::chrono::milliseconds(250));

    QList<SidecarEvent> events;
    while (auto next = state.Events().tryRead())
        events << std::move(*next);
    // The expected order is a, b, call history from pass 1, nothing from pass 2, then c and
    // stories from pass 3. ASSERT guards the fixed indexes used below.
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

// The chat lists follow the thread: a line that spoke for a message that went reads as the message
// the thread shows now, at that message's time, and the unread count as what still waits there,
// through the real store.
TEST(ExpirySweep, AChatsLineAndUnreadCountFollowWhatTheThreadStillShowsAfterMessagesExpire)
{
    // Read once, so sent times, expiry times and expected times share one base and can be compared
    // exactly.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Message {
        const char *body;
        qint64 sentAgo;    // ms before now
        bool expired;      // its time has come
        bool read = false; // received and read; otherwise received and unread
    };
    struct Case {
        const char *name;
        QList<Message> messages; // oldest first; the chat's line is the newest one's
        // With no line and cleared unset, the stored preview must stay as it was; with cleared
        // set, the announced preview must be absent.
        std::optional<QString> line; // none: the line is not written again
        bool cleared = false;        // the line is written empty
        qint32 unreadBefore = 0;     // the chat's unread count
        qint32 unreadAfter = 0;
        bool markedUnread = false;
    };
    const QList<Case> cases = {
        {"the newest went", {{"hello", 9000, false}, {"vanish kiwi", 5000, true}}, QStringLiteral("hello")},
        {"the only one went", {{"vanish kiwi", 5000, true}}, std::nullopt, true},
        {"an older one went", {{"vanish kiwi", 9000, true}, {"stays", 5000, false}}, std::nullopt},
        {"two went, one is left", {{"first", 9000, false}, {"gone a", 6000, true}, {"gone b", 5000, true}},
         QStringLiteral("first")},
        // The count follows what still waits unread, and never rises.
        {"the unread one went", {{"hello", 9000, false, true}, {"vanish kiwi", 5000, true}}, QStringLiteral("hello"),
         false, 1, 0},
        {"an unread one is left", {{"waits", 9000, false}, {"vanish kiwi", 5000, true}}, QStringLiteral("waits"), false,
         2, 1},
        {"an older unread one went", {{"vanish kiwi", 9000, true}, {"seen", 5000, false, true}}, std::nullopt, false,
         1, 0},
        {"a read one went", {{"vanish kiwi", 9000, true, true}, {"new", 5000, false}}, std::nullopt, false, 1, 1},
        {"a count of none stays none", {{"waits", 9000, false}, {"vanish kiwi", 5000, true}}, QStringLiteral("waits"),
         false, 0, 0},
        {"a chat marked unread keeps its mark", {{"hello", 9000, false, true}, {"vanish kiwi", 5000, true, true}},
         QStringLiteral("hello"), false, 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, since the chat id and the message ids m1, m2 and so on are
        // reused.
        Corvanti::Testing::TempDataDir temp;
        auto messages = std::make_shared<Storage::SqliteMessageStore>(temp.file(QStringLiteral("data")));
        Corvanti::Testing::waitFor(messages->InitializeAsync());
        Conversation chat;
        chat.Id = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
        chat.ServiceId = chat.Id;
        chat.Title = QStringLiteral("Peer");
        // The chat starts out showing its newest message, expired or not, so each case needs at
        // least one message.
        chat.LastMessagePreview = QString::fromUtf8(c.messages.last().body);
        chat.LastMessageAtMs = now - c.messages.last().sentAgo;
        chat.UnreadCount = c.unreadBefore;
        chat.IsMarkedUnread = c.markedUnread;
        Corvanti::Testing::waitFor(messages->UpsertConversationAsync(chat));
        int n = 0;
        for (const Message &m : c.messages) {
            ChatMessage row;
            row.Id = QStringLiteral("m%1").arg(++n);
            row.ConversationId = chat.Id;
            row.SenderServiceId = chat.Id;
            row.Body = QString::fromUtf8(m.body);
            row.SentAtMs = now - m.sentAgo;
            // Expired rows lie a second in the past; the others have an hour left, so they can't
            // run out while the cases execute.
            row.ExpiresAtMs = m.expired ? now - 1000 : now + 3'600'000;
            row.Status = m.read ? MessageStatus::Read : MessageStatus::Delivered;
            Corvanti::Testing::waitFor(messages->AddMessageAsync(row));
        }
        Client::Handlers::ClientState state;
        ExpirySweep sweep(ExpirySweep::StoreOf(messages), state, {}, std::chrono::milliseconds(1));
        // One pass is run directly, without the loop, so the delay is left empty and the interval
        // plays no part in the result.
        Corvanti::Testing::waitFor(sweep.SweepOnceAsync({}));

        std::optional<Conversation> announced;
        // Drains the whole queue and keeps the last chat update, passing over other events such as
        // those for the messages themselves.
        while (auto next = state.Events().tryRead())
            if (const auto *updated = next->As<SidecarEvent::ConversationUpdated>())
                announced = updated->Conversation;
        const auto stored = Corvanti::Testing::waitFor(messages->GetConversationAsync(chat.Id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->UnreadCount, c.unreadAfter);
        // An unchanged count doesn't call for an announcement by itself; a changed line still may,
        // which is checked next.
        if (c.unreadAfter != c.unreadBefore) {
            ASSERT_TRUE(announced);
            EXPECT_EQ(announced->UnreadCount, c.unreadAfter);
        }
        if (c.line || c.cleared) {
            ASSERT_TRUE(announced);
            // Both sides are optionals, so a cleared line must be announced as no value, not as an
            // empty string. The stored one may be either.
            EXPECT_EQ(announced->LastMessagePreview, c.line);
            EXPECT_EQ(stored->LastMessagePreview.value_or(QString()), c.line.value_or(QString()));
            // The row's time is that of the message its line shows; a chat left empty keeps its own.
            qint64 shownAt = chat.LastMessageAtMs;
            // When the newest went, the time moves back from 5000 to 9000 ms before now, with
            // "hello". For a cleared chat the empty optional equals no body, so the starting time
            // stands.
            for (const Message &m : c.messages)
                if (!m.expired && c.line == QString::fromUtf8(m.body))
                    shownAt = now - m.sentAgo;
            EXPECT_EQ(stored->LastMessageAtMs, shownAt);
            EXPECT_EQ(announced->LastMessageAtMs, shownAt);
        } else {
            // The line stays, so only a changed count may cause an update: "an older one went"
            // announces nothing, while "an older unread one went" announces 1 to 0 with its
            // preview intact.
            EXPECT_EQ(announced.has_value(), c.unreadAfter != c.unreadBefore);
            EXPECT_EQ(stored->LastMessagePreview, chat.LastMessagePreview);
        }
    }
}

} // namespace
