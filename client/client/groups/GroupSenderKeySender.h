#pragma once
// One content to every member of a groups-v2 conversation with the own sender key: the key goes to
// every member device that has not had it (through the per-device path, which builds sessions and
// repairs device lists), the content is encrypted once and leaves in one multi-recipient request
// authorised by the group-send token, or else as one sealed request per member.
//
// Sharing is recorded per session address ("<service id>.<device>"), so a member's new device is
// given the key before the next group message. Takes no lock.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/config/RovoziServerOptions.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::LibRovozi::Protocol {
class IGroupSenderKeyProtocol;
}
namespace Quelvan::Client::Sending {
class EncryptedContentSender;
}
namespace Quelvan::Client::Handlers {
class IGroupRefresh;
}

namespace Quelvan::Client::Groups {

class GroupSenderKeySender final : public Sending::IGroupSending {
public:
    static inline const QString NoDevices = QStringLiteral("对方没有可用设备（缺少会话或 SignedPreKey）");
    static inline const QString NoOtherDevice = QStringLiteral("没有可同步的其他设备");

    // groups: the state refresh that fetches missing send endorsements (may be null).
    GroupSenderKeySender(std::shared_ptr<const Core::RovoziServerOptions> options,
                         std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                         Sending::EncryptedContentSender &encrypted, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                         std::shared_ptr<Handlers::IGroupRefresh> groups);

    // The forced refresh a send asks for; raises without a group handler.
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) override;
    // Raises when the key cannot reach a member or no member got the message; the caller then
    // sends member by member.
    QCoro::Task<void> SendGroupWithSenderKeyAsync(Handlers::ClientState::ProtocolPtr protocol, QString conversationId,
                                                  QStringList destinations, QByteArray plaintext, QByteArray senderCert,
                                                  qint64 timestamp, std::stop_token ct) override;
    QCoro::Task<bool>
    TrySendGroupMultiRecipientAsync(std::shared_ptr<LibRovozi::Protocol::IGroupSenderKeyProtocol> groupProto,
                                    QString conversationId, QStringList destinations, QByteArray senderKeyMessage,
                                    QByteArray senderCert, std::optional<QByteArray> groupId, qint64 timestamp,
                                    std::stop_token ct);
    QCoro::Task<void> SendSealedSenderKeyAsync(std::shared_ptr<LibRovozi::Protocol::IGroupSenderKeyProtocol> groupProto,
                                               QString destinationServiceId, QByteArray senderKeyMessage,
                                               QByteArray senderCert, std::optional<QByteArray> groupId,
                                               qint64 timestamp, std::stop_token ct);
    // A failure becomes a "SYNC_SENT" event, unless the account merely has no other device.
    QCoro::Task<void> SendSyncAfterGroupAsync(Handlers::ClientState::ProtocolPtr protocol,
                                              Handlers::ClientState::AccountPtr account,
                                              std::optional<QByteArray> syncContent, QByteArray senderCert,
                                              qint64 timestamp, std::stop_token ct) override;

    // "<service id>.<device>": the unit the key is shared with.
    static QString SharedKeyAddress(const QString &serviceId, qint32 deviceId);

private:
    QCoro::Task<QByteArray> distributionIdAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<bool> needsKeyAsync(QString conversationId, QString member, QByteArray distributionId,
                                    std::stop_token ct);
    QCoro::Task<void> markSharedAsync(QString conversationId, QString member, QByteArray distributionId,
                                      std::stop_token ct);
    QCoro::Task<std::optional<QByteArray>> groupIdAsync(QString conversationId, std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    Sending::EncryptedContentSender &_encrypted;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Handlers::IGroupRefresh> _groups;
};

} // namespace Quelvan::Client::Groups
