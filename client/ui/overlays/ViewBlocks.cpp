/*
 * Assembles the small elements shared by menus, headers and search boxes out of panels, border
 * boxes, text blocks and buttons. The functions are static and keep no state between calls; they
 * size their widgets through the ZoomMetrics passed in and bind colours, labels or visibility to
 * view model properties. The caller puts a menu together: MenuLayer gives the layer with its
 * backdrop, MenuCard a card to lay over it, ChatMenuItem the rows, and ShownWhile wraps a row that
 * depends on a flag. Glyph elements come from Icon, which the other functions here go through.
 */
#include "client/ui/overlays/ViewBlocks.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/rendering/ZoomMetrics.h"

namespace Quelvan::Controls::Overlays {

using Corvanti::ObservableObject;
using Rendering::AppTheme;

QWidget *ViewBlocks::Icon(const QString &glyph, float size, const QString &color, ZoomMetrics &zoom)
{
    // Without a colour of its own the icon takes the theme's icon colour and follows its switches.
    QWidget *icon =
        Rendering::UiIcon::Create(glyph, size, color.isEmpty() ? std::nullopt : std::optional<QString>(color));
    SetSize(icon, zoom, Length::Px(size), Length::Px(size));
    // The drawn icons scale with their size; a glyph shown as text needs its font zoomed.
    if (qobject_cast<QLabel *>(icon))
        zoom.FontPixelSize(icon, size);
    return icon;
}

// The returned layer holds the backdrop alone; the caller adds its cards to it afterwards.
// Visibility is bound on the root, so one flag shows or hides backdrop and cards together.
QWidget *ViewBlocks::MenuLayer(const QString &name, int zIndex, const QString &visibleProperty,
                               const QString &backdropName, const QString &backdropFill, Action close,
                               ObservableObject *context, ZoomMetrics &zoom)
{
    QWidget *root = LayerPanel();
    root->setObjectName(name);
    SetSize(root, zoom, Length::Percent(100), Length::Percent(100));
    SetZIndex(root, zoom, zIndex);
    BindVisibility(root, context, visibleProperty);

    auto *backdrop = new BorderBox(zoom);
    backdrop->setObjectName(backdropName);
    SetSize(backdrop, zoom, Length::Percent(100), Length::Percent(100));
    backdrop->SetBorderStroke(QStringLiteral("0"));
    backdrop->SetBackground(backdropFill);
    // The action is handed over without a test for emptiness, unlike the button clicks below, so
    // close must hold a callable. The backdrop is also the connection's context object, so the
    // connection ends with it.
    QObject::connect(backdrop, &BorderBox::Pressed, backdrop, std::move(close));
    OverlayShell::AddContent(root, backdrop);
    return root;
}

BorderBox *ViewBlocks::MenuCard(const QString &name, const QString &background, const QString &border,
                                const QString &radius, const QString &padding, ObservableObject *context,
                                ZoomMetrics &zoom)
{
    auto *card = new BorderBox(zoom);
    card->setObjectName(name);
    card->SetBackground(background);
    // Bound after the literal fill is set, so a theme colour that arrives through the binding
    // replaces the literal and not the reverse. The border below follows the same order.
    BindColour(card, context, QStringLiteral("ThemeMenu"), [card](const QString &c) { card->SetBackground(c); });
    card->SetBorderFill(border);
    BindColour(card, context, QStringLiteral("ThemeBorder"), [card](const QString &c) { card->SetBorderFill(c); });
    card->SetBorderStroke(QStringLiteral("1"));
    card->SetCornerRadius(radius);
    card->SetPadding(padding);
    return card;
}

// The flag drives the frame and not the row, which leaves the row's own visibility alone. The
// frame is already in rows when it is returned, so the caller must not add it again.
QWidget *ViewBlocks::ShownWhile(QWidget *rows, const QString &name, QWidget *row, const QString &flag,
                                ObservableObject *context, ZoomMetrics &zoom)
{
    auto *frame = new BorderBox(zoom);
    frame->setObjectName(name);
    SetWidth(frame, zoom, Length::Percent(100));
    frame->SetBorderStroke(QStringLiteral("0"));
    frame->SetChild(row);
    BindVisibility(frame, context, flag);
    OverlayShell::AddContent(rows, frame);
    return frame;
}

ContentButton *ViewBlocks::HeaderIconButton(const QString &content, Action onClick, ObservableObject *context,
                                            ZoomMetrics &zoom)
{
    auto *button = new ContentButton(zoom);
    button->SetContent(Icon(content, 20, {}, zoom));
    SetSize(button, zoom, Length::Px(32), Length::Px(32));
    SetMargin(button, zoom, 4, 0, 0, 0);
    // Half of the 32 side, which makes the square button a circle.
    button->SetCornerRadius(QStringLiteral("16"));
    button->SetBackground(QStringLiteral("Transparent"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetFontSize(16);
    // This colours the button's own foreground. The icon inside was built without a colour and
    // follows the theme by itself, so the two are kept in step separately.
    button->SetForeground(AppTheme::Icon());
    BindColour(button, context, QStringLiteral("ThemeIcon"),
               [button](const QString &colour) { button->SetForeground(colour); });
    button->SetHoverBackground(AppTheme::RowHover());
    QObject::connect(button, &QAbstractButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return button;
}

ContentButton *ViewBlocks::ChatMenuItem(const QString &icon, const QString &labelText, bool showChevron, Action onClick,
                                        ObservableObject *context, ZoomMetrics &zoom, const QString &bindLabelTo)
{
    auto *row = new ContentButton(zoom);
    // A menu row is clicked, never typed at: holding the keyboard, it would hand it on along the
    // window's tab chain (out of the client) as the closing menu hides it.
    row->setFocusPolicy(Qt::NoFocus);
    SetSize(row, zoom, Length::Percent(100), Length::Px(32));
    row->SetBackground(QStringLiteral("Transparent"));
    row->SetBorderFill(QStringLiteral("Transparent"));
    row->SetBorderStroke(QStringLiteral("0"));
    row->SetCornerRadius(QStringLiteral("8"));
    row->SetPadding(QStringLiteral("8,0,8,0"));
    QObject::connect(row, &QAbstractButton::clicked, row, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });

    QWidget *content = DockPanel();
    SetSize(content, zoom, Length::Percent(100), Length::Percent(100));

    // The chevron is built for each row and merely hidden when not wanted, so it can be found by
    // its name either way.
    auto *chevron = new TextBlock(zoom, QStringLiteral("›"), 14);
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->SetForeground(QStringLiteral("#8E8E8E"));
    SetMargin(chevron, zoom, 0, 6, 4, 0);
    SetDock(chevron, zoom, DockSide::Right);
    OverlayShell::AddContent(content, chevron);
    if (!showChevron)
        chevron->setVisible(false);

    auto *holder = new BorderBox(zoom);
    holder->setObjectName(QStringLiteral("icon"));
    holder->SetBorderStroke(QStringLiteral("0"));
    // The fixed width keeps labels in one column whatever the icon, also for an empty one: with 8
    // of padding, 18 of holder and 8 of label margin, the text starts 34 from the row's edge.
    SetWidth(holder, zoom, Length::Px(18));
    SetMargin(holder, zoom, 0, 6, 0, 0);
    SetDock(holder, zoom, DockSide::Left);
    // A row without the view model sits on a card that stays light: its icon keeps the light colour,
    // as its label does, instead of the theme's (pale on that card in the dark theme).
    holder->SetChild(Icon(icon, 14, context ? QString() : AppTheme::Colour(QStringLiteral("Icon"), false), zoom));
    OverlayShell::AddContent(content, holder);

    auto *label = new TextBlock(zoom, labelText, 13);
    label->setObjectName(QStringLiteral("label"));
    label->SetForeground(QStringLiteral("#1B1B1B"));
    // A popup that is not given the view model keeps the literal colour.
    if (context)
        label->BindForeground(context, QStringLiteral("ThemeText"));
    SetMargin(label, zoom, 8, 6, 0, 0);
    // A bound label needs the context. A caller that passes none leaves bindLabelTo empty and can
    // bind the child named "label" itself.
    if (!bindLabelTo.isEmpty())
        label->BindText(context, bindLabelTo);
    // Added last and without a dock side, so the label takes the space that the chevron and the
    // icon holder leave.
    OverlayShell::AddContent(content, label);

    row->SetContent(content);
    return row;
}

QWidget *ViewBlocks::SearchFieldIcon(ZoomMetrics &zoom)
{
    // The explicit grey keeps the magnifier from following the theme's icon colour.
    QWidget *icon = Icon(QStringLiteral("🔍"), 15, QStringLiteral("#8E8E93"), zoom);
    SetDock(icon, zoom, DockSide::Left);
    SetMargin(icon, zoom, 11, 9, 4, 0);
    return icon;
}

// The row has its own width because the icon is centred inside it, not inside the parent: a 16
// icon in a 72 row has 28 free on either side.
QWidget *ViewBlocks::CenteredIcon(const QString &glyph, float size, const QString &color, float rowWidth,
                                  ZoomMetrics &zoom)
{
    QWidget *row = LayerPanel();
    SetSize(row, zoom, Length::Px(rowWidth), Length::Px(size));
    QWidget *icon = Icon(glyph, size, color, zoom);
    CentreHorizontally(icon, zoom);
    OverlayShell::AddContent(row, icon);
    return row;
}

QWidget *ViewBlocks::InlineIcon(const QString &glyph, float size, const QString &color, ZoomMetrics &zoom)
{
    QWidget *icon = Icon(glyph, size, color, zoom);
    SetMargin(icon, zoom, 5, 2, 5, 0);
    return icon;
}

} // namespace Quelvan::Controls::Overlays
