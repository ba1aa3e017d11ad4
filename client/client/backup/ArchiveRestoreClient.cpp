#include "client/client/backup/ArchiveRestoreClient.h"

#include "client/client/backup/ImportFollowUp.h"
#include "client/client/backup/MessageBackupFile.h"
#include "client/client/backup/MessageBackupImporter.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Handlers {

namespace {

using Core::Models::AccountCredentials;
using Core::Models::SidecarEvent;
using Net::Http::RovoziApiException;
namespace Code = Core::Models::SidecarErrorCode;

QCoro::Task<void> notify(ClientState &state, QString message, std::stop_token ct)
{
    auto writing = state.EmitAsync(SidecarEvent::Error{QString(Code::ArchiveRestore), message}, ct);
    co_await std::move(writing);
}

} // namespace

QStringList ArchiveRestoreClient::BackupBlobPaths(const QString &backupDir)
{
    QString dir = backupDir;
    while (dir.startsWith(QLatin1Char('/')))
        dir.remove(0, 1);
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return {dir + QStringLiteral("/messageBackup"), dir + QStringLiteral("/backup"), dir};
}

QCoro::Task<ArchiveRestoreClient::Blob>
ArchiveRestoreClient::DownloadBlobAsync(Net::Http::RovoziRestClient &rest, ArchiveAccess access, std::stop_token ct)
{
    Blob none;
    const qint32 cdn = access.Info.Cdn > 0 ? access.Info.Cdn : 3;
    std::optional<QMap<QString, QString>> headers;
    try {
        auto reading =
            rest.GetBackupCdnReadHeadersAsync(access.Presentation, cdn, ct, access.Signature.value_or(QByteArray()));
        headers = co_await std::move(reading);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        co_return none;
    }
    bool allMissing = true;
    for (const QString &path : BackupBlobPaths(access.Info.BackupDir.value_or(QString()))) {
        Corvanti::throwIfStopRequested(ct);
        try {
            QByteArray bytes;
            if (headers && !headers->isEmpty()) {
                auto downloading = rest.DownloadCdnPathAsync(path, cdn, *headers, ct);
                bytes = co_await std::move(downloading);
            } else {
                auto downloading = rest.DownloadCdnPathAsync(path, cdn, ct);
                bytes = co_await std::move(downloading);
            }
            Blob found;
            found.Bytes = std::move(bytes);
            co_return found;
        } catch (const RovoziApiException &e) {
            allMissing = allMissing && e.StatusCode() == 404;
        }
    }
    none.AllMissing = allMissing;
    co_return none;
}

QCoro::Task<std::optional<QByteArray>>
ArchiveRestoreClient::TryDownloadBlobAsync(Net::Http::RovoziRestClient &rest, ArchiveAccess access, std::stop_token ct)
{
    auto downloading = DownloadBlobAsync(rest, std::move(access), ct);
    const Blob blob = co_await std::move(downloading);
    std::optional<QByteArray> bytes = blob.Bytes;
    co_return bytes;
}

QCoro::Task<ArchiveRestoreClient::Result>
ArchiveRestoreClient::TryRestoreAfterPinAsync(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                              Storage::ICredentialStore &credentials, ClientState &state,
                                              AccountCredentials account, std::stop_token ct)
{
    Result result;
    if (!rest.Options().IsOfficialLike() || !Protocol::Crypto::AccountEntropyPool::IsValid(account.AccountEntropyPool))
        co_return result;
    result.Kind = Outcome::Failed;
    const std::optional<LibRovozi::Native::MessageBackupKeys> keys =
        LibRovozi::Native::MessageBackupNative::TryKeysFromAep(*account.AccountEntropyPool, account.Aci);
    if (!keys) {
        auto notifying = notify(state, QStringLiteral("没有 rovozi_ffi，无法解密远程聊天备份。"), ct);
        co_await std::move(notifying);
        co_return result;
    }

    auto opening = ArchiveMediaClient::OpenAsync(rest, account, ct);
    const ArchiveMediaClient::Opening opened = co_await std::move(opening);
    if (!opened.Access) {
        result.Kind = opened.Failed ? Outcome::Failed : Outcome::NothingFound;
        co_return result;
    }
    const ArchiveAccess access = *opened.Access;
    if (!access.Info.BackupDir || access.Info.BackupDir->trimmed().isEmpty()) {
        result.Kind = Outcome::NothingFound;
        co_return result;
    }
    auto downloading = DownloadBlobAsync(rest, access, ct);
    const Blob blob = co_await std::move(downloading);
    if (!blob.Bytes) {
        result.Kind = blob.AllMissing ? Outcome::NothingFound : Outcome::Failed;
        co_return result;
    }

    std::optional<LibRovozi::BackupImportResult> imported;
    std::optional<QByteArray> mediaRoot;
    QString failure;
    try {
        const QByteArray plaintext = Protocol::Backup::MessageBackupFile::Decrypt(*blob.Bytes, *keys);
        Protocol::Backup::MessageBackupFile::Contents contents = Protocol::Backup::MessageBackupFile::Read(plaintext);
        for (const auto &frame : contents.Frames)
            if (frame.has_chatitem())
                ++result.Items;
        auto *sqlite = dynamic_cast<Storage::SqliteMessageStore *>(&store);
        if (!sqlite)
            throw Corvanti::InvalidOperationException(QStringLiteral("message store cannot import a backup"));
        const std::string &key = contents.Info.mediarootbackupkey();
        if (key.size() == 32)
            mediaRoot = QByteArray(key.data(), qsizetype(key.size()));
        auto importing =
            LibRovozi::MessageBackupImporter::ImportAsync(*sqlite, account.Aci, std::move(contents.Frames), ct);
        imported = co_await std::move(importing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (!imported) {
        auto notifying = notify(state, QStringLiteral("解密或导入远程聊天备份失败：") + failure, ct);
        co_await std::move(notifying);
        co_return result;
    }

    if (mediaRoot) {
        account.MediaRootBackupKey = *mediaRoot;
        auto saving = credentials.SaveAsync(account, ct);
        co_await std::move(saving);
        // Later steps (the upload) take the account from the state: they keep this key.
        const ClientState::AccountPtr current = state.Account();
        if (current && current->Aci == account.Aci) {
            AccountCredentials changed = *current;
            changed.MediaRootBackupKey = *mediaRoot;
            state.SetAccount(std::make_shared<const AccountCredentials>(std::move(changed)));
        }
    }

    auto fetchingAttachments = ImportFollowUp::DownloadAttachmentsAsync(rest, store, account, mediaRoot, *imported, ct);
    const qint32 downloaded = co_await std::move(fetchingAttachments);
    auto announcing = ImportFollowUp::AnnounceConversationsAsync(store, state, imported->ConversationIds, ct);
    co_await std::move(announcing);

    const QString summary =
        ImportFollowUp::Summary(*imported, downloaded, QStringLiteral("已找到远程聊天备份，但没有可导入的文字或附件。"),
                                QStringLiteral("已从远程备份恢复 "));
    auto notifying = notify(state, summary, ct);
    co_await std::move(notifying);
    result.Kind = Outcome::Restored;
    result.Messages = imported->Messages;
    co_return result;
}

} // namespace Quelvan::Client::Handlers
