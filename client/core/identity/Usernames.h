#pragma once
// Usernames typed, pasted, linked and shown: nicknames, full usernames ("nick.42"), username
// links ("#eu/" + 48 bytes), the lookup of a username from search text and the username line
// ("@" + full username) that rows, headers and search hits show.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <optional>

namespace Quelvan::Core::Util::UsernameNickname {

inline constexpr int MinLength = 3;
inline constexpr int MaxLength = 32;

// A nickname from text that may carry a discriminator; lower case, or none.
std::optional<QString> TryNormalizeNickname(const QString &raw);
// nickname "." discriminator, lower case, or none.
std::optional<QString> TryNormalizeFull(const QString &raw);
// 3 to 32 ASCII letters, ASCII digits or "_".
bool IsValidNickname(const QString &nickname);

} // namespace Quelvan::Core::Util::UsernameNickname

namespace Quelvan::Core::Util::UsernameLinkUrl {

// "https://" + contact-link host + "/#eu/"
QString Prefix();
inline constexpr int EntropyLength = 32;
inline constexpr int ServerIdLength = 16;
inline constexpr int PayloadLength = 48;

// Prefix + URL-safe Base64 of entropy and handle bytes, or none unless entropy32 has 32 bytes and
// the handle is a non-zero UUID.
std::optional<QString> TryFrom(const QByteArray &entropy32, const QString &handle);
// Reads a pasted username link (any host); entropy is empty and handle null unless true.
bool TryParse(const QString &text, QByteArray &entropy, QUuid &handle);
// URL-safe alphabet without "=".
QString ToWebSafeBase64(QByteArrayView data);
// Raises FormatException on invalid Base64.
QByteArray FromWebSafeBase64(const QString &value);
// The handle's 16 bytes in RFC 4122 order; false for blank, no UUID or the all-zero UUID.
bool TryHandleBytes(const QString &handle, QByteArray &serverId);

} // namespace Quelvan::Core::Util::UsernameLinkUrl

namespace Quelvan::Core::Util::UsernameLookupText {

// What the search and new-chat boxes take as a username: a full username or the canonical
// username link, or none.
std::optional<QString> TryExtract(const QString &text);

} // namespace Quelvan::Core::Util::UsernameLookupText

namespace Quelvan::Core::Util::ConversationUsername {

std::optional<QString> ForChatSettings(const QString &username, bool isGroup, bool isNoteToSelf);
bool MatchesQuery(const QString &query, const QString &username, bool isGroup, bool isNoteToSelf);
// The second line of a row, or none when it would only repeat the display name.
std::optional<QString> ForListRow(const QString &username, const QString &displayName);
QString ForSearchHitTitle(const QString &title, const QString &username, bool isGroup);

} // namespace Quelvan::Core::Util::ConversationUsername
