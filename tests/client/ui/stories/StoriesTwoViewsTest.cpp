// Two account views on their real facades through the local service stand-in, driven through the
// stories tab: A posts a text story and a photo story from the composer panel, B's tab lists both,
// B opens the photo in the player from its own story files and replies, and A's details card lists
// B among those who viewed the photo.

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/stories/StoryListBox.h"
#include "client/ui/viewmodels/stories/StoryListItem.h"

#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::MultiLineBox;
using Controls::Overlays::TextListBox;
using Controls::Stories::StoryListBox;
using Controls::ViewModels::MainViewModel;
namespace T = Corvanti::Testing;

const auto Slow = std::chrono::seconds(30);

struct Side {
    std::unique_ptr<MainViewModel> vm;
    RecordingHost host;
    std::unique_ptr<Controls::RovoziAppView> view;

    template <typename W = QWidget> W *Find(const QString &name) const
    {
        W *found = view->findChild<W *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool Shown(const QString &name) const
    {
        const QWidget *w = Find(name);
        return w && w->isVisibleTo(view.get());
    }
    void Click(const QString &name) const
    {
        QWidget *w = Find(name);
        ASSERT_TRUE(w && w->isVisibleTo(view.get())) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void ClickLine(const QString &list, int index) const
    {
        auto *box = Find<QListWidget>(list);
        ASSERT_TRUE(box && index < box->count());
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(index)).center());
    }
    bool Until(const std::function<bool()> &condition) const { return T::waitUntil(condition, Slow); }
};

class StoriesInTwoViews : public EndToEnd::TwoFacadesTest {
protected:
    Side A, B;

    void Open(Side &side, EndToEnd::FacadeInstance &instance)
    {
        std::shared_ptr<Core::Abstractions::IRovoziSidecarClient> facade(instance.client.get(), [](auto *) {});
        side.vm = std::make_unique<MainViewModel>(facade);
        side.vm->ApplyAccount(T::waitFor(facade->GetAccountStatusAsync()));
        T::waitFor(side.vm->RefreshConversationsAsync(std::nullopt), Slow);
        side.view = std::make_unique<Controls::RovoziAppView>(side.vm.get(), &side.host);
        side.view->resize(1200, 800);
        side.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(side.view.get()));
        side.vm->SetMainNavTab(Controls::ViewModels::MainNavTab::Stories);
        drainUiLoop();
        ASSERT_TRUE(side.Shown(QStringLiteral("storiesTab")));
    }
    void TearDown() override
    {
        for (Side *side : {&A, &B})
            if (side->vm) {
                T::waitUntil([&] { return side->vm->RunningCommands() == 0; }, Slow);
                side->view->DisposeView();
                side->view.reset();
                side->vm.reset();
            }
        TwoFacadesTest::TearDown();
    }
    bool Received(EndToEnd::FacadeInstance &at, const QString &from)
    {
        return service.WaitFor(
            [&] {
                for (const auto &m : T::waitFor(at.store->GetMessagesAsync(from, 10)))
                    if (!m.IsOutgoing)
                        return true;
                return false;
            },
            Slow);
    }
};

TEST_F(StoriesInTwoViews, APostsTextAndPhotoBOpensThePhotoAndRepliesAAndSeesBAmongTheViewers)
{
    Register(QStringLiteral("+15550000081"), QStringLiteral("+15550000082"));
    Connect();
    T::waitFor(a->client->SendTextMessageAsync(aciB, aciB, QStringLiteral("hi B")));
    ASSERT_TRUE(Received(*b, aciA));
    T::waitFor(b->client->SendTextMessageAsync(aciA, aciA, QStringLiteral("hi A")));
    ASSERT_TRUE(Received(*a, aciB));
    Open(A, *a);
    Open(B, *b);

    // A chooses who sees My Story in the list editor, then posts a text from the composer.
    A.Click(QStringLiteral("storiesLists"));
    ASSERT_TRUE(A.Until([&] { return A.vm->IsStoryListEditorOpen() && A.vm->StoryListTargets().size() >= 2; }));
    drainUiLoop();
    A.ClickLine(QStringLiteral("storyListTargets"), 1);
    ASSERT_TRUE(A.Until([&] { return A.vm->CanSaveStoryList() && A.vm->SelectedStoryListTarget() &&
                                     A.vm->SelectedStoryListTarget()->Kind ==
                                         Controls::ViewModels::StoryComposerTargetKind::MyStory; }));
    drainUiLoop();
    EXPECT_TRUE(A.Find<QCheckBox>(QStringLiteral("storyListIsBlockList"))->isChecked());
    A.Click(QStringLiteral("storyListSave"));
    ASSERT_TRUE(A.Until([&] { return A.vm->StatusText() == QStringLiteral("已保存 My Story 隐私"); }));
    drainUiLoop();
    if (A.vm->IsStoryListEditorOpen())
        A.Click(QStringLiteral("storyListCancel"));

    A.Click(QStringLiteral("storiesCompose"));
    ASSERT_TRUE(A.Until([&] { return A.vm->IsStoryComposerOpen() && A.vm->SelectedStoryComposerTarget(); }));
    drainUiLoop();
    QTest::keyClicks(A.Find<MultiLineBox>(QStringLiteral("storyComposerText")), QStringLiteral("hello stories"));
    A.Click(QStringLiteral("storyPublish"));
    ASSERT_TRUE(A.Until([&] { return A.vm->StatusText() == QStringLiteral("已发布动态（1 人）"); }))
        << A.vm->StatusText().toStdString();

    // A's photo: picked through the composer's file button, with a caption.
    const QString photo = temp.file(QStringLiteral("sunrise.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0x80, 0x20));
    ASSERT_TRUE(image.save(photo, "PNG"));
    A.vm->SetPickFile([photo](const QString &, const QList<std::pair<QString, QString>> &) {
        return std::optional<QString>(photo);
    });
    A.vm->setStatusText(QString());
    A.Click(QStringLiteral("storiesCompose"));
    ASSERT_TRUE(A.Until([&] { return A.vm->IsStoryComposerOpen() && A.vm->SelectedStoryComposerTarget(); }));
    drainUiLoop();
    QTest::keyClicks(A.Find<MultiLineBox>(QStringLiteral("storyComposerText")), QStringLiteral("sunrise"));
    A.Click(QStringLiteral("storyPublishFile"));
    ASSERT_TRUE(A.Until([&] { return A.vm->StatusText() == QStringLiteral("已发布动态（1 人）"); }))
        << A.vm->StatusText().toStdString();
    ASSERT_TRUE(A.Until([&] { return A.vm->Stories().size() == 2; }));

    // B's tab lists both.
    ASSERT_TRUE(service.WaitFor(
        [&] {
            T::waitFor(B.vm->RefreshStoriesAsync(), Slow);
            return B.vm->Stories().size() == 2;
        },
        Slow));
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
    ASSERT_TRUE(B.Until([&] { return B.vm->IsMediaPlayerOpen() && B.vm->HasMediaPlayerImage(); }))
        << B.vm->StatusText().toStdString();
    drainUiLoop();
    const QString shownFrom = QDir::cleanPath(B.vm->MediaPlayerPath().value_or(QString()));
    EXPECT_TRUE(shownFrom.startsWith(QDir::cleanPath(temp.file(QStringLiteral("b"))) + QStringLiteral("/")))
        << shownFrom.toStdString();
    EXPECT_TRUE(shownFrom.contains(QStringLiteral("/attachments/stories/"))) << shownFrom.toStdString();
    EXPECT_EQ(B.vm->MediaPlayerImage().pixelColor(10, 10), QColor(0xE0, 0x80, 0x20));
    EXPECT_TRUE(B.Shown(QStringLiteral("mediaPlayerPicture")));
    EXPECT_TRUE(B.Shown(QStringLiteral("mediaPlayerCaption")));
    Corvanti::Testing::saveShot(B.view.get(), QStringLiteral("stories-two-views-b-photo"));

    // B closes the player and answers from the reply bar.
    B.Click(QStringLiteral("mediaPlayerClose"));
    drainUiLoop();
    ASSERT_TRUE(B.Shown(QStringLiteral("storyReplyBar")));
    QTest::keyClicks(B.Find<QLineEdit>(QStringLiteral("storyReplyBox")), QStringLiteral("lovely"));
    B.Click(QStringLiteral("storyReplySend"));
    ASSERT_TRUE(B.Until([&] { return B.vm->StatusText() == QStringLiteral("已回复动态"); }))
        << B.vm->StatusText().toStdString();

    // A: the photo's details card lists B as having viewed it.
    QString bTitle;
    for (const auto &row : A.vm->Conversations())
        if (row->Id().compare(aciB, Qt::CaseInsensitive) == 0 || row->ServiceIdText().compare(aciB, Qt::CaseInsensitive) == 0)
            bTitle = row->Title();
    ASSERT_FALSE(bTitle.isEmpty());
    int ownPhoto = -1;
    for (int i = 0; i < A.vm->Stories().size(); ++i)
        if (A.vm->Stories().at(i)->Preview() != QStringLiteral("hello stories"))
            ownPhoto = i;
    ASSERT_GE(ownPhoto, 0);
    A.ClickLine(QStringLiteral("storyList"), ownPhoto);
    ASSERT_TRUE(A.Until([&] { return A.vm->CanShowStoryDetails() && A.vm->IsMediaPlayerOpen(); }));
    drainUiLoop();
    const auto listsB = [&] {
        const QStringList lines = A.Find<TextListBox>(QStringLiteral("storyDetailsSendStates"))->Lines();
        return A.Shown(QStringLiteral("storyDetailsSendStates")) && lines.join(u'\n').contains(bTitle);
    };
    ASSERT_TRUE(service.WaitFor(
        [&] {
            // The card reads the delivery lines when it opens: open it again until B's view is in.
            if (A.vm->IsStoryDetailsOpen())
                A.Click(QStringLiteral("storyDetailsClose"));
            A.Click(QStringLiteral("mediaPlayerDetails"));
            T::waitUntil(listsB, std::chrono::seconds(2));
            return listsB();
        },
        Slow));
    EXPECT_TRUE(A.Shown(QStringLiteral("storyDetailsOverlay")));
    EXPECT_TRUE(A.Shown(QStringLiteral("StoryDetailsFileSize")));
    Corvanti::Testing::saveShot(A.view.get(), QStringLiteral("stories-two-views-a-details"));
}

} // namespace
} // namespace Quelvan::Testing
