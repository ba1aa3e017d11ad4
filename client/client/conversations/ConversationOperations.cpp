/*
 * Carries out changes to conversations against the message store and tells listeners and the
 * account's other devices about them. A typical setter writes to the store first, then
 * EmitConversationAsync reads the row back and emits it, then PushStorageSafeAsync hands the id to
 * the optional push, so a store failure stops both later steps. Blocking a chat or accepting a
 * request also sends an encrypted sync message to the own account. Listing has the store prepare
 * its contact inbox and makes sure Note to Self exists before it reads, adds usernames and sorts.
 */
#include "client/client/conversations/ConversationOperations.h"

#include "client/client/contacts/ContactLookups.h"
#include "client/core/conversations/ConversationTexts.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

namespace Quelvan::Client::Conversations {

using Core::Models::Conversation;
using Core::Models::SidecarEvent;

namespace {

// The id serves as the peer where no service id is stored. value_or replaces an absent value, not
// an empty one, so a caller that needs a usable id still has to check it.
QString PeerOf(const Conversation &conversation)
{
    return conversation.ServiceId.value_or(conversation.Id);
}

} // namespace

ConversationOperations::ConversationOperations(std::shared_ptr<Storage::IMessageStore> messages,
                                               Handlers::ClientState &state,
                                               std::shared_ptr<Sending::IEncryptedSend> encrypted, StoragePush push)
    : _messages(std::move(messages)), _state(state), _encrypted(std::move(encrypted)), _push(std::move(push))
{}

// Read afresh on each call, so an account change between two operations is seen.
std::optional<QString> ConversationOperations::selfAci() const
{
    const auto account = _state.Snapshot().Account;
    if (!account)
        return std::nullopt;
    return account->Aci;
}

// Emits what the store holds now instead of a caller's values, so it must run after the write. A
// conversation without a row causes no event.
QCoro::Task<void> ConversationOperations::EmitConversationAsync(QString conversationId, std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation)
        co_return;
    SidecarEvent event = SidecarEvent::ConversationUpdated{*conversation};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

QCoro::Task<void> ConversationOperations::PushStorageSafeAsync(QString conversationId, std::stop_token ct)
{
    // Calling an empty std::function would throw.
    if (!_push)
        co_return;
    try {
        auto pushing = _push(conversationId, ct);
        co_await std::move(pushing);
    } catch (const Corvanti::OperationCanceled &) {
        // Cancellation is the one failure that gets out, so a caller that is being stopped does
        // not carry on with its next step.
        throw;
    } catch (...) {
        // The local change stands whatever the storage service says.
    }
}

QCoro::Task<QString> ConversationOperations::ResolveDisplayTitleAsync(QString conversationId, QString serviceId,
                                                                      std::stop_token ct)
{
    // Not a coroutine itself: the inner task is returned, and the own ACI is taken at the moment
    // of the call.
    return Contacts::ResolveDisplayTitleAsync(*_messages, selfAci(), std::move(conversationId), std::move(serviceId),
                                              std::move(ct));
}

// Gives an accepted one-to-one peer a contact row that holds nothing but its service id. An
// existing contact is left alone, so this bare record cannot replace what is known of it. Missing
// conversations, groups and the own account are skipped.
QCoro::Task<void> ConversationOperations::EnsureAcceptedContactAsync(QString conversationId, std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation || conversation->IsGroup)
        co_return;
    const QString peer = PeerOf(*conversation);
    const auto self = selfAci();
    if (self && peer.compare(*self, Qt::CaseInsensitive) == 0)
        co_return;
    auto looking = _messages->GetContactAsync(peer, ct);
    const auto contact = co_await std::move(looking);
    if (contact)
        co_return;
    Storage::ContactRecord record;
    record.ServiceId = peer;
    auto storing = _messages->UpsertContactAsync(record, ct);
    co_await std::move(storing);
}

// Tells the own account how a message request was answered; the message is not addressed to the
// peer. Unlike PushStorageSafeAsync it swallows cancellation too, so a caller cannot learn from it
// whether the message went out.
QCoro::Task<void> ConversationOperations::SendMessageRequestResponseSafeAsync(QString conversationId, qint32 type,
                                                                              std::stop_token ct)
{
    try {
        // One snapshot serves the whole send, so account and protocol belong together even if the
        // state changes during the awaits.
        const auto snapshot = _state.Snapshot();
        if (!snapshot.Account || !snapshot.Protocol)
            co_return;
        auto reading = _messages->GetConversationAsync(conversationId, ct);
        const std::optional<Conversation> conversation = co_await std::move(reading);
        if (!conversation || conversation->IsGroup)
            co_return;
        const QString peer = PeerOf(*conversation);
        // A peer that is no UUID becomes the null UUID, which the check below rejects along with
        // blank peers, the own account, PNIs and group ids.
        const QUuid uuid = Contacts::TryParseUuid(peer).value_or(QUuid());
        if (peer.trimmed().isEmpty() || peer.compare(snapshot.Account->Aci, Qt::CaseInsensitive) == 0 ||
            peer.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive) ||
            Core::Util::GroupConversationIds::IsGroupConversationId(peer) || uuid.isNull())
            co_return;
        auto certifying = _encrypted->EnsureSenderCertificateAsync(ct);
        const std::optional<QByteArray> certificate = co_await std::move(certifying);
        rovoziservice::Content content;
        auto *response = content.mutable_syncmessage()->mutable_messagerequestresponse();
        // The same ACI goes in twice: as lower-case text without braces and as the 16 bytes in RFC
        // 4122 order.
        response->set_threadaci(uuid.toString(QUuid::WithoutBraces).toLower().toStdString());
        response->set_threadacibinary(uuid.toRfc4122().toStdString());
        response->set_type(type);
        // The store has the last word on the timestamp; the clock is just its input.
        auto stamping = _messages->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
        const qint64 timestamp = co_await std::move(stamping);
        // Addressed to the own ACI. A missing certificate is passed as empty bytes and does not
        // stop the send.
        auto sending = _encrypted->SendEncryptedContentAsync(
            snapshot.Protocol, snapshot.Account->Aci, QByteArray::fromStdString(content.SerializeAsString()),
            certificate.value_or(QByteArray()), snapshot.Account->DeviceId, timestamp,
            Sending::DataMessageSender::NoOtherDevice, ct, true, false);
        co_await std::move(sending);
    } catch (...) {
        // The answer to a request is a courtesy to the own other devices.
    }
}

// Creates or repairs the conversation whose id is the own ACI, without announcing it. Gives none
// without an account or with a blank ACI.
QCoro::Task<std::optional<Conversation>> ConversationOperations::TryEnsureNoteToSelfAsync(std::stop_token ct)
{
    const auto self = selfAci();
    if (!self || self->trimmed().isEmpty())
        co_return std::nullopt;
    auto reading = _messages->GetConversationAsync(*self, ct);
    const std::optional<Conversation> existing = co_await std::move(reading);
    // The usual case ends here without a write, which matters because each listing comes through
    // this method. A group flag or another title leads to the rewrite below.
    if (existing && !existing->IsGroup && existing->Title == Contacts::NoteToSelfTitle) {
        std::optional<Conversation> out = existing;
        co_return out;
    }
    Conversation note;
    note.Id = *self;
    note.ServiceId = *self;
    note.Title = Contacts::NoteToSelfTitle;
    // The new row starts from defaults, so what the user has set, such as pin, draft and mute, is
    // carried over before the upsert.
    if (existing) {
        note.LastMessagePreview = existing->LastMessagePreview;
        note.UnreadCount = existing->UnreadCount;
        note.IsPinned = existing->IsPinned;
        note.AvatarPath = existing->AvatarPath;
        note.ExpireTimerSeconds = existing->ExpireTimerSeconds;
        note.Draft = existing->Draft;
        note.IsArchived = existing->IsArchived;
        note.MutedUntilMs = existing->MutedUntilMs;
        note.PinOrder = existing->PinOrder;
    }
    // A stored time of 0 counts as unknown and becomes the current time, while 1700000000000 would
    // stay as it is.
    note.LastMessageAtMs =
        existing && existing->LastMessageAtMs > 0 ? existing->LastMessageAtMs : QDateTime::currentMSecsSinceEpoch();
    auto upserting = _messages->UpsertConversationAsync(note, ct);
    co_await std::move(upserting);
    auto clearing = _messages->SetConversationMessageRequestAsync(*self, false, ct);
    co_await std::move(clearing);
    // Read back so that the caller gets the row as stored; the local note stands in if the read
    // finds nothing.
    auto again = _messages->GetConversationAsync(*self, ct);
    std::optional<Conversation> stored = co_await std::move(again);
    if (!stored)
        stored = note;
    co_return stored;
}

// The strict form for callers that must have the chat: it throws where the other gives none, and
// it announces the chat even if nothing had to be changed.
QCoro::Task<Conversation> ConversationOperations::EnsureNoteToSelfAsync(std::stop_token ct)
{
    auto ensuring = TryEnsureNoteToSelfAsync(ct);
    const std::optional<Conversation> note = co_await std::move(ensuring);
    if (!note)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    SidecarEvent event = SidecarEvent::ConversationUpdated{*note};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
    Conversation out = *note;
    co_return out;
}

QCoro::Task<QList<Conversation>> ConversationOperations::ListConversationsAsync(qint32 limit, std::stop_token ct)
{
    const auto self = selfAci();
    // Both ensuring steps come before the read, so rows they add are part of this very listing.
    auto inbox = _messages->EnsureContactInboxAsync(self, ct);
    co_await std::move(inbox);
    auto note = TryEnsureNoteToSelfAsync(ct);
    co_await std::move(note);
    // Reads at least MinimumListRows rows so that the sort sees more than the page asked for: a
    // limit of 20 reads 200 and cuts to 20 afterwards, a limit of 500 reads 500. Passing the small
    // limit on could leave out a pinned chat that belongs at the front.
    auto listing = _messages->ListConversationsAsync(std::max(limit, MinimumListRows), ct);
    QList<Conversation> conversations = co_await std::move(listing);
    auto directoryReading = _messages->ListContactDirectoryAsync(ct);
    const QList<Storage::ContactDirectoryEntry> directory = co_await std::move(directoryReading);
    // Keys in lower case; of two entries differing only in case the first wins.
    QHash<QString, QString> usernames;
    // QHash::insert would replace an earlier value, hence the check before it.
    for (const auto &entry : directory)
        if (!usernames.contains(entry.ServiceId.toLower()))
            usernames.insert(entry.ServiceId.toLower(), entry.Username);
    for (auto &conversation : conversations) {
        if (conversation.IsGroup)
            continue;
        // The own chat is recognised by id or by service id and keeps its username as it is.
        if (self && (conversation.Id.compare(*self, Qt::CaseInsensitive) == 0 ||
                     conversation.ServiceId.value_or(QString()).compare(*self, Qt::CaseInsensitive) == 0))
            continue;
        const auto found = usernames.constFind(PeerOf(conversation).toLower());
        // A directory entry with an empty username still replaces the listed one; without an entry
        // the conversation is left unchanged.
        if (found != usernames.constEnd() && conversation.Username != std::optional<QString>(*found))
            conversation.Username = *found;
    }
    QList<Conversation> sorted = Core::Util::ConversationPinOrder::Sort(conversations);
    // Tested this late, a limit of 0 still lets the ensuring steps above do their work. Below, mid
    // stops at the end of the list when there are fewer rows than the limit.
    if (limit <= 0)
        co_return QList<Conversation>{};
    co_return sorted.mid(0, limit);
}

QCoro::Task<void> ConversationOperations::DeleteConversationAsync(QString conversationId, std::stop_token ct)
{
    auto deleting = _messages->DeleteConversationAsync(conversationId, ct);
    co_await std::move(deleting);
    // The row is gone, so EmitConversationAsync would find nothing and stay silent. A conversation
    // filled with just the id tells listeners which one was deleted.
    Conversation blank;
    blank.Id = conversationId;
    blank.ServiceId = std::nullopt;
    SidecarEvent event = SidecarEvent::ConversationUpdated{blank};
    auto emitting = _state.EmitAsync(std::move(event), ct);
    co_await std::move(emitting);
}

QCoro::Task<void> ConversationOperations::ClearConversationMessagesAsync(QString conversationId, std::stop_token ct)
{
    // The event is built from a read after the clearing, so it does not carry values from before
    // it.
    auto clearing = _messages->ClearConversationMessagesAsync(conversationId, ct);
    co_await std::move(clearing);
    auto announcing = EmitConversationAsync(conversationId, ct);
    co_await std::move(announcing);
}

// Defines a setter that stores, announces and, if Push is true, pushes. Name is both the method
// defined here and the store method it calls, so the two must agree in name and arguments. Of the
// uses below, the unread count is the one that is not pushed.
#define CORVANTI_FLAG_SETTER(Name, Type, Push)                                                                         \
    QCoro::Task<void> ConversationOperations::Name(QString conversationId, Type value, std::stop_token ct)             \
    {                                                                                                                  \
        auto storing = _messages->Name(conversationId, value, ct);                                                     \
        co_await std::move(storing);                                                                                   \
        auto announcing = EmitConversationAsync(conversationId, ct);                                                   \
        co_await std::move(announcing);                                                                                \
        if (Push) {                                                                                                    \
            auto pushing = PushStorageSafeAsync(conversationId, ct);                                                   \
            co_await std::move(pushing);                                                                               \
        }                                                                                                              \
    }

CORVANTI_FLAG_SETTER(SetConversationPinnedAsync, bool, true)
CORVANTI_FLAG_SETTER(SetConversationArchivedAsync, bool, true)
CORVANTI_FLAG_SETTER(SetConversationMutedUntilAsync, qint64, true)
CORVANTI_FLAG_SETTER(SetConversationDontNotifyMentionsAsync, bool, true)
CORVANTI_FLAG_SETTER(SetConversationHiddenAsync, bool, true)
CORVANTI_FLAG_SETTER(SetConversationHideStoryAsync, bool, true)
CORVANTI_FLAG_SETTER(SetConversationUnreadAsync, qint32, false)

#undef CORVANTI_FLAG_SETTER

QCoro::Task<void> ConversationOperations::SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                                           std::stop_token ct)
{
    // Written out instead of using the macro, because marking may also change the unread count.
    auto storing = _messages->SetConversationMarkedUnreadAsync(conversationId, markedUnread, ct);
    co_await std::move(storing);
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(reading);
    // Marking lifts a count of 0 to 1, while a count of 5 stays 5. Removing the mark leaves the
    // count alone.
    if (markedUnread && conversation && conversation->UnreadCount == 0) {
        auto raising = _messages->SetConversationUnreadAsync(conversationId, 1, ct);
        co_await std::move(raising);
    }
    // Comes after both writes, so one event carries the mark and the raised count together.
    auto announcing = EmitConversationAsync(conversationId, ct);
    co_await std::move(announcing);
    auto pushing = PushStorageSafeAsync(conversationId, ct);
    co_await std::move(pushing);
}

QCoro::Task<void> ConversationOperations::SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                                      std::stop_token ct)
{
    auto storing = _messages->SetConversationBlockedAsync(conversationId, blocked, ct);
    co_await std::move(storing);
    auto announcing = EmitConversationAsync(conversationId, ct);
    co_await std::move(announcing);
    auto pushing = PushStorageSafeAsync(conversationId, ct);
    co_await std::move(pushing);
    // Blocking is answered, unblocking is not. The answer comes last and swallows its failures, so
    // the block stands without it.
    if (blocked) {
        auto answering = SendMessageRequestResponseSafeAsync(conversationId, 3, ct);
        co_await std::move(answering);
    }
}

QCoro::Task<void> ConversationOperations::SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                                             std::stop_token ct)
{
    // Has to be read before the write below, which may change the very flag that wasRequest
    // remembers.
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> before = co_await std::move(reading);
    const bool wasRequest = before && before->IsMessageRequest;
    auto storing = _messages->SetConversationMessageRequestAsync(conversationId, pending, ct);
    co_await std::move(storing);
    // Runs even if the chat was no request before. Its failures are not swallowed: an error here
    // ends the method with the flag already stored and nothing announced.
    if (!pending) {
        auto accepting = EnsureAcceptedContactAsync(conversationId, ct);
        co_await std::move(accepting);
    }
    auto announcing = EmitConversationAsync(conversationId, ct);
    co_await std::move(announcing);
    // Just the step from request to accepted goes out. A second call with pending false finds
    // wasRequest false, so it neither pushes nor answers again.
    if (!pending && wasRequest) {
        auto pushing = PushStorageSafeAsync(conversationId, ct);
        co_await std::move(pushing);
        auto answering = SendMessageRequestResponseSafeAsync(conversationId, 1, ct);
        co_await std::move(answering);
    }
}

} // namespace Quelvan::Client::Conversations
