#pragma once
// "credentials.bin": the JSON of the account credentials, protected for the current user.
// Saves replace the file atomically (temporary file, flush, rename, flush of the folder) and are
// serialised per store, so a save that breaks off, or two saves at once, never leave a file that
// does not load.

#include "client/storage/credentials/ICredentialStore.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/AccountModels.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace Quelvan::Storage {

class CredentialStore final : public ICredentialStore {
public:
    static inline const QString FileName = QStringLiteral("credentials.bin");

    // Creates the data directory (with missing parents) and removes what cut-off saves left in it.
    explicit CredentialStore(const Core::RovoziServerOptions &options) : CredentialStore(options.DataDirectory) {}
    explicit CredentialStore(const QString &dataDirectory);

    QCoro::Task<std::optional<AccountCredentials>> LoadAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> SaveAsync(AccountCredentials credentials, std::stop_token ct = {}) override;
    QCoro::Task<void> ClearAsync(std::stop_token ct = {}) override;

    static Core::Models::AccountStatus ToAccountStatus(const std::optional<AccountCredentials> &credentials);

    const QString &FilePath() const { return _path; }

private:
    QString _path;
    std::shared_ptr<QMutex> _lock = std::make_shared<QMutex>();
};

} // namespace Quelvan::Storage
