#pragma once
// What the facade announces about a conversation rather than sends as content: view-once media
// revealed and consumed, read receipts when the user reads, typing, clearing the unread state, the
// disappearing-message timer, and the message searches. Blocked peers and open message requests
// get no receipts and no typing.
//
// No state of its own; each operation runs on the caller's task. Receipts go one sender at a
// time and typing one member at a time, each awaited before the next.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/MessageModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Sending {
class DataMessageSender;
class IEncryptedSend;
class IConversationSteps;
} // namespace Quelvan::Client::Sending

namespace Quelvan::Client::Files {
class ViewOnceFolder;
}

namespace Quelvan::Client::Notices {

class ConversationNotices {
public:
    // The receiving side's two senders; neither ever fails.
    using ReceiptSender =
        std::function<QCoro::Task<void>(QString destination, qint32 type, QList<quint64> sentTimes, std::stop_token)>;
    using TypingSender = std::function<QCoro::Task<void>(QString destination, bool started, std::stop_token,
                                                         std::optional<QByteArray> groupId)>;

    static constexpr qint32 Delivery = 0;
    static constexpr qint32 Read = 1;
    static constexpr qint32 Viewed = 2;
    static constexpr qint32 ReadWindow = 200;

    ConversationNotices(std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                        std::shared_ptr<Sending::IEncryptedSend> encrypted, Sending::DataMessageSender &sender,
                        std::shared_ptr<Sending::IConversationSteps> conversations,
                        std::shared_ptr<const Files::ViewOnceFolder> viewOnce, ReceiptSender receipts,
                        TypingSender typing);

    // The path of a private copy to show once, or none.
    QCoro::Task<std::optional<QString>> OpenViewOnceAsync(QString messageId, std::stop_token ct);
    QCoro::Task<void> ConsumeViewOnceAsync(Core::Models::ChatMessage message, bool notifyPeer, std::stop_token ct);
    QCoro::Task<void> SendReadReceiptAsync(QString conversationId, QString messageId, std::stop_token ct);
    QCoro::Task<void> SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct);
    QCoro::Task<bool> ShouldSuppressPeerNoticesAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<void> ClearOpenedConversationUnreadAsync(QString conversationId, std::stop_token ct);
    // A groups-v2 chat's timer is part of the group state: it goes to GroupTimer (when set), which
    // commits it as a group change, instead of a timer message the next refresh would overwrite.
    QCoro::Task<void> SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds, std::stop_token ct);
    std::function<QCoro::Task<void>(QString conversationId, qint32 seconds, std::stop_token)> GroupTimer;
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchMessagesAsync(QString conversationId, QString query,
                                                                      qint32 limit, std::stop_token ct);
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchAllMessagesAsync(QString query, qint32 limit,
                                                                         std::stop_token ct);

private:
    // Raises a received message to Read and announces it when that started its disappearing timer.
    QCoro::Task<void> markReadAsync(Core::Models::ChatMessage message, std::stop_token ct);
    QCoro::Task<void> syncViewOnceOpenAsync(Handlers::ClientState::AccountAndProtocol snapshot,
                                            Core::Models::ChatMessage message, std::stop_token ct);

    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<Sending::IEncryptedSend> _encrypted;
    Sending::DataMessageSender &_sender;
    std::shared_ptr<Sending::IConversationSteps> _conversations;
    std::shared_ptr<const Files::ViewOnceFolder> _viewOnce;
    ReceiptSender _receipts;
    TypingSender _typing;
};

} // namespace Quelvan::Client::Notices
