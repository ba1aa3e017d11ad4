#include "client/core/stories/wire/StoryOnboardingWire.h"

#include "client/core/text/TextScan.h"

#include "RovoziService.pb.h"

#include <nlohmann/json.hpp>

namespace Quelvan::Core::Util {
namespace {

bool blank(const QString &s)
{
    return TextScan::IsBlank(s);
}

QString foldLocale(const QString &name)
{
    return name.trimmed().toLower();
}

} // namespace

bool StoryOnboardingWire::IsRovozi(const QString &serviceId)
{
    return !blank(serviceId) && serviceId.trimmed().compare(RovoziAci, Qt::CaseInsensitive) == 0;
}

std::optional<QString> StoryOnboardingWire::DisplayTitle(const QString &authorId)
{
    return IsRovozi(authorId) ? std::optional<QString>(QString(DisplayName)) : std::nullopt;
}

StoryOnboardingWire::SyncAction StoryOnboardingWire::Next(bool hasViewed, bool hasExistingIds)
{
    if (!hasViewed && !hasExistingIds)
        return SyncAction::Download;
    if (hasViewed && hasExistingIds)
        return SyncAction::DeleteIfExpired;
    return SyncAction::None;
}

bool StoryOnboardingWire::ShouldDeleteNow(qint64 expiresAtMs, qint64 nowMs)
{
    if (expiresAtMs <= 0 || nowMs >= expiresAtMs)
        return true;
    return expiresAtMs - nowMs > RepairHorizonMs;
}

bool StoryOnboardingWire::ShouldSendViewed(const QString &authorId)
{
    return !IsRovozi(authorId);
}

bool StoryOnboardingWire::IsJpeg(QByteArrayView bytes)
{
    return bytes.size() >= 32 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8;
}

QString StoryOnboardingWire::ImageRelativePath(const QString &version, const QString &fileName)
{
    return QStringLiteral("static/desktop/stories/onboarding/") + version.trimmed() + u'/' + fileName.trimmed() +
           QStringLiteral(".jpg");
}

QString StoryOnboardingWire::ImagePath(const QString &resourceBaseUrl, const QString &version, const QString &fileName)
{
    QString base = resourceBaseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + ImageRelativePath(version, fileName);
}

QStringList StoryOnboardingWire::PickFiles(const LanguageMap &languages, const QString &locale)
{
    if (languages.isEmpty())
        return {};
    if (!blank(locale)) {
        const QString l = locale.trimmed();
        if (const auto it = languages.find(foldLocale(l)); it != languages.end() && !it->isEmpty())
            return *it;
        if (const qsizetype dash = l.indexOf(u'-'); dash > 0)
            if (const auto it = languages.find(foldLocale(l.left(dash))); it != languages.end() && !it->isEmpty())
                return *it;
    }
    return languages.value(QStringLiteral("en"));
}

QString StoryOnboardingWire::EncodeTimestamps(const QList<qint64> &timestamps)
{
    QStringList parts;
    for (qint64 t : timestamps)
        parts.append(QString::number(t));
    return parts.join(u',');
}

QList<qint64> StoryOnboardingWire::DecodeTimestamps(const QString &text)
{
    QList<qint64> out;
    if (blank(text))
        return out;
    for (const QString &piece : text.split(u',')) {
        bool ok = false;
        const qint64 value = piece.trimmed().toLongLong(&ok, 10);
        if (ok && value > 0)
            out.append(value);
    }
    return out;
}

bool StoryOnboardingWire::TryParseManifest(const QString &json, QString &version, LanguageMap &languages)
{
    using nlohmann::ordered_json;
    version = QStringLiteral("");
    languages.clear();
    if (blank(json))
        return false;
    ordered_json root;
    try {
        root = ordered_json::parse(json.toStdString());
    } catch (const ordered_json::exception &) {
        return false;
    }
    if (!root.is_object())
        return false;
    const auto v = root.find("version");
    if (v == root.end() || !v->is_string())
        return false;
    const QString ver = QString::fromStdString(v->get<std::string>());
    if (blank(ver))
        return false;
    version = ver.trimmed();
    const auto langs = root.find("languages");
    if (langs == root.end() || !langs->is_object())
        return false;
    LanguageMap map;
    // Document order, so a name met again (in any letter case) replaces the earlier one.
    for (const auto &[name, value] : langs->items()) {
        if (!value.is_array())
            continue;
        QStringList files;
        for (const auto &element : value)
            if (element.is_string())
                if (const QString f = QString::fromStdString(element.get<std::string>()); !blank(f))
                    files.append(f.trimmed());
        if (!files.isEmpty())
            map.insert(foldLocale(QString::fromStdString(name)), files);
    }
    if (map.isEmpty())
        return false;
    languages = map;
    return true;
}

Models::StoryItem StoryOnboardingWire::CreateImageSlide(qint64 timestampMs, const QString &localPath, quint32 size)
{
    rovoziservice::StoryMessage story;
    story.set_allowsreplies(false);
    auto *file = story.mutable_fileattachment();
    file->set_contenttype("image/jpeg");
    file->set_size(size);
    const std::string payload = story.SerializeAsString();

    Models::StoryItem item;
    item.AuthorServiceId = QString(RovoziAci);
    item.TimestampMs = timestampMs;
    item.ExpiresAtMs = 0;
    item.IsOutgoing = false;
    item.IsGroup = false;
    item.ConversationId = QString(RovoziAci);
    item.Preview = QStringLiteral("图片");
    item.AllowsReplies = false;
    item.Payload = QByteArray(payload.data(), qsizetype(payload.size()));
    item.LocalPath = localPath;
    return item;
}

} // namespace Quelvan::Core::Util
