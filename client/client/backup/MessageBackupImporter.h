#pragma once
// Writes the frames of a message backup into the message store: one conversation per chat with its
// flags and the contact, identity and group details kept beside it, then the messages with their
// quotes, mentions, styles, link previews, shared contacts and reactions. Attachments are not
// fetched: the result lists them for the caller. Frames it cannot use are skipped silently.
//
// Message ids are "backup:<chat>:<sent>:<author>", so importing a backup again rewrites the same
// messages. A group is named by the identifier the protocol library derives from its master key
// ("group:mk:" and the key without the library). A conversation that already holds messages keeps
// them: its last-message time, preview and unread count are merged with what the backup brings,
// never reset.
//
// Messages are written in batches, each in one transaction with its reactions, so a failure never
// leaves a message without its reactions; what earlier steps wrote stays written.

#include "client/client/backup/BackupRecords.h"

#include "Backup.pb.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <stop_token>
#include <vector>

namespace Quelvan::Storage {
class SqliteMessageStore;
}

namespace Quelvan::LibRovozi {

class MessageBackupImporter {
public:
    static constexpr qsizetype WriteBatchSize = 500;

    // The store must outlive the task. Progress counts frames.
    static QCoro::Task<BackupImportResult> ImportAsync(Storage::SqliteMessageStore &store, QString localAci,
                                                       std::vector<rovozi::backup::Frame> frames,
                                                       std::stop_token ct = {}, BackupProgressHandler progress = {});
    // ImportAsync, giving only the number of messages written.
    static QCoro::Task<qint32> ImportTextAsync(Storage::SqliteMessageStore &store, QString localAci,
                                               std::vector<rovozi::backup::Frame> frames, std::stop_token ct = {},
                                               BackupProgressHandler progress = {});
};

} // namespace Quelvan::LibRovozi
