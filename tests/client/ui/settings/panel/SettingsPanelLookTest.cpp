// Every page of the settings tab as a user sees it, in the light and the dark theme, with a
// screenshot of each; the panel, its columns, texts and pills follow the theme switch at once.

#include "tests/client/ui/settings/panel/SettingsPanelFixture.h"

#include "client/ui/rendering/AppTheme.h"

#include "tests/client/ui/rendering/ControlShade.h"
#include "tests/support/Screenshots.h"

#include <algorithm>
#include <cmath>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::ContentButton;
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
    p.loadOwnName(QStringLiteral("Alice 李"));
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
        EXPECT_EQ(p.named<BorderBox>(QStringLiteral("SettingsPanel"))->Background(), AppTheme::Surface());
        for (BorderBox *entry : p.view->findChildren<BorderBox *>(QStringLiteral("SettingsNavItem")))
            for (TextBlock *label : entry->findChildren<TextBlock *>())
                EXPECT_EQ(label->Foreground(), AppTheme::Text()) << label->text().toStdString();
        // The pictures show the view as it is built in that theme.
        p.build();
        p.open(SettingsSection::Profile);
        for (const Page &page : pages) {
            p.vm().SelectSettingsSection(page.Section);
            p.settle();
            EXPECT_TRUE(p.shown(QString::fromUtf16(page.Shows))) << page.Name;
            // An unchecked box shows the theme's fill, not the style's white in the dark theme.
            for (QCheckBox *box : p.panel()->findChildren<QCheckBox *>())
                if (box->isVisible() && !box->isChecked()) {
                    const int grey = IndicatorGrey(box);
                    if (dark)
                        EXPECT_LE(grey, 90) << page.Name << " " << box->text().toStdString();
                    else
                        EXPECT_GE(grey, 180) << page.Name << " " << box->text().toStdString();
                }
            QTest::qWait(50);
            Corvanti::Testing::saveShot(
                p.view.get(),
                QStringLiteral("settings-%1-%2")
                    .arg(QLatin1String(page.Name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    p.vm().setIsDarkTheme(false);
    p.settle();
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

// WCAG contrast of two colours: 1 (same) to 21 (black on white).
double contrast(const QString &a, const QString &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(QColor(a));
    const double lb = luminance(QColor(b));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SettingsPanelLook, PlainPillsStayReadableAfterAThemeSwitch)
{
    SettingsPanelFixture p;
    struct Pill {
        SettingsSection Section;
        const char16_t *Text;
    };
    const Pill pills[] = {
        {SettingsSection::General, u"复制"},     {SettingsSection::General, u"打开"},
        {SettingsSection::General, u"返回聊天"}, {SettingsSection::Profile, u"编辑照片"},
        {SettingsSection::Chats, u"恢复默认"},
    };
    for (const bool dark : {true, false}) {
        // Built in the other theme, then switched while shown.
        p.vm().setIsDarkTheme(!dark);
        p.settle();
        p.build();
        p.open(SettingsSection::General);
        p.vm().setIsDarkTheme(dark);
        p.settle();
        ASSERT_EQ(AppTheme::IsDark(), dark);
        for (const Pill &c : pills) {
            const QString text = QString::fromUtf16(c.Text);
            p.vm().SelectSettingsSection(c.Section);
            p.settle();
            auto *pill = p.shown<ContentButton>(text);
            ASSERT_TRUE(pill) << text.toStdString();
            EXPECT_EQ(pill->Background().toStdString(), AppTheme::RowSelected().toStdString())
                << text.toStdString() << (dark ? " dark" : " light");
            EXPECT_EQ(pill->Foreground().toStdString(), AppTheme::Text().toStdString()) << text.toStdString();
            EXPECT_GE(contrast(pill->Background(), pill->Foreground()), 4.5) << text.toStdString();
            // What is painted: the fill inside the rounded left end.
            const QImage drawn = pill->grab().toImage();
            const QColor fill = drawn.pixelColor(8, drawn.height() / 2);
            EXPECT_EQ(fill.name().toStdString(), QColor(AppTheme::RowSelected()).name().toStdString())
                << text.toStdString();
        }
        p.vm().SelectSettingsSection(SettingsSection::General);
        p.settle();
        Corvanti::Testing::saveShot(p.view.get(), QStringLiteral("settings-general-switched-%1")
                                                      .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

} // namespace
} // namespace Quelvan::Testing
