#include "client/client/backup/ImportFollowUp.h"

#include "client/client/backup/ArchiveMediaClient.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Handlers {

QCoro::Task<qint32> ImportFollowUp::DownloadAttachmentsAsync(Net::Http::RovoziRestClient &rest,
                                                             Storage::IMessageStore &store,
                                                             Core::Models::AccountCredentials account,
                                                             std::optional<QByteArray> mediaRootKey,
                                                             LibRovozi::BackupImportResult imported, std::stop_token ct)
{
    qint32 downloaded = 0;
    const QString dataDirectory = rest.Options().DataDirectory;
    for (const LibRovozi::BackupTransitAttachment &transit : imported.TransitAttachments) {
        Corvanti::throwIfStopRequested(ct);
        try {
            QList<AttachmentPipeline::InboundPointer> pointers{AttachmentPipeline::InboundPointer{transit.Pointer}};
            auto persisting =
                AttachmentPipeline::PersistInboundAsync(pointers, transit.MessageId, rest, store, dataDirectory, ct);
            const QList<Core::Models::AttachmentInfo> stored = co_await std::move(persisting);
            for (const auto &attachment : stored)
                if (attachment.LocalPath && !attachment.LocalPath->trimmed().isEmpty()) {
                    ++downloaded;
                    break;
                }
        } catch (...) {
            // Skipped.
        }
    }
    auto fetchingMedia =
        ArchiveMediaClient::DownloadAsync(rest, store, account, mediaRootKey, imported.MediaAttachments, ct);
    downloaded += co_await std::move(fetchingMedia);
    co_return downloaded;
}

QCoro::Task<void> ImportFollowUp::AnnounceConversationsAsync(Storage::IMessageStore &store, ClientState &state,
                                                             QStringList conversationIds, std::stop_token ct)
{
    for (const QString &id : conversationIds) {
        auto reading = store.GetConversationAsync(id, ct);
        const std::optional<Core::Models::Conversation> conversation = co_await std::move(reading);
        if (conversation) {
            auto announcing = state.EmitAsync(Core::Models::SidecarEvent::ConversationUpdated{*conversation}, ct);
            co_await std::move(announcing);
        }
    }
}

QString ImportFollowUp::Summary(const LibRovozi::BackupImportResult &imported, qint32 downloaded,
                                const QString &nothingImported, const QString &lead)
{
    if (imported.Messages <= 0)
        return nothingImported;
    if (!imported.TransitAttachments.isEmpty() || !imported.MediaAttachments.isEmpty())
        return lead + QString::number(imported.Messages) + QStringLiteral(" 条消息，并下载了 ") +
               QString::number(downloaded) + QStringLiteral(" 个附件。");
    return lead + QString::number(imported.Messages) + QStringLiteral(" 条文字消息。");
}

} // namespace Quelvan::Client::Handlers
