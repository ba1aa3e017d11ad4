#include "client/core/models/AccountCredentials.h"

#include "common/Json.h"

#include <cstdlib>

using Quelvan::Core::Models::AccountCredentials;

namespace {

namespace Json = Corvanti::Json;

// A point in time with its offset: ISO 8601 with milliseconds and the offset as +hh:mm (never "Z").
struct PointInTimeWithOffset {
    static Json::Value write(const QDateTime &t, const Json::Options &)
    {
        const int offset = t.offsetFromUtc();
        const QDateTime local = t.toOffsetFromUtc(offset);
        const int minutes = std::abs(offset) / 60;
        return (local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
                QStringLiteral("%1:%2")
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0')))
            .toStdString();
    }
    static void read(const Json::Value &v, QDateTime &out, const Json::Options &)
    {
        if (!v.is_string())
            throw Json::JsonError("expected a date and time");
        const QDateTime t = QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODateWithMs);
        if (!t.isValid())
            throw Json::JsonError("not an ISO 8601 date and time");
        out = t;
    }
};

} // namespace

// Every member under its own name; LinkedAt, last, in its own form.
template <>
struct Corvanti::Json::JsonRecord<AccountCredentials> {
    using T = AccountCredentials;
    static constexpr auto fields = std::tuple_cat(
        CORVANTI_JSON_FIELDS(T, Aci, Pni, Number, DeviceId, DeviceName, Password, RegistrationId, PniRegistrationId,
                             AciIdentityPrivateKey, AciIdentityPublicKey, PniIdentityPrivateKey, PniIdentityPublicKey,
                             ProfileKey, ProfileName, About, AvatarPath, Username, UsernameLinkCiphertext,
                             UsernameLinkEntropy, UsernameLinkHandle, DiscoverableByPhoneNumber, MasterKey,
                             AccountEntropyPool, MediaRootBackupKey, EphemeralBackupKey, ReadReceipts, TypingIndicators,
                             LinkPreviews, UniversalExpireTimerSeconds, KeepMutedChatsArchived, SealedSenderIndicators,
                             StoriesDisabled, StoryViewReceiptsEnabled, HasViewedOnboardingStory,
                             HasSetMyStoriesPrivacy, OnboardingStoryTimestamps, PreferredReactionEmoji),
        CORVANTI_JSON_FIELDS(T, KeysUploadPending, AciSignedPreKeyId, PniSignedPreKeyId, AciLastResortPreKeyId,
                             PniLastResortPreKeyId),
        std::make_tuple(field("LinkedAt", &T::LinkedAt).codec<PointInTimeWithOffset>()));
};

namespace Quelvan::Core::Models {

QByteArray AccountCredentials::ToJson() const
{
    return Json::toText(*this, Json::Formats::ClientStored);
}

std::optional<AccountCredentials> AccountCredentials::FromJson(const QByteArray &json)
{
    const Json::Value j = Json::parse(json);
    if (j.is_null())
        return std::nullopt;
    return Json::read<AccountCredentials>(j, Json::Formats::ClientStored);
}

} // namespace Quelvan::Core::Models
