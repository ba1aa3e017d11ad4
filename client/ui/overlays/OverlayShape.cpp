/*
 * Turns overlay descriptions into text and hash values, and fills in the dialog card that overlays
 * share. Printing goes through record, which joins field names with strings chosen by the text
 * overloads; an overlay prints its backdrop, card and title through their own ToString. Hashing
 * threads one running seed through the fields, so each result seeds the next, and an overlay's
 * hash calls those of its parts in the same way. Nothing here keeps state or changes a widget: the
 * body pointer is only tested for null or hashed by address.
 */
#include "client/ui/overlays/OverlayShape.h"

#include <QHashFunctions>
#include <QStringList>

namespace Quelvan::Controls::Overlays {

namespace {

QString text(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("none") : value;
}

// A string literal or raw pointer given to text would land here and print "true", since a pointer
// converts to bool before it converts to QString. Wrap such values in a QString first.
QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Prints up to six significant digits and no trailing zeros: 18 gives "18" and 12.5 gives "12.5".
QString text(float value)
{
    return QString::number(value);
}

QString text(std::int32_t value)
{
    return QString::number(value);
}

QString text(const Length &value)
{
    return value.ToString();
}

QString text(CardFrame value)
{
    return value == CardFrame::None ? QStringLiteral("None") : QStringLiteral("Border");
}

// There is no default label, so a compiler can warn when an enumerator is added without a case.
// Center leaves the switch and shares the last return.
QString text(TextAlignment value)
{
    switch (value) {
    case TextAlignment::Left:
        return QStringLiteral("Left");
    case TextAlignment::Right:
        return QStringLiteral("Right");
    case TextAlignment::Center:
        break;
    }
    return QStringLiteral("Center");
}

// Unwraps the optional and picks the overload for its type: a title's MarginBottom of 8 prints
// "8", an absent one "none". Overloads for such types must stand above this template, because one
// added below it in this unnamed namespace would not be found.
template <typename T>
QString text(const std::optional<T> &value)
{
    return value ? text(*value) : QStringLiteral("none");
}

// "Name { Field = value, ... }".
QString record(const char *name, std::initializer_list<std::pair<const char *, QString>> fields)
{
    QStringList parts;
    for (const auto &[field, value] : fields)
        parts << QString::fromLatin1(field) + QStringLiteral(" = ") + value;
    // For a backdrop with an empty colour that closes on a click the result is "BackdropShape {
    // Color = none, ClickCloses = true }". Fields appear in the order the caller lists them.
    return QString::fromLatin1(name) + QStringLiteral(" { ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

// An absent value hands the seed back untouched; a present one is hashed with an altered seed. The
// using line is needed for plain types such as float, whose qHash is global and would be hidden by
// the overloads of this namespace; those for Length and the shapes are found through their
// argument's namespace.
template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    using ::qHash;
    return value ? qHash(*value, seed ^ 0x9e3779b9u) : seed;
}

// The 1 marks a present value, so Left, whose number is 0, still mixes (1, 0) into the seed, while
// no alignment leaves the seed as it was.
size_t hashOptionalAlignment(const std::optional<TextAlignment> &value, size_t seed)
{
    return value ? qHashMulti(seed, 1, int(*value)) : seed;
}

} // namespace

// Colours, padding, frame kind and clipping set in sized are dropped. With Theme the literal
// colours stay beside the theme names, so the card has a colour to show before a binding supplies
// one; with Fixed the theme names are empty and OverlayShell::ApplyCard binds neither colour.
CardShape DialogCard(const CardShape &sized, CardColours colours, const QString &padding)
{
    const bool theme = colours == CardColours::Theme;
    return CardShape{
        .Width = sized.Width,
        .WidthBinding = sized.WidthBinding,
        .Height = sized.Height,
        .MarginTop = sized.MarginTop,
        .MarginRight = sized.MarginRight,
        .MarginBottom = sized.MarginBottom,
        .MarginLeft = sized.MarginLeft,
        .CornerRadius = QStringLiteral("16"),
        .Background = QStringLiteral("#FFFFFF"),
        .BackgroundTheme = theme ? QStringLiteral("ThemeOverlay") : QString(),
        .BorderFill = QStringLiteral("#E5E5E5"),
        .BorderFillTheme = theme ? QStringLiteral("ThemeBorder") : QString(),
        .BorderStroke = QStringLiteral("1"),
        .Padding = padding.isEmpty() ? QStringLiteral("20,16,20,16") : padding,
        .Kind = CardFrame::Border,
        .ClipToBounds = false,
    };
}

QString BackdropShape::ToString() const
{
    return record("BackdropShape", {{"Color", text(Color)}, {"ClickCloses", text(ClickCloses)}});
}

QString CardShape::ToString() const
{
    return record("CardShape", {{"Width", text(Width)},
                               {"WidthBinding", text(WidthBinding)},
                               {"Height", text(Height)},
                               {"MarginTop", text(MarginTop)},
                               {"MarginRight", text(MarginRight)},
                               {"MarginBottom", text(MarginBottom)},
                               {"MarginLeft", text(MarginLeft)},
                               {"CornerRadius", text(CornerRadius)},
                               {"Background", text(Background)},
                               {"BackgroundTheme", text(BackgroundTheme)},
                               {"BorderFill", text(BorderFill)},
                               {"BorderFillTheme", text(BorderFillTheme)},
                               {"BorderStroke", text(BorderStroke)},
                               {"Padding", text(Padding)},
                               {"Kind", text(Kind)},
                               {"ClipToBounds", text(ClipToBounds)}});
}

QString TitleShape::ToString() const
{
    return record("TitleShape", {{"Text", text(Text)},
                                {"FontSize", text(FontSize)},
                                {"Bold", text(Bold)},
                                {"ThemeForeground", text(ThemeForeground)},
                                {"Foreground", text(Foreground)},
                                {"MarginBottom", text(MarginBottom)},
                                {"SubtitleBinding", text(SubtitleBinding)},
                                {"SubtitleText", text(SubtitleText)},
                                {"SubtitleMarginBottom", text(SubtitleMarginBottom)},
                                {"SubtitleFontSize", text(SubtitleFontSize)},
                                {"SubtitleTextAlignment", text(SubtitleTextAlignment)},
                                {"SubtitleForeground", text(SubtitleForeground)},
                                {"SubtitleThemeForeground", text(SubtitleThemeForeground)},
                                {"TextBinding", text(TextBinding)},
                                {"TextAlignment", text(TextAlignment)}});
}

QString OverlayShape::ToString() const
{
    // Generic so that one lambda serves the three optional parts, each printed as a nested record.
    const auto nested = [](const auto &shape) { return shape ? shape->ToString() : QStringLiteral("none"); };
    return record("OverlayShape", {{"Id", OverlayIdName(Id)},
                                  {"VisibleProperty", text(VisibleProperty)},
                                  {"ZIndex", text(ZIndex)},
                                  {"Backdrop", nested(Backdrop)},
                                  {"Card", nested(Card)},
                                  {"Title", nested(Title)},
                                  {"Content", Content ? QStringLiteral("element") : QStringLiteral("none")}});
}

// Equal shapes must hash equally, so a qHash here may only mix in fields that operator== compares
// as well.
size_t qHash(const BackdropShape &shape, size_t seed)
{
    return qHashMulti(seed, shape.Color, shape.ClickCloses);
}

// The plain fields go in with one qHashMulti call; the optional ones follow one by one, because
// hashOptional must choose between mixing a value in and passing h along.
size_t qHash(const CardShape &shape, size_t seed)
{
    size_t h =
        qHashMulti(seed, shape.WidthBinding, shape.CornerRadius, shape.Background, shape.BackgroundTheme, shape.BorderFill,
                   shape.BorderFillTheme, shape.BorderStroke, shape.Padding, int(shape.Kind), shape.ClipToBounds);
    h = hashOptional(shape.Width, h);
    h = hashOptional(shape.Height, h);
    h = hashOptional(shape.MarginTop, h);
    h = hashOptional(shape.MarginRight, h);
    h = hashOptional(shape.MarginBottom, h);
    return hashOptional(shape.MarginLeft, h);
}

size_t qHash(const TitleShape &shape, size_t seed)
{
    size_t h = qHashMulti(seed, shape.Text, shape.FontSize, shape.Bold, shape.ThemeForeground, shape.Foreground,
                          shape.SubtitleBinding, shape.SubtitleText, shape.SubtitleForeground,
                          shape.SubtitleThemeForeground, shape.TextBinding);
    h = hashOptional(shape.MarginBottom, h);
    h = hashOptional(shape.SubtitleMarginBottom, h);
    h = hashOptional(shape.SubtitleFontSize, h);
    h = hashOptionalAlignment(shape.SubtitleTextAlignment, h);
    return hashOptionalAlignment(shape.TextAlignment, h);
}

size_t qHash(const OverlayShape &shape, size_t seed)
{
    // The body counts by address, as it does in operator==: two overlays alike in all but their
    // body widget are different keys.
    size_t h = qHashMulti(seed, int(shape.Id), shape.VisibleProperty, shape.ZIndex, quintptr(shape.Content));
    h = hashOptional(shape.Backdrop, h);
    h = hashOptional(shape.Card, h);
    return hashOptional(shape.Title, h);
}

} // namespace Quelvan::Controls::Overlays
