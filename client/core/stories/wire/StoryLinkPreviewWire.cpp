#include "client/core/stories/wire/StoryLinkPreviewWire.h"

#include "RovoziService.pb.h"

#include <QUrl>

namespace Quelvan::Core::Util {
namespace {

QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

std::optional<QUrl> absoluteHttp(const QString &url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative() || u.host().isEmpty())
        return std::nullopt;
    if (u.scheme() != u"http" && u.scheme() != u"https")
        return std::nullopt;
    return u;
}

} // namespace

bool StoryLinkPreviewWire::HasPreview(const rovoziservice::TextAttachment &text)
{
    return text.has_preview() && !fromStd(text.preview().url()).trimmed().isEmpty();
}

std::optional<rovoziservice::Preview> StoryLinkPreviewWire::TryCreate(const QString &url, const QString &title,
                                                                      const QString &description,
                                                                      const rovoziservice::AttachmentPointer *image)
{
    if (url.trimmed().isEmpty())
        return std::nullopt;
    auto u = absoluteHttp(url);
    if (!u)
        return std::nullopt;
    if (u->path().isEmpty())
        u->setPath(QStringLiteral("/"));
    rovoziservice::Preview preview;
    preview.set_url(u->toString(QUrl::FullyEncoded).toStdString());
    preview.set_title(title.trimmed().toStdString());
    preview.set_description(description.trimmed().toStdString());
    if (image)
        *preview.mutable_image() = *image;
    return preview;
}

bool StoryLinkPreviewWire::Attach(rovoziservice::StoryMessage *story,
                                  const std::optional<rovoziservice::Preview> &preview)
{
    if (!story || !story->has_textattachment() || !preview || fromStd(preview->url()).trimmed().isEmpty())
        return false;
    *story->mutable_textattachment()->mutable_preview() = *preview;
    return true;
}

std::optional<QString> StoryLinkPreviewWire::Domain(const QString &url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative())
        return std::nullopt;
    QString host = u.host();
    if (host.startsWith(QLatin1StringView("www."), Qt::CaseInsensitive))
        host = host.mid(4);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

QString StoryLinkPreviewWire::ListPreview(const QString &text, const rovoziservice::Preview *preview)
{
    const QString t = text.trimmed();
    if (!t.isEmpty())
        return t;
    if (preview && !fromStd(preview->url()).trimmed().isEmpty()) {
        const QString title = fromStd(preview->title()).trimmed();
        return title.isEmpty() ? fromStd(preview->url()).trimmed() : title;
    }
    return QStringLiteral("动态");
}

} // namespace Quelvan::Core::Util
