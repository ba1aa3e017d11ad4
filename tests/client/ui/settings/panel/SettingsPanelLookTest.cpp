// Every page of the settings tab as a user sees it, in the light and the dark theme, with a
// screenshot of each; the panel, its columns and texts follow the theme switch at once.

#include "tests/client/ui/settings/panel/SettingsPanelFixture.h"

#include "client/ui/rendering/AppTheme.h"

#include "tests/support/Screenshots.h"

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::TextBlock;
using Controls::Rendering::AppTheme;

TEST(SettingsPanelLook, EveryPageInBothThemes)
{
    LogLines log;
    SettingsPanelFixture p;
    Core::Models::ClientSettings &s = p.f.Client->Settings;
    s.ApiBaseUrl = QStringLiteral("https://chat.example.org");
    s.DataDirectory = QStringLiteral("/home/alice/.local/share/Quelvan");
    s.NotificationPreview = Core::Models::NotificationPreview::Name;
    p.open(SettingsSection::Profile);
    p.vm().setOwnProfileName(QStringLiteral("Alice 李"));
    p.vm().setOwnProfileAbout(QStringLiteral("在路上"));
    p.vm().setOwnProfileAboutEmoji(QStringLiteral("🚲"));
    p.vm().setOwnUsernameCurrent(QStringLiteral("alice.42"));
    p.vm().setOwnPhoneNumber(QStringLiteral("+8613800138000"));
    p.settle();

    struct Page {
        SettingsSection Section;
        const char *Name;
        const char16_t *Shows;
    };
    const Page pages[] = {
        {SettingsSection::Profile, "profile", u"保存资料"},
        {SettingsSection::General, "general", u"调试信息"},
        {SettingsSection::Appearance, "appearance", u"缩放级别"},
        {SettingsSection::Chats, "chats", u"常用反应"},
        {SettingsSection::Notifications, "notifications", u"通知内容"},
        {SettingsSection::DataUsage, "data-usage", u"发送高画质照片"},
    };
    for (const bool dark : {false, true}) {
        // The switch recolours the columns and texts at once.
        p.vm().setIsDarkTheme(dark);
        p.settle();
        ASSERT_EQ(AppTheme::IsDark(), dark);
        auto *column = p.named<BorderBox>(QStringLiteral("SettingsNavColumn"));
        auto *title = p.named<TextBlock>(QStringLiteral("SettingsSectionTitle"));
        EXPECT_EQ(column->Background(), AppTheme::ListBg());
        EXPECT_EQ(column->BorderFill(), AppTheme::Border());
        EXPECT_EQ(title->Foreground(), AppTheme::Text());
        // The pictures show the view as it is built in that theme (a pill keeps the fill of the
        // theme it was built in).
        p.build();
        p.open(SettingsSection::Profile);
        for (const Page &page : pages) {
            p.vm().SelectSettingsSection(page.Section);
            p.settle();
            EXPECT_TRUE(p.shown(QString::fromUtf16(page.Shows))) << page.Name;
            QTest::qWait(50);
            Corvanti::Testing::saveShot(p.view.get(), QStringLiteral("settings-%1-%2")
                                                          .arg(QLatin1String(page.Name),
                                                               dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    p.vm().setIsDarkTheme(false);
    p.settle();
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

} // namespace
} // namespace Quelvan::Testing
