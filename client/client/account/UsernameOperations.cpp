#include "client/client/account/UsernameOperations.h"

#include "client/client/account/AccountPushes.h"
#include "client/client/receiving/GroupServices.h"
#include "client/core/identity/Usernames.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/UsernameNative.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <exception>

namespace Quelvan::Client::Account {

using Core::Models::AccountCredentials;
using Handlers::ClientState;
using Net::Http::RovoziApiException;

namespace {

class RestUsernameService final : public IUsernameService {
public:
    explicit RestUsernameService(std::shared_ptr<Net::Http::RovoziRestClient> rest) : m_rest(std::move(rest)) {}
    QCoro::Task<QByteArray> ReserveUsernameHashAsync(QList<QByteArray> hashes, std::stop_token ct) override
    {
        return m_rest->ReserveUsernameHashAsync(std::move(hashes), std::move(ct));
    }
    QCoro::Task<std::optional<QString>> ConfirmUsernameHashAsync(QByteArray hash, QByteArray proof,
                                                                 QByteArray encrypted, std::stop_token ct) override
    {
        return m_rest->ConfirmUsernameHashAsync(std::move(hash), std::move(proof), std::move(encrypted), std::move(ct));
    }
    QCoro::Task<void> DeleteUsernameHashAsync(std::stop_token ct) override
    {
        return m_rest->DeleteUsernameHashAsync(std::move(ct));
    }
    QCoro::Task<std::optional<QString>> PutUsernameLinkAsync(QByteArray encrypted, std::stop_token ct) override
    {
        return m_rest->PutUsernameLinkAsync(std::move(encrypted), std::move(ct));
    }

private:
    std::shared_ptr<Net::Http::RovoziRestClient> m_rest;
};

[[noreturn]] void failWithCause(const QString &message)
{
    std::throw_with_nested(Corvanti::InvalidOperationException(message));
}

} // namespace

std::shared_ptr<IUsernameService> UsernameServiceOf(std::shared_ptr<Net::Http::RovoziRestClient> rest)
{
    return std::make_shared<RestUsernameService>(std::move(rest));
}

UsernameFunctions UsernameFunctions::Native()
{
    using LibRovozi::Native::UsernameNative;
    return {[] { return LibRovozi::Native::LibRovoziNative::IsAvailable(); },
            [](const QString &n) { return UsernameNative::TryCandidates(n); },
            [](const QString &n) { return UsernameNative::FallbackCandidates(n); },
            [](const QString &u) { return UsernameNative::TryHash(u); },
            [](const QString &u) { return UsernameNative::TryProof(u); },
            [](const QString &u, QByteArrayView e) { return UsernameNative::TryCreateLink(u, e); },
            [](qsizetype size) { return Corvanti::Crypto::randomBytes(size); }};
}

UsernameOperations::UsernameOperations(ClientState &state, std::shared_ptr<Storage::ICredentialStore> credentials,
                                       std::shared_ptr<IUsernameService> service, AccountPushes &pushes,
                                       UsernameFunctions functions)
    : _state(state),
      _credentials(std::move(credentials)),
      _service(std::move(service)),
      _pushes(pushes),
      _functions(std::move(functions))
{}

QCoro::Task<QString> UsernameOperations::SetOwnUsernameAsync(QString text, std::stop_token ct)
{
    if (!_functions.IsAvailable())
        throw Corvanti::InvalidOperationException(NativeRequired);
    const std::optional<QString> full = Core::Util::UsernameNickname::TryNormalizeFull(text);
    const std::optional<QString> nickname = Core::Util::UsernameNickname::TryNormalizeNickname(text);
    if (!nickname)
        throw Corvanti::InvalidOperationException(BadNickname);

    QStringList candidates;
    auto add = [&candidates](const QString &candidate) {
        if (!candidate.isEmpty() && !candidates.contains(candidate, Qt::CaseInsensitive))
            candidates << candidate;
    };
    if (full)
        add(*full);
    for (const QString &candidate : _functions.TryCandidates(*nickname))
        add(candidate);
    if (candidates.isEmpty())
        for (const QString &candidate : _functions.FallbackCandidates(*nickname))
            add(candidate);
    if (candidates.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("无法生成用户名候选。请换一个昵称。"));

    QList<std::pair<QString, QByteArray>> hashed;
    for (const QString &candidate : candidates) {
        const std::optional<QByteArray> hash = _functions.TryHash(candidate);
        if (hash && hash->size() == 32)
            hashed.append({candidate, *hash});
    }
    if (hashed.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("无法计算用户名哈希。请确认 rovozi_ffi 可用。"));

    QList<QByteArray> hashes;
    for (const auto &pair : hashed)
        hashes << pair.second;
    QByteArray reserved;
    try {
        auto reserving = _service->ReserveUsernameHashAsync(hashes, ct);
        reserved = co_await std::move(reserving);
    } catch (const RovoziApiException &e) {
        if (e.StatusCode() == 404)
            failWithCause(QStringLiteral("当前服务器不支持设置 Rovozi 用户名。"));
        if (e.StatusCode() == 409 || e.StatusCode() == 428)
            failWithCause(AllTaken);
        throw;
    }
    QString username;
    for (const auto &[candidate, hash] : hashed)
        if (!reserved.isEmpty() && hash == reserved) {
            username = candidate;
            break;
        }
    if (username.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("服务器预留的用户名与本地候选对不上。"));

    const std::optional<QByteArray> proof = _functions.TryProof(username);
    if (!proof)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法生成用户名证明。请确认 rovozi_ffi 可用。"));
    const QByteArray entropy = _functions.RandomBytes(32);
    const std::optional<QByteArray> ciphertext = _functions.TryCreateLink(username, entropy);
    if (!ciphertext)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法生成用户名链接密文。请确认 rovozi_ffi 可用。"));

    std::optional<QString> handle;
    try {
        auto confirming = _service->ConfirmUsernameHashAsync(reserved, *proof, *ciphertext, ct);
        handle = co_await std::move(confirming);
    } catch (const RovoziApiException &e) {
        if (e.StatusCode() == 409 || e.StatusCode() == 422)
            failWithCause(QStringLiteral("确认用户名失败，该名称可能刚被占用。"));
        throw;
    }
    auto persisting = PersistOwnUsernameAsync(username, *ciphertext, entropy, handle, ct);
    co_await std::move(persisting);
    // After the save: the record's link is taken from the saved entropy and handle.
    auto pushing = pushUsernameAsync(username, ct);
    co_await std::move(pushing);
    co_return username;
}

QCoro::Task<void> UsernameOperations::DeleteOwnUsernameAsync(std::stop_token ct)
{
    try {
        auto deleting = _service->DeleteUsernameHashAsync(ct);
        co_await std::move(deleting);
    } catch (const RovoziApiException &e) {
        if (e.StatusCode() != 404)
            throw;
    }
    auto persisting = PersistOwnUsernameAsync(std::nullopt, std::nullopt, std::nullopt, std::nullopt, ct);
    co_await std::move(persisting);
    auto pushing = pushUsernameAsync(std::nullopt, ct);
    co_await std::move(pushing);
}

QCoro::Task<QString> UsernameOperations::GetOwnUsernameLinkAsync(std::stop_token ct)
{
    return EnsureOwnUsernameLinkAsync(false, std::move(ct));
}

QCoro::Task<QString> UsernameOperations::ResetOwnUsernameLinkAsync(std::stop_token ct)
{
    return EnsureOwnUsernameLinkAsync(true, std::move(ct));
}

QCoro::Task<QString> UsernameOperations::EnsureOwnUsernameLinkAsync(bool reset, std::stop_token ct)
{
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || !account->Username || account->Username->trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(NoUsername);
    const QString username = *account->Username;
    if (!reset && account->UsernameLinkEntropy && account->UsernameLinkHandle) {
        if (auto link =
                Core::Util::UsernameLinkUrl::TryFrom(*account->UsernameLinkEntropy, *account->UsernameLinkHandle))
            co_return *link;
    }
    if (!_functions.IsAvailable())
        throw Corvanti::InvalidOperationException(QStringLiteral("生成用户名链接需要 rovozi_ffi。"));

    QByteArray entropy;
    std::optional<QByteArray> ciphertext;
    if (!reset && account->UsernameLinkEntropy && account->UsernameLinkEntropy->size() == 32) {
        entropy = *account->UsernameLinkEntropy;
        if (account->UsernameLinkCiphertext && !account->UsernameLinkCiphertext->isEmpty()) {
            QByteArray stored = *account->UsernameLinkCiphertext;
            if (stored.size() > 32 && stored.left(32) == entropy)
                stored = stored.mid(32);
            ciphertext = stored;
        }
    } else {
        entropy = _functions.RandomBytes(32);
    }
    if (!ciphertext || ciphertext->isEmpty()) {
        ciphertext = _functions.TryCreateLink(username, entropy);
        if (!ciphertext)
            throw Corvanti::InvalidOperationException(
                QStringLiteral("无法生成用户名链接密文。请确认 rovozi_ffi 可用。"));
    }
    std::optional<QString> handle;
    try {
        auto registering = _service->PutUsernameLinkAsync(*ciphertext, ct);
        handle = co_await std::move(registering);
    } catch (const RovoziApiException &e) {
        if (e.StatusCode() == 404)
            failWithCause(QStringLiteral("当前服务器不支持用户名链接。"));
        throw;
    }
    auto persisting = PersistOwnUsernameAsync(username, *ciphertext, entropy, handle, ct);
    co_await std::move(persisting);
    auto pushing = pushUsernameAsync(username, ct);
    co_await std::move(pushing);
    const std::optional<QString> link = Core::Util::UsernameLinkUrl::TryFrom(entropy, handle.value_or(QString()));
    if (!link)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法生成用户名链接。"));
    co_return *link;
}

QCoro::Task<void> UsernameOperations::PersistOwnUsernameAsync(std::optional<QString> username,
                                                              std::optional<QByteArray> linkCiphertext,
                                                              std::optional<QByteArray> linkEntropy,
                                                              std::optional<QString> linkHandle, std::stop_token ct)
{
    const ClientState::AccountPtr changed = _state.UpdateAccount([&](AccountCredentials &account) {
        const bool has = username && !username->trimmed().isEmpty();
        account.Username = has ? std::optional<QString>(username->trimmed()) : std::nullopt;
        if (has) {
            if (linkCiphertext && !linkCiphertext->isEmpty())
                account.UsernameLinkCiphertext = linkCiphertext;
            if (linkEntropy && linkEntropy->size() == 32)
                account.UsernameLinkEntropy = linkEntropy;
            if (linkHandle && !linkHandle->trimmed().isEmpty())
                account.UsernameLinkHandle = linkHandle->trimmed();
        } else {
            account.UsernameLinkCiphertext.reset();
            account.UsernameLinkEntropy.reset();
            account.UsernameLinkHandle.reset();
        }
    });
    if (!changed)
        co_return;
    auto saving = _credentials->SaveAsync(*changed, ct);
    co_await std::move(saving);
}

QCoro::Task<void> UsernameOperations::pushUsernameAsync(std::optional<QString> username, std::stop_token ct)
{
    auto pushing = _pushes.PushAccountPrefSafeAsync(
        [name = username.value_or(QString())](Handlers::IStorageSettingsPush &target, std::stop_token c) {
            return target.TryPushUsernameAsync(name, std::move(c));
        },
        ct);
    co_await std::move(pushing);
}

} // namespace Quelvan::Client::Account
