#pragma once
// Usernames through librovozi: what a user types normalised to "nickname.discriminator", hashes for
// lookup and reservation, candidates for a nickname (librovozi's, or the own generator's when
// librovozi refuses), the proof that confirms a reserved username, and the encrypted username of a
// username link.
//
// The Try operations answer none (TryCandidates: an empty list) when librovozi is not loaded or the
// input is missing, and none (TryCandidates: the own candidates) when the native work fails.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Quelvan::LibRovozi::Native {

class UsernameNative {
public:
    static constexpr int MinNicknameLength = 3;
    static constexpr int MaxNicknameLength = 32;
    static constexpr int CandidateCount = 20;

    // Trimmed, one leading "@" dropped, and ".01" added unless it already ends in a dot and digits
    // (a trailing dot gets "01"). Letter case is kept.
    static QString Normalize(const QString &raw);
    // The username as given (librovozi refuses one that is not well formed).
    static std::optional<QByteArray> TryHash(const QString &username);
    static QStringList TryCandidates(const QString &nickname);
    // Up to 20 distinct lower-case "nickname.NN" with a random discriminator of 2 to 5 digits, from
    // at most 80 draws; empty for a nickname outside 3..32 characters.
    static QStringList FallbackCandidates(const QString &nickname);
    // The same with the 32-bit draws taken from `draw`.
    static QStringList FallbackCandidates(const QString &nickname, const std::function<quint32()> &draw);
    static std::optional<QByteArray> TryProof(const QString &username);
    // The encrypted username of a link with the 32 bytes of entropy (which travel in the link itself).
    static std::optional<QByteArray> TryCreateLink(const QString &username, QByteArrayView entropy32);
    static std::optional<QString> TryDecryptLink(QByteArrayView entropy32, QByteArrayView encryptedUsername);
};

} // namespace Quelvan::LibRovozi::Native
