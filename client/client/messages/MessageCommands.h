#pragma once
// The message commands that send what a user wrote: texts (mentions, styles, link preview, quote),
// edits and deletes of them, reactions, polls with their votes and ends, and contact cards. Each
// builds its data message, hands it to the send pipeline and, once it went out, brings the local
// copy up to date; a failed send leaves the store as it was.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/MessageModels.h"
#include "client/core/text/MentionCodec.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Net::Http {
class RovoziRestClient;
}

namespace Quelvan::Client::Sending {
class DataMessageSender;
}

namespace Quelvan::Client::Messages {

using TextStyleList = std::optional<QList<Core::Models::MessageTextStyle>>;

class MessageCommands {
public:
    static constexpr qint64 AdminDeleteWindowMs = 86400000;
    static constexpr quint32 PollsProtocolVersion = 8;

    using PreviewFetch =
        std::function<QCoro::Task<std::optional<Core::Models::LinkPreview>>(QString text, std::stop_token ct)>;
    // What a test replaces; each left empty takes the real one.
    struct Parts {
        std::function<qint64()> Now; // Unix ms
        PreviewFetch FetchPreview;   // the page fetch behind TryFetchOutgoingPreviewAsync
    };

    MessageCommands(std::shared_ptr<const Core::RovoziServerOptions> options,
                    std::shared_ptr<Storage::IMessageStore> messages, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                    Handlers::ClientState &state, Sending::DataMessageSender &sender, Parts parts = {});

    QCoro::Task<Core::Models::ChatMessage> SendTextMessageAsync(std::optional<QString> conversationId,
                                                                std::optional<QString> recipientServiceId, QString body,
                                                                std::stop_token ct = {},
                                                                std::optional<QString> quoteMessageId = std::nullopt,
                                                                TextStyleList textStyles = std::nullopt);
    QCoro::Task<Core::Models::ChatMessage> EditMessageAsync(QString conversationId, QString messageId, QString body,
                                                            std::stop_token ct = {},
                                                            TextStyleList textStyles = std::nullopt);
    QCoro::Task<void> DeleteMessageAsync(QString conversationId, QString messageId, std::stop_token ct = {});
    // Group members (the own account included) with their display names; empty for 1:1 chats.
    QCoro::Task<Core::Util::MentionCodec::MemberList> LoadMentionablesAsync(QString conversationId,
                                                                            std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Models::LinkPreview>> TryFetchOutgoingPreviewAsync(QString wireBody,
                                                                                       std::stop_token ct = {});

    QCoro::Task<void> SendReactionAsync(QString conversationId, QString messageId, QString emoji,
                                        std::stop_token ct = {});
    QCoro::Task<Core::Models::ChatMessage> SendPollCreateAsync(std::optional<QString> conversationId,
                                                               std::optional<QString> recipientServiceId,
                                                               QString question, QStringList options,
                                                               bool allowMultiple, std::stop_token ct = {});
    QCoro::Task<void> SendPollVoteAsync(QString conversationId, QString messageId, QList<qint32> optionIndexes,
                                        std::stop_token ct = {});
    QCoro::Task<void> SendPollTerminateAsync(QString conversationId, QString messageId, std::stop_token ct = {});
    QCoro::Task<Core::Models::ChatMessage> SendContactMessageAsync(std::optional<QString> conversationId,
                                                                   std::optional<QString> recipientServiceId,
                                                                   QString contactServiceId, std::stop_token ct = {});

    // Whether an edit may replace the message: a text without files, sticker, poll or contact card.
    static bool IsEditableText(const Core::Models::ChatMessage &message);

private:
    QCoro::Task<Core::Models::ChatMessage> sendText(std::optional<QString> conversationId,
                                                    std::optional<QString> recipientServiceId, QString body,
                                                    std::stop_token ct, std::optional<QString> quoteMessageId,
                                                    TextStyleList textStyles);
    QCoro::Task<Core::Models::ChatMessage> edit(QString conversationId, QString messageId, QString body,
                                                std::stop_token ct, TextStyleList textStyles);
    // An edit of the chat's newest shown message becomes the chat's preview line.
    QCoro::Task<void> followEdit(QString conversationId, Core::Models::ChatMessage edited, qint64 editTime,
                                 std::stop_token ct);
    QCoro::Task<void> remove(QString conversationId, QString messageId, std::stop_token ct);
    QCoro::Task<void> react(QString conversationId, QString messageId, QString emoji, std::stop_token ct);
    QCoro::Task<Core::Models::ChatMessage> pollCreate(std::optional<QString> conversationId,
                                                      std::optional<QString> recipientServiceId, QString question,
                                                      QStringList options, bool allowMultiple, std::stop_token ct);
    QCoro::Task<void> vote(QString conversationId, QString messageId, QList<qint32> optionIndexes, std::stop_token ct);
    QCoro::Task<void> terminate(QString conversationId, QString messageId, std::stop_token ct);
    QCoro::Task<Core::Models::ChatMessage> shareContact(std::optional<QString> conversationId,
                                                        std::optional<QString> recipientServiceId,
                                                        QString contactServiceId, std::stop_token ct);
    // Writes the message, reads it back and announces it.
    QCoro::Task<void> storeAndAnnounce(Core::Models::ChatMessage message, std::stop_token ct);
    QCoro::Task<void> announceStored(QString messageId, std::stop_token ct);
    QString selfAciOrThrow() const;
    qint64 now() const;

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    Handlers::ClientState &_state;
    Sending::DataMessageSender &_sender;
    Parts _parts;
};

} // namespace Quelvan::Client::Messages
