#include "client/librovozi/zk/GroupSendEndorsementNative.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/ZkSupport.h"
#include "common/Errors.h"

#include <QSet>

#include <utility>
#include <vector>

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

namespace {

// Service ids compare ordinally, each code unit after simple upper-case mapping.
QString folded(const QString &text)
{
    QString key = text;
    for (QChar &c : key)
        c = c.toUpper();
    return key;
}

// librovozi reads fixed sizes behind these pointers.
void requireSecretParams(QByteArrayView secretParams289)
{
    if (secretParams289.size() != GroupV2Native::SecretParamsLength)
        throw Corvanti::ArgumentException(QStringLiteral("Group secret params must be 289 bytes."),
                                          QStringLiteral("secretParams289"));
}

QSet<QString> foldedSet(const QStringList &ids, const QString &without)
{
    const QString excluded = folded(without);
    QSet<QString> set;
    for (const QString &id : ids)
        if (const QString key = folded(id); key != excluded)
            set.insert(key);
    return set;
}

} // namespace

std::optional<QByteArray> GroupSendEndorsementNative::TryBuildFullToken(bool staging, QByteArrayView secretParams289,
                                                                        const QString &localAci,
                                                                        const QStringList &groupMembersIncludingSelf,
                                                                        const QStringList &destinations,
                                                                        QByteArrayView responseBytes)
{
    if (!LibRovoziNative::IsAvailable())
        return std::nullopt;
    GroupV2AuthNative::EnsureServerParams(staging);
    QByteArray localUser;
    if (secretParams289.size() != GroupV2Native::SecretParamsLength || responseBytes.isEmpty() ||
        groupMembersIncludingSelf.isEmpty() || destinations.isEmpty() ||
        !GroupV2Native::TryEncodeServiceId(localAci, localUser))
        return std::nullopt;
    const std::optional<QByteArray> members = ConcatenateServiceIds(groupMembersIncludingSelf);
    if (!members)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const RovoziConstPointer serverParams = GroupV2AuthNative::ServerParamsHandle(staging);
        const quint64 now = NowUnixSeconds();
        const QList<QByteArray> endorsements =
            Receive(responseBytes, *members, localUser, now, secretParams289, serverParams);
        if (endorsements.isEmpty())
            return std::nullopt;
        const std::optional<QByteArray> combined =
            CombineForDestinations(groupMembersIncludingSelf, destinations, localAci, endorsements);
        if (!combined)
            return std::nullopt;
        std::uint64_t expiration = 0;
        LibRovoziInterop::Check(LibRovoziNative::GroupSendEndorsementsGetExpiration(
            &expiration, RovoziBorrowedBuffer::From(responseBytes)));
        if (expiration <= now)
            return std::nullopt;
        return ToFullToken(ToToken(*combined, secretParams289), expiration);
    });
}

std::optional<QByteArray> GroupSendEndorsementNative::ConcatenateServiceIds(const QStringList &serviceIds)
{
    QByteArray all;
    all.reserve(serviceIds.size() * GroupV2Native::ServiceIdLength);
    for (const QString &id : serviceIds) {
        QByteArray userId;
        if (!GroupV2Native::TryEncodeServiceId(id, userId))
            return std::nullopt;
        all.append(userId);
    }
    return all;
}

QList<QByteArray> GroupSendEndorsementNative::Receive(QByteArrayView responseBytes, QByteArrayView concatenatedMembers,
                                                      QByteArrayView localUser17, quint64 now,
                                                      QByteArrayView secretParams289, RovoziConstPointer serverParams)
{
    requireSecretParams(secretParams289);
    if (localUser17.size() != GroupV2Native::ServiceIdLength)
        throw Corvanti::ArgumentException(QStringLiteral("The local user must be a 17-byte service id."),
                                          QStringLiteral("localUser17"));
    RovoziBytestringArray array{{nullptr, 0}, {nullptr, 0}};
    LibRovoziInterop::Check(LibRovoziNative::GroupSendEndorsementsReceiveAndCombine(
        &array, RovoziBorrowedBuffer::From(responseBytes), RovoziBorrowedBuffer::From(concatenatedMembers),
        In<17>(localUser17), now, In<289>(secretParams289), serverParams));
    return TakeBytestringArray(array);
}

std::optional<QByteArray> GroupSendEndorsementNative::CombineForDestinations(const QStringList &members,
                                                                             const QStringList &destinations,
                                                                             const QString &localAci,
                                                                             const QList<QByteArray> &endorsements)
{
    const QSet<QString> wanted = foldedSet(destinations, localAci);
    if (wanted.isEmpty())
        return std::nullopt;
    const QSet<QString> others = foldedSet(members, localAci);
    // The last endorsement already combines every member but the local user.
    if (endorsements.size() == members.size() + 1 && !endorsements.last().isEmpty() && wanted == others)
        return endorsements.last();
    QList<QByteArray> collected;
    const qsizetype count = std::min(members.size(), endorsements.size());
    for (qsizetype i = 0; i < count; ++i)
        if (!endorsements[i].isEmpty() && wanted.contains(folded(members[i])))
            collected.append(endorsements[i]);
    if (collected.isEmpty())
        return std::nullopt;
    return Combine(collected);
}

QByteArray GroupSendEndorsementNative::Combine(const QList<QByteArray> &endorsements)
{
    if (endorsements.size() == 1)
        return endorsements.first();
    // The arrays stay in place (the list holds them) for the call.
    std::vector<RovoziBorrowedBuffer> slices;
    slices.reserve(endorsements.size());
    for (const QByteArray &endorsement : endorsements)
        slices.push_back(RovoziBorrowedBuffer::From(endorsement));
    return TakeOwned([&](RovoziOwnedBuffer *out) {
        return LibRovoziNative::GroupSendEndorsementCombine(out,
                                                            RovoziBorrowedSliceOfBuffers{slices.data(), slices.size()});
    });
}

QByteArray GroupSendEndorsementNative::ToToken(QByteArrayView endorsement, QByteArrayView secretParams289)
{
    requireSecretParams(secretParams289);
    return TakeOwned([&](RovoziOwnedBuffer *out) {
        return LibRovoziNative::GroupSendEndorsementToToken(out, RovoziBorrowedBuffer::From(endorsement),
                                                            In<289>(secretParams289));
    });
}

QByteArray GroupSendEndorsementNative::ToFullToken(QByteArrayView token, quint64 expiration)
{
    return TakeOwned([&](RovoziOwnedBuffer *out) {
        return LibRovoziNative::GroupSendTokenToFullToken(out, RovoziBorrowedBuffer::From(token), expiration);
    });
}

QList<QByteArray> GroupSendEndorsementNative::TakeBytestringArray(RovoziBytestringArray &array)
{
    const RovoziBytestringArray taken = std::exchange(array, RovoziBytestringArray{{nullptr, 0}, {nullptr, 0}});
    struct Release {
        RovoziBytestringArray array;
        ~Release()
        {
            try {
                LibRovoziNative::FreeBytestringArray(array);
            } catch (...) {
            }
        }
    } release{taken};
    QList<QByteArray> items;
    if (taken.Lengths.Length == 0 || !taken.Bytes.Base || !taken.Lengths.Base)
        return items;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < taken.Lengths.Length; ++i) {
        const std::size_t length = taken.Lengths.Base[i];
        // Lengths that run past the bytes are never read.
        if (length > taken.Bytes.Length - offset)
            throw Corvanti::InvalidOperationException(QStringLiteral("librovozi returned a malformed list."));
        items.append(QByteArray(reinterpret_cast<const char *>(taken.Bytes.Base + offset), qsizetype(length)));
        offset += length;
    }
    return items;
}

} // namespace Quelvan::LibRovozi::Native
