#pragma once
// The account's own username and username link. The service sees only hashes: one of several
// candidates is reserved by its hash, confirmed with a proof, and an encrypted copy is registered
// for the link, whose entropy travels only inside the link. Nothing is saved before the service
// confirmed; the result is kept in the credentials and pushed to the storage account record.

#include "client/client/lifecycle/ClientState.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class ICredentialStore;
}

namespace Quelvan::Client::Account {

class AccountPushes;

// The service calls of the username operations.
class IUsernameService {
public:
    virtual ~IUsernameService() = default;
    virtual QCoro::Task<QByteArray> ReserveUsernameHashAsync(QList<QByteArray> hashes, std::stop_token ct) = 0;
    virtual QCoro::Task<std::optional<QString>>
    ConfirmUsernameHashAsync(QByteArray hash, QByteArray proof, QByteArray encryptedUsername, std::stop_token ct) = 0;
    virtual QCoro::Task<void> DeleteUsernameHashAsync(std::stop_token ct) = 0;
    virtual QCoro::Task<std::optional<QString>> PutUsernameLinkAsync(QByteArray encryptedUsername,
                                                                     std::stop_token ct) = 0;
};

std::shared_ptr<IUsernameService> UsernameServiceOf(std::shared_ptr<Net::Http::RovoziRestClient> rest);

// The username cryptography of the protocol library.
struct UsernameFunctions {
    std::function<bool()> IsAvailable;
    std::function<QStringList(const QString &nickname)> TryCandidates;
    std::function<QStringList(const QString &nickname)> FallbackCandidates;
    std::function<std::optional<QByteArray>(const QString &username)> TryHash;
    std::function<std::optional<QByteArray>(const QString &username)> TryProof;
    std::function<std::optional<QByteArray>(const QString &username, QByteArrayView entropy)> TryCreateLink;
    std::function<QByteArray(qsizetype size)> RandomBytes;

    static UsernameFunctions Native();
};

class UsernameOperations {
public:
    static inline const QString NativeRequired = QStringLiteral("改用户名需要 rovozi_ffi。");
    static inline const QString BadNickname = QStringLiteral("用户名昵称需 3–32 个字母、数字或下划线。");
    static inline const QString AllTaken = QStringLiteral("这些用户名都已被占用，请换一个昵称。");
    static inline const QString NoUsername = QStringLiteral("还没有 Rovozi 用户名。");

    UsernameOperations(Handlers::ClientState &state, std::shared_ptr<Storage::ICredentialStore> credentials,
                       std::shared_ptr<IUsernameService> service, AccountPushes &pushes,
                       UsernameFunctions functions = UsernameFunctions::Native());

    QCoro::Task<QString> SetOwnUsernameAsync(QString text, std::stop_token ct = {});
    QCoro::Task<void> DeleteOwnUsernameAsync(std::stop_token ct = {});
    QCoro::Task<QString> GetOwnUsernameLinkAsync(std::stop_token ct = {});
    QCoro::Task<QString> ResetOwnUsernameLinkAsync(std::stop_token ct = {});
    QCoro::Task<QString> EnsureOwnUsernameLinkAsync(bool reset, std::stop_token ct = {});
    QCoro::Task<void> PersistOwnUsernameAsync(std::optional<QString> username, std::optional<QByteArray> linkCiphertext,
                                              std::optional<QByteArray> linkEntropy, std::optional<QString> linkHandle,
                                              std::stop_token ct = {});

private:
    QCoro::Task<void> pushUsernameAsync(std::optional<QString> username, std::stop_token ct);

    Handlers::ClientState &_state;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    std::shared_ptr<IUsernameService> _service;
    AccountPushes &_pushes;
    UsernameFunctions _functions;
};

} // namespace Quelvan::Client::Account
