// Decisions the user made on another device: a view-once message opened there, and the answer
// to a message request.

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"
#include "common/Identifiers.h"

namespace Quelvan::Client::Handlers {

using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;
using Response = rovoziservice::SyncMessage_MessageRequestResponse;

QCoro::Task<void> EnvelopeHandler::HandleViewOnceOpenAsync(rovoziservice::SyncMessage_ViewOnceOpen open,
                                                           std::stop_token ct)
{
    QString sender = QString::fromStdString(open.senderaci()).trimmed();
    if (IsBlank(sender) && open.senderacibinary().size() == 16) {
        const std::string &binary = open.senderacibinary();
        if (const auto uuid = Corvanti::Uuid::TryFromBytes(QByteArrayView(binary.data(), qsizetype(binary.size()))))
            sender = Corvanti::Uuid::ToText(*uuid);
    }
    if (IsBlank(sender) || open.timestamp() == 0)
        co_return;
    auto finding = _messages->FindViewOnceAsync(sender, qint64(open.timestamp()), ct);
    const std::optional<ChatMessage> message = co_await std::move(finding);
    if (!message)
        co_return;
    auto consuming = ConsumeViewOnceLocalAsync(*message, ct);
    co_await std::move(consuming);
}

QCoro::Task<void> EnvelopeHandler::ConsumeViewOnceLocalAsync(ChatMessage message, std::stop_token ct)
{
    if (!message.IsViewOnce || message.IsViewOnceOpened)
        co_return;
    auto marking = _messages->MarkViewOnceOpenedAsync(message.Id, ct);
    std::optional<ChatMessage> updated = co_await std::move(marking);
    if (!updated) {
        updated = message;
        updated->IsViewOnceOpened = true;
        updated->Attachments.clear();
    }
    auto emitting = _state.EmitAsync(SidecarEvent::MessageUpdated{*updated}, ct);
    co_await std::move(emitting);
}

QCoro::Task<void> EnvelopeHandler::HandleMessageRequestResponseAsync(Response response,
                                                                     Core::Models::AccountCredentials account,
                                                                     std::stop_token ct)
{
    if (!response.groupid().empty())
        co_return;
    const std::string &binary = response.threadacibinary();
    QString thread = ResolveServiceId(QString::fromStdString(response.threadaci()),
                                      QByteArrayView(binary.data(), qsizetype(binary.size())))
                         .value_or(QString());
    if (IsBlank(thread) || thread.compare(account.Aci, Qt::CaseInsensitive) == 0 ||
        thread.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive))
        co_return;
    if (const auto uuid = Corvanti::Uuid::TryParse(thread))
        thread = Corvanti::Uuid::ToText(*uuid);
    const auto type = response.type();
    const bool remove = type == Response::DELETE || type == Response::BLOCK_AND_DELETE;
    const bool block =
        type == Response::BLOCK || type == Response::BLOCK_AND_SPAM || type == Response::BLOCK_AND_DELETE;
    const bool accept = type == Response::ACCEPT;

    if (remove) {
        auto deleting = _messages->DeleteConversationAsync(thread, ct);
        co_await std::move(deleting);
        if (block) {
            // The block outlives the deleted chat: a hidden, blocked row keeps the sender out.
            Conversation kept;
            kept.Id = thread;
            kept.ServiceId = thread;
            kept.Title = thread;
            kept.IsHidden = true;
            auto keeping = _messages->UpsertConversationAsync(kept, ct);
            co_await std::move(keeping);
            auto hiding = _messages->SetConversationHiddenAsync(thread, true, ct);
            co_await std::move(hiding);
            auto blocking = _messages->SetConversationBlockedAsync(thread, true, ct);
            co_await std::move(blocking);
        }
        Conversation placeholder;
        placeholder.Id = thread;
        placeholder.ServiceId = std::nullopt;
        placeholder.Title = QString();
        auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{placeholder}, ct);
        co_await std::move(emitting);
        co_return;
    }

    auto reading = _messages->GetConversationAsync(thread, ct);
    std::optional<Conversation> conversation = co_await std::move(reading);
    if (!conversation && accept) {
        Conversation created;
        created.Id = thread;
        created.ServiceId = thread;
        created.Title = thread;
        created.LastMessageAtMs = nowMs();
        auto creating = _messages->UpsertConversationAsync(created, ct);
        co_await std::move(creating);
        conversation = created;
    }
    if (!conversation)
        co_return;
    if (block) {
        auto blocking = _messages->SetConversationBlockedAsync(thread, true, ct);
        co_await std::move(blocking);
    }
    if (accept) {
        auto clearing = _messages->SetConversationMessageRequestAsync(thread, false, ct);
        co_await std::move(clearing);
        auto gettingContact = _messages->GetContactAsync(thread, ct);
        const std::optional<Storage::ContactRecord> contact = co_await std::move(gettingContact);
        if (!contact) {
            Storage::ContactRecord created;
            created.ServiceId = thread;
            auto saving = _messages->UpsertContactAsync(created, ct);
            co_await std::move(saving);
        }
    }
    auto rereading = _messages->GetConversationAsync(thread, ct);
    const std::optional<Conversation> stored = co_await std::move(rereading);
    if (!stored)
        co_return;
    auto emitting = _state.EmitAsync(SidecarEvent::ConversationUpdated{*stored}, ct);
    co_await std::move(emitting);
}

} // namespace Quelvan::Client::Handlers
