#include "client/ui/overlays/OverlayShape.h"

#include <QHashFunctions>
#include <QStringList>

namespace Quelvan::Controls::Overlays {

namespace {

QString text(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("none") : value;
}

QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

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
    return QString::fromLatin1(name) + QStringLiteral(" { ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    using ::qHash;
    return value ? qHash(*value, seed ^ 0x9e3779b9u) : seed;
}

size_t hashOptionalAlignment(const std::optional<TextAlignment> &value, size_t seed)
{
    return value ? qHashMulti(seed, 1, int(*value)) : seed;
}

} // namespace

CardSpec DialogCard(const CardSpec &sized, CardColours colours, const QString &padding)
{
    const bool theme = colours == CardColours::Theme;
    return CardSpec{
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

QString BackdropSpec::ToString() const
{
    return record("BackdropSpec", {{"Color", text(Color)}, {"ClickCloses", text(ClickCloses)}});
}

QString CardSpec::ToString() const
{
    return record("CardSpec", {{"Width", text(Width)},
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

QString TitleSpec::ToString() const
{
    return record("TitleSpec", {{"Text", text(Text)},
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
    const auto nested = [](const auto &spec) { return spec ? spec->ToString() : QStringLiteral("none"); };
    return record("OverlayShape", {{"Id", OverlayIdName(Id)},
                                  {"VisibleProperty", text(VisibleProperty)},
                                  {"ZIndex", text(ZIndex)},
                                  {"Backdrop", nested(Backdrop)},
                                  {"Card", nested(Card)},
                                  {"Title", nested(Title)},
                                  {"Content", Content ? QStringLiteral("element") : QStringLiteral("none")}});
}

size_t qHash(const BackdropSpec &spec, size_t seed)
{
    return qHashMulti(seed, spec.Color, spec.ClickCloses);
}

size_t qHash(const CardSpec &spec, size_t seed)
{
    size_t h =
        qHashMulti(seed, spec.WidthBinding, spec.CornerRadius, spec.Background, spec.BackgroundTheme, spec.BorderFill,
                   spec.BorderFillTheme, spec.BorderStroke, spec.Padding, int(spec.Kind), spec.ClipToBounds);
    h = hashOptional(spec.Width, h);
    h = hashOptional(spec.Height, h);
    h = hashOptional(spec.MarginTop, h);
    h = hashOptional(spec.MarginRight, h);
    h = hashOptional(spec.MarginBottom, h);
    return hashOptional(spec.MarginLeft, h);
}

size_t qHash(const TitleSpec &spec, size_t seed)
{
    size_t h = qHashMulti(seed, spec.Text, spec.FontSize, spec.Bold, spec.ThemeForeground, spec.Foreground,
                          spec.SubtitleBinding, spec.SubtitleText, spec.SubtitleForeground,
                          spec.SubtitleThemeForeground, spec.TextBinding);
    h = hashOptional(spec.MarginBottom, h);
    h = hashOptional(spec.SubtitleMarginBottom, h);
    h = hashOptional(spec.SubtitleFontSize, h);
    h = hashOptionalAlignment(spec.SubtitleTextAlignment, h);
    return hashOptionalAlignment(spec.TextAlignment, h);
}

size_t qHash(const OverlayShape &spec, size_t seed)
{
    size_t h = qHashMulti(seed, int(spec.Id), spec.VisibleProperty, spec.ZIndex, quintptr(spec.Content));
    h = hashOptional(spec.Backdrop, h);
    h = hashOptional(spec.Card, h);
    return hashOptional(spec.Title, h);
}

} // namespace Quelvan::Controls::Overlays
