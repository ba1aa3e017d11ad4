#pragma once
// Protection of small secrets for the current user, standing in for the Windows data protection
// API: AES-256-GCM under a per-user key of 32 random bytes kept in a 0600 file in the user's config
// folder ($XDG_CONFIG_HOME/Corvanti/protected-data.key, by default ~/.config/...). A blob protected
// under one user key does not unprotect under another, and any changed byte makes it fail.

#include "common/Errors.h"

#include <QByteArray>
#include <QString>

namespace Corvanti::Platform {

// Protecting or unprotecting failed: a damaged or foreign blob, or an unusable key file.
class ProtectedDataError : public Corvanti::CryptographicException {
public:
    using CryptographicException::CryptographicException;
};

class ProtectedData {
public:
    // The current user's key file; created on first use.
    static QString UserKeyPath();

    static QByteArray Protect(const QByteArray &data);
    static QByteArray Unprotect(const QByteArray &blob);

    // The same under an explicit key file.
    static QByteArray Protect(const QByteArray &data, const QString &keyPath);
    static QByteArray Unprotect(const QByteArray &blob, const QString &keyPath);
};

} // namespace Corvanti::Platform
