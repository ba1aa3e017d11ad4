// The shared view pieces: the visibility converters, the menu row, the header button and the icon
// placements.

#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/overlays/LeftPress.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/UiIcon.h"

#include "tests/client/ui/overlays/OverlayTestContext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Overlays;
using Quelvan::Testing::OverlayContext;

// Each row feeds one value to both converters, which return a QVariant that must hold a
// Visibility. The two expected columns are opposites in each row, so a value that isn't a boxed
// boolean counts as false: it collapses the plain side and shows the inverse one.
TEST(VisibilityConverters, OnlyABoxedTrueIsVisible)
{
    struct Case {
        const char *name;
        QVariant value;
        Visibility plain;
        Visibility inverse;
    };
    // The text "true" and the number 1 are the rows that matter most: QVariant::toBool() gives
    // true for both, so a converter built on it would show them. The type has to be checked, not
    // just the converted value.
    const Case cases[] = {
        {"boxed true", QVariant(true), Visibility::Visible, Visibility::Collapsed},
        {"boxed false", QVariant(false), Visibility::Collapsed, Visibility::Visible},
        {"the text true", QVariant(QStringLiteral("true")), Visibility::Collapsed, Visibility::Visible},
        {"the number 1", QVariant(1), Visibility::Collapsed, Visibility::Visible},
        {"no value", QVariant(), Visibility::Collapsed, Visibility::Visible},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ViewBlocks::BoolToVisibility(c.value).value<Visibility>(), c.plain) << c.name;
        EXPECT_EQ(ViewBlocks::InverseBoolToVisibility(c.value).value<Visibility>(), c.inverse) << c.name;
    }
}

// Binds two widgets to one flag, the second with the inverse argument set, and checks after each
// change that exactly one of them is collapsed. Neither widget is in a shown window, so
// IsCollapsed is read instead of isVisible(), which would be false for both.
TEST(VisibilityBinding, FollowsTheFlagThroughTheConverter)
{
    OverlayContext ctx;
    QWidget parent;
    auto *shown = new QWidget(&parent);
    auto *inverse = new QWidget(&parent);
    BindVisibility(shown, &ctx, QStringLiteral("Flag"));
    BindVisibility(inverse, &ctx, QStringLiteral("Flag"), true);
    // The binding applies the current value at once: the flag hasn't been set by this test, and
    // the plain widget is collapsed before any change arrives.
    EXPECT_TRUE(IsCollapsed(shown));
    EXPECT_FALSE(IsCollapsed(inverse));
    ctx.setFlag(QVariant(QStringLiteral("true")));
    EXPECT_TRUE(IsCollapsed(shown)) << "only a boxed boolean counts";
    EXPECT_FALSE(IsCollapsed(inverse));
    ctx.setFlag(QVariant());
    ctx.setFlag(QVariant(true));
    EXPECT_FALSE(IsCollapsed(shown));
    EXPECT_TRUE(IsCollapsed(inverse));
    // Going from true back to no value has to collapse the widget again; an empty variant is a
    // false, not a reason to keep the last state.
    ctx.setFlag(QVariant());
    EXPECT_TRUE(IsCollapsed(shown));
    EXPECT_FALSE(IsCollapsed(inverse));
    // A property name the context lacks is refused at the binding itself, so a misspelt name fails
    // loudly instead of leaving a widget that follows nothing.
    EXPECT_THROW(BindVisibility(shown, &ctx, QStringLiteral("NoSuchFlag")), std::invalid_argument);

    // A flag that is true before the element has a parent shows it only once it is placed.
    ctx.setIsOpen(true);
    std::unique_ptr<QWidget> loose(new QWidget);
    BindVisibility(loose.get(), &ctx, QStringLiteral("IsOpen"));
    // Qt opens a widget without a parent as a top-level window when it is made visible. The
    // binding must hold the true value back until setParent gives the element its place.
    EXPECT_FALSE(loose->isVisible()) << "no window of its own";
    loose->setParent(&parent);
    EXPECT_FALSE(IsCollapsed(loose.get()));
    ctx.setIsOpen(false);
    EXPECT_TRUE(IsCollapsed(loose.get()));
    // Since setParent the parent owns the widget and deletes it, so the unique_ptr gives up its
    // claim here.
    loose.release();
}

TEST(ChatMenuItemRow, HeightLabelAndChevron)
{
    OverlayContext ctx;
    int clicks = 0;
    // Builds one row in a host 240 wide and returns both. The host owns the row through Qt's
    // parent chain, so the caller must keep it for as long as it uses the row pointer; the pairs
    // unpacked below do that.
    const auto lay = [&](bool chevron, const QString &bind) {
        auto host = std::make_unique<QWidget>();
        auto *stack = new StackLayout(Qt::Vertical, host.get());
        ContentButton *row = ViewBlocks::ChatMenuItem(
            QStringLiteral("⏱"), QStringLiteral("消失的消息"), chevron, [&] { ++clicks; }, &ctx, ctx.zoom, bind);
        stack->addWidget(row);
        host->resize(240, 100);
        // Nothing is shown, so no layout runs by itself. The geometry is set from the outside in:
        // the stack sizes the row, the row sizes its content, and the content places the label and
        // chevron. In another order an inner layout would use a stale rectangle.
        stack->setGeometry(host->rect());
        row->layout()->setGeometry(row->rect());
        row->Content()->layout()->setGeometry(row->Content()->rect());
        return std::pair{std::move(host), row};
    };

    const auto [withHost, with] = lay(true, {});
    EXPECT_EQ(with->height(), 32);
    EXPECT_EQ(with->width(), 240);
    auto *chevron = with->findChild<TextBlock *>(QStringLiteral("chevron"));
    auto *label = with->findChild<TextBlock *>(QStringLiteral("label"));
    ASSERT_TRUE(chevron && label);
    EXPECT_EQ(chevron->text(), QStringLiteral("›"));
    EXPECT_FALSE(IsCollapsed(chevron));
    // QRect::right() is left + width - 1, so a label that covers 0 to 99 has right() 99 and may
    // touch a chevron that starts at 100 without overlapping it.
    EXPECT_LE(label->geometry().right(), chevron->geometry().left());
    EXPECT_EQ(label->text(), QStringLiteral("消失的消息"));

    const auto [withoutHost, without] = lay(false, {});
    auto *hidden = without->findChild<TextBlock *>(QStringLiteral("chevron"));
    auto *wide = without->findChild<TextBlock *>(QStringLiteral("label"));
    EXPECT_TRUE(IsCollapsed(hidden));
    EXPECT_EQ(wide->geometry().right(), without->Content()->rect().right()) << "the label reaches the right edge";
    // Compares with the label of the first row, still alive through withHost: the collapsed
    // chevron must give its width to the text and not just turn invisible.
    EXPECT_GT(wide->width(), label->width());

    // A bound label shows the property and follows it; the literal text is not shown.
    ctx.setLabel(QStringLiteral("置顶"));
    // The same literal text is passed as before, but a property name comes with it, and the bound
    // value wins.
    const auto [boundHost, bound] = lay(false, QStringLiteral("Label"));
    auto *boundLabel = bound->findChild<TextBlock *>(QStringLiteral("label"));
    EXPECT_EQ(boundLabel->text(), QStringLiteral("置顶"));
    ctx.setLabel(QStringLiteral("取消置顶"));
    EXPECT_EQ(boundLabel->text(), QStringLiteral("取消置顶"));

    // The three rows from lay share the one counter, so a count of 1 also shows that building and
    // laying out the rows ran no callback.
    with->click();
    EXPECT_EQ(clicks, 1);

    // A menu without the view model (a popup of its own) keeps the literal label colour.
    std::unique_ptr<ContentButton> loose(ViewBlocks::ChatMenuItem(
        QStringLiteral("📄"), QStringLiteral("文件"), false, [] {}, nullptr, ctx.zoom));
    auto *looseLabel = loose->findChild<TextBlock *>(QStringLiteral("label"));
    ASSERT_NE(looseLabel, nullptr);
    EXPECT_EQ(looseLabel->Foreground(), QStringLiteral("#1B1B1B"));
    EXPECT_EQ(looseLabel->text(), QStringLiteral("文件"));
}

// Checks the button at normal zoom. A corner radius of 16 is half of the 32 side, which makes the
// hover fill a circle, and the icon of 20 leaves 6 on each side when centred.
TEST(HeaderIconButtonBlock, SizeShapeAndOneRunPerClick)
{
    OverlayContext ctx;
    int clicks = 0;
    std::unique_ptr<ContentButton> button(ViewBlocks::HeaderIconButton(
        QStringLiteral("☰"), [&] { ++clicks; }, &ctx, ctx.zoom));
    EXPECT_EQ(button->size(), QSize(32, 32));
    auto *icon = qobject_cast<Quelvan::Controls::Rendering::VectorIcon *>(button->Content());
    ASSERT_NE(icon, nullptr) << "the vector icon of the glyph";
    EXPECT_EQ(icon->IconSize(), 20.0);
    EXPECT_TRUE(icon->FollowsTheme());
    EXPECT_EQ(PlacementOf(button.get()).Margin.left(), 4.0);
    EXPECT_EQ(button->CornerRadius(), QStringLiteral("16"));
    EXPECT_EQ(button->CurrentBackground(), QStringLiteral("Transparent"));
    // The foreground is bound to the context's theme colour, so a change after construction must
    // reach the button without rebuilding it.
    ctx.setThemeIcon(QStringLiteral("#ABCDEF"));
    EXPECT_EQ(button->Foreground(), QStringLiteral("#ABCDEF"));
    button->click();
    EXPECT_EQ(clicks, 1);
}

// A zoom change has to scale the drawing along with the widget's size. Checking sizes alone would
// miss an icon that grows but still paints at its old scale, so this test renders it and looks at
// pixels.
TEST(HeaderIconButtonBlock, TheIconDrawingFollowsTheZoom)
{
    OverlayContext ctx;
    std::unique_ptr<ContentButton> button(ViewBlocks::HeaderIconButton(
        QStringLiteral("☰"), [] {}, &ctx, ctx.zoom));
    QWidget *icon = button->Content();
    ASSERT_NE(icon, nullptr);
    // The middle bar of the menu glyph runs from 4 to 20 across its 24-unit grid, at half height.
    const auto drawnAt = [icon](double x, double y) {
        QImage drawn(icon->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves the image transparent where the icon
        // paints nothing. With the background drawn, the alpha test below could pass at any point.
        icon->render(&drawn, {}, {}, QWidget::DrawChildren);
        // x and y are fractions of the current icon size, read at each call, so the same point can
        // be probed before and after a zoom: 0.75 is pixel 15 of 20, then pixel 22 of 30.
        return drawn.pixelColor(int(x * icon->width()), int(y * icon->height())).alpha() > 0;
    };
    // The bar covers 4/24 to 20/24 of the width, about 0.17 to 0.83, so 0.75 lies near its right
    // end.
    EXPECT_TRUE(drawnAt(0.75, 0.5));

    ctx.zoom.SetZoomPercent(150);
    // 32 and 20 times 1.5 give 48 and 30. A bar still drawn for the 20 pixel icon would end near
    // pixel 16.7, short of the probed pixel 22.
    EXPECT_EQ(button->size(), QSize(48, 48));
    EXPECT_EQ(icon->size(), QSize(30, 30));
    EXPECT_TRUE(drawnAt(0.75, 0.5)) << "the bar spans the zoomed icon, not its unzoomed corner";
    // Pixel row 18 of 30, just below the middle bar, must stay empty; this catches a drawing that
    // fills too much.
    EXPECT_FALSE(drawnAt(0.5, 0.62));
}

TEST(HeaderIconButtonBlock, HoverFillsWithTheRowHoverColour)
{
    OverlayContext ctx;
    std::unique_ptr<ContentButton> button(ViewBlocks::HeaderIconButton(
        QStringLiteral("⋮"), [] {}, &ctx, ctx.zoom));
    const QString hover = Quelvan::Controls::Rendering::AppTheme::RowHover();
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    // Sent straight to the button, the event is handled before sendEvent returns, so no window,
    // real pointer or event loop is needed.
    QCoreApplication::sendEvent(button.get(), &enter);
    EXPECT_EQ(button->CurrentBackground(), hover);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button.get(), &leave);
    EXPECT_EQ(button->CurrentBackground(), QStringLiteral("Transparent"));
}

// Checks three ways to place an icon: centred in a row of given width, inline with text, and
// docked in the search field. The parts no parent has laid out yet are read from their stored
// placement.
TEST(IconPlacements, CentredInlineAndMagnifier)
{
    OverlayContext ctx;
    std::unique_ptr<QWidget> row(ViewBlocks::CenteredIcon(QStringLiteral("📞"), 34, QString(), 420, ctx.zoom));
    EXPECT_EQ(row->size(), QSize(420, 34));
    row->layout()->setGeometry(row->rect());
    const QList<QWidget *> icons = row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(icons.size(), 1);
    // The icon is centred by the layout: (420 - 34) / 2 puts it at x = 193. That holds once the
    // layout has been given the row's rectangle by hand.
    EXPECT_EQ(icons.first()->geometry(), QRect((420 - 34) / 2, 0, 34, 34));

    std::unique_ptr<QWidget> inlined(
        ViewBlocks::InlineIcon(QStringLiteral("🔒"), 12, QStringLiteral("#8E8E93"), ctx.zoom));
    EXPECT_EQ(PlacementOf(inlined.get()).Margin, QMarginsF(5, 2, 5, 0));
    EXPECT_EQ(inlined->size(), QSize(12, 12));

    std::unique_ptr<QWidget> magnifier(ViewBlocks::SearchFieldIcon(ctx.zoom));
    auto *vector = qobject_cast<Quelvan::Controls::Rendering::VectorIcon *>(magnifier.get());
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->IconSize(), 15.0);
    EXPECT_EQ(vector->Stroke(), QStringLiteral("#8E8E93"));
    EXPECT_EQ(PlacementOf(magnifier.get()).Dock, DockSide::Left);
    EXPECT_EQ(PlacementOf(magnifier.get()).Margin, QMarginsF(11, 9, 4, 0));
}

// The layer is made without a parent and then handed to the host, which owns it from there. Its
// flag drives the collapsed state, and a press on the named backdrop must run the close callback
// exactly once.
TEST(MenuBlocks, TheLayerShowsWithItsFlagAndItsBackdropClosesOncePerPress)
{
    OverlayContext ctx;
    int closes = 0;
    QWidget host;
    QWidget *layer = ViewBlocks::MenuLayer(
        QStringLiteral("menu"), 50, QStringLiteral("IsOpen"), QStringLiteral("menuBackdrop"),
        QStringLiteral("#14000000"), [&] { ++closes; }, &ctx, ctx.zoom);
    layer->setParent(&host);
    EXPECT_EQ(layer->objectName(), QStringLiteral("menu"));
    EXPECT_TRUE(IsCollapsed(layer));
    ctx.setIsOpen(true);
    EXPECT_FALSE(IsCollapsed(layer));
    auto *backdrop = layer->findChild<BorderBox *>(QStringLiteral("menuBackdrop"));
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->Background(), QStringLiteral("#14000000"));
    EXPECT_FALSE(backdrop->DrawsBorder());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), backdrop->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(backdrop, &press);
    EXPECT_EQ(closes, 1);
}

// The colours passed to MenuCard hold until the context supplies theme colours, which then replace
// them.
TEST(MenuBlocks, TheCardsLineFollowsTheThemeAndAFrameShowsItsRowWithTheFlag)
{
    OverlayContext ctx;
    std::unique_ptr<BorderBox> card(ViewBlocks::MenuCard(QStringLiteral("card"), QStringLiteral("#F7F7F7"),
                                                         QStringLiteral("#E5E5E5"), QStringLiteral("12"),
                                                         QStringLiteral("6,6,6,6"), &ctx, ctx.zoom));
    EXPECT_EQ(card->Background(), QStringLiteral("#F7F7F7"));
    EXPECT_EQ(card->BorderStroke(), QStringLiteral("1"));
    EXPECT_EQ(card->CornerRadius(), QStringLiteral("12"));
    EXPECT_EQ(card->Padding(), QStringLiteral("6,6,6,6"));
    ctx.setThemeMenu(QStringLiteral("#222222"));
    ctx.setThemeBorder(QStringLiteral("#333333"));
    EXPECT_EQ(card->Background(), QStringLiteral("#222222"));
    EXPECT_EQ(card->BorderFill(), QStringLiteral("#333333"));

    QWidget *rows = StackPanel(Qt::Vertical);
    card->SetChild(rows);
    auto *row = new QWidget;
    QWidget *frame = ViewBlocks::ShownWhile(rows, QStringLiteral("frame"), row, QStringLiteral("Flag"), &ctx, ctx.zoom);
    EXPECT_EQ(frame->parentWidget(), rows);
    // The frame wraps the row: the frame sits in the panel and the row is the frame's child. The
    // cast is unchecked, so ShownWhile must keep returning a BorderBox.
    EXPECT_EQ(static_cast<BorderBox *>(frame)->Child(), row);
    EXPECT_TRUE(IsCollapsed(frame));
    ctx.setFlag(QVariant(true));
    EXPECT_FALSE(IsCollapsed(frame));
}

namespace {

// Stands in for a container with its own press handling. The override leaves the event accepted,
// so a press that climbs this far is counted once and goes no further.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

TEST(LeftPressFilter, ATakenPressStopsAtTheElementAndAnUntakenOneReachesItsContainer)
{
    struct Case {
        const char *name;
        Qt::MouseButton button;
        bool acts;
        int runs;
        int reachesContainer;
    };
    // The last two columns are callback runs and presses seen by the container. A left press that
    // the callback declines still runs it once and then climbs; a right press must skip the
    // callback even though it would have acted.
    const Case cases[] = {
        {"a left press it acts on", Qt::LeftButton, true, 1, 0},
        {"a left press it does not act on", Qt::LeftButton, false, 1, 1},
        {"a right press", Qt::RightButton, true, 0, 1},
    };
    for (const Case &c : cases) {
        PressCounter container;
        auto *element = new QWidget(&container);
        int runs = 0;
        new LeftPress(element, [&] {
            ++runs;
            return c.acts;
        });
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), element->mapToGlobal(QPointF(2, 2)), c.button,
                          c.button, Qt::NoModifier);
        // Arrives ignored, as a press another filter passed on may.
        press.ignore();
        // QApplication passes a mouse press up the parent chain until a widget has handled and
        // accepted it. As this one starts ignored, a filter that takes it must also accept it;
        // returning true alone would let the container see it.
        QApplication::sendEvent(element, &press);
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(container.presses, c.reachesContainer) << c.name;
    }
}
