// The full read of contacts, groups and the other records into the message store, and the push of
// one conversation's attributes.

#include "client/core/calls/CallLinkUrl.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "tests/client/client/storage/StorageTestSupport.h"

using namespace StorageTesting;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::LibRovozi::Native::GroupV2Native;

namespace {

// Repeats one character into a 16-byte record identifier, so raw('a') and raw('b') are distinct
// and a test can name the same item again when it reads it back.
QByteArray raw(char tag)
{
    return QByteArray(16, tag);
}

// Lets the caller fill an empty StorageRecord and returns its serialized bytes. The fill chooses
// the kind of record by the mutable_ accessor it calls. These are plain bytes, whereas
// storedItem() gives the encrypted form that has to go through StorageCipher::Decrypt first.
QByteArray record(const std::function<void(pb::StorageRecord &)> &fill)
{
    pb::StorageRecord r;
    fill(r);
    return bytesOf(r.SerializeAsString());
}

// The 32-byte master key of the group in these tests. Its hex form also serves as a search text:
// it has to appear in the ServiceId and must not appear in the log.
const QByteArray groupKey = QByteArray::fromHex("9f8e7d6c5b4a39281706f5e4d3c2b1a0ffeeddccbbaa99887766554433221100");

// Adds a second, lazily built handler to the shared fixture, along with short readers for the
// published events and the stored conversations. Tests of the full read use selfHosted(), tests of
// the pushes use handler().
class ContactRecordsTest : public StorageSyncTest {
protected:
    // A handler on the self-hosted profile of the test client, the stand-in as storage address.
    StorageSyncHandler &selfHosted()
    {
        // Built on first use, so tests that only push do not create it, and kept afterwards, so
        // that LogPath() and later reads in one test refer to the same handler.
        if (!m_selfHosted) {
            // A copy, because the storage address and the data directory are changed below and the
            // test client must keep its own options.
            auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>(a->Rest().Options());
            options->StorageUrl = service.origin() + u'/';
            options->DataDirectory = temp.file(QStringLiteral("self"));
            m_rest = std::make_shared<Quelvan::Net::Http::RovoziRestClient>(options);
            // The new client signs in as the same account and device as the test client.
            m_rest->SetDeviceAuth(a->Credentials().Aci, a->Credentials().DeviceId, a->Credentials().Password);
            m_selfHosted = std::make_unique<StorageSyncHandler>(m_rest, store, state, tasks);
        }
        return *m_selfHosted;
    }
    void TearDown() override
    {
        // The handler was given the store, the state and the tasks of the base fixture, so it goes
        // before the base class runs its own teardown.
        m_selfHosted.reset();
        StorageSyncTest::TearDown();
    }
    // Empties the event queue into a list. What has been read is gone: a second call returns only
    // events published since, so a test that needs both the list and the notice keeps the list and
    // passes it on.
    QList<SidecarEvent> events()
    {
        QList<SidecarEvent> all;
        // This does not wait for events that are still to come. It is enough after waitFor() on a
        // sync, provided the handler publishes before its future completes.
        while (auto event = state.Events().tryRead())
            all.append(*event);
        return all;
    }
    // A notice to the user travels as an Error event, so this returns the message of the last
    // event if it is one, and an empty string for an empty list or any other last event.
    QString notice(const QList<SidecarEvent> &all)
    {
        return all.isEmpty() || !all.last().As<SidecarEvent::Error>() ? QString()
                                                                      : all.last().As<SidecarEvent::Error>()->Message;
    }
    // Empty when the store holds no conversation of that id, which the tests use to show that a
    // record was left out.
    std::optional<Conversation> conversation(const QString &id)
    {
        return Testing::waitFor(store->GetConversationAsync(id));
    }

private:
    // Declared before the handler that uses it, as members are destroyed in reverse order.
    std::shared_ptr<Quelvan::Net::Http::RovoziRestClient> m_rest;
    std::unique_ptr<StorageSyncHandler> m_selfHosted;
};

} // namespace

// One read over ten records: six kinds of content that must reach the store or the account in
// memory, and two that cannot be parsed. A bad record is only counted; the others are still
// merged, although the bad ones share the manifest with them.
TEST_F(ContactRecordsTest, TheFullReadMergesEveryKindAndCountsWhatDoesNotDecrypt)
{
    const QString own = state.Account()->Aci;
    const QByteArray rootKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The last two entries are not valid records. In "not a record" the first byte is 0x6e, whose
    // low three bits give wire type 6, which protobuf does not have, so parsing stops at once.
    seed({
        {raw('a'), Type::CONTACT, record([](pb::StorageRecord &r) {
             auto &c = *r.mutable_contact();
             // Only the 16 binary bytes are set and no text form, so the handler has to format the
             // id itself: 00112233... becomes 00112233-4455-6677-8899-aabbccddeeff, the id looked
             // up below.
             c.set_acibinary(stdOf(QByteArray::fromHex("00112233445566778899aabbccddeeff")));
             // The outer spaces must go before the names are joined: " Bea " and "Ko" give "Bea
             // Ko", with one space.
             c.set_givenname(" Bea ");
             c.set_familyname("Ko");
             // All leading @ signs are removed for the stored username, "bea.12", and exactly one
             // is put back for the preview, "@bea.12".
             c.set_username("@@bea.12");
             // Being whitelisted is what keeps the new conversation from being a message request;
             // the test of known conversations below shows the opposite case.
             c.set_whitelisted(true);
             c.set_markedunread(true);
         })},
        {raw('b'), Type::CONTACT,
         record([&](pb::StorageRecord &r) { r.mutable_contact()->set_aci(stdOf(own.toUpper().toUtf8())); })},
        {raw('c'), Type::CONTACT, record([](pb::StorageRecord &r) {
             // A contact with a number alone would get the number as its id. Being hidden, it must
             // leave neither a conversation nor a contact row; the next record, with a number and
             // no hidden flag, shows that the number alone is not the reason.
             r.mutable_contact()->set_e164("+15550001111");
             r.mutable_contact()->set_hidden(true);
         })},
        {raw('d'), Type::CONTACT,
         record([](pb::StorageRecord &r) { r.mutable_contact()->set_e164(" +15550002222 "); })},
        {raw('e'), Type::GROUPV2, record([](pb::StorageRecord &r) {
             // The record carries the key and flags but no title, so a group not yet in the store
             // gets the placeholder title checked below.
             r.mutable_groupv2()->set_masterkey(stdOf(groupKey));
             r.mutable_groupv2()->set_archived(true);
         })},
        {raw('f'), Type::ACCOUNT, accountRecord([](pb::AccountRecord &account) {
             // The username is trimmed before it reaches the account in memory.
             account.set_username(" ann.07 ");
             account.set_storiesdisabled(true);
             account.set_storyviewreceiptsenabled(pb::DISABLED);
         })},
        {raw('g'), Type::STORY_DISTRIBUTION_LIST, record([](pb::StorageRecord &r) {
             auto &list = *r.mutable_storydistributionlist();
             // Like the contact's binary id, these 16 bytes are looked up below in dashed
             // lower-case form.
             list.set_identifier(stdOf(QByteArray::fromHex("1234567890abcdef1234567890abcdef")));
             list.set_name(" Friends ");
             list.set_allowsreplies(true);
         })},
        {raw('h'), Type::CALL_LINK, record([&](pb::StorageRecord &r) {
             r.mutable_calllink()->set_rootkey(stdOf(rootKey));
             r.mutable_calllink()->set_adminpasskey("pass");
         })},
        {raw('i'), Type::CONTACT, QByteArray("not a record")},
        {raw('j'), Type::GROUPV2, QByteArray("\x0a\x05ab")},
    });
    // The own conversation exists already under another title.
    Conversation self;
    // The contact record names the own account in upper case, while this row uses the id as the
    // account holds it. Both must meet in one conversation, whose title is then replaced by "Note
    // to Self".
    self.Id = own;
    self.ServiceId = own;
    self.Title = u"me"_qs;
    Testing::waitFor(store->UpsertConversationAsync(self));
    // Taken after seed(), because seeding is itself a write to this path.
    const int writesBefore = requestsTo("/v1/storage");

    Testing::waitFor(selfHosted().SyncContactsAsync(masterKey, {}));

    const auto bea = conversation(u"00112233-4455-6677-8899-aabbccddeeff"_qs);
    ASSERT_TRUE(bea);
    EXPECT_EQ(bea->Title, u"Bea Ko"_qs);
    EXPECT_EQ(bea->LastMessagePreview, u"@bea.12"_qs);
    // The store had no unread count for this new conversation, so the mark alone makes it 1.
    EXPECT_EQ(bea->UnreadCount, 1);
    EXPECT_TRUE(bea->IsMarkedUnread);
    EXPECT_FALSE(bea->IsMessageRequest);
    const auto beaContact = Testing::waitFor(store->GetContactAsync(bea->Id));
    ASSERT_TRUE(beaContact);
    EXPECT_EQ(beaContact->ProfileName, u"Bea Ko"_qs);
    EXPECT_EQ(beaContact->Username, u"bea.12"_qs);
    EXPECT_EQ(conversation(own)->Title, u"Note to Self"_qs);
    EXPECT_FALSE(conversation(u"+15550001111"_qs));
    EXPECT_FALSE(Testing::waitFor(store->GetContactAsync(u"+15550001111"_qs)));
    EXPECT_TRUE(conversation(u"+15550002222"_qs));
    // The conversation id is derived from the master key, while the key itself is kept in hex
    // behind "gvmk:" in the ServiceId.
    const auto group = conversation(GroupV2Native::FromMasterKey(groupKey));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Title, u"群组"_qs);
    EXPECT_TRUE(group->IsGroup);
    EXPECT_TRUE(group->IsArchived);
    EXPECT_EQ(group->ServiceId, u"gvmk:"_qs + QString::fromLatin1(groupKey.toHex()));
    const auto list =
        Testing::waitFor(store->GetStoryDistributionListAsync(u"12345678-90ab-cdef-1234-567890abcdef"_qs));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Name, u"Friends"_qs);
    const auto link = Testing::waitFor(store->GetCallLinkByRootKeyAsync(rootKey));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->AdminPasskey, QByteArray("pass"));
    // The account's fields in memory follow the record.
    EXPECT_EQ(state.Account()->Username, u"ann.07"_qs);
    EXPECT_TRUE(state.Account()->StoriesDisabled);
    EXPECT_EQ(state.Account()->StoryViewReceiptsEnabled, false);

    const QList<SidecarEvent> all = events();
    // Changes are announced once per kind and not once per record: ten records give four events.
    // The order is fixed too, with the notice last, which notice() relies on.
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(all[0].Is<SidecarEvent::CallHistoryChanged>());
    EXPECT_TRUE(all[1].Is<SidecarEvent::ConversationUpdated>());
    EXPECT_TRUE(all[2].Is<SidecarEvent::StoriesChanged>());
    EXPECT_EQ(all[3].As<SidecarEvent::Error>()->Code, u"NOTIFICATION"_qs);
    // The numbers are three contacts out of the four readable contact records, one group, and the
    // two entries that did not parse.
    EXPECT_EQ(notice(all), u"已从 Storage 同步 3 个联系人、1 个群（2 条解密失败）"_qs);
    EXPECT_EQ(requestsTo("/v1/storage"), writesBefore); // the full read never writes
}

// An account that never wrote to the storage service has no manifest; the service says so with 404.
// The read at each start finds nothing to read: no failure in the log, none for the caller.
TEST_F(ContactRecordsTest, AnAccountWithoutAManifestYetHasNothingToReadAndNoFailure)
{
    // Nothing is seeded here, so the manifest request itself gets the 404.
    EXPECT_NO_THROW(Testing::waitFor(selfHosted().SyncContactsAsync(masterKey, {})));
    QFile file(selfHosted().LogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(u"no manifest yet (404 Not Found): nothing to read"_qs)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"fail"_qs)) << log.toStdString();
    // Not even the closing notice is published, unlike after the 204 answer in the next test.
    EXPECT_TRUE(events().isEmpty());
}

// Three reasons for an empty result that the caller must be able to tell apart: an empty answer
// ends in a notice to the user, while a key that does not fit and a key of the wrong length are
// thrown as exceptions with different messages.
TEST_F(ContactRecordsTest, TheFullReadTellsWhyItFoundNothing)
{
    service.SetEmptyManifestNoContent(true);
    Testing::waitFor(selfHosted().SyncContactsAsync(masterKey, {}));
    EXPECT_EQ(notice(events()), u"Storage Service 返回空（204）。请确认手机已添加好友且账号已同步。"_qs);

    // With a manifest present the read gets past the empty answer and comes to the decryption,
    // which the next two cases need.
    seed({{raw('a'), Type::CONTACT, record([](pb::StorageRecord &r) { r.mutable_contact()->set_e164("+1555"); })}});
    try {
        // The key has the required 32 bytes but is not the one used for seeding, so it passes the
        // length check and fails on the manifest.
        Testing::waitFor(selfHosted().SyncContactsAsync(QByteArray(32, '\x05'), {}));
        // Without this line a read that throws nothing would skip the catch block, and the test
        // would pass.
        ADD_FAILURE() << "a wrong master key was taken";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), u"无法解密通讯录清单（MasterKey 可能不对，请重新扫码链接设备）"_qs);
    }
    // The failure comes before any item is merged, so the seeded contact must not show up.
    EXPECT_FALSE(conversation(u"+1555"_qs));
    try {
        // Half the required length: refused for its size, with another message than a key that
        // merely does not fit.
        Testing::waitFor(selfHosted().SyncContactsAsync(QByteArray(16, '\x05'), {}));
        ADD_FAILURE() << "a short master key was taken";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), u"MasterKey must be 32 bytes"_qs);
    }
}

// Runs the two static functions on bare contact records, without store or service. Taken together
// the rows give the order for titles: nickname, system name, profile name, username, number, and
// last the service id or whatever fallback the caller passes.
TEST(StorageContactNames, ServiceIdsAndTitles)
{
    // One row of the table. An empty serviceId means that the contact has nothing to be addressed
    // by.
    struct Case {
        const char *what;
        std::function<void(pb::ContactRecord &)> fill;
        std::optional<QString> serviceId;
        QString title;
    };
    const QList<Case> cases{
        {"aci text wins",
         [](pb::ContactRecord &c) {
             // The id and the title rank differently. The ACI, trimmed and in lower case, wins
             // over the number as service id, but the title prefers the number, "+1", to an id
             // nobody can read.
             c.set_aci(" 0A1B2C3D-0000-4000-8000-00000000000F ");
             c.set_e164("+1");
         },
         u"0a1b2c3d-0000-4000-8000-00000000000f"_qs, u"+1"_qs},
        {"pni only", [](pb::ContactRecord &c) { c.set_pni("ABCDEF01-2345-4678-9ABC-DEF012345678"); },
         u"PNI:abcdef01-2345-4678-9abc-def012345678"_qs, u"PNI:abcdef01-2345-4678-9abc-def012345678"_qs},
        {"nickname before names",
         [](pb::ContactRecord &c) {
             c.set_e164("+2");
             // A blank part counts as missing: the result is "Nick" and not " Nick". The nickname
             // also goes before the system nickname set below.
             c.mutable_nickname()->set_given(" ");
             c.mutable_nickname()->set_family(" Nick ");
             c.set_systemnickname("Sys");
         },
         u"+2"_qs, u"Nick"_qs},
        {"system name before profile",
         [](pb::ContactRecord &c) {
             c.set_e164("+3");
             // The system name "Al" is taken whole and the profile name "Bo" ignored; the two
             // sources are not mixed.
             c.set_systemgivenname("Al");
             c.set_givenname("Bo");
         },
         u"+3"_qs, u"Al"_qs},
        {"username before number",
         [](pb::ContactRecord &c) {
             c.set_e164("+4");
             // Three @ signs become one in the title, and the username goes before the number,
             // which remains the service id.
             c.set_username("@@@cy");
         },
         u"+4"_qs, u"@cy"_qs},
        {"nothing", [](pb::ContactRecord &) {}, std::nullopt, u"fallback"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pb::ContactRecord contact;
        c.fill(contact);
        EXPECT_EQ(StorageSyncHandler::ResolveServiceId(contact), c.serviceId);
        // The title is built with the resolved id as fallback, as in the row with a PNI only,
        // where id and title are the same text. The empty contact has no id, so the word
        // "fallback" itself comes back.
        EXPECT_EQ(StorageSyncHandler::BuildTitle(contact, c.serviceId.value_or(u"fallback"_qs)), c.title);
    }
}

// A push takes the stored record, changes the fields that come from the local conversation and
// contact, and writes it back under its old identifier. Everything else in the record, even fields
// this client does not know, must come through unchanged.
TEST_F(ContactRecordsTest, APushRewritesTheMatchingRecordInPlace)
{
    const QString peer = u"5e0f4b1a-1111-4222-8333-444455556666"_qs;
    const QByteArray original = record([&](pb::StorageRecord &r) {
        auto &c = *r.mutable_contact();
        c.set_aci(stdOf(peer.toUtf8()));
        // The avatar colour is not touched by the push; it stands for the known fields that must
        // stay as they are.
        c.set_avatarcolor(pb::AvatarColor(5));
        c.set_muteduntiltimestamp(77);
        c.mutable_nickname()->set_given("Old");
        c.set_note("old note");
        // Field 999 is not in the schema. It survives only if the stored record is parsed and
        // edited; a record built anew from local data would lose it.
        c.GetReflection()->MutableUnknownFields(&c)->AddLengthDelimited(999, "kept");
    });
    // An earlier record of the same contact: only the last match is rewritten.
    const QByteArray earlier =
        record([&](pb::StorageRecord &r) { r.mutable_contact()->set_aci(stdOf(peer.toUtf8())); });
    seed({{raw('1'), Type::CONTACT, earlier},
          {raw('2'), Type::CONTACT, original},
          {raw('3'), Type::ACCOUNT, accountRecord()}});
    // Kept in its encrypted form, so the comparison at the end looks at the very bytes the service
    // holds.
    const QByteArray earlierBefore = storedItem(raw('1'));

    Conversation chat;
    chat.Id = peer;
    chat.ServiceId = peer;
    chat.Title = u"Peer"_qs;
    chat.IsArchived = true;
    // A negative mute time must reach the record as 0, replacing the stored 77.
    chat.MutedUntilMs = -5;
    // Becomes whitelisted = false in the record, the reverse of the rule that the full read
    // applies.
    chat.IsMessageRequest = true;
    Testing::waitFor(store->UpsertConversationAsync(chat));
    // Nickname and note are set through the contact calls and the other flags through the
    // conversation, so the push has to bring both together.
    Quelvan::Storage::ContactRecord contact;
    contact.ServiceId = peer;
    Testing::waitFor(store->UpsertContactAsync(contact));
    // The outer spaces are dropped and the inner one stays: "Nick Name".
    Testing::waitFor(store->SetContactNicknameAsync(peer, u"  Nick Name "_qs));
    // A note of blanks counts as an empty one and clears "old note" in the record.
    Testing::waitFor(store->SetContactNoteAsync(peer, u"   "_qs));

    ASSERT_TRUE(Testing::waitFor(handler().TryPushConversationAttributesAsync(peer)));
    // items=1 although two records match the peer.
    EXPECT_EQ(logLines(), QStringList{u"write ok "_qs + peer + u" version=2 items=1"_qs});

    // The expectation starts from the original bytes and changes just the five pushed values, so
    // comparing the whole serialized record also shows that nothing else moved.
    pb::StorageRecord expected;
    expected.ParseFromString(stdOf(original));
    auto &c = *expected.mutable_contact();
    c.set_archived(true);
    c.set_muteduntiltimestamp(0);
    c.set_whitelisted(false);
    c.mutable_nickname()->set_given("Nick Name");
    c.set_note("");
    // The item key depends on the identifier, so opening the item with the key for raw('2') also
    // shows that it was written under the old identifier. The empty second argument fits a
    // manifest seeded without a record key.
    const QByteArray written = StorageCipher::Decrypt(
        StorageCipher::DeriveItemKey(storageKey(), {}, raw('2'), QString::fromLatin1(raw('2').toBase64())),
        storedItem(raw('2')));
    EXPECT_EQ(written, bytesOf(expected.SerializeAsString()));
    EXPECT_TRUE(written.contains("kept"));
    EXPECT_EQ(storedItem(raw('1')), earlierBefore);

    // Nothing held for the conversation: no write, a skip line.
    Conversation stranger = chat;
    // emplace returns a reference to the new value, so this one line sets both the id and the
    // service id.
    stranger.Id = stranger.ServiceId.emplace(u"+15559999999"_qs);
    Testing::waitFor(store->UpsertConversationAsync(stranger));
    EXPECT_FALSE(Testing::waitFor(handler().TryPushConversationAttributesAsync(stranger.Id)));
    EXPECT_EQ(logLines().last(), u"write skip +15559999999: no matching storage record"_qs);
    // A conversation that the store does not know gives false as well.
    EXPECT_FALSE(Testing::waitFor(handler().TryPushConversationAttributesAsync(u"no such chat"_qs)));
    // Seeding made version 1 and the one successful push version 2; neither refused push may raise
    // it.
    EXPECT_EQ(manifest().version(), 2u);
}

// Two pushes for different groups collide on one manifest. Both must succeed in the end, and since
// a group's id and service id contain its master key, the log has to name the group by a hash
// instead.
TEST_F(ContactRecordsTest, GroupPushesRetryOnceAndLogNoMasterKey)
{
    const QByteArray otherKey(32, '\x3c');
    seed({{raw('1'), Type::GROUPV2,
           record([](pb::StorageRecord &r) { r.mutable_groupv2()->set_masterkey(stdOf(groupKey)); })},
          {raw('2'), Type::GROUPV2,
           record([&](pb::StorageRecord &r) { r.mutable_groupv2()->set_masterkey(stdOf(otherKey)); })}});
    QStringList ids;
    for (const QByteArray &key : {groupKey, otherKey}) {
        // Unlike contacts, where the log prints the id as it is, both texts here hold the full key
        // in hex.
        Conversation group;
        group.Id = u"group:mk:"_qs + QString::fromLatin1(key.toHex());
        group.ServiceId = u"gvmk:"_qs + QString::fromLatin1(key.toHex());
        group.IsGroup = true;
        // The seeded records do not have this flag, so each push has something to write; an
        // unchanged one would give false.
        group.DontNotifyForMentionsIfMuted = true;
        Testing::waitFor(store->UpsertConversationAsync(group));
        ids.append(group.Id);
    }
    // Both handlers start from version 1: one of them meets 409 once and starts over.
    service.HoldManifestReads({2});
    // Both pushes are started before either is waited for. Waiting for the first at once would let
    // the second read version 2 and meet no conflict.
    auto first = handler(0).TryPushConversationAttributesAsync(ids[0]);
    auto second = handler(1).TryPushConversationAttributesAsync(ids[1]);
    EXPECT_TRUE(Testing::waitFor(std::move(first)));
    EXPECT_TRUE(Testing::waitFor(std::move(second)));
    // Seeding gives 1, the winner writes 2, and the retry reads that and writes 3.
    EXPECT_EQ(manifest().version(), 3u);

    // Either handler may lose the race, so both logs are searched and either group is accepted in
    // the retry line.
    const QStringList lines = logLines(0) + logLines(1);
    const QStringList retries = lines.filter(u", retry"_qs);
    ASSERT_EQ(retries.size(), 1) << lines.join(u'\n').toStdString();
    // Computes the expected name outside the handler with the openssl tool: the first 16 bytes of
    // its output, as 32 hex digits behind "gkh:".
    auto hashed = [](const QByteArray &key) {
        return u"gkh:"_qs + QString::fromLatin1(openssl({u"dgst"_qs, u"-sha256"_qs}, key).left(16).toHex());
    };
    EXPECT_TRUE(retries[0] == u"write 409 "_qs + hashed(groupKey) + u", retry"_qs ||
                retries[0] == u"write 409 "_qs + hashed(otherKey) + u", retry"_qs)
        << retries[0].toStdString();
    // Covers all lines, the successful writes included, and looks for both keys in each.
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QString::fromLatin1(groupKey.toHex())) ||
                     line.contains(QString::fromLatin1(otherKey.toHex())))
            << line.toStdString();
    pb::StorageRecord written;
    written.ParseFromString(stdOf(StorageCipher::Decrypt(
        StorageCipher::DeriveItemKey(storageKey(), {}, raw('1'), QString::fromLatin1(raw('1').toBase64())),
        storedItem(raw('1')))));
    EXPECT_TRUE(written.groupv2().dontnotifyformentionsifmuted());
}

// Contacts and groups follow different rules when the conversation exists. The contact takes over
// the record's title and is shown again; the group keeps its title and stays hidden. Unread counts
// and message previews are local and are not overwritten.
TEST_F(ContactRecordsTest, RecordsOfKnownConversationsChangeOnlyTheirFlags)
{
    const QString peer = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_qs;
    Conversation chat;
    chat.Id = peer;
    chat.ServiceId = peer;
    chat.Title = u"Old"_qs;
    chat.IsHidden = true;
    chat.UnreadCount = 4;
    chat.LastMessagePreview = u"hello"_qs;
    Testing::waitFor(store->UpsertConversationAsync(chat));
    Conversation group;
    // No ServiceId is set here; the read has to fill it in from the master key, as checked at the
    // end.
    group.Id = GroupV2Native::FromMasterKey(groupKey);
    group.Title = u"Team"_qs;
    group.IsGroup = true;
    group.IsHidden = true;
    group.IsMessageRequest = true;
    Testing::waitFor(store->UpsertConversationAsync(group));

    seed({{raw('a'), Type::CONTACT, record([&](pb::StorageRecord &r) {
               auto &c = *r.mutable_contact();
               c.set_aci(stdOf(peer.toUtf8()));
               c.set_givenname("New");
               c.set_markedunread(true);
               c.set_muteduntiltimestamp(1900000000000);
           })},
          {raw('b'), Type::GROUPV2, record([](pb::StorageRecord &r) {
               r.mutable_groupv2()->set_masterkey(stdOf(groupKey));
               r.mutable_groupv2()->set_markedunread(true);
               r.mutable_groupv2()->set_dontnotifyformentionsifmuted(true);
           })}});
    Testing::waitFor(selfHosted().SyncContactsAsync(masterKey, {}));

    const auto contact = conversation(peer);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->Title, u"New"_qs);
    // The contact record does not say hidden, so the local flag is cleared. For the group below
    // the local flag is kept.
    EXPECT_FALSE(contact->IsHidden);
    EXPECT_TRUE(contact->IsMessageRequest); // not whitelisted
    EXPECT_EQ(contact->UnreadCount, 4);     // a count is kept
    EXPECT_EQ(contact->MutedUntilMs, 1900000000000);
    EXPECT_EQ(contact->LastMessagePreview, u"hello"_qs);
    const auto known = conversation(group.Id);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->Title, u"Team"_qs);
    EXPECT_TRUE(known->IsHidden);
    // The group record is not whitelisted either, yet a group stops being a message request,
    // unlike the contact above.
    EXPECT_FALSE(known->IsMessageRequest);
    EXPECT_EQ(known->UnreadCount, 1); // marked unread elsewhere, none counted here
    EXPECT_TRUE(known->DontNotifyForMentionsIfMuted);
    EXPECT_EQ(known->ServiceId, u"gvmk:"_qs + QString::fromLatin1(groupKey.toHex()));
    // Without failed records the notice ends after the group count, with no part in brackets.
    EXPECT_EQ(notice(events()), u"已从 Storage 同步 1 个联系人、1 个群"_qs);
}

// The archived flag of the own conversation has a field of its own in the account record. With no
// contact record for the own id, the push must write that one and not give up with "no matching
// storage record".
TEST_F(ContactRecordsTest, NoteToSelfWithoutAContactRecordWritesTheAccountRecordAlone)
{
    const QByteArray accountRaw = raw('z');
    seed({{accountRaw, Type::ACCOUNT, accountRecord()}});
    Conversation self;
    self.Id = state.Account()->Aci;
    self.ServiceId = self.Id;
    self.Title = u"Note to Self"_qs;
    self.IsArchived = true;
    Testing::waitFor(store->UpsertConversationAsync(self));

    ASSERT_TRUE(Testing::waitFor(handler().TryPushConversationAttributesAsync(self.Id)));
    // The log names the conversation and not the account record, with one item written.
    EXPECT_EQ(logLines(), QStringList{u"write ok "_qs + self.Id + u" version=2 items=1"_qs});
    // Read back through the handler, which fetches and decrypts the record from the service again.
    const auto account = Testing::waitFor(handler().TryReadAccountRecordAsync(masterKey));
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->notetoselfarchived());
    // Pushed again, nothing differs.
    EXPECT_FALSE(Testing::waitFor(handler().TryPushConversationAttributesAsync(self.Id)));
    // Still the version of the first push, so the second one sent no write.
    EXPECT_EQ(manifest().version(), 2u);
}
