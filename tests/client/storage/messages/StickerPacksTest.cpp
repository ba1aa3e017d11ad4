#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

class StickerPacksTest : public StoreTest {
protected:
    static StickerPackRow pack(const QString &id, qint32 position = 0, char key = 'k')
    {
        StickerPackRow row;
        row.PackId = id;
        row.PackKey = key ? QByteArray(32, key) : QByteArray();
        row.Position = position;
        return row;
    }
    void put(const StickerPackRow &row) { sync(store->UpsertStickerPackAsync(row)); }
    QStringList listed()
    {
        QStringList ids;
        for (const auto &row : sync(store->ListStickerPacksAsync()))
            ids << row.PackId + QLatin1Char('@') + QString::number(row.Position);
        return ids;
    }
};

} // namespace

TEST_F(StickerPacksTest, NewPacksGoAboveEveryStoredPack)
{
    put(pack("aa"));
    put(pack("bb"));
    EXPECT_EQ(listed(), (QStringList{"bb@1", "aa@0"}));

    // A deleted pack is hidden but still found, and its position still counts.
    put(pack("cc"));
    sync(store->SetStickerPackDeletedAsync("cc", true));
    EXPECT_EQ(listed(), (QStringList{"bb@1", "aa@0"}));
    EXPECT_TRUE(sync(store->GetStickerPackAsync("cc"))->IsDeleted);
    put(pack("dd"));
    EXPECT_EQ(sync(store->GetStickerPackAsync("dd"))->Position, 3);

    // A new pack with a position keeps it; equal positions list by pack id.
    put(pack("ab", 1));
    EXPECT_EQ(listed(), (QStringList{"dd@3", "ab@1", "bb@1", "aa@0"}));
    // Reinstalled at its old position.
    sync(store->SetStickerPackDeletedAsync("cc", false));
    EXPECT_EQ(listed().first(), "dd@3");
    EXPECT_EQ(listed()[1], "cc@2");
    // Ids compare exactly.
    EXPECT_FALSE(sync(store->GetStickerPackAsync("AA")));
}

TEST_F(StickerPacksTest, UpsertKeepsWhatZeroAndNullLeaveOpen)
{
    StickerPackRow first = pack("aa", 0, 'x');
    first.Title = QStringLiteral("Cats");
    first.Author = QStringLiteral("Mo");
    first.CoverId = 7;
    put(pack("zz", 5));
    put(first);
    ASSERT_EQ(sync(store->GetStickerPackAsync("aa"))->Position, 6);

    StickerPackRow again = pack("aa", 0, 'y');
    again.IsDeleted = true;
    put(again);
    auto stored = sync(store->GetStickerPackAsync("aa"));
    EXPECT_EQ(stored->Position, 6);
    EXPECT_EQ(stored->CoverId, 7);
    EXPECT_EQ(stored->Title, QStringLiteral("Cats"));
    EXPECT_EQ(stored->Author, QStringLiteral("Mo"));
    EXPECT_EQ(stored->PackKey, QByteArray(32, 'y'));
    EXPECT_TRUE(stored->IsDeleted);

    again.Title = QStringLiteral("");
    again.CoverId = 3;
    again.Position = 2;
    again.IsDeleted = false;
    put(again);
    stored = sync(store->GetStickerPackAsync("aa"));
    EXPECT_EQ(stored->Title, QStringLiteral(""));
    EXPECT_EQ(stored->Author, QStringLiteral("Mo"));
    EXPECT_EQ(stored->CoverId, 3);
    EXPECT_EQ(stored->Position, 2);
    EXPECT_FALSE(stored->IsDeleted);
    EXPECT_EQ(count("SELECT count(*) FROM sticker_packs WHERE pack_id='aa';"), 1);
}

TEST_F(StickerPacksTest, PacksNeedAnIdAndAKey)
{
    for (const StickerPackRow &row :
         QList<StickerPackRow>{pack(QStringLiteral(" ")), pack(QString()), pack(QStringLiteral("aa"), 0, 0)})
        EXPECT_EQ(errorOf([&] { put(row); }), "Sticker pack id and key required");
    EXPECT_EQ(count("SELECT count(*) FROM sticker_packs;"), 0);
}

TEST_F(StickerPacksTest, PositionsAreWrittenEntryByEntry)
{
    put(pack("aa"));
    put(pack("bb"));
    put(pack("cc"));
    sync(store->SetStickerPackDeletedAsync("cc", true));
    sync(store->SetStickerPackPositionsAsync(
        {{"aa", 10}, {"  ", 99}, {QString(), 98}, {"cc", 20}, {"zz", 30}, {"bb", 5}}));
    EXPECT_EQ(listed(), (QStringList{"aa@10", "bb@5"}));
    EXPECT_EQ(sync(store->GetStickerPackAsync("cc"))->Position, 20);
    EXPECT_EQ(count("SELECT count(*) FROM sticker_packs;"), 3);
}

TEST_F(StickerPacksTest, StickerFilesKeepStoredTextsForNull)
{
    EXPECT_TRUE(sync(store->ListStickerFilesAsync("aa")).isEmpty());
    EXPECT_FALSE(sync(store->GetStickerFileAsync("aa", 1)));
    // No pack row is needed.
    sync(store->UpsertStickerFileAsync(
        {"aa", 2, QStringLiteral("😺"), QStringLiteral("image/webp"), QStringLiteral("/s/2.webp")}));
    sync(store->UpsertStickerFileAsync({"aa", 1, std::nullopt, std::nullopt, std::nullopt}));
    sync(store->UpsertStickerFileAsync({"bb", 1, QStringLiteral("x"), std::nullopt, std::nullopt}));
    sync(store->UpsertStickerFileAsync({"aa", 2, std::nullopt, QStringLiteral("image/png"), std::nullopt}));

    const auto files = sync(store->ListStickerFilesAsync("aa"));
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], (StickerFileRow{"aa", 1, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(files[1],
              (StickerFileRow{"aa", 2, QStringLiteral("😺"), QStringLiteral("image/png"), QStringLiteral("/s/2.webp")}));
    EXPECT_EQ(sync(store->GetStickerFileAsync("aa", 2)), files[1]);
    EXPECT_FALSE(sync(store->GetStickerFileAsync("aa", 3)));
}
