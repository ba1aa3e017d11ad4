/*
 * Holds one table of colour pairs and one process-wide flag that selects the light or dark half of
 * each pair. The named accessors reach a row by position, while Colour finds it by name, and both
 * end in pick. Nothing is cached, so a caller sees a new theme only when it asks again. SetIsDark
 * changes the flag first and then emits the notice that tells listeners to do so.
 */
#include "client/ui/rendering/AppTheme.h"

#include <atomic>

namespace Quelvan::Controls::Rendering {

namespace {

// Atomic, so a read from another thread is well defined. Two separate colour reads may still
// straddle a switch and come from different variants.
std::atomic<bool> dark{false};

// Name is the key that Colour matches; Light and Dark must be null-terminated, because pick passes
// them on without a length.
struct Colours {
    const char *Name;
    const char16_t *Light;
    const char16_t *Dark;
};

// In declaration order.
constexpr Colours Palette[] = {
    {"Window", u"#FFFFFF", u"#121316"},
    {"Surface", u"#FFFFFF", u"#1B1C20"},
    {"ListBg", u"#F6F6F7", u"#16171B"},
    {"Border", u"#E6E6E9", u"#2C2D33"},
    {"Text", u"#1B1B1F", u"#F2F2F4"},
    {"Muted", u"#6E6E76", u"#A3A4AD"},
    {"Input", u"#F0F0F2", u"#27282E"},
    {"Menu", u"#FFFFFF", u"#25262C"},
    {"Overlay", u"#FFFFFF", u"#25262C"},
    {"RowHover", u"#F3F3F5", u"#24252B"},
    {"RowSelected", u"#E9E9EC", u"#2E2F36"},
    {"NavSelected", u"#2B2B33", u"#F2F2F4"},
    {"NavSelectedIcon", u"#FFFFFF", u"#121316"},
    {"Icon", u"#3F3F46", u"#D6D7DD"},
    {"Accent", u"#3B45FD", u"#3B45FD"},
    {"AccentHover", u"#2F38E8", u"#6971FF"},
    {"AccentMuted", u"#ECEEFF", u"#282B52"},
    {"OnAccent", u"#FFFFFF", u"#FFFFFF"},
    {"BubbleOut", u"#3B45FD", u"#3B45FD"},
    {"BubbleOutFg", u"#FFFFFF", u"#FFFFFF"},
    {"BubbleIn", u"#E9E9EB", u"#2E2F36"},
    {"BubbleInFg", u"#1B1B1F", u"#F2F2F4"},
    {"MessageMeta", u"#7A7A82", u"#A3A4AD"},
    {"MessageMetaOutgoing", u"#DDE0FF", u"#DDE0FF"},
    {"MessageTranslation", u"#07C160", u"#3DDC84"},
    {"Avatar", u"#8B8FA3", u"#565968"},
    {"Danger", u"#B42318", u"#F97066"},
    {"Status", u"#FFD426", u"#3A3200"},
    {"StatusFg", u"#1B1B1F", u"#FFE680"},
    {"Badge", u"#E5392E", u"#E5392E"},
};

// The index is not range-checked: it must be a row of Palette, 0 to 29.
QString pick(int index, bool inDark)
{
    const Colours &c = Palette[index];
    return QString::fromUtf16(inDark ? c.Dark : c.Light);
}

QString pick(int index)
{
    return pick(index, dark.load());
}

} // namespace

bool AppTheme::IsDark()
{
    return dark.load();
}

void AppTheme::SetIsDark(bool value, QObject *source)
{
    // The exchange stores the value and returns the previous one in a single step, so only a real
    // change is announced. A listener that sets the same value again in response emits nothing,
    // which ends the loop between the flag and its followers. The flag already holds the new value
    // when slots run, so the colours they read are the new ones.
    if (dark.exchange(value) != value)
        emit AppThemeNotice::Instance().IsDarkChanged(value, source);
}

// clang-format off
QString AppTheme::Window() { return pick(0); }
// These numbers are row positions in Palette: pick(14) is the "Accent" row. Inserting, removing or
// moving a row shifts every accessor after it, while the lookup by name keeps working, so the
// mismatch would show only as wrong colours.
QString AppTheme::Surface() { return pick(1); }
QString AppTheme::ListBg() { return pick(2); }
QString AppTheme::Border() { return pick(3); }
QString AppTheme::Text() { return pick(4); }
QString AppTheme::Muted() { return pick(5); }
QString AppTheme::Input() { return pick(6); }
QString AppTheme::Menu() { return pick(7); }
QString AppTheme::Overlay() { return pick(8); }
QString AppTheme::RowHover() { return pick(9); }
QString AppTheme::RowSelected() { return pick(10); }
QString AppTheme::NavSelected() { return pick(11); }
QString AppTheme::NavSelectedIcon() { return pick(12); }
QString AppTheme::Icon() { return pick(13); }
QString AppTheme::Accent() { return pick(14); }
QString AppTheme::AccentHover() { return pick(15); }
QString AppTheme::AccentMuted() { return pick(16); }
QString AppTheme::OnAccent() { return pick(17); }
QString AppTheme::BubbleOut() { return pick(18); }
QString AppTheme::BubbleOutFg() { return pick(19); }
QString AppTheme::BubbleIn() { return pick(20); }
QString AppTheme::BubbleInFg() { return pick(21); }
QString AppTheme::MessageMeta() { return pick(22); }
QString AppTheme::MessageMetaOutgoing() { return pick(23); }
QString AppTheme::MessageTranslation() { return pick(24); }
QString AppTheme::Avatar() { return pick(25); }
QString AppTheme::Danger() { return pick(26); }
QString AppTheme::Status() { return pick(27); }
QString AppTheme::StatusFg() { return pick(28); }
QString AppTheme::Badge() { return pick(29); }
// clang-format on

QString AppTheme::Colour(const QString &name)
{
    return Colour(name, dark.load());
}

QString AppTheme::Colour(const QString &name, bool inDark)
{
    // The match is exact and case-sensitive: "Text" gives row 4, "text" finds nothing.
    for (int i = 0; i < int(std::size(Palette)); ++i)
        if (name == QLatin1String(Palette[i].Name))
            return pick(i, inDark);
    return {};
}

// Created on first use and shared by the emitter and all who connect, so a connection made before
// the first switch receives it.
AppThemeNotice &AppThemeNotice::Instance()
{
    static AppThemeNotice notice;
    return notice;
}

} // namespace Quelvan::Controls::Rendering
