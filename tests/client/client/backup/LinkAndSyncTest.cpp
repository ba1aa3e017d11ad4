// The history import after a device link: the wait for the primary device's transfer archive, its
// download from the CDN, the import, and the one-time key forgotten afterwards.

#include "tests/client/client/backup/ArchiveTestSupport.h"

#include "client/client/backup/LinkAndSyncHandler.h"

using namespace Quelvan::Testing::Backup;
using Quelvan::Client::Handlers::LinkAndSyncHandler;
using Quelvan::LibRovozi::Native::MessageBackupNative;
namespace Code = Quelvan::Core::Models::SidecarErrorCode;

namespace {

// Given to the handler through the account and used by the tests to seal archives, so both sides
// derive the same backup keys.
const QByteArray OneTimeKey(32, '\x0e');

// Turns the account into a linked device, number 2, that still holds its one-time key.
class LinkAndSync : public ArchiveTest {
protected:
    std::shared_ptr<Quelvan::Storage::IMessageStore> messages;
    std::unique_ptr<LinkAndSyncHandler> handler;

    void SetUp() override
    {
        ArchiveTest::SetUp();
        // The deleter does nothing because BackupStoreTest owns the store; a normal one would
        // delete it twice.
        messages = std::shared_ptr<Quelvan::Storage::IMessageStore>(store, [](auto *) {});
        handler = std::make_unique<LinkAndSyncHandler>(rest, messages, credentials, state);
        account.DeviceId = 2;
        account.EphemeralBackupKey = OneTimeKey;
        // The key is put into both the credentials file and the state, so a test can check that it
        // is gone from each.
        sync(credentials->SaveAsync(account));
        state.SetAccount(std::make_shared<const Quelvan::Core::Models::AccountCredentials>(account));
    }
    void archiveAt(const QString &key)
    {
        // Points the handler at CDN 2, which here is the same local server, so the archive is
        // answered through onCdn().
        service->answer(QStringLiteral("GET v1/devices/transfer_archive"), 200,
                        QStringLiteral(R"({"cdn":2,"key":"%1"})").arg(key).toUtf8());
    }
    void run() { sync(handler->TryImportAfterLinkAsync(account)); }
};

} // namespace

TEST_F(LinkAndSync, AShortKeyAsksNothingAndSixEmptyWaitsEndSilently)
{
    // One byte short of the 32 needed, so the handler has to stop before its first request.
    account.EphemeralBackupKey = QByteArray(31, '\x0e');
    run();
    EXPECT_TRUE(service->routes().isEmpty());

    account.EphemeralBackupKey = OneTimeKey;
    // 204 stands for "no archive yet". It is answered at once, so the six polls take no real
    // waiting time.
    service->answer(QStringLiteral("GET v1/devices/transfer_archive"), 204);
    run();
    const auto polls = service->to(QStringLiteral("GET v1/devices/transfer_archive"));
    // Found by route, which leaves the query out, so the timeout is checked on each full path
    // below.
    ASSERT_EQ(polls.size(), 6);
    for (const auto &poll : polls)
        EXPECT_EQ(poll.Path, QStringLiteral("v1/devices/transfer_archive?timeout=15"));
    EXPECT_TRUE(takeEvents().isEmpty());
    // The attempt is over: the one-time key is no longer kept.
    EXPECT_FALSE(sync(credentials->LoadAsync())->EphemeralBackupKey.has_value());
    // The copy in memory has to go as well; otherwise a later save of that account could bring the
    // key back.
    EXPECT_FALSE(state.Account()->EphemeralBackupKey.has_value());
}

TEST_F(LinkAndSync, ThePhonesReasonForGivingUpIsTold)
{
    // An error in place of a place to download from. Its text appears in the notice, and the key
    // is dropped here too.
    service->answer(QStringLiteral("GET v1/devices/transfer_archive"), 200, R"({"error":"X"})");
    run();
    EXPECT_EQ(notices(takeEvents(), Code::LinkAndSync), QStringList{QStringLiteral("手机未完成聊天记录同步（X）。")});
    EXPECT_FALSE(sync(credentials->LoadAsync())->EphemeralBackupKey.has_value());
}

TEST_F(LinkAndSync, TheArchiveIsFetchedUnderAttachmentsWhenItsKeyAloneFails)
{
    // Derived from the same key and ACI that the handler has, so it can open the archive sealed
    // below.
    const auto keys = MessageBackupNative::TryKeysFromEphemeral(OneTimeKey, SelfAci);
    ASSERT_TRUE(keys);
    archiveAt(QStringLiteral("archive-1"));
    // The plain path fails with 500, which sends the handler on to the path under "attachments".
    onCdn("GET /archive-1", HttpResponse::text(500, "cdn down"));
    // Recipient 1 is the account itself and 2 is Alice; chat 1 is with Alice. Two incoming items
    // and one outgoing make the 3 messages counted below.
    onCdn("GET /attachments/archive-1",
          HttpResponse::text(200, sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2),
                                                   textItem(1, 2, 1000, QStringLiteral("a")),
                                                   textItem(1, 2, 2000, QStringLiteral("b")),
                                                   textItem(1, 1, 3000, QStringLiteral("c"), true)}),
                                         *keys)));
    run();
    // The order matters: the key alone is tried first, and each path once.
    EXPECT_EQ(cdnRoutes(),
              (QStringList{QStringLiteral("GET /archive-1"), QStringLiteral("GET /attachments/archive-1")}));
    EXPECT_EQ(notices(takeEvents(), Code::Notification), QStringList{QStringLiteral("已从手机同步 3 条文字消息。")});
    EXPECT_EQ(sync(store->GetMessagesAsync(AliceAci, 10)).size(), 3);

    // Both paths failing name the first failure.
    account.EphemeralBackupKey = OneTimeKey;
    // Now the first path gives 500 and the second 404. The notice has to contain 500, the failure
    // that came first.
    onCdn("GET /attachments/archive-1", HttpResponse::text(404, ""));
    run();
    const QStringList told = notices(takeEvents(), Code::LinkAndSync);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("下载聊天记录备份失败："))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("500"))) << told[0].toStdString();
}

TEST_F(LinkAndSync, AnArchiveWithoutMessagesIsToldInThePhonesWordsAndItsChatAnnounced)
{
    const auto keys = MessageBackupNative::TryKeysFromEphemeral(OneTimeKey, SelfAci);
    ASSERT_TRUE(keys);
    archiveAt(QStringLiteral("archive-2"));
    // Has a chat with Alice but no items in it, so the import succeeds with nothing to count.
    onCdn(
        "GET /archive-2",
        HttpResponse::text(200, sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2)}), *keys)));
    run();
    // Kept in a variable because takeEvents() empties the queue and the events are read twice
    // below.
    const auto events = takeEvents();
    EXPECT_EQ(notices(events, Code::Notification),
              QStringList{QStringLiteral("已收到手机备份，但没有可导入的文字或附件。")});
    QStringList announced;
    for (const auto &event : events)
        if (const auto *updated = std::get_if<Quelvan::Core::Models::SidecarEvent::ConversationUpdated>(&event.kind()))
            announced << updated->Conversation.Id;
    // The chat is announced exactly once although it is empty, under Alice's ACI as its id.
    EXPECT_EQ(announced, QStringList{AliceAci});
}
