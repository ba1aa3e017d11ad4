#pragma once
// Copies the attachment files held locally into the backup service's media store before the
// primary device uploads its backup: each is encrypted as an ordinary attachment, uploaded through a
// backup media upload form and copied into the media tier under its media id and media key. The
// locators tell the exporter which messages have which copied attachments. At most FileLimit per
// call; nothing remembers what an earlier call copied.

#include "client/client/backup/BackupRecords.h"
#include "client/core/models/AccountCredentials.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {

struct MediaCopyResult {
    // By message id, each list in copy order.
    LibRovozi::BackupExportAttachments Locators;
    qint32 Copied = 0;
    // Why copying did not start or stopped early; none when it ran to its end.
    std::optional<QString> SkipReason;
    bool operator==(const MediaCopyResult &) const = default;
};

class ArchiveMediaCopyClient {
public:
    static constexpr qint32 FileLimit = 80;
    static constexpr qint64 MaxPlaintextBytes = 94371840;

    // Store failures and cancellation are raised; a failure of one attachment skips it, unless the
    // service refuses (403) or is full (413), which ends the copy with what was copied so far.
    static QCoro::Task<MediaCopyResult> CopyLocalAsync(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                                       Core::Models::AccountCredentials account,
                                                       std::optional<QByteArray> mediaRootKey, QByteArray presentation,
                                                       QByteArray signature, std::optional<QByteArray> mediaCredential,
                                                       std::stop_token ct = {});
    static LibRovozi::BackupExportAttachments Freeze(LibRovozi::BackupExportAttachments locators);
};

} // namespace Quelvan::Client::Handlers
