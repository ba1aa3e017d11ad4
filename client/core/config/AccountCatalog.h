#pragma once
// The client's accounts side by side: which instances exist, which was active last, and what the
// account rail shows for each, kept in "accounts.json" and rebuilt from the folders on every load.

#include "client/core/config/QuelvanApp.h"
#include "client/core/config/RovoziServerOptions.h"

#include "common/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Quelvan::Core {

struct AccountCatalogEntry {
    QString InstanceName = QStringLiteral("");
    bool UseLegacyRoot = false;
    std::optional<QString> DisplayName{};
    qint32 LastUnread = 0;

    bool operator==(const AccountCatalogEntry &) const = default;
};

struct AccountCatalogState {
    QString ActiveInstanceName = QStringLiteral("default");
    QList<AccountCatalogEntry> Accounts{};

    bool operator==(const AccountCatalogState &) const = default;
};

namespace AccountCatalog {

inline constexpr QLatin1StringView LegacyInstanceName{"default"};
inline constexpr QLatin1StringView CatalogFileName{"accounts.json"};

// Indented by two spaces, camelCase names, nulls written, names matched with their exact case.
Corvanti::Json::Options JsonOpts();

QString CatalogPath(const RovoziServerOptions &options);
bool HasLegacyCredentials(const RovoziServerOptions &options);
bool HasCredentials(const AccountCatalogEntry &entry, const RovoziServerOptions &rootOptions);
QStringList DiscoverIsolatedInstanceNames(const RovoziServerOptions &options);

// Reads the file (missing or unparsable: a fresh state), merges the folders and normalises. An
// existing file that cannot be read is an error, so that a later Save cannot overwrite it.
AccountCatalogState LoadOrCreate(const RovoziServerOptions &options);
// Normalises the state and replaces the file atomically.
void Save(const RovoziServerOptions &options, AccountCatalogState &state);

const AccountCatalogEntry *Find(const AccountCatalogState &state, const QString &instanceName);
AccountCatalogEntry *Find(AccountCatalogState &state, const QString &instanceName);
bool Contains(const AccountCatalogState &state, const QString &instanceName);

// "account-N" for the first free N of 2..9999, else "account-" and 8 random hex digits.
QString NextInstanceName(const QStringList &namesInUse);

std::unique_ptr<QuelvanApp> OpenApp(const AccountCatalogEntry &entry,
                                    std::optional<RovoziServerOptions> rootOptions = std::nullopt);

void MergeDiscovered(AccountCatalogState &state, const RovoziServerOptions &options);
// Drops invalid and repeated names, trims the rest, makes only "default" the legacy-root entry.
void Normalize(AccountCatalogState &state);

} // namespace AccountCatalog

} // namespace Quelvan::Core

template <>
struct Corvanti::Json::JsonRecord<Quelvan::Core::AccountCatalogEntry> {
    using E = Quelvan::Core::AccountCatalogEntry;
    static constexpr auto fields = std::make_tuple(field("InstanceName", &E::InstanceName).named("instanceName"),
                                                   field("UseLegacyRoot", &E::UseLegacyRoot).named("useLegacyRoot"),
                                                   field("DisplayName", &E::DisplayName).named("displayName"),
                                                   field("LastUnread", &E::LastUnread).named("lastUnread"));
};

template <>
struct Corvanti::Json::JsonRecord<Quelvan::Core::AccountCatalogState> {
    using S = Quelvan::Core::AccountCatalogState;
    static constexpr auto fields =
        std::make_tuple(field("ActiveInstanceName", &S::ActiveInstanceName).named("activeInstanceName"),
                        field("Accounts", &S::Accounts).named("accounts"));
};
