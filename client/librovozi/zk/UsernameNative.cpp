#include "client/librovozi/zk/UsernameNative.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupSendEndorsementNative.h"
#include "client/librovozi/zk/ZkSupport.h"
#include "common/crypto/Crypto.h"

#include <QRegularExpression>
#include <QSet>

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

namespace {

constexpr qsizetype EntropyLength = 32;
constexpr int MaxDraws = 80;

quint32 secureDraw()
{
    const QByteArray bytes = Corvanti::Crypto::randomBytes(4);
    return quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 | quint32(quint8(bytes[2])) << 16 |
           quint32(quint8(bytes[3])) << 24;
}

// The non-empty items of librovozi's list as text, without trailing NULs and blanks.
QStringList takeUtf8Array(RovoziBytestringArray &array)
{
    QStringList texts;
    for (QByteArray item : GroupSendEndorsementNative::TakeBytestringArray(array)) {
        if (item.isEmpty())
            continue;
        while (!item.isEmpty() && item.back() == '\0')
            item.chop(1);
        const QString text = QString::fromUtf8(item).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

} // namespace

QString UsernameNative::Normalize(const QString &raw)
{
    static const QRegularExpression discriminator(QStringLiteral("\\.\\d+$"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    QString text = raw.trimmed();
    if (text.startsWith(QLatin1Char('@')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('.')))
        return text + QStringLiteral("01");
    if (discriminator.match(text).hasMatch())
        return text;
    return text + QStringLiteral(".01");
}

std::optional<QByteArray> UsernameNative::TryHash(const QString &username)
{
    if (!LibRovoziNative::IsAvailable() || username.trimmed().isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray hash = NewFixed<32>();
        WithUtf8(username, [&](const char *name) {
            LibRovoziInterop::Check(LibRovoziNative::UsernameHash(Out<32>(hash), name));
        });
        return hash;
    });
}

QStringList UsernameNative::TryCandidates(const QString &nickname)
{
    if (!LibRovoziNative::IsAvailable() || nickname.trimmed().isEmpty())
        return {};
    try {
        RovoziBytestringArray array{{nullptr, 0}, {nullptr, 0}};
        WithUtf8(nickname.trimmed(), [&](const char *name) {
            LibRovoziInterop::Check(
                LibRovoziNative::UsernameCandidatesFrom(&array, name, MinNicknameLength, MaxNicknameLength));
        });
        return takeUtf8Array(array);
    } catch (...) {
        return FallbackCandidates(nickname);
    }
}

QStringList UsernameNative::FallbackCandidates(const QString &nickname)
{
    return FallbackCandidates(nickname, secureDraw);
}

QStringList UsernameNative::FallbackCandidates(const QString &nickname, const std::function<quint32()> &draw)
{
    QString base = nickname.trimmed();
    qsizetype ats = 0;
    while (ats < base.size() && base[ats] == QLatin1Char('@'))
        ++ats;
    base = base.mid(ats).toLower();
    if (base.size() < MinNicknameLength || base.size() > MaxNicknameLength)
        return {};
    QStringList candidates;
    QSet<QString> seen;
    for (int i = 0; i < MaxDraws && candidates.size() < CandidateCount; ++i) {
        const quint32 n = draw() % 99000 + 1;
        const int width = n < 100 ? 2 : n < 1000 ? 3 : 4;
        const QString digits = QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        if (digits.size() < 2 || digits.size() > 10)
            continue;
        const QString candidate = base + QLatin1Char('.') + digits;
        if (!seen.contains(candidate)) {
            seen.insert(candidate);
            candidates.append(candidate);
        }
    }
    return candidates;
}

std::optional<QByteArray> UsernameNative::TryProof(const QString &username)
{
    if (!LibRovoziNative::IsAvailable() || username.trimmed().isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const QByteArray randomness = Randomness();
        return WithUtf8(username, [&](const char *name) {
            return TakeOwned(
                [&](RovoziOwnedBuffer *out) { return LibRovoziNative::UsernameProof(out, name, In<32>(randomness)); });
        });
    });
}

std::optional<QByteArray> UsernameNative::TryCreateLink(const QString &username, QByteArrayView entropy32)
{
    if (!LibRovoziNative::IsAvailable() || username.trimmed().isEmpty() || entropy32.size() != EntropyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const QByteArray link = WithUtf8(username, [&](const char *name) {
            return TakeOwned([&](RovoziOwnedBuffer *out) {
                return LibRovoziNative::UsernameLinkCreate(out, name, RovoziBorrowedBuffer::From(entropy32));
            });
        });
        // librovozi may answer the whole link (entropy first); the service stores only the rest.
        if (link.size() > EntropyLength && QByteArrayView(link).first(EntropyLength) == entropy32)
            return link.mid(EntropyLength);
        return link;
    });
}

std::optional<QString> UsernameNative::TryDecryptLink(QByteArrayView entropy32, QByteArrayView encryptedUsername)
{
    if (!LibRovoziNative::IsAvailable() || entropy32.size() != EntropyLength || encryptedUsername.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QString> {
        const char *text = nullptr;
        LibRovoziInterop::Check(LibRovoziNative::UsernameLinkDecryptUsername(
            &text, RovoziBorrowedBuffer::From(entropy32), RovoziBorrowedBuffer::From(encryptedUsername)));
        const QString username = LibRovoziInterop::TakeString(text);
        if (username.isNull())
            return std::nullopt;
        return username;
    });
}

} // namespace Quelvan::LibRovozi::Native
