#pragma once
// Builders and raw look-ups shared by the message tests.

#include "tests/client/storage/StorageTestSupport.h"

#include <memory>
#include <mutex>

namespace Quelvan::Storage::Testing {

using Core::Models::AttachmentInfo;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageStatus;

inline ChatMessage message(const QString &id, const QString &cid, qint64 sentAtMs,
                           const QString &body = QStringLiteral("hello"))
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = cid;
    m.SenderServiceId = QStringLiteral("peer");
    m.Body = body;
    m.SentAtMs = sentAtMs;
    m.ReceivedAtMs = sentAtMs + 1;
    m.Status = MessageStatus::Sent;
    return m;
}

inline Conversation conversation(const QString &id, bool isGroup = false, bool blocked = false)
{
    Conversation c;
    c.Id = id;
    c.ServiceId = id;
    c.Title = QStringLiteral("Chat ") + id;
    c.LastMessageAtMs = 1;
    c.IsGroup = isGroup;
    c.IsBlocked = blocked;
    return c;
}

inline AttachmentRecord attachment(const QString &id, const QString &messageId,
                                   const QString &contentType = QStringLiteral("image/png"),
                                   std::optional<QString> localPath = std::nullopt)
{
    AttachmentRecord a;
    a.Id = id;
    a.MessageId = messageId;
    a.FileName = id + QStringLiteral(".bin");
    a.ContentType = contentType;
    a.Size = 42;
    a.LocalPath = std::move(localPath);
    a.CdnKey = QStringLiteral("cdn-") + id;
    return a;
}

inline QStringList idsOf(const QList<ChatMessage> &list)
{
    QStringList out;
    for (const ChatMessage &m : list)
        out << m.Id;
    return out;
}

// Counts the statements the store runs whose text contains a fragment.
class StatementCounter {
public:
    explicit StatementCounter(SqliteMessageStore &store) : m_store(store)
    {
        m_store.SetStatementObserver([seen = m_seen](const char *sql) {
            std::lock_guard lock(seen->lock);
            seen->statements << QString::fromUtf8(sql);
        });
    }
    ~StatementCounter() { m_store.SetStatementObserver({}); }
    int count(const QString &fragment) const
    {
        std::lock_guard lock(m_seen->lock);
        int n = 0;
        for (const QString &s : std::as_const(m_seen->statements))
            n += s.contains(fragment) ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(m_seen->lock);
        m_seen->statements.clear();
    }

private:
    struct Seen {
        std::mutex lock;
        QStringList statements;
    };
    SqliteMessageStore &m_store;
    std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();
};

} // namespace Quelvan::Storage::Testing
