#include "client/client/backup/ArchiveUploadClient.h"

#include "client/client/backup/ArchiveMediaCopyClient.h"
#include "client/client/backup/MessageBackupExporter.h"
#include "client/client/backup/MessageBackupFile.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>

#include <exception>

namespace Quelvan::Client::Handlers {

namespace {

using Core::Models::AccountCredentials;
using Core::Models::SidecarEvent;
using LibRovozi::Native::BackupAuthNative;
using Net::Http::RovoziApiException;
namespace Code = Core::Models::SidecarErrorCode;

QString messageOf(const std::exception &e)
{
    return Corvanti::describeException(e);
}

// The text a failed request step reports. Cancellation and a 403 (which ends the upload silently)
// pass on, as does anything that is no std::exception.
QString failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const RovoziApiException &e) {
        if (e.StatusCode() == 403)
            throw;
        return messageOf(e);
    } catch (const std::exception &e) {
        return messageOf(e);
    }
}

// The steps after the checks; a 403 that escapes them ends the upload silently.
QCoro::Task<void> upload(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                         Storage::ICredentialStore &credentials, ClientState &state, AccountCredentials account,
                         std::stop_token ct, qint32 remoteMessages)
{
    const QString pool = *account.AccountEntropyPool;
    if (!LibRovozi::Native::LibRovoziNative::IsAvailable()) {
        auto notifying =
            ArchiveUploadClient::NotifyAsync(state, QStringLiteral("没有 rovozi_ffi，无法上传远程聊天备份。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    if (!account.MediaRootBackupKey || account.MediaRootBackupKey->size() != 32) {
        account.MediaRootBackupKey = Corvanti::Crypto::randomBytes(32);
        auto saving = credentials.SaveAsync(account, ct);
        co_await std::move(saving);
        const ClientState::AccountPtr current = state.Account();
        if (current && current->Aci == account.Aci) {
            AccountCredentials changed = *current;
            changed.MediaRootBackupKey = account.MediaRootBackupKey;
            state.SetAccount(std::make_shared<const AccountCredentials>(std::move(changed)));
        }
    }
    const QByteArray mediaRoot = *account.MediaRootBackupKey;
    const std::optional<LibRovozi::Native::MessageBackupKeys> keys =
        LibRovozi::Native::MessageBackupNative::TryKeysFromAep(pool, account.Aci);
    if (!keys) {
        auto notifying = ArchiveUploadClient::NotifyAsync(
            state, QStringLiteral("无法从 Account Entropy Pool 派生备份文件密钥。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    const std::optional<QByteArray> backupKey = BackupAuthNative::TryBackupKeyFromAep(pool);
    const std::optional<QByteArray> context =
        backupKey ? BackupAuthNative::TryCreateRequestContext(*backupKey, account.Aci) : std::nullopt;
    const std::optional<QByteArray> request = context ? BackupAuthNative::TryGetRequest(*context) : std::nullopt;
    if (!request) {
        auto notifying = ArchiveUploadClient::NotifyAsync(state, QStringLiteral("无法构造备份认证请求。"), ct);
        co_await std::move(notifying);
        co_return;
    }

    std::optional<QString> failure;
    try {
        auto registering = rest.PutBackupIdAsync(*request, ct);
        co_await std::move(registering);
    } catch (...) {
        failure = failureOf(std::current_exception());
    }
    if (failure) {
        auto notifying = ArchiveUploadClient::NotifyAsync(state, QStringLiteral("登记备份 ID 失败：") + *failure, ct);
        co_await std::move(notifying);
        co_return;
    }

    const bool staging = rest.Options().Profile == Core::RovoziServerProfile::Staging;
    const quint64 start = LibRovozi::Native::GroupV2AuthNative::DayStartUnixSeconds(QDateTime::currentDateTimeUtc());
    std::optional<Net::Http::BackupAuthCredentialsDto> issued;
    try {
        auto fetching = rest.GetBackupAuthCredentialsAsync(qint64(start), ct);
        issued = co_await std::move(fetching);
    } catch (...) {
        failure = failureOf(std::current_exception());
    }
    if (failure) {
        auto notifying = ArchiveUploadClient::NotifyAsync(state, QStringLiteral("获取备份凭证失败：") + *failure, ct);
        co_await std::move(notifying);
        co_return;
    }
    const Net::Http::BackupAuthCredentialsDto credentialsIssued =
        issued.value_or(Net::Http::BackupAuthCredentialsDto{});

    const std::optional<ArchiveUploadClient::ReceivedZk> messages =
        ArchiveUploadClient::TryReceive(credentialsIssued.Credentials, *context, start, staging);
    const std::optional<BackupAuthNative::ZkProof> messagesProof =
        messages ? BackupAuthNative::TrySignPresentation(*backupKey, account.Aci, messages->Presentation)
                 : std::nullopt;
    if (!messages || !messagesProof) {
        auto notifying = ArchiveUploadClient::NotifyAsync(state, QStringLiteral("无法签发备份 zk 凭证。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    try {
        auto registering = rest.PutBackupPublicKeyAsync(messages->Presentation, messagesProof->Signature,
                                                        messagesProof->PublicKey, ct);
        co_await std::move(registering);
    } catch (...) {
        failure = failureOf(std::current_exception());
    }
    if (failure) {
        auto notifying = ArchiveUploadClient::NotifyAsync(state, QStringLiteral("登记备份公钥失败：") + *failure, ct);
        co_await std::move(notifying);
        co_return;
    }

    const std::optional<ArchiveUploadClient::ReceivedZk> media =
        ArchiveUploadClient::TryReceive(credentialsIssued.MediaCredentials, *context, start, staging);
    const std::optional<BackupAuthNative::ZkProof> mediaProof =
        media ? BackupAuthNative::TrySignPresentation(*backupKey, account.Aci, media->Presentation) : std::nullopt;
    MediaCopyResult copy;
    if (!media || !mediaProof)
        copy.SkipReason = QStringLiteral("没有媒体备份凭证。");
    if (!copy.SkipReason) {
        try {
            auto registering =
                rest.PutBackupPublicKeyAsync(media->Presentation, mediaProof->Signature, mediaProof->PublicKey, ct);
            co_await std::move(registering);
        } catch (...) {
            copy.SkipReason = QStringLiteral("登记媒体备份公钥失败：") + failureOf(std::current_exception());
        }
    }
    if (!copy.SkipReason) {
        auto copying = ArchiveMediaCopyClient::CopyLocalAsync(rest, store, account, mediaRoot, media->Presentation,
                                                              mediaProof->Signature, media->Credential, ct);
        copy = co_await std::move(copying);
    }

    auto exporting = LibRovozi::MessageBackupExporter::ExportAsync(store, account.Aci, mediaRoot, ct, copy.Locators);
    const LibRovozi::BackupExportResult exported = co_await std::move(exporting);
    if (exported.ExportedCount < 1)
        co_return;
    // What the service holds would be replaced whole: a backup with less history is not put there.
    if (exported.ExportedCount < remoteMessages) {
        auto notifying = ArchiveUploadClient::NotifyAsync(
            state,
            QStringLiteral("远程聊天备份有 ") + QString::number(remoteMessages) +
                QStringLiteral(" 条消息，本机只能导出 ") + QString::number(exported.ExportedCount) +
                QStringLiteral(" 条，没有上传，以免覆盖更完整的备份。"),
            ct);
        co_await std::move(notifying);
        co_return;
    }
    namespace Backup = Protocol::Backup;
    const QByteArray file = Backup::MessageBackupFile::Encrypt(
        Backup::MessageBackupFile::Gzip(Backup::MessageBackupFile::WritePlaintext(exported.Info, exported.Frames)),
        *keys, Corvanti::Crypto::randomBytes(16));

    bool noForm = false;
    try {
        auto asking =
            rest.GetBackupUploadFormAsync(messages->Presentation, messagesProof->Signature, qint32(file.size()), ct);
        const std::optional<Net::Http::AttachmentUploadForm> form = co_await std::move(asking);
        if (!form || !form->SignedUploadLocation || form->SignedUploadLocation->trimmed().isEmpty()) {
            noForm = true;
        } else {
            auto uploading = rest.UploadBackupBlobAsync(*form, file, ct);
            co_await std::move(uploading);
        }
    } catch (...) {
        failure = failureOf(std::current_exception());
    }
    if (noForm) {
        auto notifying =
            ArchiveUploadClient::NotifyAsync(state, QStringLiteral("服务器没有返回聊天备份上传地址。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    if (failure) {
        auto notifying =
            ArchiveUploadClient::NotifyAsync(state, QStringLiteral("上传远程聊天备份失败：") + *failure, ct);
        co_await std::move(notifying);
        co_return;
    }

    QString summary =
        QStringLiteral("已上传 ") + QString::number(exported.ExportedCount) + QStringLiteral(" 条消息到远程聊天备份。");
    if (copy.Copied > 0)
        summary += QStringLiteral(" 已复制 ") + QString::number(copy.Copied) + QStringLiteral(" 个附件到远程媒体库。");
    else if (copy.SkipReason && !copy.SkipReason->trimmed().isEmpty())
        summary += QLatin1Char(' ') + *copy.SkipReason;
    auto notifying = ArchiveUploadClient::NotifyAsync(state, summary, ct);
    co_await std::move(notifying);
}

} // namespace

std::optional<ArchiveUploadClient::ReceivedZk>
ArchiveUploadClient::TryReceive(const std::optional<QList<Net::Http::BackupAuthCredentialDto>> &list,
                                QByteArrayView requestContext, quint64 todayStart, bool staging)
{
    try {
        if (!list || list->isEmpty())
            return std::nullopt;
        const Net::Http::BackupAuthCredentialDto *chosen = &list->front();
        for (const auto &entry : *list)
            if (entry.RedemptionTime == qint64(todayStart)) {
                chosen = &entry;
                break;
            }
        if (!chosen->Credential || chosen->Credential->trimmed().isEmpty())
            return std::nullopt;
        const QByteArray response = QByteArray::fromBase64(chosen->Credential->trimmed().toLatin1());
        const quint64 redemption = chosen->RedemptionTime > 0 ? quint64(chosen->RedemptionTime) : todayStart;
        const std::optional<QByteArray> credential =
            BackupAuthNative::TryReceiveCredential(requestContext, response, redemption, staging);
        if (!credential)
            return std::nullopt;
        const std::optional<QByteArray> presentation = BackupAuthNative::TryPresent(*credential, staging);
        if (!presentation)
            return std::nullopt;
        return ReceivedZk{*credential, *presentation};
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<void> ArchiveUploadClient::NotifyAsync(ClientState &state, QString message, std::stop_token ct)
{
    auto writing = state.EmitAsync(SidecarEvent::Error{QString(Code::ArchiveUpload), message}, ct);
    co_await std::move(writing);
}

QCoro::Task<void> ArchiveUploadClient::TryUploadAfterPrimaryAsync(Net::Http::RovoziRestClient &rest,
                                                                  Storage::IMessageStore &store,
                                                                  Storage::ICredentialStore &credentials,
                                                                  ClientState &state, AccountCredentials account,
                                                                  std::stop_token ct, qint32 remoteMessages)
{
    if (account.DeviceId != 1 || !rest.Options().IsOfficialLike() ||
        !Protocol::Crypto::AccountEntropyPool::IsValid(account.AccountEntropyPool))
        co_return;
    try {
        auto uploading = upload(rest, store, credentials, state, std::move(account), ct, remoteMessages);
        co_await std::move(uploading);
    } catch (const RovoziApiException &e) {
        if (e.StatusCode() != 403)
            throw;
    }
}

} // namespace Quelvan::Client::Handlers
