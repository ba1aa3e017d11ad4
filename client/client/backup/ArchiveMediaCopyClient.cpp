#include "client/client/backup/ArchiveMediaCopyClient.h"

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"

#include <QFile>
#include <QFileInfo>

namespace Quelvan::Client::Handlers {

namespace {

using LibRovozi::BackupExportAttachment;
using LibRovozi::Native::BackupAuthNative;
using LibRovozi::Native::BackupMediaNative;
using Net::Http::RovoziApiException;
using Protocol::Crypto::AttachmentCipher;

// The free backup level: media stays out of the remote store.
constexpr quint8 FreeBackupLevel = 200;

MediaCopyResult reason(const QString &text)
{
    MediaCopyResult result;
    result.SkipReason = text;
    return result;
}

quint32 flagsOf(const Core::Models::AttachmentInfo &attachment)
{
    if (attachment.IsVoiceMessage)
        return 1;
    return attachment.IsGif ? 8 : 0;
}

bool eligibleMessage(const Core::Models::ChatMessage &message)
{
    return !message.IsViewOnce && !message.Poll && !message.IsDeleted && !message.Attachments.isEmpty();
}

// The file's bytes when it may be copied: present, not empty, not past the limit.
std::optional<QByteArray> readEligible(const Core::Models::AttachmentInfo &attachment)
{
    if (attachment.IsSticker || !attachment.LocalPath || attachment.LocalPath->trimmed().isEmpty())
        return std::nullopt;
    const QFileInfo info(*attachment.LocalPath);
    if (!info.isFile() || info.size() <= 0 || info.size() > ArchiveMediaCopyClient::MaxPlaintextBytes)
        return std::nullopt;
    QFile file(*attachment.LocalPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

LibRovozi::BackupExportAttachments ArchiveMediaCopyClient::Freeze(LibRovozi::BackupExportAttachments locators)
{
    // QHash compares its keys exactly: the ordinal comparison the exporter expects.
    return locators;
}

QCoro::Task<MediaCopyResult>
ArchiveMediaCopyClient::CopyLocalAsync(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                       Core::Models::AccountCredentials account, std::optional<QByteArray> mediaRootKey,
                                       QByteArray presentation, QByteArray signature,
                                       std::optional<QByteArray> mediaCredential, std::stop_token ct)
{
    if (account.DeviceId != 1 || !rest.Options().IsOfficialLike())
        co_return reason(QStringLiteral("不是官方环境的主设备。"));
    if (!LibRovozi::Native::LibRovoziNative::IsAvailable())
        co_return reason(QStringLiteral("没有 rovozi_ffi，无法复制媒体。"));
    if (!mediaRootKey || mediaRootKey->size() != 32)
        co_return MediaCopyResult{};
    if (mediaCredential) {
        const std::optional<quint8> level = BackupAuthNative::TryGetBackupLevel(*mediaCredential);
        if (level && *level == FreeBackupLevel)
            co_return reason(QStringLiteral("免费档不复制媒体到远程库。"));
    }

    LibRovozi::BackupExportAttachments locators;
    qint32 copied = 0;
    std::optional<QString> skip;
    auto listing = store.ListConversationsAsync(2000, ct);
    const QList<Core::Models::Conversation> conversations = co_await std::move(listing);
    for (const Core::Models::Conversation &conversation : conversations) {
        if (copied >= FileLimit || skip)
            break;
        auto reading = store.GetMessagesAsync(conversation.Id, 5000, ct);
        const QList<Core::Models::ChatMessage> messages = co_await std::move(reading);
        for (const Core::Models::ChatMessage &message : messages) {
            if (copied >= FileLimit || skip)
                break;
            if (!eligibleMessage(message))
                continue;
            for (const Core::Models::AttachmentInfo &attachment : message.Attachments) {
                if (copied >= FileLimit || skip)
                    break;
                Corvanti::throwIfStopRequested(ct);
                try {
                    const std::optional<QByteArray> plaintext = readEligible(attachment);
                    if (!plaintext)
                        continue;
                    const AttachmentCipher::EncryptResult inner = AttachmentCipher::Encrypt(*plaintext);
                    const QByteArray hash = Corvanti::Crypto::sha256(*plaintext);
                    const QString mediaName = QString::fromLatin1(hash.toHex());
                    const std::optional<QByteArray> mediaId = BackupMediaNative::TryMediaId(*mediaRootKey, mediaName);
                    if (!mediaId)
                        continue;
                    const std::optional<QByteArray> encKey =
                        BackupMediaNative::TryMediaEncryptionKey(*mediaRootKey, *mediaId);
                    if (!encKey)
                        continue;
                    const qint32 length = qint32(inner.Ciphertext.size());
                    auto asking = rest.GetBackupMediaUploadFormAsync(presentation, signature, length, ct);
                    const std::optional<Net::Http::AttachmentUploadForm> form = co_await std::move(asking);
                    if (!form || !form->SignedUploadLocation || form->SignedUploadLocation->trimmed().isEmpty() ||
                        !form->Key || form->Key->trimmed().isEmpty()) {
                        skip = QStringLiteral("服务器没有返回媒体上传地址。");
                        break;
                    }
                    if (form->Cdn == 3 || form->Cdn == 0) {
                        auto uploading = rest.UploadAttachmentTusAsync(*form, inner.Ciphertext, ct);
                        co_await std::move(uploading);
                    } else {
                        auto uploading = rest.UploadAttachmentLegacyAsync(*form, inner.Ciphertext, ct);
                        co_await std::move(uploading);
                    }
                    Net::Http::CopyBackupMediaRequestDto request;
                    request.SourceAttachment =
                        Net::Http::RemoteBackupAttachmentDto{form->Cdn == 0 ? 3 : qint32(form->Cdn), *form->Key};
                    request.ObjectLength = length;
                    request.MediaId = BackupMediaNative::MediaIdPath(*mediaId);
                    request.EncryptionKey = QString::fromLatin1(encKey->left(32).toBase64());
                    request.HmacKey = QString::fromLatin1(encKey->mid(32, 32).toBase64());
                    auto copying = rest.CopyBackupMediaAsync(presentation, signature, request, ct);
                    const qint32 cdn = co_await std::move(copying);

                    BackupExportAttachment locator;
                    locator.Key = inner.KeyMaterial;
                    locator.PlaintextHash = hash;
                    locator.Size = quint32(plaintext->size());
                    locator.MediaTierCdnNumber = cdn;
                    locator.MediaName = mediaName;
                    locator.ContentType = attachment.ContentType.value_or(QString());
                    locator.FileName = attachment.FileName.value_or(QString());
                    locator.Flags = flagsOf(attachment);
                    locators[message.Id].append(locator);
                    ++copied;
                } catch (const Corvanti::OperationCanceled &) {
                    throw;
                } catch (const RovoziApiException &e) {
                    if (e.StatusCode() == 403)
                        skip = QStringLiteral("服务器拒绝复制媒体（可能是免费档）。");
                    else if (e.StatusCode() == 413)
                        skip = QStringLiteral("远程媒体库配额已满。");
                    // Any other refusal (400, 410, ...) skips this attachment.
                } catch (...) {
                    // This attachment is skipped.
                }
            }
        }
    }
    MediaCopyResult result;
    result.Locators = Freeze(std::move(locators));
    result.Copied = copied;
    result.SkipReason = skip;
    co_return result;
}

} // namespace Quelvan::Client::Handlers
