// Sticker-pack positions, call links and story lists between the storage service and the store.

#include "client/core/calls/CallLinkUrl.h"
#include "tests/client/client/storage/StorageTestSupport.h"

using namespace StorageTesting;
using Quelvan::Core::Models::CallLinkRow;
using Quelvan::Core::Models::StoryDistributionList;

namespace {

// Serializes a record filled in by the caller; these are the plain bytes that seed() is given as
// an item's content.
QByteArray record(const std::function<void(pb::StorageRecord &)> &fill)
{
    pb::StorageRecord r;
    fill(r);
    return bytesOf(r.SerializeAsString());
}

// Makes a row whose room id belongs to its root key. The derived id is dereferenced directly, so
// the key has to be one that TryDeriveRoomId accepts; the tests pass 16 bytes and put the row with
// a short key together by hand.
CallLinkRow callLink(const QByteArray &rootKey)
{
    CallLinkRow row;
    row.RootKey = rootKey;
    row.RoomId = QString::fromLatin1(Quelvan::Core::Util::CallLinkUrl::TryDeriveRoomId(rootKey)->toHex());
    return row;
}

// Readers for what now lies on the service. Each fetches and decrypts afresh, so a test can call
// them again after every push.
class OtherRecordsTest : public StorageSyncTest {
protected:
    // The manifest key depends on the version, so it is derived from the version of the manifest
    // just fetched; a key from before a write would not open the new one.
    pb::ManifestRecord manifestRecord()
    {
        const pb::StorageManifest m = manifest();
        pb::ManifestRecord r;
        r.ParseFromString(stdOf(
            StorageCipher::Decrypt(StorageCipher::DeriveManifestKey(storageKey(), m.version()), bytesOf(m.value()))));
        return r;
    }
    // Opens one item by its identifier. The empty second argument means that the item key comes
    // from the storage key, which fits manifests seeded without a record key.
    pb::StorageRecord item(const QByteArray &raw)
    {
        pb::StorageRecord r;
        r.ParseFromString(stdOf(StorageCipher::Decrypt(
            StorageCipher::DeriveItemKey(storageKey(), {}, raw, QString::fromLatin1(raw.toBase64())),
            storedItem(raw))));
        return r;
    }
    // Lists the identifiers of one type in manifest order. Comparing two such lists shows whether
    // a push reused its record or added another.
    QList<QByteArray> identifiersOf(Type::Type type)
    {
        QList<QByteArray> raws;
        const pb::ManifestRecord record = manifestRecord();
        for (const auto &identifier : record.identifiers())
            if (identifier.type() == type)
                raws.append(bytesOf(identifier.raw()));
        return raws;
    }
};

const QByteArray accountRaw(16, 'A');

} // namespace

// Follows one link through creation, an unchanged push, a push without passkey and deletion. The
// pushes compare with the record on the service, so false means that nothing was written.
TEST_F(OtherRecordsTest, ANewCallLinkGetsAnIdentifierOfItsOwnAndAnUnchangedOneIsNotWritten)
{
    // A manifest has to exist first: a push does not create one.
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    CallLinkRow link = callLink(QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10"));
    link.AdminPasskey = "admin";
    ASSERT_TRUE(Testing::waitFor(handler().TryPushCallLinkAsync(link)));
    const QList<QByteArray> links = identifiersOf(Type::CALL_LINK);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].size(), 16);
    // The account record that was there and the new link; adding an item must not drop the others.
    EXPECT_EQ(manifestRecord().identifiers_size(), 2);
    EXPECT_EQ(item(links[0]).calllink().adminpasskey(), "admin");
    // The log names the derived room id and not the root key.
    EXPECT_EQ(logLines(), QStringList{u"write call link ok version=2 room="_qs + link.RoomId});

    // The second push still sends requests, since it has to read the stored record to find that
    // nothing differs. Hence the total grows while the number of writes stays at two.
    const qsizetype requests = service.Requests().size();
    EXPECT_FALSE(Testing::waitFor(handler().TryPushCallLinkAsync(link)));
    EXPECT_EQ(requestsTo("/v1/storage"), 2); // the seed and the first push
    EXPECT_GT(service.Requests().size(), requests);
    EXPECT_EQ(logLines().size(), 1);

    // A live row without a passkey keeps the stored one; a deleted row drops it.
    CallLinkRow bare = link;
    // An empty passkey on a live row is taken as not known here, so the push sees no difference
    // and writes nothing.
    bare.AdminPasskey.clear();
    EXPECT_FALSE(Testing::waitFor(handler().TryPushCallLinkAsync(bare)));
    CallLinkRow deleted = link;
    deleted.DeletedAtMs = 1700000000000;
    ASSERT_TRUE(Testing::waitFor(handler().TryPushCallLinkAsync(deleted)));
    // The deletion is written into the same record, under the identifier given at creation; the
    // record stays in the manifest.
    EXPECT_EQ(identifiersOf(Type::CALL_LINK), links);
    EXPECT_EQ(item(links[0]).calllink().deletedattimestampms(), 1700000000000u);
    EXPECT_TRUE(item(links[0]).calllink().adminpasskey().empty());

    // A root key of the wrong size is refused before any request.
    const qsizetype before = service.Requests().size();
    // One byte short of the 16 a root key needs.
    const CallLinkRow shortKey{link.RoomId, QByteArray(15, '\x01')};
    EXPECT_FALSE(Testing::waitFor(handler().TryPushCallLinkAsync(shortKey)));
    EXPECT_EQ(service.Requests().size(), before);
}

// An incoming record knows only the key, the passkey and the deletion time. Those are taken over,
// while name, restrictions and expiration have to stay as the local row has them.
TEST_F(OtherRecordsTest, ACallLinkFromAnotherDeviceMergesIntoTheLocalRow)
{
    CallLinkRow local = callLink(QByteArray(16, '\x07'));
    local.AdminPasskey = "mine";
    local.Name = u"Standup"_qs;
    local.Restrictions = u"adminApproval"_qs;
    local.ExpirationUnixSeconds = 1800000000;
    Testing::waitFor(store->UpsertCallLinkAsync(local));

    pb::CallLinkRecord incoming;
    incoming.set_rootkey(stdOf(local.RootKey));
    incoming.set_adminpasskey("theirs");
    // The deletion wins over the passkey sent along with it: afterwards the row holds neither
    // "theirs" nor "mine".
    incoming.set_deletedattimestampms(1700000000000);
    Testing::waitFor(handler().ApplyCallLinkRecordAsync(incoming));
    const auto merged = Testing::waitFor(store->GetCallLinkByRoomIdAsync(local.RoomId));
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->AdminPasskey.isEmpty());
    EXPECT_EQ(merged->DeletedAtMs, 1700000000000);
    EXPECT_EQ(merged->Name, u"Standup"_qs);
    EXPECT_EQ(merged->Restrictions, u"adminApproval"_qs);
    EXPECT_EQ(merged->ExpirationUnixSeconds, 1800000000);

    pb::CallLinkRecord unusable;
    // A root key of five bytes is passed over without an exception and without a new row.
    unusable.set_rootkey("short");
    Testing::waitFor(handler().ApplyCallLinkRecordAsync(unusable));
    EXPECT_EQ(Testing::waitFor(store->ListCallLinksAsync()).size(), 0); // the only row is deleted
}

// A list is found again by its guid, so one without a valid guid is refused before any request. A
// valid one is created once and later rewritten in place.
TEST_F(OtherRecordsTest, StoryListsArePushedOnceAndOnlyWithAGuid)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    const qsizetype before = service.Requests().size();
    StoryDistributionList bad{u"not-a-guid"_qs, u"Bad"_qs, {}, 0, true, false};
    EXPECT_FALSE(Testing::waitFor(handler().TryPushStoryDistributionListAsync(bad)));
    EXPECT_EQ(service.Requests().size(), before);

    // The all-zero guid is a valid id and must not be mistaken for a missing one; it is stored as
    // 16 zero bytes.
    StoryDistributionList myStory{u"00000000-0000-0000-0000-000000000000"_qs,
                                  u"My Story"_qs,
                                  {u"0a1b2c3d-0000-4000-8000-00000000000f"_qs},
                                  0,
                                  true,
                                  false};
    ASSERT_TRUE(Testing::waitFor(handler().TryPushStoryDistributionListAsync(myStory)));
    const QList<QByteArray> lists = identifiersOf(Type::STORY_DISTRIBUTION_LIST);
    ASSERT_EQ(lists.size(), 1);
    const pb::StorageRecord written = item(lists[0]);
    EXPECT_EQ(bytesOf(written.storydistributionlist().identifier()), QByteArray(16, '\0'));
    EXPECT_NE(lists[0], QByteArray(16, '\0')); // the record's own identifier is random
    EXPECT_EQ(logLines(), QStringList{u"write story list ok version=2 id=00000000-0000-0000-0000-000000000000"_qs});
    EXPECT_FALSE(Testing::waitFor(handler().TryPushStoryDistributionListAsync(myStory)));
    EXPECT_EQ(manifest().version(), 2u);

    myStory.Name = u"Close friends"_qs;
    ASSERT_TRUE(Testing::waitFor(handler().TryPushStoryDistributionListAsync(myStory)));
    // The new name goes into the existing record: same identifier, and no second list in the
    // manifest.
    EXPECT_EQ(identifiersOf(Type::STORY_DISTRIBUTION_LIST), lists);
    EXPECT_EQ(item(lists[0]).storydistributionlist().name(), "Close friends");
}

// Compares local pack positions with the stored records and writes the ones that differ in a
// single new manifest version.
TEST_F(OtherRecordsTest, StickerPositionsRewriteOnlyLivePacksThatDiffer)
{
    const qsizetype before = service.Requests().size();
    // With no packs in the store the push ends before it asks the service for anything.
    EXPECT_FALSE(Testing::waitFor(handler().TryPushStickerPositionsAsync()));
    EXPECT_EQ(service.Requests().size(), before);

    // A deletion time other than 0 marks the pack as deleted on the service.
    auto pack = [](char id, quint32 position, quint64 deleted = 0) {
        return record([=](pb::StorageRecord &r) {
            auto &p = *r.mutable_stickerpack();
            p.set_packid(stdOf(QByteArray(16, id)));
            p.set_packkey(std::string(32, 'k'));
            p.set_position(position);
            p.set_deletedattimestamp(deleted);
        });
    };
    // Pack 'a' is 5 on both sides, 'b' moves from 1 to 9, 'c' is deleted on the service and must
    // stay so despite its local position 7, and 'd' is 3 there and -2 here.
    const QByteArray same(16, '1'), moved(16, '2'), gone(16, '3'), negative(16, '4');
    seed({{same, Type::STICKER_PACK, pack('a', 5)},
          {moved, Type::STICKER_PACK, pack('b', 1)},
          {gone, Type::STICKER_PACK, pack('c', 1, 99)},
          {negative, Type::STICKER_PACK, pack('d', 3)}});
    const QByteArray sameBefore = storedItem(same), goneBefore = storedItem(gone);
    struct Local {
        char id;
        qint32 position;
    };
    for (const Local &local : {Local{'a', 5}, Local{'b', 9}, Local{'c', 7}, Local{'d', -2}}) {
        Quelvan::Storage::StickerPackRow row;
        // The store names a pack by the hex text of its id, the record by the 16 raw bytes; the
        // push has to match the two forms.
        row.PackId = QString::fromLatin1(QByteArray(16, local.id).toHex());
        row.PackKey = QByteArray(32, 'k');
        Testing::waitFor(store->UpsertStickerPackAsync(row));
        Testing::waitFor(store->SetStickerPackPositionsAsync({{row.PackId, local.position}}));
    }
    ASSERT_TRUE(Testing::waitFor(handler().TryPushStickerPositionsAsync()));
    // The two items are 'b' and 'd'.
    EXPECT_EQ(logLines(), QStringList{u"write sticker positions ok version=2 items=2"_qs});
    EXPECT_EQ(item(moved).stickerpack().position(), 9u);
    // The position in the record cannot be negative, so -2 is written as 0.
    EXPECT_EQ(item(negative).stickerpack().position(), 0u);
    EXPECT_EQ(storedItem(same), sameBefore);
    EXPECT_EQ(storedItem(gone), goneBefore);
    // The local -2 has to be brought to 0 before it is compared. Compared as it is, it would
    // differ from the stored 0 and cause a write at every push.
    EXPECT_FALSE(Testing::waitFor(handler().TryPushStickerPositionsAsync()));
    EXPECT_EQ(logLines().size(), 1);
}
