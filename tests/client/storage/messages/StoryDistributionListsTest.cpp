#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

const QString ListId = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789");
const QString MyStory = QStringLiteral("00000000-0000-0000-0000-000000000000");

class StoryDistributionListsTest : public StoreTest {
protected:
    static StoryDistributionList list(const QString &id, const QString &name, QStringList members = {},
                                      qint64 deletedAt = 0)
    {
        return StoryDistributionList{id, name, std::move(members), deletedAt, false, false};
    }
    void put(const StoryDistributionList &l) { sync(store->UpsertStoryDistributionListAsync(l)); }
    QStringList listedNames()
    {
        QStringList out;
        for (const auto &l : sync(store->ListStoryDistributionListsAsync()))
            out << l.Name;
        return out;
    }
};

} // namespace

TEST_F(StoryDistributionListsTest, IdsAreStoredAndFoundInCanonicalForm)
{
    const QStringList forms{QStringLiteral("{ABCDEF01-2345-6789-ABCD-EF0123456789}"), ListId.toUpper(),
                            QStringLiteral("  ") + ListId + QStringLiteral(" "),
                            QStringLiteral("abcdef0123456789abcdef0123456789"),
                            QStringLiteral("(abcdef01-2345-6789-abcd-ef0123456789)")};
    for (const QString &form : forms) {
        raw->exec("DELETE FROM story_distribution_lists;");
        put(list(form, QStringLiteral("Friends")));
        EXPECT_EQ(texts(*raw, "SELECT id FROM story_distribution_lists;"), QStringList{ListId}) << form.toStdString();
        for (const QString &lookup : forms)
            EXPECT_TRUE(sync(store->GetStoryDistributionListAsync(lookup))) << lookup.toStdString();
    }
    for (const QString &bad :
         {QString(), QStringLiteral("   "), QStringLiteral("not-a-uuid"), QStringLiteral("abcdef01")}) {
        put(list(bad, QStringLiteral("x")));
        EXPECT_FALSE(sync(store->GetStoryDistributionListAsync(bad)));
    }
    EXPECT_EQ(count("SELECT count(*) FROM story_distribution_lists;"), 1);
}

TEST_F(StoryDistributionListsTest, MembersAreTrimmedAndDeduplicated)
{
    put(list(
        ListId, QStringLiteral("Friends"),
        {QStringLiteral(" a "), QStringLiteral("A"), QStringLiteral(""), QStringLiteral("b"), QStringLiteral("  ")}));
    EXPECT_EQ(texts(*raw, "SELECT recipients_json FROM story_distribution_lists;"), QStringList{R"(["a","b"])"});
    EXPECT_EQ(sync(store->GetStoryDistributionListAsync(ListId))->RecipientServiceIds, (QStringList{"a", "b"}));

    put(list(ListId, QStringLiteral("Friends")));
    EXPECT_EQ(texts(*raw, "SELECT recipients_json FROM story_distribution_lists;"), QStringList{"[]"});
    // A stored member list that cannot be read gives no members, never an error.
    for (const char *damaged : {"'not json'", "'{\"a\":1}'", "'null'", "'[\"a\",2]'", "''"}) {
        raw->exec(QStringLiteral("UPDATE story_distribution_lists SET recipients_json=%1;")
                      .arg(QLatin1String(damaged))
                      .toUtf8()
                      .constData());
        const auto read = sync(store->GetStoryDistributionListAsync(ListId));
        ASSERT_TRUE(read) << damaged;
        EXPECT_TRUE(read->RecipientServiceIds.isEmpty()) << damaged;
    }
    // Stored texts come back as they are.
    raw->exec(R"(UPDATE story_distribution_lists SET recipients_json='[" x ","X","é"]';)");
    EXPECT_EQ(sync(store->GetStoryDistributionListAsync(ListId))->RecipientServiceIds, (QStringList{" x ", "X", "é"}));
}

TEST_F(StoryDistributionListsTest, ListingShowsLiveCustomListsByName)
{
    put(list(MyStory, QStringLiteral("My Story")));
    put(list(QStringLiteral("00000000-0000-0000-0000-00000000000b"), QStringLiteral("beta")));
    put(list(QStringLiteral("00000000-0000-0000-0000-00000000000a"), QStringLiteral("Beta")));
    put(list(QStringLiteral("00000000-0000-0000-0000-00000000000c"), QStringLiteral("alpha")));
    put(list(QStringLiteral("00000000-0000-0000-0000-00000000000d"), QStringLiteral("Zeta")));
    put(list(QStringLiteral("00000000-0000-0000-0000-00000000000e"), QStringLiteral("gone"), {}, 1234));
    put(list(QStringLiteral("00000000-0000-0000-0000-00000000000f"), QStringLiteral("odd"), {}, -1));
    EXPECT_EQ(listedNames(), (QStringList{"alpha", "Beta", "beta", "Zeta"}));

    EXPECT_EQ(sync(store->GetStoryDistributionListAsync(MyStory))->Name, QStringLiteral("My Story"));
    EXPECT_EQ(
        sync(store->GetStoryDistributionListAsync(QStringLiteral("00000000-0000-0000-0000-00000000000e")))->DeletedAtMs,
        1234);
    EXPECT_EQ(
        sync(store->GetStoryDistributionListAsync(QStringLiteral("00000000-0000-0000-0000-00000000000f")))->DeletedAtMs,
        -1);

    // A second save overwrites everything; a tombstone saved live again comes back.
    StoryDistributionList edited{QStringLiteral("00000000-0000-0000-0000-00000000000e"),
                                 QStringLiteral("back"),
                                 {QStringLiteral("m")},
                                 0,
                                 true,
                                 true};
    put(edited);
    EXPECT_EQ(sync(store->GetStoryDistributionListAsync(edited.Id)), edited);
    EXPECT_EQ(listedNames(), (QStringList{"alpha", "back", "Beta", "beta", "Zeta"}));
}
