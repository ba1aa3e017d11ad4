/*
 * Runs a backup through two passes over the same frame list: the first indexes recipients and
 * chats by id, the second turns chat items into messages. Between the two, each usable chat
 * becomes a conversation row, and the apply helpers write its contact, group and flag details. An
 * item can only be placed if its chat already has a conversation, so this order must hold. The
 * latest message and the new unread count of each conversation gather in memory and are merged
 * into the stored rows at the end. Conversation rows are changed through callbacks that see the
 * stored row, because live messages may alter it during the import.
 */
#include "client/client/backup/MessageBackupImporter.h"

#include "client/client/backup/BackupImportReader.h"
#include "client/storage/SqliteMessageStore.h"

#include <QHash>
#include <QSet>

#include <limits>
#include <unordered_map>

namespace Quelvan::LibRovozi {

namespace pb = rovozi::backup;
using BackupImport::ContactFields;
using BackupImport::GroupFields;
using BackupImport::ImportReader;
using BackupImport::ParsedMessage;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Storage::SqliteMessageStore;

namespace {

// The time a conversation gets before any message of it is known.
constexpr qint64 NoMessageTime = 1;

// Every store call below gets named arguments and is awaited as a named task: GCC 12 destroys some
// owning temporaries of a co_await expression twice.

QCoro::Task<void> applyContactFields(SqliteMessageStore &store, QString conversationId, ContactFields fields,
                                     std::stop_token ct)
{
    // Refers into this coroutine's own copy of the fields, so it stays valid across the awaits
    // below.
    const QString &aci = fields.Aci;
    if (fields.Nickname) {
        auto setting = store.SetContactNicknameAsync(aci, fields.Nickname, ct);
        co_await std::move(setting);
    }
    if (fields.Note) {
        auto setting = store.SetContactNoteAsync(aci, fields.Note, ct);
        co_await std::move(setting);
    }
    if (fields.Username) {
        auto setting = store.SetContactUsernameAsync(aci, fields.Username, ct);
        co_await std::move(setting);
    }
    if (fields.Row) {
        auto upserting = store.UpsertContactAsync(*fields.Row, ct);
        co_await std::move(upserting);
    }
    // Privacy belongs to the conversation.
    if (fields.Blocked) {
        // Only true is ever written here and for the two flags below. A backup that says "not
        // blocked" leaves an existing block in place.
        auto setting = store.SetConversationBlockedAsync(conversationId, true, ct);
        co_await std::move(setting);
    }
    if (fields.Hidden) {
        auto setting = store.SetConversationHiddenAsync(conversationId, true, ct);
        co_await std::move(setting);
    }
    if (fields.MessageRequest) {
        auto setting = store.SetConversationMessageRequestAsync(conversationId, true, ct);
        co_await std::move(setting);
    }
    // Verification is nested under the key because it marks the identity just saved. Without a key
    // in the backup, a verified flag is ignored.
    if (fields.IdentityKey) {
        auto saving = store.SaveIdentityAsync(aci, *fields.IdentityKey, ct);
        co_await std::move(saving);
        if (fields.Verified) {
            auto marking = store.MarkIdentityVerifiedAsync(aci, true, ct);
            co_await std::move(marking);
        }
    }
}

// Writes only the details the backup carries, so an absent description or access setting leaves
// the stored one alone.
QCoro::Task<void> applyGroupFields(SqliteMessageStore &store, QString conversationId, GroupFields fields,
                                   std::stop_token ct)
{
    if (fields.Description) {
        auto setting = store.SetGroupDescriptionAsync(conversationId, fields.Description, ct);
        co_await std::move(setting);
    }
    if (fields.Access) {
        const qint32 attributes = fields.Access->AttributesAccess;
        const qint32 members = fields.Access->MembersAccess;
        auto setting = store.SetGroupAccessControlAsync(conversationId, attributes, members, ct);
        co_await std::move(setting);
    }
    // This call replaces the member list, so an empty list is taken as "nothing known" and skipped
    // rather than passed on.
    if (!fields.Members.isEmpty()) {
        const quint32 revision = fields.Revision;
        auto replacing = store.ReplaceGroupMembersAsync(conversationId, fields.Members, revision, ct);
        co_await std::move(replacing);
    }
}

// Switches flags on but never off: a chat that is not archived or not marked unread in the backup
// keeps what the store has.
QCoro::Task<void> applyChatFlags(SqliteMessageStore &store, QString conversationId, pb::Chat chat, std::stop_token ct)
{
    if (chat.archived()) {
        auto setting = store.SetConversationArchivedAsync(conversationId, true, ct);
        co_await std::move(setting);
    }
    if (chat.has_muteuntilms()) {
        // The backup's time is unsigned and the store's is signed. Anything above
        // 9223372036854775807 is held at that value, as a plain cast would turn a "muted forever"
        // maximum into a negative time.
        const qint64 until = chat.muteuntilms() > quint64(std::numeric_limits<qint64>::max())
                                 ? std::numeric_limits<qint64>::max()
                                 : qint64(chat.muteuntilms());
        auto setting = store.SetConversationMutedUntilAsync(conversationId, until, ct);
        co_await std::move(setting);
    }
    if (chat.markedunread()) {
        auto setting = store.SetConversationMarkedUnreadAsync(conversationId, true, ct);
        co_await std::move(setting);
    }
    if (chat.has_expirationtimerms() && chat.expirationtimerms() != 0) {
        // The backup counts milliseconds, the store seconds: 604800000 becomes 604800, one week.
        // Part seconds are dropped, and a result beyond the qint32 range is held at its maximum.
        const quint64 seconds = chat.expirationtimerms() / 1000;
        const qint32 timer = seconds > quint64(std::numeric_limits<qint32>::max()) ? std::numeric_limits<qint32>::max()
                                                                                   : qint32(seconds);
        auto setting = store.SetConversationExpireTimerAsync(conversationId, timer, ct);
        co_await std::move(setting);
    }
}

bool isPinned(const pb::Chat &chat)
{
    return chat.has_pinnedorder() && chat.pinnedorder() != 0;
}

// The imported pins go after the pins already there, one after another in frame order (the
// numbers only say "pinned"). Pinning one at a time would put each newest pin first and so
// restore the backup's pins upside down. The store reads and writes the pins in one operation.
QCoro::Task<void> appendPins(SqliteMessageStore &store, QStringList imported, std::stop_token ct)
{
    auto appending = store.AppendPinnedConversationsAsync(std::move(imported), ct);
    co_await std::move(appending);
}

// What the imported messages bring to one conversation.
struct Activity {
    qint64 LastAt = 0;
    QString LastPreview;
    qint32 NewUnread = 0;
};

// Only messages new to the store add to their conversation's unread count, so importing the same
// backup again adds nothing; a message written twice in one import counts once.
void countNewUnread(const QList<ChatMessage> &written, const QList<bool> &unread, QSet<QString> inserted,
                    QHash<QString, Activity> &activity)
{
    // The two lists run in parallel, so unread[i] belongs to written[i]. Taking the id out of the
    // set on its first unread hit is what counts a repeated message once: with ids A, A, B all
    // unread and A and B inserted, the count is 2. A read entry does not use up the id.
    for (qsizetype i = 0; i < written.size(); ++i)
        if (unread[i] && inserted.remove(written[i].Id))
            ++activity[written[i].ConversationId].NewUnread;
}

// Everything but the store is taken by value, because the coroutine outlives the call that starts
// it. Failures and cancellation are passed on to the caller, and steps already written are not
// undone.
QCoro::Task<BackupImportResult> importCore(SqliteMessageStore &store, QString localAci, std::vector<pb::Frame> frames,
                                           std::stop_token ct, BackupProgressHandler progress)
{
    const qint64 total = qint64(frames.size());
    qint64 done = 0;
    auto report = [&] {
        if (progress)
            progress({done, total});
    };
    // Gives the handler the total with nothing done yet, even for an empty backup.
    report();

    // Index recipients and chats; a later frame with the same id replaces the earlier one.
    BackupImport::Recipients recipients;
    std::unordered_map<quint64, pb::Chat> chats;
    std::vector<quint64> chatOrder;
    qint64 itemFrames = 0;
    for (const pb::Frame &frame : frames) {
        if (frame.has_recipient()) {
            const quint64 id = frame.recipient().id();
            // The value is replaced but the id is queued only on its first appearance. Frames with
            // ids 5, 7, 5 give the order 5, 7, with the second frame's content for 5.
            if (recipients.ById.insert_or_assign(id, frame.recipient()).second)
                recipients.Order.push_back(id);
        } else if (frame.has_chat()) {
            const quint64 id = frame.chat().id();
            if (chats.insert_or_assign(id, frame.chat()).second)
                chatOrder.push_back(id);
        } else if (frame.has_chatitem()) {
            ++itemFrames;
        }
    }
    // Built after the whole index is filled, so a chat may refer to a recipient whose frame comes
    // later in the backup.
    const ImportReader reader(recipients, localAci);

    BackupImportResult result;
    std::unordered_map<quint64, QString> chatConversations;
    QSet<QString> listed;
    QStringList pinned;
    // Walks the chats in the order of their first frames, since the hash map has none of its own.
    // A chat with no known recipient, or one the reader cannot turn into a conversation, gets no
    // entry in chatConversations, and its items are skipped later.
    for (const quint64 chatId : chatOrder) {
        const pb::Chat &chat = chats.at(chatId);
        const auto recipient = recipients.ById.find(chat.recipientid());
        if (recipient == recipients.ById.end())
            continue;
        std::optional<Conversation> conversation = reader.ToConversation(recipient->second, chat);
        if (!conversation)
            continue;
        // Copied out here because the conversation itself is moved into the callback next.
        const QString conversationId = conversation->Id;
        // Read and written in one store operation: the receive loop may write the same conversation
        // meanwhile, and a live conversation keeps what its own messages gave it.
        auto keepingLive = [imported = std::move(*conversation)](std::optional<Conversation> stored) {
            // Works on a copy, as the captured row is const inside the callback. The stored
            // preview, time and unread count win at this stage; what the backup brings for those
            // three is merged after the messages are written.
            Conversation row = imported;
            if (stored) {
                row.LastMessagePreview = stored->LastMessagePreview;
                row.LastMessageAtMs = stored->LastMessageAtMs;
                row.UnreadCount = stored->UnreadCount;
            }
            return std::optional<Conversation>(std::move(row));
        };
        auto upserting = store.UpdateConversationAsync(conversationId, std::move(keepingLive), ct);
        co_await std::move(upserting);
        // The conversation row is written before the contact, group and flag details, since the
        // conversation setters address it by id.
        if (auto fields = reader.ToContactFields(recipient->second)) {
            auto applying = applyContactFields(store, conversationId, std::move(*fields), ct);
            co_await std::move(applying);
        }
        if (auto fields = reader.ToGroupFields(recipient->second)) {
            auto applying = applyGroupFields(store, conversationId, std::move(*fields), ct);
            co_await std::move(applying);
        }
        auto flagging = applyChatFlags(store, conversationId, chat, ct);
        co_await std::move(flagging);
        if (isPinned(chat))
            pinned << conversationId;

        chatConversations.insert_or_assign(chatId, conversationId);
        // Two chats can lead to the same conversation. Listing it once matters for the final
        // merge, which would otherwise add its unread count twice.
        if (!listed.contains(conversationId)) {
            listed.insert(conversationId);
            result.ConversationIds << conversationId;
        }
    }
    if (!pinned.isEmpty()) {
        // Runs after the loop, when the conversation of every pin has been written and the pins
        // can go in as one list.
        auto pinning = appendPins(store, pinned, ct);
        co_await std::move(pinning);
    }
    // All frames other than chat items count as done at this point. With 10 frames, 7 of them
    // items, the progress goes from 0 to 3.
    done = total - itemFrames;
    report();

    QHash<QString, Activity> activity;
    QList<ChatMessage> batch;
    QList<bool> batchUnread;
    qint64 itemsSeen = 0;
    for (const pb::Frame &frame : frames) {
        if (!frame.has_chatitem())
            continue;
        ++itemsSeen;
        const pb::ChatItem &item = frame.chatitem();
        const auto conversation = chatConversations.find(item.chatid());
        if (conversation == chatConversations.end())
            continue;
        // An item the reader cannot use is dropped, but it was already added to itemsSeen, so the
        // progress still reaches the right figure.
        std::optional<ParsedMessage> parsed = reader.ToMessage(item, conversation->second);
        if (!parsed)
            continue;
        // Only a reference: the attachments below must take the id before the message is moved
        // into the batch.
        const QString &messageId = parsed->Message.Id;
        for (rovoziservice::AttachmentPointer &pointer : parsed->Transit)
            result.TransitAttachments << BackupTransitAttachment{messageId, std::move(pointer)};
        for (BackupMediaAttachment &media : parsed->Media) {
            media.MessageId = messageId;
            result.MediaAttachments << std::move(media);
        }
        // Keeps the newest message per conversation whatever the item order: times 10, 30, 20
        // leave LastAt at 30. Replacing the entry carries NewUnread over, because earlier batches
        // may already have counted into it.
        auto known = activity.find(conversation->second);
        if (known == activity.end())
            activity.insert(conversation->second, Activity{parsed->Message.SentAtMs, parsed->Preview, 0});
        else if (parsed->Message.SentAtMs >= known->LastAt) // a later item with an equal time wins
            *known = Activity{parsed->Message.SentAtMs, parsed->Preview, known->NewUnread};
        batch << std::move(parsed->Message);
        // Only incoming messages can be unread. The flag is appended together with the message so
        // that both lists keep the same length.
        batchUnread << (item.has_incoming() && !item.incoming().read());
        ++result.Messages;
        if (batch.size() >= MessageBackupImporter::WriteBatchSize) {
            auto writing = store.ImportMessagesAsync(batch, ct);
            const QSet<QString> inserted = co_await std::move(writing);
            // Counting waits for the store's answer, since only that tells which messages were
            // new. It also has to come before the two lists are cleared.
            countNewUnread(batch, batchUnread, inserted, activity);
            batch.clear();
            batchUnread.clear();
            done = total - itemFrames + itemsSeen;
            report();
        }
    }
    // Writes the rest. If the message count is an exact multiple of the batch size, nothing is
    // left and no empty write is made.
    if (!batch.isEmpty()) {
        auto writing = store.ImportMessagesAsync(batch, ct);
        const QSet<QString> inserted = co_await std::move(writing);
        countNewUnread(batch, batchUnread, inserted, activity);
    }

    // Each conversation once, in chat order: its latest message and unread count, merged with
    // whatever the conversation already showed (messages may have arrived meanwhile), in one store
    // operation each.
    for (const QString &conversationId : std::as_const(result.ConversationIds)) {
        // A conversation without usable messages has no entry, and its row stays as the chat step
        // left it.
        const auto brought = activity.constFind(conversationId);
        if (brought == activity.cend())
            continue;
        // Captures a copy of the figures, so the callback does not depend on the hash. If the row
        // has gone in the meantime, nothing is returned in its place and the conversation is not
        // created anew.
        auto merging = [brought = *brought](std::optional<Conversation> stored) -> std::optional<Conversation> {
            if (!stored)
                return std::nullopt;
            // On equal times the backup's message wins. A row still at the placeholder time takes
            // the backup's message however old it is.
            if (brought.LastAt >= stored->LastMessageAtMs || stored->LastMessageAtMs <= NoMessageTime) {
                stored->LastMessageAtMs = brought.LastAt;
                stored->LastMessagePreview = brought.LastPreview;
            }
            // Added, not assigned. A row at time 5000 with 1 unread, given a message of time 4000
            // and 2 new unread, keeps its time and preview and ends with 3 unread.
            stored->UnreadCount += brought.NewUnread;
            return stored;
        };
        auto upserting = store.UpdateConversationAsync(conversationId, std::move(merging), ct);
        co_await std::move(upserting);
    }
    done = total;
    report();
    co_return result;
}

// Takes the task by value, so the running import is owned by this coroutine until it ends.
QCoro::Task<qint32> importText(QCoro::Task<BackupImportResult> importing)
{
    const BackupImportResult result = co_await std::move(importing);
    co_return result.Messages;
}

} // namespace

QCoro::Task<BackupImportResult> MessageBackupImporter::ImportAsync(SqliteMessageStore &store, QString localAci,
                                                                   std::vector<pb::Frame> frames, std::stop_token ct,
                                                                   BackupProgressHandler progress)
{
    // Not a coroutine itself: it moves the arguments into importCore, whose frame then owns them.
    // Only the store is passed by reference.
    return importCore(store, std::move(localAci), std::move(frames), std::move(ct), std::move(progress));
}

QCoro::Task<qint32> MessageBackupImporter::ImportTextAsync(SqliteMessageStore &store, QString localAci,
                                                           std::vector<pb::Frame> frames, std::stop_token ct,
                                                           BackupProgressHandler progress)
{
    return importText(ImportAsync(store, std::move(localAci), std::move(frames), std::move(ct), std::move(progress)));
}

} // namespace Quelvan::LibRovozi
