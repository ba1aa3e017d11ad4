#pragma once
// What this device asks of and tells the account's other devices outside a data message: a sync
// request to the phone (its contact list, the keys) and the notice that a new storage manifest is
// there. Each goes out as one content to the own other devices; nothing without an account or
// protocol service, and a failed send raises.

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <memory>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client::Handlers {
class ClientState;
}

namespace Quelvan::Client::Sending {

class EncryptedContentSender;

class OwnDeviceNotices {
public:
    static inline const QString NoOtherDevice =
        QStringLiteral("没有可送达的其他设备（请确认手机 Rovozi 在线且仍链接本设备）");

    OwnDeviceNotices(std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                     EncryptedContentSender &sender);

    // type: a sync request kind (rovoziservice::SyncMessage_Request_Type).
    QCoro::Task<void> RequestSyncAsync(qint32 type, std::stop_token ct);
    QCoro::Task<void> NotifyStorageManifestAsync(std::stop_token ct);

private:
    QCoro::Task<void> sendAsync(QByteArray content, std::stop_token ct);

    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    EncryptedContentSender &_sender;
};

} // namespace Quelvan::Client::Sending
