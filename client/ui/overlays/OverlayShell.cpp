/*
 * Builds the widget tree of one overlay from its description and binds it to a view model. Build
 * checks its arguments, then makes either a lone card or a full-size layer with the backdrop, if
 * there is one, below the card or bare content. Both routes meet in BuildContent, which sets the
 * title above the body. Literal values are applied first and bindings attached after them, so that
 * values from the view model can replace the literals. The widget Build returns is released to the
 * caller, who must give it a parent or delete it.
 */
#include "client/ui/overlays/OverlayShell.h"

#include "client/ui/rendering/ZoomMetrics.h"

#include <QWidget>

#include <memory>
#include <stdexcept>

namespace Quelvan::Controls::Overlays {

using Corvanti::ObservableObject;

namespace {

// Every result is aligned to the top, so text in a block taller than its lines starts at the upper
// edge.
Qt::Alignment alignmentOf(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::Left:
        return Qt::AlignLeft | Qt::AlignTop;
    case TextAlignment::Right:
        return Qt::AlignRight | Qt::AlignTop;
    case TextAlignment::Center:
        break;
    }
    return Qt::AlignHCenter | Qt::AlignTop;
}

// One margin pins the card towards its edge; both or none leave it centred.
Align pinned(const std::optional<float> &start, const std::optional<float> &end, Align otherwise)
{
    // Presence counts, not size: a left margin of 0 with no right margin still gives Start,
    // although it adds no space.
    if (start && !end)
        return Align::Start;
    if (end && !start)
        return Align::End;
    return otherwise;
}

} // namespace

// All three checks run before any widget exists, so a bad argument leaves nothing to clean up.
// close is required even for a card without a backdrop, where it is not called. title points into
// shape, which must therefore stay unchanged until Build returns.
QWidget *OverlayShell::Build(const OverlayShape *shape, Close close, ObservableObject *context, ZoomMetrics &zoom)
{
    if (!shape)
        throw std::invalid_argument("shape: an overlay needs its description");
    if (!close)
        throw std::invalid_argument("close: an overlay needs its close action");
    if (!context)
        throw std::invalid_argument("context: an overlay needs the view model it binds to");
    const TitleShape *title = shape->Title ? &*shape->Title : nullptr;

    // A card alone: the card is the layer, and clicks beside it reach the view underneath.
    if (shape->Card && !shape->Backdrop) {
        auto card = std::make_unique<BorderBox>(zoom);
        SetZIndex(card.get(), zoom, shape->ZIndex);
        BindVisibility(card.get(), context, shape->VisibleProperty);
        // The ZIndex set above survives this call, because ApplyCard edits the same placement and
        // changes only its size, margins and alignment.
        ApplyCard(card.get(), *shape->Card, context, zoom);
        card->SetChild(BuildContent(title, shape->Content, context, zoom));
        return card.release();
    }

    std::unique_ptr<QWidget> root(LayerPanel());
    SetSize(root.get(), zoom, Length::Percent(100), Length::Percent(100));
    SetZIndex(root.get(), zoom, shape->ZIndex);
    // Visibility and ZIndex belong to the root, so backdrop and card appear, disappear and are
    // stacked among other overlays as one.
    BindVisibility(root.get(), context, shape->VisibleProperty);
    // The backdrop must be added before the card: both have the same z inside the layer, and equal
    // z is raised in the order of adding, so the reverse order would put the backdrop on top.
    if (shape->Backdrop)
        AddContent(root.get(), BuildBackdrop(*shape->Backdrop, std::move(close), zoom));
    if (shape->Card)
        AddContent(root.get(), BuildCard(*shape->Card, title, shape->Content, context, zoom));
    else
        AddContent(root.get(), BuildContent(title, shape->Content, context, zoom));
    return root.release();
}

void OverlayShell::BindVisibility(QWidget *element, ObservableObject *context, const QString &visibleProperty)
{
    // The qualifier selects the free function; without it the name would find this method again
    // and recurse without end.
    Overlays::BindVisibility(element, context, visibleProperty);
}

// The slot owns the moved close action and has the backdrop as its context, so the connection ends
// when the backdrop is destroyed.
BorderBox *OverlayShell::BuildBackdrop(const BackdropShape &shape, Close close, ZoomMetrics &zoom)
{
    auto *backdrop = new BorderBox(zoom);
    SetSize(backdrop, zoom, Length::Percent(100), Length::Percent(100));
    backdrop->SetBorderStroke(QStringLiteral("0"));
    backdrop->SetBackground(shape.Color);
    // On the press, not the release; without ClickCloses the press is still taken (the backdrop
    // blocks what lies under it).
    if (shape.ClickCloses && close)
        QObject::connect(backdrop, &BorderBox::Pressed, backdrop, [close = std::move(close)] { close(); });
    return backdrop;
}

BorderBox *OverlayShell::BuildCard(const CardShape &shape, const TitleShape *title, QWidget *body,
                                   ObservableObject *context, ZoomMetrics &zoom)
{
    auto card = std::make_unique<BorderBox>(zoom);
    ApplyCard(card.get(), shape, context, zoom);
    card->SetChild(BuildContent(title, body, context, zoom));
    return card.release();
}

// Also used by Build on a card that is itself the layer, so it must leave ZIndex and visibility
// alone.
void OverlayShell::ApplyCard(BorderBox *border, const CardShape &shape, ObservableObject *context, ZoomMetrics &zoom)
{
    border->SetBackground(shape.Background);
    border->SetCornerRadius(shape.CornerRadius);
    border->SetPadding(shape.Padding);
    border->SetClipToBounds(shape.ClipToBounds);
    // A card without a frame gets stroke 0 whatever BorderStroke says, and its literal BorderFill
    // is not applied.
    if (shape.Kind == CardFrame::None) {
        border->SetBorderStroke(QStringLiteral("0"));
    } else {
        if (!shape.BorderFill.isEmpty())
            border->SetBorderFill(shape.BorderFill);
        border->SetBorderStroke(shape.BorderStroke);
    }
    Place(border, zoom, [&](Placement &p) {
        if (shape.Width)
            p.Width = *shape.Width;
        if (shape.Height)
            p.Height = *shape.Height;
        // Absent margins count as 0 here, while pinned still sees that they are absent:
        // MarginRight 12 alone gives margins 0, 0, 12, 0 and horizontal End.
        p.Margin = QMarginsF(shape.MarginLeft.value_or(0), shape.MarginTop.value_or(0), shape.MarginRight.value_or(0),
                             shape.MarginBottom.value_or(0));
        p.Horizontal = pinned(shape.MarginLeft, shape.MarginRight, p.Horizontal);
        p.Vertical = pinned(shape.MarginTop, shape.MarginBottom, p.Vertical);
    });
    if (!shape.BackgroundTheme.isEmpty())
        BindColour(border, context, shape.BackgroundTheme,
                   [border](const QString &colour) { border->SetBackground(colour); });
    if (!shape.BorderFillTheme.isEmpty())
        BindColour(border, context, shape.BorderFillTheme,
                   [border](const QString &colour) { border->SetBorderFill(colour); });
    // The callback keeps a reference to zoom, which must outlive the binding. A value that is not
    // a number, or is negative, leaves the last width in place; "320" sets 320 unscaled pixels.
    if (!shape.WidthBinding.isEmpty())
        BindValue(border, context, shape.WidthBinding, [border, &zoom](const QVariant &v) {
            bool ok = false;
            const float width = v.toFloat(&ok);
            if (ok && width >= 0)
                SetWidth(border, zoom, Length::Px(width));
        });
}

// Returns null when there is neither title nor body, which AddContent accepts. A body without a
// title is returned as it is, with no panel around it.
QWidget *OverlayShell::BuildContent(const TitleShape *title, QWidget *body, ObservableObject *context, ZoomMetrics &zoom)
{
    if (!body)
        return BuildTitle(title, context, zoom);
    if (!title)
        return body;
    std::unique_ptr<QWidget> dock(DockPanel());
    SetSize(dock.get(), zoom, Length::Percent(100), Length::Percent(100));
    QWidget *heading = BuildTitle(title, context, zoom);
    SetDock(heading, zoom, DockSide::Top);
    // Order matters: the dock layout gives its last child the space that remains. With a heading
    // 40 high in a slot of 300, the body gets 260; added first, the body would not fill.
    AddContent(dock.get(), heading);
    AddContent(dock.get(), body);
    return dock.release();
}

QWidget *OverlayShell::BuildTitle(const TitleShape *title, ObservableObject *context, ZoomMetrics &zoom)
{
    if (!title)
        return nullptr;
    auto heading = std::make_unique<TextBlock>(zoom, title->Text, title->FontSize);
    SetWidth(heading.get(), zoom, Length::Percent(100));
    if (!title->Foreground.isEmpty())
        heading->SetForeground(title->Foreground);
    // Without MarginBottom the heading's margin is not touched.
    if (title->MarginBottom)
        SetMargin(heading.get(), zoom, 0, 0, 0, *title->MarginBottom);
    if (title->Bold)
        heading->SetBold(true);
    if (title->ThemeForeground)
        heading->BindForeground(context, QStringLiteral("ThemeText"));
    if (!title->TextBinding.isEmpty())
        heading->BindText(context, title->TextBinding);
    if (title->TextAlignment)
        heading->setAlignment(alignmentOf(*title->TextAlignment));
    heading->SetWraps(title->Wraps);
    if (!title->HasSubtitle())
        return heading.release();

    auto subtitle = std::make_unique<TextBlock>(zoom, QString(), title->SubtitleFontSize.value_or(14.0f));
    // The margin falls back in steps: the subtitle's own, then the title's, then 8. A title margin
    // of 4 with no subtitle margin gives 4.
    SetMargin(subtitle.get(), zoom, 0, 0, 0, title->SubtitleMarginBottom.value_or(title->MarginBottom.value_or(8.0f)));
    SetWidth(subtitle.get(), zoom, Length::Percent(100));
    if (!title->SubtitleForeground.isEmpty())
        subtitle->SetForeground(title->SubtitleForeground);
    if (title->SubtitleThemeForeground)
        subtitle->BindForeground(context, QStringLiteral("ThemeMuted"));
    // The binding wins when both are given, and SubtitleText is then not used.
    if (!title->SubtitleBinding.isEmpty())
        subtitle->BindText(context, title->SubtitleBinding);
    else
        subtitle->setText(title->SubtitleText);
    if (title->SubtitleTextAlignment)
        subtitle->setAlignment(alignmentOf(*title->SubtitleTextAlignment));
    subtitle->SetWraps(title->Wraps);

    // Heading and subtitle are returned as one widget, so that BuildContent can dock them to the
    // top together.
    QWidget *stack = StackPanel(Qt::Vertical);
    SetWidth(stack, zoom, Length::Percent(100));
    AddContent(stack, heading.release());
    AddContent(stack, subtitle.release());
    return stack;
}

// A null element is skipped, so callers can pass the result of BuildContent unchecked. Once added,
// the element belongs to the panel and is deleted with it.
void OverlayShell::AddContent(QWidget *panel, QWidget *element)
{
    if (!element)
        return;
    if (!panel->layout())
        throw std::invalid_argument("panel: a panel needs its layout");
    element->setParent(panel);
    panel->layout()->addWidget(element);
}

} // namespace Quelvan::Controls::Overlays
