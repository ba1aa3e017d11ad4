// The two real windows of the desktop view go on into the stories tab: after A and B have written
// to each other, A posts a text story and a photo story from the composer panel, B's tab lists both,
// B opens the photo in the player from its own story files and replies, and A's details card lists
// B under those who viewed the photo.

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/stories/StoryListBox.h"
#include "client/ui/viewmodels/stories/StoryListItem.h"

#include "tests/client/ui/views/TwoWindowsFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>

namespace Quelvan::Testing::TwoWindows {
namespace {

using Controls::Overlays::MultiLineBox;
using Controls::Overlays::TextListBox;
using Controls::Stories::StoryListBox;
namespace T = Corvanti::Testing;

// One window as the stories tab is driven: its elements by name, clicks, waits.
struct Side {
    Window &w;

    template <typename W = QWidget>
    W *Find(const QString &name) const
    {
        W *found = w.View->findChild<W *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool Shown(const QString &name) const
    {
        const QWidget *e = Find(name);
        return e && e->isVisibleTo(w.View.get());
    }
    void Click(const QString &name) const
    {
        QWidget *e = Find(name);
        ASSERT_TRUE(e && e->isVisibleTo(w.View.get())) << name.toStdString();
        QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
    }
    void ClickLine(const QString &list, int index) const
    {
        auto *box = Find<QListWidget>(list);
        ASSERT_TRUE(box && index < box->count());
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(index)).center());
    }
    bool Until(const std::function<bool()> &condition) const { return QTest::qWaitFor(condition, 60000); }
    MainViewModel *operator->() const { return w.ViewModel.get(); }
};

// Writes text from one window's composer to the chat with the other account and waits until it
// arrived there.
void writeTo(Window &from, Window &to, const QString &text)
{
    auto &vm = *from.ViewModel;
    if (vm.SelectedConversationId() != to.Aci) {
        vm.Command(QStringLiteral("ToggleNewChatCommand"))->Execute();
        vm.Command(QStringLiteral("OpenFindUsernameStepCommand"))->Execute();
        vm.setFindUsernameQuery(to.Aci);
        vm.Command(QStringLiteral("StartChatByUsernameCommand"))->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.SelectedConversationId() == to.Aci; }, 60000))
            << vm.StatusText().toStdString();
    }
    vm.setComposeText(text);
    ASSERT_TRUE(vm.TrySendCompose());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &row : to.ViewModel->Conversations())
                if (row->Id() == from.Aci && row->Preview() == text)
                    return true;
            return false;
        },
        60000))
        << to.ViewModel->StatusText().toStdString();
}

TEST_F(TwoWindowsTest, AsStoriesTextAndPhotoAreListedByBOpenedAnsweredAndTheViewerShows)
{
    startAndRegister(a, QStringLiteral("5550000151"));
    startAndRegister(b, QStringLiteral("5550000152"));
    drainUiLoop();
    writeTo(a, b, QStringLiteral("hi B"));
    writeTo(b, a, QStringLiteral("hi A"));
    Side A{a}, B{b};
    for (Window *w : {&a, &b}) {
        w->ViewModel->Command(QStringLiteral("ShowStoriesTabCommand"))->Execute();
        drainUiLoop();
        ASSERT_TRUE(Side{*w}.Shown(QStringLiteral("storiesTab")));
    }
    // A chooses who sees My Story in the list editor, then posts a text from the composer.
    A.Click(QStringLiteral("storiesLists"));
    ASSERT_TRUE(A.Until([&] { return A->IsStoryListEditorOpen() && A->StoryListTargets().size() >= 2; }));
    drainUiLoop();
    A.ClickLine(QStringLiteral("storyListTargets"), 1);
    ASSERT_TRUE(A.Until([&] {
        return A->CanSaveStoryList() && A->SelectedStoryListTarget() &&
               A->SelectedStoryListTarget()->Kind == Controls::ViewModels::StoryComposerTargetKind::MyStory;
    }));
    drainUiLoop();
    EXPECT_TRUE(A.Find<QCheckBox>(QStringLiteral("storyListIsBlockList"))->isChecked());
    A.Click(QStringLiteral("storyListSave"));
    ASSERT_TRUE(A.Until([&] { return A->StatusText() == QStringLiteral("已保存 My Story 隐私"); }));
    drainUiLoop();
    if (A->IsStoryListEditorOpen())
        A.Click(QStringLiteral("storyListCancel"));

    A.Click(QStringLiteral("storiesCompose"));
    ASSERT_TRUE(A.Until([&] { return A->IsStoryComposerOpen() && A->SelectedStoryComposerTarget(); }));
    drainUiLoop();
    QTest::keyClicks(A.Find<MultiLineBox>(QStringLiteral("storyComposerText")), QStringLiteral("hello stories"));
    A.Click(QStringLiteral("storyPublish"));
    ASSERT_TRUE(A.Until([&] { return A->StatusText() == QStringLiteral("已发布动态（1 人）"); }))
        << A->StatusText().toStdString();

    // A's photo: picked through the composer's file button, with a caption.
    const QString photo = temp.file(QStringLiteral("sunrise.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0x80, 0x20));
    ASSERT_TRUE(image.save(photo, "PNG"));
    A->SetPickFile(
        [photo](const QString &, const QList<std::pair<QString, QString>> &) { return std::optional<QString>(photo); });
    A->setStatusText(QString());
    A.Click(QStringLiteral("storiesCompose"));
    ASSERT_TRUE(A.Until([&] { return A->IsStoryComposerOpen() && A->SelectedStoryComposerTarget(); }));
    drainUiLoop();
    QTest::keyClicks(A.Find<MultiLineBox>(QStringLiteral("storyComposerText")), QStringLiteral("sunrise"));
    A.Click(QStringLiteral("storyPublishFile"));
    ASSERT_TRUE(A.Until([&] { return A->StatusText() == QStringLiteral("已发布动态（1 人）"); }))
        << A->StatusText().toStdString();
    ASSERT_TRUE(A.Until([&] { return A->Stories().size() == 2; }));

    // B's tab lists both.
    ASSERT_TRUE(service.WaitFor(
        [&] {
            T::waitFor(B->RefreshStoriesAsync(), Long);
            return B->Stories().size() == 2;
        },
        Long));
    drainUiLoop();
    auto *list = B.Find<StoryListBox>(QStringLiteral("storyList"));
    ASSERT_TRUE(B.Shown(QStringLiteral("storyList")));
    ASSERT_EQ(list->count(), 2);
    int photoRow = -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->Row(i)->Story().Preview() != QStringLiteral("hello stories"))
            photoRow = i;
    ASSERT_GE(photoRow, 0);

    // B opens the photo: the player shows it from B's own story files.
    B.ClickLine(QStringLiteral("storyList"), photoRow);
    ASSERT_TRUE(B.Until([&] { return B->IsMediaPlayerOpen() && B->HasMediaPlayerImage(); }))
        << B->StatusText().toStdString();
    drainUiLoop();
    const QString shownFrom = QDir::cleanPath(B->MediaPlayerPath().value_or(QString()));
    EXPECT_TRUE(shownFrom.startsWith(QDir::cleanPath(temp.file(QStringLiteral("b"))) + QStringLiteral("/")))
        << shownFrom.toStdString();
    EXPECT_TRUE(shownFrom.contains(QStringLiteral("/attachments/stories/"))) << shownFrom.toStdString();
    EXPECT_EQ(B->MediaPlayerImage().pixelColor(10, 10), QColor(0xE0, 0x80, 0x20));
    EXPECT_TRUE(B.Shown(QStringLiteral("mediaPlayerPicture")));
    EXPECT_TRUE(B.Shown(QStringLiteral("mediaPlayerCaption")));
    shot(b, QStringLiteral("two-windows-b-story-photo"));

    // B closes the player and answers from the reply bar.
    B.Click(QStringLiteral("mediaPlayerClose"));
    drainUiLoop();
    ASSERT_TRUE(B.Shown(QStringLiteral("storyReplyBar")));
    QTest::keyClicks(B.Find<QLineEdit>(QStringLiteral("storyReplyBox")), QStringLiteral("lovely"));
    B.Click(QStringLiteral("storyReplySend"));
    ASSERT_TRUE(B.Until([&] { return B->StatusText() == QStringLiteral("已回复动态"); }))
        << B->StatusText().toStdString();

    // A: the photo's details card lists B as having viewed it.
    QString bTitle;
    for (const auto &row : A->Conversations())
        if (row->Id().compare(b.Aci, Qt::CaseInsensitive) == 0 ||
            row->ServiceIdText().compare(b.Aci, Qt::CaseInsensitive) == 0)
            bTitle = row->Title();
    ASSERT_FALSE(bTitle.isEmpty());
    int ownPhoto = -1;
    for (int i = 0; i < A->Stories().size(); ++i)
        if (A->Stories().at(i)->Preview() != QStringLiteral("hello stories"))
            ownPhoto = i;
    ASSERT_GE(ownPhoto, 0);
    A.ClickLine(QStringLiteral("storyList"), ownPhoto);
    ASSERT_TRUE(A.Until([&] { return A->CanShowStoryDetails() && A->IsMediaPlayerOpen(); }));
    drainUiLoop();
    // B stands under "已查看", not only among those the story went to.
    const auto listsB = [&] {
        if (!A.Shown(QStringLiteral("storyDetailsSendStates")))
            return false;
        const QStringList lines = A.Find<TextListBox>(QStringLiteral("storyDetailsSendStates"))->Lines();
        const QStringList headers{QStringLiteral("发送失败"), QStringLiteral("已查看"), QStringLiteral("已读"),
                                  QStringLiteral("已送达"),   QStringLiteral("已发送"), QStringLiteral("发送中")};
        const qsizetype viewed = lines.indexOf(QStringLiteral("已查看"));
        for (qsizetype i = viewed + 1; viewed >= 0 && i < lines.size() && !headers.contains(lines[i]); ++i)
            if (lines[i].startsWith(bTitle))
                return true;
        return false;
    };
    ASSERT_TRUE(service.WaitFor(
        [&] {
            // The card reads the delivery lines when it opens: open it again until B's view is in.
            if (A->IsStoryDetailsOpen())
                A.Click(QStringLiteral("storyDetailsClose"));
            A.Click(QStringLiteral("mediaPlayerDetails"));
            T::waitUntil(listsB, std::chrono::seconds(2));
            return listsB();
        },
        Long));
    EXPECT_TRUE(A.Shown(QStringLiteral("storyDetailsOverlay")));
    EXPECT_TRUE(A.Shown(QStringLiteral("StoryDetailsFileSize")));
    shot(a, QStringLiteral("two-windows-a-story-details"));
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows
