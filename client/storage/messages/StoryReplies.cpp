// Which messages reply to a story, and which stories have replies (from anyone, from the user).

#include "client/storage/SqliteMessageStore.h"

#include "client/storage/messages/MessageSql.h"
#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/text/TextScan.h"

#include <QSet>

namespace Quelvan::Storage {

using Core::Models::ChatMessage;
using Core::Models::StoryReplyFlags;
namespace StoryReplyWire = Core::Util::StoryReplyWire;
namespace TextScan = Core::Util::TextScan;

QCoro::Task<QList<ChatMessage>> SqliteMessageStore::ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs,
                                                                          qint32 limit, std::stop_token ct)
{
    return RunAsync(ct, [this, author = std::move(authorServiceId), timestampMs, limit, ct] {
        QList<ChatMessage> replies;
        if (TextScan::IsBlank(author) || timestampMs <= 0)
            return replies;
        auto st =
            Conn().prepare(QStringLiteral("SELECT %1 FROM messages WHERE is_deleted = 0 AND story_json IS NOT NULL "
                                          "AND story_json <> '' ORDER BY sent_at_ms ASC, id ASC;")
                               .arg(QLatin1String(MessageSql::Columns)));
        const qsizetype keep = limit < 1 ? 1 : limit;
        Corvanti::throwIfStopRequested(ct);
        while (replies.size() < keep && st.step()) {
            Corvanti::throwIfStopRequested(ct);
            ChatMessage m = ReadChatMessage(st);
            if (!m.IsDeleted && StoryReplyWire::Matches(m.StoryContext, author, timestampMs))
                replies << std::move(m);
        }
        return HydrateMessageExtras(replies, ct);
    });
}

QCoro::Task<QHash<QString, StoryReplyFlags>>
SqliteMessageStore::ListStoryReplyFlagsAsync(std::optional<QString> selfAci, std::stop_token ct)
{
    return RunAsync(ct, [this, selfAci = std::move(selfAci), ct] {
        const bool haveSelf = selfAci && !TextScan::IsBlank(*selfAci);
        auto st = Conn().prepare("SELECT story_json, is_outgoing, sender_service_id FROM messages WHERE is_deleted = 0 "
                                 "AND story_json IS NOT NULL AND story_json <> '';");
        QSet<QString> withReplies;
        QSet<QString> fromSelf;
        Corvanti::throwIfStopRequested(ct);
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            const auto context = Core::Models::StoredJson::DeserializeStoryContext(st.text(0));
            if (!context)
                continue;
            const QString key = StoryReplyWire::FlagsKey(context->AuthorServiceId, context->SentAtMs);
            withReplies.insert(key);
            const bool outgoing = !st.isNull(1) && st.int64(1) != 0;
            const bool bySelf = haveSelf && !st.isNull(2) && TextScan::EqualsOrdinalIgnoreCase(st.text(2), *selfAci);
            if (outgoing || bySelf)
                fromSelf.insert(key);
        }
        QHash<QString, StoryReplyFlags> flags;
        for (const QString &key : std::as_const(withReplies))
            flags.insert(key, StoryReplyFlags{true, fromSelf.contains(key)});
        return flags;
    });
}

} // namespace Quelvan::Storage
