// Group stories on the official profile: the group handler over the stand-in protocol library and
// the groups service on 127.0.0.1 refreshes a group that has no stored members; each member gets
// the story one to one with the group's context.

#include "client/client/stories/StoryPublishing.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/net/rest/ServiceRecords.h"
#include "tests/client/client/groups/GroupTestSupport.h"
#include "tests/client/client/stories/StorySendRecorder.h"
#include "tests/support/rovozi/NullProtocol.h"

#include "RovoziService.pb.h"

using namespace GroupTesting;
using Client::Stories::StoryPublishing;
using Core::Models::StorySendState;
using Core::Models::StorySendStatus;
using StoryTesting::RecordingStorySend;

namespace {

// The real group handler, counted.
class CountedRefresh final : public Client::Handlers::IGroupRefresh {
public:
    // Keeps a reference only, so the handler has to outlive this object.
    explicit CountedRefresh(Client::Groups::GroupV2SyncHandler &real) : m_real(real) {}
    int Forced = 0;
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) override
    {
        // Counted before the real refresh runs, so a refresh that then fails still counts; the
        // test with the 403 answer relies on this. Errors from the handler pass through to the
        // caller.
        Forced += force ? 1 : 0;
        auto refreshing = m_real.RefreshAsync(conversationId, force, ct);
        co_await std::move(refreshing);
    }
    QCoro::Task<void> RefreshAllAsync(std::stop_token) override { co_return; }

private:
    Client::Groups::GroupV2SyncHandler &m_real;
};

// Publishes text stories to a group through the real refresh handler while the deliveries are
// recorded instead of sent. A post looks up the group, forces a refresh if no members are stored,
// drops members who cannot receive a story, then sends to the rest one by one and adds a sync copy
// for the own devices.
class GroupStories : public GroupFixture {
protected:
    std::shared_ptr<RecordingStorySend> send = std::make_shared<RecordingStorySend>();
    std::shared_ptr<CountedRefresh> refreshes;
    std::unique_ptr<StoryPublishing> stories;

    void SetUp() override
    {
        GroupFixture::SetUp();
        // Swaps the protocol and keeps the account that the base fixture has set up.
        state.SetAccountAndProtocol(state.Account(), std::make_shared<Testing::NullProtocol>(true));
        // Wraps the handler of the base fixture, so GroupFixture::SetUp has to run first.
        refreshes = std::make_shared<CountedRefresh>(*groups);
        StoryPublishing::Steps steps;
        steps.Upload = [](QByteArray, std::stop_token) -> QCoro::Task<Net::Http::AttachmentUploadResult> {
            // A text story to a group needs no upload, so one that happens fails the test. The
            // co_return after the throw is never reached, but it makes the lambda a coroutine, so
            // the error appears when the task is awaited.
            throw Corvanti::InvalidOperationException(QStringLiteral("no uploads here"));
            co_return {};
        };
        steps.Groups = [this] { return refreshes; };
        // The clock stands still, so each post in a test gets the same timestamp, and the stored
        // story can be looked up by it.
        steps.Now = [] { return Start().toMSecsSinceEpoch(); };
        stories = std::make_unique<StoryPublishing>(options, store, state, send, std::move(steps));
    }
    qint32 Post(const QString &groupId)
    {
        return Testing::waitFor(stories->PublishTextStoryAsync(QStringLiteral("to the group"), {}, groupId));
    }
    QString ErrorOf(const QString &groupId)
    {
        try {
            Post(groupId);
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return QString();
    }
    void Direct(const QString &id, bool blocked)
    {
        Core::Models::Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.IsBlocked = blocked;
        Testing::waitFor(store->UpsertConversationAsync(c));
    }
};

} // namespace

TEST_F(GroupStories, AGroupWithoutMembersIsRefreshedOnceThenEachMemberGetsTheStory)
{
    storeGroup();
    Direct(MemberB, true);
    const QString carol = QStringLiteral("cccccccc-1111-4000-8000-000000000003");
    rovoziservice::GroupResponse response;
    *response.mutable_group() = groupState(3, {SelfAci, MemberA, MemberB, PniMember, carol});
    answer("GET", "/storage/v2/groups", protobuf(200, response));

    // Of the five members in the answer, the own ACI, the blocked MemberB and the PNI member fall
    // away, which leaves MemberA and carol.
    EXPECT_EQ(Post(conversationId), 2);
    EXPECT_EQ(refreshes->Forced, 1);
    EXPECT_EQ(send->StoryDestinations(), (QStringList{MemberA, carol}));
    // The recorded deliveries include the sync copy, which carries its story inside a sync message
    // and is therefore skipped here.
    for (const auto &delivery : send->Sent)
        if (delivery.Content.has_storymessage()) {
            EXPECT_EQ(QByteArray::fromStdString(delivery.Content.storymessage().group().masterkey()), masterKey);
            EXPECT_EQ(delivery.Content.storymessage().group().revision(), 3u);
            EXPECT_TRUE(delivery.Story);
        }
    const auto *sync = send->SyncCopy();
    ASSERT_TRUE(sync);
    ASSERT_EQ(sync->Content.syncmessage().sent().storymessagerecipients_size(), 2);
    // Recipients of a group story are listed without distribution list ids, since the group itself
    // is the audience.
    for (const auto &recipient : sync->Content.syncmessage().sent().storymessagerecipients())
        EXPECT_EQ(recipient.distributionlistids_size(), 0);
    EXPECT_TRUE(sync->Content.syncmessage().sent().storymessage().has_group());

    const qint64 at = Start().toMSecsSinceEpoch();
    const auto stored = Testing::waitFor(store->GetStoryAsync(SelfAci, at));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->IsGroup);
    EXPECT_EQ(stored->ConversationId, conversationId);
    EXPECT_EQ(Testing::waitFor(store->ListStorySendStatesAsync(SelfAci, at)).size(), 2);

    // Members are stored now: the next post asks the groups service nothing.
    EXPECT_EQ(Post(conversationId), 2);
    EXPECT_EQ(refreshes->Forced, 1);
}

TEST_F(GroupStories, GroupsThatCannotTakeAStoryAreNamed)
{
    EXPECT_EQ(ErrorOf(conversationId), QStringLiteral("找不到这个群"));

    // The groups service refuses the refresh: the failure is passed over, nobody is there to send to.
    storeGroup();
    answer("GET", "/storage/v2/groups", protobuf(403, rovoziservice::Group()));
    // The refusal from the service is not what the user sees: the post goes on with the empty
    // member list and reports that.
    EXPECT_EQ(ErrorOf(conversationId), QStringLiteral("还没有群成员，无法发送动态。"));
    EXPECT_EQ(refreshes->Forced, 1);

    Core::Models::Conversation local;
    // A group with an id of this local form is refused with its own message, not with the one
    // about missing members.
    local.Id = QStringLiteral("group:local");
    local.ServiceId = QStringLiteral("group:local");
    local.IsGroup = true;
    Testing::waitFor(store->UpsertConversationAsync(local));
    EXPECT_EQ(ErrorOf(local.Id), QStringLiteral("本地群尚未接入官方 Group v2，不能发动态。"));

    // This group still has no members, so getting the message about blocking shows that the block
    // is checked before the members are.
    Testing::waitFor(store->SetConversationBlockedAsync(conversationId, true));
    EXPECT_EQ(ErrorOf(conversationId), QStringLiteral("已屏蔽该群"));
    // Covers all four refused posts: no delivery was attempted, not even a sync copy.
    EXPECT_TRUE(send->Sent.isEmpty());
}
