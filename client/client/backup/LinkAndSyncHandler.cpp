#include "client/client/backup/LinkAndSyncHandler.h"

#include "client/client/backup/ImportFollowUp.h"
#include "client/client/backup/MessageBackupFile.h"
#include "client/client/backup/MessageBackupImporter.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Handlers {

namespace {

using Core::Models::AccountCredentials;
using Core::Models::SidecarEvent;
namespace Code = Core::Models::SidecarErrorCode;

} // namespace

LinkAndSyncHandler::LinkAndSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                       std::shared_ptr<Storage::IMessageStore> messages,
                                       std::shared_ptr<Storage::ICredentialStore> credentials, ClientState &state)
    : _rest(std::move(rest)), _messages(std::move(messages)), _credentials(std::move(credentials)), _state(state)
{}

QCoro::Task<void> LinkAndSyncHandler::NotifyAsync(QString code, QString message, std::stop_token ct)
{
    auto writing = _state.EmitAsync(SidecarEvent::Error{code, message}, ct);
    co_await std::move(writing);
}

QCoro::Task<void> LinkAndSyncHandler::TryImportAfterLinkAsync(AccountCredentials account, std::stop_token ct)
{
    if (!account.EphemeralBackupKey || account.EphemeralBackupKey->size() != 32)
        co_return;
    const QString aci = account.Aci;
    std::exception_ptr failure;
    try {
        auto importing = importAsync(std::move(account), ct);
        co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The one-time key opens this one archive only: it does not stay in the saved account.
    auto forgetting = forgetKeyAsync(aci);
    co_await std::move(forgetting);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> LinkAndSyncHandler::forgetKeyAsync(QString aci)
{
    try {
        // Also after a stop: the key must not outlive the attempt.
        auto loading = _credentials->LoadAsync({});
        std::optional<AccountCredentials> saved = co_await std::move(loading);
        if (saved && saved->Aci == aci && saved->EphemeralBackupKey) {
            saved->EphemeralBackupKey.reset();
            auto saving = _credentials->SaveAsync(*saved, {});
            co_await std::move(saving);
        }
        const ClientState::AccountPtr current = _state.Account();
        if (current && current->Aci == aci && current->EphemeralBackupKey) {
            AccountCredentials changed = *current;
            changed.EphemeralBackupKey.reset();
            _state.SetAccount(std::make_shared<const AccountCredentials>(std::move(changed)));
        }
    } catch (const std::exception &e) {
        Corvanti::Log::warning(QStringLiteral("link-and-sync key: ") + Corvanti::describeException(e));
    }
}

QCoro::Task<void> LinkAndSyncHandler::importAsync(AccountCredentials account, std::stop_token ct)
{
    const QString linkAndSync = QString(Code::LinkAndSync);
    const std::optional<LibRovozi::Native::MessageBackupKeys> keys =
        LibRovozi::Native::MessageBackupNative::TryKeysFromEphemeral(*account.EphemeralBackupKey, account.Aci);
    if (!keys) {
        auto notifying = NotifyAsync(
            linkAndSync, QStringLiteral("手机开启了聊天记录同步，但本机没有 rovozi_ffi，无法解密备份。"), ct);
        co_await std::move(notifying);
        co_return;
    }

    Net::Http::TransferArchiveWaitResult::Ptr located;
    std::optional<QString> waitFailure;
    try {
        for (qint32 attempt = 0; attempt < DefaultAttempts; ++attempt) {
            Corvanti::throwIfStopRequested(ct);
            auto waiting = _rest->WaitForTransferArchiveAsync(DefaultTimeoutSeconds, ct);
            located = co_await std::move(waiting);
            if (!located->IsWaiting)
                break;
        }
    } catch (const std::exception &e) {
        waitFailure = Corvanti::describeException(e);
    }
    if (waitFailure) {
        auto notifying = NotifyAsync(linkAndSync, QStringLiteral("等待手机上传聊天记录失败：") + *waitFailure, {});
        co_await std::move(notifying);
        co_return;
    }
    if (!located || located->IsWaiting)
        co_return;
    if (!located->Error.trimmed().isEmpty()) {
        auto notifying = NotifyAsync(
            linkAndSync, QStringLiteral("手机未完成聊天记录同步（") + located->Error + QStringLiteral("）。"), ct);
        co_await std::move(notifying);
        co_return;
    }
    if (located->Key.trimmed().isEmpty())
        co_return;

    std::optional<QByteArray> blob;
    std::optional<QString> firstFailure;
    try {
        auto downloading = _rest->DownloadCdnPathAsync(located->Key, located->Cdn, ct);
        blob = co_await std::move(downloading);
    } catch (const std::exception &e) {
        firstFailure = Corvanti::describeException(e);
    }
    if (!blob) {
        try {
            auto downloading =
                _rest->DownloadCdnPathAsync(QStringLiteral("attachments/") + located->Key, located->Cdn, ct);
            blob = co_await std::move(downloading);
        } catch (...) {
        }
    }
    if (!blob) {
        auto notifying =
            NotifyAsync(linkAndSync, QStringLiteral("下载聊天记录备份失败：") + firstFailure.value_or(QString()), ct);
        co_await std::move(notifying);
        co_return;
    }

    std::optional<LibRovozi::BackupImportResult> imported;
    std::optional<QByteArray> mediaRoot;
    std::optional<QString> importFailure;
    try {
        namespace Backup = Protocol::Backup;
        const QByteArray plaintext = Backup::MessageBackupFile::Decrypt(*blob, *keys);
        Backup::MessageBackupFile::Contents contents = Backup::MessageBackupFile::Read(plaintext);
        auto *sqlite = dynamic_cast<Storage::SqliteMessageStore *>(_messages.get());
        if (!sqlite)
            throw Corvanti::InvalidOperationException(QStringLiteral("message store cannot import a backup"));
        const std::string &key = contents.Info.mediarootbackupkey();
        if (key.size() == 32)
            mediaRoot = QByteArray(key.data(), qsizetype(key.size()));
        auto importing =
            LibRovozi::MessageBackupImporter::ImportAsync(*sqlite, account.Aci, std::move(contents.Frames), ct);
        imported = co_await std::move(importing);
    } catch (const std::exception &e) {
        importFailure = Corvanti::describeException(e);
    }
    if (!imported) {
        auto notifying =
            NotifyAsync(linkAndSync, QStringLiteral("导入聊天记录失败：") + importFailure.value_or(QString()), {});
        co_await std::move(notifying);
        co_return;
    }

    // The backup's media key serves this download only; it is not kept in the account.
    auto fetchingAttachments =
        ImportFollowUp::DownloadAttachmentsAsync(*_rest, *_messages, account, mediaRoot, *imported, ct);
    const qint32 downloaded = co_await std::move(fetchingAttachments);
    auto announcing = ImportFollowUp::AnnounceConversationsAsync(*_messages, _state, imported->ConversationIds, ct);
    co_await std::move(announcing);

    const QString summary =
        ImportFollowUp::Summary(*imported, downloaded, QStringLiteral("已收到手机备份，但没有可导入的文字或附件。"),
                                QStringLiteral("已从手机同步 "));
    auto notifying = NotifyAsync(QString(Code::Notification), summary, ct);
    co_await std::move(notifying);
}

} // namespace Quelvan::Client::Handlers
