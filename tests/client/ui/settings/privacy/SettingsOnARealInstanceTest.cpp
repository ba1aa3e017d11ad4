// The settings of one real window over a real instance on the service stand-in: what the user
// switches reaches "ui-prefs.json" and the facade's settings and is there again after the instance
// is closed and opened; with a preference file that cannot be written the window shows the
// facade's error and the switch goes back to what is stored. The switches are pressed in the
// window's settings tab; a view whose tab does not hold its pages yet is driven through the view
// model's settings and the privacy page built beside it.

#include "tests/client/ui/views/TwoWindowsFixture.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Quelvan::Testing::TwoWindows {
namespace {

using Controls::ViewModels::SettingsSection;

class SettingsOnARealInstance : public TwoWindowsTest {
protected:
    // One window is enough here.
    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        service.start();
        installFallbackComponents();
        open(a, QStringLiteral("a"), 40);
    }

    void TearDown() override
    {
        TwoWindowsTest::TearDown();
        // The theme is process-wide: the next test starts light.
        Controls::Rendering::AppTheme::SetIsDark(false);
    }

    void close(Window &w)
    {
        w.Router.reset();
        w.View->DisposeView();
        w.View.reset();
        Corvanti::Testing::waitFor(w.ViewModel->ShutdownAsync(), Long);
        Corvanti::Testing::waitFor(w.App->DisposeAsync(), Long);
        w.ViewModel.reset();
        w.App.reset();
    }

    QString prefsPath() const { return QDir(temp.file(QStringLiteral("a"))).filePath(QStringLiteral("ui-prefs.json")); }

    QJsonObject prefsFile() const
    {
        QFile file(prefsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    Core::Models::ClientSettings facadeSettings(Window &w)
    {
        return Corvanti::Testing::waitFor(w.App->Client()->GetSettingsAsync(), Long);
    }

    static void settle(MainViewModel &vm)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm.PendingPersists() == 0 && vm.RunningCommands() == 0; }, 60000));
        drainUiLoop();
    }

    // The settings tab's entry of a section, while the tab holds its pages (none before).
    static QWidget *navEntry(Window &w, SettingsSection section)
    {
        for (auto *entry : w.View->findChildren<QWidget *>(QStringLiteral("SettingsNavItem")))
            if (entry->property("Section").toInt() == int(section))
                return entry;
        return nullptr;
    }

    // A left click through the window, on an element scrolled into view first.
    static void click(Window &w, QWidget *element, std::optional<QPoint> at = std::nullopt)
    {
        for (QWidget *up = element->parentWidget(); up; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up))
                scroll->ensureWidgetVisible(element);
        drainUiLoop();
        QTest::mouseClick(w.View->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          element->mapTo(w.View->window(), at.value_or(element->rect().center())));
    }

    // The section through its entry in the tab, or, where the tab has none, the view model's selection.
    static void select(Window &w, SettingsSection section)
    {
        if (QWidget *entry = navEntry(w, section))
            click(w, entry);
        else
            w.ViewModel->SelectSettingsSection(section);
        settle(*w.ViewModel);
        EXPECT_EQ(w.ViewModel->CurrentSettingsSection(), section);
    }

    static QCheckBox *shownCheck(QWidget *root, const QString &label)
    {
        for (auto *box : root->findChildren<QCheckBox *>())
            if (box->text() == label && box->isVisible())
                return box;
        return nullptr;
    }

    // The tab's switch of that label pressed on its box, or, where the tab has none, the setter.
    static void toggle(Window &w, const QString &label, const std::function<void()> &orElse)
    {
        if (QCheckBox *box = shownCheck(w.View.get(), label))
            click(w, box, QPoint(8, box->height() / 2));
        else
            orElse();
        settle(*w.ViewModel);
    }

    // The text on screen in the settings tab: its status line, not hidden nor scrolled away.
    static void expectShown(Window &w, const QString &text)
    {
        auto *line = w.View->findChild<QLabel *>(QStringLiteral("SettingsStatusText"));
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->isVisible()) << "the failure shows while the settings are open";
        EXPECT_FALSE(line->visibleRegion().isEmpty());
        EXPECT_EQ(line->text(), text);
        const QRect inWindow(line->mapTo(w.View->window(), QPoint()), line->size());
        EXPECT_TRUE(w.View->window()->rect().contains(inWindow)) << "inside the window";
    }

    // The privacy page as the window shows it: in its tab, or built beside the view where the tab
    // does not hold it yet.
    QWidget *privacyPage(Window &w, QWidget &frame)
    {
        if (navEntry(w, SettingsSection::Privacy) && shownCheck(w.View.get(), QStringLiteral("屏幕安全")))
            return w.View.get();
        auto *column = Controls::Overlays::StackPanel(Qt::Vertical, &frame);
        QWidget *page = w.View->BuildPrivacySettingsPage();
        Controls::Overlays::OverlayShell::AddContent(column, page);
        auto *fill = new QVBoxLayout(&frame);
        fill->addWidget(column);
        frame.resize(600, 1320);
        frame.show();
        drainUiLoop();
        return page;
    }
};

TEST_F(SettingsOnARealInstance, SwitchesReachThePreferenceFileComeBackAfterAReopenAndAFailedWriteGoesBack)
{
    startAndRegister(a, QStringLiteral("5550000171"));
    ASSERT_TRUE(a.ViewModel->OpenSettings());
    settle(*a.ViewModel);
    select(a, SettingsSection::Chats);
    ASSERT_TRUE(a.ViewModel->EnterSendsMessage());
    ASSERT_FALSE(a.ViewModel->IsDarkTheme());

    toggle(a, QStringLiteral("Enter 发送消息"), [&] { a.ViewModel->setEnterSendsMessage(false); });
    ASSERT_FALSE(a.ViewModel->EnterSendsMessage());
    select(a, SettingsSection::Appearance);
    toggle(a, QStringLiteral("深色主题"), [&] { a.ViewModel->setIsDarkTheme(true); });
    ASSERT_TRUE(a.ViewModel->IsDarkTheme());
    EXPECT_EQ(a.ViewModel->StatusText().contains(QStringLiteral("失败")), false)
        << a.ViewModel->StatusText().toStdString();
    const QJsonObject written = prefsFile();
    EXPECT_EQ(written.value(QStringLiteral("EnterSendsMessage")), QJsonValue(false)) << prefsPath().toStdString();
    EXPECT_EQ(written.value(QStringLiteral("IsDarkTheme")), QJsonValue(true));
    Core::Models::ClientSettings held = facadeSettings(a);
    EXPECT_FALSE(held.EnterSendsMessage);
    EXPECT_TRUE(held.IsDarkTheme);

    // Closed and opened again on the same folder: the instance reads them back, the window shows them.
    close(a);
    open(a, QStringLiteral("a"), 40);
    Corvanti::Testing::waitFor(a.ViewModel->InitializeAsync(), Long);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.ViewModel->IsRegistered(); }, 60000))
        << a.ViewModel->StatusText().toStdString();
    held = facadeSettings(a);
    EXPECT_FALSE(held.EnterSendsMessage);
    EXPECT_TRUE(held.IsDarkTheme);
    EXPECT_FALSE(a.ViewModel->EnterSendsMessage());
    EXPECT_TRUE(a.ViewModel->IsDarkTheme());
    EXPECT_TRUE(Controls::Rendering::AppTheme::IsDark());

    // A folder in the file's place: no write can succeed. The facade's own error, for comparison.
    ASSERT_TRUE(QFile::remove(prefsPath()));
    ASSERT_TRUE(QDir().mkpath(prefsPath()));
    QString facadeError;
    try {
        Corvanti::Testing::waitFor(a.App->Client()->UpdateSettingsAsync(held), Long);
    } catch (const std::exception &e) {
        facadeError = MainViewModel::RootMessage(e);
    }
    ASSERT_FALSE(facadeError.isEmpty()) << "the write must fail";
    const QString failed = QStringLiteral("保存设置失败：") + facadeError;

    // Through the window's privacy page: the switch goes back to the stored value and the error shows.
    ASSERT_TRUE(a.ViewModel->OpenSettings());
    settle(*a.ViewModel);
    select(a, SettingsSection::Privacy);
    QWidget frame;
    QWidget *page = privacyPage(a, frame);
    shot(a, QStringLiteral("settings-privacy-real-instance"));
    QCheckBox *security = shownCheck(page, QStringLiteral("屏幕安全"));
    ASSERT_TRUE(security);
    ASSERT_FALSE(security->isChecked());
    if (page == a.View.get())
        click(a, security, QPoint(8, security->height() / 2));
    else
        QTest::mouseClick(security, Qt::LeftButton, {}, QPoint(8, security->height() / 2));
    settle(*a.ViewModel);
    EXPECT_EQ(a.ViewModel->StatusText(), failed);
    EXPECT_FALSE(security->isChecked());
    EXPECT_FALSE(a.ViewModel->ScreenSecurityEnabled());
    EXPECT_FALSE(facadeSettings(a).ScreenSecurityEnabled) << "nor is it kept in effect";
    auto *status = a.View->findChild<QLabel *>(QStringLiteral("StatusText"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), failed);
    expectShown(a, failed);

    // And "Enter sends", switched back on: it stays off, as stored.
    a.ViewModel->setStatusText(QString());
    select(a, SettingsSection::Chats);
    toggle(a, QStringLiteral("Enter 发送消息"), [&] { a.ViewModel->setEnterSendsMessage(true); });
    EXPECT_EQ(a.ViewModel->StatusText(), failed);
    expectShown(a, failed);
    shot(a, QStringLiteral("settings-write-failure-real-instance"));
    EXPECT_FALSE(a.ViewModel->EnterSendsMessage());
    if (QCheckBox *enter = shownCheck(a.View.get(), QStringLiteral("Enter 发送消息"))) {
        EXPECT_FALSE(enter->isChecked());
    }
    EXPECT_FALSE(facadeSettings(a).EnterSendsMessage);
    EXPECT_TRUE(QFileInfo(prefsPath()).isDir()) << "nothing was written in its place";
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows
