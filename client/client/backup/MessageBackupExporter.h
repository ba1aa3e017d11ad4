#pragma once
// Turns the message store into the frames of a message backup: the Self recipient first, then per
// conversation the recipients it first needs, its chat and its chat items (each preceded by the
// recipients it first needs). Ids are small numbers given in order of first use, Self being 1.
// Conversations without a usable recipient, polls, view-once messages and messages without a
// resolvable author are left out silently.

#include "client/client/backup/BackupRecords.h"

#include "Backup.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>
#include <vector>

namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::LibRovozi {

struct BackupExportResult {
    rovozi::backup::BackupInfo Info;
    std::vector<rovozi::backup::Frame> Frames;
    qint32 ExportedCount = 0; // chat items
};

class MessageBackupExporter {
public:
    static constexpr qint32 ConversationLimit = 2000;
    static constexpr qint32 MessageLimit = 5000; // the newest of each conversation

    // Raises ArgumentException before reading anything when the key is not 32 bytes. Only reads
    // the store; the store must outlive the task. Cancellation is tested before each conversation.
    // Progress counts conversations.
    static QCoro::Task<BackupExportResult> ExportAsync(Storage::IMessageStore &store, const QString &localAci,
                                                       const QByteArray &mediaRootBackupKey, std::stop_token ct = {},
                                                       std::optional<BackupExportAttachments> attachments = {},
                                                       BackupProgressHandler progress = {});
};

} // namespace Quelvan::LibRovozi
