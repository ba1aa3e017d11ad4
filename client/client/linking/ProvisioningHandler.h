#pragma once
// Links this instance to an existing account as a secondary device: a QR link for the phone, the
// phone's encrypted provision message over the provisioning connection, and from it stored
// credentials with keys on the service. Then receiving starts and the contacts are synced.
//
// One attempt at a time: a new start stops the earlier one, which then ends without a failure
// event. An attempt runs in the instance's task group, on the instance's thread, until it is
// linked, fails, or its stop (a new start, Cancel, the caller's token, disposal) is requested.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/AccountModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
class ICredentialStore;
} // namespace Quelvan::Storage
namespace Quelvan::Protocol::Crypto {
struct ProvisionDecryptResult;
}

namespace Quelvan::Client {
class TaskGroup;
}

namespace Quelvan::Client::Handlers {

class PreKeyManager;

// The provisioning connection of one attempt.
class IProvisioningConnection {
public:
    using AddressReady = std::function<QCoro::Task<void>(QString address)>;
    virtual ~IProvisioningConnection() = default;
    // The address goes to onAddress as soon as the service assigns it; completes with the
    // encrypted provision envelope the phone sent.
    virtual QCoro::Task<QByteArray> RunAsync(AddressReady onAddress, std::stop_token ct) = 0;
    // Never fails.
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

// The library's provisioning socket; without the library its run fails with the library's message.
std::shared_ptr<IProvisioningConnection>
LibraryProvisioningConnection(std::shared_ptr<Core::RovoziServerOptions> options);

class ProvisioningHandler {
public:
    using ConnectionFactory = std::function<std::shared_ptr<IProvisioningConnection>()>;
    using ProtocolFactory =
        std::function<ClientState::ProtocolPtr(std::shared_ptr<Storage::IMessageStore>, ClientState::AccountPtr)>;
    using StartMessageSocket = std::function<QCoro::Task<void>(std::stop_token)>;
    using ContactsSync = std::function<QCoro::Task<void>(QByteArray masterKey, std::stop_token)>;
    using ImportAfterLink = std::function<QCoro::Task<void>(Core::Models::AccountCredentials, std::stop_token)>;
    using ProfileKeyLookup =
        std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray masterKey, std::stop_token)>;

    static inline const QString QrReadyText = QStringLiteral("Scan this QR with your primary Rovozi device");
    static inline const QString ReceivedText = QStringLiteral("Received provision envelope — linking device…");
    static inline const QString RefusedKeys =
        QStringLiteral("服务器拒绝了预密钥上传，关联未完成。请在手机上取消此设备后重新扫码。");
    static inline const QString NoProfileKey = QStringLiteral(
        "关联失败：手机未下发个人资料密钥（profile key），也无法从存储服务读取。请更新手机 Rovozi 后重新扫码。");

    ProvisioningHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                        std::shared_ptr<Storage::ICredentialStore> credentials,
                        std::shared_ptr<Storage::IMessageStore> messages,
                        std::shared_ptr<Net::Http::RovoziRestClient> rest, ClientState &state, PreKeyManager &preKeys,
                        StartMessageSocket startMessageSocket, ProtocolFactory protocols, TaskGroup &tasks,
                        ConnectionFactory connections);
    ~ProvisioningHandler();
    ProvisioningHandler(const ProvisioningHandler &) = delete;
    ProvisioningHandler &operator=(const ProvisioningHandler &) = delete;

    // Bound by the facade; each may stay empty (the step is then skipped, or, for the profile
    // key, the link fails when the phone sent none).
    ContactsSync SyncContacts;
    ImportAfterLink ImportHistory;
    ProfileKeyLookup ProfileKeyFromStorage;

    // Completes with the first QR link, or fails when the attempt fails before one exists.
    // attemptToken: the caller's token the attempt keeps after this call has returned; ct bounds
    // only the wait for the QR.
    QCoro::Task<Core::Models::ProvisioningQr> StartAsync(QString deviceName, std::stop_token attemptToken,
                                                         std::stop_token ct = {});
    void Cancel();

    // What the user is shown for a failed attempt.
    static QString FormatProvisioningError(const std::exception &error);
    static QString FormatProvisioningError(const QString &message);
    static QString GeneratePassword();

    struct Attempt;

private:
    QCoro::Task<Core::Models::ProvisioningQr> startAsync(QString deviceName, std::stop_token attemptToken,
                                                         std::stop_token ct);
    QCoro::Task<void> runAttemptAsync(std::shared_ptr<Attempt> attempt);
    QCoro::Task<void> onAddressAsync(std::shared_ptr<Attempt> attempt, QString address);
    QCoro::Task<void> CompleteLinkAsync(std::shared_ptr<Attempt> attempt,
                                        Quelvan::Protocol::Crypto::ProvisionDecryptResult result, std::stop_token ct);
    QCoro::Task<void> EmitAsync(Core::Models::ProvisioningProgressKind kind, QString message,
                                std::optional<Core::Models::ProvisioningQr> qr, std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    ClientState &_state;
    PreKeyManager &_preKeys;
    StartMessageSocket _startMessageSocket;
    ProtocolFactory _protocols;
    TaskGroup &_tasks;
    ConnectionFactory _connections;
    std::shared_ptr<Attempt> _current;
};

} // namespace Quelvan::Client::Handlers
