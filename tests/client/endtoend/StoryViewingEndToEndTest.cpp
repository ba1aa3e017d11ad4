// A story between two facades on a self-hosted server (managed protocol): A's story reaches B as
// the service delivers stories, B opens, replies to and reacts to it, A sees the view and the
// replies, and A's delete takes it out of B's list.

#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/stories/wire/StoryMessageWire.h"
#include "tests/client/endtoend/TwoFacades.h"

#include "RovoziService.pb.h"

#include <QDateTime>

using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Core::Models::StorySendStatus;
namespace Testing = Corvanti::Testing;

namespace {

class StoryBetweenTwoClients : public Quelvan::Testing::EndToEnd::TwoFacadesTest {};

} // namespace

TEST_F(StoryBetweenTwoClients, AViewerOpensRepliesReactsAndTheAuthorDeletes)
{
    Register(QStringLiteral("+15550000631"), QStringLiteral("+15550000632"));
    Connect();
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - 1000;
    rovoziservice::StoryMessage story;
    story.set_allowsreplies(true);
    story.mutable_textattachment()->set_text("hello from A");

    // A keeps its own story with B's send state; the story reaches B on the story path.
    const auto own = Quelvan::Core::Util::StoryMessageWire::TryCreate(story, aciA, at, true, aciA);
    ASSERT_TRUE(own);
    Testing::waitFor(a->store->UpsertStoryAsync(*own));
    Testing::waitFor(a->store->UpsertStorySendStateAsync(aciA, at, aciB, StorySendStatus::Sent, at));
    rovoziservice::Content content;
    *content.mutable_storymessage() = story;
    const QByteArray plaintext = QByteArray::fromStdString(content.SerializeAsString());
    Testing::waitFor(a->client->OnInstanceThread([&] {
        return a->client->Sender().SendEncryptedContentAsync(
            a->client->State().Snapshot().Protocol, aciB, plaintext, QByteArray(), std::nullopt, at,
            QStringLiteral("no device"), {}, false, false, std::nullopt, true);
    }));
    ASSERT_TRUE(service.WaitFor([&] { return Testing::waitFor(b->client->GetStoryAsync(aciA, at)).TimestampMs == at; },
                                std::chrono::seconds(20)));
    const auto listed = Testing::waitFor(b->client->ListStoriesAsync(50));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_FALSE(listed.first().IsOutgoing);

    // Opening it marks it viewed and A's send state rises to Viewed.
    const auto view = Testing::waitFor(b->client->OpenStoryAsync(aciA, at));
    EXPECT_EQ(view.Text, QStringLiteral("hello from A"));
    EXPECT_TRUE(Testing::waitFor(b->client->GetStoryAsync(aciA, at)).Viewed);
    ASSERT_TRUE(service.WaitFor(
        [&] {
            const auto states = Testing::waitFor(a->client->ListStorySendStatesAsync(aciA, at));
            return states.size() == 1 && states.first().Status == StorySendStatus::Viewed;
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(
        service.WaitFor([&] { return Testing::waitFor(a->client->ListStoryViewersAsync(aciA, at)).size() == 1; },
                        std::chrono::seconds(20)));

    // A reaction and a text reply arrive at A as replies to its story.
    Testing::waitFor(b->client->ReactToStoryAsync(aciA, at, QStringLiteral("👍")));
    const ChatMessage reply = Testing::waitFor(b->client->ReplyToStoryAsync(aciA, at, QStringLiteral("nice")));
    EXPECT_EQ(reply.ConversationId, aciA);
    EXPECT_EQ(Testing::waitFor(b->client->ListStoryRepliesAsync(aciA, at)).size(), 2);
    ASSERT_TRUE(service.WaitFor(
        [&] {
            QStringList bodies;
            for (const ChatMessage &m : Testing::waitFor(a->client->ListStoryRepliesAsync(aciA, at)))
                bodies << m.Body;
            bodies.sort();
            return bodies == QStringList{QStringLiteral("nice"), QStringLiteral("👍")};
        },
        std::chrono::seconds(20)));

    // A deletes it: gone on both sides.
    Testing::waitFor(a->client->DeleteStoryAsync(aciA, at));
    EXPECT_TRUE(Testing::waitFor(a->client->GetStoryAsync(aciA, at)).AuthorServiceId.isEmpty());
    ASSERT_TRUE(service.WaitFor([&] { return Testing::waitFor(b->client->ListStoriesAsync(50)).isEmpty(); },
                                std::chrono::seconds(20)));
    EXPECT_TRUE(Testing::waitFor(b->client->GetStoryAsync(aciA, at)).AuthorServiceId.isEmpty());
}
