// The overlay descriptions and what OverlayShell builds of them: the element tree, z order,
// visibility, the backdrop's press, the card frame, the title's margins; and the rounded fill.

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/RoundedFill.h"

#include "tests/client/ui/overlays/OverlayTestContext.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Overlays;
using Quelvan::Controls::OverlayId;
using Quelvan::Testing::OverlayContext;

namespace {

// Qt keeps siblings in stacking order and raise() moves a widget to the end, so this list reads
// from bottom to top. The layer checks below rest on that order. Grandchildren are left out, so a
// count of 2 means two elements directly under the parent.
QList<QWidget *> childWidgets(const QWidget *parent)
{
    return parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

// Sends a left-button event straight to the widget, with no shown window or hit testing involved,
// and the handler has run by the time this returns. The held buttons differ by type: the left one
// is still down during a press and already up on the release.
void press(QWidget *widget, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A shape with no backdrop, card, title or content, so that a test adds just the part it checks.
// IsOpen has to be a property of OverlayContext, because Build throws on a name it cannot find.
OverlayShape base()
{
    return OverlayShape{.Id = OverlayId::ExpirePicker, .VisibleProperty = QStringLiteral("IsOpen"), .ZIndex = 55};
}

} // namespace

// The record nests optional records, so equality and hash have to reach into them. The copies of
// one const value each get a single nested field changed.
TEST(OverlayShapeRecord, ComparesHashesCopiesAndPrintsEveryField)
{
    const OverlayShape a{.Id = OverlayId::ShortcutGuide,
                        .VisibleProperty = QStringLiteral("IsShortcutGuideOpen"),
                        .ZIndex = 80,
                        .Backdrop = BackdropShape{.Color = QStringLiteral("#66000000")},
                        .Card = CardShape{.Width = Length::Px(480), .MarginTop = 12.0f},
                        .Title = TitleShape{.Text = QStringLiteral("快捷键"), .SubtitleText = QStringLiteral("s")}};
    OverlayShape b = a;
    EXPECT_EQ(a, b);
    // Equal records have to hash alike, or a lookup by an equal key could miss.
    EXPECT_EQ(qHash(a), qHash(b));

    // Copy with a change, a nested one included.
    b.Card->Width = Length::Px(481);
    EXPECT_NE(a, b);
    // b differs from a by one pixel of card width, 481 against 480, so a different hash shows that
    // the nested card takes part in it.
    EXPECT_NE(qHash(a), qHash(b));
    // A fresh copy of a, not of b, keeps the width change out, so the inequality can come from the
    // subtitle size alone.
    OverlayShape c = a;
    c.Title->SubtitleFontSize = 14.0f;
    EXPECT_NE(a, c);
    OverlayShape d = a;
    d.Backdrop->ClickCloses = false;
    EXPECT_NE(a, d);

    // Unpacked in field order.
    const auto &[id, visible, z, backdrop, card, title, content] = a;
    // The binding has to name as many parts as the record has fields, so a field added to
    // OverlayShape stops this test from compiling until it is named here too.
    EXPECT_EQ(id, OverlayId::ShortcutGuide);
    EXPECT_EQ(visible, QStringLiteral("IsShortcutGuideOpen"));
    EXPECT_EQ(z, 80);
    EXPECT_EQ(backdrop->Color, QStringLiteral("#66000000"));
    EXPECT_EQ(card->MarginTop, 12.0f);
    EXPECT_EQ(title->Text, QStringLiteral("快捷键"));
    // Content was left out of a. Unset, it compares equal to null, and ToString prints it as none,
    // like an empty optional.
    EXPECT_EQ(content, nullptr);

    // Defaults of the records.
    const CardShape defaults;
    EXPECT_EQ(defaults.Background, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(defaults.BorderStroke, QStringLiteral("1"));
    EXPECT_EQ(defaults.Padding, QStringLiteral("16"));
    EXPECT_EQ(defaults.Kind, CardFrame::Border);
    EXPECT_TRUE(BackdropShape{}.ClickCloses);
    const TitleShape title18;
    EXPECT_EQ(title18.FontSize, 18.0f);
    EXPECT_EQ(title18.MarginBottom, 8.0f);
    EXPECT_EQ(title18.SubtitleForeground, QStringLiteral("#5E5E5E"));

    const QString printed = a.ToString();
    // Checked from the first character down to MarginTop: pixel lengths print without a unit,
    // 12.0f as 12, booleans as words and unset optionals as none.
    EXPECT_TRUE(printed.startsWith(QStringLiteral("OverlayShape { Id = ShortcutGuide, VisibleProperty = "
                                                  "IsShortcutGuideOpen, ZIndex = 80, Backdrop = BackdropShape { "
                                                  "Color = #66000000, ClickCloses = true }, Card = CardShape { "
                                                  "Width = 480, WidthBinding = none, Height = none, MarginTop = 12")))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Title = TitleShape { Text = 快捷键, FontSize = 18")));
    EXPECT_TRUE(printed.endsWith(QStringLiteral("TextAlignment = none }, Content = none }"))) << printed.toStdString();
}

// The look fields set on the input differ from the dialog's own, such as radius 4 against 16 or
// Kind None against Border, so one that leaked through DialogCard would fail the comparison.
TEST(OverlayShapeRecord, DialogCardKeepsOnlyTheSizesOfWhatItIsGiven)
{
    // Look fields set on the given card are the dialog look's own afterwards.
    const CardShape sized{.Width = Length::Px(360),
                         .WidthBinding = QStringLiteral("CardWidth"),
                         .Height = Length::Px(200),
                         .MarginTop = 1.0f,
                         .MarginRight = 2.0f,
                         .MarginBottom = 3.0f,
                         .MarginLeft = 4.0f,
                         .CornerRadius = QStringLiteral("4"),
                         .Background = QStringLiteral("#000000"),
                         .BorderStroke = QStringLiteral("3"),
                         .Kind = CardFrame::None,
                         .ClipToBounds = true};
    // The part of the result that comes from the caller: width, width binding, height and the four
    // margins. The other fields start at the record's defaults until the loop lays the dialog look
    // over them.
    const CardShape sizesOnly{.Width = sized.Width,
                             .WidthBinding = sized.WidthBinding,
                             .Height = sized.Height,
                             .MarginTop = sized.MarginTop,
                             .MarginRight = sized.MarginRight,
                             .MarginBottom = sized.MarginBottom,
                             .MarginLeft = sized.MarginLeft};
    // A case without a padding expects the standard 20,16,20,16, while a given padding replaces
    // it.
    struct Case {
        CardColours colours;
        QString padding;
        QString backgroundTheme, borderTheme, expectedPadding;
    };
    const Case cases[] = {
        {CardColours::Fixed, {}, {}, {}, QStringLiteral("20,16,20,16")},
        {CardColours::Theme,
         {},
         QStringLiteral("ThemeOverlay"),
         QStringLiteral("ThemeBorder"),
         QStringLiteral("20,16,20,16")},
        {CardColours::Theme, QStringLiteral("24,20,24,20"), QStringLiteral("ThemeOverlay"),
         QStringLiteral("ThemeBorder"), QStringLiteral("24,20,24,20")},
    };
    for (const Case &c : cases) {
        CardShape expected = sizesOnly;
        expected.CornerRadius = QStringLiteral("16");
        // The literal colours are expected for both colour kinds. Under CardColours::Theme the
        // theme names come in addition to them, not in their place.
        expected.Background = QStringLiteral("#FFFFFF");
        expected.BackgroundTheme = c.backgroundTheme;
        expected.BorderFill = QStringLiteral("#E5E5E5");
        expected.BorderFillTheme = c.borderTheme;
        expected.BorderStroke = QStringLiteral("1");
        expected.Padding = c.expectedPadding;
        expected.Kind = CardFrame::Border;
        expected.ClipToBounds = false;
        const CardShape card = DialogCard(sized, c.colours, c.padding);
        EXPECT_EQ(card, expected) << card.ToString().toStdString();
    }
}

// A card without a backdrop becomes the root itself; otherwise a panel stacks whatever parts the
// shape has. The blocks are scoped, so one tree is destroyed before the next is built over the
// same context.
TEST(OverlayShellBuild, TreeForEachKindOfShape)
{
    OverlayContext ctx;
    // Counts runs of close across all the blocks. Nothing here sends a press, so building a tree
    // and toggling its visibility must leave it at 0.
    int closes = 0;
    const auto close = [&closes] { ++closes; };

    // A card without a backdrop is the layer itself, with the z order and the visibility.
    {
        auto *body = new QWidget;
        OverlayShape shape = base();
        shape.Card = CardShape{.Width = Length::Px(300), .Height = Length::Px(200)};
        shape.Content = body;
        QWidget host;
        QWidget *root = OverlayShell::Build(&shape, close, &ctx, ctx.zoom);
        // Build leaves the root for its caller to own. Here the host takes it over and deletes it
        // at the end of the block; the later blocks hold it in a unique_ptr.
        root->setParent(&host);
        auto *card = qobject_cast<BorderBox *>(root);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(PlacementOf(card).ZIndex, 55);
        EXPECT_EQ(card->Child(), body);
        EXPECT_EQ(PlacementOf(card).Width, Length::Px(300));
        // Nothing has set IsOpen yet, so the card starts collapsed. The changes that follow must
        // reach the widget already built, without another Build.
        EXPECT_TRUE(IsCollapsed(card));
        ctx.setIsOpen(true);
        EXPECT_FALSE(IsCollapsed(card));
        ctx.setIsOpen(false);
        EXPECT_TRUE(IsCollapsed(card));
    }
    // Nothing at all: an empty full-size panel.
    {
        const OverlayShape shape = base();
        std::unique_ptr<QWidget> root(OverlayShell::Build(&shape, close, &ctx, ctx.zoom));
        // With no card to stand as the root, Build returns a plain widget laid out by a
        // LayerStack, which carries the z order and the full size even when it holds nothing.
        EXPECT_NE(qobject_cast<LayerStack *>(root->layout()), nullptr);
        EXPECT_EQ(root->layout()->count(), 0);
        EXPECT_TRUE(childWidgets(root.get()).isEmpty());
        EXPECT_EQ(PlacementOf(root.get()).Width, Length::Percent(100));
        EXPECT_EQ(PlacementOf(root.get()).Height, Length::Percent(100));
        EXPECT_EQ(PlacementOf(root.get()).ZIndex, 55);
    }
    // A title alone stands as the title element, no dock panel around it.
    {
        OverlayShape shape = base();
        shape.Title = TitleShape{.Text = QStringLiteral("标题")};
        std::unique_ptr<QWidget> root(OverlayShell::Build(&shape, close, &ctx, ctx.zoom));
        const QList<QWidget *> children = childWidgets(root.get());
        // Stops the test on a wrong count, since first() needs a list that is not empty.
        ASSERT_EQ(children.size(), 1);
        auto *text = qobject_cast<TextBlock *>(children.first());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QStringLiteral("标题"));
        EXPECT_FALSE(IsDockPanel(children.first()));
    }
    // A body alone is placed as it is.
    {
        auto *body = new QWidget;
        OverlayShape shape = base();
        shape.Content = body;
        std::unique_ptr<QWidget> root(OverlayShell::Build(&shape, close, &ctx, ctx.zoom));
        // Comparing the lists checks count and identity at once: the pointer given as Content sits
        // directly under the root, with no wrapper around it.
        EXPECT_EQ(childWidgets(root.get()), QList<QWidget *>({body}));
    }
    // Backdrop, then card (drawn on top); the card holds a dock of title and body.
    {
        auto *body = new QWidget;
        OverlayShape shape = base();
        shape.Backdrop = BackdropShape{.Color = QStringLiteral("#66000000")};
        shape.Card = CardShape{};
        shape.Title = TitleShape{.Text = QStringLiteral("T")};
        shape.Content = body;
        std::unique_ptr<QWidget> root(OverlayShell::Build(&shape, close, &ctx, ctx.zoom));
        const QList<QWidget *> children = childWidgets(root.get());
        // Index 0 lies beneath index 1. The other way round the backdrop would cover the card and
        // take its presses.
        ASSERT_EQ(children.size(), 2);
        auto *backdrop = qobject_cast<BorderBox *>(children[0]);
        auto *card = qobject_cast<BorderBox *>(children[1]);
        ASSERT_TRUE(backdrop && card);
        EXPECT_EQ(backdrop->Background(), QStringLiteral("#66000000"));
        EXPECT_EQ(backdrop->BorderStroke(), QStringLiteral("0"));
        ASSERT_TRUE(IsDockPanel(card->Child()));
        const QList<QWidget *> docked = childWidgets(card->Child());
        ASSERT_EQ(docked.size(), 2);
        EXPECT_NE(qobject_cast<TextBlock *>(docked[0]), nullptr);
        EXPECT_EQ(PlacementOf(docked[0]).Dock, DockSide::Top);
        EXPECT_EQ(docked[1], body);
    }
    EXPECT_EQ(closes, 0) << "only the backdrop runs close";
}

TEST(OverlayShellBuild, MissingArgumentsAndUnknownNamesAreErrors)
{
    OverlayContext ctx;
    const OverlayShape shape = base();
    // Turns a call into its error text. The words "no error" match none of the checks below, so a
    // Build that returns normally fails them. An exception of another type passes through and
    // fails the test in the framework.
    const auto message = [&](auto call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument &e) {
            return e.what();
        }
        return "no error";
    };
    // rfind from position 0 can match at the start alone, so a result of 0 means that the message
    // begins with the argument's name.
    EXPECT_EQ(message([&] {
                  OverlayShell::Build(
                      nullptr, [] {}, &ctx, ctx.zoom);
              }).rfind("shape", 0),
              0u);
    EXPECT_EQ(message([&] { OverlayShell::Build(&shape, {}, &ctx, ctx.zoom); }).rfind("close", 0), 0u);
    OverlayShape unknown = base();
    // The name is resolved during Build, not at the first change of visibility, so a misspelt
    // property shows up at once and is named in the message.
    unknown.VisibleProperty = QStringLiteral("IsNoSuchFlag");
    EXPECT_NE(message([&] {
                  OverlayShell::Build(
                      &unknown, [] {}, &ctx, ctx.zoom);
              }).find("IsNoSuchFlag"),
              std::string::npos);
}

TEST(OverlayShellBuild, LayersAreRaisedInZOrder)
{
    OverlayContext ctx;
    QWidget host;
    auto *layers = new LayerStack(&host);
    QList<QWidget *> built;
    // Neither the order of insertion nor its reverse, 60, 95, 40, 80, would pass as the sorted
    // order.
    for (const int z : {80, 40, 95, 60}) {
        OverlayShape shape = base();
        shape.ZIndex = z;
        QWidget *layer = OverlayShell::Build(
            &shape, [] {}, &ctx, ctx.zoom);
        layer->setObjectName(QString::number(z));
        layers->addWidget(layer);
    }
    QStringList order;
    // No events are processed between adding and reading, so the LayerStack must have put the
    // widgets in order by the time addWidget returns.
    for (QWidget *w : childWidgets(&host))
        order << w->objectName();
    EXPECT_EQ(order,
              QStringList({QStringLiteral("40"), QStringLiteral("60"), QStringLiteral("80"), QStringLiteral("95")}));
}

TEST(OverlayBackdrop, PressClosesOncePerPressAndOnlyWhenAsked)
{
    OverlayContext ctx;
    int closes = 0;
    // A backdrop can be built on its own, with a close callback and the zoom but no data context.
    // The callback captures the counter by reference, so the counter is declared first and
    // outlives the box.
    std::unique_ptr<BorderBox> closing(OverlayShell::BuildBackdrop(
        BackdropShape{.Color = QStringLiteral("#66000000")}, [&] { ++closes; }, ctx.zoom));
    press(closing.get(), QEvent::MouseButtonPress);
    EXPECT_EQ(closes, 1) << "the press closes";
    // A handler that waited for the full click would count here. The checks fix the moment: 1
    // after the press, still 1 after the release, 2 after the next press.
    press(closing.get(), QEvent::MouseButtonRelease);
    EXPECT_EQ(closes, 1) << "the release does nothing more";
    press(closing.get(), QEvent::MouseButtonPress);
    EXPECT_EQ(closes, 2);

    // With ClickCloses false the callback is still passed in, but neither the press nor the
    // release may run it.
    int kept = 0;
    std::unique_ptr<BorderBox> blocking(OverlayShell::BuildBackdrop(
        BackdropShape{.Color = QStringLiteral("#01000000"), .ClickCloses = false}, [&] { ++kept; }, ctx.zoom));
    press(blocking.get(), QEvent::MouseButtonPress);
    press(blocking.get(), QEvent::MouseButtonRelease);
    EXPECT_EQ(kept, 0);
}

TEST(OverlayCard, FrameKindNoneDrawsNoBorder)
{
    OverlayContext ctx;
    // The theme's border colour is the same red as the literal BorderFill, so the expected pixel
    // does not depend on which of the two sources wins.
    ctx.setThemeBorder(QStringLiteral("#FF0000"));
    const auto build = [&](CardFrame kind) {
        auto card = std::make_unique<BorderBox>(ctx.zoom);
        OverlayShell::ApplyCard(card.get(),
                                CardShape{.Background = QStringLiteral("#FFFFFF"),
                                         .BorderFill = QStringLiteral("#FF0000"),
                                         .BorderFillTheme = QStringLiteral("ThemeBorder"),
                                         .BorderStroke = QStringLiteral("2"),
                                         .Kind = kind},
                                &ctx, ctx.zoom);
        // The card is in no layout, so it gets its size by hand. grab() then draws it without it
        // being shown.
        card->resize(60, 40);
        return card;
    };
    const auto framed = build(CardFrame::Border);
    EXPECT_TRUE(framed->DrawsBorder());
    // Row 0 lies within the stroke of 2, and half the width keeps the sample away from the
    // corners.
    EXPECT_EQ(framed->grab().toImage().pixelColor(30, 0), QColor(0xFF, 0, 0));

    const auto plain = build(CardFrame::None);
    // Kind None overrides the stroke of 2 given in the shape.
    EXPECT_EQ(plain->BorderStroke(), QStringLiteral("0"));
    EXPECT_FALSE(plain->DrawsBorder());
    const QImage drawn = plain->grab().toImage();
    // The middles of the four sides of a 60 by 40 card, whose last column is 59 and last row 39.
    // White there means that the fill reaches the edge with no red line left.
    for (const QPoint p : {QPoint(30, 0), QPoint(0, 20), QPoint(59, 20), QPoint(30, 39)})
        EXPECT_EQ(drawn.pixelColor(p), QColor(0xFF, 0xFF, 0xFF)) << p.x() << "," << p.y();
}

TEST(OverlayCard, MarginsPinAndBindingsFollow)
{
    OverlayContext ctx;
    // Set before ApplyCard, so the binding has 320 to start from. The later change to 400 checks
    // that it goes on following.
    ctx.setCardWidth(320);
    QWidget host;
    auto *layers = new LayerStack(&host);
    auto card = new BorderBox(ctx.zoom);
    // A top and a right margin, with none on the left or bottom, pin the card to the top right
    // corner.
    OverlayShell::ApplyCard(card,
                            CardShape{.WidthBinding = QStringLiteral("CardWidth"),
                                     .Height = Length::Px(100),
                                     .MarginTop = 50.0f,
                                     .MarginRight = 20.0f,
                                     .BackgroundTheme = QStringLiteral("ThemeOverlay")},
                            &ctx, ctx.zoom);
    layers->addWidget(card);
    host.resize(1000, 700);
    // The host is never shown, so the layout is run by hand, here and after the later changes. The
    // card's left edge comes to 1000 - 20 - 320 = 660.
    layers->setGeometry(host.rect());
    EXPECT_EQ(card->geometry(), QRect(1000 - 20 - 320, 50, 320, 100));
    ctx.setCardWidth(400);
    ctx.setThemeOverlay(QStringLiteral("#202020"));
    layers->setGeometry(host.rect());
    // The right edge stays at 980 and the wider card grows to the left, from 660 to 580.
    EXPECT_EQ(card->geometry(), QRect(1000 - 20 - 400, 50, 400, 100));
    EXPECT_EQ(card->Background(), QStringLiteral("#202020"));

    // Every length follows the view's zoom.
    ctx.zoom.SetZoomPercent(150);
    layers->setGeometry(host.rect());
    // At 150 percent the margin 20 becomes 30, the width 400 becomes 600 and the left edge 370.
    // The host's own 1000 does not scale.
    EXPECT_EQ(card->geometry(), QRect(1000 - 30 - 600, 75, 600, 150));
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(24, 24, 24, 24)) << "the padding 16";
}

TEST(OverlayTitle, SubtitleMarginsAndSizes)
{
    OverlayContext ctx;
    // Returns the built panel together with its second line. The subtitle is a child of the panel,
    // so the caller has to keep the owner for as long as it uses the pointer.
    const auto subtitleOf = [&](const TitleShape &shape) {
        QWidget *built = OverlayShell::BuildTitle(&shape, &ctx, ctx.zoom);
        EXPECT_TRUE(IsStackPanel(built));
        const QList<QWidget *> lines = childWidgets(built);
        // EXPECT rather than ASSERT, because a fatal gtest check cannot stand in a function that
        // returns a value. For a short list value(1) gives null, and the ASSERT_NE in the caller
        // then stops the test.
        EXPECT_EQ(lines.size(), 2);
        return std::pair{std::unique_ptr<QWidget>(built), qobject_cast<TextBlock *>(lines.value(1))};
    };
    {
        const auto [owner, subtitle] = subtitleOf(TitleShape{
            .Text = QStringLiteral("T"), .MarginBottom = std::nullopt, .SubtitleText = QStringLiteral("sub")});
        ASSERT_NE(subtitle, nullptr);
        // Neither the title's margin nor the subtitle's own is set, so the fallback of 8 applies.
        EXPECT_EQ(PlacementOf(subtitle).Margin.bottom(), 8.0);
        EXPECT_EQ(subtitle->FontSize(), 14.0f);
        EXPECT_EQ(subtitle->font().pixelSize(), 14);
        EXPECT_EQ(subtitle->text(), QStringLiteral("sub"));
    }
    {
        const auto [owner, subtitle] = subtitleOf(
            TitleShape{.Text = QStringLiteral("T"), .MarginBottom = 4.0f, .SubtitleText = QStringLiteral("sub")});
        // Without a margin of its own the subtitle takes the title's.
        EXPECT_EQ(PlacementOf(subtitle).Margin.bottom(), 4.0);
    }
    {
        const auto [owner, subtitle] = subtitleOf(TitleShape{.Text = QStringLiteral("T"),
                                                            .MarginBottom = 4.0f,
                                                            .SubtitleBinding = QStringLiteral("Subtitle"),
                                                            .SubtitleMarginBottom = 12.0f,
                                                            .SubtitleFontSize = 12.0f});
        // The subtitle's own margin of 12 wins over the title's 4.
        EXPECT_EQ(PlacementOf(subtitle).Margin.bottom(), 12.0);
        EXPECT_EQ(subtitle->FontSize(), 12.0f);
        // A binding without a SubtitleText is enough to create the second line, whose text then
        // follows the property.
        ctx.setSubtitle(QStringLiteral("bound"));
        EXPECT_EQ(subtitle->text(), QStringLiteral("bound"));
    }
    // Without a subtitle the title line is the result; its colour follows ThemeText.
    const TitleShape plain{.Text = QStringLiteral("T")};
    std::unique_ptr<QWidget> title(OverlayShell::BuildTitle(&plain, &ctx, ctx.zoom));
    auto *line = qobject_cast<TextBlock *>(title.get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(PlacementOf(line).Margin.bottom(), 8.0);
    ctx.setThemeText(QStringLiteral("#EEEEEE"));
    EXPECT_EQ(line->Foreground(), QStringLiteral("#EEEEEE"));
    // A null shape gives a null result here, unlike Build, which throws for one.
    EXPECT_EQ(OverlayShell::BuildTitle(nullptr, &ctx, ctx.zoom), nullptr);
}

TEST(RoundedFillBrush, PictureSizeAndScaleBack)
{
    const RoundedFill fill(QStringLiteral("#FF3B45FD"), 8);

    // A rectangle of no width has no pixels to draw a picture into, so the brush is a transparent
    // solid one instead of a texture.
    const QBrush empty = fill.CreateBrush(QRectF(0, 0, 0, 10), 1.25f);
    EXPECT_EQ(empty.style(), Qt::SolidPattern);
    EXPECT_EQ(empty.color(), QColor(0, 0, 0, 0));
    EXPECT_EQ(empty.color().alpha(), 0);

    const QBrush scaled = fill.CreateBrush(QRectF(10, 20, 100, 40), 1.25f);
    ASSERT_EQ(scaled.style(), Qt::TexturePattern);
    // The picture is made at the scaled size, 100 x 1.25 by 40 x 1.25, so the transform has to
    // shrink it by 1 / 1.25 = 0.8 to fit the rectangle again.
    EXPECT_EQ(scaled.textureImage().size(), QSize(125, 50));
    EXPECT_NEAR(scaled.transform().m11(), 1 / 1.25, 1e-6);
    EXPECT_NEAR(scaled.transform().m22(), 1 / 1.25, 1e-6);
    // (125, 50) times 0.8 is (100, 40), and the corner (10, 20) added gives (110, 60). Moving
    // before scaling would shrink the offset too and give (108, 56).
    EXPECT_EQ(scaled.transform().map(QPointF(125, 50)), QPointF(110, 60)) << "scaled back, then moved to the corner";
    EXPECT_EQ(scaled.textureImage().pixelColor(62, 25), QColor(0x3B, 0x45, 0xFD));
    EXPECT_EQ(scaled.textureImage().pixelColor(0, 0).alpha(), 0) << "the corner is rounded off";

    const QBrush near = fill.CreateBrush(QRectF(0, 0, 100, 40), 1.0005f);
    // 100.05 and 40.02 are rounded up to 101 and 41. A scale this close to 1 counts as 1 for the
    // transform, which stays at exactly 1.0.
    EXPECT_EQ(near.textureImage().size(), QSize(101, 41));
    EXPECT_EQ(near.transform().m11(), 1.0);
    EXPECT_EQ(near.transform().m22(), 1.0);
}
