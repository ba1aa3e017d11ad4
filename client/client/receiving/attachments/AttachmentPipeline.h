#pragma once
// Received attachments as local files and rows. Downloads go through the REST client (which caps
// them by the pointer's size and a hard limit, and decrypts and verifies them); this side names,
// writes and records the plaintext.
//
// Files live in "attachments" of the data directory, named by a new id and an extension, so no
// name from the sender chooses the folder or the kind of file: the extension is the sender's only
// when it is 1 to 10 ASCII letters or digits, else the one of the content type. Files are written
// whole to a temporary file and moved into place, readable and writable by the owner only; a row's
// LocalPath is set only once its file is in place.

#include "client/core/models/MessageModels.h"

#include "RovoziService.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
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

namespace Quelvan::Client::Handlers::AttachmentPipeline {

struct InboundPointer {
    rovoziservice::AttachmentPointer Pointer;
    bool IsSticker = false;
};

// The message's attachments in order, then the sticker's data attachment (marked as the sticker).
QList<InboundPointer> PointersForPersist(const rovoziservice::DataMessage &data);

// One record per pointer, in order. A failed download or write leaves the row without a file; a
// failing store write ends the call.
QCoro::Task<QList<Core::Models::AttachmentInfo>>
PersistInboundAsync(QList<InboundPointer> pointers, QString messageId, Net::Http::RovoziRestClient &rest,
                    Storage::IMessageStore &store, QString dataDirectory, std::stop_token ct,
                    std::optional<QString> stickerPackId = std::nullopt,
                    std::optional<qint32> stickerId = std::nullopt);

// Every failure reaches the caller.
QCoro::Task<Core::Models::AttachmentInfo> PersistPlaintextAsync(QByteArray plaintext, QString messageId,
                                                                QString contentType, QString fileName, quint32 flags,
                                                                Storage::IMessageStore &store, QString dataDirectory,
                                                                std::stop_token ct);
// The written file's path; every failure reaches the caller.
QCoro::Task<QString> DownloadToFileAsync(rovoziservice::AttachmentPointer pointer, Net::Http::RovoziRestClient &rest,
                                         QString directory, QString fileStem, std::stop_token ct);

QString Preview(const QString &body, const QList<Core::Models::AttachmentInfo> &attachments);
bool IsImage(const QString &contentType);

// The last part of a sender's file name (split at "/" and "\"), NUL characters removed; empty
// when nothing usable is left.
QString FileNamePart(const QString &name);
// ".ext" for a name whose extension is 1 to 10 ASCII letters or digits, else empty.
QString SafeExtension(const QString &fileName);
QString ExtensionForContentType(const QString &contentType);
// "attachment-" + the id's first 8 characters + the content type's extension.
QString GuessFileName(const QString &contentType, const QString &id);
// A new random id: 32 lower-case hex digits.
QString NewId();
// Writes the file through a temporary one, owner-only; raises on failure.
QCoro::Task<void> WriteFileAsync(QString path, QByteArray bytes);

} // namespace Quelvan::Client::Handlers::AttachmentPipeline
