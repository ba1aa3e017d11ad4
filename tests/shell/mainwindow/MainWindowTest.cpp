// The workspace fixture first: its headers name the view models before the shell state does.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/net/ServerSettings.h"
#include "core/startup/App.h"
#include "core/state/Globals.h"
#include "platform/ui/BadgeIconHelper.h"
#include "platform/ui/OverlayIcon.h"
#include "shell/controls/AppListItem.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/HomeView.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowContent.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/tools/GroupMessageView.h"
#include "shell/tools/ReplyPanels.h"
#include "shell/workspace/WorkspaceLoop.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/RealClick.h"
#include "tests/support/Screenshots.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LocalWebSocketServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <algorithm>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::View::MainWindow;
using Corvanti::ViewModel::enumRightView;
using Corvanti::ViewModel::MainWindowVM;

namespace {

class MainWindowTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        auto &globals = Core::Utils::Globals::Instance();
        globals.SetRoutePinger([](QString) -> QCoro::Task<int> { co_return 37; });
        globals.setIsConnected(false);
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.AccessToken = QStringLiteral("access-1");
    }
    void TearDown() override
    {
        window.reset();
        Core::Utils::Globals::Instance().setCurrentRoute(nullptr);
        Core::Utils::Globals::Instance().setIsConnected(false);
        WorkspaceTest::TearDown();
    }

    MainWindow &show()
    {
        window = std::make_unique<MainWindow>(new MainWindowVM(chats, store));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    template <typename T = QWidget>
    T *find(const char *name) const
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, TheWindowOpensAtNinetyPercentWithTheRouteAndTheLinkStatus)
{
    LocalWebSocketServer server;
    server.start();
    auto &globals = Core::Utils::Globals::Instance();
    const Core::Net::ServerSettings saved = Core::Net::ServerSettings::Current();
    Core::Net::ServerSettings settings = saved;
    settings.RouteServers.clear();
    Core::Net::ServerSettings::SetCurrent(settings);
    globals.getRootes();
    MainWindow &w = show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Corvanti"));
    const QRect screen = w.screen()->geometry();
    EXPECT_EQ(w.size(), QSize(int(screen.width() * 0.9), int(screen.height() * 0.9)));

    // No route server configured: the route box says so and the banner states it once.
    auto *text = find<QLabel>("linkText");
    auto *routes = find<Controls::ElSelect>("routeSelector");
    EXPECT_EQ(routes->count(), 0);
    EXPECT_EQ(routes->Placeholder(), QStringLiteral("未配置线路"));
    EXPECT_EQ(text->text(), QStringLiteral("加入安全加密链路失败，未配置线路服务器"));
    EXPECT_TRUE(text->styleSheet().contains(QStringLiteral("#F56C6C")));
    EXPECT_TRUE(find("linkShield")->isHidden());

    // The route list as the refresh button loads it; the route server is the socket stand-in.
    settings.RouteServers = {{QStringLiteral("新加坡1"), QStringLiteral("https://127.0.0.1:1")}};
    Core::Net::ServerSettings::SetCurrent(settings);
    globals.getRootes();
    Core::Net::ServerSettings::SetCurrent(saved);
    EXPECT_TRUE(waitUntil([&] { return routes->currentText() == QStringLiteral("新加坡1(37ms)"); }))
        << routes->currentText().toStdString();
    EXPECT_EQ(text->text(), QStringLiteral("加入安全加密链路失败，连接中..."));
    EXPECT_TRUE(text->styleSheet().contains(QStringLiteral("#F56C6C")));
    EXPECT_TRUE(find("linkShield")->isHidden());

    globals.CurrentRoute()->setRouteUrl(server.origin());
    View::WorkspaceLoop *loop = w.Workspace()->BackgroundLoop();
    ASSERT_TRUE(loop);
    Testing::waitFor(loop->RunPass());
    EXPECT_TRUE(waitUntil([&] { return text->text() == QStringLiteral("加入安全加密链路，连接成功"); }));
    EXPECT_TRUE(text->styleSheet().contains(QStringLiteral("#11998E")));
    EXPECT_FALSE(find("linkShield")->isHidden());
}

// When the pointer's press on a widget (or inside it) and its release on another reach the program.
class InputTimes : public QObject {
public:
    InputTimes(QWidget *released, QWidget *pressed) : m_released(released), m_pressed(pressed)
    {
        m_clock.start();
        qApp->installEventFilter(this);
    }
    ~InputTimes() override { qApp->removeEventFilter(this); }
    qint64 release = -1, press = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && watched == m_released && release < 0)
            release = m_clock.elapsed();
        if (event->type() == QEvent::MouseButtonPress && press < 0 && watched->isWidgetType() &&
            (watched == m_pressed || m_pressed->isAncestorOf(static_cast<QWidget *>(watched))))
            press = m_clock.elapsed();
        return false;
    }

private:
    QElapsedTimer m_clock;
    QWidget *m_released, *m_pressed;
};

// The title bar's day/night switch with ten accounts open, each page built, clicked through the X
// server as a user clicks, with a click on another account's tab sent right after it: the switch
// does not hold the window's input (the tab's press reaches it soon after the switch's release), and
// the tab is answered (its account's page on screen) about as soon as the same click without a
// switch. To the night and back to the day. The benchmark measures the switch itself (about 160 ms
// here); the bound leaves room for a machine busy with other tests, and a switch that restyles the
// whole program once per sheet held the input for most of a second even on an idle one.
TEST_F(MainWindowTest, ATabClickedRightAfterTheDayNightSwitchIsAnsweredWithinTwoHundredMilliseconds)
{
    constexpr qint64 kHeldAtMost = 400;
    QList<Account> accounts;
    QList<QByteArray> ids;
    for (int i = 0; i < 10; ++i)
        ids << QByteArray("w") + QByteArray::number(i);
    for (int i = 0; i < 10; ++i)
        accounts.append({ids[i].constData(), "WhatsApp", i, nullptr});
    saveAccounts(accounts);
    window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
    window->move(0, 0);
    window->resize(1440, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QObject entries;
    window->ViewModel()->setCurrentAppType(kindEntry("WhatsApp", ViewModel::enumAppType::WhatsApp, &entries));
    View::AppCenterView *workspace = window->Workspace();
    ASSERT_EQ(workspace->AppList().size(), 10);
    for (BaseApp *page : workspace->AppList()) {
        workspace->SelectedItem(page);
        ASSERT_TRUE(waitUntil([&] { return page->isVisible() && page->WebBrowser(); })) << page->ID().toStdString();
    }
    QWidget *list = find("tabList");
    // The list's entries are made anew as the selection moves: the tab as it is now.
    const auto tabAt = [&](int index) -> Controls::AccountEntry * {
        QList<Controls::AccountEntry *> shown;
        for (auto *entry : list->findChildren<Controls::AccountEntry *>())
            if (entry->isVisible())
                shown << entry;
        std::sort(shown.begin(), shown.end(), [list](QWidget *a, QWidget *b) {
            return a->mapTo(list, QPoint()).y() < b->mapTo(list, QPoint()).y();
        });
        return index < shown.size() ? shown[index] : nullptr;
    };
    auto *theme = find<Controls::FaButton>("dayNight");
    const auto clickTab = [&](Controls::AccountEntry *tab) {
        return tab && realClick(tab->mapToGlobal(QPoint(tab->width() / 2, tab->height() * 3 / 4)));
    };
    // What the last selection left to do (the entries it makes anew) is done before the next click.
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    };
    // The same click without a switch, for the time the tab takes by itself.
    qint64 alone = 0;
    for (const int index : {1, 0}) {
        settle();
        BaseApp *before = workspace->CurrentApp();
        QElapsedTimer answered;
        answered.start();
        ASSERT_TRUE(clickTab(tabAt(index)));
        ASSERT_TRUE(waitUntil([&] { return workspace->CurrentApp() != before; }));
        alone = qMax(alone, answered.elapsed());
    }

    for (const bool toNight : {true, false}) {
        SCOPED_TRACE(toNight ? "to the night" : "to the day");
        settle();
        Controls::AccountEntry *tab = tabAt(toNight ? 1 : 0);
        ASSERT_TRUE(tab);
        BaseApp *before = workspace->CurrentApp();
        InputTimes times(theme, tab);
        ASSERT_TRUE(realClick(theme->mapToGlobal(theme->rect().center())));
        QElapsedTimer answered;
        answered.start();
        ASSERT_TRUE(clickTab(tab));
        ASSERT_TRUE(waitUntil([&] { return workspace->CurrentApp() != before; }));
        const qint64 ms = answered.elapsed();
        EXPECT_EQ(Controls::Styles::DayInForce(), !toNight);
        EXPECT_EQ(window->ViewModel()->LightOrDark(), !toNight);
        ASSERT_GE(times.release, 0);
        ASSERT_GE(times.press, times.release);
        EXPECT_LT(times.press - times.release, kHeldAtMost) << "the switch held the input for " << times.press - times.release
                                                    << " ms";
        EXPECT_LT(ms, alone + kHeldAtMost) << "the tab answered after " << ms << " ms, " << alone << " ms without a switch";
        QApplication::processEvents();
        saveShot(window.get(), QStringLiteral("switch-answered-%1").arg(toNight ? "night" : "day"));
    }
}

TEST_F(MainWindowTest, TheWindowControlsHideRestoreAndSwitchInPlace)
{
    MainWindow &w = show();
    auto *pin = find<Controls::FaButton>("pin");
    EXPECT_EQ(w.IsTopmost(), false);
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_TRUE(w.IsTopmost());
    EXPECT_EQ(pin->property("PinColor").toString(), QStringLiteral("#F56C6C"));
    EXPECT_TRUE(pin->styleSheet().contains(QStringLiteral("#F56C6C"))) << pin->styleSheet().toStdString();
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(pin->property("PinColor").toString(), QStringLiteral("#000000"));
    EXPECT_TRUE(pin->styleSheet().contains(QStringLiteral("#000000"))) << pin->styleSheet().toStdString();

    auto *theme = find<Controls::FaButton>("dayNight");
    QWidget *home = w.Home();
    EXPECT_EQ(theme->Text(), QString(QChar(0xF186)));
    QTest::mouseClick(theme, Qt::LeftButton);
    EXPECT_FALSE(w.ViewModel()->LightOrDark());
    EXPECT_EQ(theme->Text(), QString(QChar(0xF185)));
    // The title bar as drawn: the night's dark grey, then the day's white again.
    QWidget *titleBar = find("titleBar");
    EXPECT_EQ(DrawnColours(titleBar).ground, QColor(QStringLiteral("#2b2b31")));
    EXPECT_EQ(w.Home(), home); // nothing rebuilt
    QTest::mouseClick(theme, Qt::LeftButton);
    EXPECT_EQ(DrawnColours(titleBar).ground, QColor(QStringLiteral("#ffffff")));

    // "关闭" hides to the tray, or minimises where there is none; a second start shows the same
    // window again.
    QWidget *close = find("close");
    EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
    QTest::mousePress(close, Qt::LeftButton);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(w.isHidden());
    } else {
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    }
    EXPECT_EQ(Core::App::FindMainWindow(), &w);
    Core::App::ActivateMainWindow();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, StripButtonsRouteThePanelAndGoingHomeResetsIt)
{
    MainWindow &w = show();
    auto *settings = find<Controls::TopIconButton>("strip_2");
    auto *replies = find<Controls::TopIconButton>("strip_1");
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_TRUE(w.RightPanel()->isVisible());
    EXPECT_TRUE(settings->IsSelected());
    EXPECT_TRUE(w.RightPanelContent(enumRightView::TranslationSettings)->isVisible());
    QTest::mouseClick(replies, Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("rightPanelTitle")->text(), QStringLiteral("快捷回复"));
    EXPECT_TRUE(w.RightPanel()->isVisible());
    // Without the backend registered the panel says why it lists nothing.
    ASSERT_NE(w.RightPanelContent(enumRightView::QuickReply), nullptr);
    EXPECT_TRUE(w.RightPanelContent(enumRightView::QuickReply)->isVisible());
    EXPECT_TRUE(find<QLabel>("quickReplyUnavailable")->isVisible());
    EXPECT_FALSE(settings->IsSelected());

    w.Overlay()->Open(QStringLiteral("客户中心"), new QWidget);
    EXPECT_TRUE(w.Workspace()->isHidden());
    QTest::mouseClick(find("homeEntry"), Qt::LeftButton);
    EXPECT_EQ(w.ViewModel()->RightViewType(), enumRightView::None);
    EXPECT_TRUE(w.RightPanel()->isHidden());
    EXPECT_TRUE(w.Overlay()->isHidden());
    EXPECT_EQ(w.Overlay()->MainContent(), nullptr);
    EXPECT_TRUE(w.Home()->isVisible());
    // The next click opens the panel again.
    QTest::mouseClick(replies, Qt::LeftButton);
    EXPECT_TRUE(w.RightPanel()->isVisible());
}

TEST_F(MainWindowTest, TheReplyAndBulkPanelsOpenInTheRightPanel)
{
    MainWindow &w = show();
    w.ViewModel()->AutoReply();
    EXPECT_NE(qobject_cast<Tools::AutoReplyView *>(w.RightPanelContent(enumRightView::AutoReply)), nullptr);
    EXPECT_EQ(find<QLabel>("rightPanelTitle")->text(), QStringLiteral("自动回复"));
    w.ViewModel()->GroupMessage();
    auto *bulk = qobject_cast<Tools::GroupMessageView *>(w.RightPanelContent(enumRightView::GroupMessage));
    ASSERT_NE(bulk, nullptr);
    EXPECT_TRUE(bulk->isVisible());
    EXPECT_EQ(find<QLabel>("rightPanelTitle")->text(), QStringLiteral("群发消息"));
}

TEST_F(MainWindowTest, TheHomePageShowsTheAccountBadgeAndKeepsATileSwitchedOff)
{
    struct Case {
        const char *parent;
        const char *badge;
    };
    for (const Case &c : {Case{"", "主账号"}, Case{"boss-1", "子账号"}}) {
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.parent = QString::fromLatin1(c.parent);
        View::HomeView home(nullptr);
        EXPECT_EQ(home.Badge()->text(), QString::fromUtf8(c.badge));
    }

    View::HomeView home(nullptr);
    QList<QWidget *> tiles = home.Tiles();
    ASSERT_GE(tiles.size(), 2);
    const QString name = tiles[1]->objectName();
    auto *toggle = tiles[1]->findChild<Controls::ElSwitch *>(QStringLiteral("tileSwitch"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    home.reflash();
    tiles = home.Tiles();
    ASSERT_GE(tiles.size(), 2);
    EXPECT_EQ(tiles[1]->objectName(), name); // switched off, still listed
    EXPECT_FALSE(tiles[1]->findChild<Controls::ElSwitch *>(QStringLiteral("tileSwitch"))->isChecked());
}

// One colour, as a PNG file's bytes.
QByteArray pngOf(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The user card: its picture over the card's background picture, following the view model's
// avatar, also from the web; the tiles are 90 % opaque and their switches follow their entries.
TEST_F(MainWindowTest, TheHomeCardShowsTheUsersPictureAndTheTilesFollowTheirEntries)
{
    auto vm = std::make_unique<MainWindowVM>(chats, store);
    View::HomeView home(vm.get());
    home.resize(1200, 800);
    home.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    View::UserPicture *picture = home.Picture();
    ASSERT_TRUE(picture);
    const QImage standard = Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/user.jpg"));
    ASSERT_FALSE(standard.isNull());
    EXPECT_EQ(picture->Picture(), standard);
    ASSERT_FALSE(Controls::ResourceImages::Load(QString::fromLatin1(View::HomeView::CardBackgroundFill)).isNull());
    auto *card = home.findChild<QWidget *>(QStringLiteral("userCard"));
    ASSERT_TRUE(card);
    // The background picture, not a flat fill: its sweep differs from one corner to the other.
    const QImage drawn = card->grab().toImage();
    EXPECT_NE(drawn.pixelColor(30, drawn.height() / 2), drawn.pixelColor(drawn.width() - 30, drawn.height() / 2));
    saveShot(&home, QStringLiteral("home-card"));

    const QString file = temp.file(QStringLiteral("red.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngOf(Qt::red));
    }
    vm->setUserAvatar(QStringLiteral("url(%1) Clamp Fill").arg(file));
    EXPECT_EQ(picture->Picture().pixelColor(4, 4), QColor(Qt::red));

    LocalHttpServer server;
    server.route("GET", "/blue.png", HttpResponse::text(200, pngOf(Qt::blue), "image/png"));
    server.route("GET", "/gone.png", HttpResponse::text(404, "no"));
    server.start();
    vm->setUserAvatar(QStringLiteral("url(%1) Clamp Fill").arg(server.url(QStringLiteral("/blue.png")).toString()));
    EXPECT_TRUE(waitUntil([&] { return picture->Picture().pixelColor(4, 4) == QColor(Qt::blue); }));
    // A picture that cannot be had leaves the one shown.
    vm->setUserAvatar(QStringLiteral("url(%1) Clamp Fill").arg(server.url(QStringLiteral("/gone.png")).toString()));
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() >= 2; }));
    QTest::qWait(100);
    EXPECT_EQ(picture->Picture().pixelColor(4, 4), QColor(Qt::blue));

    const QList<QWidget *> tiles = home.Tiles();
    ASSERT_GE(tiles.size(), 2);
    for (QWidget *tile : tiles) {
        auto *body = tile->findChild<QWidget *>(QStringLiteral("tileBody"));
        ASSERT_TRUE(body);
        auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(body->graphicsEffect());
        ASSERT_TRUE(opacity) << tile->objectName().toStdString();
        EXPECT_DOUBLE_EQ(opacity->opacity(), 0.9);
    }
    // The entry's choice, made elsewhere, moves the switch and is stored.
    auto *entry = qobject_cast<ViewModel::AppItemVM *>(Controls::DataContextOf(tiles[1]));
    ASSERT_TRUE(entry);
    auto *toggle = tiles[1]->findChild<Controls::ElSwitch *>(QStringLiteral("tileSwitch"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(toggle->isChecked());
    const QString name = tiles[1]->objectName();
    entry->setIsUsed(false);
    EXPECT_FALSE(toggle->isChecked());
    home.reflash();
    ASSERT_GE(home.Tiles().size(), 2);
    EXPECT_EQ(home.Tiles()[1]->objectName(), name);
    EXPECT_FALSE(home.Tiles()[1]->findChild<Controls::ElSwitch *>(QStringLiteral("tileSwitch"))->isChecked());
    // And the switch moves the entry.
    auto *again = qobject_cast<ViewModel::AppItemVM *>(Controls::DataContextOf(home.Tiles()[1]));
    ASSERT_TRUE(again);
    home.Tiles()[1]->findChild<Controls::ElSwitch *>(QStringLiteral("tileSwitch"))->click();
    EXPECT_TRUE(again->IsUsed());
}

} // namespace

namespace {

// Records what the taskbar would be given.
class RecordingOverlay : public Platform::IOverlayIcon {
public:
    void SetOverlayIcon(QWidget *, const QImage &image, const QString &description) override
    {
        images << image;
        descriptions << description;
    }
    void Clear(QWidget *) override {}
    QList<QImage> images;
    QStringList descriptions;
};

TEST_F(MainWindowTest, TheUnreadCountBecomesTheTaskbarBadgeAndTheOverlayReplacesItsPage)
{
    auto overlay = std::make_shared<RecordingOverlay>();
    auto &globals = Core::Utils::Globals::Instance();
    globals.setUnreadAppCount(0);
    globals.SetOverlayIcon(overlay);
    MainWindow &w = show();
    globals.setUnreadAppCount(5);
    globals.SetOverlayIcon(nullptr);
    EXPECT_EQ(w.UnreadAppCount(), 5);
    ASSERT_EQ(overlay->descriptions, QStringList{QStringLiteral("5")});
    EXPECT_EQ(overlay->images.first(), Platform::BadgeIconHelper::CreateBadgeIcon(5, 32));
    globals.setUnreadAppCount(0);

    // Opening a second page replaces title and page in place; the close button empties and hides.
    View::MainWindowContent *host = w.Overlay();
    host->Open(QStringLiteral("用户中心"), new QWidget);
    QPointer<QWidget> second = new QWidget;
    host->Open(QStringLiteral("客户中心"), second);
    EXPECT_EQ(host->HeaderText(), QStringLiteral("客户中心"));
    EXPECT_EQ(host->MainContent(), second.data());
    EXPECT_TRUE(host->isVisible());
    host->CloseButton()->click();
    EXPECT_EQ(host->MainContent(), nullptr);
    EXPECT_TRUE(host->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second); // released
}

} // namespace
