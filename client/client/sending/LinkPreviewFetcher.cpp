/*
 * Fetches pages and images for outgoing links and converts previews to and from the service's
 * messages. TryFetchAsync finds the link, reads the page through GetFollowingOneRedirectAsync and
 * GetOnceAsync, and passes the parsed result to AttachFetchedImageAsync, which takes the same path
 * for the image. ToProtoAsync uploads a stored image and serves both Apply functions. FromProto
 * and PersistPreviewImageAsync choose their entry through FirstWithUrl, so text and image come
 * from the same link. Calls share no state here; what passes between them is the preview record
 * and the image file it names.
 */
#include "client/client/sending/LinkPreviewFetcher.h"

#include "client/core/links/LinkPreviewParser.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/RovoziHttp.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/http/Client.h"

#include "RovoziService.pb.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace Quelvan::Client::Sending::LinkPreviewFetcher {

using Core::Models::LinkPreview;
namespace Parser = Core::Util::LinkPreviewParser;
using Corvanti::Http::Header;

namespace {

const QByteArray UserAgent = QByteArrayLiteral("WhatsApp/2");
const QByteArray PageAccept = QByteArrayLiteral("text/html,application/xhtml+xml");
const QByteArray ImageAccept = QByteArrayLiteral("image/*,*/*;q=0.8");

// One time budget for a whole fetch (lookups, connections, headers and body), linked to the caller.
class Deadline {
public:
    // The timer and the caller's token both stop the one source, so a fetch has a single token to
    // watch. If the parent has already stopped, the callback runs right here in the constructor.
    Deadline(const std::stop_token &parent, std::chrono::milliseconds budget)
        : m_link(parent, [this] { m_source.request_stop(); })
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_source.request_stop(); });
        m_timer.start(budget);
    }
    std::stop_token Token() const { return m_source.get_token(); }

private:
    // The order of these members matters: the source must exist before the callback that may use
    // it at once, and it is destroyed after the callback and the timer, which both reach it
    // through this.
    std::stop_source m_source;
    std::stop_callback<std::function<void()>> m_link;
    QTimer m_timer;
};

struct Fetched {
    int Status = 0;
    QUrl Url;
    QByteArray Location;
    std::optional<QString> MediaType;
    QByteArray Body;
};

// Drops the parameters: "text/html; charset=utf-8" gives "text/html". A missing or blank header
// gives none, which PageType accepts and ImageType refuses.
std::optional<QString> MediaTypeOf(const Corvanti::Http::Response &head)
{
    const QByteArray raw = head.header("content-type");
    if (raw.trimmed().isEmpty())
        return std::nullopt;
    return QString::fromLatin1(raw.split(';').first()).trimmed();
}

QList<QHostAddress> SystemResolve(const QString &host)
{
    const QHostInfo info = QHostInfo::fromName(host);
    // A failed lookup looks like a refused host to the caller: both are an empty list.
    if (info.error() != QHostInfo::NoError)
        return {};
    return info.addresses();
}

// The host's addresses when all of them may be reached; empty otherwise.
QCoro::Task<QList<QHostAddress>> VettedAddressesAsync(QString host, Network network)
{
    QList<QHostAddress> addresses;
    QHostAddress literal;
    // An address written directly in the URL needs no lookup but goes through the same check
    // below.
    if (literal.setAddress(host)) {
        addresses = {literal};
    } else {
        auto resolve = network.Resolve ? network.Resolve : SystemResolve;
        auto resolving = Corvanti::runOnWorker([resolve, host] { return resolve(host); });
        addresses = co_await std::move(resolving);
    }
    const auto isPrivate =
        network.IsPrivate ? network.IsPrivate : [](const QHostAddress &a) { return Parser::IsPrivate(a); };
    if (addresses.isEmpty())
        co_return addresses;
    // One bad address refuses the whole host: a name with one public and one private address
    // yields an empty list, not the public one.
    for (const QHostAddress &address : std::as_const(addresses))
        if (address.isNull() || isPrivate(address))
            co_return QList<QHostAddress>{};
    co_return addresses;
}

// One GET. The body is read, up to limit bytes, only for a 2xx answer whose media type `accepts`.
QCoro::Task<std::optional<Fetched>> GetOnceAsync(QUrl url, QList<Header> headers, qsizetype limit,
                                                 std::function<bool(const std::optional<QString> &)> accepts,
                                                 bool officialLike, Network network, std::stop_token ct)
{
    Corvanti::Http::Request request;
    request.url = url;
    request.headers = headers;
    request.timeout = FetchBudget;
    // Redirects stay with the caller, so that a new target passes the URL check and the address
    // check before a connection is made to it.
    request.redirects = Corvanti::Http::Redirects::None;
    auto vetting = VettedAddressesAsync(url.host(), network);
    const QList<QHostAddress> addresses = co_await std::move(vetting);
    // This comes before the choice of route, so a proxied fetch also needs a name that resolves
    // here to allowed addresses.
    if (addresses.isEmpty())
        co_return std::nullopt;
    // Declared before the stream that uses it, so it is destroyed after it.
    QNetworkAccessManager manager;
    if (officialLike) {
        Net::Http::RovoziHttpHandler handler;
        Net::Http::RovoziContentProxy::ApplyIfOfficial(&handler, true);
        manager.setProxy(handler.Proxy);
    } else {
        // Connect to the address that was checked, never to what a second lookup might give.
        manager.setProxy(QNetworkProxy::NoProxy);
        QUrl direct = url;
        direct.setHost(addresses.first().toString());
        request.url = direct;
        // The encoded form of an international name is plain ASCII, so the Latin-1 conversion
        // loses nothing. QUrl gives -1 when the URL names no port; with port 8443 the header value
        // ends in ":8443".
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        request.headers.append({QByteArrayLiteral("Host"), host});
        const QString name = url.host();
        request.configureRequest = [name](QNetworkRequest &r) {
            // The URL now holds a numeric address, while the certificate is issued for the name,
            // so the TLS check has to be told the name.
            r.setPeerVerifyName(name);
            // HTTP/2 would name the site by the URL's address and drop the Host header.
            r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        };
    }
    auto stream = Corvanti::Http::ResponseStream::Open(&manager, std::move(request), ct);
    auto heading = stream.HeadAsync();
    const Corvanti::Http::Response head = co_await std::move(heading);
    if (head.status == 0)
        co_return std::nullopt;
    Fetched fetched;
    fetched.Status = head.status;
    // Keeps the URL with the host name, not the one rewritten to an address, because the page
    // parser later receives it as the page's URL.
    fetched.Url = url;
    fetched.Location = head.header("location");
    fetched.MediaType = MediaTypeOf(head);
    // Redirects, errors and unwanted types return here with an empty body; the callers judge them
    // by status and type.
    if (!head.IsSuccess() || !accepts(fetched.MediaType))
        co_return fetched;
    // The last chunk may overshoot: with a limit of 262144 and 262000 bytes read, a chunk of 1000
    // makes 263000, which is cut back to 262144 below. An empty chunk ends the reading.
    while (fetched.Body.size() < limit) {
        auto reading = stream.ReadAsync();
        const QByteArray chunk = co_await std::move(reading);
        if (chunk.isEmpty())
            break;
        fetched.Body += chunk;
    }
    if (fetched.Body.size() > limit)
        fetched.Body.truncate(limit);
    co_return fetched;
}

// The first answer, or that of its one redirect target; a second redirect is handed back as is.
QCoro::Task<std::optional<Fetched>>
GetFollowingOneRedirectAsync(QUrl url, QByteArray accept, qsizetype limit,
                             std::function<bool(const std::optional<QString> &)> accepts, bool officialLike,
                             Network network, std::stop_token ct)
{
    const QList<Header> first{{QByteArrayLiteral("User-Agent"), UserAgent}, {QByteArrayLiteral("Accept"), accept}};
    auto getting = GetOnceAsync(url, first, limit, accepts, officialLike, network, ct);
    std::optional<Fetched> answer = co_await std::move(getting);
    // IsRedirect takes the whole 3xx range, so an answer such as 304 without a Location is
    // returned unchanged and later dropped for its status.
    if (!answer || !IsRedirect(answer->Status) || answer->Location.isEmpty())
        co_return answer;
    // A relative Location such as "/b" becomes a full URL on the same host, while an absolute one
    // replaces the URL entirely.
    const QUrl target = url.resolved(QUrl(QString::fromUtf8(answer->Location)));
    if (!target.isValid() || target.isRelative() || !Parser::IsPublicHttpUrl(target.toString()))
        co_return std::nullopt;
    // The second request sends no Accept header; the media type of its answer is still judged by
    // accepts.
    const QList<Header> again{{QByteArrayLiteral("User-Agent"), UserAgent}};
    auto following = GetOnceAsync(target, again, limit, accepts, officialLike, network, ct);
    std::optional<Fetched> redirected = co_await std::move(following);
    co_return redirected;
}

QString AttachmentsFolder(const QString &dataDirectory)
{
    // With an empty path QDir would mean the working directory, so this throws instead. Both
    // callers catch it and return the preview without a new image.
    if (dataDirectory.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("A data directory is required."),
                                          QStringLiteral("dataDirectory"));
    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("attachments"));
    Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
    return folder;
}

// True only when every byte was accepted. An existing file is emptied first, which happens when
// the same message's image is saved again under the same name.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(bytes) == bytes.size();
}

// An undeclared type counts as a page; otherwise "html" or "xml" anywhere in the type is enough,
// as in "application/xhtml+xml".
bool PageType(const std::optional<QString> &mediaType)
{
    return !mediaType || mediaType->contains(u"html", Qt::CaseInsensitive) ||
           mediaType->contains(u"xml", Qt::CaseInsensitive);
}

// Refusing a missing type is what lets AttachFetchedImageAsync dereference the type when it picks
// a file extension.
bool ImageType(const std::optional<QString> &mediaType)
{
    return mediaType && IsPreviewImageType(*mediaType);
}

} // namespace

bool IsRedirect(int status)
{
    return status >= 300 && status <= 399;
}

// Case is ignored: "Image/PNG" passes and "image/SVG+xml" is refused.
bool IsPreviewImageType(const QString &mediaType)
{
    return mediaType.size() > 5 && mediaType.startsWith(u"image/", Qt::CaseInsensitive) &&
           !mediaType.contains(u"svg", Qt::CaseInsensitive);
}

// Goes by the file name alone, never by the content: "a.PNG" gives image/png, and a name without a
// listed extension gives image/jpeg.
QString GuessImageContentType(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"png")
        return QStringLiteral("image/png");
    if (extension == u"webp")
        return QStringLiteral("image/webp");
    if (extension == u"gif")
        return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

// Compares the whole trimmed, lower-case type, so " IMAGE/PNG " gives ".png". Types not listed get
// ".jpg", which GuessImageContentType maps to image/jpeg.
QString ExtensionForContentType(const QString &contentType)
{
    const QString type = contentType.trimmed().toLower();
    if (type == u"image/png")
        return QStringLiteral(".png");
    if (type == u"image/webp")
        return QStringLiteral(".webp");
    if (type == u"image/gif")
        return QStringLiteral(".gif");
    return QStringLiteral(".jpg");
}

QCoro::Task<std::optional<LinkPreview>> TryFetchAsync(QString text, QString dataDirectory, std::stop_token ct,
                                                      bool officialLike, Network network)
{
    const std::optional<QString> link = Parser::FindFirstHttpUrl(text);
    if (!link || !Parser::IsPublicHttpUrl(*link))
        co_return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        co_return std::nullopt;
    std::optional<LinkPreview> preview;
    QString html;
    QString pageUrl;
    try {
        // Covers the page and its redirect together. The image gets a budget of its own later, so
        // both steps can take up to about 8 seconds (2 x 4000 ms). The object must stay alive
        // until the await ends, as its timer feeds the token.
        auto deadline = std::make_unique<Deadline>(ct, FetchBudget);
        auto getting = GetFollowingOneRedirectAsync(url, PageAccept, PageReadLimit, PageType, officialLike, network,
                                                    deadline->Token());
        const std::optional<Fetched> page = co_await std::move(getting);
        // A second redirect arrives with its 3xx status and is dropped here. The type is tested
        // again because a 2xx answer of an unwanted type also comes back, just without a body.
        if (!page || page->Status < 200 || page->Status > 299 || !PageType(page->MediaType) || page->Body.isEmpty())
            co_return std::nullopt;
        // A page cut at the read limit may end in the middle of a character; fromUtf8 replaces
        // such bytes instead of failing.
        html = QString::fromUtf8(page->Body);
        pageUrl = page->Url.toString();
        preview = Parser::ParseHtml(pageUrl, html);
    } catch (...) {
        // Time-out, cancellation, lookup or network failure: no preview.
        co_return std::nullopt;
    }
    if (!preview)
        co_return std::nullopt;
    auto attaching = AttachFetchedImageAsync(*preview, html, pageUrl, dataDirectory, officialLike, ct, network);
    LinkPreview withImage = co_await std::move(attaching);
    co_return withImage;
}

QCoro::Task<LinkPreview> AttachFetchedImageAsync(LinkPreview preview, QString html, QString pageUrl,
                                                 QString dataDirectory, bool officialLike, std::stop_token ct,
                                                 Network network)
{
    const std::optional<QString> imageUrl = Parser::ExtractImageUrl(pageUrl, html);
    if (!imageUrl)
        co_return preview;
    try {
        const QUrl url(*imageUrl);
        if (!url.isValid() || url.host().isEmpty())
            co_return preview;
        auto deadline = std::make_unique<Deadline>(ct, FetchBudget);
        // Asks for one byte more than is allowed: an image of 1048576 bytes passes, while a longer
        // one fills the buffer to 1048577 and fails the size check instead of being stored cut
        // short.
        auto getting = GetFollowingOneRedirectAsync(url, ImageAccept, MaxImageBytes + 1, ImageType, officialLike,
                                                    network, deadline->Token());
        const std::optional<Fetched> image = co_await std::move(getting);
        // A full buffer means the image is larger than allowed.
        if (!image || image->Status < 200 || image->Status > 299 || !ImageType(image->MediaType) ||
            image->Body.isEmpty() || image->Body.size() > MaxImageBytes)
            co_return preview;
        // A fresh UUID gives each fetch its own file; Id128 writes it as 32 hex digits without
        // braces or dashes.
        const QString path = QDir(AttachmentsFolder(dataDirectory))
                                 .filePath(QStringLiteral("preview-") + QUuid::createUuid().toString(QUuid::Id128) +
                                           ExtensionForContentType(*image->MediaType));
        if (!WriteFile(path, image->Body))
            co_return preview;
        LinkPreview stored = preview;
        stored.ImagePath = path;
        co_return stored;
    } catch (...) {
        // Cancellation ends here too, so a stopped caller still receives the text preview.
        co_return preview;
    }
}

// A blank title or description stays unset, so a missing field and an empty one look alike in the
// record. The URL is trimmed only for the test and kept as received. ImagePath is not filled here;
// PersistPreviewImageAsync does that after a download.
std::optional<LinkPreview> FromPreview(const rovoziservice::Preview *preview)
{
    if (!preview)
        return std::nullopt;
    const QString url = QString::fromStdString(preview->url());
    if (url.trimmed().isEmpty())
        return std::nullopt;
    const QString title = QString::fromStdString(preview->title());
    const QString description = QString::fromStdString(preview->description());
    LinkPreview out;
    out.Url = url;
    if (!title.trimmed().isEmpty())
        out.Title = title;
    if (!description.trimmed().isEmpty())
        out.Description = description;
    return out;
}

namespace {
// The result points into the message and is valid only while that message lives unchanged. Entries
// with a blank URL are passed over, so the chosen one need not be the first.
const rovoziservice::Preview *FirstWithUrl(const rovoziservice::DataMessage *message)
{
    if (!message)
        return nullptr;
    for (const rovoziservice::Preview &entry : message->preview())
        if (!QString::fromStdString(entry.url()).trimmed().isEmpty())
            return &entry;
    return nullptr;
}
} // namespace

std::optional<LinkPreview> FromProto(const rovoziservice::DataMessage *message)
{
    // A null message or one without a usable entry travels through as a null pointer and comes out
    // as no preview.
    return FromPreview(FirstWithUrl(message));
}

QCoro::Task<std::optional<rovoziservice::Preview>> ToProtoAsync(std::optional<LinkPreview> preview,
                                                                Net::Http::RovoziRestClient &rest, std::stop_token ct)
{
    if (!preview || preview->Url.trimmed().isEmpty())
        co_return std::nullopt;
    rovoziservice::Preview out;
    out.set_url(preview->Url.toStdString());
    // A missing title or description goes out as an empty string, which FromPreview reads back as
    // unset.
    out.set_title(preview->Title.value_or(QString()).toStdString());
    out.set_description(preview->Description.value_or(QString()).toStdString());
    if (preview->ImagePath && QFileInfo::exists(*preview->ImagePath)) {
        try {
            QFile file(*preview->ImagePath);
            if (!file.open(QIODevice::ReadOnly))
                throw Corvanti::InvalidOperationException(QStringLiteral("unreadable preview image"));
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty() && bytes.size() <= MaxImageBytes) {
                const auto encrypted = Protocol::Crypto::AttachmentCipher::Encrypt(bytes);
                auto uploading = rest.UploadAttachmentAsync(encrypted.Ciphertext, ct);
                const Net::Http::AttachmentUploadResult uploaded = co_await std::move(uploading);
                // mutable_image() creates the field as soon as it is called, so it waits for a
                // usable upload; otherwise has_image() would be true for an empty pointer.
                if (!uploaded.CdnKey.isEmpty()) {
                    rovoziservice::AttachmentPointer *image = out.mutable_image();
                    image->set_cdnkey(uploaded.CdnKey.toStdString());
                    image->set_cdnnumber(uploaded.CdnNumber);
                    image->set_contenttype(GuessImageContentType(*preview->ImagePath).toStdString());
                    image->set_key(encrypted.KeyMaterial.toStdString());
                    // The size of the plain image, not of the uploaded ciphertext. The check
                    // against MaxImageBytes above keeps it well within 32 bits.
                    image->set_size(quint32(bytes.size()));
                    image->set_digest(encrypted.Digest.toStdString());
                    image->set_filename(QFileInfo(*preview->ImagePath).fileName().toStdString());
                    image->set_uploadtimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
                }
            }
        } catch (const Corvanti::OperationCanceled &) {
            // Without this handler the catch-all below would turn a cancelled upload into a
            // text-only preview.
            throw;
        } catch (...) {
            out.clear_image(); // the text-only preview still goes
        }
    }
    co_return out;
}

// The message and the client are references used across an await, so the caller must keep both
// alive until the task is done. The message is changed only after the upload, so a cancellation
// leaves it as it was.
QCoro::Task<void> ApplyAsync(rovoziservice::DataMessage &message, std::optional<LinkPreview> preview,
                             Net::Http::RovoziRestClient &rest, std::stop_token ct)
{
    auto building = ToProtoAsync(std::move(preview), rest, ct);
    const std::optional<rovoziservice::Preview> built = co_await std::move(building);
    if (built)
        *message.add_preview() = *built;
}

// Works like ApplyAsync, but a text attachment has a single preview, so this replaces an existing
// one where ApplyAsync appends.
QCoro::Task<void> ApplyToTextAttachmentAsync(rovoziservice::TextAttachment &attachment,
                                             std::optional<LinkPreview> preview, Net::Http::RovoziRestClient &rest,
                                             std::stop_token ct)
{
    auto building = ToProtoAsync(std::move(preview), rest, ct);
    const std::optional<rovoziservice::Preview> built = co_await std::move(building);
    if (built)
        *attachment.mutable_preview() = *built;
}

QCoro::Task<LinkPreview> PersistPreviewImageAsync(const rovoziservice::DataMessage *message, QString messageId,
                                                  LinkPreview preview, Net::Http::RovoziRestClient &rest,
                                                  QString dataDirectory, std::stop_token ct)
{
    // The image of the entry whose text the preview holds, never that of another link.
    const rovoziservice::Preview *entry = FirstWithUrl(message);
    if (!entry || !entry->has_image())
        co_return preview;
    try {
        // Copied out of the message, so nothing reads the message once the download is awaited.
        const rovoziservice::AttachmentPointer pointer = entry->image();
        auto downloading = rest.DownloadAttachmentAsync(pointer, ct);
        const QByteArray plaintext = co_await std::move(downloading);
        // The limit is applied to the bytes received, not to the size stated in the pointer.
        if (plaintext.isEmpty() || plaintext.size() > MaxImageBytes)
            co_return preview;
        // Named by the message, unlike a fetched image, so saving it again with the same type
        // overwrites the file rather than adding another.
        const QString path = QDir(AttachmentsFolder(dataDirectory))
                                 .filePath(QStringLiteral("preview-") + messageId +
                                           ExtensionForContentType(QString::fromStdString(pointer.contenttype())));
        if (!WriteFile(path, plaintext))
            co_return preview;
        LinkPreview stored = preview;
        stored.ImagePath = path;
        co_return stored;
    } catch (...) {
        // Any failure, cancellation included, gives back the preview as it came in.
        co_return preview;
    }
}

} // namespace Quelvan::Client::Sending::LinkPreviewFetcher
