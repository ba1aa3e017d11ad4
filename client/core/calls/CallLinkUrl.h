#pragma once
// Call links: "https://" + call-link host + "/call/#key=" + the URL-safe Base64 of a 16-byte root key.

#include "client/core/calls/CallRandom.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util::CallLinkUrl {

inline constexpr int RootKeyLength = 16;
inline constexpr int RoomIdLength = 32;
inline constexpr char16_t ConversationPrefix[] = u"calllink:";

QString Prefix();

// Prefix + the URL-safe Base64 of the key without "=" (22 characters); none unless 16 bytes.
std::optional<QString> TryFrom(const QByteArray &rootKey);

// A pasted call link (https, http or "rvzi://", optionally in quotes or brackets); rootKey gets
// the 16 key bytes, and is empty when false. Never throws.
bool TryParse(const QString &text, QByteArray &rootKey);

// The 32-byte room id of a 16-byte root key (HKDF-SHA256, salt of 32 zero bytes); none for any
// other key length.
std::optional<QByteArray> TryDeriveRoomId(const QByteArray &rootKey);
// "calllink:" + the room id in lower-case hexadecimal; none when no room id derives.
std::optional<QString> TryConversationId(const QByteArray &rootKey);

// 16 random bytes without a repeated chunk: drawn again while HasRepeatedChunk holds, at most 32
// draws, the last one kept whatever it holds.
QByteArray GenerateRootKey(const CallRandomSource &random = CryptoRandomSource());
QByteArray GenerateAdminPasskey(const CallRandomSource &random = CryptoRandomSource());
// Some little-endian 16-bit chunk at an even offset is four equal hexadecimal digits (0x0000,
// 0x1111, ... 0xFFFF); a trailing odd byte is not looked at.
bool HasRepeatedChunk(QByteArrayView bytes);

} // namespace Quelvan::Core::Util::CallLinkUrl
