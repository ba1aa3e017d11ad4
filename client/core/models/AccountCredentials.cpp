#include "client/core/models/AccountCredentials.h"

#include "common/Json.h"

#include <cstdlib>

using Quelvan::Core::Models::AccountCredentials;

// Every member but LinkedAt, which is a point in time with its offset and is written after them.
CORVANTI_JSON_RECORD(AccountCredentials, Aci, Pni, Number, DeviceId, DeviceName, Password, RegistrationId,
                     PniRegistrationId, AciIdentityPrivateKey, AciIdentityPublicKey, PniIdentityPrivateKey,
                     PniIdentityPublicKey, ProfileKey, ProfileName, About, AvatarPath, Username, UsernameLinkCiphertext,
                     UsernameLinkEntropy, UsernameLinkHandle, DiscoverableByPhoneNumber, MasterKey, AccountEntropyPool,
                     MediaRootBackupKey, EphemeralBackupKey, ReadReceipts, TypingIndicators, LinkPreviews,
                     UniversalExpireTimerSeconds, KeepMutedChatsArchived, SealedSenderIndicators, StoriesDisabled,
                     StoryViewReceiptsEnabled, HasViewedOnboardingStory, HasSetMyStoriesPrivacy,
                     OnboardingStoryTimestamps, PreferredReactionEmoji)

namespace Quelvan::Core::Models {

namespace {

namespace Json = Corvanti::Json;

Json::Options storedOptions()
{
    Json::Options o;
    o.naming = Json::Naming::AsDeclared;
    o.writeNulls = true;
    o.caseInsensitive = false;
    return o;
}

const char *const LinkedAtName = "LinkedAt";

// ISO 8601 with milliseconds and the offset as +hh:mm (never "Z").
std::string writePointInTime(const QDateTime &t)
{
    const int offset = t.offsetFromUtc();
    const QDateTime local = t.toOffsetFromUtc(offset);
    const int minutes = std::abs(offset) / 60;
    return (local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+')
            + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toStdString();
}

QDateTime readPointInTime(const Json::Value &v)
{
    if (!v.is_string())
        throw Json::JsonError("LinkedAt: expected a date and time");
    const QDateTime t = QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODateWithMs);
    if (!t.isValid())
        throw Json::JsonError("LinkedAt: not an ISO 8601 date and time");
    return t;
}

} // namespace

QByteArray AccountCredentials::ToJson() const
{
    Json::Value j = Json::write(*this, storedOptions());
    j[LinkedAtName] = writePointInTime(LinkedAt);
    return QByteArray::fromStdString(j.dump());
}

std::optional<AccountCredentials> AccountCredentials::FromJson(const QByteArray &json)
{
    const Json::Value j = Json::parse(json);
    if (j.is_null())
        return std::nullopt;
    AccountCredentials out;
    Json::read(j, out, storedOptions());
    if (const Json::Value *t = Json::findMember(j, QString::fromLatin1(LinkedAtName), false))
        out.LinkedAt = readPointInTime(*t);
    return out;
}

} // namespace Quelvan::Core::Models
