// Receipts both ways: a recipient's receipt raises the status of the account's sent messages (a
// status only rises), and delivery receipts and typing messages are sent through the send hook.

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/receiving/ReceiveLog.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

namespace Quelvan::Client::Handlers {

using Core::Models::ChatMessage;
using Core::Models::MessageStatus;
using Core::Models::SidecarEvent;

namespace {

QString receiptName(rovoziservice::ReceiptMessage_Type type)
{
    switch (type) {
    case rovoziservice::ReceiptMessage_Type_READ:
        return QStringLiteral("Read");
    case rovoziservice::ReceiptMessage_Type_VIEWED:
        return QStringLiteral("Viewed");
    default:
        return QStringLiteral("Delivery");
    }
}

} // namespace

QCoro::Task<bool> EnvelopeHandler::isGroupMemberAsync(QString conversationId, QString serviceId, std::stop_token ct)
{
    auto listing = _messages->ListGroupMembersAsync(conversationId, ct);
    const QStringList members = co_await std::move(listing);
    co_return members.contains(serviceId, Qt::CaseInsensitive);
}

QCoro::Task<bool> EnvelopeHandler::receiptMayTouchAsync(QString conversationId, QString sender, std::stop_token ct)
{
    if (conversationId.compare(sender, Qt::CaseInsensitive) == 0)
        co_return true;
    if (!conversationId.startsWith(QLatin1String("group:")))
        co_return false;
    auto checking = isGroupMemberAsync(conversationId, sender, ct);
    const bool member = co_await std::move(checking);
    co_return member;
}

QCoro::Task<QList<ChatMessage>> EnvelopeHandler::outgoingForReceiptAsync(QString sender, qint64 sentAtMs,
                                                                         std::stop_token ct)
{
    auto finding = _messages->FindOutgoingMessagesByTimestampAsync(sentAtMs, ct);
    const QList<ChatMessage> all = co_await std::move(finding);
    QList<ChatMessage> out;
    // A receipt speaks only for its sender: a time guessed right must not reach other chats.
    for (const ChatMessage &message : all) {
        auto checking = receiptMayTouchAsync(message.ConversationId, sender, ct);
        if (co_await std::move(checking))
            out.append(message);
    }
    co_return out;
}

QCoro::Task<void> EnvelopeHandler::HandleReceiptMessageAsync(QString sender, rovoziservice::ReceiptMessage receipt,
                                                             bool isStory, std::stop_token ct)
{
    if (isStory) {
        auto recording = RecordStorySendStatesAsync(sender, receipt, ct);
        co_await std::move(recording);
        if (receipt.type() == rovoziservice::ReceiptMessage_Type_VIEWED) {
            auto viewing = RecordStoryViewersAsync(sender, receipt, ct);
            co_await std::move(viewing);
        }
        co_return;
    }
    const bool viewed = receipt.type() == rovoziservice::ReceiptMessage_Type_VIEWED;
    const MessageStatus status = receipt.type() == rovoziservice::ReceiptMessage_Type_READ || viewed
                                     ? MessageStatus::Read
                                     : MessageStatus::Delivered;
    for (const quint64 sentAt : receipt.timestamp()) {
        auto upgrading = UpgradeOutgoingStatusAsync(sender, qint64(sentAt), status, ct);
        co_await std::move(upgrading);
    }
    if (!viewed)
        co_return;
    // The recipient opened it: the account's own copy of a view-once message goes too.
    for (const quint64 sentAt : receipt.timestamp()) {
        auto finding = outgoingForReceiptAsync(sender, qint64(sentAt), ct);
        const QList<ChatMessage> messages = co_await std::move(finding);
        for (const ChatMessage &message : messages) {
            if (!message.IsViewOnce || message.IsViewOnceOpened)
                continue;
            auto consuming = ConsumeViewOnceLocalAsync(message, ct);
            co_await std::move(consuming);
        }
    }
}

QCoro::Task<void> EnvelopeHandler::UpgradeOutgoingStatusAsync(QString sender, qint64 sentAtMs, MessageStatus status,
                                                              std::stop_token ct)
{
    auto finding = _messages->FindMessagesByTimestampAsync(sender, sentAtMs, ct);
    QList<ChatMessage> messages = co_await std::move(finding);
    if (messages.isEmpty()) {
        // Messages sent to a group are stored under the group.
        auto fallback = outgoingForReceiptAsync(sender, sentAtMs, ct);
        messages = co_await std::move(fallback);
    }
    for (const ChatMessage &message : messages) {
        if (!message.IsOutgoing)
            continue;
        auto upgrading = _messages->TryUpgradeMessageStatusAsync(message.Id, status, ct);
        const std::optional<ChatMessage> updated = co_await std::move(upgrading);
        if (!updated)
            continue;
        auto emitting = _state.EmitAsync(
            SidecarEvent::MessageStatusChanged{updated->ConversationId, updated->Id, updated->Status}, ct);
        co_await std::move(emitting);
    }
}

QCoro::Task<void> EnvelopeHandler::UpgradeIncomingStatusAsync(QString conversationId, qint64 sentAtMs,
                                                              MessageStatus status, std::stop_token ct)
{
    auto finding = _messages->FindMessagesByTimestampAsync(conversationId, sentAtMs, ct);
    const QList<ChatMessage> messages = co_await std::move(finding);
    for (const ChatMessage &message : messages) {
        if (message.IsOutgoing)
            continue;
        auto upgrading = _messages->TryUpgradeMessageStatusAsync(message.Id, status, ct);
        const std::optional<ChatMessage> updated = co_await std::move(upgrading);
        if (!updated)
            continue;
        auto emitting = EmitIncomingUpgradeAsync(message, *updated, ct);
        co_await std::move(emitting);
    }
}

QCoro::Task<void> EnvelopeHandler::EmitIncomingUpgradeAsync(ChatMessage before, ChatMessage updated,
                                                            std::stop_token ct)
{
    auto emitting =
        _state.EmitAsync(SidecarEvent::MessageStatusChanged{updated.ConversationId, updated.Id, updated.Status}, ct);
    co_await std::move(emitting);
    // The read started its disappearing timer: the open thread counts it down.
    if (updated.ExpiresAtMs && !before.ExpiresAtMs) {
        auto announcing = _state.EmitAsync(SidecarEvent::MessageUpdated{updated}, ct);
        co_await std::move(announcing);
    }
}

QCoro::Task<void> EnvelopeHandler::SendReceiptSafeAsync(QString destination, rovoziservice::ReceiptMessage_Type type,
                                                        QList<quint64> sentTimes, std::stop_token ct)
{
    auto sending = trySendReceiptAsync(std::move(destination), type, std::move(sentTimes), std::move(ct));
    co_await std::move(sending);
}

QCoro::Task<bool> EnvelopeHandler::trySendReceiptAsync(QString destination, rovoziservice::ReceiptMessage_Type type,
                                                       QList<quint64> sentTimes, std::stop_token ct)
{
    const SendContentHook send = SendEncryptedContent;
    if (!send || sentTimes.isEmpty())
        co_return true;
    rovoziservice::Content content;
    rovoziservice::ReceiptMessage *receipt = content.mutable_receiptmessage();
    receipt->set_type(type);
    for (const quint64 sentAt : sentTimes)
        receipt->add_timestamp(sentAt);
    const qint64 now = nowMs();
    std::optional<QString> failure;
    try {
        const QByteArray serialized = QByteArray::fromStdString(content.SerializeAsString());
        auto sending = send(destination, serialized, type != rovoziservice::ReceiptMessage_Type_DELIVERY, false, ct);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (failure) {
        LogReceive(QStringLiteral("receipt-send-fail to=%1: %2").arg(destination, *failure));
        co_return false;
    }
    LogReceive(QStringLiteral("sent %1 receipt to=%2 n=%3 ts=%4")
                   .arg(receiptName(type), destination)
                   .arg(sentTimes.size())
                   .arg(now));
    co_return true;
}

QCoro::Task<void> EnvelopeHandler::SendTypingSafeAsync(QString destination, bool started, std::stop_token ct,
                                                       std::optional<QByteArray> groupId)
{
    const SendContentHook send = SendEncryptedContent;
    if (!send)
        co_return;
    rovoziservice::Content content;
    rovoziservice::TypingMessage *typing = content.mutable_typingmessage();
    typing->set_timestamp(quint64(nowMs()));
    typing->set_action(started ? rovoziservice::TypingMessage_Action_STARTED
                               : rovoziservice::TypingMessage_Action_STOPPED);
    if (groupId && groupId->size() == 32)
        typing->set_groupid(groupId->toStdString());
    std::optional<QString> failure;
    try {
        const QByteArray serialized = QByteArray::fromStdString(content.SerializeAsString());
        auto sending = send(destination, serialized, false, true, ct);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (failure)
        LogReceive(QStringLiteral("typing-send-fail to=%1: %2").arg(destination, *failure));
}

} // namespace Quelvan::Client::Handlers
