#pragma once
// The account's installed sticker packs: learnt from received stickers, from install and remove
// operations of the account's other devices and from storage records; each installed pack is
// fetched from the CDN, decrypted with its key and filed under <data>/stickers/<pack id hex>/.
//
// A removed pack stays removed until an explicit install; one download per pack runs at a time,
// and files are written whole or not at all. Lives on the instance's thread; downloads run in the
// instance's task group.

#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client {
class TaskGroup;
}

namespace Quelvan::Client::Handlers {

class StickerPackHandler {
public:
    StickerPackHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest, std::shared_ptr<Storage::IMessageStore> store,
                       QString dataDirectory, TaskGroup &tasks);

    static QString PackIdHex(QByteArrayView packId);

    QCoro::Task<void> ApplyStorageRecordAsync(rovoziservice::StickerPackRecord record, std::stop_token ct = {});
    QCoro::Task<void> ApplySyncOperationAsync(rovoziservice::SyncMessage_StickerPackOperation operation,
                                              std::stop_token ct = {});
    // A pack the user removed is not installed again by a received sticker.
    QCoro::Task<void> RememberFromInboundAsync(rovoziservice::DataMessage_Sticker sticker,
                                               QList<Core::Models::AttachmentInfo> attachments,
                                               std::stop_token ct = {});
    QCoro::Task<QList<Core::Models::StickerPackInfo>> ListInstalledAsync(std::stop_token ct = {});
    QCoro::Task<void> DownloadPackAsync(QString packIdHex, std::stop_token ct = {});
    // Starts the download in the task group unless one of the pack runs already; failures are
    // swallowed.
    void QueueDownload(const QString &packIdHex);

    QString CopyIntoPackDir(const QString &packIdHex, qint32 stickerId, const QString &sourcePath,
                            const QString &contentType) const;
    QString WritePackFile(const QString &packIdHex, qint32 stickerId, const QByteArray &bytes,
                          const QString &contentType) const;
    QString DestinationPath(const QString &packIdHex, qint32 stickerId, const QString &contentType) const;

private:
    QCoro::Task<void> downloadQuietly(QString packIdHex, std::stop_token ct);

    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _store;
    QString _dataDirectory;
    TaskGroup &_tasks;
    QSet<QString> _downloading;
};

} // namespace Quelvan::Client::Handlers
