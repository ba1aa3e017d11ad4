#pragma once
// The upper half of the send pipeline: completes a data message (timer, group reference, profile
// key), wraps it with its sync copy, picks the destinations (the peer, or the members of a group,
// by sender keys or member by member), stores the outgoing message and updates the conversation.
//
// Takes no lock: account and protocol are read once per operation from the client state.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/MessageModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class DataMessage;
class Content;
} // namespace rovoziservice
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Sending {

class EncryptedContentSender;

// The per-device delivery the pipeline sends through.
class IEncryptedSend {
public:
    virtual ~IEncryptedSend() = default;
    virtual QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token ct) = 0;
    virtual QCoro::Task<bool> SendEncryptedContentAsync(Handlers::ClientState::ProtocolPtr protocol,
                                                        QString destinationServiceId, QByteArray plaintext,
                                                        QByteArray senderCert, std::optional<qint32> skipDeviceId,
                                                        qint64 timestamp, QString emptyDevicesError, std::stop_token ct,
                                                        bool urgent, bool online) = 0;
};

std::shared_ptr<IEncryptedSend> EncryptedSendOf(EncryptedContentSender &sender);

// The group steps: the forced state refresh and the sender-key send.
class IGroupSending {
public:
    virtual ~IGroupSending() = default;
    // False while the sender-key way is not available; groups then go member by member.
    virtual bool HasSenderKeys() const { return true; }
    virtual QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) = 0;
    virtual QCoro::Task<void> SendGroupWithSenderKeyAsync(Handlers::ClientState::ProtocolPtr protocol,
                                                          QString conversationId, QStringList destinations,
                                                          QByteArray plaintext, QByteArray senderCert, qint64 timestamp,
                                                          std::stop_token ct) = 0;
    virtual QCoro::Task<void> SendSyncAfterGroupAsync(Handlers::ClientState::ProtocolPtr protocol,
                                                      Handlers::ClientState::AccountPtr account,
                                                      std::optional<QByteArray> syncContent, QByteArray senderCert,
                                                      qint64 timestamp, std::stop_token ct) = 0;
};

// What a send asks of the conversation and contact operations.
class IConversationSteps {
public:
    virtual ~IConversationSteps() = default;
    virtual QCoro::Task<QString> ResolveDisplayTitleAsync(QString conversationId, QString serviceId,
                                                          std::stop_token ct) = 0;
    virtual QCoro::Task<void> EnsureAcceptedContactAsync(QString conversationId, std::stop_token ct) = 0;
    virtual QCoro::Task<void> PushStorageSafeAsync(QString conversationId, std::stop_token ct) = 0;
    virtual QCoro::Task<void> SendMessageRequestResponseSafeAsync(QString conversationId, qint32 type,
                                                                  std::stop_token ct) = 0;
    virtual QCoro::Task<void> EmitConversationAsync(QString conversationId, std::stop_token ct) = 0;
};

class DataMessageSender {
public:
    static inline const QString NoOtherDevice = QStringLiteral("没有可同步的其他设备");
    // Why a send on an official profile is refused without the native protocol library.
    static QString OfficialNeedsNative();

    DataMessageSender(std::shared_ptr<const Core::RovoziServerOptions> options,
                      std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                      std::shared_ptr<IEncryptedSend> encrypted, std::shared_ptr<IGroupSending> groups,
                      std::shared_ptr<IConversationSteps> conversations);

    // The pipeline's clock: the timestamp of a new message, strictly later than every one the account
    // stamped before, also across restarts (IMessageStore::NextSendTimestampAsync); nowMs is the
    // time it would otherwise be.
    QCoro::Task<qint64> NextTimestampAsync(qint64 nowMs, std::stop_token ct);

    // Its caller stamps the data message with NextTimestampAsync.
    QCoro::Task<Core::Models::ChatMessage>
    SendDataMessageAsync(std::optional<QString> conversationId, std::optional<QString> recipientServiceId,
                         rovoziservice::DataMessage dataMessage, QString preview, std::stop_token ct,
                         std::optional<Core::Models::LinkPreview> storedPreview = std::nullopt,
                         std::optional<QString> storedQuoteThumb = std::nullopt);
    // True when the content went out sealed or by sender keys.
    QCoro::Task<bool> SendContentAsync(QString recipient, rovoziservice::Content content, qint64 timestamp,
                                       std::optional<rovoziservice::Content> syncContent, std::stop_token ct,
                                       std::optional<QString> conversationId = std::nullopt);
    QCoro::Task<void> SendHandlerContentAsync(QString destinationServiceId, QByteArray plaintext, bool urgent,
                                              bool online, std::stop_token ct);
    QCoro::Task<QStringList> ResolveSendDestinationsAsync(QString conversationId, QString recipient, QString selfAci,
                                                          std::stop_token ct);
    QCoro::Task<void> AttachExpireTimerAsync(QString conversationId, rovoziservice::DataMessage &dataMessage,
                                             std::stop_token ct);
    QCoro::Task<qint32> ResolveOutgoingExpireAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<void> AttachGroupContextAsync(QString conversationId, rovoziservice::DataMessage &dataMessage,
                                              std::stop_token ct);
    void AttachLocalProfileKey(rovoziservice::DataMessage &dataMessage) const;

    // Whether the pipeline keeps no row of its own for this message.
    static bool IsUnstored(const rovoziservice::DataMessage &dataMessage);

private:
    Handlers::ClientState::AccountAndProtocol readyOrThrow() const;
    QCoro::Task<void> sendSyncAsync(Handlers::ClientState::ProtocolPtr protocol, QString selfAci, qint32 selfDevice,
                                    QByteArray sync, QByteArray senderCert, qint64 timestamp, std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<IEncryptedSend> _encrypted;
    std::shared_ptr<IGroupSending> _groups;
    std::shared_ptr<IConversationSteps> _conversations;
};

} // namespace Quelvan::Client::Sending
