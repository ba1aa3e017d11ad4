// Story distribution lists: My Story (the all-zero id) and the custom lists, under their
// lower-case hyphenated UUID. A deleted list stays as a tombstone so other devices learn of it.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/stories/StoryRules.h"
#include "client/core/text/TextScan.h"
#include "common/Identifiers.h"
#include "common/Json.h"

#include <QSet>

namespace Quelvan::Storage {

using Core::Models::StoryDistributionList;
namespace TextScan = Core::Util::TextScan;

namespace {

constexpr const char *ListColumns = "id, name, recipients_json, deleted_at_ms, allows_replies, is_block_list";

std::optional<QString> NormalizeListId(const QString &id)
{
    if (TextScan::IsBlank(id))
        return std::nullopt;
    return Corvanti::Uuid::TryCanonical(id);
}

} // namespace

QString SqliteMessageStore::RecipientsJson(const QStringList &ids)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (TextScan::IsBlank(id))
            continue;
        const QString trimmed = id.trimmed();
        // The first spelling of ids that differ only in letter case is kept.
        const QString folded = trimmed.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        kept.append(trimmed);
    }
    return QString::fromUtf8(Corvanti::Json::toText(kept));
}

QStringList SqliteMessageStore::ReadRecipientsJson(const QString &json)
{
    if (TextScan::IsBlank(json))
        return {};
    return Corvanti::Json::readTextArray(json.toUtf8());
}

StoryDistributionList SqliteMessageStore::ReadStoryDistributionList(const Sql::Statement &reader)
{
    StoryDistributionList list;
    list.Id = reader.text(0);
    list.Name = reader.isNull(1) ? QStringLiteral("") : reader.text(1);
    list.RecipientServiceIds = ReadRecipientsJson(reader.text(2));
    list.DeletedAtMs = reader.int64(3);
    list.AllowsReplies = reader.flag(4);
    list.IsBlockList = reader.flag(5);
    return list;
}

QCoro::Task<void> SqliteMessageStore::UpsertStoryDistributionListAsync(StoryDistributionList list, std::stop_token ct)
{
    const auto id = NormalizeListId(list.Id);
    const bool skip = !id;
    return RunAsync(ct, [skip, this, id = id.value_or(QString()), list = std::move(list), ct] {
        if (skip)
            return;
        auto bindValues = [&](Sql::Statement &st) {
            st.bind("$id", id)
                .bind("$name", list.Name.isNull() ? QStringLiteral("") : list.Name)
                .bind("$members", RecipientsJson(list.RecipientServiceIds))
                .bind("$del", list.DeletedAtMs)
                .bind("$reply", list.AllowsReplies)
                .bind("$block", list.IsBlockList);
        };
        // A full overwrite: saving a tombstoned list with no deletion time brings it back.
        Sql::UpdateOrInsert(Conn(),
                            "UPDATE story_distribution_lists SET name=$name, recipients_json=$members, "
                            "deleted_at_ms=$del, allows_replies=$reply, is_block_list=$block WHERE id=$id;",
                            QStringLiteral("INSERT INTO story_distribution_lists(%1) "
                                           "VALUES($id, $name, $members, $del, $reply, $block);")
                                .arg(QLatin1String(ListColumns))
                                .toUtf8(),
                            bindValues, ct);
    });
}

QCoro::Task<std::optional<StoryDistributionList>> SqliteMessageStore::GetStoryDistributionListAsync(QString id,
                                                                                                    std::stop_token ct)
{
    const auto normalized = NormalizeListId(id);
    const bool skip = !normalized;
    return RunAsync(
        ct, [skip, this, id = normalized.value_or(QString()), ct]() -> std::optional<StoryDistributionList> {
            if (skip)
                return std::nullopt;
            Corvanti::throwIfStopRequested(ct);
            auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM story_distribution_lists WHERE id=$id LIMIT 1;")
                                         .arg(QLatin1String(ListColumns)));
            st.bind("$id", id);
            if (!st.step())
                return std::nullopt;
            return ReadStoryDistributionList(st);
        });
}

QCoro::Task<QList<StoryDistributionList>> SqliteMessageStore::ListStoryDistributionListsAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM story_distribution_lists "
                                                "WHERE deleted_at_ms = 0 AND id <> $my "
                                                "ORDER BY name COLLATE NOCASE, id;")
                                     .arg(QLatin1String(ListColumns)));
        st.bind("$my", QString(Core::Util::StorySend::MyStoryId));
        QList<StoryDistributionList> out;
        while (st.step())
            out << ReadStoryDistributionList(st);
        return out;
    });
}

} // namespace Quelvan::Storage
