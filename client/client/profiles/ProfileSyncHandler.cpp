#include "client/client/profiles/ProfileSyncHandler.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/text/RovoziBase64.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/net/crypto/ciphers/ProfileCipher.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace Quelvan::Client::Handlers {

using Core::Models::OwnProfile;
using Core::Models::SidecarEvent;
using Net::Http::RovoziProfileResponse;
using Protocol::Crypto::ProfileCipher;
using Storage::ContactRecord;
namespace Base64 = Core::Util::RovoziBase64;

namespace {

class RestProfileService final : public IProfileService {
public:
    explicit RestProfileService(std::shared_ptr<Net::Http::RovoziRestClient> rest) : m_rest(std::move(rest)) {}
    QCoro::Task<std::optional<RovoziProfileResponse>> GetProfileAsync(QString serviceId, QString version,
                                                                      std::stop_token ct) override
    {
        return m_rest->GetProfileAsync(std::move(serviceId), std::move(version), std::move(ct));
    }
    QCoro::Task<QByteArray> DownloadCdnPathAsync(QString path, qint32 cdn, std::stop_token ct) override
    {
        return m_rest->DownloadCdnPathAsync(std::move(path), cdn, std::move(ct));
    }
    QCoro::Task<std::optional<Net::Http::ProfileAvatarUploadAttributes>>
    PutVersionedProfileAsync(Net::Http::SetProfileRequest request, std::stop_token ct) override
    {
        return m_rest->PutVersionedProfileAsync(std::move(request), std::move(ct));
    }
    QCoro::Task<void> UploadProfileAvatarAsync(Net::Http::ProfileAvatarUploadAttributes form, QByteArray encrypted,
                                               std::stop_token ct) override
    {
        return m_rest->UploadProfileAvatarAsync(std::move(form), std::move(encrypted), std::move(ct));
    }

private:
    std::shared_ptr<Net::Http::RovoziRestClient> m_rest;
};

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QString> firstPresent(std::initializer_list<std::optional<QString>> values)
{
    for (const auto &value : values)
        if (value)
            return value;
    return std::nullopt;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size())
        throw Corvanti::StorageException(QStringLiteral("cannot write ") + path);
}

} // namespace

std::shared_ptr<IProfileService> ProfileServiceOf(std::shared_ptr<Net::Http::RovoziRestClient> rest)
{
    return std::make_shared<RestProfileService>(std::move(rest));
}

ProfileKeyFunctions ProfileKeyFunctions::Native()
{
    using LibRovozi::Native::ProfileKeyNative;
    return {[] { return LibRovozi::Native::LibRovoziNative::IsAvailable(); },
            [](QByteArrayView key, const QString &id) { return ProfileKeyNative::TryGetProfileKeyVersion(key, id); },
            [](QByteArrayView key, const QString &id) { return ProfileKeyNative::TryGetCommitment(key, id); }};
}

ProfileSyncHandler::ProfileSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                       std::shared_ptr<Storage::IMessageStore> messages, ClientState &state)
    : ProfileSyncHandler(ProfileServiceOf(rest), rest->Options().DataDirectory, std::move(messages), state)
{}

ProfileSyncHandler::ProfileSyncHandler(std::shared_ptr<IProfileService> service, QString dataDirectory,
                                       std::shared_ptr<Storage::IMessageStore> messages, ClientState &state,
                                       ProfileKeyFunctions keys, Clock clock)
    : _rest(std::move(service)),
      _messages(std::move(messages)),
      _state(state),
      _dataDirectory(std::move(dataDirectory)),
      _keys(std::move(keys)),
      _clock(std::move(clock))
{
    if (!_clock)
        _clock = [] { return QDateTime::currentDateTimeUtc(); };
}

QString ProfileSyncHandler::SanitizeFileName(const QString &text)
{
    QString kept;
    for (const QChar c : text)
        if (c.isLetter() || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            kept += c;
    return kept.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : kept;
}

QString ProfileSyncHandler::avatarsFolder() const
{
    if (_dataDirectory.trimmed().isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("DataDirectory is required"), QStringLiteral("DataDirectory"));
    return QDir(_dataDirectory).filePath(QStringLiteral("avatars"));
}

QCoro::Task<std::optional<ContactRecord>> ProfileSyncHandler::FindContactAsync(QString serviceId, std::stop_token ct)
{
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    for (const ContactRecord &contact : contacts)
        if (sameId(contact.ServiceId, serviceId))
            co_return contact;
    co_return std::nullopt;
}

std::optional<bool> ProfileSyncHandler::TryDecryptSharing(const QByteArray &profileKey,
                                                          const std::optional<QString> &text)
{
    if (isBlank(text))
        return std::nullopt;
    try {
        return ProfileCipher::TryDecryptBoolean(profileKey,
                                                Base64::Decode(*text, QStringLiteral("profile.phoneNumberSharing")));
    } catch (...) {
        return std::nullopt;
    }
}

void ProfileSyncHandler::CaptureOwnSharing(const QString &serviceId, const QByteArray &profileKey,
                                           const std::optional<QString> &sharing)
{
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || account->Aci.trimmed().isEmpty() || !sameId(account->Aci, serviceId))
        return;
    if (const std::optional<bool> value = TryDecryptSharing(profileKey, sharing))
        _ownSharePhoneNumber = *value;
}

QCoro::Task<void> ProfileSyncHandler::RefreshAsync(QString serviceId, QByteArray profileKey, std::stop_token ct,
                                                   bool force, bool updateConversation)
{
    if (profileKey.size() != 32 || serviceId.trimmed().isEmpty() || serviceId.startsWith(QLatin1Char('+')) ||
        serviceId.startsWith(QStringLiteral("group:")))
        co_return;
    {
        // Recorded before the fetch: a failed fetch waits its ten minutes as well.
        std::lock_guard lock(_gate);
        const QDateTime now = _clock();
        const QString key = serviceId.toLower();
        const auto last = _lastFetch.constFind(key);
        if (!force && last != _lastFetch.constEnd() && last->secsTo(now) < ThrottleSeconds)
            co_return;
        _lastFetch.insert(key, now);
    }

    const QString version = _keys.TryGetProfileKeyVersion
                                ? _keys.TryGetProfileKeyVersion(profileKey, serviceId).value_or(QString())
                                : QString();
    std::optional<RovoziProfileResponse> profile;
    if (!version.trimmed().isEmpty()) {
        try {
            auto fetching = _rest->GetProfileAsync(serviceId, version, ct);
            profile = co_await std::move(fetching);
        } catch (const Net::Http::RovoziApiException &) {
            profile.reset();
        }
    }
    if (!profile) {
        auto fetching = _rest->GetProfileAsync(serviceId, QString(), ct);
        profile = co_await std::move(fetching);
    }
    if (!profile)
        co_return;
    CaptureOwnSharing(serviceId, profileKey, profile->PhoneNumberSharing);

    std::optional<QString> name;
    std::optional<QString> about;
    std::optional<QString> emoji;
    std::optional<QString> avatarPath;
    if (!isBlank(profile->Name)) {
        try {
            name =
                ProfileCipher::DecryptName(profileKey, Base64::Decode(*profile->Name, QStringLiteral("profile.name")));
        } catch (...) {
        }
    }
    if (!isBlank(profile->About)) {
        try {
            about = ProfileCipher::DecryptUtf8(profileKey,
                                               Base64::Decode(*profile->About, QStringLiteral("profile.about")));
        } catch (...) {
        }
    }
    if (!isBlank(profile->AboutEmoji)) {
        try {
            emoji = ProfileCipher::DecryptUtf8(
                        profileKey, Base64::Decode(*profile->AboutEmoji, QStringLiteral("profile.aboutEmoji")))
                        .value_or(QStringLiteral(""));
        } catch (...) {
            emoji.reset();
        }
    }
    if (!isBlank(profile->Avatar)) {
        try {
            auto downloading = _rest->DownloadCdnPathAsync(*profile->Avatar, 0, ct);
            const QByteArray encrypted = co_await std::move(downloading);
            const QByteArray plain = ProfileCipher::Decrypt(profileKey, encrypted);
            const QString folder = avatarsFolder();
            Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
            const QString path = QDir(folder).filePath(SanitizeFileName(serviceId) + QStringLiteral(".jpg"));
            writeFile(path, plain);
            avatarPath = path;
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
        }
    }

    auto finding = FindContactAsync(serviceId, ct);
    const std::optional<ContactRecord> contact = co_await std::move(finding);
    QString profileName = serviceId;
    if (name)
        profileName = *name;
    else if (contact && contact->ProfileName)
        profileName = *contact->ProfileName;
    else if (contact && contact->Number)
        profileName = *contact->Number;
    const QString title = contact && !isBlank(contact->Nickname) ? *contact->Nickname : profileName;

    ContactRecord row;
    row.ServiceId = serviceId;
    row.Number = contact ? contact->Number : std::nullopt;
    row.ProfileName = profileName;
    row.ProfileKey = profileKey;
    row.About = about ? about : (contact ? contact->About : std::nullopt);
    row.AboutEmoji = emoji ? emoji : (contact ? contact->AboutEmoji : std::nullopt);
    row.AvatarPath = avatarPath ? avatarPath : (contact ? contact->AvatarPath : std::nullopt);
    auto upserting = _messages->UpsertContactAsync(row, ct);
    co_await std::move(upserting);

    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!updateConversation || (account && sameId(account->Aci, serviceId)))
        co_return;
    auto listing = _messages->ListConversationsAsync(ConversationScan, ct);
    const QList<Core::Models::Conversation> conversations = co_await std::move(listing);
    for (const auto &conversation : conversations) {
        if (!sameId(conversation.Id, serviceId) &&
            !(conversation.ServiceId && sameId(*conversation.ServiceId, serviceId)))
            continue;
        Core::Models::Conversation retitled = conversation;
        retitled.Title = title;
        retitled.AvatarPath = avatarPath ? avatarPath : conversation.AvatarPath;
        auto storing = _messages->UpsertConversationAsync(retitled, ct);
        co_await std::move(storing);
        auto announcing = _state.EmitAsync(SidecarEvent::ConversationUpdated{retitled}, ct);
        co_await std::move(announcing);
        break;
    }
}

QCoro::Task<void> ProfileSyncHandler::RefreshAllAsync(std::stop_token ct)
{
    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    for (const ContactRecord &contact : contacts) {
        if (!contact.ProfileKey || contact.ProfileKey->size() != 32 || contact.ServiceId.trimmed().isEmpty() ||
            contact.ServiceId.startsWith(QLatin1Char('+')))
            continue;
        try {
            auto refreshing = RefreshAsync(contact.ServiceId, *contact.ProfileKey, ct, false, true);
            co_await std::move(refreshing);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (...) {
            // One contact's failure does not stop the others.
        }
    }
}

QCoro::Task<OwnProfile> ProfileSyncHandler::LoadOwnAsync(std::stop_token ct)
{
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    OwnProfile own;
    own.SharePhoneNumber = _ownSharePhoneNumber;
    own.DiscoverableByPhoneNumber = account->DiscoverableByPhoneNumber;
    own.Username = account->Username;
    if (!account->ProfileKey || account->ProfileKey->size() != 32) {
        own.Name = account->ProfileName.value_or(QString());
        own.About = account->About.value_or(QString());
        own.AvatarPath = account->AvatarPath;
        co_return own;
    }
    try {
        auto refreshing = RefreshAsync(account->Aci, *account->ProfileKey, ct, true, false);
        co_await std::move(refreshing);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // The stored picture is shown when the service cannot be reached.
    }
    auto finding = FindContactAsync(account->Aci, ct);
    const std::optional<ContactRecord> contact = co_await std::move(finding);
    own.SharePhoneNumber = _ownSharePhoneNumber;
    own.Name = firstPresent({contact ? contact->ProfileName : std::nullopt, account->ProfileName}).value_or(QString());
    own.About = firstPresent({contact ? contact->About : std::nullopt, account->About}).value_or(QString());
    own.AvatarPath = firstPresent({contact ? contact->AvatarPath : std::nullopt, account->AvatarPath});
    own.AboutEmoji = contact ? contact->AboutEmoji : std::nullopt;
    co_return own;
}

QCoro::Task<OwnProfile> ProfileSyncHandler::UpdateOwnAsync(QString name, QString about,
                                                           std::optional<QString> avatarPath, bool removeAvatar,
                                                           std::optional<bool> sharePhoneNumber,
                                                           std::optional<QString> aboutEmoji, std::stop_token ct)
{
    const ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not registered"));
    if (!account->ProfileKey || account->ProfileKey->size() != 32)
        throw Corvanti::InvalidOperationException(QStringLiteral("缺少本机 ProfileKey，无法改资料。请重新扫码关联。"));
    if (!_keys.IsAvailable || !_keys.IsAvailable())
        throw Corvanti::InvalidOperationException(NativeRequired);
    const QByteArray key = *account->ProfileKey;
    const QString aci = account->Aci;

    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("显示名不能为空"));
    const QString trimmedAbout = about.trimmed();
    // Not null: the empty text clears a stored emoji, where none would keep it.
    const QString emoji =
        Core::Util::AboutEmojiText::Normalize(aboutEmoji.value_or(QString())).value_or(QStringLiteral(""));

    const std::optional<QString> version = _keys.TryGetProfileKeyVersion(key, aci);
    if (!version)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法计算 ProfileKey version。"));
    const std::optional<QByteArray> commitment = _keys.TryGetCommitment(key, aci);
    if (!commitment)
        throw Corvanti::InvalidOperationException(QStringLiteral("无法计算 ProfileKey commitment。"));

    std::optional<RovoziProfileResponse> current;
    bool versionedFailed = false;
    try {
        auto fetching = _rest->GetProfileAsync(aci, *version, ct);
        current = co_await std::move(fetching);
    } catch (const Net::Http::RovoziApiException &) {
        versionedFailed = true;
    }
    if (versionedFailed) {
        try {
            auto fetchingPlain = _rest->GetProfileAsync(aci, QString(), ct);
            current = co_await std::move(fetchingPlain);
        } catch (const Net::Http::RovoziApiException &) {
            current.reset();
        }
    }

    Net::Http::SetProfileRequest request;
    std::optional<QByteArray> encryptedAvatar;
    const bool newAvatar = !removeAvatar && !isBlank(avatarPath);
    if (removeAvatar) {
        request.Avatar = false;
        request.SameAvatar = false;
    } else if (newAvatar) {
        const QFileInfo file(*avatarPath);
        if (!file.exists() || !file.isFile())
            throw Corvanti::InvalidOperationException(QStringLiteral("找不到头像文件"));
        // Judged on disk, so an oversized file is never read.
        if (file.size() == 0)
            throw Corvanti::InvalidOperationException(QStringLiteral("头像文件是空的"));
        if (file.size() > MaxAvatarBytes)
            throw Corvanti::InvalidOperationException(QStringLiteral("头像不能超过 5 MB"));
        QFile reading(*avatarPath);
        if (!reading.open(QIODevice::ReadOnly))
            throw Corvanti::InvalidOperationException(QStringLiteral("找不到头像文件"));
        encryptedAvatar = ProfileCipher::Encrypt(key, reading.readAll());
        request.Avatar = true;
        request.SameAvatar = false;
    } else {
        request.Avatar = current && !isBlank(current->Avatar);
        request.SameAvatar = true;
    }

    bool share = _ownSharePhoneNumber;
    if (sharePhoneNumber)
        share = *sharePhoneNumber;
    else if (const auto published = TryDecryptSharing(key, current ? current->PhoneNumberSharing : std::nullopt))
        share = *published;
    _ownSharePhoneNumber = share;

    request.Version = *version;
    request.Name = QString::fromLatin1(ProfileCipher::Encrypt(key, ProfileCipher::PadName(trimmedName)).toBase64());
    request.About = QString::fromLatin1(
        ProfileCipher::EncryptUtf8Padded(key, trimmedAbout, ProfileCipher::AboutPaddedLengths).toBase64());
    request.AboutEmoji = QString::fromLatin1(
        ProfileCipher::EncryptUtf8Padded(key, emoji, ProfileCipher::AboutEmojiPaddedLengths).toBase64());
    request.PaymentAddress = current ? current->PaymentAddress : std::nullopt;
    request.PhoneNumberSharing = QString::fromLatin1(ProfileCipher::EncryptBoolean(key, share).toBase64());
    request.Commitment = QString::fromLatin1(commitment->toBase64());

    std::optional<Net::Http::ProfileAvatarUploadAttributes> form;
    try {
        auto putting = _rest->PutVersionedProfileAsync(request, ct);
        form = co_await std::move(putting);
    } catch (const Net::Http::RovoziApiException &e) {
        if (e.StatusCode() == 412)
            throw Corvanti::InvalidOperationException(ProfileV2Only);
        throw;
    }
    if (form && encryptedAvatar) {
        auto uploading = _rest->UploadProfileAvatarAsync(*form, *encryptedAvatar, ct);
        co_await std::move(uploading);
    }

    auto finding = FindContactAsync(aci, ct);
    const std::optional<ContactRecord> contact = co_await std::move(finding);
    std::optional<QString> storedAvatar;
    if (removeAvatar) {
        storedAvatar.reset();
    } else if (!newAvatar) {
        storedAvatar = firstPresent({contact ? contact->AvatarPath : std::nullopt, account->AvatarPath});
    } else {
        const QString folder = avatarsFolder();
        Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
        const QString extension = QFileInfo(*avatarPath).suffix();
        const QString target = QDir(folder).filePath(
            SanitizeFileName(aci) + (extension.isEmpty() ? QStringLiteral(".jpg") : QStringLiteral(".") + extension));
        QFile::remove(target);
        if (!QFile::copy(*avatarPath, target))
            throw Corvanti::StorageException(QStringLiteral("cannot copy the avatar to ") + target);
        Corvanti::Platform::PrivateFiles::Tighten(target);
        storedAvatar = target;
    }

    ContactRecord row;
    row.ServiceId = aci;
    row.Number = contact && contact->Number ? contact->Number : account->Number;
    row.ProfileName = trimmedName;
    row.ProfileKey = key;
    row.About = trimmedAbout.isEmpty() ? std::nullopt : std::optional<QString>(trimmedAbout);
    row.AboutEmoji = emoji;
    // A removed avatar is cleared with the empty text: none would keep the stored one.
    row.AvatarPath = storedAvatar ? storedAvatar : std::optional<QString>(QStringLiteral(""));
    auto upserting = _messages->UpsertContactAsync(row, ct);
    co_await std::move(upserting);

    OwnProfile own;
    own.Name = trimmedName;
    own.About = trimmedAbout;
    own.AvatarPath = storedAvatar;
    own.SharePhoneNumber = share;
    own.DiscoverableByPhoneNumber = account->DiscoverableByPhoneNumber;
    own.Username = account->Username;
    own.AboutEmoji = emoji.isEmpty() ? std::nullopt : std::optional<QString>(emoji);
    co_return own;
}

} // namespace Quelvan::Client::Handlers
