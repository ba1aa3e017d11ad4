// The desktop view's construction, its tree over the real view model, the zoom and the screen mode.

#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/overlays/Layout.h"

#include <QApplication>

#include <stdexcept>

namespace Quelvan::Testing {
namespace {

// The view model's own count of those listening to its change notices.
class CountingViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;
    int ChangeSubscribers() const { return receivers(SIGNAL(PropertyChanged(QString))); }
};

std::string failureOf(const std::function<void()> &act)
{
    try {
        act();
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "no failure";
}

TEST(RovoziAppView, RefusesAMissingViewModelOrHostBeforeSubscribing)
{
    auto client = std::make_shared<FakeSidecarClient>();
    CountingViewModel vm(client);
    RecordingHost host;
    const int before = vm.ChangeSubscribers();
    EXPECT_EQ(failureOf([&] { RovoziAppView view(nullptr, &host); }), "viewModel");
    EXPECT_EQ(failureOf([&] { RovoziAppView view(&vm, nullptr); }), "host");
    EXPECT_EQ(vm.ChangeSubscribers(), before);
    EXPECT_TRUE(host.Calls.isEmpty());
}

TEST(RovoziAppView, BuildsTheWholeTreeWithoutAFailureOrALogLine)
{
    LogLines log;
    ViewFixture f;
    std::unique_ptr<RovoziAppView> view;
    ASSERT_NO_THROW(view = std::make_unique<RovoziAppView>(f.ViewModel.get(), &f.Host));
    view->resize(1100, 720);
    view->show();
    drainUiLoop();
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("NavRail")), nullptr);
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("ChatThreadColumn")), nullptr);
    EXPECT_NE(view->HistoryDocument(), nullptr);
}

// The program's stop deletes every window without a parent; a widget of the view that stood
// alone would be deleted there and again by its owner.
TEST(RovoziAppView, EveryWidgetItMakesHangsBelowItsWindow)
{
    ViewFixture f;
    const QWidgetList before = QApplication::topLevelWidgets();
    auto view = std::make_unique<RovoziAppView>(f.ViewModel.get(), &f.Host);
    view->resize(1100, 720);
    view->show();
    drainUiLoop();
    QStringList alone;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != view.get() && !before.contains(w))
            alone << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    EXPECT_TRUE(alone.isEmpty()) << alone.join(QStringLiteral(", ")).toStdString();
}

TEST(RovoziAppView, ZoomScalesWithinItsBoundsAndLeavesOneHundredUntransformed)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    const struct {
        int Percent;
        std::optional<float> Scale;
    } cases[] = {{74, 0.75f}, {100, std::nullopt}, {101, 1.01f}, {250, 2.0f}};
    for (const auto &c : cases) {
        f.ViewModel->setZoomPercent(c.Percent);
        view.ApplyZoom();
        ASSERT_EQ(view.ZoomScale().has_value(), c.Scale.has_value()) << c.Percent;
        if (c.Scale)
            EXPECT_FLOAT_EQ(*view.ZoomScale(), *c.Scale) << c.Percent;
        EXPECT_EQ(view.Zoom().Scale(), c.Scale.value_or(1.0f)) << c.Percent;
    }
    // The scale reaches the sizes of the view, the rail included, and 100 % brings them back.
    auto *rail = view.findChild<QWidget *>(QStringLiteral("NavRail"));
    ASSERT_NE(rail, nullptr);
    f.ViewModel->setZoomPercent(150);
    EXPECT_EQ(rail->width(), 84);
    f.ViewModel->setZoomPercent(100);
    EXPECT_EQ(rail->width(), 56);
}

TEST(RovoziAppView, ShowsTheChatScreenOnTheTurnAfterRegistration)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.show();
    drainUiLoop();
    EXPECT_FALSE(view.InstallScreen()->isHidden());
    EXPECT_TRUE(view.ChatScreen()->isHidden());
    f.ViewModel->setIsRegistered(true);
    EXPECT_TRUE(view.ChatScreen()->isHidden()); // posted, not yet run
    drainUiLoop();
    EXPECT_TRUE(view.InstallScreen()->isHidden());
    EXPECT_FALSE(view.ChatScreen()->isHidden());
}

} // namespace
} // namespace Quelvan::Testing
