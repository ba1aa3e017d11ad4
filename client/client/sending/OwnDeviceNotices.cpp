#include "client/client/sending/OwnDeviceNotices.h"

#include "client/client/lifecycle/ClientState.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/storage/IMessageStore.h"

#include "RovoziService.pb.h"

#include <QDateTime>

namespace Quelvan::Client::Sending {

OwnDeviceNotices::OwnDeviceNotices(std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                                   EncryptedContentSender &sender)
    : _messages(std::move(messages)), _state(state), _sender(sender)
{}

QCoro::Task<void> OwnDeviceNotices::RequestSyncAsync(qint32 type, std::stop_token ct)
{
    rovoziservice::Content content;
    content.mutable_syncmessage()->mutable_request()->set_type(type);
    return sendAsync(QByteArray::fromStdString(content.SerializeAsString()), std::move(ct));
}

QCoro::Task<void> OwnDeviceNotices::NotifyStorageManifestAsync(std::stop_token ct)
{
    rovoziservice::Content content;
    content.mutable_syncmessage()->mutable_fetchlatest()->set_type(
        rovoziservice::SyncMessage_FetchLatest_Type_STORAGE_MANIFEST);
    return sendAsync(QByteArray::fromStdString(content.SerializeAsString()), std::move(ct));
}

QCoro::Task<void> OwnDeviceNotices::sendAsync(QByteArray content, std::stop_token ct)
{
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    auto certifying = _sender.EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    auto stamping = _messages->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    auto sending = _sender.SendEncryptedContentAsync(snapshot.Protocol, snapshot.Account->Aci, content,
                                                     certificate.value_or(QByteArray()), snapshot.Account->DeviceId,
                                                     timestamp, NoOtherDevice, ct, true, false);
    co_await std::move(sending);
}

} // namespace Quelvan::Client::Sending
