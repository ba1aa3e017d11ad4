#pragma once
// The importer's reading of backup frames into the store's records, without any store access:
// one conversation per chat, one message per chat item (with the reactions to write beside it),
// and the attachments still to fetch.

#include "client/client/backup/BackupRecords.h"

#include "client/core/models/MessageModels.h"
#include "client/storage/conversations/ContactRecord.h"
#include "client/storage/conversations/GroupMemberRow.h"

#include "Backup.pb.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

namespace Quelvan::LibRovozi::BackupImport {

// The backup's recipients by id, and the ids in order of first appearance.
struct Recipients {
    std::unordered_map<quint64, rovozi::backup::Recipient> ById;
    std::vector<quint64> Order;
};

struct ParsedMessage {
    Core::Models::ChatMessage Message; // Reactions: the ones to write with it (one per author)
    QList<rovoziservice::AttachmentPointer> Transit;
    QList<BackupMediaAttachment> Media; // MessageId still empty
    QString Preview;
};

// What a contact recipient leaves in the store beside its conversation.
struct ContactFields {
    QString Aci;
    std::optional<QString> Nickname;
    std::optional<QString> Note;
    std::optional<QString> Username;
    std::optional<Storage::ContactRecord> Row; // when it has a number, a profile name or a profile key
    bool Blocked = false;
    bool Hidden = false;
    bool MessageRequest = false;
    std::optional<QByteArray> IdentityKey; // 32 or 33 bytes, never for the own ACI
    bool Verified = false;
};

// What a group recipient's snapshot leaves in the store beside its conversation.
struct GroupFields {
    std::optional<QString> Description;
    std::optional<Storage::GroupAccessControl> Access;
    QList<Storage::GroupMemberRow> Members;
    quint32 Revision = 0;
};

class ImportReader {
public:
    ImportReader(const Recipients &recipients, QString localAci);

    std::optional<Core::Models::Conversation> ToConversation(const rovozi::backup::Recipient &recipient,
                                                             const rovozi::backup::Chat &chat) const;
    std::optional<ContactFields> ToContactFields(const rovozi::backup::Recipient &recipient) const;
    std::optional<GroupFields> ToGroupFields(const rovozi::backup::Recipient &recipient) const;
    std::optional<ParsedMessage> ToMessage(const rovozi::backup::ChatItem &item, const QString &conversationId) const;

    static QString MessageId(const rovozi::backup::ChatItem &item);

private:
    std::optional<QString> RecipientAci(quint64 recipientId) const;
    std::optional<QString> SenderId(const rovozi::backup::ChatItem &item) const;
    QString MentionName(const QString &aci) const;
    std::optional<Core::Models::MessageQuote> ToQuote(const rovozi::backup::StandardMessage &message) const;
    QList<Core::Models::MessageReaction>
    ToReactions(const google::protobuf::RepeatedPtrField<rovozi::backup::Reaction> &reactions) const;
    QString Preview(const QString &body, const QList<rovoziservice::AttachmentPointer> &transit,
                    const QList<BackupMediaAttachment> &media, const QList<Core::Models::MessageMention> &mentions,
                    const QList<Core::Models::MessageTextStyle> &styles) const;

    const Recipients &m_recipients;
    QString m_localAci;
    QHash<QString, const rovozi::backup::Contact *> m_contactByAci; // first contact of each ACI (CaseKey)
};

} // namespace Quelvan::LibRovozi::BackupImport
