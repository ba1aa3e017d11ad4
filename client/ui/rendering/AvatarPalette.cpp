/*
 * Turns a text key into one of eight colour pairs, so the same key gets the same pair position
 * each time. IndexOf hashes the key to a position, and Pick applies it to the table of the current
 * theme. The converters reduce a bound value to a key and take the same path.
 */
#include "client/ui/rendering/AvatarPalette.h"

#include "client/ui/rendering/AppTheme.h"

namespace Quelvan::Controls::Rendering {

const std::array<AvatarPalette::Pair, 8> AvatarPalette::Light = {{
    {u"#FCE1EE", u"#B5286E"},
    {u"#DDE7FF", u"#2C4FD6"},
    {u"#DFF5E1", u"#237A3B"},
    {u"#FFF0D6", u"#B26A00"},
    {u"#EDE3FF", u"#6B3FD6"},
    {u"#DDF4F7", u"#0E7490"},
    {u"#FFE4DC", u"#C2410C"},
    {u"#E8ECF1", u"#475569"},
}};

// Row order must match Light, since one index serves both tables: a key at position 1 stays blue
// when the theme changes.
const std::array<AvatarPalette::Pair, 8> AvatarPalette::Dark = {{
    {u"#5C2140", u"#FFB8D9"},
    {u"#26356B", u"#B7C7FF"},
    {u"#1F4A2B", u"#A8E6B4"},
    {u"#5A3E0E", u"#FFD58A"},
    {u"#3D2A6B", u"#D3BFFF"},
    {u"#164450", u"#9EE3F0"},
    {u"#5A2A1A", u"#FFC1AD"},
    {u"#33404F", u"#CBD5E1"},
}};

int AvatarPalette::IndexOf(const QString &key)
{
    if (key.isEmpty())
        return 7;
    // For example, "A" (65) gives 17 * 31 + 65 = 592, and 592 % 8 = 0, the first pair.
    std::uint32_t hash = 17;
    for (const QChar c : key)
        hash = hash * 31u + c.unicode();
    return int((hash & 0x7FFFFFFFu) % 8u);
}

AvatarColours AvatarPalette::Pick(const QString &key)
{
    const Pair &pair = (AppTheme::IsDark() ? Dark : Light)[IndexOf(key)];
    return {QString::fromUtf16(pair.Background), QString::fromUtf16(pair.Foreground)};
}

QString AvatarPalette::BackgroundFor(const QString &key)
{
    return Pick(key).Background;
}

QString AvatarPalette::ForegroundFor(const QString &key)
{
    return Pick(key).Foreground;
}

namespace {
QString keyOf(const QVariant &value)
{
    // The type must be exactly QString: a number such as 42 is not converted to text but becomes
    // an empty key, so position 7.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
} // namespace

QVariant AvatarBackgroundConverter::Convert(const QVariant &value) const
{
    return AvatarPalette::BackgroundFor(keyOf(value));
}

QVariant AvatarForegroundConverter::Convert(const QVariant &value) const
{
    return AvatarPalette::ForegroundFor(keyOf(value));
}

} // namespace Quelvan::Controls::Rendering
