// The facade's message commands: reading and searching, texts, edits, deletes, reactions, polls and
// contact cards, files, stickers and GIFs, view-once media, read receipts and typing.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/RovoziClientOrchestrator.Support.h"
#include "client/client/files/FileMessageOperations.h"
#include "client/client/messages/MessageCommands.h"
#include "client/client/notices/ConversationNotices.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/net/gif/GiphyClient.h"
#include "client/storage/IMessageStore.h"

namespace Quelvan::Client {

using Facade::EmptyWhenNone;
using Facade::OrNone;

// Spreads message requests over several collaborators, each call wrapped in a lambda that
// onInstance runs with a stop token. Texts, edits, reactions, polls and contact cards go to the
// message commands; files, sending stickers and GIF search go to the file operations; receipts,
// typing, searches and view-once media go to the notices object. Plain history is read directly
// from the message store. The methods add no logic beyond converting optional values, so callers
// rely on the collaborators for checks and errors.
QCoro::Task<QList<Core::Models::ChatMessage>>
RovoziClientOrchestrator::GetMessagesAsync(QString conversationId, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), limit](std::stop_token c) {
        return _messages->GetMessagesAsync(conversationId, limit, c);
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendTextMessageAsync(QString conversationId, QString recipientServiceId, QString body,
                                               std::stop_token ct, std::optional<QString> quoteMessageId,
                                               Core::Abstractions::TextStyles textStyles)
{
    // All strings and the styles are moved into the lambda, so the method's parameters must not be
    // read after this point.
    return onInstance(ct, [this, conversationId = std::move(conversationId),
                           recipientServiceId = std::move(recipientServiceId), body = std::move(body),
                           quoteMessageId = std::move(quoteMessageId),
                           textStyles = std::move(textStyles)](std::stop_token c) {
        // Both address strings pass through OrNone, so the command can tell a missing conversation
        // or recipient from a given one; this level does not demand either. The body is not
        // converted and arrives as typed. The token sits before the quote and the styles, so new
        // arguments need care with the order.
        return _messageCommands->SendTextMessageAsync(OrNone(conversationId), OrNone(recipientServiceId), body, c,
                                                      quoteMessageId, textStyles);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendReactionAsync(QString conversationId, QString messageId, QString emoji,
                                                              std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId),
                           emoji = std::move(emoji)](std::stop_token c) {
        // Conversation, message and emoji are all strings, so exchanging two of them would still
        // compile; keep the order of the signature.
        return _messageCommands->SendReactionAsync(conversationId, messageId, emoji, c);
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::EditMessageAsync(QString conversationId, QString messageId, QString body, std::stop_token ct,
                                           Core::Abstractions::TextStyles textStyles)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId),
                           body = std::move(body), textStyles = std::move(textStyles)](std::stop_token c) {
        // Text and styles are sent together and no earlier styles are looked up here, so a caller
        // that wants formatting kept must pass it again with the new body.
        return _messageCommands->EditMessageAsync(conversationId, messageId, body, c, textStyles);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteMessageAsync(QString conversationId, QString messageId,
                                                               std::stop_token ct)
{
    return onInstance(
        ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId)](std::stop_token c) {
            // Ids are passed without OrNone: unlike sending, deleting has to name an existing
            // conversation and message.
            return _messageCommands->DeleteMessageAsync(conversationId, messageId, c);
        });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendPollCreateAsync(QString conversationId, QString recipientServiceId, QString question,
                                              QStringList options, bool allowMultiple, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId),
                           recipientServiceId = std::move(recipientServiceId), question = std::move(question),
                           options = std::move(options), allowMultiple](std::stop_token c) {
        // Addressed like a text, with either string convertible to none. The options keep the
        // order of the list, which matters because votes are given as indexes.
        return _messageCommands->SendPollCreateAsync(OrNone(conversationId), OrNone(recipientServiceId), question,
                                                     options, allowMultiple, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendPollVoteAsync(QString conversationId, QString messageId,
                                                              QList<qint32> optionIndexes, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId),
                           optionIndexes = std::move(optionIndexes)](std::stop_token c) {
        // Sends the whole selection as one list. An empty list is passed on too, not treated here
        // as nothing to do.
        return _messageCommands->SendPollVoteAsync(conversationId, messageId, optionIndexes, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendPollTerminateAsync(QString conversationId, QString messageId,
                                                                   std::stop_token ct)
{
    return onInstance(
        ct, [this, conversationId = std::move(conversationId), messageId = std::move(messageId)](std::stop_token c) {
            // Needs only the ids, since the poll is already known by its message.
            return _messageCommands->SendPollTerminateAsync(conversationId, messageId, c);
        });
}

QCoro::Task<Core::Models::ChatMessage> RovoziClientOrchestrator::SendContactMessageAsync(QString conversationId,
                                                                                         QString recipientServiceId,
                                                                                         QString contactServiceId,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId),
                           recipientServiceId = std::move(recipientServiceId),
                           contactServiceId = std::move(contactServiceId)](std::stop_token c) {
        // Two different people can be involved: the recipient is who gets the message, the contact
        // is whose card is sent. Only the addressing ids go through OrNone; the contact id is
        // passed as it is.
        return _messageCommands->SendContactMessageAsync(OrNone(conversationId), OrNone(recipientServiceId),
                                                         contactServiceId, c);
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath,
                                               std::optional<QString> caption, bool viewOnce, bool voiceNote, bool gif,
                                               std::stop_token ct, Core::Abstractions::TextStyles textStyles)
{
    // The default capture copies just the variables used in the body, and this is named because
    // implicit capture of it through [=] is deprecated in C++20. The caller's ct is not used
    // inside, so it is not captured.
    return onInstance(ct, [=, this](std::stop_token command) {
        // Unlike texts, the two address strings are passed unconverted. Three bools follow each
        // other, so false, true, false means a voice note, and a changed order would compile but
        // send another kind of message.
        return _files->SendFileMessageAsync(conversationId, recipientServiceId, filePath, caption, viewOnce, voiceNote,
                                            gif, command, textStyles);
    });
}

QCoro::Task<Core::Models::AttachmentInfo>
RovoziClientOrchestrator::StageAttachmentAsync(QString messageId, QString filePath, std::stop_token ct)
{
    return onInstance(ct, [this, messageId, filePath](std::stop_token command) {
        // The message id is supplied by the caller. EmptyWhenNone turns an absent result into an
        // AttachmentInfo value, so the caller must check its contents before using it.
        return EmptyWhenNone(_files->StageAttachmentAsync(messageId, filePath, command));
    });
}

QCoro::Task<Core::Models::ChatMessage>
RovoziClientOrchestrator::SendStickerMessageAsync(QString conversationId, QString recipientServiceId, QString packId,
                                                  qint32 stickerId, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        // A sticker is identified by pack and number together; the number alone would not say
        // which pack it belongs to.
        return _files->SendStickerMessageAsync(conversationId, recipientServiceId, packId, stickerId, command);
    });
}

QCoro::Task<QList<Core::Models::StickerPackInfo>> RovoziClientOrchestrator::ListStickerPacksAsync(std::stop_token ct)
{
    // The installed list comes from the sticker handler that belongs to the envelope handling,
    // while sending and moving go through the file operations.
    return onInstance(ct, [this](std::stop_token command) { return _envelopes->Stickers().ListInstalledAsync(command); });
}

QCoro::Task<QByteArray> RovoziClientOrchestrator::DownloadGifAsync(QString url, std::stop_token ct)
{
    // Goes directly to the GIF client and returns the bytes in memory; nothing is written to a
    // file at this level.
    return onInstance(ct, [this, url](std::stop_token command) { return _giphy->DownloadAsync(url, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct)
{
    return onInstance(ct, [this, packId, delta](std::stop_token command) {
        // The move is relative and signed, so +1 and -1 are opposite steps. Limits at either end
        // of the list are not applied here.
        return _files->MoveStickerPackAsync(packId, delta, command);
    });
}

QCoro::Task<QList<Core::Models::GifSearchHit>> RovoziClientOrchestrator::SearchGifsAsync(QString query,
                                                                                         std::stop_token ct)
{
    // Searching does not record anything as recent from here; that takes the separate call below.
    return onInstance(ct, [this, query](std::stop_token command) { return _files->SearchGifsAsync(query, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::RememberRecentGifAsync(Core::Models::GifSearchHit hit, std::stop_token ct)
{
    // Takes the complete search hit and not just an id, so a caller has to keep the hit from its
    // search until the GIF is chosen.
    return onInstance(ct,
                      [this, hit](std::stop_token command) { return _files->RememberRecentGifAsync(hit, command); });
}

QCoro::Task<QString> RovoziClientOrchestrator::OpenViewOnceAsync(QString messageId, std::stop_token ct)
{
    return onInstance(ct, [this, messageId](std::stop_token command) {
        // EmptyWhenNone gives a plain QString even if there is nothing to open, so test the result
        // before using it.
        return EmptyWhenNone(_notices->OpenViewOnceAsync(messageId, command));
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendReadReceiptAsync(QString conversationId, QString messageId,
                                                                 std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, messageId](std::stop_token command) {
        // Names a single message; any effect on earlier ones is up to the notices object.
        return _notices->SendReadReceiptAsync(conversationId, messageId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, isTyping](std::stop_token command) {
        // Start and stop are both sent by the caller. No timer here follows a true with a false.
        return _notices->SendTypingAsync(conversationId, isTyping, command);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>>
RovoziClientOrchestrator::SearchMessagesAsync(QString conversationId, QString query, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        // Same limit for matching as for reading history: it is passed on unchanged, and the query
        // is neither trimmed nor checked for being empty.
        return _notices->SearchMessagesAsync(conversationId, query, limit, command);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>>
RovoziClientOrchestrator::SearchAllMessagesAsync(QString query, qint32 limit, std::stop_token ct)
{
    return onInstance(ct, [this, query, limit](std::stop_token command) {
        // A separate command without a conversation id, so a search over everything does not
        // depend on passing a special id to the method above.
        return _notices->SearchAllMessagesAsync(query, limit, command);
    });
}

} // namespace Quelvan::Client
