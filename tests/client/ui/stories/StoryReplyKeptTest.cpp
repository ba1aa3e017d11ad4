// A story reply being written in the account view, inside a host window with its input router:
// what else goes on in the account (a message arriving, the window's keys) leaves the story, the
// reply box's keyboard and its words alone.

#include "BuildPaths.h"
#include "client/ui/overlays/media/VideoHostPlacement.h"
#include "client/ui/stories/StoryListBox.h"
#include "client/ui/views/keys/HostInputRouter.h"

#include "tests/client/ui/stories/StoriesFixture.h"
#include "tests/client/ui/views/ViewFixture.h"
#include "tests/client/ui/views/keys/HostWindowFixture.h"
#include "tests/support/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;
using Corvanti::Testing::waitUntil;

struct ReplyWindow {
    StoriesFixture f;
    RecordingHost host;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    RovoziAppView *view = nullptr;

    // videoHost stands in for the recording host where a test places the video itself.
    explicit ReplyWindow(RecordingHost *videoHost = nullptr)
    {
        f.Chats({Chat(QStringLiteral("aci-a"), QStringLiteral("Ann"))});
        f.Refresh({Story(QStringLiteral("aci-a"), f.now - 1000, QStringLiteral("aci-a"))});
        auto *layout = new QVBoxLayout(window.get());
        view = new RovoziAppView(f.vm.get(), videoHost ? videoHost : &host);
        layout->addWidget(view, 1);
        new Controls::HostInputRouter(window.get(), [this]() -> RovoziAppView * { return view; }, window.get());
        window->resize(1200, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        drainUiLoop();
    }
    ~ReplyWindow()
    {
        view->DisposeView();
        window.reset();
    }
    template <typename T = QWidget>
    T *Find(const QString &name) const
    {
        T *found = nullptr;
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisibleTo(window.get()))
                found = w;
        return found;
    }
    // The rail's stories button, then the first story, as a user clicks them.
    void OpenFirstStory(const StoryView &view)
    {
        QWidget *top = window->findChild<QWidget *>(QStringLiteral("NavTop"));
        ASSERT_NE(top, nullptr);
        QList<QAbstractButton *> buttons = top->findChildren<QAbstractButton *>(QStringLiteral("NavButton"));
        std::stable_sort(buttons.begin(), buttons.end(), [&](QAbstractButton *a, QAbstractButton *b) {
            return a->mapTo(window.get(), QPoint()).y() < b->mapTo(window.get(), QPoint()).y();
        });
        ASSERT_EQ(buttons.size(), 4);
        QTest::mouseClick(buttons[3], Qt::LeftButton);
        f.Settle();
        drainUiLoop();
        ASSERT_TRUE(f.vm->IsShowingStoriesTab());
        auto *list = Find<Controls::Stories::StoryListBox>(QStringLiteral("storyList"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), view);
        const int opens = f.client->CallCount(QStringLiteral("OpenStoryAsync"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("OpenStoryAsync")) > opens; }));
        f.Settle();
        drainUiLoop();
    }
    // The element a user's press at a point of the window lands on: the topmost one there.
    void ClickAt(QPoint at) const
    {
        QWidget *top = window->childAt(at);
        ASSERT_NE(top, nullptr);
        QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(window.get(), at));
        drainUiLoop();
    }
    QPoint Centre(const QWidget *w) const { return w->mapTo(window.get(), w->rect().center()); }
    // A shown element of that name nothing covers at its centre.
    template <typename T = QWidget>
    T *Uncovered(const QString &suffix) const
    {
        for (T *w : window->findChildren<T *>()) {
            if (!w->objectName().endsWith(suffix) || !w->isVisibleTo(window.get()))
                continue;
            const QWidget *top = window->childAt(Centre(w));
            if (top == w || w->isAncestorOf(top))
                return w;
        }
        return nullptr;
    }
    QString Showing() const
    {
        return f.vm->SelectedStory() ? f.vm->SelectedStory()->AuthorServiceId() : QStringLiteral("none");
    }
};

// A picture story shows in the in-app player over the whole view: its reply is written there, a
// key at a time, while the picture shows; the story waits, the caret keys stay the box's and a
// press beside the picture does not take the story away.
TEST(StoryReplyKept, APictureStoryIsAnsweredOverItsPictureAndWaitsForTheReply)
{
    ReplyWindow w;
    const QString path = QDir::temp().filePath(QStringLiteral("story-reply-picture.png"));
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path));
    StoryView view;
    view.Kind = StoryViewKind::Image;
    view.LocalPath = path;
    w.OpenFirstStory(view);
    ASSERT_TRUE(w.f.vm->IsMediaPlayerOpen());
    const qint64 duration = w.f.vm->StoryPlaybackDurationMs();
    ASSERT_GT(duration, 0);
    const auto stays = [&] { return w.f.vm->IsMediaPlayerOpen() && w.Showing() == QStringLiteral("aci-a"); };

    // About 1.5 s in, a click into the reply box the user sees.
    w.f.mono += 1500;
    w.f.vm->TickStoryPlayback();
    QLineEdit *box = w.Uncovered<QLineEdit>(QStringLiteral("ReplyBox"));
    ASSERT_NE(box, nullptr) << "no reply box shows uncovered over the picture";
    w.ClickAt(w.Centre(box));
    ASSERT_TRUE(stays()) << "the click closed the picture";
    ASSERT_EQ(QApplication::focusWidget(), box);
    Corvanti::Testing::saveShot(w.window.get(), QStringLiteral("story-reply-over-picture"));

    // A key every second and a half, far past the story's time; a slip mended with the caret.
    const QString keys = QStringLiteral("Lovly A");
    for (const QChar key : keys) {
        w.f.mono += 1500;
        w.f.vm->TickStoryPlayback();
        ASSERT_TRUE(stays()) << "the story went with \"" << box->text().toStdString() << "\" typed";
        QTest::keyClicks(QApplication::focusWidget(), QString(key));
    }
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("e"));
    drainUiLoop();
    EXPECT_EQ(box->text(), QStringLiteral("Lovely A"));
    EXPECT_EQ(w.f.vm->StoryReplyText(), QStringLiteral("Lovely A"));

    // A press beside the picture while the reply waits leaves the story up.
    w.ClickAt(QPoint(w.window->width() - 40, w.window->height() / 2));
    w.f.mono += duration;
    w.f.vm->TickStoryPlayback();
    EXPECT_TRUE(stays());

    QAbstractButton *send = w.Uncovered<QAbstractButton>(QStringLiteral("ReplySend"));
    ASSERT_NE(send, nullptr);
    w.ClickAt(w.Centre(send));
    ASSERT_TRUE(waitUntil([&] { return w.f.client->CallCount(QStringLiteral("ReplyToStoryAsync")) == 1; }));
    EXPECT_EQ(w.f.client->LastArgs(QStringLiteral("ReplyToStoryAsync")).value(2), QStringLiteral("Lovely A"));
    ASSERT_TRUE(waitUntil([&] { return w.f.vm->StoryReplyText().isEmpty(); }));
    EXPECT_FALSE(w.f.vm->HasStoryNotice());
}

// The workstation's placement of the video over the window, with a player that keeps the
// rectangle it was handed (and plays on, so that every pass moves it).
struct KeptVideoRect : Controls::Overlays::IVideoPlayer {
    std::optional<QRect> &at;
    explicit KeptVideoRect(std::optional<QRect> &at) : at(at) {}
    bool IsPlaying() const override { return true; }
    bool TryPlay(const QString &, QWidget *, const QRect &area, bool, std::function<void()>) override
    {
        at = area;
        return true;
    }
    void Move(const QRect &area) override { at = area; }
    bool TryOpenOutside(const QString &) override { return false; }
};
struct PlacingHost : RecordingHost {
    std::optional<QRect> video;
    Controls::Overlays::VideoHostPlacement placement{std::make_unique<KeptVideoRect>(video)};
    QWidget *owner = nullptr;
    void SyncVideoHost(bool open, bool isVideo, const QString &path, bool loop, int bottomReserve,
                       const std::function<void(const QString &)> &reportError) override
    {
        RecordingHost::SyncVideoHost(open, isVideo, path, loop, bottomReserve, reportError);
        placement.Sync(open, isVideo, path, loop, bottomReserve, owner, reportError);
    }
};

// A video story plays in the host's own window over the player: the rectangle the host places it
// in leaves the reply bar under it free, also once the zoom grows the bar.
TEST(StoryReplyKept, AVideoStoryLeavesItsReplyBarFreeOfTheVideo)
{
    PlacingHost host;
    ReplyWindow w(&host);
    host.owner = w.window.get();
    StoryView view;
    view.Kind = StoryViewKind::Video;
    view.LocalPath = QStringLiteral(QUELVAN_UI_DESKTOP_DATA "/clip.mp4");
    w.OpenFirstStory(view);
    ASSERT_TRUE(w.f.vm->IsMediaPlayerOpen() && w.f.vm->MediaPlayerIsVideo());
    for (const int percent : {100, 150}) {
        w.f.vm->setZoomPercent(percent);
        drainUiLoop();
        const QWidget *bar = w.Find(QStringLiteral("mediaPlayerStoryReplyBar"));
        ASSERT_NE(bar, nullptr) << percent;
        const QRect barAt(bar->mapTo(w.window.get(), QPoint()), bar->size());
        ASSERT_TRUE(host.video) << percent;
        EXPECT_FALSE(host.video->intersects(barAt))
            << percent << "%: the video at " << host.video->y() << "+" << host.video->height() << " covers the bar at "
            << barAt.y() << "+" << barAt.height();
    }
}

// A picture story's reply bar in the player lies where the stories tab shows a text story's: the
// bar, its reactions, its box and its send button on the same screen rectangles, at each window
// size and zoom and after each relayout, so that the box a user found once is where they click.
TEST(StoryReplyKept, ThePlayersReplyBarLiesOnTheStoriesTabsOwn)
{
    ReplyWindow w;
    const QString path = QDir::temp().filePath(QStringLiteral("story-reply-spot.png"));
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path));
    StoryView view;
    view.Kind = StoryViewKind::Image;
    view.LocalPath = path;
    w.OpenFirstStory(view);
    ASSERT_TRUE(w.f.vm->IsMediaPlayerOpen());
    const auto at = [&](const QWidget *e) { return QRect(e->mapToGlobal(QPoint()), e->size()); };
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)})
        for (const int percent : {100, 150, 100}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " at " << percent << "%");
            w.window->resize(size);
            w.f.vm->setZoomPercent(percent);
            drainUiLoop();
            ASSERT_EQ(w.window->size(), size);
            for (const char *part : {"ReplyBar", "Reaction0", "Reaction1", "Reaction2", "ReplyBox", "ReplySend"}) {
                const QWidget *player = w.Find(QStringLiteral("mediaPlayerStory") + QLatin1String(part));
                const QWidget *tab = w.Find(QStringLiteral("story") + QLatin1String(part));
                ASSERT_TRUE(player && tab) << part;
                EXPECT_EQ(at(player), at(tab)) << part << ": the player's at " << text(at(player)) << ", the tab's at "
                                               << text(at(tab));
            }
            // What the user sees there is the player's box, over the tab's.
            const QWidget *box = w.Find(QStringLiteral("mediaPlayerStoryReplyBox"));
            EXPECT_EQ(w.window->childAt(w.Centre(box)), box);
        }
}

// A message arriving while no chat is open (a new account's first) opens no chat behind the
// stories tab: the reply box keeps the keyboard and its words, the story and its picture stay.
TEST(StoryReplyKept, AMessageArrivingWhileNoChatIsOpenLeavesTheReplyAlone)
{
    ReplyWindow w;
    const QString path = QDir::temp().filePath(QStringLiteral("story-reply-arrival.png"));
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path));
    StoryView view;
    view.Kind = StoryViewKind::Image;
    view.LocalPath = path;
    w.OpenFirstStory(view);
    QLineEdit *box = w.Uncovered<QLineEdit>(QStringLiteral("ReplyBox"));
    ASSERT_NE(box, nullptr);
    w.ClickAt(w.Centre(box));
    QTest::keyClicks(box, QStringLiteral("Lo"));
    ASSERT_FALSE(w.f.vm->SelectedConversationId());

    ChatMessage m;
    m.Id = QStringLiteral("m1");
    m.ConversationId = QStringLiteral("aci-a");
    m.SenderServiceId = QStringLiteral("aci-a");
    m.Body = QStringLiteral("hello");
    m.SentAtMs = w.f.now;
    const int lists = w.f.client->CallCount(QStringLiteral("ListConversationsAsync"));
    Corvanti::Testing::waitFor(w.f.vm->HandleEventAsync(SidecarEvent{SidecarEvent::MessageReceived{m}}));
    w.f.Settle();
    drainUiLoop();
    ASSERT_GT(w.f.client->CallCount(QStringLiteral("ListConversationsAsync")), lists) << "the list was not read again";
    EXPECT_FALSE(w.f.vm->SelectedConversationId());
    EXPECT_TRUE(w.f.vm->IsShowingStoriesTab());
    EXPECT_TRUE(w.f.vm->IsMediaPlayerOpen());
    EXPECT_EQ(QApplication::focusWidget(), box);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("vely"));
    EXPECT_EQ(w.f.vm->StoryReplyText(), QStringLiteral("Lovely"));
    EXPECT_EQ(w.Showing(), QStringLiteral("aci-a"));
}

// The player's keys stay the player's for a text box it covers: the composer keeps the keyboard
// under a picture opened from the chat, and the arrows still step through the chat's pictures.
TEST(StoryReplyKept, TheComposerUnderThePlayerLeavesItTheArrowsAndSpace)
{
    HostWindowFixture f;
    f.Focus(f.Composer());
    ASSERT_EQ(QApplication::focusWidget(), f.Composer());
    f.vm->setIsMediaPlayerOpen(true);
    EXPECT_EQ(f.Press(f.Composer(), Qt::Key_Left), QStringList{QStringLiteral("TryStepMediaPlayer(false)")});
    EXPECT_TRUE(f.router->LastKeyHandled());
    EXPECT_EQ(f.Press(f.Composer(), Qt::Key_Right), QStringList{QStringLiteral("TryStepMediaPlayer(true)")});
    EXPECT_EQ(f.Press(f.Composer(), Qt::Key_Space), QStringList{QStringLiteral("TryToggleMediaPlayerPause")});
}

// Each way the viewer goes away while a reply is typed leaves the words with the user: still in the
// reply box when the user is back on the stories tab, or in its notice.
TEST(StoryReplyKept, EveryWayTheViewerGoesKeepsOrTellsTheTypedReply)
{
    struct Case {
        const char *Name;
        std::function<void(StoriesFixture &)> Away;
    };
    const auto picture = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("story-reply-cases.png"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path);
        StoryView view;
        view.Kind = StoryViewKind::Image;
        view.LocalPath = path;
        return view;
    };
    const QList<Case> cases = {
        {"another tab and back", [](StoriesFixture &f) {
             ASSERT_TRUE(f.vm->CycleNavSection());
             f.Settle();
             ASSERT_FALSE(f.vm->IsShowingStoriesTab());
         }},
        {"the picture's player closed", [](StoriesFixture &f) { f.vm->CloseMediaPlayer(); }},
        {"the list read again without the story", [](StoriesFixture &f) { f.Refresh({}); }},
        {"the sender's chat opened", [](StoriesFixture &f) {
             Corvanti::Testing::waitFor(f.vm->OpenStoryChatAsync());
             ASSERT_TRUE(f.vm->IsShowingChatsTab());
             // Where the user now is, the chat's status line says it too.
             EXPECT_EQ(f.vm->StatusText(), QStringLiteral("回复未发送：half a reply"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        StoriesFixture f;
        f.Chats({Chat(QStringLiteral("aci-a"), QStringLiteral("Ann"))});
        f.vm->ShowStoriesTab();
        f.client->AnswerValue(QStringLiteral("OpenStoryAsync"), picture());
        f.Refresh({Story(QStringLiteral("aci-a"), f.now - 1000, QStringLiteral("aci-a"))});
        f.Select(0);
        f.vm->setStoryReplyText(QStringLiteral("half a reply"));
        c.Away(f);
        if (!f.vm->IsShowingStoriesTab())
            f.vm->ShowStoriesTab();
        f.Settle();
        EXPECT_TRUE(f.vm->StoryReplyText() == QStringLiteral("half a reply") ||
                    f.vm->StoryNotice() == QStringLiteral("回复未发送：half a reply"))
            << "box \"" << f.vm->StoryReplyText().toStdString() << "\", notice \""
            << f.vm->StoryNotice().toStdString() << "\"";
    }
}

} // namespace
} // namespace Quelvan::Testing
