#include "client/client/backup/MessageBackupExporter.h"

#include "client/client/backup/BackupSupport.h"

#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/identity/AciBytes.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"
#include "common/Tasks.h"

#include <QDateTime>
#include <QHash>

#include <string>

namespace Quelvan::LibRovozi {

namespace pb = rovozi::backup;
namespace TextScan = Core::Util::TextScan;
namespace GroupIds = Core::Util::GroupConversationIds;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Storage::ContactRecord;
using Storage::GroupAccessControl;
using Storage::GroupMemberRow;

namespace {

constexpr quint64 SelfId = 1;
const QString DefaultGroupTitle = QStringLiteral("群组");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool sameId(QStringView a, QStringView b)
{
    return TextScan::EqualsOrdinalIgnoreCase(a, b);
}

bool isGroup(const Conversation &c)
{
    return c.IsGroup || GroupIds::IsGroupConversationId(c.Id);
}

std::optional<QByteArray> tryUuidBytes(const QString &aci)
{
    try {
        return Core::Util::AciBytes::ToUuidBytes(aci);
    } catch (const Corvanti::ArgumentException &) {
        return std::nullopt;
    }
}

qint64 notNegative(qint64 v)
{
    return v < 0 ? 0 : v;
}

// What the store keeps of a group beside its conversation row.
struct GroupData {
    std::optional<QString> Description;
    QList<GroupMemberRow> Members;
    quint32 Revision = 0;
    std::optional<GroupAccessControl> Access;
};

struct ContactIdentity {
    QByteArray Key;
    bool Verified = false;
};

// The working state of one export: the frames so far and the ids given out.
class ExportState {
public:
    ExportState(QString localAci, const BackupExportAttachments *attachments)
        : m_localAci(std::move(localAci)), m_attachments(attachments)
    {}

    void SetContacts(const QList<ContactRecord> &rows)
    {
        for (const ContactRecord &row : rows) {
            if (TextScan::IsBlank(row.ServiceId))
                continue;
            const QString key = BackupSupport::CaseKey(row.ServiceId);
            if (!m_contacts.contains(key))
                m_contacts.insert(key, row);
        }
    }

    void SetIdentity(const QString &aci, ContactIdentity identity)
    {
        m_identities.insert(BackupSupport::CaseKey(aci), std::move(identity));
    }

    void AddSelf()
    {
        m_nextRecipient = SelfId + 1;
        pb::Frame frame;
        auto *recipient = frame.mutable_recipient();
        recipient->set_id(SelfId);
        recipient->mutable_self();
        m_recipientByAci.insert(BackupSupport::CaseKey(m_localAci), SelfId);
        push(std::move(frame));
    }

    std::optional<quint64> TryAddChatRecipient(const Conversation &c, const GroupData &group)
    {
        if (sameId(c.Id, m_localAci) || (c.ServiceId && sameId(*c.ServiceId, m_localAci)))
            return SelfId;
        if (!isGroup(c)) {
            const QString peer = c.ServiceId.value_or(c.Id);
            if (Corvanti::ServiceIds::HasPniPrefix(peer))
                return std::nullopt;
            const auto id = TryEnsureContact(peer, c.Title);
            if (!id)
                return std::nullopt;
            ApplyContactPrivacy(*id, c);
            ApplyContactIdentity(*id, peer);
            return id;
        }

        std::optional<QByteArray> masterKey = c.ServiceId ? GroupIds::TryParseMasterKey(*c.ServiceId) : std::nullopt;
        if (!masterKey)
            masterKey = GroupIds::TryParseMasterKey(c.Id);
        if (!masterKey)
            return std::nullopt;
        const quint64 id = m_nextRecipient++;
        pb::Frame frame;
        auto *recipient = frame.mutable_recipient();
        recipient->set_id(id);
        auto *g = recipient->mutable_group();
        g->set_masterkey(masterKey->constData(), size_t(masterKey->size()));

        const bool titleUsable = !TextScan::IsBlank(c.Title) && c.Title != DefaultGroupTitle;
        const bool hasDescription = group.Description && !TextScan::IsBlank(*group.Description);
        if (titleUsable || hasDescription || !group.Members.isEmpty() || group.Access) {
            auto *snapshot = g->mutable_snapshot();
            if (titleUsable)
                snapshot->mutable_title()->set_title(utf8(c.Title));
            if (hasDescription)
                snapshot->mutable_description()->set_descriptiontext(utf8(*group.Description));
            if (group.Access) {
                auto *access = snapshot->mutable_accesscontrol();
                access->set_attributes(pb::Group::AccessControl::AccessRequired(group.Access->AttributesAccess));
                access->set_members(pb::Group::AccessControl::AccessRequired(group.Access->MembersAccess));
            }
            if (group.Revision != 0)
                snapshot->set_version(group.Revision);
            for (const GroupMemberRow &row : group.Members) {
                const auto uuid = Corvanti::Uuid::TryParse(row.ServiceId);
                if (!uuid)
                    continue;
                const QByteArray bytes = Corvanti::Uuid::ToBytes(*uuid);
                auto *member = snapshot->add_members();
                member->set_userid(bytes.constData(), size_t(bytes.size()));
                member->set_role(row.IsAdministrator ? pb::Group::Member::ADMINISTRATOR : pb::Group::Member::DEFAULT);
            }
        }
        push(std::move(frame));
        return id;
    }

    // The chat frame; its id.
    quint64 AddChat(const Conversation &c, quint64 recipientId)
    {
        const quint64 id = m_nextChat++;
        pb::Frame frame;
        auto *chat = frame.mutable_chat();
        chat->set_id(id);
        chat->set_recipientid(recipientId);
        chat->set_archived(c.IsArchived);
        chat->set_markedunread(c.IsMarkedUnread);
        // The store numbers its pins from 0 in pin order and the conversations come in that order:
        // the file gets 1, 2, 3... so that no two pins tie.
        if (c.IsPinned)
            chat->set_pinnedorder(++m_pinsWritten);
        if (c.ExpireTimerSeconds > 0)
            chat->set_expirationtimerms(quint64(c.ExpireTimerSeconds) * 1000);
        if (c.MutedUntilMs > 0)
            chat->set_muteuntilms(quint64(c.MutedUntilMs));
        push(std::move(frame));
        return id;
    }

    void AddMessage(quint64 chatId, const ChatMessage &m)
    {
        if (m.Poll || m.IsViewOnce)
            return;
        quint64 authorId = SelfId;
        if (!m.IsOutgoing) {
            const auto author = TryEnsureContact(m.SenderServiceId, QString());
            if (!author)
                return;
            authorId = *author;
        }

        pb::Frame frame;
        auto *item = frame.mutable_chatitem();
        BaseItem(*item, chatId, authorId, m);
        if (m.IsDeleted) {
            item->mutable_remotedeletedmessage();
        } else if (m.SharedContact) {
            auto *message = item->mutable_contactmessage();
            ToContactAttachment(*message->mutable_contact(), *m.SharedContact);
            AddReactions(*message->mutable_reactions(), m.Reactions);
            AddEditedRevision(*item, m);
        } else {
            const QList<BackupExportAttachment> *exported = nullptr;
            if (m_attachments) {
                const auto found = m_attachments->constFind(m.Id);
                if (found != m_attachments->cend() && !found->isEmpty())
                    exported = &*found;
            }
            if (m.Body.isEmpty() && !exported)
                return;
            auto *message = item->mutable_standardmessage();
            if (!m.Body.isEmpty())
                ToText(*message->mutable_text(), m.Body, m.Mentions, m.TextStyles);
            if (m.Quote)
                if (auto quote = ToQuote(*m.Quote))
                    *message->mutable_quote() = std::move(*quote);
            AddReactions(*message->mutable_reactions(), m.Reactions);
            AddLinkPreview(*message, m.LinkPreview);
            if (exported)
                for (const BackupExportAttachment &a : *exported)
                    ToAttachment(*message->add_attachments(), a);
            AddEditedRevision(*item, m);
        }
        push(std::move(frame));
        ++m_exported;
    }

    BackupExportResult Finish(const QByteArray &mediaRootBackupKey)
    {
        BackupExportResult result;
        result.Info.set_version(1);
        result.Info.set_backuptimems(quint64(QDateTime::currentMSecsSinceEpoch()));
        result.Info.set_mediarootbackupkey(mediaRootBackupKey.constData(), size_t(mediaRootBackupKey.size()));
        result.Frames = std::move(m_frames);
        result.ExportedCount = m_exported;
        return result;
    }

private:
    void push(pb::Frame frame)
    {
        if (frame.has_recipient())
            m_recipientFrame.insert(frame.recipient().id(), m_frames.size());
        m_frames.push_back(std::move(frame));
    }

    pb::Contact *contactOf(quint64 recipientId)
    {
        const auto found = m_recipientFrame.constFind(recipientId);
        if (found == m_recipientFrame.cend())
            return nullptr;
        auto *recipient = m_frames[*found].mutable_recipient();
        return recipient->has_contact() ? recipient->mutable_contact() : nullptr;
    }

    // The recipient id of a contact, its frame added at first use.
    std::optional<quint64> TryEnsureContact(const QString &aci, const QString &title)
    {
        if (TextScan::IsBlank(aci) || Corvanti::ServiceIds::HasPniPrefix(aci))
            return std::nullopt;
        const QString key = BackupSupport::CaseKey(aci);
        if (const auto known = m_recipientByAci.constFind(key); known != m_recipientByAci.cend())
            return *known;
        const auto bytes = tryUuidBytes(aci);
        if (!bytes)
            return std::nullopt;
        const quint64 id = m_nextRecipient++;
        m_recipientByAci.insert(key, id);

        pb::Frame frame;
        auto *recipient = frame.mutable_recipient();
        recipient->set_id(id);
        auto *contact = recipient->mutable_contact();
        contact->set_aci(bytes->constData(), size_t(bytes->size()));
        contact->set_note(std::string());
        if (const auto row = m_contacts.constFind(key); row != m_contacts.cend()) {
            const QString profileName = row->ProfileName.value_or(QString());
            if (!TextScan::IsBlank(profileName) && !Corvanti::Uuid::IsUuidText(profileName))
                contact->set_profilegivenname(utf8(profileName));
            else if (!TextScan::IsBlank(title) && title != row->Nickname.value_or(QString()) &&
                     !Corvanti::Uuid::IsUuidText(title))
                contact->set_profilegivenname(utf8(title));
            if (row->Nickname && !TextScan::IsBlank(*row->Nickname)) {
                const auto [given, family] = Core::Util::ContactShare::SplitName(*row->Nickname);
                auto *nickname = contact->mutable_nickname();
                nickname->set_given(utf8(given));
                nickname->set_family(utf8(family));
            }
            if (row->Note && !TextScan::IsBlank(*row->Note))
                contact->set_note(utf8(*row->Note));
            if (row->Username && !TextScan::IsBlank(*row->Username))
                contact->set_username(utf8(*row->Username));
            if (row->Number)
                if (const auto e164 = BackupSupport::TryParseE164(*row->Number))
                    contact->set_e164(*e164);
            if (row->ProfileKey && row->ProfileKey->size() == 32)
                contact->set_profilekey(row->ProfileKey->constData(), size_t(row->ProfileKey->size()));
        }
        push(std::move(frame));
        return id;
    }

    void ApplyContactPrivacy(quint64 recipientId, const Conversation &c)
    {
        pb::Contact *contact = contactOf(recipientId);
        if (!contact)
            return;
        contact->set_blocked(c.IsBlocked);
        if (c.IsHidden)
            contact->set_visibility(c.IsMessageRequest ? pb::Contact::HIDDEN_MESSAGE_REQUEST : pb::Contact::HIDDEN);
        else
            contact->set_visibility(pb::Contact::VISIBLE);
    }

    void ApplyContactIdentity(quint64 recipientId, const QString &aci)
    {
        const auto identity = m_identities.constFind(BackupSupport::CaseKey(aci));
        if (identity == m_identities.cend())
            return;
        pb::Contact *contact = contactOf(recipientId);
        if (!contact)
            return;
        contact->set_identitykey(identity->Key.constData(), size_t(identity->Key.size()));
        contact->set_identitystate(identity->Verified ? pb::Contact::VERIFIED : pb::Contact::DEFAULT);
    }

    // The own account, or a contact frame at first use; none for an author that cannot be named.
    std::optional<quint64> AuthorIdOf(const std::optional<QString> &author)
    {
        if (!author)
            return std::nullopt;
        if (sameId(*author, m_localAci))
            return SelfId;
        if (TextScan::IsBlank(*author))
            return std::nullopt;
        return TryEnsureContact(*author, QString());
    }

    static void BaseItem(pb::ChatItem &item, quint64 chatId, quint64 authorId, const ChatMessage &m)
    {
        item.set_chatid(chatId);
        item.set_authorid(authorId);
        item.set_datesent(quint64(notNegative(m.SentAtMs)));
        if (m.ExpireTimerSeconds > 0)
            item.set_expiresinms(quint64(m.ExpireTimerSeconds) * 1000);
        if (m.IsOutgoing) {
            item.mutable_outgoing()->set_datereceived(quint64(notNegative(m.ReceivedAtMs)));
        } else {
            auto *incoming = item.mutable_incoming();
            incoming->set_datereceived(quint64(notNegative(m.ReceivedAtMs)));
            incoming->set_read(true);
            incoming->set_sealedsender(m.IsSealedSender);
        }
    }

    static void AddEditedRevision(pb::ChatItem &item, const ChatMessage &m)
    {
        if (!m.EditedAtMs || *m.EditedAtMs <= 0)
            return;
        auto *revision = item.add_revisions();
        revision->set_chatid(item.chatid());
        revision->set_authorid(item.authorid());
        revision->set_datesent(quint64(notNegative(m.SentAtMs)));
    }

    static void ToText(pb::Text &text, const QString &body, const QList<Core::Models::MessageMention> &mentions,
                       const QList<Core::Models::MessageTextStyle> &styles)
    {
        text.set_body(utf8(body));
        for (const auto &mention : mentions) {
            if (mention.Length <= 0 || mention.Start < 0 || TextScan::IsBlank(mention.Aci))
                continue;
            const auto aci = tryUuidBytes(mention.Aci);
            if (!aci)
                continue;
            auto *range = text.add_bodyranges();
            range->set_start(quint32(mention.Start));
            range->set_length(quint32(mention.Length));
            range->set_mentionaci(aci->constData(), size_t(aci->size()));
        }
        for (const auto &style : styles) {
            const int kind = int(style.Kind);
            if (style.Length <= 0 || style.Start < 0 || kind < 1 || kind > 5)
                continue;
            auto *range = text.add_bodyranges();
            range->set_start(quint32(style.Start));
            range->set_length(quint32(style.Length));
            range->set_style(pb::BodyRange::Style(kind));
        }
    }

    std::optional<pb::Quote> ToQuote(const Core::Models::MessageQuote &q)
    {
        pb::Quote quote;
        const quint64 authorId = AuthorIdOf(q.AuthorServiceId).value_or(0);
        quote.set_authorid(authorId);
        if (q.SentAtMs > 0)
            quote.set_targetsenttimestamp(quint64(q.SentAtMs));
        if (q.Text && !TextScan::IsBlank(*q.Text))
            quote.mutable_text()->set_body(utf8(*q.Text));
        const QString contentType = q.AttachmentContentType.value_or(QString());
        const QString fileName = q.AttachmentFileName.value_or(QString());
        if (!TextScan::IsBlank(contentType) || !TextScan::IsBlank(fileName)) {
            auto *attachment = quote.add_attachments();
            if (!TextScan::IsBlank(contentType))
                attachment->set_contenttype(utf8(contentType));
            if (!TextScan::IsBlank(fileName))
                attachment->set_filename(utf8(fileName));
        }
        if (authorId == 0 && !quote.has_targetsenttimestamp() && !quote.has_text() && quote.attachments_size() == 0)
            return std::nullopt;
        return quote;
    }

    void AddReactions(google::protobuf::RepeatedPtrField<pb::Reaction> &out,
                      const QList<Core::Models::MessageReaction> &reactions)
    {
        for (const auto &reaction : reactions) {
            if (TextScan::IsBlank(reaction.Emoji))
                continue;
            const auto authorId = AuthorIdOf(reaction.AuthorServiceId);
            if (!authorId)
                continue;
            auto *r = out.Add();
            r->set_emoji(utf8(reaction.Emoji));
            r->set_authorid(*authorId);
        }
    }

    static void AddLinkPreview(pb::StandardMessage &message, const std::optional<Core::Models::LinkPreview> &preview)
    {
        if (!preview || TextScan::IsBlank(preview->Url))
            return;
        auto *p = message.add_linkpreview();
        p->set_url(utf8(preview->Url));
        if (preview->Title && !TextScan::IsBlank(*preview->Title))
            p->set_title(utf8(*preview->Title));
        if (preview->Description && !TextScan::IsBlank(*preview->Description))
            p->set_description(utf8(*preview->Description));
    }

    static void ToContactAttachment(pb::ContactAttachment &out, const Core::Models::SharedContactInfo &contact)
    {
        const auto [given, family] = Core::Util::ContactShare::SplitName(contact.DisplayName);
        if (!TextScan::IsBlank(given) || !TextScan::IsBlank(family)) {
            auto *name = out.mutable_name();
            name->set_givenname(utf8(given));
            name->set_familyname(utf8(family));
        }
        if (!TextScan::IsBlank(contact.Number))
            out.add_number()->set_value(utf8(contact.Number));
    }

    static void ToAttachment(pb::MessageAttachment &out, const BackupExportAttachment &a)
    {
        // The locator cannot point anywhere without these.
        if (a.Key.isNull())
            throw Corvanti::ArgumentNullException(QStringLiteral("Key"));
        if (a.PlaintextHash.isNull())
            throw Corvanti::ArgumentNullException(QStringLiteral("PlaintextHash"));
        if (a.MediaName.isNull())
            throw Corvanti::ArgumentNullException(QStringLiteral("MediaName"));
        auto *pointer = out.mutable_pointer();
        if (!TextScan::IsBlank(a.ContentType))
            pointer->set_contenttype(utf8(a.ContentType));
        if (!TextScan::IsBlank(a.FileName))
            pointer->set_filename(utf8(a.FileName));
        auto *locator = pointer->mutable_locatorinfo();
        locator->set_key(a.Key.constData(), size_t(a.Key.size()));
        locator->set_plaintexthash(a.PlaintextHash.constData(), size_t(a.PlaintextHash.size()));
        locator->set_size(a.Size);
        locator->set_medianame(utf8(a.MediaName));
        locator->set_mediatiercdnnumber(quint32(std::max(a.MediaTierCdnNumber, 0)));
        out.set_flag(a.Flags == 1   ? pb::MessageAttachment::VOICE_MESSAGE
                     : a.Flags == 8 ? pb::MessageAttachment::GIF
                                    : pb::MessageAttachment::NONE);
    }

    QString m_localAci;
    const BackupExportAttachments *m_attachments;
    QHash<QString, ContactRecord> m_contacts;     // by CaseKey of the service id
    QHash<QString, ContactIdentity> m_identities; // by CaseKey of the ACI
    QHash<QString, quint64> m_recipientByAci;     // by CaseKey of the ACI
    QHash<quint64, size_t> m_recipientFrame;      // recipient id to its frame's index
    quint64 m_nextRecipient = SelfId;
    quint64 m_nextChat = 1;
    quint32 m_pinsWritten = 0;
    qint32 m_exported = 0;
    std::vector<pb::Frame> m_frames;
};

// Store calls get named arguments and are awaited as named tasks (GCC 12 destroys some owning
// temporaries of a co_await expression twice).
QCoro::Task<GroupData> loadGroupData(Storage::IMessageStore &store, QString conversationId, std::stop_token ct)
{
    GroupData group;
    auto describing = store.GetGroupDescriptionAsync(conversationId, ct);
    group.Description = co_await std::move(describing);
    auto listing = store.ListGroupMembersDetailedAsync(conversationId, ct);
    group.Members = co_await std::move(listing);
    auto revising = store.GetGroupRevisionAsync(conversationId, ct);
    group.Revision = co_await std::move(revising);
    auto accessing = store.GetGroupAccessControlAsync(conversationId, ct);
    group.Access = co_await std::move(accessing);
    co_return group;
}

QCoro::Task<std::optional<ContactIdentity>> loadIdentity(Storage::IMessageStore &store, QString peer,
                                                         std::stop_token ct)
{
    auto loading = store.LoadIdentityAsync(peer, ct);
    std::optional<QByteArray> key = co_await std::move(loading);
    if (!key) {
        const QString firstDevice = peer + QStringLiteral(".1");
        auto loadingDevice = store.LoadIdentityAsync(firstDevice, ct);
        key = co_await std::move(loadingDevice);
    }
    if (!key || (key->size() != 32 && key->size() != 33))
        co_return std::nullopt;
    auto trusting = store.GetIdentityTrustAsync(peer, ct);
    const Core::Models::IdentityTrust trust = co_await std::move(trusting);
    co_return ContactIdentity{*key, trust.Verified};
}

QCoro::Task<BackupExportResult> exportCore(Storage::IMessageStore &store, QString localAci,
                                           QByteArray mediaRootBackupKey, std::stop_token ct,
                                           std::optional<BackupExportAttachments> attachments,
                                           BackupProgressHandler progress)
{
    const qint32 conversationLimit = MessageBackupExporter::ConversationLimit;
    auto listing = store.ListConversationsAsync(conversationLimit, ct);
    const QList<Conversation> conversations = co_await std::move(listing);
    auto listingContacts = store.ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listingContacts);

    ExportState state(localAci, attachments ? &*attachments : nullptr);
    state.SetContacts(contacts);
    for (const Conversation &c : conversations) {
        if (isGroup(c))
            continue;
        const QString peer = c.ServiceId.value_or(c.Id);
        if (TextScan::IsBlank(peer) || sameId(peer, localAci) || Corvanti::ServiceIds::HasPniPrefix(peer))
            continue;
        auto loading = loadIdentity(store, peer, ct);
        std::optional<ContactIdentity> identity = co_await std::move(loading);
        if (identity)
            state.SetIdentity(peer, std::move(*identity)); // a later conversation with the same peer wins
    }
    state.AddSelf();

    const qint64 total = conversations.size();
    if (progress)
        progress({0, total});
    qint64 done = 0;
    for (const Conversation &c : conversations) {
        Corvanti::throwIfStopRequested(ct);
        GroupData group;
        if (isGroup(c)) {
            auto loading = loadGroupData(store, c.Id, ct);
            group = co_await std::move(loading);
        }
        if (const auto recipientId = state.TryAddChatRecipient(c, group)) {
            const quint64 chatId = state.AddChat(c, *recipientId);
            const qint32 messageLimit = MessageBackupExporter::MessageLimit;
            auto reading = store.GetMessagesAsync(c.Id, messageLimit, ct);
            const QList<ChatMessage> messages = co_await std::move(reading);
            for (const ChatMessage &m : messages)
                state.AddMessage(chatId, m);
        }
        ++done;
        if (progress)
            progress({done, total});
    }
    co_return state.Finish(mediaRootBackupKey);
}

} // namespace

QCoro::Task<BackupExportResult>
MessageBackupExporter::ExportAsync(Storage::IMessageStore &store, const QString &localAci,
                                   const QByteArray &mediaRootBackupKey, std::stop_token ct,
                                   std::optional<BackupExportAttachments> attachments, BackupProgressHandler progress)
{
    // Checked here, before the task starts, so nothing is read with a wrong key.
    if (mediaRootBackupKey.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("MediaRootBackupKey must be 32 bytes."),
                                          QStringLiteral("mediaRootBackupKey"));
    return exportCore(store, localAci, mediaRootBackupKey, std::move(ct), std::move(attachments), std::move(progress));
}

} // namespace Quelvan::LibRovozi
