#pragma once
// The local picture of the profiles: a contact's encrypted profile is fetched (at most once in ten
// minutes unless forced), decrypted field by field with its profile key, and kept in the contacts
// table with its avatar, and the matching conversation is retitled. The account's own profile is
// read the same way and written as a new version with its commitment and encrypted avatar.
//
// The throttle is the only state guarded by a lock; fetches, decryption and store writes run
// outside it.

#include "client/client/receiving/GroupServices.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/ContactModels.h"
#include "client/net/rest/ServiceRecords.h"
#include "client/storage/conversations/ContactRecord.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {

// The service calls the profile handler makes.
class IProfileService {
public:
    virtual ~IProfileService() = default;
    // A blank version asks for the plain profile; none when the service does not know it.
    virtual QCoro::Task<std::optional<Net::Http::RovoziProfileResponse>>
    GetProfileAsync(QString serviceId, QString version, std::stop_token ct) = 0;
    virtual QCoro::Task<QByteArray> DownloadCdnPathAsync(QString path, qint32 cdn, std::stop_token ct) = 0;
    virtual QCoro::Task<std::optional<Net::Http::ProfileAvatarUploadAttributes>>
    PutVersionedProfileAsync(Net::Http::SetProfileRequest request, std::stop_token ct) = 0;
    virtual QCoro::Task<void> UploadProfileAvatarAsync(Net::Http::ProfileAvatarUploadAttributes form,
                                                       QByteArray encrypted, std::stop_token ct) = 0;
};

std::shared_ptr<IProfileService> ProfileServiceOf(std::shared_ptr<Net::Http::RovoziRestClient> rest);

// The profile-key derivations of the protocol library.
struct ProfileKeyFunctions {
    std::function<bool()> IsAvailable;
    std::function<std::optional<QString>(QByteArrayView key, const QString &serviceId)> TryGetProfileKeyVersion;
    std::function<std::optional<QByteArray>(QByteArrayView key, const QString &serviceId)> TryGetCommitment;

    static ProfileKeyFunctions Native();
};

class ProfileSyncHandler final : public IProfileRefresh {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 MaxAvatarBytes = 5242880;
    static constexpr qint64 ThrottleSeconds = 600;
    static constexpr qint32 ConversationScan = 500;
    static inline const QString NativeRequired =
        QStringLiteral("改资料需要 librovozi FFI（profile key version 与 commitment）。");
    static inline const QString ProfileV2Only =
        QStringLiteral("官方账号已切到资料 v2（gRPC），本客户端目前只支持 REST PUT /v1/profile。");

    ProfileSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                       std::shared_ptr<Storage::IMessageStore> messages, ClientState &state);
    ProfileSyncHandler(std::shared_ptr<IProfileService> service, QString dataDirectory,
                       std::shared_ptr<Storage::IMessageStore> messages, ClientState &state,
                       ProfileKeyFunctions keys = ProfileKeyFunctions::Native(), Clock clock = {});

    QCoro::Task<void> RefreshAllAsync(std::stop_token ct) override;
    QCoro::Task<void> RefreshAsync(QString serviceId, QByteArray profileKey, std::stop_token ct, bool force = false,
                                   bool updateConversation = true);
    QCoro::Task<Core::Models::OwnProfile> LoadOwnAsync(std::stop_token ct = {});
    QCoro::Task<Core::Models::OwnProfile> UpdateOwnAsync(QString name, QString about, std::optional<QString> avatarPath,
                                                         bool removeAvatar, std::optional<bool> sharePhoneNumber,
                                                         std::optional<QString> aboutEmoji, std::stop_token ct = {});
    void CaptureOwnSharing(const QString &serviceId, const QByteArray &profileKey,
                           const std::optional<QString> &sharing);
    static std::optional<bool> TryDecryptSharing(const QByteArray &profileKey, const std::optional<QString> &text);
    QCoro::Task<std::optional<Storage::ContactRecord>> FindContactAsync(QString serviceId, std::stop_token ct = {});
    static QString SanitizeFileName(const QString &text);

    bool OwnSharePhoneNumber() const { return _ownSharePhoneNumber; }

private:
    QString avatarsFolder() const;

    std::shared_ptr<IProfileService> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    ClientState &_state;
    QString _dataDirectory;
    ProfileKeyFunctions _keys;
    Clock _clock;
    QHash<QString, QDateTime> _lastFetch; // keys lower-cased
    std::mutex _gate;
    bool _ownSharePhoneNumber = false;
};

} // namespace Quelvan::Client::Handlers
