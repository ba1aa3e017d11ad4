#pragma once
// Group invite links: the group-link prefix followed by a serialised GroupInviteLink (master key and
// invite password) in URL-safe Base64 without padding.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Protocol::Crypto {

class GroupInviteLinkCodec {
public:
    // The https address of the group-link host followed by "/#" (the same host the client's link
    // recognition uses).
    static QString UrlPrefix();

    // Needs a 32-byte master key and a non-empty password, else ArgumentException.
    static QString Format(QByteArrayView masterKey, QByteArrayView password);
    // Reads the text after the first "#" (or the whole text); never raises.
    static bool TryParse(const QString &url, QByteArray &masterKey, QByteArray &password);

    // URL-safe alphabet, no "=" padding.
    static QString ToBase64Url(QByteArrayView data);
    // Accepts missing padding; none for text that is not Base64.
    static std::optional<QByteArray> TryFromBase64Url(const QString &text);
};

} // namespace Quelvan::Protocol::Crypto
