#pragma once
// What an overlay of the account view is: an immutable description (backdrop, card, title and body)
// that OverlayShell turns into its layer. The records are aggregates: built with named fields
// (designated initialisers), compared and hashed over every field, copied with changes by copy
// and assignment, unpacked with structured bindings in field order and printed with ToString.

#include "client/ui/overlays/Layout.h"
#include "client/ui/viewmodels/OverlayRegistry.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace Quelvan::Controls::Overlays {

enum class CardFrame : std::int32_t {
    Border = 0, // the card draws its configured border
    None = 1,   // no border line at all
};

enum class TextAlignment { Left, Right, Center };

// Empty texts stand for "none" throughout.
struct BackdropShape {
    QString Color{};
    bool ClickCloses = true;

    bool operator==(const BackdropShape &) const = default;
    QString ToString() const;
};

struct CardShape {
    std::optional<Length> Width{};
    QString WidthBinding{};
    std::optional<Length> Height{};
    std::optional<float> MarginTop{};
    std::optional<float> MarginRight{};
    std::optional<float> MarginBottom{};
    std::optional<float> MarginLeft{};
    QString CornerRadius{};
    QString Background = QStringLiteral("#FFFFFF");
    QString BackgroundTheme{};
    QString BorderFill{};
    QString BorderFillTheme{};
    QString BorderStroke = QStringLiteral("1");
    QString Padding = QStringLiteral("16");
    CardFrame Kind = CardFrame::Border;
    bool ClipToBounds = false;

    bool operator==(const CardShape &) const = default;
    QString ToString() const;
};

// Whether a dialog card keeps its literal colours or follows the theme's overlay and border colours.
enum class CardColours { Fixed, Theme };

// The dialog card most overlays share: white, 16 round, a 1 line in #E5E5E5, padded 20,16,20,16
// unless padding is given. Only the size, width binding and margins of sized are kept.
CardShape DialogCard(const CardShape &sized, CardColours colours, const QString &padding = {});

struct TitleShape {
    QString Text{};
    float FontSize = 18;
    bool Bold = false;
    bool ThemeForeground = true;
    QString Foreground = QStringLiteral("#1B1B1B");
    std::optional<float> MarginBottom = 8.0f;
    QString SubtitleBinding{};
    QString SubtitleText{};
    std::optional<float> SubtitleMarginBottom{};
    std::optional<float> SubtitleFontSize{};
    std::optional<Overlays::TextAlignment> SubtitleTextAlignment{};
    QString SubtitleForeground = QStringLiteral("#5E5E5E");
    bool SubtitleThemeForeground = true;
    QString TextBinding{};
    std::optional<Overlays::TextAlignment> TextAlignment{};
    // Title and subtitle wrap onto more lines where the card is narrower than their text.
    bool Wraps = false;

    // A subtitle exists only when it has a binding or a literal text.
    bool HasSubtitle() const { return !SubtitleBinding.isEmpty() || !SubtitleText.isEmpty(); }

    bool operator==(const TitleShape &) const = default;
    QString ToString() const;
};

struct OverlayShape {
    OverlayId Id{};
    QString VisibleProperty{};
    std::int32_t ZIndex = 0;
    std::optional<BackdropShape> Backdrop{};
    std::optional<CardShape> Card{};
    std::optional<TitleShape> Title{};
    // The body, built by the overlay's own view; the built layer takes it over.
    QWidget *Content = nullptr;

    bool operator==(const OverlayShape &) const = default;
    QString ToString() const;
};

size_t qHash(const BackdropShape &shape, size_t seed = 0);
size_t qHash(const CardShape &shape, size_t seed = 0);
size_t qHash(const TitleShape &shape, size_t seed = 0);
size_t qHash(const OverlayShape &shape, size_t seed = 0);

} // namespace Quelvan::Controls::Overlays
