#include "client/ui/rendering/AppTheme.h"

#include "tests/client/ui/SessionFixture.h"
#include "tests/support/NoticeRecorder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Rendering;

namespace {

struct ThemeReset {
    ~ThemeReset() { AppTheme::SetIsDark(false); }
};

} // namespace

TEST(AppThemeTest, EveryColourInBothVariants)
{
    ThemeReset reset;
    struct Row {
        const char *Name;
        QString (*Getter)();
        const char *Light;
        const char *Dark;
    };
    // In declaration order.
    const Row rows[] = {
        {"Window", &AppTheme::Window, "#FFFFFF", "#121316"},
        {"Surface", &AppTheme::Surface, "#FFFFFF", "#1B1C20"},
        {"ListBg", &AppTheme::ListBg, "#F6F6F7", "#16171B"},
        {"Border", &AppTheme::Border, "#E6E6E9", "#2C2D33"},
        {"Text", &AppTheme::Text, "#1B1B1F", "#F2F2F4"},
        {"Muted", &AppTheme::Muted, "#6E6E76", "#A3A4AD"},
        {"Input", &AppTheme::Input, "#F0F0F2", "#27282E"},
        {"Menu", &AppTheme::Menu, "#FFFFFF", "#25262C"},
        {"Overlay", &AppTheme::Overlay, "#FFFFFF", "#25262C"},
        {"RowHover", &AppTheme::RowHover, "#F3F3F5", "#24252B"},
        {"RowSelected", &AppTheme::RowSelected, "#E9E9EC", "#2E2F36"},
        {"NavSelected", &AppTheme::NavSelected, "#2B2B33", "#F2F2F4"},
        {"NavSelectedIcon", &AppTheme::NavSelectedIcon, "#FFFFFF", "#121316"},
        {"Icon", &AppTheme::Icon, "#3F3F46", "#D6D7DD"},
        {"Accent", &AppTheme::Accent, "#3B45FD", "#3B45FD"},
        {"AccentHover", &AppTheme::AccentHover, "#2F38E8", "#6971FF"},
        {"AccentMuted", &AppTheme::AccentMuted, "#ECEEFF", "#282B52"},
        {"OnAccent", &AppTheme::OnAccent, "#FFFFFF", "#FFFFFF"},
        {"BubbleOut", &AppTheme::BubbleOut, "#3B45FD", "#3B45FD"},
        {"BubbleOutFg", &AppTheme::BubbleOutFg, "#FFFFFF", "#FFFFFF"},
        {"BubbleIn", &AppTheme::BubbleIn, "#E9E9EB", "#2E2F36"},
        {"BubbleInFg", &AppTheme::BubbleInFg, "#1B1B1F", "#F2F2F4"},
        {"MessageMeta", &AppTheme::MessageMeta, "#7A7A82", "#A3A4AD"},
        {"MessageMetaOutgoing", &AppTheme::MessageMetaOutgoing, "#DDE0FF", "#DDE0FF"},
        {"MessageTranslation", &AppTheme::MessageTranslation, "#07C160", "#3DDC84"},
        {"Avatar", &AppTheme::Avatar, "#8B8FA3", "#565968"},
        {"Danger", &AppTheme::Danger, "#B42318", "#F97066"},
        {"Status", &AppTheme::Status, "#FFD426", "#3A3200"},
        {"StatusFg", &AppTheme::StatusFg, "#1B1B1F", "#FFE680"},
        {"Badge", &AppTheme::Badge, "#E5392E", "#E5392E"},
    };
    ASSERT_EQ(std::size(rows), 30u);
    for (const bool dark : {false, true}) {
        AppTheme::SetIsDark(dark);
        ASSERT_EQ(AppTheme::IsDark(), dark);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.Name) + (dark ? " dark" : " light"));
            const QString expected = QString::fromLatin1(dark ? row.Dark : row.Light);
            EXPECT_EQ(row.Getter(), expected);
            EXPECT_EQ(AppTheme::Colour(QString::fromLatin1(row.Name)), expected);
        }
        EXPECT_EQ(AppTheme::BubbleInFg(), AppTheme::Text());
    }
    EXPECT_EQ(AppTheme::Colour(QStringLiteral("NoSuchColour")), QString());
}

TEST(AppThemeTest, OneNoticePerChangeOfTheFlag)
{
    ThemeReset reset;
    AppTheme::SetIsDark(false);
    QSignalSpy spy(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged);
    AppTheme::SetIsDark(true);
    AppTheme::SetIsDark(true);
    AppTheme::SetIsDark(false);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

// Two accounts side by side share the palette, so the theme is one setting for both: the switch in
// one window ticks the other's box and is saved with its preferences, and both announce the theme
// colours, each once.
TEST(AppThemeTest, EveryFollowingViewModelAnnouncesASwitchMadeInAnother)
{
    ThemeReset reset;
    AppTheme::SetIsDark(false);
    Quelvan::Testing::SessionFixture first;
    Quelvan::Testing::SessionFixture second;
    AppTheme::Follow(*first.vm);
    AppTheme::Follow(*second.vm);
    // A view built again for the same view model follows it once, not once per build.
    AppTheme::Follow(*second.vm);
    EXPECT_EQ(second.vm->ThemeText(), QStringLiteral("#1B1B1F"));
    Corvanti::Testing::NoticeRecorder firstNotices(first.vm.get());
    Corvanti::Testing::NoticeRecorder secondNotices(second.vm.get());

    first.vm->setIsDarkTheme(true);

    EXPECT_TRUE(AppTheme::IsDark());
    EXPECT_TRUE(second.vm->IsDarkTheme());
    EXPECT_EQ(second.vm->DarkThemeMenuLabel(), QStringLiteral("浅色主题"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !second.client->SavedSettings.isEmpty(); }));
    EXPECT_TRUE(second.client->SavedSettings.last().IsDarkTheme);
    for (const char *name :
         {"ThemeWindow", "ThemeSurface", "ThemeListBg", "ThemeBorder", "ThemeText", "ThemeMuted", "ThemeInput",
          "ThemeMenu", "ThemeOverlay", "ThemeStatus", "ThemeIcon", "ThemeDanger", "ThemeAccent", "ThemeAccentMuted",
          "ThemeOnAccent", "ThemeAvatar", "ThemeMessageMeta", "MessageProcessingForeground", "IsChatsNavSelected"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(firstNotices.count(QString::fromLatin1(name)), 1);
        EXPECT_EQ(secondNotices.count(QString::fromLatin1(name)), 1);
    }
    // Announced after the flag turned, so a binding reads the new colour.
    EXPECT_EQ(first.vm->ThemeText(), QStringLiteral("#F2F2F4"));
    EXPECT_EQ(second.vm->ThemeText(), QStringLiteral("#F2F2F4"));
    EXPECT_EQ(second.vm->ThemeMessageMeta(), QStringLiteral("#A3A4AD"));
    // The translation lines of the other window's open chat take the new colour too.
    EXPECT_EQ(second.vm->Seams.count(QStringLiteral("ApplyProcessingStyleAll")), 1);

    // A view model that is gone is left alone.
    {
        Quelvan::Testing::SessionFixture gone;
        AppTheme::Follow(*gone.vm);
    }
    secondNotices.clear();
    AppTheme::SetIsDark(false);
    EXPECT_EQ(secondNotices.count(QStringLiteral("ThemeText")), 1);
    EXPECT_EQ(second.vm->ThemeText(), QStringLiteral("#1B1B1F"));
    EXPECT_FALSE(first.vm->IsDarkTheme());
    EXPECT_FALSE(second.vm->IsDarkTheme());
}

// Each account keeps the theme in its own preferences; where they disagree at a start (an account
// added later has the light default), the accounts agree on dark whichever reads its preferences
// first, and every box shows it. With the last client gone the theme is light again.
TEST(AppThemeTest, PreferencesThatDisagreeAtAStartEndDarkInEveryAccountWhicheverLoadsFirst)
{
    ThemeReset reset;
    for (const bool darkFirst : {false, true}) {
        SCOPED_TRACE(darkFirst ? "the dark account loads first" : "the light account loads first");
        AppTheme::SetIsDark(false);
        {
            Quelvan::Testing::SessionFixture dark;
            Quelvan::Testing::SessionFixture light;
            dark.client->Settings.IsDarkTheme = true;
            light.client->Settings.IsDarkTheme = false;
            AppTheme::Follow(*dark.vm);
            AppTheme::Follow(*light.vm);
            Quelvan::Testing::SessionFixture *const order[] = {darkFirst ? &dark : &light, darkFirst ? &light : &dark};
            for (Quelvan::Testing::SessionFixture *f : order)
                Corvanti::Testing::waitFor(f->vm->RefreshSettingsAsync());
            EXPECT_TRUE(AppTheme::IsDark());
            EXPECT_TRUE(dark.vm->IsDarkTheme());
            EXPECT_TRUE(light.vm->IsDarkTheme());
            // A client made now shows the theme in force in its box before it reads anything.
            Quelvan::Testing::SessionFixture later;
            AppTheme::Follow(*later.vm);
            EXPECT_TRUE(later.vm->IsDarkTheme());
            EXPECT_TRUE(later.client->SavedSettings.isEmpty());
        }
        EXPECT_FALSE(AppTheme::IsDark());
    }
}
