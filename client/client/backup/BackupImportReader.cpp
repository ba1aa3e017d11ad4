#include "client/client/backup/BackupImportReader.h"

#include "client/client/backup/BackupSupport.h"

#include "client/core/conversations/ConversationTexts.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/text/TextScan.h"
#include "client/librovozi/net/CdsiNative.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include <climits>
#include <limits>

namespace Quelvan::LibRovozi::BackupImport {

namespace pb = rovozi::backup;
namespace TextScan = Core::Util::TextScan;
namespace ContactShare = Core::Util::ContactShare;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageMention;
using Core::Models::MessageReaction;
using Core::Models::MessageStatus;
using Core::Models::MessageTextStyle;
using Core::Models::MessageTextStyleKind;

namespace {

constexpr quint32 VoiceMessageFlag = 1;
constexpr quint32 GifFlag = 8;
constexpr qint32 DefaultMediaTierCdn = 3;

QString text(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QByteArray bytes(const std::string &raw)
{
    return QByteArray(raw.data(), qsizetype(raw.size()));
}

// Backup times are unsigned; the store's are signed.
qint64 toMs(quint64 value)
{
    return value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(value);
}

qint64 addMs(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

qint32 toInt32(quint64 value)
{
    return value > quint64(INT_MAX) ? INT_MAX : qint32(value);
}

std::optional<QString> ContactNickname(const pb::Contact &c)
{
    return ContactShare::JoinName(text(c.nickname().given()), text(c.nickname().family()), QString());
}

std::optional<QString> ContactProfileName(const pb::Contact &c)
{
    return ContactShare::JoinName(text(c.profilegivenname()), text(c.profilefamilyname()), QString());
}

std::optional<QString> FormatE164(const pb::Contact &c)
{
    if (!c.has_e164() || c.e164() == 0)
        return std::nullopt;
    return Native::CdsiNative::FormatE164(c.e164());
}

std::optional<QByteArray> ProfileKeyBytes(const pb::Contact &c)
{
    if (c.profilekey().size() != 32)
        return std::nullopt;
    return bytes(c.profilekey());
}

std::optional<QString> ContactAci(const pb::Contact &c)
{
    return BackupSupport::GuidFrom16(QByteArrayView(c.aci().data(), qsizetype(c.aci().size())));
}

quint32 serviceFlags(pb::MessageAttachment::Flag flag)
{
    switch (flag) {
    case pb::MessageAttachment::VOICE_MESSAGE:
        return VoiceMessageFlag;
    case pb::MessageAttachment::GIF:
        return GifFlag;
    default:
        return 0;
    }
}

std::optional<QString> optionalText(bool present, const std::string &value)
{
    return present ? std::optional<QString>(text(value)) : std::nullopt;
}

std::optional<rovoziservice::AttachmentPointer> ToTransitPointer(const pb::MessageAttachment &attachment)
{
    if (!attachment.has_pointer() || !attachment.pointer().has_locatorinfo())
        return std::nullopt;
    const pb::FilePointer &file = attachment.pointer();
    const auto &locator = file.locatorinfo();
    if (TextScan::IsBlank(text(locator.transitcdnkey())) || locator.key().size() != 64)
        return std::nullopt;
    rovoziservice::AttachmentPointer pointer;
    pointer.set_cdnkey(locator.transitcdnkey());
    pointer.set_key(locator.key());
    if (locator.has_transitcdnnumber())
        pointer.set_cdnnumber(locator.transitcdnnumber());
    if (locator.size() != 0)
        pointer.set_size(locator.size());
    if (file.has_contenttype())
        pointer.set_contenttype(file.contenttype());
    if (file.has_filename())
        pointer.set_filename(file.filename());
    pointer.set_flags(serviceFlags(attachment.flag()));
    return pointer;
}

std::optional<BackupMediaAttachment> ToMediaAttachment(const pb::MessageAttachment &attachment)
{
    if (!attachment.has_pointer() || !attachment.pointer().has_locatorinfo())
        return std::nullopt;
    const pb::FilePointer &file = attachment.pointer();
    const auto &locator = file.locatorinfo();
    if (locator.key().size() != 64)
        return std::nullopt;
    QString mediaName = text(locator.medianame()).trimmed();
    if (mediaName.isEmpty() && !locator.plaintexthash().empty())
        mediaName = BackupSupport::Hex(
            QByteArrayView(locator.plaintexthash().data(), qsizetype(locator.plaintexthash().size())));
    if (mediaName.isEmpty())
        return std::nullopt;
    BackupMediaAttachment media;
    media.MediaName = mediaName;
    media.MediaTierCdnNumber =
        locator.has_mediatiercdnnumber() ? toInt32(locator.mediatiercdnnumber()) : DefaultMediaTierCdn;
    media.Key = bytes(locator.key());
    media.Size = locator.size();
    media.ContentType = optionalText(file.has_contenttype(), file.contenttype());
    media.FileName = optionalText(file.has_filename(), file.filename());
    media.Flags = serviceFlags(attachment.flag());
    return media;
}

QList<MessageMention> ParseMentions(const pb::Text &t)
{
    QList<MessageMention> out;
    for (const pb::BodyRange &range : t.bodyranges()) {
        if (range.associatedValue_case() != pb::BodyRange::kMentionAci || range.length() == 0 ||
            range.start() > quint32(INT_MAX) || range.length() > quint32(INT_MAX))
            continue;
        const auto aci =
            BackupSupport::GuidFrom16(QByteArrayView(range.mentionaci().data(), qsizetype(range.mentionaci().size())));
        if (aci)
            out << MessageMention{qint32(range.start()), qint32(range.length()), *aci};
    }
    return out;
}

QList<MessageTextStyle> ParseStyles(const pb::Text &t)
{
    QList<MessageTextStyle> out;
    for (const pb::BodyRange &range : t.bodyranges()) {
        if (range.associatedValue_case() != pb::BodyRange::kStyle || range.length() == 0 ||
            range.start() > quint32(INT_MAX) || range.length() > quint32(INT_MAX))
            continue;
        const int style = int(range.style());
        if (style >= 1 && style <= 5)
            out << MessageTextStyle{qint32(range.start()), qint32(range.length()), MessageTextStyleKind(style)};
    }
    return out;
}

std::optional<Core::Models::LinkPreview> ToLinkPreview(const pb::StandardMessage &message)
{
    if (message.linkpreview_size() == 0)
        return std::nullopt;
    const pb::LinkPreview &p = message.linkpreview(0);
    const QString url = text(p.url());
    if (TextScan::IsBlank(url))
        return std::nullopt;
    return Core::Models::LinkPreview{url, optionalText(p.has_title(), p.title()),
                                     optionalText(p.has_description(), p.description()), std::nullopt};
}

std::optional<Core::Models::SharedContactInfo> ToSharedContact(const pb::ContactAttachment &contact)
{
    const auto &name = contact.name();
    const std::optional<QString> display =
        ContactShare::JoinName(text(name.givenname()), text(name.familyname()), text(name.nickname()));
    QString number;
    if (contact.number_size() > 0) {
        const QString first = text(contact.number(0).value()).trimmed();
        if (!first.isEmpty())
            number = first;
    }
    if (!display && number.isEmpty())
        return std::nullopt;
    return Core::Models::SharedContactInfo{display.value_or(number), number, std::nullopt};
}

// The latest time of the item and its revisions, when it has revisions; never 0.
std::optional<qint64> EditedAt(const pb::ChatItem &item)
{
    if (item.revisions_size() == 0)
        return std::nullopt;
    quint64 latest = item.datesent();
    for (const pb::ChatItem &revision : item.revisions())
        latest = std::max<quint64>(latest, revision.datesent());
    return latest == 0 ? 1 : toMs(latest);
}

qint64 ReceivedAt(const pb::ChatItem &item)
{
    if (item.has_incoming() && item.incoming().datereceived() != 0)
        return toMs(item.incoming().datereceived());
    if (item.has_outgoing() && item.outgoing().datereceived() != 0)
        return toMs(item.outgoing().datereceived());
    return toMs(item.datesent());
}

} // namespace

ImportReader::ImportReader(const Recipients &recipients, QString localAci)
    : m_recipients(recipients), m_localAci(std::move(localAci))
{
    for (const quint64 id : recipients.Order) {
        const pb::Recipient &r = recipients.ById.at(id);
        if (!r.has_contact())
            continue;
        if (const auto aci = ContactAci(r.contact())) {
            const QString key = BackupSupport::CaseKey(*aci);
            if (!m_contactByAci.contains(key))
                m_contactByAci.insert(key, &r.contact());
        }
    }
}

QString ImportReader::MessageId(const pb::ChatItem &item)
{
    return QStringLiteral("backup:%1:%2:%3").arg(item.chatid()).arg(item.datesent()).arg(item.authorid());
}

std::optional<Conversation> ImportReader::ToConversation(const pb::Recipient &recipient, const pb::Chat &chat) const
{
    Conversation c;
    c.LastMessageAtMs = 1;
    c.IsArchived = chat.archived();
    c.IsMarkedUnread = chat.markedunread();
    if (recipient.has_contact()) {
        const pb::Contact &contact = recipient.contact();
        const auto aci = ContactAci(contact);
        if (!aci)
            return std::nullopt;
        c.Id = *aci;
        c.ServiceId = *aci;
        c.Title =
            ContactNickname(contact).value_or(ContactProfileName(contact).value_or(FormatE164(contact).value_or(*aci)));
        return c;
    }
    if (recipient.has_group()) {
        const std::string &key = recipient.group().masterkey();
        if (key.size() != 32)
            return std::nullopt;
        const QByteArrayView masterKey(key.data(), qsizetype(key.size()));
        c.Id = Native::GroupV2Native::FromMasterKey(masterKey);
        c.ServiceId = Native::GroupV2Native::MasterKeyServiceId(masterKey);
        const auto &snapshot = recipient.group().snapshot();
        const QString title = snapshot.title().content_case() == pb::Group::GroupAttributeBlob::kTitle
                                  ? text(snapshot.title().title())
                                  : QString();
        c.Title = TextScan::IsBlank(title) ? QStringLiteral("群组") : title;
        c.IsGroup = true;
        return c;
    }
    if (recipient.has_self()) {
        c.Id = m_localAci;
        c.ServiceId = m_localAci;
        c.Title = QStringLiteral("Note to Self");
        return c;
    }
    return std::nullopt;
}

std::optional<ContactFields> ImportReader::ToContactFields(const pb::Recipient &recipient) const
{
    if (!recipient.has_contact())
        return std::nullopt;
    const pb::Contact &contact = recipient.contact();
    const auto aci = ContactAci(contact);
    if (!aci)
        return std::nullopt;
    ContactFields fields;
    fields.Aci = *aci;
    fields.Nickname = ContactNickname(contact);
    if (const QString note = text(contact.note()); !TextScan::IsBlank(note))
        fields.Note = note;
    if (const QString username = text(contact.username()); !TextScan::IsBlank(username))
        fields.Username = username;
    const auto number = FormatE164(contact);
    const auto profileName = ContactProfileName(contact);
    const auto profileKey = ProfileKeyBytes(contact);
    if (number || profileName || profileKey) {
        Storage::ContactRecord row;
        row.ServiceId = *aci;
        row.Number = number;
        row.ProfileName = profileName;
        row.ProfileKey = profileKey;
        fields.Row = row;
    }
    fields.Blocked = contact.blocked();
    fields.Hidden =
        contact.visibility() == pb::Contact::HIDDEN || contact.visibility() == pb::Contact::HIDDEN_MESSAGE_REQUEST;
    fields.MessageRequest = contact.visibility() == pb::Contact::HIDDEN_MESSAGE_REQUEST;
    if (!TextScan::EqualsOrdinalIgnoreCase(*aci, m_localAci) && contact.has_identitykey() &&
        (contact.identitykey().size() == 32 || contact.identitykey().size() == 33)) {
        fields.IdentityKey = bytes(contact.identitykey());
        fields.Verified = contact.identitystate() == pb::Contact::VERIFIED;
    }
    return fields;
}

std::optional<GroupFields> ImportReader::ToGroupFields(const pb::Recipient &recipient) const
{
    if (!recipient.has_group() || !recipient.group().has_snapshot())
        return std::nullopt;
    const auto &snapshot = recipient.group().snapshot();
    GroupFields fields;
    if (snapshot.description().content_case() == pb::Group::GroupAttributeBlob::kDescriptionText)
        if (const QString d = text(snapshot.description().descriptiontext()); !TextScan::IsBlank(d))
            fields.Description = d;
    if (snapshot.has_accesscontrol() &&
        (snapshot.accesscontrol().attributes() != 0 || snapshot.accesscontrol().members() != 0))
        fields.Access = Storage::GroupAccessControl{qint32(snapshot.accesscontrol().attributes()),
                                                    qint32(snapshot.accesscontrol().members())};
    for (const auto &member : snapshot.members()) {
        const auto id =
            BackupSupport::GuidFrom16(QByteArrayView(member.userid().data(), qsizetype(member.userid().size())));
        if (id)
            fields.Members << Storage::GroupMemberRow{*id, member.role() == pb::Group::Member::ADMINISTRATOR};
    }
    fields.Revision = snapshot.version();
    return fields;
}

std::optional<QString> ImportReader::RecipientAci(quint64 recipientId) const
{
    const auto found = m_recipients.ById.find(recipientId);
    if (found == m_recipients.ById.end())
        return std::nullopt;
    if (found->second.has_contact())
        return ContactAci(found->second.contact());
    if (found->second.has_self())
        return m_localAci;
    return std::nullopt;
}

std::optional<QString> ImportReader::SenderId(const pb::ChatItem &item) const
{
    if (item.has_outgoing())
        return m_localAci;
    return RecipientAci(item.authorid());
}

QString ImportReader::MentionName(const QString &aci) const
{
    if (TextScan::EqualsOrdinalIgnoreCase(aci, m_localAci))
        return QStringLiteral("你");
    const QString shortId = aci.left(8);
    const auto found = m_contactByAci.constFind(BackupSupport::CaseKey(aci));
    if (found == m_contactByAci.cend())
        return shortId;
    const pb::Contact &contact = **found;
    if (auto nickname = ContactNickname(contact))
        return *nickname;
    return ContactProfileName(contact).value_or(shortId);
}

std::optional<Core::Models::MessageQuote> ImportReader::ToQuote(const pb::StandardMessage &message) const
{
    if (!message.has_quote())
        return std::nullopt;
    const pb::Quote &quote = message.quote();
    QString contentType, fileName;
    if (quote.attachments_size() > 0) {
        contentType = text(quote.attachments(0).contenttype());
        fileName = text(quote.attachments(0).filename());
    }
    return Core::Util::QuoteShare::FromParts(RecipientAci(quote.authorid()).value_or(QString()),
                                             toMs(quote.targetsenttimestamp()), text(quote.text().body()), contentType,
                                             fileName, QString());
}

QList<MessageReaction>
ImportReader::ToReactions(const google::protobuf::RepeatedPtrField<pb::Reaction> &reactions) const
{
    QList<MessageReaction> out;
    for (const pb::Reaction &reaction : reactions) {
        const QString emoji = text(reaction.emoji());
        if (TextScan::IsBlank(emoji))
            continue;
        const auto author = RecipientAci(reaction.authorid());
        if (author && !TextScan::IsBlank(*author))
            out << MessageReaction{emoji, *author, false};
    }
    return out;
}

QString ImportReader::Preview(const QString &body, const QList<rovoziservice::AttachmentPointer> &transit,
                              const QList<BackupMediaAttachment> &media, const QList<MessageMention> &mentions,
                              const QList<MessageTextStyle> &styles) const
{
    if (!TextScan::IsBlank(body))
        return Core::Util::ConversationPreview::FromWire(body, mentions, styles,
                                                         [this](const QString &aci) { return MentionName(aci); });
    if (transit.isEmpty() && media.isEmpty())
        return QStringLiteral("[消息]");
    quint32 flags = 0;
    QString contentType, fileName;
    if (!transit.isEmpty()) {
        flags = transit.first().flags();
        contentType = text(transit.first().contenttype());
        fileName = text(transit.first().filename());
    } else {
        flags = media.first().Flags;
        contentType = media.first().ContentType.value_or(QString());
        fileName = media.first().FileName.value_or(QString());
    }
    if (flags & VoiceMessageFlag)
        return QStringLiteral("[语音]");
    if (flags & GifFlag)
        return QStringLiteral("[GIF]");
    const auto named = [&](const QString &label) {
        return TextScan::IsBlank(fileName) ? label : label + u' ' + fileName;
    };
    if (contentType.size() >= 6) {
        if (TextScan::StartsWithAsciiIgnoreCase(contentType, u"image/"))
            return named(QStringLiteral("[图片]"));
        if (TextScan::StartsWithAsciiIgnoreCase(contentType, u"video/"))
            return QStringLiteral("[视频]");
        if (TextScan::StartsWithAsciiIgnoreCase(contentType, u"audio/"))
            return QStringLiteral("[音频]");
    }
    return named(QStringLiteral("[文件]"));
}

std::optional<ParsedMessage> ImportReader::ToMessage(const pb::ChatItem &item, const QString &conversationId) const
{
    ParsedMessage parsed;
    ChatMessage &m = parsed.Message;
    m.Id = MessageId(item);
    m.ConversationId = conversationId;
    m.SenderServiceId = SenderId(item).value_or(QString());
    m.SentAtMs = toMs(item.datesent());
    m.ReceivedAtMs = ReceivedAt(item);
    m.IsOutgoing = item.has_outgoing();
    const MessageStatus sentOrDelivered = m.IsOutgoing ? MessageStatus::Sent : MessageStatus::Delivered;
    const bool sealed = item.has_incoming() && item.incoming().sealedsender();

    switch (item.item_case()) {
    case pb::ChatItem::kRemoteDeletedMessage:
        m.Status = MessageStatus::Delivered;
        m.IsDeleted = true;
        parsed.Preview = QStringLiteral("[已删除]");
        return parsed;
    case pb::ChatItem::kContactMessage: {
        const auto contact = ToSharedContact(item.contactmessage().contact());
        if (!contact)
            return std::nullopt;
        m.Status = sentOrDelivered;
        m.EditedAtMs = EditedAt(item);
        m.SharedContact = contact;
        m.IsSealedSender = sealed;
        m.Reactions = ToReactions(item.contactmessage().reactions());
        parsed.Preview = ContactShare::FormatPreview(*contact);
        return parsed;
    }
    case pb::ChatItem::kStandardMessage:
        break;
    default:
        return std::nullopt;
    }

    const pb::StandardMessage &message = item.standardmessage();
    const QString body = text(message.text().body());
    for (const pb::MessageAttachment &attachment : message.attachments()) {
        if (auto pointer = ToTransitPointer(attachment))
            parsed.Transit << std::move(*pointer);
        if (auto media = ToMediaAttachment(attachment))
            parsed.Media << std::move(*media);
    }
    if (body.isEmpty() && parsed.Transit.isEmpty() && parsed.Media.isEmpty())
        return std::nullopt;
    if (!body.isEmpty())
        m.Body = body;
    m.Status = sentOrDelivered;
    if (item.has_expiresinms() && item.expiresinms() != 0) {
        m.ExpireTimerSeconds = toInt32(item.expiresinms() / 1000);
        // A received message not yet read has not started its timer: it starts when it is first read.
        const bool waitsForRead = !m.IsOutgoing && !item.incoming().read();
        if (item.has_expirestartdate() || !waitsForRead) {
            const qint64 start = toMs(item.has_expirestartdate() ? item.expirestartdate() : item.datesent());
            m.ExpiresAtMs = addMs(start, toMs(item.expiresinms()));
        }
    }
    m.Mentions = ParseMentions(message.text());
    m.TextStyles = ParseStyles(message.text());
    m.Quote = ToQuote(message);
    m.LinkPreview = ToLinkPreview(message);
    m.EditedAtMs = EditedAt(item);
    m.IsSealedSender = sealed;
    m.Reactions = ToReactions(message.reactions());
    parsed.Preview = Preview(body, parsed.Transit, parsed.Media, m.Mentions, m.TextStyles);
    return parsed;
}

} // namespace Quelvan::LibRovozi::BackupImport
