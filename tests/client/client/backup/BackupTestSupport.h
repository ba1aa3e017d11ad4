/*
 * Builds the small pieces that message backup tests are made of: protobuf frames, store records
 * and opened message stores. Frames refer to each other by number: a chat names a recipient's id,
 * and an item names a chat and an author. A test therefore picks the ids and puts the frames in
 * order itself. The fixture at the end owns the stores it opens and closes them in TearDown, and
 * sync() lets plain test code wait for their tasks.
 */
#pragma once
// Builders shared by the message backup tests: keys, ids, hand-made frames, store records and a
// fixture of real encrypted stores.

#include "client/client/backup/MessageBackupFile.h"

#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include "Backup.pb.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quelvan::Testing::Backup {

namespace pb = rovozi::backup;

// Kept as text, as the store uses them. Frames need the raw bytes, which uuidBytes() gives.
inline const QString SelfAci = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString AliceAci = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString BobAci = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
inline const QString CarolAci = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

// The message of what fn throws (without the parameter note of an argument error), or "<no error>".
inline QString errorOf(const std::function<void()> &fn)
{
    // Only exceptions derived from std::exception are turned into text; others pass through to the
    // test.
    try {
        fn();
    } catch (const std::exception &e) {
        return Corvanti::describeException(e);
    }
    return QStringLiteral("<no error>");
}

inline Protocol::Backup::MessageBackupFile::Keys testKeys()
{
    // Two different fills, so keys used in the wrong place do not go unnoticed.
    return {QByteArray(32, '\x11'), QByteArray(32, '\x22')};
}

// The text has to be a valid UUID, since the parse result is dereferenced unchecked. The size is
// passed along because ids hold zero bytes: AliceAci has two right after its first four, where a C
// string would end.
inline std::string uuidBytes(const QString &uuid)
{
    const QByteArray b = Corvanti::Uuid::ToBytes(*Corvanti::Uuid::TryParse(uuid));
    return std::string(b.constData(), size_t(b.size()));
}

inline std::string utf8(const QString &s)
{
    return s.toStdString();
}

inline QString text(const std::string &s)
{
    // Takes the length from the string, so text with a zero character inside is not cut short.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline pb::Frame selfRecipient(quint64 id = 1)
{
    pb::Frame f;
    f.mutable_recipient()->set_id(id);
    // The call itself marks the recipient as the account's own; there is nothing more to fill in.
    f.mutable_recipient()->mutable_self();
    return f;
}

inline pb::Frame contactRecipient(quint64 id, const QString &aci, const QString &givenName = {})
{
    pb::Frame f;
    f.mutable_recipient()->set_id(id);
    auto *c = f.mutable_recipient()->mutable_contact();
    c->set_aci(uuidBytes(aci));
    // An empty name leaves the field unset, so a contact without a name differs from one with a
    // blank name.
    if (!givenName.isEmpty())
        c->set_profilegivenname(utf8(givenName));
    return f;
}

inline pb::Frame groupRecipient(quint64 id, char keyByte, const QString &title = {})
{
    pb::Frame f;
    f.mutable_recipient()->set_id(id);
    auto *g = f.mutable_recipient()->mutable_group();
    // The master key is 32 copies of keyByte, so groups made with different bytes have different
    // keys.
    g->set_masterkey(std::string(32, keyByte));
    if (!title.isEmpty())
        g->mutable_snapshot()->mutable_title()->set_title(utf8(title));
    return f;
}

// recipientId is the id of a recipient frame: chat(1, 2) is the chat with contactRecipient(2,
// ...).
inline pb::Frame chat(quint64 id, quint64 recipientId)
{
    pb::Frame f;
    f.mutable_chat()->set_id(id);
    f.mutable_chat()->set_recipientid(recipientId);
    return f;
}

// A standard text message; incoming unless outgoing is set (incoming ones are read).
inline pb::Frame textItem(quint64 chatId, quint64 authorId, quint64 sent, const QString &body, bool outgoing = false)
{
    pb::Frame f;
    auto *item = f.mutable_chatitem();
    item->set_chatid(chatId);
    item->set_authorid(authorId);
    item->set_datesent(sent);
    if (outgoing) {
        item->mutable_outgoing()->set_datereceived(sent + 1);
    } else {
        item->mutable_incoming()->set_datereceived(sent + 1);
        item->mutable_incoming()->set_read(true);
    }
    // With an empty body the standard message is still created, only without text, so the item
    // keeps its kind.
    if (!body.isEmpty())
        item->mutable_standardmessage()->mutable_text()->set_body(utf8(body));
    else
        item->mutable_standardmessage();
    return f;
}

// An incoming item not yet read.
inline pb::Frame unreadItem(quint64 chatId, quint64 authorId, quint64 sent, const QString &body)
{
    pb::Frame f = textItem(chatId, authorId, sent, body);
    // textItem() marks incoming items as read; this turns that back.
    f.mutable_chatitem()->mutable_incoming()->set_read(false);
    return f;
}

inline std::vector<pb::Frame> framesOf(std::initializer_list<pb::Frame> frames)
{
    return std::vector<pb::Frame>(frames);
}

// Waits for a store or backup task.
template <typename T>
T sync(QCoro::Task<T> &&task)
{
    return Corvanti::Testing::waitFor(std::move(task));
}

inline Core::Models::Conversation conversation(const QString &id, const QString &title = {},
                                               std::optional<QString> serviceId = {})
{
    Core::Models::Conversation c;
    c.Id = id;
    // Falls back to the id when no service id is given, so a conversation built here always has
    // one.
    c.ServiceId = serviceId ? serviceId : std::optional<QString>(id);
    c.Title = title;
    c.LastMessageAtMs = 1;
    return c;
}

inline Core::Models::ChatMessage message(const QString &id, const QString &conversationId, const QString &sender,
                                         qint64 sentAtMs, const QString &body, bool outgoing = false)
{
    Core::Models::ChatMessage m;
    m.Id = id;
    m.ConversationId = conversationId;
    m.SenderServiceId = sender;
    m.Body = body;
    m.SentAtMs = sentAtMs;
    // Received 5 ms after it was sent, so the two times cannot be confused: 1000 gives 1005.
    m.ReceivedAtMs = sentAtMs + 5;
    m.IsOutgoing = outgoing;
    m.Status = outgoing ? Core::Models::MessageStatus::Sent : Core::Models::MessageStatus::Delivered;
    return m;
}

// Message stores on real encrypted files in a temporary folder, one folder per name.
class BackupStoreTest : public Corvanti::Testing::TempDataDirTest {
protected:
    // The reference stays good while more stores are opened, because the vector holds pointers and
    // only those move when it grows. The store is initialised before it is handed out.
    Storage::SqliteMessageStore &openStore(const QString &name = QStringLiteral("source"))
    {
        auto store = std::make_unique<Storage::SqliteMessageStore>(temp.file(name));
        sync(store->InitializeAsync());
        m_stores.push_back(std::move(store));
        return *m_stores.back();
    }
    // Destroys the stores while the temporary folder's fixture still exists. References from
    // openStore() end here.
    void TearDown() override { m_stores.clear(); }

private:
    std::vector<std::unique_ptr<Storage::SqliteMessageStore>> m_stores;
};

} // namespace Quelvan::Testing::Backup
