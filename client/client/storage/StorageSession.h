#pragma once
// Shared by the handler's source files only: one attempt's view of the service and small helpers
// between protobuf's byte strings and Qt's.

#include "client/client/storage/StorageSyncHandler.h"
#include "client/core/models/MessageModels.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

#include "RovoziStorage.pb.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace Quelvan::Client::Handlers {

namespace StorageDetail {

inline QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
inline std::string stdOf(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}
inline QString textOf(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline qint64 millisOf(quint64 value)
{
    return value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(value);
}
inline QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
inline QString messageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Corvanti::Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// The service answers 404 for the manifest of an account that has none yet: that is no manifest,
// not a failure.
inline bool isMissingManifest(const std::exception &e)
{
    const auto *http = dynamic_cast<const Corvanti::HttpRequestException *>(&e);
    return http && http->StatusCode() == 404;
}

// The 16 big-endian bytes of a hyphenated UUID; none for any other text.
std::optional<QByteArray> uuidBytes(const QString &text);
// The group master key a conversation's service id or id carries.
std::optional<QByteArray> groupMasterKey(const Core::Models::Conversation &conversation);

} // namespace StorageDetail

// One attempt's view of the service: credentials, keys, the manifest as read and the records found.
struct StorageSyncHandler::Session {
    using Type = rovoziservice::ManifestRecord_Identifier;
    Net::Http::StorageAuthCredentials Auth;
    QByteArray StorageKey;
    bool Empty = false;
    rovoziservice::StorageManifest Manifest;
    rovoziservice::ManifestRecord Record;
    QByteArray RecordIkm;
    struct Found {
        QByteArray Raw;
        rovoziservice::StorageRecord Record;
    };
    QList<Found> Records;
    int ItemsReturned = 0;
    int Undecryptable = 0;
    // Identifiers the write appends to the manifest copy: raw bytes and type.
    QList<std::pair<QByteArray, int>> NewIdentifiers;
};

} // namespace Quelvan::Client::Handlers
