#include "client/core/models/GroupModels.h"

namespace Quelvan::Core::Models {

namespace {

bool isBlank(const std::optional<QString> &s)
{
    return !s || s->trimmed().isEmpty();
}

QString contactDisplayName(const ContactInfo &contact)
{
    if (!isBlank(contact.Nickname))
        return *contact.Nickname;
    if (!isBlank(contact.ProfileName))
        return *contact.ProfileName;
    if (contact.Number && !contact.Number->isEmpty())
        return *contact.Number;
    return contact.ServiceId;
}

} // namespace

QString GroupMemberDisplayName(const QString &memberServiceId, bool isSelf, const std::optional<ContactInfo> &contact)
{
    QString name;
    if (contact) {
        name = contactDisplayName(*contact);
        if (name.trimmed().isEmpty())
            name = contact->Number.value_or(QString());
    }
    if (isSelf)
        name = name.trimmed().isEmpty() ? QStringLiteral("你") : name + QStringLiteral("（你）");
    if (name.trimmed().isEmpty())
        name = memberServiceId;
    return name;
}

std::optional<QString> GroupMemberLabel(const std::optional<QString> &emoji, const std::optional<QString> &text)
{
    const QString e = emoji.value_or(QString()).trimmed();
    const QString t = text.value_or(QString()).trimmed();
    if (e.isEmpty() && t.isEmpty())
        return std::nullopt;
    if (e.isEmpty())
        return t;
    if (t.isEmpty())
        return e;
    return e + QLatin1Char(' ') + t;
}

QList<GroupChangeLogEntry> AppendGroupChangeLog(QList<GroupChangeLogEntry> log,
                                                const QList<GroupChangeLogEntry> &entries)
{
    for (const auto &entry : entries)
        if (!log.contains(entry))
            log.append(entry);
    if (log.size() > GroupChangeLogLimit)
        log.remove(0, log.size() - GroupChangeLogLimit);
    return log;
}

QList<GifSearchHit> RememberRecentGif(const QList<GifSearchHit> &existing, const GifSearchHit &hit,
                                      const std::function<bool(const QString &)> &isAllowedUrl)
{
    const auto allowed = [&](const GifSearchHit &h) {
        return isAllowedUrl(h.PreviewUrl) && isAllowedUrl(h.DownloadUrl);
    };
    if (hit.Id.trimmed().isEmpty() || !allowed(hit))
        return existing;
    QList<GifSearchHit> recents;
    GifSearchHit first = hit;
    first.IsRecent = true;
    recents.append(first);
    for (const auto &entry : existing) {
        if (recents.size() >= RecentGifLimit)
            break;
        if (entry.Id == hit.Id || !allowed(entry))
            continue;
        GifSearchHit copy = entry;
        copy.IsRecent = true;
        recents.append(copy);
    }
    return recents;
}

} // namespace Quelvan::Core::Models
