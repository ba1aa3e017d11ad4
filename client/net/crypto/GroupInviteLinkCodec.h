#pragma once
// Group invite links: the group-link prefix followed by a serialised invite-link record in URL-safe Base64.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Protocol::Crypto {

class GroupInviteLinkCodec {
public:
    // The https address of the group-link host followed by "/#".
    static constexpr const char UrlPrefix[] = "https://rovozi.group/#";

    // URL-safe alphabet, no "=" padding.
    static QString ToBase64Url(QByteArrayView data);
    // Accepts missing padding; none for text that is not Base64.
    static std::optional<QByteArray> TryFromBase64Url(const QString &text);
};

} // namespace Quelvan::Protocol::Crypto
