#include "client/client/backup/ArchiveMediaClient.h"

#include "client/client/backup/ArchiveUploadClient.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QDateTime>
#include <QMap>

namespace Quelvan::Client::Handlers {

namespace {

using Core::Models::AccountCredentials;
using LibRovozi::Native::BackupAuthNative;
using LibRovozi::Native::BackupMediaNative;
using Net::Http::RovoziApiException;
using Protocol::Crypto::AttachmentCipher;

QString trimSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

std::optional<QByteArray> rootKeyOf(const AccountCredentials &account, const std::optional<QByteArray> &fromBackup)
{
    if (account.MediaRootBackupKey && account.MediaRootBackupKey->size() == 32)
        return account.MediaRootBackupKey;
    if (fromBackup && fromBackup->size() == 32)
        return fromBackup;
    return std::nullopt;
}

// One CDN object: the media-id path first, then the hexadecimal one.
QCoro::Task<QByteArray> downloadMedia(Net::Http::RovoziRestClient &rest, QString dir, QByteArray mediaId, qint32 cdn,
                                      QMap<QString, QString> headers, std::stop_token ct)
{
    const QString byId = dir + QLatin1Char('/') + BackupMediaNative::MediaIdPath(mediaId);
    try {
        auto downloading = rest.DownloadCdnPathAsync(byId, cdn, headers, ct);
        QByteArray blob = co_await std::move(downloading);
        co_return blob;
    } catch (const RovoziApiException &) {
    }
    const QString byHex = dir + QLatin1Char('/') + QString::fromLatin1(mediaId.toHex());
    auto downloading = rest.DownloadCdnPathAsync(byHex, cdn, headers, ct);
    QByteArray blob = co_await std::move(downloading);
    co_return blob;
}

} // namespace

std::optional<QByteArray> ArchiveMediaClient::TryPresentation(const Net::Http::BackupAuthCredentialsDto &issued,
                                                              QByteArrayView requestContext, quint64 todayStart,
                                                              bool staging)
{
    const std::optional<ArchiveUploadClient::ReceivedZk> received =
        ArchiveUploadClient::TryReceive(issued.Credentials, requestContext, todayStart, staging);
    if (!received)
        return std::nullopt;
    return received->Presentation;
}

QCoro::Task<ArchiveMediaClient::Opening> ArchiveMediaClient::OpenAsync(Net::Http::RovoziRestClient &rest,
                                                                       AccountCredentials account, std::stop_token ct)
{
    Opening none;
    const Core::RovoziServerOptions &options = rest.Options();
    if (!options.IsOfficialLike() || !LibRovozi::Native::LibRovoziNative::IsAvailable() ||
        !account.AccountEntropyPool || account.AccountEntropyPool->isEmpty())
        co_return none;
    const bool staging = options.Profile == Core::RovoziServerProfile::Staging;
    const std::optional<QByteArray> backupKey = BackupAuthNative::TryBackupKeyFromAep(*account.AccountEntropyPool);
    if (!backupKey)
        co_return none;
    const std::optional<QByteArray> context = BackupAuthNative::TryCreateRequestContext(*backupKey, account.Aci);
    if (!context)
        co_return none;
    const quint64 todayStart =
        LibRovozi::Native::GroupV2AuthNative::DayStartUnixSeconds(QDateTime::currentDateTimeUtc());

    Opening broken;
    broken.Failed = true;
    std::optional<Net::Http::BackupAuthCredentialsDto> issued;
    try {
        auto fetching = rest.GetBackupAuthCredentialsAsync(qint64(todayStart), ct);
        issued = co_await std::move(fetching);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        co_return broken;
    }
    // 401, 403 and 404 come back as none: the service holds no backup credentials for the account.
    if (!issued)
        co_return none;
    const std::optional<QByteArray> presentation = TryPresentation(*issued, *context, todayStart, staging);
    if (!presentation)
        co_return broken;
    const std::optional<BackupAuthNative::ZkProof> proof =
        BackupAuthNative::TrySignPresentation(*backupKey, account.Aci, *presentation);
    const QByteArray signature = proof ? proof->Signature : QByteArray();

    std::optional<Net::Http::BackupArchiveInfoDto> info;
    try {
        auto reading = rest.GetBackupArchiveInfoAsync(*presentation, ct, signature);
        info = co_await std::move(reading);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        co_return broken;
    }
    if (!info)
        co_return none;
    Opening opened;
    opened.Access =
        ArchiveAccess{*presentation, proof ? std::optional<QByteArray>(proof->Signature) : std::nullopt, *info};
    co_return opened;
}

QCoro::Task<std::optional<ArchiveAccess>>
ArchiveMediaClient::TryOpenAsync(Net::Http::RovoziRestClient &rest, AccountCredentials account, std::stop_token ct)
{
    auto opening = OpenAsync(rest, std::move(account), ct);
    const Opening opened = co_await std::move(opening);
    std::optional<ArchiveAccess> access = opened.Access;
    co_return access;
}

QCoro::Task<qint32> ArchiveMediaClient::DownloadAsync(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                                      AccountCredentials account,
                                                      std::optional<QByteArray> backupMediaRootKey,
                                                      QList<LibRovozi::BackupMediaAttachment> attachments,
                                                      std::stop_token ct)
{
    if (attachments.isEmpty())
        co_return 0;
    const std::optional<QByteArray> mediaRoot = rootKeyOf(account, backupMediaRootKey);
    if (!mediaRoot || !LibRovozi::Native::LibRovoziNative::IsAvailable())
        co_return 0;
    auto opening = TryOpenAsync(rest, account, ct);
    const std::optional<ArchiveAccess> access = co_await std::move(opening);
    if (!access || !access->Info.MediaDir || access->Info.MediaDir->trimmed().isEmpty())
        co_return 0;
    const QString dir = trimSlashes(*access->Info.MediaDir);
    const QByteArray signature = access->Signature.value_or(QByteArray());
    const QString dataDirectory = rest.Options().DataDirectory;

    QMap<qint32, QMap<QString, QString>> headersByCdn;
    qint32 count = 0;
    for (const LibRovozi::BackupMediaAttachment &attachment : attachments) {
        Corvanti::throwIfStopRequested(ct);
        try {
            const std::optional<QByteArray> mediaId = BackupMediaNative::TryMediaId(*mediaRoot, attachment.MediaName);
            if (!mediaId)
                continue;
            const std::optional<QByteArray> encKey = BackupMediaNative::TryMediaEncryptionKey(*mediaRoot, *mediaId);
            if (!encKey)
                continue;
            const qint32 cdn = attachment.MediaTierCdnNumber >= 1 ? attachment.MediaTierCdnNumber
                               : access->Info.Cdn >= 1            ? access->Info.Cdn
                                                                  : 3;
            if (!headersByCdn.contains(cdn)) {
                auto reading = rest.GetBackupCdnReadHeadersAsync(access->Presentation, cdn, ct, signature);
                const std::optional<QMap<QString, QString>> read = co_await std::move(reading);
                headersByCdn.insert(cdn, read.value_or(QMap<QString, QString>()));
            }
            const QMap<QString, QString> headers = headersByCdn.value(cdn);
            auto downloading = downloadMedia(rest, dir, *mediaId, cdn, headers, ct);
            const QByteArray blob = co_await std::move(downloading);
            const QByteArray inner = AttachmentCipher::Decrypt(blob, *encKey, std::nullopt);
            // The attachment's own key says there is a second layer: bytes that do not open under
            // it are no attachment, and are never stored as one.
            QByteArray plain = inner;
            if (attachment.Key.size() == AttachmentCipher::KeySize)
                plain = AttachmentCipher::Decrypt(inner, attachment.Key,
                                                  attachment.Size != 0 ? std::optional<quint32>(attachment.Size)
                                                                       : std::nullopt);
            auto persisting = AttachmentPipeline::PersistPlaintextAsync(
                plain, attachment.MessageId, attachment.ContentType.value_or(QString()),
                attachment.FileName.value_or(QString()), attachment.Flags, store, dataDirectory, ct);
            const Core::Models::AttachmentInfo stored = co_await std::move(persisting);
            if (stored.LocalPath && !stored.LocalPath->trimmed().isEmpty())
                ++count;
        } catch (...) {
            // This attachment is skipped; cancellation stops the loop above.
        }
    }
    co_return count;
}

} // namespace Quelvan::Client::Handlers
