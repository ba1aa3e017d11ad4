/*
 * Works out who may receive a story and converts distribution lists between the client's model and
 * the storage record. For My Story, conversations are filtered into candidates and then narrowed
 * by the list's allow or block mode; group and custom list members go through GroupRecipients
 * instead. The results are plain service id texts, which CreateSent can turn into the sync copy.
 * Nothing is kept between calls, and ids are compared with letter case folded throughout the
 * recipient filters. The privacy functions at the end decide when a My Story send must wait for
 * the user's first choice of audience.
 */
#include "client/core/stories/StorySend.h"

#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace Quelvan::Core::Util {
namespace {

using Models::Conversation;
using Models::StoryDistributionList;

bool blank(QStringView s)
{
    return TextScan::IsBlank(s);
}

// The key form for sets and hashes, where sameId cannot be used. Both sides of a lookup must go
// through it, or ids differing in letter case would miss each other.
QString foldKey(const QString &s)
{
    return s.toUpper();
}

bool sameId(const QString &a, const QString &b)
{
    return TextScan::EqualsOrdinalIgnoreCase(a, b);
}

// Appends s unless an id equal to it (letter case ignored) is already there.
void addUnique(QStringList &out, QSet<QString> &seen, const QString &s)
{
    // The folded key is used just for the lookup; the list receives the id as it was first
    // spelled. Use one seen set per output list, since an id already in the set is not appended.
    const QString key = foldKey(s);
    if (seen.contains(key))
        return;
    seen.insert(key);
    out.append(s);
}

// A missing service id becomes an empty text, so the callers can treat missing and blank alike.
QString serviceIdOf(const Conversation &c)
{
    return c.ServiceId.value_or(QString());
}

bool isGroupId(const QString &id)
{
    return GroupConversationIds::IsGroupConversationId(id);
}

} // namespace

std::optional<QString> StorySend::TryNormalizeText(const QString &text)
{
    // Trimming comes before the cut, so outer white space does not use up the limit: 705
    // characters of which 10 are leading spaces leave 695, and nothing is cut.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t.left(MaxTextChars);
}

bool StorySend::IsMediaContentType(const QString &contentType)
{
    // SVG has to be refused before the prefix test below, which would otherwise accept it as an
    // image.
    if (blank(contentType) || contentType.compare(QLatin1StringView("image/svg+xml"), Qt::CaseInsensitive) == 0)
        return false;
    if (TextScan::StartsWithAsciiIgnoreCase(contentType, u"image/"))
        return true;
    // Videos are matched by whole name, not by prefix, so "video/ogg" is refused while
    // "image/webp" passes through the prefix test above.
    for (const char *video : {"video/mp4", "video/quicktime", "video/webm"})
        if (contentType.compare(QLatin1StringView(video), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The second type carries "mp4" in its name but starts with "image/", so IsMediaContentType
// accepts it as an image.
bool StorySend::IsGif(const QString &contentType)
{
    return contentType.compare(QLatin1StringView("image/gif"), Qt::CaseInsensitive) == 0 ||
           contentType.compare(QLatin1StringView("image/gif+mp4"), Qt::CaseInsensitive) == 0;
}

bool StorySend::AreStoriesEnabled(bool storiesDisabled)
{
    return !storiesDisabled;
}

void StorySend::ThrowIfDisabled(bool storiesDisabled)
{
    if (storiesDisabled)
        throw Corvanti::InvalidOperationException(QStringLiteral("已关闭动态"));
}

std::optional<QString> StorySend::TryParseServiceId(const QString &text, QByteArrayView bytes)
{
    // A text that is not blank decides the result alone: if it fails to parse, the answer is none
    // and the bytes are not tried.
    if (!blank(text)) {
        const QString t = text.trimmed();
        // The prefix is taken off before the UUID is parsed and put back afterwards, so a PNI
        // comes out with the standard prefix spelling and a canonical UUID.
        const auto canonical = Corvanti::Uuid::TryCanonical(Corvanti::ServiceIds::WithoutPniPrefix(t));
        if (canonical && Corvanti::ServiceIds::HasPniPrefix(t))
            return QString::fromUtf16(Corvanti::ServiceIds::PniPrefix) + *canonical;
        return canonical;
    }
    // A kind byte other than PNI's is read as an ACI, not refused: only the UUID after it counts.
    if (bytes.size() == 17 && quint8(bytes[0]) != Corvanti::ServiceIds::PniKind)
        return Corvanti::ServiceIds::TryFromBinary(bytes.sliced(1));
    // This takes the 16-byte form and the 17-byte form with the PNI kind byte, which must stay in
    // place so that the id can be recognised as a PNI.
    return Corvanti::ServiceIds::TryFromBinary(bytes);
}

std::optional<QString> StorySend::TryParseListId(QByteArrayView bytes)
{
    const auto uuid = Corvanti::Uuid::TryFromBytes(bytes);
    return uuid ? std::optional<QString>(Corvanti::Uuid::ToText(*uuid)) : std::nullopt;
}

std::optional<QByteArray> StorySend::TryIdBytes(const QString &id)
{
    const auto uuid = Corvanti::Uuid::TryParse(id);
    return uuid ? std::optional<QByteArray>(Corvanti::Uuid::ToBytes(*uuid)) : std::nullopt;
}

// Passes the conversation's fields to the overload below, which holds the rules.
bool StorySend::IsMyStoryDestination(const Conversation &c, const QString &localAci)
{
    return IsMyStoryDestination(c.Id, serviceIdOf(c), c.IsGroup, c.IsBlocked, c.IsMessageRequest, localAci);
}

bool StorySend::IsMyStoryDestination(const QString &id, const QString &serviceId, bool isGroup, bool isBlocked,
                                     bool isMessageRequest, const QString &localAci)
{
    // The group flag alone is not enough: an id in group form, in either field, also rules the
    // conversation out.
    if (isGroup || isBlocked || isMessageRequest || isGroupId(id) || isGroupId(serviceId))
        return false;
    // The id stands in when there is no service id. Recipients repeats this choice, and the two
    // must agree so that the id checked here is the id that is sent to.
    const QString s = (blank(serviceId) ? id : serviceId).trimmed();
    if (s.isEmpty() || Corvanti::ServiceIds::HasPniPrefix(s))
        return false;
    const QString self = localAci.trimmed();
    // Both ids are compared with the local account, so a conversation with oneself is skipped even
    // when just its Id holds the local ACI. A blank local ACI turns the check off.
    if (!self.isEmpty() && (sameId(s, self) || sameId(id.trimmed(), self)))
        return false;
    // Last comes the form check, which drops ids such as phone numbers that are not UUID text.
    return Corvanti::Uuid::IsUuidText(s);
}

QStringList StorySend::Recipients(const QList<Conversation> &conversations, const QString &localAci)
{
    QStringList out;
    QSet<QString> seen;
    // Two conversations that resolve to the same service id yield one recipient, at the place of
    // the first.
    for (const Conversation &c : conversations)
        if (IsMyStoryDestination(c, localAci))
            addUnique(out, seen, (blank(serviceIdOf(c)) ? c.Id : serviceIdOf(c)).trimmed());
    return out;
}

bool StorySend::IsGroupStoryTarget(const Conversation &c)
{
    return IsGroupStoryTarget(c.Id, serviceIdOf(c), c.IsGroup, c.IsBlocked);
}

bool StorySend::IsGroupStoryTarget(const QString &id, const QString &serviceId, bool isGroup, bool isBlocked)
{
    if (isBlocked)
        return false;
    // Either the flag or a group-form id makes it a group, but that is not sufficient: one of the
    // two ids must also yield a master key below.
    if (!isGroup && !isGroupId(id) && !isGroupId(serviceId))
        return false;
    return GroupConversationIds::TryParseMasterKey(serviceId).has_value() ||
           GroupConversationIds::TryParseMasterKey(id).has_value();
}

// Collects the ids of blocked one-to-one conversations, in the form that GroupRecipients takes as
// blockedIds.
QStringList StorySend::BlockedDirectIds(const QList<Conversation> &conversations)
{
    QStringList out;
    QSet<QString> seen;
    for (const Conversation &c : conversations) {
        const QString sid = serviceIdOf(c).trimmed();
        const QString id = c.Id.trimmed();
        if (!c.IsBlocked || c.IsGroup || isGroupId(c.Id) || isGroupId(sid))
            continue;
        // Both ids are added, because a member list may name the person by either one. If a
        // conversation has service id S and Id T, the result holds S and T.
        if (!sid.isEmpty())
            addUnique(out, seen, sid);
        if (!id.isEmpty() && id != sid)
            addUnique(out, seen, id);
    }
    return out;
}

bool StorySend::IsActiveCustomList(const StoryDistributionList &list)
{
    // A blank id counts as My Story through IsMyStoryId, so a list without an id is not a custom
    // list. A deletion time of 0 or less means the list is live.
    return !IsMyStoryId(list.Id) && list.DeletedAtMs <= 0;
}

bool StorySend::ActiveMyStory(const std::optional<StoryDistributionList> &list)
{
    return list && IsMyStoryId(list->Id) && list->DeletedAtMs <= 0;
}

// The common filter for member lists. Self, group ids, PNIs, blocked ids and texts that are not
// UUIDs are dropped, and the rest are de-duplicated. For members X, the local ACI, x and Y with Y
// blocked, the result is X.
QStringList StorySend::GroupRecipients(const QStringList &members, const QString &localAci,
                                       const QStringList &blockedIds)
{
    // Blocked ids are trimmed and folded just like the members below, otherwise a stray space or
    // different letter case would let a blocked person through.
    QSet<QString> blocked;
    for (const QString &b : blockedIds)
        blocked.insert(foldKey(b.trimmed()));
    const QString self = localAci.trimmed();
    QStringList out;
    QSet<QString> seen;
    for (const QString &member : members) {
        if (blank(member))
            continue;
        const QString m = member.trimmed();
        if ((!self.isEmpty() && sameId(m, self)) || isGroupId(m) || Corvanti::ServiceIds::HasPniPrefix(m) ||
            blocked.contains(foldKey(m)) || !Corvanti::Uuid::IsUuidText(m))
            continue;
        addUnique(out, seen, m);
    }
    return out;
}

QStringList StorySend::RecipientsForList(const QStringList &members, const QString &localAci,
                                         const QStringList &blockedIds)
{
    return GroupRecipients(members, localAci, blockedIds);
}

// Combines the candidates with the My Story list. Given candidates A, B and C and a list of B, a
// block list yields A and C, and an allow list yields B. An empty block list yields the full set
// of candidates, while an empty allow list yields nobody.
QStringList StorySend::RecipientsForMyStory(const QList<Conversation> &conversations, const QString &localAci,
                                            const std::optional<StoryDistributionList> &myStory)
{
    const QStringList all = Recipients(conversations, localAci);
    // Without a live My Story list there is no restriction to apply, so the candidates are
    // returned unfiltered.
    if (!ActiveMyStory(myStory))
        return all;
    // An allow list is not checked against the candidates: a listed ACI with no conversation still
    // receives the story. That is why blocked ids are taken out here, as Recipients does not cover
    // this path.
    const QStringList listed = GroupRecipients(myStory->RecipientServiceIds, localAci, BlockedDirectIds(conversations));
    if (!myStory->IsBlockList)
        return listed;
    // For a block list the same filtered members become the set to hide, and the candidates keep
    // their order.
    QSet<QString> hidden;
    for (const QString &id : listed)
        hidden.insert(foldKey(id));
    QStringList out;
    for (const QString &id : all)
        if (!hidden.contains(foldKey(id)))
            out.append(id);
    return out;
}

rovoziservice::SyncMessage_Sent StorySend::CreateSent(const rovoziservice::StoryMessage &story, quint64 timestamp,
                                                      const QList<std::optional<QString>> &destinations,
                                                      const QString &distributionListId)
{
    rovoziservice::SyncMessage_Sent sent;
    sent.set_timestamp(timestamp);
    *sent.mutable_storymessage() = story;
    for (const auto &destination : destinations) {
        // A missing destination stops the whole build with an exception, so the caller gets no
        // partly filled message.
        if (!destination)
            throw Corvanti::ArgumentException(QStringLiteral("Value cannot be null."), QStringLiteral("destination"));
        auto *recipient = sent.add_storymessagerecipients();
        // Ids are written as passed, with no check or de-duplication here; pass the output of the
        // recipient functions above.
        recipient->set_destinationserviceid(destination->toStdString());
        // The reply permission is copied from the story to each recipient entry, so set it on the
        // story before calling this.
        recipient->set_isallowedtoreply(story.allowsreplies());
        // A blank list id leaves the field empty, as there is no distribution list to name.
        if (!blank(distributionListId))
            recipient->add_distributionlistids(distributionListId.toStdString());
    }
    return sent;
}

std::optional<QString> StorySend::TryNormalizeListName(const QString &name, bool required)
{
    // A blank name is an error just when a name is required; otherwise the result is an empty
    // name, which differs from none.
    if (blank(name))
        return required ? std::nullopt : std::optional<QString>(QStringLiteral(""));
    const QString n = name.trimmed().left(MaxListNameChars);
    if (required && n.isEmpty())
        return std::nullopt;
    return n;
}

QStringList StorySend::ParseMembers(const QString &text, const QString &localAci)
{
    if (blank(text))
        return {};
    static const QRegularExpression separators(QStringLiteral("[,;\\n\\r \\t]"));
    QStringList pieces;
    // White space is a separator too, so "a, b" has an empty piece between comma and space, which
    // is skipped.
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString p = piece.trimmed();
        if (p.isEmpty())
            continue;
        // A piece that does not parse is kept as typed and left for GroupRecipients to drop, so
        // bad input shortens the list and raises no error. PNIs parse here but are dropped there
        // as well.
        pieces.append(TryParseServiceId(p).value_or(p));
    }
    return GroupRecipients(pieces, localAci);
}

QString StorySend::FormatMembers(const QStringList &members)
{
    // ParseMembers splits on both the comma and the space, so this text can be edited and read
    // back.
    return members.join(QStringLiteral(", "));
}

StoryDistributionList StorySend::CreateCustom(const QString &name, const QStringList &members, bool allowsReplies)
{
    // The values fill the struct by position: id, name, members, deletion time, replies, block
    // list. Changing the order of the fields would silently swap the two flags at the end. A new
    // custom list is live and is an allow list.
    return StoryDistributionList{Corvanti::Uuid::ToText(QUuid::createUuid()), name, members, 0, allowsReplies, false};
}

// Keeps the id and the deletion time and empties the rest. Pass a time above 0, since
// IsActiveCustomList and ToStorageRecord treat 0 or less as not deleted.
StoryDistributionList StorySend::Tombstone(const QString &id, qint64 deletedAtMs)
{
    return StoryDistributionList{id, QStringLiteral(""), {}, deletedAtMs, false, false};
}

std::optional<rovoziservice::StoryDistributionListRecord> StorySend::ToStorageRecord(const StoryDistributionList &list)
{
    // An id that is not a UUID has no byte form, so such a list gives no record.
    const auto identifier = TryIdBytes(list.Id);
    if (!identifier)
        return std::nullopt;
    rovoziservice::StoryDistributionListRecord record;
    record.set_identifier(identifier->toStdString());
    // A deleted list is written without members or flags, whatever the model still holds. The test
    // above 0 also keeps a negative time from turning into a huge unsigned number.
    if (list.DeletedAtMs > 0) {
        record.set_name(std::string());
        record.set_deletedattimestamp(quint64(list.DeletedAtMs));
        return record;
    }
    record.set_name(list.Name.toStdString());
    record.set_deletedattimestamp(0);
    record.set_allowsreplies(list.AllowsReplies);
    record.set_isblocklist(list.IsBlockList);
    for (const QString &member : list.RecipientServiceIds) {
        const auto id = TryParseServiceId(member);
        // PNIs and unreadable members are left out, which leaves a plain UUID text for the byte
        // conversion below. The two recipient fields therefore grow together and hold the same ids
        // in the same order.
        if (!id || Corvanti::ServiceIds::HasPniPrefix(*id))
            continue;
        record.add_recipientserviceids(id->toStdString());
        record.add_recipientserviceidsbinary(TryIdBytes(*id)->toStdString());
    }
    return record;
}

// Reads a record back into the model; an identifier that is not a UUID yields none, while
// unreadable members are just skipped.
std::optional<StoryDistributionList> StorySend::TryFromStorage(const rovoziservice::StoryDistributionListRecord &record)
{
    const auto id = TryParseListId(QByteArrayView(record.identifier().data(), qsizetype(record.identifier().size())));
    if (!id)
        return std::nullopt;
    // Both recipient fields feed one de-duplicated list, so a record holding two people as text
    // and again as bytes yields two recipients. Text ids come first and set the order; ids found
    // just in the bytes follow.
    QStringList recipients;
    QSet<QString> seen;
    for (const std::string &text : record.recipientserviceids())
        if (const auto parsed = TryParseServiceId(QString::fromUtf8(text.data(), qsizetype(text.size()))))
            addUnique(recipients, seen, *parsed);
    for (const std::string &bytes : record.recipientserviceidsbinary())
        if (const auto parsed = TryParseServiceId(QString(), QByteArrayView(bytes.data(), qsizetype(bytes.size()))))
            addUnique(recipients, seen, *parsed);
    return StoryDistributionList{*id,
                                 QString::fromUtf8(record.name().data(), qsizetype(record.name().size())).trimmed(),
                                 recipients,
                                 qint64(record.deletedattimestamp()),
                                 record.allowsreplies(),
                                 record.isblocklist()};
}

bool StorySend::StorageRecordsEqual(const rovoziservice::StoryDistributionListRecord *left,
                                    const rovoziservice::StoryDistributionListRecord *right)
{
    // Two null records are equal, and a null one differs from a present one.
    if (!left || !right)
        return !left && !right;
    // The equal recipient count checked here is what lets the loops below compare in one
    // direction: if each right id uses up a left one, none can remain.
    if (left->deletedattimestamp() != right->deletedattimestamp() || left->allowsreplies() != right->allowsreplies() ||
        left->isblocklist() != right->isblocklist() || left->name() != right->name() ||
        left->identifier() != right->identifier() ||
        left->recipientserviceids_size() != right->recipientserviceids_size())
        return false;
    // Recipients as multisets, letter case ignored.
    QHash<QString, int> counts;
    for (const std::string &id : left->recipientserviceids())
        ++counts[foldKey(QString::fromUtf8(id.data(), qsizetype(id.size())))];
    for (const std::string &id : right->recipientserviceids()) {
        auto it = counts.find(foldKey(QString::fromUtf8(id.data(), qsizetype(id.size()))));
        // A used-up count means the right side repeats an id more often than the left. For A, A, B
        // against A, B, B the second B finds 0 and the records differ.
        if (it == counts.end() || it.value() == 0)
            return false;
        --it.value();
    }
    return true;
}

bool StorySend::HidesInboundStory(const Conversation &conversation, const QString &storyConversationId)
{
    // Hiding needs both the flag and a story id; without either the story stays visible.
    if (!conversation.HideStory || blank(storyConversationId))
        return false;
    const QString story = storyConversationId.trimmed();
    const QString sid = serviceIdOf(conversation);
    // The story may name the conversation by its Id or by its service id, so a match on one of
    // them is enough.
    return sameId(story, conversation.Id) || (!blank(sid) && sameId(story, sid));
}

bool StoryPrivacyWire::NeedsFirstPost(bool hasSetMyStoryPrivacy)
{
    return !hasSetMyStoryPrivacy;
}

bool StoryPrivacyWire::IsMyStorySend(const QString &groupConversationId, const QString &distributionListId)
{
    // A group id takes priority over the list id. With neither given, the send counts as My Story,
    // because IsMyStoryId accepts a blank id.
    return blank(groupConversationId) && StorySend::IsMyStoryId(distributionListId);
}

bool StoryPrivacyWire::ShouldGateSend(bool hasSetMyStoryPrivacy, const QString &groupConversationId,
                                      const QString &distributionListId)
{
    // Group stories and custom lists pass without the first privacy choice; just My Story waits
    // for it.
    return NeedsFirstPost(hasSetMyStoryPrivacy) && IsMyStorySend(groupConversationId, distributionListId);
}

StoryPrivacyWire::StoryPrivacyMode StoryPrivacyWire::Mode(bool isBlockList, int memberCount)
{
    // The member count matters for a block list alone. With 0 members a block list hides nobody
    // and reads as AllConnections, whereas an allow list of 0 stays OnlyShareWith.
    if (!isBlockList)
        return StoryPrivacyMode::OnlyShareWith;
    return memberCount > 0 ? StoryPrivacyMode::HideFrom : StoryPrivacyMode::AllConnections;
}

QString StoryPrivacyWire::Label(StoryPrivacyMode mode)
{
    switch (mode) {
    case StoryPrivacyMode::AllConnections:
        return QStringLiteral("所有 Rovozi 联系人");
    case StoryPrivacyMode::HideFrom:
        return QStringLiteral("除这些人外");
    case StoryPrivacyMode::OnlyShareWith:
        return QStringLiteral("仅分享给这些人");
    }
    // Reached just for a number outside the enum, such as one cast from a stored value.
    return QStringLiteral("");
}

QString StoryPrivacyWire::Label(bool isBlockList, int memberCount)
{
    return Label(Mode(isBlockList, memberCount));
}

} // namespace Quelvan::Core::Util
