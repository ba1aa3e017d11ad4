// The settings tab of the desktop view over the real view model: the navigation, the zoom
// buttons, the one-of-three notification preview, the general page (accounts, diagnostics,
// start at login, the data folder) and the profile page, each pressed through the window.

#include "tests/client/ui/settings/panel/SettingsPanelFixture.h"
#include "tests/client/ui/views/FakeInstances.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/config/SystemProxyConfig.h"
#include "client/core/input/WindowsStartupCommand.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "common/Errors.h"

#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/RealWheel.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDataDir.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

namespace Quelvan::Testing {

// What the desktop was asked to open.
class DataFolderOpens : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void open(const QUrl &url) { Urls << url; }
};

namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::ContentButton;
using Controls::Overlays::TextBlock;

QStringList navLabels(QWidget *panel)
{
    QStringList labels;
    for (BorderBox *item : panel->findChildren<BorderBox *>(QStringLiteral("SettingsNavItem")))
        for (TextBlock *text : item->findChildren<TextBlock *>())
            labels << text->text();
    return labels;
}

BorderBox *navItem(QWidget *panel, const QString &label)
{
    for (BorderBox *item : panel->findChildren<BorderBox *>(QStringLiteral("SettingsNavItem")))
        for (TextBlock *text : item->findChildren<TextBlock *>())
            if (text->text() == label)
                return item;
    return nullptr;
}

const QStringList OwnPages = {QStringLiteral("SettingsProfilePage"),       QStringLiteral("SettingsGeneralPage"),
                              QStringLiteral("SettingsAppearancePage"),    QStringLiteral("SettingsChatsPage"),
                              QStringLiteral("SettingsNotificationsPage"), QStringLiteral("SettingsDataUsagePage")};

// The pages under the title that are shown now, by name ("other" for the privacy page, which is
// built elsewhere).
QStringList shownPages(QWidget *panel)
{
    QStringList names;
    auto *pages = panel->findChild<QWidget *>(QStringLiteral("SettingsPages"));
    const QList<QWidget *> children = pages->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.size(), 8) << "the title and seven pages";
    for (QWidget *page : children.mid(1))
        if (page->isVisible())
            names << (OwnPages.contains(page->objectName()) ? page->objectName() : QStringLiteral("other"));
    return names;
}

TEST(SettingsPanelNavigation, EntriesSelectSectionsOnlyWithTheLeftButton)
{
    SettingsPanelFixture p;
    p.open(SettingsSection::General);
    QWidget *panel = p.panel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(navLabels(panel),
              QStringList({QStringLiteral("通用"), QStringLiteral("外观"), QStringLiteral("聊天"),
                           QStringLiteral("提醒"), QStringLiteral("隐私"), QStringLiteral("数据使用量")}));

    struct Case {
        QString Label;
        SettingsSection Section;
        QString Page;
    };
    const Case cases[] = {
        {QStringLiteral("外观"), SettingsSection::Appearance, QStringLiteral("SettingsAppearancePage")},
        {QStringLiteral("聊天"), SettingsSection::Chats, QStringLiteral("SettingsChatsPage")},
        {QStringLiteral("提醒"), SettingsSection::Notifications, QStringLiteral("SettingsNotificationsPage")},
        {QStringLiteral("隐私"), SettingsSection::Privacy, QStringLiteral("other")},
        {QStringLiteral("数据使用量"), SettingsSection::DataUsage, QStringLiteral("SettingsDataUsagePage")},
        {QStringLiteral("通用"), SettingsSection::General, QStringLiteral("SettingsGeneralPage")},
    };
    for (const Case &c : cases) {
        BorderBox *item = navItem(panel, c.Label);
        p.click(item);
        EXPECT_EQ(p.vm().CurrentSettingsSection(), c.Section) << c.Label.toStdString();
        EXPECT_EQ(p.named<TextBlock>(QStringLiteral("SettingsSectionTitle"))->text(), c.Label);
        EXPECT_EQ(shownPages(panel), QStringList{c.Page}) << c.Label.toStdString();
        EXPECT_EQ(item->Background(), Controls::Rendering::AppTheme::RowSelected()) << "the entry is highlighted";
    }
    EXPECT_EQ(navItem(panel, QStringLiteral("外观"))->Background(), QStringLiteral("Transparent"));

    // The profile card selects the profile; other buttons change nothing anywhere.
    auto *card = p.named<BorderBox>(QStringLiteral("SettingsProfileCard"));
    p.click(card, Qt::RightButton);
    p.click(navItem(panel, QStringLiteral("聊天")), Qt::RightButton);
    p.click(navItem(panel, QStringLiteral("外观")), Qt::MiddleButton);
    EXPECT_EQ(p.vm().CurrentSettingsSection(), SettingsSection::General);
    p.click(card);
    EXPECT_EQ(p.vm().CurrentSettingsSection(), SettingsSection::Profile);
    EXPECT_EQ(p.named<TextBlock>(QStringLiteral("SettingsSectionTitle"))->text(), QStringLiteral("个人资料"));
    EXPECT_EQ(shownPages(panel), QStringList{QStringLiteral("SettingsProfilePage")});
    EXPECT_EQ(card->Background(), Controls::Rendering::AppTheme::RowSelected());
    p.click(navItem(panel, QStringLiteral("聊天")), Qt::RightButton);
    EXPECT_EQ(p.vm().CurrentSettingsSection(), SettingsSection::Profile);

    // "返回聊天" closes the tab.
    p.click(p.shown(QStringLiteral("返回聊天")));
    EXPECT_FALSE(p.vm().SettingsOpen());
    EXPECT_FALSE(panel->isVisible());
}

TEST(SettingsPanelNavigation, HiddenWhileUnregisteredEvenWhenOpen)
{
    SettingsPanelFixture p;
    p.vm().setIsRegistered(false);
    p.vm().setSettingsOpen(true);
    p.settle();
    EXPECT_FALSE(p.panel()->isVisible());
    EXPECT_TRUE(p.panel()->isHidden());
    p.vm().setIsRegistered(true);
    p.settle();
    EXPECT_TRUE(p.panel()->isVisible());
    // "保存设置" saves the whole record.
    p.click(p.shown(QStringLiteral("保存设置")));
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return p.vm().StatusText() == QStringLiteral("设置已保存"); }));
    EXPECT_FALSE(p.f.Client->SavedSettings.isEmpty());
}

TEST(SettingsPanelZoom, StepsStopAtTheBoundsAndTheViewRescales)
{
    SettingsPanelFixture p;
    p.open(SettingsSection::Appearance);
    QWidget *nav = p.named(QStringLiteral("SettingsNavColumn"));
    ASSERT_EQ(nav->width(), 270);
    ContentButton *plus = p.shown<ContentButton>(QStringLiteral("＋"));
    ContentButton *minus = p.shown<ContentButton>(QStringLiteral("－"));
    ASSERT_TRUE(plus && minus);
    EXPECT_EQ(plus->width(), 36);

    p.click(plus);
    EXPECT_EQ(p.vm().ZoomPercent(), 110);
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("缩放 110%"));
    EXPECT_EQ(p.view->Zoom().ZoomPercent(), 110);
    EXPECT_EQ(p.named<TextBlock>(QStringLiteral("ZoomMenuLabel"))->text(), QStringLiteral("缩放 110%"));
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return nav->width() == 297; })) << nav->width();

    struct Case {
        int Stored;
        bool Plus;
        int Expected;
    };
    // At a bound the step stays there and still says so; a stored value outside is clamped first.
    const Case cases[] = {{200, true, 200}, {75, false, 75}, {250, false, 190}, {250, true, 200}, {40, true, 85}};
    for (const Case &c : cases) {
        p.vm().setZoomPercent(c.Stored);
        p.vm().setStatusText(QString());
        p.settle();
        // Past 100 % the buttons may lie outside the window: pressed as the keyboard would.
        p.shown<ContentButton>(c.Plus ? QStringLiteral("＋") : QStringLiteral("－"))->click();
        p.settle();
        EXPECT_EQ(p.vm().ZoomPercent(), c.Expected) << c.Stored;
        EXPECT_EQ(p.vm().StatusText(), QStringLiteral("缩放 %1%").arg(c.Expected)) << c.Stored;
        EXPECT_EQ(p.view->ZoomScale().value_or(1.0f), float(c.Expected) / 100.0f) << c.Stored;
    }
    p.settle();
    EXPECT_EQ(p.f.Client->Settings.ZoomPercent, 85) << "saved with the preferences";

    // Before registration the buttons do nothing.
    p.vm().setZoomPercent(100);
    p.vm().setStatusText(QStringLiteral("-"));
    p.vm().setIsRegistered(false);
    p.settle();
    p.any<ContentButton>(QStringLiteral("＋"))->click();
    p.any<ContentButton>(QStringLiteral("－"))->click();
    p.settle();
    EXPECT_EQ(p.vm().ZoomPercent(), 100);
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("-"));
}

// How far the pixel stands from another, summed over the three channels.
int apart(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Whether the choice draws a round mark, read from its pixels: the corners of its mark's square are
// the surface's (a box draws its outline there), while the middle of each side is drawn.
QString roundMarkFault(QAbstractButton *choice)
{
    const QRect mark = Corvanti::Testing::IndicatorArea(choice);
    const QImage drawn = choice->grab().toImage().scaled(choice->size());
    const QRgb surface = drawn.pixel(drawn.width() - 2, drawn.height() / 2);
    QStringList corners;
    for (QPoint corner : {mark.topLeft(), mark.topRight(), mark.bottomLeft(), mark.bottomRight()})
        if (apart(drawn.pixel(corner), surface) > 60)
            corners << QStringLiteral("(%1,%2)").arg(corner.x()).arg(corner.y());
    int sides = 0;
    const QPoint middle = mark.center();
    for (QPoint from : {QPoint(mark.left(), middle.y()), QPoint(mark.right(), middle.y()), QPoint(middle.x(), mark.top()),
                        QPoint(middle.x(), mark.bottom())}) {
        // The side's line, within a pixel or two of the square's edge.
        bool drawnThere = false;
        for (int step = 0; step <= 2 && !drawnThere; ++step) {
            const QPoint in = from + QPoint(from.x() == mark.left() ? step : from.x() == mark.right() ? -step : 0,
                                            from.y() == mark.top() ? step : from.y() == mark.bottom() ? -step : 0);
            drawnThere = apart(drawn.pixel(in), surface) > 60;
        }
        sides += drawnThere;
    }
    if (!corners.isEmpty())
        return QStringLiteral("%1: the corners %2 of its mark are drawn (a box)").arg(choice->text(), corners.join(u' '));
    if (sides < 4)
        return QStringLiteral("%1: %2 of the mark's 4 sides are drawn").arg(choice->text()).arg(sides);
    return {};
}

TEST(SettingsPanelNotifications, ThePreviewIsOneChoiceOfThreeDrawnRoundInBothThemes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        SettingsPanelFixture p;
        p.f.Client->Settings.NotificationPreview = Core::Models::NotificationPreview::Name;
        p.f.Client->Settings.IsDarkTheme = dark;
        p.open(SettingsSection::Notifications);
        auto *message = p.shown<QRadioButton>(QStringLiteral("名字、内容和操作"));
        auto *name = p.shown<QRadioButton>(QStringLiteral("仅名字"));
        auto *count = p.shown<QRadioButton>(QStringLiteral("无名字或内容"));
        ASSERT_TRUE(message && name && count) << "three round choices";
        ASSERT_EQ(p.vm().IsDarkTheme(), dark);
        ASSERT_TRUE(name->isChecked());
        EXPECT_FALSE(message->isChecked());
        for (QAbstractButton *choice : {static_cast<QAbstractButton *>(message), static_cast<QAbstractButton *>(name)}) {
            const QString fault = roundMarkFault(choice);
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        }
        // A plain switch of the page keeps its box.
        auto *muted = p.shown<QCheckBox>(QStringLiteral("未读消息数量显示包含已静音的聊天"));
        ASSERT_TRUE(muted);
        EXPECT_FALSE(roundMarkFault(muted).isEmpty()) << "the check box reads as a box";
        // An unchecked choice is filled as an unchecked box is, in either theme (not a white
        // ring on the dark page).
        const auto fill = [](QAbstractButton *b) {
            const QImage drawn = b->grab().toImage().scaled(b->size());
            return drawn.pixel(Corvanti::Testing::IndicatorArea(b).center());
        };
        ASSERT_FALSE(muted->isChecked());
        EXPECT_LT(apart(fill(message), fill(muted)), 60)
            << QColor(fill(message)).name().toStdString() << " against the box's " << QColor(fill(muted)).name().toStdString();
        Corvanti::Testing::saveShot(p.view.get(),
                                    QStringLiteral("settings-notification-choices-%1").arg(dark ? "dark" : "light"));

        p.toggle(name);
        EXPECT_TRUE(name->isChecked()) << "unchecking the chosen one changes nothing";
        EXPECT_EQ(p.vm().NotificationPreview(), 1);
        EXPECT_TRUE(p.f.Client->SavedSettings.isEmpty());

        p.toggle(count);
        EXPECT_TRUE(count->isChecked());
        EXPECT_FALSE(name->isChecked());
        EXPECT_FALSE(message->isChecked());
        EXPECT_EQ(p.vm().NotificationPreview(), 2);
        ASSERT_FALSE(p.f.Client->SavedSettings.isEmpty());
        EXPECT_EQ(p.f.Client->SavedSettings.last().NotificationPreview, Core::Models::NotificationPreview::Count);

        // The other switches of the page save at once too.
        p.toggle(muted);
        EXPECT_TRUE(p.f.Client->Settings.CountMutedInBadge);
    }
}

// A section opens at its top, whichever page was scrolled before and however far: a click meant
// for the first field of the new page lands on it.
TEST(SettingsPanelNavigation, AnotherSectionOpensAtItsTop)
{
    SettingsPanelFixture p;
    p.view->resize(1100, 520);
    p.settle();
    p.open(SettingsSection::Privacy);
    auto *column = p.named<QScrollArea>(QStringLiteral("SettingsContentColumn"));
    ASSERT_TRUE(column);
    QScrollBar *bar = column->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the privacy page is taller than its room";
    // The user's wheel, over the page, to its end.
    const QPoint over = column->viewport()->mapToGlobal(column->viewport()->rect().center());
    ASSERT_TRUE(Corvanti::Testing::realWheel(over, 40));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return bar->value() == bar->maximum(); }));

    p.click(p.named<BorderBox>(QStringLiteral("SettingsProfileCard")));
    ASSERT_EQ(p.vm().CurrentSettingsSection(), SettingsSection::Profile);
    EXPECT_EQ(bar->value(), 0);
    // The name's box stands in view where the page's top shows, and a click there is the box's.
    QLineEdit *nameBox = nullptr;
    for (auto *box : p.view->findChildren<QLineEdit *>())
        if (box->isVisible() && box->text() == p.vm().OwnProfileName() && column->isAncestorOf(box) && !nameBox)
            nameBox = box;
    ASSERT_TRUE(nameBox);
    const QRect inPort(nameBox->mapTo(column->viewport(), QPoint(0, 0)), nameBox->size());
    EXPECT_TRUE(column->viewport()->rect().contains(inPort)) << "the box is off the room";
    const QPoint middle = nameBox->mapTo(p.view.get(), nameBox->rect().center());
    QWidget *under = p.view->childAt(middle);
    EXPECT_TRUE(under == nameBox || nameBox->isAncestorOf(under)) << "a click there reaches another element";

    // Back to a scrolled page and on to another one: each opens at its top.
    p.open(SettingsSection::Privacy);
    ASSERT_TRUE(Corvanti::Testing::realWheel(over, 40));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return bar->value() == bar->maximum() && bar->value() > 0; }));
    p.click(navItem(p.panel(), QStringLiteral("通用")));
    EXPECT_EQ(p.vm().CurrentSettingsSection(), SettingsSection::General);
    EXPECT_EQ(bar->value(), 0);
}

TEST(SettingsPanelGeneral, AccountsDiagnosticsAndTheDataFolder)
{
    SettingsPanelFixture p;
    QTemporaryDir data;
    p.f.Client->Settings.DataDirectory = data.path();
    p.open(SettingsSection::General);
    auto *page = p.named(QStringLiteral("SettingsGeneralPage"));
    ASSERT_TRUE(page->isVisible());

    // Without a workspace the accounts block is collapsed: one divider, then the diagnostics.
    EXPECT_TRUE(Controls::Overlays::IsCollapsed(p.named(QStringLiteral("SettingsAccounts"))));
    QStringList order;
    for (QWidget *row : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!row->isVisible())
            continue;
        const QString text = textOf(row);
        if (!text.isEmpty())
            order << text;
        else if (row->findChild<QCheckBox *>())
            order << row->findChild<QCheckBox *>()->text();
        else if (row->height() == 1)
            order << QStringLiteral("—");
        else
            order << QStringLiteral("row");
    }
    const qsizetype top = order.indexOf(QStringLiteral("窗口置顶"));
    ASSERT_GE(top, 0) << order.join(u' ').toStdString();
    EXPECT_EQ(order.mid(top + 1, 2), QStringList({QStringLiteral("—"), QStringLiteral("诊断")}))
        << order.join(u' ').toStdString();

    // The data folder opens through the desktop's URL handler.
    DataFolderOpens opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    p.click(p.shown(QStringLiteral("打开")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.Urls.size(), 1);
    EXPECT_EQ(opened.Urls[0], QUrl::fromLocalFile(QFileInfo(data.path()).absoluteFilePath()));
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("已打开数据目录"));

    // Attached to a workspace of accounts, the block shows its rows and the add button.
    Corvanti::Testing::TempDataDir temp;
    auto options = std::make_shared<Core::RovoziServerOptions>();
    options->DataDirectory = temp.rovoziDir();
    Controls::ViewModels::AccountWorkspace workspace(options);
    p.vm().AttachAccountWorkspace(&workspace);
    workspace.RebuildSlots();
    p.settle();
    // Replaced rows are deleted after the event that rebuilt the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.named(QStringLiteral("SettingsAccounts"))->isVisible());
    EXPECT_TRUE(p.shown(QStringLiteral("添加账号")));
    EXPECT_FALSE(workspace.Accounts().isEmpty());
    EXPECT_EQ(p.named(QStringLiteral("SettingsAccountList"))
                  ->findChildren<QWidget *>(QStringLiteral("AccountListItem"))
                  .size(),
              workspace.Accounts().size());

    // A blank summary copies nothing.
    SettingsPanelFixture::setClipboard(QStringLiteral("before"));
    p.vm().setSettingsSummary(QStringLiteral("  "));
    p.click(p.shown(QStringLiteral("复制")));
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("没有可复制的调试信息"));
    EXPECT_EQ(SettingsPanelFixture::clipboard(), QStringLiteral("before"));
}

TEST(SettingsPanelGeneral, SwitchingFromARowRebuildsTheListAfterTheClick)
{
    // Each instance the workspace opens runs on a fake facade of its own.
    InstallFakeInstances();
    Corvanti::Testing::TempDataDir temp;
    WriteCredentials(temp.rovoziDir(), {QString(), QStringLiteral("account-2")});
    auto options = std::make_shared<Core::RovoziServerOptions>();
    options->DataDirectory = temp.rovoziDir();
    Controls::ViewModels::AccountWorkspace workspace(options);
    ASSERT_EQ(workspace.Accounts().size(), 2);
    SettingsPanelFixture p;
    p.vm().AttachAccountWorkspace(&workspace);
    p.open(SettingsSection::General);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget *list = p.named(QStringLiteral("SettingsAccountList"));
    ASSERT_TRUE(list);
    const auto rowOf = [&](const QString &name) -> QWidget * {
        for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("AccountListItem")))
            if (row->isVisible() && row->property("InstanceName").toString() == name)
                return row;
        return nullptr;
    };
    const auto actionOf = [&](const QString &name) {
        QWidget *row = rowOf(name);
        return row ? row->findChild<ContentButton *>(QStringLiteral("AccountAction")) : nullptr;
    };
    ASSERT_TRUE(actionOf(QStringLiteral("account-2")));
    ASSERT_TRUE(actionOf(QStringLiteral("account-2"))->isEnabled());
    ASSERT_FALSE(actionOf(QStringLiteral("default"))->isEnabled());

    // The switch runs inside the row's click and rebuilds the list there; the pressed row must
    // outlive its own click handlers.
    const QPointer<QWidget> pressed = rowOf(QStringLiteral("account-2"));
    ContentButton *action = actionOf(QStringLiteral("account-2"));
    bool aliveAfterTheHandler = false;
    QObject::connect(action, &QAbstractButton::clicked, list, [&] { aliveAfterTheHandler = !pressed.isNull(); });
    p.click(action);
    EXPECT_TRUE(aliveAfterTheHandler);
    EXPECT_EQ(workspace.CurrentInstanceName(), QStringLiteral("account-2"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.settle();
    EXPECT_TRUE(pressed.isNull());
    // The list shows the new state: the other account is now the one to switch to.
    EXPECT_EQ(list->findChildren<QWidget *>(QStringLiteral("AccountListItem")).size(), 2);
    ASSERT_TRUE(actionOf(QStringLiteral("account-2")) && actionOf(QStringLiteral("default")));
    EXPECT_FALSE(actionOf(QStringLiteral("account-2"))->isEnabled());
    EXPECT_TRUE(actionOf(QStringLiteral("default"))->isEnabled());
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
}

TEST(SettingsPanelGeneral, TheCopiedSummaryHoldsNoSecrets)
{
    // An account behind a proxy with a password, a registration-lock PIN, and server addresses
    // that carry a user name and password.
    const std::optional<Core::SystemProxyConfig> before = Core::SystemProxyConfig::Current();
    Core::SystemProxyConfig proxy;
    proxy.Scheme = QStringLiteral("http");
    proxy.Host = QStringLiteral("proxy.corp.example");
    proxy.Port = 3128;
    proxy.Username = QStringLiteral("proxyuser");
    proxy.Password = QStringLiteral("Pr0xyPa55");
    Core::SystemProxyConfig::SetCurrent(proxy);

    SettingsPanelFixture p;
    p.vm().setRegisterPin(QStringLiteral("482915"));
    Core::Models::ClientSettings &s = p.f.Client->Settings;
    s.ApiBaseUrl = QStringLiteral("https://apiuser:ApiSecret1@chat.example.org/v1");
    s.CdnUrl = QStringLiteral("https://cdnuser:CdnSecret2@cdn.example.org");
    s.StorageUrl = QStringLiteral("https://:StoreSecret3@storage.example.org:8443/?a=b");
    s.ChallengeUrl = QStringLiteral("https://CaptchaUser@captcha.example.org/x@y");
    p.open(SettingsSection::General);

    const QStringList secrets = {
        QStringLiteral("proxyuser"),  QStringLiteral("Pr0xyPa55"),    QStringLiteral("482915"),
        QStringLiteral("apiuser"),    QStringLiteral("ApiSecret1"),   QStringLiteral("cdnuser"),
        QStringLiteral("CdnSecret2"), QStringLiteral("StoreSecret3"), QStringLiteral("CaptchaUser")};
    p.click(p.shown(QStringLiteral("复制")));
    const QString copied = SettingsPanelFixture::clipboard();
    Core::SystemProxyConfig::SetCurrent(before);
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_EQ(copied, p.vm().SettingsSummary());
    EXPECT_EQ(p.named<TextBlock>(QStringLiteral("SettingsSummary"))->text(), copied) << "the page shows what is copied";
    for (const QString &secret : secrets)
        EXPECT_FALSE(copied.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
    // The addresses themselves are still there.
    EXPECT_TRUE(copied.contains(QStringLiteral("服务器: https://chat.example.org/v1\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral("CDN: https://cdn.example.org\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral("Storage: https://storage.example.org:8443/?a=b\n")));
    EXPECT_TRUE(copied.contains(QStringLiteral("Captcha: https://captcha.example.org/x@y\n")));
}

TEST(SettingsPanelGeneral, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    Corvanti::Testing::TempDataDir temp;
    const QString entry = QDir(temp.configHome()).filePath(QStringLiteral("autostart/quelvan.desktop"));
    SettingsPanelFixture p;
    p.open(SettingsSection::General);
    EXPECT_TRUE(
        p.shown(QStringLiteral("开机启动写当前用户的自启动项（quelvan.desktop，不会覆盖官方 Rovozi）。启动进托盘也可加 "
                               "--start-in-tray。")));
    auto *atLogin = p.shown<QCheckBox>(QStringLiteral("计算机登录时打开"));
    auto *tray = p.shown<QCheckBox>(QStringLiteral("启动后进入系统托盘"));
    ASSERT_TRUE(atLogin && tray);
    ASSERT_FALSE(QFileInfo::exists(entry));

    const auto written = [&] {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    p.toggle(atLogin);
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(written().contains(QStringLiteral("Exec=")));
    EXPECT_FALSE(written().contains(QStringLiteral("--start-in-tray")));
    p.toggle(tray);
    EXPECT_TRUE(written().contains(QStringLiteral("--start-in-tray")));
    EXPECT_TRUE(p.vm().ShouldStartInTray());
    p.toggle(tray);
    EXPECT_FALSE(written().contains(QStringLiteral("--start-in-tray")));
    p.toggle(tray);
    p.toggle(atLogin);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(p.f.Client->Settings.OpenAtLogin);
    EXPECT_TRUE(p.f.Client->Settings.StartInTray);
    // The tray switch alone writes no entry.
    p.toggle(tray);
    p.toggle(tray);
    EXPECT_FALSE(QFileInfo::exists(entry));

    // "窗口置顶" reaches the host's window.
    p.toggle(p.shown<QCheckBox>(QStringLiteral("窗口置顶")));
    EXPECT_TRUE(p.f.Host.Calls.contains(QStringLiteral("ApplyAlwaysOnTop(1)")));
    EXPECT_TRUE(p.f.Client->Settings.AlwaysOnTop);
}

TEST(SettingsPanelProfile, WhatShowsWithoutPhotoUsernameOrNumber)
{
    SettingsPanelFixture p;
    p.open(SettingsSection::Profile);
    ASSERT_TRUE(p.named(QStringLiteral("SettingsProfilePage"))->isVisible());
    p.loadOwnName(QStringLiteral("Alice"));
    p.vm().setOwnPhoneNumber(QString());
    p.vm().setOwnUsernameCurrent(QString());
    p.settle();

    // No photo: the initial, no "清除".
    EXPECT_FALSE(p.vm().HasOwnAvatar());
    EXPECT_TRUE(p.shown(QStringLiteral("编辑照片")));
    EXPECT_FALSE(p.shown(QStringLiteral("清除")));
    // No username: no link pills, no QR code, the card's copy button collapsed.
    for (const QString &pill : {QStringLiteral("复制链接"), QStringLiteral("重置链接"), QStringLiteral("删除")})
        EXPECT_FALSE(p.shown(pill)) << pill.toStdString();
    EXPECT_TRUE(p.shown(QStringLiteral("保存用户名")));
    EXPECT_FALSE(p.named(QStringLiteral("OwnUsernameLinkQrImage"))->isVisible());
    EXPECT_FALSE(p.named(QStringLiteral("CopyUsernameLink"))->isVisible());
    // No number: the phone block with its divider is collapsed.
    EXPECT_TRUE(Controls::Overlays::IsCollapsed(p.named(QStringLiteral("OwnPhoneBlock"))));
    // The profile card shows only the name.
    const auto cardLines = [&] {
        QStringList lines;
        for (TextBlock *t : p.named(QStringLiteral("SettingsProfileCard"))->findChildren<TextBlock *>())
            if (t->isVisible() && t->objectName() != QLatin1String("initial"))
                lines << t->text();
        return lines;
    };
    EXPECT_EQ(cardLines(), QStringList{QStringLiteral("Alice")});

    // The username line copies nothing without a username.
    auto *label = p.named<TextBlock>(QStringLiteral("OwnUsernameLabel"));
    SettingsPanelFixture::setClipboard(QStringLiteral("kept"));
    p.vm().setStatusText(QStringLiteral("-"));
    p.click(label, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("-"));
    EXPECT_EQ(SettingsPanelFixture::clipboard(), QStringLiteral("kept"));

    // The text boxes fill the field (528) but the about emoji, 72.
    EXPECT_EQ(p.named(QStringLiteral("OwnProfileAboutEmojiBox"))->width(), 72);
    for (const QString &box : {QStringLiteral("OwnProfileNameBox"), QStringLiteral("OwnProfileAboutBox"),
                               QStringLiteral("OwnUsernameInputBox")})
        EXPECT_EQ(p.named(box)->width(), 528) << box.toStdString();

    // With a username and a number all of them show, and the line copies "@" and the username.
    p.vm().setOwnUsernameCurrent(QStringLiteral("alice.42"));
    p.vm().setOwnPhoneNumber(QStringLiteral("+8613800138000"));
    p.settle();
    for (const QString &pill : {QStringLiteral("复制链接"), QStringLiteral("重置链接"), QStringLiteral("删除"),
                                QStringLiteral("复制分享链接")})
        EXPECT_TRUE(p.shown(pill)) << pill.toStdString();
    EXPECT_TRUE(p.named(QStringLiteral("OwnPhoneBlock"))->isVisible());
    EXPECT_TRUE(p.named(QStringLiteral("CopyUsernameLink"))->isVisible());
    EXPECT_TRUE(p.named(QStringLiteral("OwnPhoneShareQrImage"))->isVisible());
    EXPECT_EQ(cardLines(),
              QStringList({QStringLiteral("Alice"), QStringLiteral("+8613800138000"), p.vm().OwnUsernameLabel()}));
    p.click(label, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(SettingsPanelFixture::clipboard(), QStringLiteral("@alice.42"));
}

TEST(SettingsPanelProfile, AFailedSaveLeavesTheSavedNameWhereverTheNameShows)
{
    SettingsPanelFixture p;
    p.open(SettingsSection::Profile);
    p.loadOwnName(QStringLiteral("Alice"));
    const auto cardName = [&] {
        auto *card = p.named(QStringLiteral("SettingsProfileCard"));
        for (TextBlock *t : card->findChildren<TextBlock *>())
            if (t->isVisible() && t->objectName() != QLatin1String("initial"))
                return t->text();
        return QString();
    };
    ASSERT_EQ(cardName(), QStringLiteral("Alice"));

    // The user types a new name: it is not the account's yet.
    auto *box = p.named<QLineEdit>(QStringLiteral("OwnProfileNameBox"));
    ASSERT_TRUE(box);
    p.click(box);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("Alicia"));
    p.settle();
    ASSERT_EQ(p.vm().OwnProfileName(), QStringLiteral("Alicia"));
    EXPECT_EQ(cardName(), QStringLiteral("Alice"));

    // The save is refused: the status says so, the box keeps the text, the name stays the saved one.
    p.f.Client->Fail(QStringLiteral("UpdateOwnProfileAsync"),
                     Corvanti::InvalidOperationException(QStringLiteral("改资料需要 librovozi FFI")));
    p.click(p.shown(QStringLiteral("保存资料")));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return p.vm().RunningCommands() == 0; }));
    p.settle();
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("保存资料失败：改资料需要 librovozi FFI"));
    EXPECT_EQ(box->text(), QStringLiteral("Alicia"));
    EXPECT_EQ(cardName(), QStringLiteral("Alice"));
    p.vm().ToggleSettings();
    p.settle();
    auto *header = p.named<QLabel>(QStringLiteral("OwnDisplayName"));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->text(), QStringLiteral("Alice"));
}

TEST(SettingsPanelProfile, ThePhotoComesFromTheFileDialog)
{
    SettingsPanelFixture p;
    QTemporaryDir dir;
    const QString picked = dir.filePath(QStringLiteral("me.png"));
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picked));
    QStringList asked;
    p.vm().SetPickFile([&](const QString &title, const QList<std::pair<QString, QString>> &filter) {
        asked << title;
        for (const auto &[label, patterns] : filter)
            asked << label + u'|' + patterns;
        return std::optional<QString>(picked);
    });
    p.open(SettingsSection::Profile);
    p.click(p.shown(QStringLiteral("编辑照片")));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return p.vm().HasOwnAvatar(); }));
    p.settle();
    EXPECT_EQ(asked,
              QStringList({QStringLiteral("选择头像"), QStringLiteral("图片|*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp"),
                           QStringLiteral("所有文件|*.*")}));
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("已选择头像：me.png（点「保存资料」后同步）"));
    ASSERT_TRUE(p.shown(QStringLiteral("清除")));
    p.click(p.shown(QStringLiteral("清除")));
    EXPECT_FALSE(p.vm().HasOwnAvatar());
    EXPECT_FALSE(p.shown(QStringLiteral("清除")));
    EXPECT_EQ(p.vm().StatusText(), QStringLiteral("将清除头像（点「保存资料」后同步）"));
}

} // namespace
} // namespace Quelvan::Testing

#include "SettingsPanelTest.moc"
