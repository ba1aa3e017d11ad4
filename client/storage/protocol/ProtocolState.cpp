// The protocol library's persistent state: sessions per peer device, peer identity keys with the
// user's trust decision, and the account's one-time, signed and Kyber pre-keys. Records are opaque:
// the only thing looked at is a session record's first byte, "{" marking a managed-protocol session.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/identity/IdentityAddresses.h"
#include "client/core/identity/IdentityKeyBytes.h"

namespace Quelvan::Storage {

namespace {

using Core::Models::IdentityTrust;

// A null text would bind as NULL and never match a stored key; it means the empty text here.
QString keyText(const QString &s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// Records of the managed fallback protocol are JSON and so begin with "{" (0x7B). An empty record
// gives '' here, never NULL, so it counts as not managed.
constexpr const char *IsManagedRecord = "hex(substr(record, 1, 1)) = '7B'";

// "$a0,$a1,...": one parameter per address form (never more than three).
QString addressParameters(const QStringList &forms)
{
    QStringList names;
    for (int i = 0; i < forms.size(); ++i)
        names << QStringLiteral("$a%1").arg(i);
    return names.join(QLatin1Char(','));
}

void bindAddresses(Sql::Statement &st, const QStringList &forms)
{
    for (int i = 0; i < forms.size(); ++i)
        st.bind(QStringLiteral("$a%1").arg(i).toUtf8().constData(), forms[i]);
}

// The device id after the last dot of a session address, when there is one.
std::optional<qint32> deviceIdOf(const QString &address)
{
    const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == address.size() - 1)
        return std::nullopt;
    bool ok = false;
    const qint32 id = address.mid(dot + 1).trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

} // namespace

QString SqliteMessageStore::EscapeLikePrefix(const QString &value)
{
    QString out = value;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("%"), QLatin1String("\\%"));
    out.replace(QLatin1String("_"), QLatin1String("\\_"));
    return out;
}

QCoro::Task<void> SqliteMessageStore::SaveSessionAsync(QString address, QByteArray record, std::stop_token ct)
{
    return RunAsync(ct, [this, address = keyText(address), record = std::move(record), ct] {
        UpsertBlob("sessions", "address", address, "record", record, ct);
    });
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::LoadSessionAsync(QString address, std::stop_token ct)
{
    return RunAsync(
        ct, [this, address = keyText(address), ct] { return LoadBlob("sessions", "address", address, "record", ct); });
}

QCoro::Task<void> SqliteMessageStore::DeleteSessionAsync(QString address, std::stop_token ct)
{
    return RunAsync(ct, [this, address = keyText(address), ct] {
        Corvanti::throwIfStopRequested(ct);
        Conn().prepare("DELETE FROM sessions WHERE address=$a;").bind("$a", address).run();
    });
}

QCoro::Task<QList<qint32>> SqliteMessageStore::ListSessionDeviceIdsAsync(QString serviceId, std::stop_token ct)
{
    return RunAsync(ct, [this, serviceId = keyText(serviceId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(QStringLiteral("SELECT address FROM sessions WHERE address LIKE $p ESCAPE '\\' "
                                                "AND NOT (%1);")
                                     .arg(QLatin1String(IsManagedRecord)));
        st.bind("$p", EscapeLikePrefix(serviceId) + QStringLiteral(".%"));
        QList<qint32> ids;
        while (st.step()) {
            if (const auto id = deviceIdOf(st.text(0)))
                ids << *id;
        }
        return ids;
    });
}

QCoro::Task<QList<qint32>> SqliteMessageStore::ListManagedSessionDeviceIdsAsync(QString serviceId,
                                                                            std::stop_token ct)
{
    return RunAsync(ct, [this, serviceId = keyText(serviceId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(
            QStringLiteral("SELECT address FROM sessions WHERE address LIKE $p ESCAPE '\\' AND (%1);")
                .arg(QLatin1String(IsManagedRecord)));
        st.bind("$p", EscapeLikePrefix(serviceId) + QStringLiteral(".%"));
        QList<qint32> ids;
        while (st.step()) {
            if (const auto id = deviceIdOf(st.text(0)))
                ids << *id;
        }
        return ids;
    });
}

QCoro::Task<void> SqliteMessageStore::PurgeManagedJsonSessionsAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        Conn().exec(QStringLiteral("DELETE FROM sessions WHERE %1;").arg(QLatin1String(IsManagedRecord)));
    });
}

QCoro::Task<void> SqliteMessageStore::ClearSessionsAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] { Exec("DELETE FROM sessions;", ct); });
}

QCoro::Task<void> SqliteMessageStore::SaveIdentityAsync(QString address, QByteArray identityKey, std::stop_token ct)
{
    return RunAsync(ct, [this, address = keyText(address), key = std::move(identityKey), ct] {
        SaveIdentity(address, key, ct);
    });
}

void SqliteMessageStore::SaveIdentity(const QString &address, const QByteArray &key, const std::stop_token &ct)
{
    const auto stored = LoadBlob("identities", "address", address, "identity_key", ct);
    const bool same = stored && Core::Util::IdentityKeyBytes::Equal(*stored, key);
    // Both statements run within this one operation, so nothing comes between them.
    Sql::UpdateOrInsert(
        Conn(),
        "UPDATE identities SET identity_key=$k, verified=CASE WHEN $same THEN identities.verified ELSE 0 END, "
        "changed=CASE WHEN $same THEN identities.changed ELSE 1 END WHERE address=$a;",
        [&](Sql::Statement &st) { st.bind("$a", address).bind("$k", key).bind("$same", same); },
        "INSERT INTO identities(address, identity_key, verified, changed) VALUES($a, $k, 0, $changed);",
        [&](Sql::Statement &st) { st.bind("$a", address).bind("$k", key).bind("$changed", stored.has_value() && !same); },
        ct);
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::LoadIdentityAsync(QString address, std::stop_token ct)
{
    return RunAsync(ct, [this, address = keyText(address), ct] {
        return LoadBlob("identities", "address", address, "identity_key", ct);
    });
}

QCoro::Task<IdentityTrust> SqliteMessageStore::GetIdentityTrustAsync(QString address, std::stop_token ct)
{
    return RunAsync(ct, [this, address = std::move(address), ct] {
        const QStringList forms = Core::Util::IdentityAddresses::KeysFor(address);
        if (forms.isEmpty())
            return IdentityTrust::None;
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(QStringLiteral("SELECT ifnull(verified, 0), ifnull(changed, 0) FROM identities "
                                                "WHERE address IN (%1);")
                                     .arg(addressParameters(forms)));
        bindAddresses(st, forms);
        bool any = false, verified = false, changed = false;
        while (st.step()) {
            any = true;
            verified = verified || st.flag(0);
            changed = changed || st.flag(1);
        }
        if (!any)
            return IdentityTrust::None;
        // A changed key always wins over a confirmation of another form.
        return IdentityTrust{verified && !changed, changed};
    });
}

QCoro::Task<void> SqliteMessageStore::MarkIdentityVerifiedAsync(QString address, bool verified, std::stop_token ct)
{
    return RunAsync(ct, [this, address = std::move(address), verified, ct] {
        const QStringList forms = Core::Util::IdentityAddresses::KeysFor(address);
        if (forms.isEmpty())
            return;
        Corvanti::throwIfStopRequested(ct);
        const QString set = verified ? QStringLiteral("verified=1, changed=0") : QStringLiteral("verified=0");
        auto st = Conn().prepare(
            QStringLiteral("UPDATE identities SET %1 WHERE address IN (%2);").arg(set, addressParameters(forms)));
        bindAddresses(st, forms);
        st.run();
    });
}

QCoro::Task<void> SqliteMessageStore::SavePreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, record = std::move(record), ct] { UpsertIntBlob("prekeys", keyId, record, ct); });
}

QCoro::Task<void> SqliteMessageStore::SaveSignedPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct)
{
    return RunAsync(
        ct, [this, keyId, record = std::move(record), ct] { UpsertIntBlob("signed_prekeys", keyId, record, ct); });
}

QCoro::Task<void> SqliteMessageStore::SaveKyberPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct)
{
    return RunAsync(
        ct, [this, keyId, record = std::move(record), ct] { UpsertIntBlob("kyber_prekeys", keyId, record, ct); });
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::LoadPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, ct] { return LoadIntBlob("prekeys", keyId, ct); });
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::LoadSignedPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, ct] { return LoadIntBlob("signed_prekeys", keyId, ct); });
}

QCoro::Task<std::optional<QByteArray>> SqliteMessageStore::LoadKyberPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, ct] { return LoadIntBlob("kyber_prekeys", keyId, ct); });
}

QCoro::Task<void> SqliteMessageStore::RemovePreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, ct] {
        Corvanti::throwIfStopRequested(ct);
        Conn().prepare("DELETE FROM prekeys WHERE key_id=$id;").bind("$id", qint64(keyId)).run();
    });
}

QCoro::Task<void> SqliteMessageStore::RemoveKyberPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, ct] {
        Corvanti::throwIfStopRequested(ct);
        Conn().prepare("DELETE FROM kyber_prekeys WHERE key_id=$id;").bind("$id", qint64(keyId)).run();
    });
}

QCoro::Task<void> SqliteMessageStore::RemoveSignedPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return RunAsync(ct, [this, keyId, ct] {
        Corvanti::throwIfStopRequested(ct);
        Conn().prepare("DELETE FROM signed_prekeys WHERE key_id=$id;").bind("$id", qint64(keyId)).run();
    });
}

QCoro::Task<qint32> SqliteMessageStore::CountPreKeysAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT COUNT(*) FROM prekeys;");
        return st.step() ? qint32(st.int64(0)) : qint32(0);
    });
}

} // namespace Quelvan::Storage
