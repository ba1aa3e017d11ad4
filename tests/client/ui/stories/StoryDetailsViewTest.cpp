// The story details card over the stories tab: which pairs it shows for a text story, a picture and
// an expired story, the delivery lines of one's own story, and both ways of closing it, which leave
// the playback paused.

#include "client/ui/overlays/BoundElements.h"

#include "tests/client/ui/stories/StoriesViewFixture.h"
#include "tests/support/Screenshots.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::TextListBox;
using Corvanti::Testing::waitUntil;

void openDetails(StoriesView &s, int index)
{
    s.f.vm->SetSelectedStory(s.f.vm->Stories().at(index));
    ASSERT_TRUE(waitUntil([&] { return s.f.vm->HasStoryPlayback() && s.f.vm->CanShowStoryDetails(); }));
    s.Settle();
    s.Click(s.Find(QStringLiteral("storyDetails")));
    ASSERT_TRUE(waitUntil([&] { return s.f.vm->IsStoryDetailsOpen(); }));
    s.Settle();
}

TEST(StoryDetailsView, PairsFollowTheStoryAndClosingLeavesPlaybackPaused)
{
    StoriesView s;
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    s.f.Chats({Chat(QStringLiteral("aci-bo"), QStringLiteral("Bo Lin"))});
    s.f.Refresh({Story(QStringLiteral("aci-self"), s.f.now - 1000, {}, true),
                 Story(QStringLiteral("aci-bo"), s.f.now - 2000, QStringLiteral("aci-bo")),
                 Story(QStringLiteral("aci-bo"), s.f.now - 25 * 3'600'000LL, QStringLiteral("aci-bo"))});
    s.f.client->AnswerValue(QStringLiteral("ListStorySendStatesAsync"),
                            QList<Core::Models::StorySendState>{
                                {QStringLiteral("aci-bo"), Core::Models::StorySendStatus::Viewed, s.f.now - 500}});

    // One's own text story: no file size; time left; the delivery lines.
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("mine")));
    openDetails(s, 0);
    ASSERT_TRUE(s.Shown(QStringLiteral("storyDetailsOverlay")));
    ASSERT_TRUE(waitUntil([&] { return s.Shown(QStringLiteral("storyDetailsSendStates")); }));
    const QStringList texts = s.ShownTexts(QStringLiteral("storyDetailsCard"));
    ASSERT_GE(texts.size(), 7);
    EXPECT_EQ(texts.mid(0, 3),
              (QStringList{QStringLiteral("动态详情"), QStringLiteral("发送者"), s.f.vm->StoryDetailsSender()}));
    EXPECT_FALSE(texts.contains(QStringLiteral("文件大小")));
    EXPECT_TRUE(texts.contains(QStringLiteral("剩余时间")));
    EXPECT_TRUE(texts.contains(s.f.vm->StoryDetailsRemaining()));
    auto *lines = s.Find<TextListBox>(QStringLiteral("storyDetailsSendStates"));
    EXPECT_FALSE(lines->Lines().isEmpty());
    EXPECT_TRUE(lines->Lines().join(u'\n').contains(QStringLiteral("Bo Lin")));
    EXPECT_EQ(s.Find(QStringLiteral("storyDetailsCard"))->width(), 360);
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-details"));

    // "关闭": closed, playback still paused.
    ASSERT_TRUE(s.f.vm->IsStoryPlaybackPaused());
    s.Click(s.Find(QStringLiteral("storyDetailsClose")));
    s.Settle();
    EXPECT_FALSE(s.Shown(QStringLiteral("storyDetailsOverlay")));
    EXPECT_TRUE(s.f.vm->IsStoryPlaybackPaused());

    // Someone's picture: its file size; no delivery lines.
    StoryView photo;
    photo.Kind = StoryViewKind::Image;
    photo.LocalPath = picture;
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), photo);
    openDetails(s, 1);
    EXPECT_TRUE(s.ShownTexts(QStringLiteral("storyDetailsCard")).contains(QStringLiteral("文件大小")));
    EXPECT_TRUE(s.Shown(QStringLiteral("StoryDetailsFileSize")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyDetailsSendStates")));

    // A press on the backdrop closes it too, and playback stays paused.
    const auto frames = s.details->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(frames.size(), 2);
    s.Click(frames[0], QPoint(5, 5));
    s.Settle();
    EXPECT_FALSE(s.f.vm->IsStoryDetailsOpen());
    EXPECT_FALSE(s.Shown(QStringLiteral("storyDetailsOverlay")));
    EXPECT_TRUE(s.f.vm->IsStoryPlaybackPaused());

    // An expired story: no time left.
    s.f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), TextView(QStringLiteral("old")));
    openDetails(s, 2);
    const QStringList expired = s.ShownTexts(QStringLiteral("storyDetailsCard"));
    EXPECT_FALSE(expired.contains(QStringLiteral("剩余时间")));
    EXPECT_FALSE(expired.contains(QStringLiteral("文件大小")));
    EXPECT_TRUE(expired.contains(QStringLiteral("发送时间")));
}

} // namespace
} // namespace Quelvan::Testing
