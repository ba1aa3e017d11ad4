// The settings row builders: margins, paddings, shapes and the bindings they set up.

#include "client/ui/settings/SettingsRows.h"

#include "client/ui/rendering/AppTheme.h"

#include "tests/client/ui/overlays/OverlayTestContext.h"

#include <QCheckBox>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Overlays;
using Quelvan::Controls::Rendering::AppTheme;
using Quelvan::Controls::Settings::SettingsRows;
using Quelvan::Testing::OverlayContext;

namespace {

// Direct children only, so counts and indexes are not disturbed by widgets nested deeper.
QList<QWidget *> childWidgets(const QWidget *parent)
{
    return parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

// The element a row holds on its right.
QWidget *trailingOf(QWidget *row)
{
    // Null if the row has no such holder, and also if the holder is empty, since value(0) then
    // returns a null pointer.
    auto *right = row->findChild<QWidget *>(QStringLiteral("trailing"), Qt::FindDirectChildrenOnly);
    return right ? childWidgets(right).value(0) : nullptr;
}

} // namespace

// The row sets the left margin of its trailing element to 16 in both cases. The top margin depends
// on the kind: a pill is moved down to 2, while a stack keeps the 7 it came with.
TEST(SettingsRowBuilder, TrailingElementMovesDownUnlessItIsAStack)
{
    OverlayContext ctx;
    // The builders bind to properties of ctx by name. It is declared first and so outlives the
    // widgets built from it below.
    const SettingsRows rows(&ctx, ctx.zoom);

    auto *pill = rows.SettingsPill(QStringLiteral("编辑"), [] {});
    std::unique_ptr<QWidget> row(rows.SettingsRow(QStringLiteral("用户名"), QString(), pill, 6));
    EXPECT_EQ(trailingOf(row.get()), pill);
    EXPECT_EQ(PlacementOf(pill).Margin, QMarginsF(16, 2, 0, 0));
    // The last argument of SettingsRow, 6, comes out as the row's own top margin.
    EXPECT_EQ(PlacementOf(row.get()).Margin.top(), 6.0);
    EXPECT_TRUE(IsDockPanel(row.get()));

    QWidget *stack = StackPanel(Qt::Vertical);
    SetMargin(stack, ctx.zoom, 0, 7, 0, 0);
    std::unique_ptr<QWidget> stacked(rows.SettingsRow(QStringLiteral("t"), QStringLiteral("d"), stack));
    EXPECT_EQ(PlacementOf(stack).Margin, QMarginsF(16, 7, 0, 0)) << "a stack keeps its top margin";

    // The hint is there even without a description, empty.
    const QList<TextBlock *> texts = row->findChildren<TextBlock *>();
    // The search goes through all the row's descendants, so the exact comparison also shows that
    // the pill's caption is not a TextBlock.
    QStringList shown;
    for (TextBlock *t : texts)
        shown << t->text();
    EXPECT_EQ(shown, QStringList({QStringLiteral("用户名"), QString()}));
}

// Title and value are both "ABC", so their first inked lines belong to the same letter shapes and
// can be compared. The row is rendered into an image and the two starts are measured there,
// because the position that matters is that of the drawn text and not of the widgets around it.
TEST(SettingsRowBuilder, AValueStandsOnTheTitleLine)
{
    OverlayContext ctx;
    const SettingsRows rows(&ctx, ctx.zoom);
    ctx.setName(QStringLiteral("ABC"));
    QWidget host;
    auto *stack = new StackLayout(Qt::Vertical, &host);
    QWidget *row = rows.SettingsValueRow(QStringLiteral("ABC"), QStringLiteral("Name"));
    stack->addWidget(row);
    host.resize(560, 80);
    // The host is never shown, so the layouts are run by hand: first the stack, which sizes the
    // row, then those inside the row. Without this the texts would be drawn at sizes not yet
    // worked out.
    stack->activate();
    stack->setGeometry(host.rect());
    for (QLayout *l : row->findChildren<QLayout *>())
        l->activate();
    for (QWidget *w : row->findChildren<QWidget *>())
        if (w->layout())
            w->layout()->setGeometry(w->rect());

    QImage drawn(host.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    // DrawChildren alone leaves out the host's own background, so the white fill stays and dark
    // pixels can only come from the row.
    host.render(&drawn, {}, {}, QWidget::DrawChildren);
    // The first inked line of a column range: where its text starts.
    const auto inkTop = [&](int from, int to) {
        // Goes down line by line over the columns from `from` up to but not including `to`. Only
        // grey values below 160 count, so faint smoothing at the edges of letters is not taken for
        // the start.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = from; x < to; ++x)
                if (qGray(drawn.pixel(x, y)) < 160)
                    return y;
        // No ink at all; the assertions on title and value stop the test in that case.
        return -1;
    };
    // The title is looked for in the left 200 columns and the value in the last 160 of the 560, so
    // neither can be mistaken for the other.
    const int title = inkTop(0, 200);
    const int value = inkTop(400, 560);
    ASSERT_GE(title, 0);
    ASSERT_GE(value, 0);
    EXPECT_NEAR(value, title + 2, 1) << "the value starts 2 below the title, not centred on the row";
}

TEST(SettingsPillBuilder, PaddingContentAndColours)
{
    OverlayContext ctx;
    const SettingsRows rows(&ctx, ctx.zoom);
    int clicks = 0;

    // A pill given a width has no padding and takes exactly that width; the one without a width
    // further down gets 14 on each side instead. The true passed here goes with the blue fill and
    // white text.
    std::unique_ptr<ContentButton> sized(rows.SettingsPill(
        QStringLiteral("保存"), [&] { ++clicks; }, true, 8, 96.0f));
    EXPECT_EQ(sized->Padding(), QStringLiteral("0"));
    EXPECT_EQ(sized->layout()->contentsMargins(), QMargins());
    EXPECT_EQ(sized->width(), 96);
    EXPECT_EQ(sized->height(), 30);
    EXPECT_EQ(sized->CurrentBackground(), QStringLiteral("#3B45FD"));
    EXPECT_EQ(sized->Foreground(), QStringLiteral("#FFFFFF"));
    sized->click();
    EXPECT_EQ(clicks, 1);

    std::unique_ptr<ContentButton> plain(rows.SettingsPill(QStringLiteral("编辑"), [] {}));
    EXPECT_EQ(plain->Padding(), QStringLiteral("14,0,14,0"));
    EXPECT_EQ(plain->layout()->contentsMargins(), QMargins(14, 0, 14, 0));
    EXPECT_EQ(plain->CornerRadius(), QStringLiteral("15"));
    // Kept to compare after the theme text changes: the text colour is bound to the context, while
    // the fill is the one the pill was built with.
    const QString builtFill = plain->CurrentBackground();
    EXPECT_EQ(builtFill, AppTheme::RowSelected());
    ctx.setThemeText(QStringLiteral("#F0F0F0"));
    EXPECT_EQ(plain->Foreground(), QStringLiteral("#F0F0F0")) << "the text follows the theme";
    EXPECT_EQ(plain->CurrentBackground(), builtFill) << "the fill stays";

    // No text, a content property: only the bound value shows.
    ctx.setName(QStringLiteral("@alice.01"));
    std::unique_ptr<ContentButton> bound(rows.SettingsPill(
        QString(), [] {}, false, 0, std::nullopt, QString(), QStringLiteral("Name")));
    // The value is there as soon as the pill is built, without waiting for a change of the
    // property; the next step checks that later changes arrive too.
    EXPECT_EQ(bound->text(), QStringLiteral("@alice.01"));
    ctx.setName(QStringLiteral("@bob.02"));
    EXPECT_EQ(bound->text(), QStringLiteral("@bob.02"));
}

TEST(SettingsAvatarBuilder, CircleWithImageOrInitial)
{
    OverlayContext ctx;
    const SettingsRows rows(&ctx, ctx.zoom);
    ctx.setOwnAvatarInitial(QStringLiteral("A"));
    QWidget parent;
    BorderBox *avatar = rows.SettingsAvatar(88, 32, true);
    // The avatar is handed over without an owner, so the local parent takes it and deletes it.
    avatar->setParent(&parent);
    // Half of the 88 side, which makes the square a circle; clipping then keeps the image inside
    // it.
    EXPECT_EQ(avatar->CornerRadius(), QStringLiteral("44"));
    EXPECT_EQ(avatar->size(), QSize(88, 88));
    EXPECT_TRUE(avatar->ClipToBounds());
    EXPECT_EQ(PlacementOf(avatar).Horizontal, Align::Center);
    auto *initial = avatar->findChild<TextBlock *>(QStringLiteral("initial"));
    auto *image = avatar->findChild<ImageBox *>(QStringLiteral("image"));
    ASSERT_TRUE(initial && image);
    EXPECT_EQ(initial->text(), QStringLiteral("A"));
    // Collapsed state is checked and not isVisible(), which would be false for both because the
    // parent is never shown.
    EXPECT_FALSE(IsCollapsed(initial));
    EXPECT_TRUE(IsCollapsed(image));
    // The flag alone swaps the two, so one of them is collapsed whenever the other is not.
    ctx.setHasOwnAvatar(true);
    EXPECT_TRUE(IsCollapsed(initial));
    EXPECT_FALSE(IsCollapsed(image));
}

TEST(SettingsSmallBuilders, CheckTextBoxPageAndDivider)
{
    OverlayContext ctx;
    const SettingsRows rows(&ctx, ctx.zoom);

    std::unique_ptr<QWidget> check(rows.SettingsCheck(QStringLiteral("回车发送"), QStringLiteral("Enabled")));
    EXPECT_TRUE(IsStackPanel(check.get()));
    EXPECT_EQ(PlacementOf(check.get()).Margin.top(), 12.0);
    // Without a description the stack holds the check box alone, with no empty hint as in a
    // settings row; with one, the text is a second child set in by 24.
    ASSERT_EQ(childWidgets(check.get()).size(), 1);
    auto *box = qobject_cast<QCheckBox *>(childWidgets(check.get()).first());
    ASSERT_NE(box, nullptr);
    ctx.setEnabled(true);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    EXPECT_FALSE(ctx.Enabled()) << "two way";

    std::unique_ptr<QWidget> described(
        rows.SettingsCheck(QStringLiteral("x"), QStringLiteral("Enabled"), QStringLiteral("说明")));
    ASSERT_EQ(childWidgets(described.get()).size(), 2);
    EXPECT_EQ(PlacementOf(childWidgets(described.get())[1]).Margin, QMarginsF(24, 2, 8, 0));

    ctx.setName(QStringLiteral("Desk"));
    std::unique_ptr<TextBox> text(rows.SettingsTextBox(QStringLiteral("Name"), 36));
    EXPECT_EQ(text->text(), QStringLiteral("Desk"));
    // Setting the text writes to the context at once, with no Enter or loss of focus needed.
    text->setText(QStringLiteral("Laptop"));
    EXPECT_EQ(ctx.Name(), QStringLiteral("Laptop"));
    EXPECT_EQ(PlacementOf(text.get()).Width, Length::Percent(100));
    EXPECT_EQ(text->height(), 36);

    std::unique_ptr<BorderBox> divider(rows.SettingsDivider());
    EXPECT_EQ(divider->height(), 1);
    EXPECT_EQ(PlacementOf(divider.get()).Margin, QMarginsF(0, 18, 0, 18));
    ctx.setThemeBorder(QStringLiteral("#333333"));
    // Unlike the pill's fill, the divider's colour follows the theme after it is built.
    EXPECT_EQ(divider->Background(), QStringLiteral("#333333"));

    QWidget parent;
    QWidget *page = rows.SettingsSectionPage(QStringLiteral("IsOpen"), {rows.SettingsHeader(QStringLiteral("聊天")),
                                                                        rows.SettingsHint(QStringLiteral("提示"))});
    page->setParent(&parent);
    EXPECT_EQ(childWidgets(page).size(), 2);
    EXPECT_EQ(PlacementOf(page).Margin.top(), 20.0);
    // The page is built collapsed while IsOpen is false, and the same binding opens it once the
    // property turns true.
    EXPECT_TRUE(IsCollapsed(page));
    ctx.setIsOpen(true);
    EXPECT_FALSE(IsCollapsed(page));
}
