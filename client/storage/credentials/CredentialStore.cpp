/*
 * Keeps one account's credentials as a protected JSON file. A save turns the record into JSON,
 * protects it and replaces the file; a load takes the same steps backwards and gives nothing when
 * there is no file. Both run on a worker, and the lock covers just the file access, not the JSON
 * and protection work. Clearing runs in the calling thread under the same lock.
 */
#include "client/storage/credentials/CredentialStore.h"

#include "client/storage/database/SecretBytes.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "platform/AtomicFile.h"
#include "platform/ProtectedData.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

namespace Quelvan::Storage {

namespace {

// The plaintext JSON holds the account's secrets: wiped once it has been used.
struct WipeOnExit {
    // A reference, so the array must be declared before this guard: locals die in reverse order,
    // and the wipe then runs while the bytes still exist.
    QByteArray &bytes;
    ~WipeOnExit() { SecretBytes::Wipe(bytes); }
};

} // namespace

CredentialStore::CredentialStore(const QString &dataDirectory) : _path(QDir(dataDirectory).filePath(FileName))
{
    Corvanti::Platform::PrivateFiles::EnsureFolder(dataDirectory);
    // A save that was cut off leaves its temporary file; nothing else would ever remove it.
    Corvanti::Platform::AtomicFile::RemoveStaleTemporaries(_path);
}

QCoro::Task<std::optional<AccountCredentials>> CredentialStore::LoadAsync(std::stop_token ct)
{
    // The job captures copies and not the store itself; the shared pointer keeps the mutex alive
    // if the store is destroyed before the worker is done.
    return Corvanti::runOnWorker([path = _path, lock = _lock, ct]() -> std::optional<AccountCredentials> {
        Corvanti::throwIfStopRequested(ct);
        QByteArray blob;
        {
            QMutexLocker hold(lock.get());
            QFile file(path);
            if (!file.exists())
                return std::nullopt;
            if (!file.open(QIODevice::ReadOnly))
                throw Corvanti::StorageException(
                    QStringLiteral("Could not read the credentials file (%1)").arg(file.errorString()));
            blob = file.readAll();
        }
        Corvanti::throwIfStopRequested(ct);
        QByteArray json = Corvanti::Platform::ProtectedData::Unprotect(blob);
        // Set up before parsing, so the plaintext is also wiped when FromJson throws.
        WipeOnExit wipe{json};
        return AccountCredentials::FromJson(json);
    });
}

QCoro::Task<void> CredentialStore::SaveAsync(AccountCredentials credentials, std::stop_token ct)
{
    return Corvanti::runOnWorker([path = _path, lock = _lock, credentials = std::move(credentials), ct] {
        Corvanti::throwIfStopRequested(ct);
        QByteArray json = credentials.ToJson();
        WipeOnExit wipe{json};
        const QByteArray blob = Corvanti::Platform::ProtectedData::Protect(json);
        QMutexLocker hold(lock.get());
        Corvanti::Platform::AtomicFile::WriteReplacing(path, blob, 0600);
    });
}

QCoro::Task<void> CredentialStore::ClearAsync(std::stop_token)
{
    {
        QMutexLocker hold(_lock.get());
        QFile file(_path);
        // A missing file counts as cleared, so clearing twice is no error.
        if (file.exists() && !file.remove())
            throw Corvanti::StorageException(
                QStringLiteral("Could not delete the credentials file (%1)").arg(file.errorString()));
    }
    co_return;
}

Core::Models::AccountStatus CredentialStore::ToAccountStatus(const std::optional<AccountCredentials> &credentials)
{
    Core::Models::AccountStatus status;
    // Without credentials the status keeps its default values.
    if (!credentials)
        return status;
    status.IsRegistered = true;
    status.ServiceId = credentials->Aci;
    status.Pni = credentials->Pni;
    status.DeviceId = credentials->DeviceId;
    status.DeviceName = credentials->DeviceName;
    status.Number = credentials->Number;
    return status;
}

} // namespace Quelvan::Storage
