// The facade's sync with the account's other devices. The contact sync: the storage service's
// contact list read with the account's master key, with a request to the phone for the keys when
// there is none and for its contact list when the read fails; each step leaves a line in
// "logs/sync-status.txt" for the user to send in. Then the storage pushes after a local change and
// the notice that a new manifest is there.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/receiving/ReceiveLog.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/text/TextScan.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QDir>

namespace Quelvan::Client {

using Core::Models::AccountCredentials;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;
using Handlers::ClientState;
namespace Code = Core::Models::SidecarErrorCode;

namespace {

const QString StatusFile = QStringLiteral("sync-status.txt");

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

struct GateRelease {
    Corvanti::AsyncSemaphore &gate;
    ~GateRelease() { gate.Release(); }
};

} // namespace

void RovoziClientOrchestrator::WriteSyncStatus(const QString &line) const
{
    Handlers::AppendLogLine(_options->DataDirectory, StatusFile, line);
}

QCoro::Task<void> RovoziClientOrchestrator::RequestContactsSyncAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) {
        return RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_CONTACTS, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RequestKeysSyncAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) {
        return RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_KEYS, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RequestSyncAsync(qint32 type, std::stop_token ct)
{
    const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    rovoziservice::Content content;
    content.mutable_syncmessage()->mutable_request()->set_type(type);
    const QByteArray plaintext = QByteArray::fromStdString(content.SerializeAsString());
    auto certifying = _sender->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    auto stamping = _messages->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    auto sending = _sender->SendEncryptedContentAsync(snapshot.Protocol, snapshot.Account->Aci, plaintext,
                                                      certificate.value_or(QByteArray()), snapshot.Account->DeviceId,
                                                      timestamp, NoOtherDevice, ct, true, false);
    co_await std::move(sending);
}

QCoro::Task<void> RovoziClientOrchestrator::SyncContactsFromStorageAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return syncContactsFromStorageAsync(command); });
}

QCoro::Task<void> RovoziClientOrchestrator::syncContactsFromStorageAsync(std::stop_token ct)
{
    auto waiting = _contactsSyncGate.WaitAsync(ct);
    co_await std::move(waiting);
    const GateRelease release{_contactsSyncGate};
    if (!_state.Account())
        co_return;
    std::optional<QString> primary;
    try {
        auto syncing = syncContactsGuardedAsync(ct);
        co_await std::move(syncing);
    } catch (const std::exception &e) {
        primary = Corvanti::describeException(e);
    }
    if (!primary)
        co_return;

    WriteSyncStatus(QStringLiteral("storage fail: ") + *primary);
    auto reporting = _state.EmitAsync(
        SidecarEvent::Error{QString(Code::StorageSync), QStringLiteral("通讯录同步失败：") + *primary}, ct);
    co_await std::move(reporting);
    std::optional<QString> fallback;
    try {
        auto requesting = RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_CONTACTS, ct);
        co_await std::move(requesting);
        WriteSyncStatus(QStringLiteral("legacy contacts sync requested"));
        auto notifying =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification),
                                                 QStringLiteral("已向手机请求旧版联系人同步，请保持手机在线")},
                             ct);
        co_await std::move(notifying);
    } catch (const std::exception &e) {
        fallback = Corvanti::describeException(e);
    }
    if (fallback) {
        WriteSyncStatus(QStringLiteral("legacy fail: ") + *fallback);
        auto failing =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::SyncContacts),
                                                 QStringLiteral("备用联系人同步也失败：") + *fallback +
                                                     QStringLiteral("（主因：") + *primary + QStringLiteral("）")},
                             ct);
        co_await std::move(failing);
    }
}

QCoro::Task<void> RovoziClientOrchestrator::syncContactsGuardedAsync(std::stop_token ct)
{
    _options->InferMissingEndpointsFromApiHost();
    AccountCredentials account = *_state.Account();
    if (EnsureMasterKeyDerived(account)) {
        auto saving = _credentials->SaveAsync(account, ct);
        co_await std::move(saving);
        const auto saved = std::make_shared<const AccountCredentials>(account);
        const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
        if (snapshot.Protocol)
            _state.SetAccountAndProtocol(saved, snapshot.Protocol);
        else
            _state.SetAccount(saved);
        WriteSyncStatus(QStringLiteral("derived masterKey from AccountEntropyPool"));
    }
    const bool hasPool = !IsBlank(account.AccountEntropyPool.value_or(QString()));
    const qsizetype keyLength = account.MasterKey ? account.MasterKey->size() : 0;
    WriteSyncStatus(QStringLiteral("begin profile=") + Core::RovoziServerProfileName(_options->Profile) +
                    QStringLiteral(" api=") + _options->ApiBaseUrl + QStringLiteral(" storage=") +
                    _options->StorageUrl.value_or(QString()) + QStringLiteral(" deviceId=") +
                    QString::number(account.DeviceId) + QStringLiteral(" hasPassword=") +
                    boolText(!account.Password.isEmpty()) + QStringLiteral(" masterKey=") + QString::number(keyLength) +
                    QStringLiteral(" aep=") + boolText(hasPool));

    if (keyLength != 32) {
        const QString statusPath =
            QDir(QDir(_options->DataDirectory).filePath(QStringLiteral("logs"))).filePath(StatusFile);
        const QString message =
            hasPool ? QStringLiteral("有 AccountEntropyPool 但无法派生 MasterKey（格式无效）。请重新扫码关联。")
                    : QStringLiteral("当前账号没有同步密钥(MasterKey)，无法拉取好友列表。请打开手机 Rovozi → 设置 → "
                                     "已链接的设备 → 取消此电脑 → 回到本程序重新扫码。 详情已写入：") +
                          QDir::toNativeSeparators(QFileInfo(statusPath).absoluteFilePath());
        WriteSyncStatus(QStringLiteral("fail no-master-key aep=") + boolText(hasPool));
        auto notifying = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), message}, ct);
        co_await std::move(notifying);
        std::optional<QString> failure;
        try {
            auto requesting = RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_KEYS, ct);
            co_await std::move(requesting);
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        WriteSyncStatus(failure ? QStringLiteral("KEYS request fail: ") + *failure
                                : QStringLiteral("requested KEYS sync from primary device"));
        co_return;
    }
    if (IsBlank(_options->StorageUrl.value_or(QString()))) {
        const QString message =
            QStringLiteral("StorageUrl 未配置。请设置 $env:ROVOZI_SERVER_PROFILE='official' 后重启。");
        WriteSyncStatus(QStringLiteral("fail ") + message);
        auto notifying = _state.EmitAsync(SidecarEvent::Error{QString(Code::StorageSync), message}, ct);
        co_await std::move(notifying);
        co_return;
    }
    // The storage-service engine is bound to the receiving side; without it the read fails.
    const std::shared_ptr<Handlers::IStorageContactsSync> storage = _messageSocket->StorageSync;
    if (!storage)
        throw Corvanti::InvalidOperationException(QStringLiteral("storage sync is not available"));
    auto reading = storage->SyncContactsAsync(*account.MasterKey, ct);
    co_await std::move(reading);
    WriteSyncStatus(QStringLiteral("storage sync finished"));

    std::optional<QString> failure;
    try {
        auto refreshing = _messageSocket->RefreshProfilesAsync(ct);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    WriteSyncStatus(failure ? QStringLiteral("profile refresh fail: ") + *failure
                            : QStringLiteral("profile refresh finished"));
    failure.reset();
    try {
        auto refreshing = _messageSocket->RefreshGroupsAsync(ct);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    WriteSyncStatus(failure ? QStringLiteral("group refresh fail: ") + *failure
                            : QStringLiteral("group refresh finished"));
}

QCoro::Task<void> RovoziClientOrchestrator::PushStorageSafeAsync(QString conversationId, std::stop_token ct)
{
    try {
        const QString id = conversationId;
        auto pushing = _messageSocket->PushConversationAttributesAsync(id, ct);
        const bool written = co_await std::move(pushing);
        if (written) {
            auto notifying = NotifyStorageManifestAsync(ct);
            co_await std::move(notifying);
        }
    } catch (...) {
        // The user's change is stored; the other devices catch up at their next full read.
    }
}

QCoro::Task<void> RovoziClientOrchestrator::NotifyStorageManifestAsync(std::stop_token ct)
{
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    rovoziservice::Content content;
    content.mutable_syncmessage()->mutable_fetchlatest()->set_type(
        rovoziservice::SyncMessage_FetchLatest_Type_STORAGE_MANIFEST);
    const QByteArray plaintext = QByteArray::fromStdString(content.SerializeAsString());
    auto certifying = _sender->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const QString own = snapshot.Account->Aci;
    const std::optional<qint32> skip = snapshot.Account->DeviceId;
    auto stamping = _messages->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 now = co_await std::move(stamping);
    auto sending = _sender->SendEncryptedContentAsync(
        snapshot.Protocol, own, plaintext, certificate.value_or(QByteArray()), skip, now,
        QStringLiteral("没有可送达的其他设备（请确认手机 Rovozi 在线且仍链接本设备）"), ct, true, false, std::nullopt,
        false);
    co_await std::move(sending);
}

} // namespace Quelvan::Client
