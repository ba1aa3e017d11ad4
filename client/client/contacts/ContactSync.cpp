/*
 * Runs one contact sync at a time and turns its outcome into status lines and user notices.
 * SyncFromStorageAsync takes the gate and hands the work to syncGuardedAsync, which completes the
 * master key, reads the contacts with it and then refreshes profiles and groups. An exception from
 * that inner method makes the outer one ask the phone for its contact list; a plain return, even
 * after a reported problem, does not. Whether syncGuardedAsync throws or returns therefore decides
 * if the fallback runs.
 */
#include "client/client/contacts/ContactSync.h"

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/client/receiving/ReceiveLog.h"
#include "client/client/sending/OwnDeviceNotices.h"
#include "client/core/models/SidecarEvent.h"
#include "client/core/text/TextScan.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"

#include "RovoziService.pb.h"

#include <QDir>
#include <QFileInfo>

namespace Quelvan::Client::Contacts {

using Core::Models::AccountCredentials;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;
using Handlers::ClientState;
namespace Code = Core::Models::SidecarErrorCode;
namespace Crypto = Quelvan::Protocol::Crypto;

namespace {

const QString StatusFile = QStringLiteral("sync-status.txt");

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Gives the gate back when the coroutine ends, by return or by exception. It must be created after
// the wait has succeeded, or a cancelled wait would release a slot it had not taken.
struct GateRelease {
    Corvanti::AsyncSemaphore &gate;
    ~GateRelease() { gate.Release(); }
};

} // namespace

ContactSync::ContactSync(std::shared_ptr<Core::RovoziServerOptions> options,
                         std::shared_ptr<Storage::ICredentialStore> credentials, Handlers::ClientState &state,
                         Handlers::MessageSocketHandler &socket, Sending::OwnDeviceNotices &ownDevices)
    : _options(std::move(options)),
      _credentials(std::move(credentials)),
      _state(state),
      _socket(socket),
      _ownDevices(ownDevices)
{}

// False means either that a 32-byte key is already there or that none can be derived, so a caller
// that needs the key must still check its length. The change is made in the passed account; saving
// it is up to the caller.
bool ContactSync::EnsureMasterKeyDerived(AccountCredentials &account)
{
    if (account.MasterKey && account.MasterKey->size() == 32)
        return false;
    if (!Crypto::AccountEntropyPool::IsValid(account.AccountEntropyPool))
        return false;
    // The dereference relies on IsValid having turned down an absent pool.
    const QByteArray key = Crypto::AccountEntropyPool::DeriveMasterKey(*account.AccountEntropyPool);
    if (key.size() != 32)
        return false;
    account.MasterKey = key;
    return true;
}

void ContactSync::writeStatus(const QString &line) const
{
    Handlers::AppendLogLine(_options->DataDirectory, StatusFile, line);
}

QCoro::Task<void> ContactSync::SyncFromStorageAsync(std::stop_token ct)
{
    auto waiting = _gate.WaitAsync(ct);
    co_await std::move(waiting);
    const GateRelease release{_gate};
    // Looked at after the wait, since the account may have gone while another sync held the gate.
    if (!_state.Account())
        co_return;
    // C++ allows no co_await inside a catch block, so the error text is carried out of it and the
    // notices are sent below.
    std::optional<QString> primary;
    try {
        auto syncing = syncGuardedAsync(ct);
        co_await std::move(syncing);
    } catch (const std::exception &e) {
        primary = Corvanti::describeException(e);
    }
    if (!primary)
        co_return;

    writeStatus(QStringLiteral("storage fail: ") + *primary);
    // This emit stands outside a try: if it throws, the method ends here and the phone is not
    // asked.
    auto reporting = _state.EmitAsync(
        SidecarEvent::Error{QString(Code::StorageSync), QStringLiteral("通讯录同步失败：") + *primary}, ct);
    co_await std::move(reporting);
    std::optional<QString> fallback;
    try {
        auto requesting = _ownDevices.RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_CONTACTS, ct);
        co_await std::move(requesting);
        writeStatus(QStringLiteral("legacy contacts sync requested"));
        auto notifying =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification),
                                                 QStringLiteral("已向手机请求旧版联系人同步，请保持手机在线")},
                             ct);
        co_await std::move(notifying);
    } catch (const std::exception &e) {
        fallback = Corvanti::describeException(e);
    }
    // Both causes go into one notice, as the second failure alone would hide why the fallback was
    // needed.
    if (fallback) {
        writeStatus(QStringLiteral("legacy fail: ") + *fallback);
        auto failing =
            _state.EmitAsync(SidecarEvent::Error{QString(Code::SyncContacts),
                                                 QStringLiteral("备用联系人同步也失败：") + *fallback +
                                                     QStringLiteral("（主因：") + *primary + QStringLiteral("）")},
                             ct);
        co_await std::move(failing);
    }
}

QCoro::Task<void> ContactSync::syncGuardedAsync(std::stop_token ct)
{
    // Has to run before StorageUrl is read further down.
    _options->InferMissingEndpointsFromApiHost();
    // A private copy: the shared account stays as it was until the derived key has been saved, so
    // a failing save leaves the state unchanged.
    AccountCredentials account = *_state.Account();
    if (EnsureMasterKeyDerived(account)) {
        auto saving = _credentials->SaveAsync(account, ct);
        co_await std::move(saving);
        const auto saved = std::make_shared<const AccountCredentials>(account);
        const ClientState::AccountAndProtocol snapshot = _state.Snapshot();
        // A protocol already in use is handed back together with the new account; without one the
        // account is set alone.
        if (snapshot.Protocol)
            _state.SetAccountAndProtocol(saved, snapshot.Protocol);
        else
            _state.SetAccount(saved);
        writeStatus(QStringLiteral("derived masterKey from AccountEntropyPool"));
    }
    const bool hasPool = !IsBlank(account.AccountEntropyPool.value_or(QString()));
    const qsizetype keyLength = account.MasterKey ? account.MasterKey->size() : 0;
    // Logs the length of the key and whether a password and a pool exist, not their contents,
    // because the user passes this file on.
    writeStatus(QStringLiteral("begin profile=") + Core::RovoziServerProfileName(_options->Profile) +
                QStringLiteral(" api=") + _options->ApiBaseUrl + QStringLiteral(" storage=") +
                _options->StorageUrl.value_or(QString()) + QStringLiteral(" deviceId=") +
                QString::number(account.DeviceId) + QStringLiteral(" hasPassword=") +
                boolText(!account.Password.isEmpty()) + QStringLiteral(" masterKey=") + QString::number(keyLength) +
                QStringLiteral(" aep=") + boolText(hasPool));

    // Ends with a return, not an exception, so the contact list is not requested on top of the
    // keys. A failed key request is just logged.
    if (keyLength != 32) {
        const QString statusPath =
            QDir(QDir(_options->DataDirectory).filePath(QStringLiteral("logs"))).filePath(StatusFile);
        const QString message =
            hasPool ? QStringLiteral("有 AccountEntropyPool 但无法派生 MasterKey（格式无效）。请重新扫码关联。")
                    : QStringLiteral("当前账号没有同步密钥(MasterKey)，无法拉取好友列表。请打开手机 Rovozi → 设置 → "
                                     "已链接的设备 → 取消此电脑 → 回到本程序重新扫码。 详情已写入：") +
                          QDir::toNativeSeparators(QFileInfo(statusPath).absoluteFilePath());
        writeStatus(QStringLiteral("fail no-master-key aep=") + boolText(hasPool));
        auto notifying = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), message}, ct);
        co_await std::move(notifying);
        std::optional<QString> failure;
        try {
            auto requesting = _ownDevices.RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_KEYS, ct);
            co_await std::move(requesting);
        } catch (const std::exception &e) {
            failure = Corvanti::describeException(e);
        }
        writeStatus(failure ? QStringLiteral("KEYS request fail: ") + *failure
                            : QStringLiteral("requested KEYS sync from primary device"));
        co_return;
    }
    // Returns as well, so a missing address does not start the phone fallback.
    if (IsBlank(_options->StorageUrl.value_or(QString()))) {
        const QString message =
            QStringLiteral("StorageUrl 未配置。请设置 $env:ROVOZI_SERVER_PROFILE='official' 后重启。");
        writeStatus(QStringLiteral("fail ") + message);
        auto notifying = _state.EmitAsync(SidecarEvent::Error{QString(Code::StorageSync), message}, ct);
        co_await std::move(notifying);
        co_return;
    }
    // The storage-service engine is bound to the receiving side; without it the read fails.
    const std::shared_ptr<Handlers::IStorageContactsSync> storage = _socket.StorageSync;
    // The exception reaches SyncFromStorageAsync, which then asks the phone for its contacts.
    if (!storage)
        throw Corvanti::InvalidOperationException(QStringLiteral("storage sync is not available"));
    // The key is known to hold 32 bytes here. A failure passes through and starts the fallback,
    // unlike one in the two refreshes that follow.
    auto reading = storage->SyncContactsAsync(*account.MasterKey, ct);
    co_await std::move(reading);
    writeStatus(QStringLiteral("storage sync finished"));

    // The contacts have been read at this point, so a failing profile refresh is logged and the
    // groups still get their turn.
    std::optional<QString> failure;
    try {
        auto refreshing = _socket.RefreshProfilesAsync(ct);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    writeStatus(failure ? QStringLiteral("profile refresh fail: ") + *failure
                        : QStringLiteral("profile refresh finished"));
    // Cleared because the variable is reused; a leftover profile error would be logged as a group
    // failure.
    failure.reset();
    try {
        auto refreshing = _socket.RefreshGroupsAsync(ct);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    writeStatus(failure ? QStringLiteral("group refresh fail: ") + *failure : QStringLiteral("group refresh finished"));
}

} // namespace Quelvan::Client::Contacts
