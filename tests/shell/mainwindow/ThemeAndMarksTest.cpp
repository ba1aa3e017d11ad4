// What the main window shows of each service and of the product, and its two themes: every place
// that names a service shows that service's own mark (and its name where a text belongs), and in
// the day and the night theme every text and glyph of the window and its panels stands out from
// what lies behind it; the settings centre ticks the theme in force.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "shell/controls/AppListItem.h"
#include "shell/controls/Images.h"
#include "shell/controls/ListEntries.h"
#include "shell/controls/Marks.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/HomeView.h"
#include "shell/controls/ListBox.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowContent.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/settings/SettingsServices.h"
#include "shell/settings/SystemSettingCenter.h"
#include "shell/tools/CustomerCenter.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/shell/tools/ToolsTestSupport.h"

#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::View::MainWindow;
using Corvanti::ViewModel::enumAppType;
using Corvanti::ViewModel::enumRightView;
using Corvanti::ViewModel::MainWindowVM;

namespace {

class ThemeAndMarksTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        auto &ioc = Core::Utils::IocUtil::Instance();
        // Two customers: the customer centre shows its rows and its pager.
        auto customers = std::make_shared<FakeCustomerService>();
        customers->rows = {customer(1, QStringLiteral("Emma Clark")), customer(2, QStringLiteral("李 娜"))};
        customers->count = 2;
        ioc.Builder().AddSingleton<SupabaseClient::Service::ICusTomerService>(customers);
        Tools::AddCustomerTools(ioc.Builder());
        ioc.Builder().AddSingleton<Core::Service::ISystemProxyService>(
            std::make_shared<Core::Service::SystemProxyService>(store));
        Settings::AddSettingsViewModels(ioc.Builder());
        ioc.RegisterServices();
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName = QStringLiteral("mia@example.com");
        Core::Utils::Globals::Instance().SetRoutePinger([](QString) -> QCoro::Task<int> { co_return 37; });
    }
    void TearDown() override
    {
        window.reset();
        WorkspaceTest::TearDown();
    }

    MainWindow &show(bool light = true)
    {
        auto *vm = new MainWindowVM(chats, store);
        vm->setLightOrDark(light);
        window = std::make_unique<MainWindow>(vm, nullptr, blankPages());
        window->resize(1440, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
        return *window;
    }

    // The drawn window controls, with the colour they draw their glyph in.
    QList<Glyph> windowControls() const
    {
        QList<Glyph> out;
        for (auto *control : window->findChildren<View::WindowControl *>())
            if (control->isVisibleTo(window.get()))
                out.append({control, control->palette().color(QPalette::WindowText)});
        return out;
    }

    std::unique_ptr<MainWindow> window;
};

// The service kinds whose logo address the resources do not hold a picture for.
QList<enumAppType> services()
{
    QList<enumAppType> out;
    for (int t = 0; t <= int(enumAppType::Rovozi); ++t)
        if (!Core::Utils::CurrentAppUtil::GetImage(enumAppType(t)).isEmpty())
            out << enumAppType(t);
    return out;
}

TEST_F(ThemeAndMarksTest, EachServiceHasAMarkOfItsOwn)
{
    QHash<QString, QImage> byAddress;
    for (const enumAppType type : services()) {
        const QString address = Core::Utils::CurrentAppUtil::GetImage(type);
        const QImage mark = Controls::ResourceImages::Load(address);
        ASSERT_FALSE(mark.isNull()) << address.toStdString();
        EXPECT_FALSE(Controls::Marks::ServiceOfLogo(address).name.isEmpty()) << address.toStdString();
        byAddress.insert(address, mark);
    }
    // Facebook and its business variant share one logo address; every address its own picture.
    EXPECT_EQ(byAddress.size(), services().size() - 1);
    const QList<QString> addresses = byAddress.keys();
    for (qsizetype i = 0; i < addresses.size(); ++i)
        for (qsizetype j = i + 1; j < addresses.size(); ++j)
            EXPECT_NE(byAddress[addresses[i]], byAddress[addresses[j]])
                << addresses[i].toStdString() << " " << addresses[j].toStdString();
    // The bulk-sending templates' pictures are the same marks.
    EXPECT_EQ(Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/App/WhatsApp.png")),
              Controls::Marks::LogoMark(QStringLiteral("res://Corvanti/Resources/logo/whatsapp.png"), 96));
    EXPECT_TRUE(Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/logo/none.png")).isNull());
    // Initial pictures: a letter on a colour the name picks.
    EXPECT_FALSE(Controls::Marks::Initial(QStringLiteral("mia"), 60).isNull());
    EXPECT_NE(Controls::Marks::Initial(QStringLiteral("mia"), 60), Controls::Marks::Initial(QStringLiteral("zoe"), 60));
}

TEST_F(ThemeAndMarksTest, TheLeftColumnTheHomeTilesTheProductAndTheUserCardShowTheirPictures)
{
    MainWindow &w = show();
    // The product mark at the top left.
    auto *logo = w.findChild<QLabel *>(QStringLiteral("logo"));
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->pixmap().isNull());

    // The left column: the mark of each kind, its name as the tooltip.
    QList<QImage> seen;
    int entries = 0;
    for (auto *entry : w.findChildren<Controls::IconListBoxItemTemplate *>()) {
        if (!entry->isVisibleTo(&w))
            continue;
        auto *item = qobject_cast<ViewModel::AppItemVM *>(entry->Item());
        ASSERT_TRUE(item);
        auto *picture = entry->findChild<Controls::Picture *>(QStringLiteral("logo"));
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->isVisibleTo(&w)) << item->AppName().toStdString();
        EXPECT_FALSE(picture->Image().isNull()) << item->AppName().toStdString();
        EXPECT_EQ(entry->findChild<QWidget *>(QStringLiteral("border"))->toolTip(), item->AppName());
        EXPECT_FALSE(seen.contains(picture->Image())) << item->AppName().toStdString();
        seen << picture->Image();
        ++entries;
    }
    EXPECT_GE(entries, 3);

    // The home tiles: the mark and the name beside it.
    seen.clear();
    const QList<QWidget *> tiles = w.Home()->Tiles();
    ASSERT_GE(tiles.size(), 3);
    for (QWidget *tile : tiles) {
        const QString name = tile->objectName().mid(5); // "tile_<name>"
        QImage mark;
        bool named = false;
        for (QLabel *label : tile->findChildren<QLabel *>()) {
            if (!label->pixmap().isNull())
                mark = label->pixmap().toImage();
            named = named || label->text() == name;
        }
        EXPECT_FALSE(mark.isNull()) << name.toStdString();
        EXPECT_TRUE(named) << name.toStdString();
        EXPECT_FALSE(seen.contains(mark)) << name.toStdString();
        seen << mark;
    }

    // The user card shows its picture.
    ASSERT_TRUE(w.findChild<QWidget *>(QStringLiteral("userPicture")));
    saveShot(&w, QStringLiteral("marks-home"));
}

TEST_F(ThemeAndMarksTest, TheWorkspaceTabsShowTheMarkBesideTheAccountName)
{
    saveAccounts({{"w1", "WhatsApp", 0, "G"}, {"t1", "Telegram", 1, "G"}});
    QObject entries;
    for (const bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "on the left" : "on top");
        Core::Utils::CurrentUserUtil::Instance().setLandscapeMode(landscape);
        AppCenterView *v = open(groupEntry(QStringLiteral("G"), &entries));
        // Signed in, each page names its user: a phone number, as long as they come.
        for (BaseApp *page : v->AppList())
            page->setCurrentUser(QStringLiteral("+86 138 0013 8000"));
        v->resize(1200, 800);
        v->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
        QApplication::processEvents();
        QList<QImage> seen;
        int shown = 0;
        for (auto *entry : v->findChildren<Controls::AccountEntry *>()) {
            if (!entry->isVisibleTo(v))
                continue;
            ObservableObject *page = entry->Item();
            ASSERT_TRUE(page);
            const QString id = page->property("ID").toString();
            const QString name = page->property("AppName").toString();
            ASSERT_FALSE(name.isEmpty());
            QImage mark;
            for (auto *p : entry->findChildren<Controls::Picture *>(QStringLiteral("logoPicture")))
                if (p->isVisibleTo(entry))
                    mark = p->Image();
            EXPECT_FALSE(mark.isNull()) << id.toStdString();
            bool named = false;
            for (QLabel *label : entry->findChildren<QLabel *>(QStringLiteral("appName")))
                named = named || (label->isVisibleTo(entry) && label->text() == name);
            EXPECT_TRUE(named) << id.toStdString();
            // The user's line is drawn beside the edit, refresh and delete marks, never over them.
            for (QLabel *user : entry->findChildren<QLabel *>(QStringLiteral("currentUser"))) {
                if (!user->isVisibleTo(entry))
                    continue;
                EXPECT_EQ(user->text(), QStringLiteral("+86 138 0013 8000"));
                const QRect drawn = QRect(user->mapTo(entry, QPoint(0, 0)), user->size()) & entry->rect();
                const QFontMetrics metrics(user->font());
                // What of its box the text covers: its left-aligned line from the top.
                const QRect text(drawn.topLeft(), QSize(qMin(drawn.width(), metrics.horizontalAdvance(user->text())),
                                                        qMin(drawn.height(), metrics.height())));
                for (const char *action : {"editButton", "refreshButton", "deleteButton"})
                    for (QWidget *b : entry->findChildren<QWidget *>(QString::fromLatin1(action)))
                        if (b->isVisibleTo(entry)) {
                            EXPECT_FALSE(text.intersects(QRect(b->mapTo(entry, QPoint(0, 0)), b->size())))
                                << id.toStdString() << " " << action;
                        }
            }
            EXPECT_FALSE(seen.contains(mark));
            seen << mark;
            ++shown;
        }
        EXPECT_EQ(shown, 2);
        saveShot(v, QStringLiteral("marks-tabs-%1").arg(landscape ? "left" : "top"));
        view.reset();
    }
}

TEST_F(ThemeAndMarksTest, EveryTextAndGlyphStandsOutInBothThemes)
{
    const QList<enumRightView> kinds = {enumRightView::Lumero, enumRightView::QuickReply,
                                        enumRightView::TranslationSettings, enumRightView::FanRemark,
                                        enumRightView::ProxySettings};
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        MainWindow &w = show(light);
        EXPECT_EQ(Controls::Styles::DayInForce(), light);
        QObject entries;
        // The pin on and off again: its glyph takes its own colour then.
        QWidget *pin = w.findChild<QWidget *>(QStringLiteral("pin"));
        ASSERT_TRUE(pin);
        QTest::mouseClick(pin, Qt::LeftButton);
        QTest::mouseClick(pin, Qt::LeftButton);
        QWidget *titleBar = w.findChild<QWidget *>(QStringLiteral("titleBar"));
        QWidget *leftColumn = w.findChild<QWidget *>(QStringLiteral("leftColumn"));
        QWidget *strip = w.findChild<QWidget *>(QStringLiteral("buttonStrip"));
        ASSERT_TRUE(titleBar && leftColumn && strip);
        {
            const QStringList faults = ContrastFaults(&w, windowControls(), {titleBar, leftColumn, w.Home()});
            EXPECT_TRUE(faults.isEmpty()) << "home:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
        }
        saveShot(&w, QStringLiteral("theme-home-%1").arg(light ? "day" : "night"));
        // The panels stand beside the workspace, which a chosen kind shows.
        w.ViewModel()->setCurrentAppType(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
        QApplication::processEvents();
        for (const enumRightView kind : kinds) {
            w.ViewModel()->ToggleRightView(kind);
            QApplication::processEvents();
            QTest::qWait(50);
            ASSERT_TRUE(w.RightPanelContent(kind) && w.RightPanelContent(kind)->isVisible()) << int(kind);
            // The colour choices of the translation settings show each colour itself.
            QStringList faults = ContrastFaults(&w, windowControls(), {titleBar, leftColumn, strip, w.RightPanel()});
            faults.removeIf([](const QString &f) { return f.contains(QLatin1String("#FontColor")); });
            EXPECT_TRUE(faults.isEmpty())
                << "panel " << int(kind) << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
            saveShot(&w, QStringLiteral("theme-panel-%1-%2").arg(int(kind)).arg(light ? "day" : "night"));
        }
        // The account list with its account opened: the selected entry reads too.
        {
            auto *list = w.Workspace()->findChild<QWidget *>(QStringLiteral("tabList"));
            ASSERT_TRUE(list);
            const auto entries = list->findChildren<Controls::AccountEntry *>();
            ASSERT_FALSE(entries.isEmpty());
            QTest::mouseClick(entries.first(), Qt::LeftButton, {},
                              QPoint(entries.first()->width() / 2, entries.first()->height() * 3 / 4));
            ASSERT_TRUE(waitUntil([&] { return w.Workspace()->CurrentAppVM() != nullptr; }));
            QTest::mouseMove(titleBar); // the pointer leaves the entry
            QApplication::processEvents();
            const QStringList faults = ContrastFaults(&w, {}, {list});
            EXPECT_TRUE(faults.isEmpty()) << "account list:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
            saveShot(&w, QStringLiteral("theme-account-%1").arg(light ? "day" : "night"));
        }
        window.reset();
    }
    EXPECT_TRUE(Controls::Styles::DayInForce()); // the sign-in window's day look again
}

// The marks a user finds controls by, read from the drawn pixels: the home button under the pointer
// that chose it and a panel's close mark in both themes, and at night the rings of the choices not
// taken, stand out at least 3:1 from what they are drawn on.
TEST_F(ThemeAndMarksTest, TheHomeButtonAPanelsCloseMarkAndOpenChoicesStandOutInBothThemes)
{
    const QList<enumRightView> kinds = {enumRightView::QuickReply, enumRightView::TranslationSettings,
                                        enumRightView::FanRemark, enumRightView::ProxySettings};
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        MainWindow &w = show(light);
        QStringList faults;
        const auto measure = [&faults](const QString &what, QWidget *widget, QRect area = {}) {
            const double ratio = RenderedContrast(widget, area);
            if (ratio < 3.0)
                faults << QStringLiteral("%1: %2").arg(what).arg(ratio, 0, 'f', 2);
        };
        // Home, clicked: the pointer rests on it.
        QWidget *home = w.findChild<QWidget *>(QStringLiteral("homeEntry"));
        ASSERT_TRUE(home);
        QTest::mouseClick(home, Qt::LeftButton);
        QTest::mouseMove(home);
        QApplication::processEvents();
        ASSERT_TRUE(home->underMouse());
        measure(QStringLiteral("home"), home);
        saveShot(&w, QStringLiteral("controls-home-%1").arg(light ? "day" : "night"));
        QObject entries;
        w.ViewModel()->setCurrentAppType(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
        QApplication::processEvents();
        int radios = 0;
        for (const enumRightView kind : kinds) {
            w.ViewModel()->ToggleRightView(kind);
            QApplication::processEvents();
            QTest::qWait(50);
            QWidget *panel = w.RightPanelContent(kind);
            ASSERT_TRUE(panel && panel->isVisible()) << int(kind);
            QWidget *close = w.findChild<QWidget *>(QStringLiteral("rightPanelClose"));
            ASSERT_TRUE(close && close->isVisible());
            measure(QStringLiteral("panel %1 close").arg(int(kind)), close);
            for (QRadioButton *radio : panel->findChildren<QRadioButton *>()) {
                if (light || !radio->isVisibleTo(&w) || radio->isChecked())
                    continue;
                measure(QStringLiteral("panel %1 choice \"%2\"").arg(int(kind)).arg(radio->text()), radio,
                        IndicatorArea(radio));
                ++radios;
            }
            saveShot(&w, QStringLiteral("controls-panel-%1-%2").arg(int(kind)).arg(light ? "day" : "night"));
        }
        if (!light) {
            EXPECT_GE(radios, 2); // the quick replies' choice of templates among them
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
        window.reset();
    }
}

TEST_F(ThemeAndMarksTest, TheSettingsCentreTicksTheThemeInForce)
{
    // The stored choice says night; the window is in day.
    Core::Models::SystemSettingModel stored;
    stored.ID = QString::fromLatin1(UserId);
    stored.UserId = stored.ID;
    stored.DayMode = false;
    settings->AddSystemSetting(stored);
    Core::Utils::CurrentUserUtil::Instance().setDayMode(false);

    MainWindow &w = show(true);
    w.OpenSystemSettings();
    auto *center = w.Overlay()->findChild<Settings::SystemSettingCenter *>();
    ASSERT_TRUE(center);
    auto *day = center->findChild<QRadioButton *>(QStringLiteral("dayMode"));
    auto *night = center->findChild<QRadioButton *>(QStringLiteral("nightMode"));
    ASSERT_TRUE(day && night);
    const auto ticked = [&] { return day->isChecked() && !night->isChecked(); };
    EXPECT_TRUE(waitUntil(ticked)); // also after the settings record was read
    QTest::qWait(100);
    EXPECT_TRUE(ticked());
    EXPECT_TRUE(w.ViewModel()->LightOrDark());

    // The title bar's switch: the centre follows.
    QTest::mouseClick(w.findChild<QWidget *>(QStringLiteral("dayNight")), Qt::LeftButton);
    EXPECT_FALSE(w.ViewModel()->LightOrDark());
    EXPECT_TRUE(night->isChecked() && !day->isChecked());
    saveShot(&w, QStringLiteral("theme-settings-night"));
    // A switch is the user's choice: the next sign-in brings it back.
    EXPECT_TRUE(settings->GetSystemSetting(QString::fromLatin1(UserId))->LookChosen);

    // The centre's choice: the window follows, and the record keeps it.
    day->click();
    EXPECT_TRUE(w.ViewModel()->LightOrDark());
    EXPECT_TRUE(Controls::Styles::DayInForce());
    EXPECT_EQ(DrawnColours(w.findChild<QWidget *>(QStringLiteral("titleBar"))).ground, QColor(QStringLiteral("#ffffff")));
    EXPECT_TRUE(settings->GetSystemSetting(QString::fromLatin1(UserId))->DayMode);
}

TEST_F(ThemeAndMarksTest, TheOverlayPagesFollowTheNightTheme)
{
    MainWindow &w = show(false);
    QWidget *titleBar = w.findChild<QWidget *>(QStringLiteral("titleBar"));
    struct Page {
        const char *name;
        std::function<void()> open;
    };
    const QList<Page> pages = {{"settings", [&] { w.OpenSystemSettings(); }},
                               {"customers", [&] { w.OpenCustomerCenter(); }}};
    for (const Page &p : pages) {
        SCOPED_TRACE(p.name);
        p.open();
        QApplication::processEvents();
        QTest::qWait(200);
        if (qstrcmp(p.name, "customers") == 0) // its pager among what is checked
            EXPECT_TRUE(waitUntil([&] {
                for (auto *next : w.Overlay()->findChildren<QWidget *>(QStringLiteral("nextButton")))
                    if (next->isVisibleTo(&w))
                        return true;
                return false;
            }));
        const QStringList faults = ContrastFaults(&w, windowControls(), {titleBar, w.Overlay()});
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
        saveShot(&w, QStringLiteral("theme-overlay-%1-night").arg(QString::fromLatin1(p.name)));
    }
}

// The switch repaints the whole window at once: what the screen shows right after the click is
// what the window shows when every part of it is drawn again (nothing waits for the pointer to
// move over it).
TEST_F(ThemeAndMarksTest, TheDayNightSwitchRepaintsTheWholeWindowAtOnce)
{
    MainWindow &w = show(true);
    // A service's accounts open: the strip and the workspace are on screen too.
    auto *entries = w.findChild<Controls::ListBox *>(QStringLiteral("entryList"));
    ASSERT_TRUE(entries);
    entries->SetSelectedIndex(0);
    QApplication::processEvents();
    QTest::qWait(200);
    QScreen *screen = w.screen();
    ASSERT_TRUE(screen);
    const auto onScreen = [&] {
        QApplication::processEvents();
        QTest::qWait(150);
        QApplication::processEvents();
        return screen->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (const bool toNight : {true, false}) {
        SCOPED_TRACE(toNight ? "to night" : "to day");
        QTest::mouseClick(w.findChild<QWidget *>(QStringLiteral("dayNight")), Qt::LeftButton);
        ASSERT_EQ(w.ViewModel()->LightOrDark(), !toNight);
        const QImage after = onScreen();
        for (QWidget *part : w.findChildren<QWidget *>())
            part->update();
        w.update();
        const QImage redrawn = onScreen();
        ASSERT_EQ(after.size(), redrawn.size());
        int stale = 0;
        QRect where;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != redrawn.pixel(x, y)) {
                    ++stale;
                    where |= QRect(x, y, 1, 1);
                }
        EXPECT_EQ(stale, 0) << "stale pixels within " << where.x() << "," << where.y() << " " << where.width()
                            << "x" << where.height();
        if (stale) {
            after.save(qEnvironmentVariable("SHELL_TEST_SHOTS", QStringLiteral("/tmp")) + QStringLiteral("/stale-after.png"));
            redrawn.save(qEnvironmentVariable("SHELL_TEST_SHOTS", QStringLiteral("/tmp")) + QStringLiteral("/stale-redrawn.png"));
        }
    }
}

} // namespace
