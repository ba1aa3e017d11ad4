#include "client/net/rest/StreamedGet.h"

#include "common/Errors.h"

#include <QDir>
#include <QTemporaryFile>

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;

namespace {

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a 3xx answer points, or an empty address when it may not be followed.
QUrl redirectTarget(const QUrl &from, const Http::Response &head)
{
    const QByteArray location = head.header("Location").trimmed();
    if (location.isEmpty())
        return {};
    const QUrl next = from.resolved(QUrl::fromEncoded(location));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || next.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return {};
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && scheme == u"http")
        return {};
    return next;
}

// The length the answer announces, or -1.
qint64 announcedLength(const Http::Response &head)
{
    bool ok = false;
    const qint64 length = head.header("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

[[noreturn]] void refuse(const QString &tooLarge)
{
    throw Corvanti::InvalidOperationException(tooLarge);
}

} // namespace

bool StreamedGet::SameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) {
        return u.port(u.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

QCoro::Task<StreamedGet::Opened> StreamedGet::OpenAsync(RovoziHttpClient &client, QUrl url,
                                                        QList<Http::Header> originHeaders, std::stop_token ct,
                                                        Route route)
{
    const QUrl first = url;
    for (int hop = 0;; ++hop) {
        Http::Request request;
        request.url = route.address ? route.address(url) : url;
        if (SameOrigin(url, first))
            request.headers = originHeaders;
        Http::ResponseStream stream = client.OpenStream(std::move(request), ct);
        auto heading = stream.HeadAsync();
        Http::Response head = co_await std::move(heading);
        if (head.status == 0)
            throw Corvanti::HttpRequestException(0, head.error);
        if (isRedirect(head.status) && client.Handler().AllowAutoRedirect && hop < MaxRedirects) {
            const QUrl next = redirectTarget(url, head);
            if (!next.isEmpty() && (!route.follow || route.follow(next))) {
                url = next;
                continue;
            }
        }
        Opened opened{std::move(head), std::move(stream)};
        co_return std::move(opened);
    }
}

QCoro::Task<QByteArray> StreamedGet::ReadAllAsync(Http::ResponseStream &body, const Http::Response &head, qint64 limit,
                                                  QString tooLarge)
{
    const qint64 announced = announcedLength(head);
    if (announced > limit)
        refuse(tooLarge);
    QByteArray bytes;
    if (announced > 0)
        bytes.reserve(announced);
    for (;;) {
        auto reading = body.ReadAsync();
        const QByteArray piece = co_await std::move(reading);
        if (piece.isEmpty())
            break;
        if (bytes.size() + piece.size() > limit)
            refuse(tooLarge);
        bytes.append(piece);
    }
    co_return bytes;
}

QCoro::Task<std::unique_ptr<QTemporaryFile>> StreamedGet::ReadToFileAsync(Http::ResponseStream &body,
                                                                          const Http::Response &head, qint64 limit,
                                                                          QString folder, QString tooLarge)
{
    if (announcedLength(head) > limit)
        refuse(tooLarge);
    if (folder.trimmed().isEmpty())
        folder = QDir::tempPath();
    if (!QDir().mkpath(folder))
        throw Corvanti::StorageException(QStringLiteral("Cannot create the download folder %1").arg(folder));
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("download-XXXXXX.part")));
    if (!file->open())
        throw Corvanti::StorageException(QStringLiteral("Cannot create a download file: ") + file->errorString());
    qint64 written = 0;
    for (;;) {
        auto reading = body.ReadAsync();
        const QByteArray piece = co_await std::move(reading);
        if (piece.isEmpty())
            break;
        if (written + piece.size() > limit)
            refuse(tooLarge);
        if (file->write(piece) != piece.size())
            throw Corvanti::StorageException(QStringLiteral("Cannot write a download file: ") + file->errorString());
        written += piece.size();
    }
    if (!file->flush() || !file->seek(0))
        throw Corvanti::StorageException(QStringLiteral("Cannot write a download file: ") + file->errorString());
    co_return std::move(file);
}

} // namespace Quelvan::Net::Http
