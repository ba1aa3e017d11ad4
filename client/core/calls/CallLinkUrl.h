#pragma once
// Call links: "https://" + call-link host + "/call/#key=" + the URL-safe Base64 of a 16-byte root key.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util::CallLinkUrl {

inline constexpr int RootKeyLength = 16;
inline constexpr int RoomIdLength = 32;
inline constexpr char16_t ConversationPrefix[] = u"calllink:";

QString Prefix();

// A pasted call link (https, http or "rvzi://", optionally in quotes or brackets); rootKey gets
// the 16 key bytes, and is empty when false. Never throws.
bool TryParse(const QString &text, QByteArray &rootKey);

// The 32-byte room id of a 16-byte root key (HKDF-SHA256, salt of 32 zero bytes); none for any
// other key length.
std::optional<QByteArray> TryDeriveRoomId(const QByteArray &rootKey);

} // namespace Quelvan::Core::Util::CallLinkUrl
