#include "client/client/contacts/ContactLookups.h"

#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include <QUuid>

namespace Quelvan::Client::Contacts {

std::optional<QUuid> TryParseUuid(const QString &text)
{
    // QUuid reads a UUID at the start of a longer text too; only the whole text counts here.
    const QString trimmed = text.trimmed();
    const QUuid uuid = QUuid::fromString(trimmed);
    if (uuid.isNull() || (trimmed.compare(uuid.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) != 0 &&
                          trimmed.compare(uuid.toString(QUuid::WithBraces), Qt::CaseInsensitive) != 0))
        return std::nullopt;
    return uuid;
}

namespace {

QString Lower(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}
bool IsUuid(const QString &text)
{
    return TryParseUuid(text).has_value();
}

} // namespace

QString NormalizeE164(const std::optional<QString> &raw)
{
    if (!raw || raw->trimmed().isEmpty())
        return QString();
    QString kept;
    for (const QChar c : *raw)
        if (c.isDigit() || c == QLatin1Char('+'))
            kept += c;
    if (kept.startsWith(QLatin1Char('+')))
        return kept;
    qsizetype zeros = 0;
    while (zeros < kept.size() && kept[zeros] == QLatin1Char('0'))
        ++zeros;
    return QLatin1Char('+') + kept.mid(zeros);
}

QString FormatSafetyNumber(const QString &raw)
{
    QString digits;
    for (const QChar c : raw)
        if (c.isDigit())
            digits += c;
    if (digits.isEmpty())
        return raw.trimmed();
    QStringList groups;
    for (qsizetype i = 0; i < digits.size(); i += 5)
        groups << digits.mid(i, 5);
    return groups.join(QStringLiteral("  "));
}

QByteArray UuidBytes(const QString &serviceId)
{
    QString text = serviceId.trimmed();
    if (text.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive))
        text = text.mid(4);
    const auto uuid = TryParseUuid(text);
    if (!uuid)
        throw Corvanti::ArgumentException(QStringLiteral("无效的 ServiceId"));
    return uuid->toRfc4122();
}

QCoro::Task<std::optional<QString>> TryResolveDirectAciAsync(Storage::IMessageStore &store, QString conversationId,
                                                             std::stop_token ct)
{
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    auto reading = store.GetConversationAsync(id, ct);
    const auto conversation = co_await std::move(reading);
    QString value = conversation && conversation->ServiceId ? *conversation->ServiceId : id;
    if (value.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive))
        co_return std::nullopt;
    const qsizetype dot = value.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        bool isDevice = false;
        value.mid(dot + 1).toInt(&isDevice);
        const auto uuid = isDevice ? TryParseUuid(value.left(dot)) : std::nullopt;
        if (uuid)
            value = Lower(*uuid);
    }
    if (value.startsWith(QStringLiteral("group:"), Qt::CaseInsensitive))
        co_return std::nullopt;
    const auto uuid = TryParseUuid(value);
    if (!uuid)
        co_return std::nullopt;
    std::optional<QString> out = Lower(*uuid);
    co_return out;
}

QCoro::Task<QString> ResolveDisplayTitleAsync(Storage::IMessageStore &store, std::optional<QString> selfAci,
                                              QString conversationId, QString serviceId, std::stop_token ct)
{
    if (selfAci && (serviceId.compare(*selfAci, Qt::CaseInsensitive) == 0 ||
                    conversationId.compare(*selfAci, Qt::CaseInsensitive) == 0))
        co_return NoteToSelfTitle;

    // Ids are stored in their canonical form, so a keyed read finds what a scan would.
    std::optional<Storage::ContactRecord> contact;
    for (const QString &key : {conversationId, serviceId, conversationId.toLower(), serviceId.toLower()}) {
        if (key.isEmpty())
            continue;
        auto reading = store.GetContactAsync(key, ct);
        contact = co_await std::move(reading);
        if (contact)
            break;
    }
    if (contact) {
        const QString name = contact->DisplayName();
        if (!name.trimmed().isEmpty() && !IsUuid(name))
            co_return name;
        if (contact->Number && !contact->Number->trimmed().isEmpty())
            co_return *contact->Number;
    }

    std::optional<Core::Models::Conversation> conversation;
    for (const QString &key : {serviceId, serviceId.toLower()}) {
        if (key.isEmpty())
            continue;
        auto reading = store.GetConversationAsync(key, ct);
        conversation = co_await std::move(reading);
        if (conversation)
            break;
    }
    if (conversation && conversation->Id.compare(serviceId, Qt::CaseInsensitive) == 0) {
        const QString title = conversation->Title;
        if (!title.trimmed().isEmpty() && !IsUuid(title) && title.compare(conversationId, Qt::CaseInsensitive) != 0 &&
            title.compare(serviceId, Qt::CaseInsensitive) != 0)
            co_return title;
    }
    co_return conversationId;
}

} // namespace Quelvan::Client::Contacts
