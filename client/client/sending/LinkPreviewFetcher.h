#pragma once
// Link previews: the first public web link of an outgoing text fetched within a few seconds under
// strict address checks (its title, description and image from the page's meta data, the image
// stored locally), the stored preview turned into the service's Preview with its image uploaded,
// and an incoming Preview turned into the local record with its image saved by the message.
//
// A host is resolved once and every address checked; the fetch then connects to a checked address
// with the name as Host header and TLS peer name, so a second lookup cannot lead it elsewhere. On
// official-like profiles the service's content proxy carries the fetch instead.

#include "client/core/models/MessageModels.h"

#include <QCoro/QCoroTask>

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class DataMessage;
class Preview;
class TextAttachment;
} // namespace rovoziservice
namespace Quelvan::Net::Http {
class RovoziRestClient;
}

namespace Quelvan::Client::Sending::LinkPreviewFetcher {

inline constexpr qint64 MaxImageBytes = 1048576;
inline constexpr qint64 PageReadLimit = 262144;
inline constexpr std::chrono::milliseconds FetchBudget{4000};

// How names are looked up and which addresses may be reached; tests replace both.
struct Network {
    // Blocking; runs on a worker thread. Empty: the system resolver.
    std::function<QList<QHostAddress>(const QString &host)> Resolve;
    // Empty: the link-preview parser's private ranges.
    std::function<bool(const QHostAddress &)> IsPrivate;
};

QCoro::Task<std::optional<Core::Models::LinkPreview>>
TryFetchAsync(QString text, QString dataDirectory, std::stop_token ct, bool officialLike, Network network = {});
// The image of the page's Open Graph or Twitter card (or its icon), stored under "attachments".
QCoro::Task<Core::Models::LinkPreview> AttachFetchedImageAsync(Core::Models::LinkPreview preview, QString html,
                                                               QString pageUrl, QString dataDirectory,
                                                               bool officialLike, std::stop_token ct,
                                                               Network network = {});

std::optional<Core::Models::LinkPreview> FromProto(const rovoziservice::DataMessage *message);
std::optional<Core::Models::LinkPreview> FromPreview(const rovoziservice::Preview *preview);

// A stored image that cannot be read, is too large or cannot be uploaded is left out.
QCoro::Task<std::optional<rovoziservice::Preview>> ToProtoAsync(std::optional<Core::Models::LinkPreview> preview,
                                                                Net::Http::RovoziRestClient &rest, std::stop_token ct);
QCoro::Task<void> ApplyAsync(rovoziservice::DataMessage &message, std::optional<Core::Models::LinkPreview> preview,
                             Net::Http::RovoziRestClient &rest, std::stop_token ct);
QCoro::Task<void> ApplyToTextAttachmentAsync(rovoziservice::TextAttachment &attachment,
                                             std::optional<Core::Models::LinkPreview> preview,
                                             Net::Http::RovoziRestClient &rest, std::stop_token ct);
// Saves the image of the entry the preview was read from, as "preview-<message id>.<ext>".
QCoro::Task<Core::Models::LinkPreview> PersistPreviewImageAsync(const rovoziservice::DataMessage *message,
                                                                QString messageId, Core::Models::LinkPreview preview,
                                                                Net::Http::RovoziRestClient &rest,
                                                                QString dataDirectory, std::stop_token ct);

bool IsRedirect(int status);
bool IsPreviewImageType(const QString &mediaType);
QString GuessImageContentType(const QString &path);
QString ExtensionForContentType(const QString &contentType);

} // namespace Quelvan::Client::Sending::LinkPreviewFetcher
