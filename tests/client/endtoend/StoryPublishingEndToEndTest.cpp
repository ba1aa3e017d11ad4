// Own stories posted through the facade of A on a self-hosted server (the managed fallback
// protocol): the sends reach the stand-in as story sends that are not urgent, and B, a connection
// of A, receives both stories once it comes online.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/stories/StoryFiles.h"
#include "tests/client/endtoend/TwoFacades.h"

#include "RovoziService.pb.h"

#include <QDir>
#include <QFile>
#include <QImage>

using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

const QString MyStory = QStringLiteral("00000000-0000-0000-0000-000000000000");

class StoryPosts : public TwoFacadesTest {
protected:
    // Filters everything the service has recorded so far, in its order, so the count is
    // cumulative: one target after the text story, two after the photo.
    QStringList StorySendTargets() const
    {
        QStringList targets;
        for (const auto &request : service.Requests())
            if (request.Method == "PUT" && request.Target.contains("story=true"))
                targets << QString::fromLatin1(request.Target);
        return targets;
    }
};

} // namespace

TEST_F(StoryPosts, AStoryGoesToAConnectionAsANonUrgentStorySend)
{
    const QString numberB = QStringLiteral("+15550000632");
    Register(QStringLiteral("+15550000631"), numberB);
    // Only A connects here. B stays offline until the end, so that the envelope for it is still
    // queued when the test reads it.
    Testing::waitFor(a->client->ConnectAsync());
    aciA = a->Aci();
    aciB = service.AciOf(numberB).value();
    Quelvan::Core::Models::Conversation withB;
    withB.Id = aciB;
    withB.ServiceId = aciB;
    withB.Title = QStringLiteral("B");
    Testing::waitFor(a->store->UpsertConversationAsync(withB));

    // The post has to throw while no privacy choice is saved. ADD_FAILURE records a failure
    // without throwing, so the catch sees only what the post itself threw.
    try {
        Testing::waitFor(a->client->PublishTextStoryAsync(QStringLiteral("hello")));
        ADD_FAILURE() << "posted before the privacy choice";
    } catch (const Corvanti::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("请先选择谁可以看 My Story"));
    }
    Testing::waitFor(a->client->SaveStoryDistributionListAsync(MyStory, QString(), QString(), true, true));

    EXPECT_EQ(Testing::waitFor(a->client->PublishTextStoryAsync(QStringLiteral("hello"))), 1);
    EXPECT_EQ(StorySendTargets(), QStringList{QStringLiteral("/v1/messages/") + aciB + QStringLiteral("?story=true")});
    // Fatal checks from here to the parse, because queued[0] is read next.
    const QList<QByteArray> queued = service.QueuedEnvelopeBytes(aciB, 1);
    ASSERT_EQ(queued.size(), 1);
    rovoziservice::Envelope envelope;
    ASSERT_TRUE(envelope.ParseFromArray(queued[0].constData(), int(queued[0].size())));
    EXPECT_FALSE(envelope.urgent());

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString photo = temp.file(QStringLiteral("photo.png"));
    ASSERT_TRUE(image.save(photo, "PNG"));
    EXPECT_EQ(Testing::waitFor(a->client->PublishFileStoryAsync(photo)), 1);
    EXPECT_EQ(StorySendTargets().size(), 2);

    const auto own = Testing::waitFor(a->store->ListStoriesAsync());
    ASSERT_EQ(own.size(), 2);
    // Send states are looked up by author and story timestamp. Each story must have exactly one,
    // for B, already marked as sent.
    for (const auto &story : own) {
        const auto states = Testing::waitFor(a->store->ListStorySendStatesAsync(aciA, story.TimestampMs));
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].RecipientServiceId, aciB);
        EXPECT_EQ(states[0].Status, Quelvan::Core::Models::StorySendStatus::Sent);
    }
    const QStringList copies =
        QDir(temp.file(QStringLiteral("a/attachments/stories"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    // Two stories but one file: the text story leaves no copy in the folder, the photo does.
    ASSERT_EQ(copies.size(), 1);
    // The stem is made with 0 and loses its last character, so only the part before it has to
    // match and the test need not know the value used in the real name.
    EXPECT_TRUE(copies[0].startsWith(Quelvan::Client::Stories::StoryFileStem(aciA, 0).chopped(1)));

    // The stories arrive asynchronously after the connect, hence the polling until both are in B's
    // store.
    Testing::waitFor(b->client->ConnectAsync());
    ASSERT_TRUE(service.WaitFor([&] { return Testing::waitFor(b->store->ListStoriesAsync()).size() == 2; }));
    for (const auto &story : Testing::waitFor(b->store->ListStoriesAsync()))
        EXPECT_EQ(story.AuthorServiceId, aciA);
}
