// The fixed list of names the view reacts to itself, and the order of the host state.

#include "tests/client/ui/views/ViewFixture.h"

#include <QLabel>

namespace Quelvan::Testing {
namespace {

// PropertyChanged is emitted by hand, so the view model's values stay as they were and the logged
// arguments are its defaults, such as ApplyAlwaysOnTop(0). The spy and the host write into one
// list, which is why a row can hold both the view's step and the host call it led to.
TEST(RovoziAppViewReactions, EachNameRunsItsReactionAndNothingElse)
{
    ViewFixture f;
    // The spy keeps a reference to f.Host.Calls, so the fixture has to be declared before the view
    // and outlive it.
    SpyView view(f.ViewModel.get(), &f.Host);
    // What the construction posted runs here, before the first name is tried.
    drainUiLoop();
    // A row holds the whole expected log, in order. SyncVideoHost runs the real method, so the
    // host's own line follows the spy's. EmojiStubText has an empty list because its reaction goes
    // through neither a recorded method nor the host; the next test looks at its effect.
    const QList<std::pair<const char *, QStringList>> table = {
        {"Messages", {"ScheduleConversationHistoryRefresh"}},
        {"ChatScrollToEndVersion", {"RequestScrollMessagesToEnd"}},
        {"IsRegistered", {"ApplyScreenMode"}},
        {"IsShowingChat", {"ApplyScreenMode"}},
        {"IsShowingInstallScreen", {"ApplyScreenMode"}},
        {"ZoomPercent", {"ApplyZoom", "SyncVideoHost", "SyncVideoHost(0,0,,0)"}},
        {"ScreenSecurityEnabled", {"ApplyScreenSecurity(0)"}},
        {"AlwaysOnTop", {"ApplyAlwaysOnTop(0)"}},
        {"UnreadBadgeCount", {"ApplyUnreadBadge(0)"}},
        {"ComposeText", {"SyncComposeTextToUi"}},
        {"IsComposeFloatRefreshing", {"SyncComposeFloatRefreshSpin"}},
        {"IsAttachMenuOpen", {"SyncAttachPopup(0)"}},
        {"IsEmojiPickerOpen", {"SyncEmojiPopup(0)"}},
        {"IsConversationListMenuOpen", {"SyncConversationListMenuPopup(0)"}},
        {"IsMediaPlayerOpen", {"SyncVideoHost", "SyncVideoHost(0,0,,0)"}},
        {"MediaPlayerIsVideo", {"SyncVideoHost", "SyncVideoHost(0,0,,0)"}},
        {"MediaPlayerShowsStory", {"SyncVideoHost", "SyncVideoHost(0,0,,0)"}},
        {"CanReplyToStory", {"SyncVideoHost", "SyncVideoHost(0,0,,0)"}},
        {"VisibleEmojiItems", {"RefreshEmojiGrid"}},
        {"EmojiCategoryTitle", {"RefreshEmojiGrid"}},
        {"SelectedEmojiCategoryIndex", {"RefreshEmojiCategoryButtons"}},
        {"VisibleStickerPacks", {"RefreshStickerGrid"}},
        {"VisibleStickerItems", {"RefreshStickerGrid"}},
        {"StickerEmptyText", {"RefreshStickerGrid"}},
        {"GifItems", {"RefreshGifGrid"}},
        {"GifEmptyText", {"RefreshGifGrid"}},
        {"EmojiPickerTab", {"RefreshEmojiTabs", "RefreshEmojiTabBodies"}},
        {"IsEmojiTabSelected", {"RefreshEmojiTabs", "RefreshEmojiTabBodies"}},
        {"IsStickerTabSelected", {"RefreshEmojiTabs", "RefreshEmojiTabBodies"}},
        {"IsGifTabSelected", {"RefreshEmojiTabs", "RefreshEmojiTabBodies"}},
        {"EmojiStubText", {}},
    };
    // A row added or dropped has to change this number too, so the table can't shrink unnoticed.
    ASSERT_EQ(table.size(), 31);
    for (const auto &[name, expected] : table) {
        view.Log().clear();
        emit f.ViewModel->PropertyChanged(QString::fromLatin1(name));
        // Compared before the loop runs, so the list holds what the emit did directly and not what
        // it posted.
        EXPECT_EQ(view.Log(), expected) << name;
        drainUiLoop(); // what a reaction posted runs before the next name
    }
    // Names outside the list, and no name, do nothing.
    view.Log().clear();
    // Names match exactly: "messages" differs in case and "IsRegistered " has a trailing blank.
    for (const char *other : {"", "messages", "StatusText", "IsRegistered ", "ThemeSurface"})
        emit f.ViewModel->PropertyChanged(QString::fromLatin1(other));
    // Here the loop runs before the check, so a posted reaction would count as well.
    drainUiLoop();
    EXPECT_TRUE(view.Log().isEmpty()) << view.Log().join(u',').toStdString();
}

TEST(RovoziAppViewReactions, TheStubTextFollowsTheViewModelOnceThePickerBuiltIt)
{
    ViewFixture f;
    SpyView view(f.ViewModel.get(), &f.Host);
    // Before the picker exists the name changes nothing (and fails nothing).
    emit f.ViewModel->PropertyChanged(QStringLiteral("EmojiStubText"));
    QLabel stub(QStringLiteral("stale"));
    // Stands in for the label the picker would build; SpyView makes the member reachable.
    view._emojiStubText = &stub;
    emit f.ViewModel->PropertyChanged(QStringLiteral("EmojiStubText"));
    EXPECT_EQ(stub.text(), QString());
}

TEST(RovoziAppViewReactions, HostStateAppliesScreenAndZoomThenTheHostInItsOrder)
{
    ViewFixture f;
    // Set before the view exists, so the 1 and the 7 below can't come from a change notice:
    // ApplyHostState has to read the current values.
    f.ViewModel->setScreenSecurityEnabled(true);
    f.ViewModel->setUnreadBadgeCount(7);
    SpyView view(f.ViewModel.get(), &f.Host);
    drainUiLoop();
    view.Log().clear();
    view.ApplyHostState();
    EXPECT_EQ(view.Log(), (QStringList{"ApplyScreenMode", "ApplyZoom", "ApplyScreenSecurity(1)", "ApplyAlwaysOnTop(0)",
                                       "ApplyUnreadBadge(7)", "SyncVideoHost", "SyncVideoHost(0,0,,0)"}));
}

TEST(RovoziAppViewReactions, ADisposedViewNoLongerReacts)
{
    ViewFixture f;
    SpyView view(f.ViewModel.get(), &f.Host);
    view.DisposeView();
    // Drops what construction and disposal logged, leaving the list to later reactions.
    view.Log().clear();
    emit f.ViewModel->PropertyChanged(QStringLiteral("Messages"));
    // A real setter is tried besides the bare signal.
    f.ViewModel->setUnreadBadgeCount(3);
    drainUiLoop();
    EXPECT_TRUE(view.Log().isEmpty());
}

} // namespace
} // namespace Quelvan::Testing
