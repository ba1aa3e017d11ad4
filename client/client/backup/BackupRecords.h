#pragma once
// What the backup exporter is handed and what the importer hands back, and the progress both report.

#include "RovoziService.pb.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Quelvan::LibRovozi {

// One attachment already copied to the backup's media store, as the export refers to it.
struct BackupExportAttachment {
    QByteArray Key;
    QByteArray PlaintextHash;
    quint32 Size = 0;
    qint32 MediaTierCdnNumber = 0;
    QString MediaName;
    QString ContentType; // may be blank
    QString FileName;    // may be blank
    quint32 Flags = 0;   // the service's attachment flags: voice message 1, GIF 8

    bool operator==(const BackupExportAttachment &) const = default;
};

// By message id.
using BackupExportAttachments = QHash<QString, QList<BackupExportAttachment>>;

// An imported attachment still on the transit CDN.
struct BackupTransitAttachment {
    QString MessageId;
    rovoziservice::AttachmentPointer Pointer;

    bool operator==(const BackupTransitAttachment &other) const
    {
        return MessageId == other.MessageId && Pointer.SerializeAsString() == other.Pointer.SerializeAsString();
    }
};

// An imported attachment in the backup's media tier.
struct BackupMediaAttachment {
    QString MessageId;
    QString MediaName;
    qint32 MediaTierCdnNumber = 0;
    QByteArray Key; // 64 bytes
    quint32 Size = 0;
    std::optional<QString> ContentType;
    std::optional<QString> FileName;
    quint32 Flags = 0; // 1 voice message, 8 GIF, else 0

    bool operator==(const BackupMediaAttachment &) const = default;
};

struct BackupImportResult {
    qint32 Messages = 0;
    QList<BackupTransitAttachment> TransitAttachments;
    QList<BackupMediaAttachment> MediaAttachments;
    QStringList ConversationIds; // each once, in chat order

    bool operator==(const BackupImportResult &) const = default;
};

// How far an export (conversations) or an import (frames) has come. Reported on the thread that
// runs the operation, between its store calls, and once more at the end (Done == Total).
struct BackupProgress {
    qint64 Done = 0;
    qint64 Total = 0;

    bool operator==(const BackupProgress &) const = default;
};
using BackupProgressHandler = std::function<void(const BackupProgress &)>;

} // namespace Quelvan::LibRovozi
