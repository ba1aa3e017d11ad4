// The members the host drives: forwarders to the view model that say whether they acted.

#include "tests/client/ui/views/ViewFixture.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace Quelvan::Testing {
namespace {

// The tests call the view's members directly, then compare the returned bool with the state left
// behind, so a call that reports success without acting, or acts while reporting refusal, is
// caught. The compose text test also needs a real window, because it watches keyboard focus.
// Notices are counted by the property name in the signal's first argument, which keeps changes of
// other properties out of the count.
int changesOf(const QSignalSpy &spy, const QString &name)
{
    int n = 0;
    for (const auto &args : spy)
        n += args.at(0).toString() == name;
    return n;
}

TEST(RovoziAppViewBridge, ShowingTheAccountButtonTwiceNotifiesOnce)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    // The spy starts after the view is built, so notices raised during construction are not
    // counted.
    QSignalSpy changes(f.ViewModel.get(), &MainViewModel::PropertyChanged);
    EXPECT_TRUE(view.TryShowMultiAccountButton());
    // True again although nothing changes: two calls give two successes but one notice.
    EXPECT_TRUE(view.TryShowMultiAccountButton());
    EXPECT_TRUE(f.ViewModel->IsMultiAccountButtonVisible());
    EXPECT_EQ(changesOf(changes, QStringLiteral("IsMultiAccountButtonVisible")), 1);
}

TEST(RovoziAppViewBridge, HidingTheAccountButtonClosesAnOpenPicker)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.TryShowMultiAccountButton();
    f.ViewModel->setIsAccountPickerOpen(true);
    EXPECT_TRUE(view.TryHideMultiAccountButton());
    EXPECT_FALSE(f.ViewModel->IsMultiAccountButtonVisible());
    EXPECT_FALSE(f.ViewModel->IsAccountPickerOpen());
}

TEST(RovoziAppViewBridge, AMissingSendingHandlerKeepsTheEarlierOneAndRemovingTwiceSaysSoTheSecondTime)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    int earlier = 0;
    ASSERT_TRUE(view.TryEnableMessageSending(
        [&earlier](Controls::Host::MessageSendingEventArgs &, std::stop_token) -> QCoro::Task<void> {
            ++earlier;
            co_return;
        }));
    // A null handler is refused without clearing the one in place, which is why the first disable
    // below still finds something to remove.
    EXPECT_FALSE(view.TryEnableMessageSending(nullptr));
    EXPECT_TRUE(view.TryDisableMessageSending()); // the earlier handler was still there
    EXPECT_FALSE(view.TryDisableMessageSending());
}

TEST(RovoziAppViewBridge, ABlankProcessingColourReadsAsTheTranslationColour)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    // Three spaces are blank but not empty, so a plain isEmpty() test would not catch this value.
    view.TrySetMessageProcessingStyle(QStringLiteral("   "), std::nullopt);
    EXPECT_EQ(view.MessageProcessingForeground(), QStringLiteral("#07C160"));
    view.TrySetMessageProcessingStyle(QStringLiteral("#123456"), std::nullopt);
    EXPECT_EQ(view.MessageProcessingForeground(), QStringLiteral("#123456"));
}

TEST(RovoziAppViewBridge, ComposeTextWithoutAComposerToFocusIsRefusedAndTheFocusStays)
{
    ViewFixture f;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(other);
    auto *view = new RovoziAppView(f.ViewModel.get(), &f.Host, &window);
    layout->addWidget(view);
    window.show();
    window.activateWindow();
    other->setFocus();
    // Focus arrives through the event loop; without this wait the final focus check could fail for
    // a reason unrelated to the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 5000));
    EXPECT_FALSE(view->TrySetComposeText(QStringLiteral("hello")));
    // Runs whatever the refused call may have posted, so a delayed focus change would show below.
    drainUiLoop();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(f.ViewModel->ComposeText(), QString());
}

TEST(RovoziAppViewBridge, TheCaptchaOfAHostThatKeepsTheDefaultIsRefusedAtOnce)
{
    RecordingHost host;
    bool called = false;
    // Called through the interface, so name lookup starts there and not in RecordingHost.
    EXPECT_FALSE(static_cast<Controls::IRovoziAppHost &>(host).TryShowCaptcha(
        QStringLiteral("https://captcha.example/"), [&](const QString &) { called = true; }));
    EXPECT_FALSE(called);
}

TEST(RovoziAppViewBridge, IdsAreNoneWithoutASignedInUserOrAPeer)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    QString id;
    EXPECT_FALSE(view.TryGetCurrentFriendId(id));
    // The optional form reports a missing id as nullopt, which differs from an empty string.
    EXPECT_EQ(view.CurrentFriendId(), std::nullopt);
    EXPECT_FALSE(view.TryGetCurrentUserId(id));
    EXPECT_EQ(view.CurrentUserId(), std::nullopt);
    EXPECT_EQ(view.CurrentUser(), std::nullopt);
}

} // namespace
} // namespace Quelvan::Testing
