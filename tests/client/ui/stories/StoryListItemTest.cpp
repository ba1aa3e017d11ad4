// The stories list row: where its parts sit, the ring colour, which parts show for the story, and
// the hover and selected backgrounds. Shown in a real window, so that geometry and visibility are
// those of the laid-out row.

#include "tests/client/ui/stories/StoriesFixture.h"

#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/AvatarPalette.h"
#include "client/ui/viewmodels/stories/StoryListItem.h"

#include <QEnterEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::StoryListItem;
using Controls::Rendering::AppTheme;
using Controls::Rendering::AvatarPalette;
using Controls::ViewModels::StoryItemViewModel;

// Checks the row of the stories list as it is really laid out and painted: part positions, which
// parts show for a given story, and the colours of the ring and background. Each check works on a
// row shown in its own window through the helper struct, which builds a view model from a story
// and hands it to the widget. One fixed moment serves as the base for the story times and as the
// view model's current time, so a story has the same age in every run. The theme is set through a
// static call, so each test chooses the light one before building its rows.
constexpr qint64 Now = 1'773'818'400'000;

// Owns one row and keeps it on screen for the struct's lifetime. The row must stay shown, since
// the tests read visibility and grab its pixels.
struct ShownRow {
    std::unique_ptr<StoryListItem> row;
    ShownRow(const Core::Models::StoryItem &item, const QString &title, bool badge,
             std::optional<QString> avatar = std::nullopt)
    {
        row = std::make_unique<StoryListItem>(
            std::make_shared<StoryItemViewModel>(item, title, badge, std::move(avatar), Now));
        // The width is fixed and the height comes from the row itself, which lets the first test
        // check that the row asks for 66.
        row->resize(320, row->sizeHint().height());
        row->show();
        // An EXPECT and not an ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(row.get()));
    }
    // A part's rectangle in the row's panel.
    QRect In(const QWidget *part) const
    {
        // The part has to lie somewhere inside the panel, as mapTo needs an ancestor. Going
        // through it gives panel coordinates however deeply the part is nested.
        return QRect(part->mapTo(row->Panel(), QPoint(0, 0)), part->size());
    }
};

QString picture(const QTemporaryDir &dir, const QString &name)
{
    // A portrait picture, taller than it is wide. The image starts with undefined pixels, hence
    // the fill on the next line.
    QImage image(60, 90, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    // The function returns a value, which rules out ASSERT; a failed save is reported and the path
    // is returned anyway.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST(StoryListItem, PartsSitWhereTheRowPlacesThem)
{
    AppTheme::SetIsDark(false);
    ShownRow shown(Story(QStringLiteral("aci-bo"), Now - 60'000), QStringLiteral("Bo"), true);
    const auto &row = *shown.row;
    EXPECT_EQ(row.height(), 66);
    // The row leaves 8 at both sides and 1 above and below: 320 - 16 = 304 wide and 66 - 2 = 64
    // high.
    EXPECT_EQ(row.Panel()->geometry(), QRect(8, 1, 304, 64));
    // All rectangles are in panel coordinates. The ring stands 4 outside the disc on every side:
    // 14 - 4 = 10 and 36 + 8 = 44. The thumbnail starts at 304 - 12 - 32 = 260 and is centred in
    // height, as (64 - 46) / 2 = 9. Parts with equal rectangles lie on top of each other.
    const struct {
        const char *name;
        const QWidget *part;
        QRect rect;
    } cases[] = {
        {"ring", row.Ring(), {10, 10, 44, 44}},
        {"disc", row.AvatarDisc(), {14, 14, 36, 36}},
        {"initial", row.AvatarInitial(), {14, 14, 36, 36}},
        {"official mark", row.OfficialMark(), {14, 14, 36, 36}},
        {"avatar picture", row.AvatarPicture(), {14, 14, 36, 36}},
        {"thumbnail frame", row.ThumbnailFrame(), {304 - 12 - 32, 9, 32, 46}},
        {"thumbnail picture", row.ThumbnailPicture(), {304 - 12 - 32, 9, 32, 46}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown.In(c.part), c.rect) << c.name;
    // The two text lines start at 66 and end 52 before the right edge.
    for (const QWidget *line : {row.TitleLine(), row.SecondLine()}) {
        EXPECT_EQ(shown.In(line).left(), 66);
        // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge.
        // The edge at 252 leaves 8 before the thumbnail at 260.
        EXPECT_EQ(shown.In(line).right() + 1, 304 - 52);
    }
    EXPECT_EQ(shown.In(row.TitleLine()).top(), 13);
    EXPECT_EQ(shown.In(row.SecondLine()).top(), 35);
    // The preview is the frame's full width, centred up and down; the reply badge keeps 6 before the time.
    const QRect preview = row.PreviewText()->geometry();
    EXPECT_EQ(preview.width(), 32);
    // Compares the gap above with the gap below in the 46 high frame. A text 17 high leaves 29 to
    // share, 14 and 15, so a difference of 1 is allowed.
    EXPECT_LE(std::abs(preview.top() - (46 - preview.bottom() - 1)), 1);
    // The badge's end is measured from its text, because the label itself may be wider than the
    // words it draws.
    EXPECT_GE(row.TimeText()->x() - (row.ReplyBadgeText()->x() + row.ReplyBadgeText()->fontMetrics().horizontalAdvance(
                                                                      row.ReplyBadgeText()->text())),
              6);
    EXPECT_EQ(row.TitleText()->text(), QStringLiteral("Bo"));
    EXPECT_EQ(row.TitleText()->font().pixelSize(), 14);
    EXPECT_TRUE(row.TitleText()->font().bold());
    EXPECT_EQ(row.AvatarInitial()->text(), QStringLiteral("B"));
    EXPECT_EQ(row.AvatarInitial()->font().pixelSize(), 15);
    // The initial's colour is the one the palette picks for the title, so the same name gives the
    // same colour.
    EXPECT_TRUE(row.AvatarInitial()->styleSheet().contains(AvatarPalette::Pick(QStringLiteral("Bo")).Foreground));
    EXPECT_EQ(row.ReplyBadgeText()->text(), QStringLiteral("有回复"));
    EXPECT_EQ(row.TimeText()->text(), row.Story().TimeLabel());
    EXPECT_EQ(row.PreviewText()->text(), QStringLiteral("p"));
}

TEST(StoryListItem, RingColourAndWhichPartsShow)
{
    AppTheme::SetIsDark(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString avatar = picture(dir, QStringLiteral("avatar.png"));
    const QString thumb = picture(dir, QStringLiteral("story.png"));
    const QString rovozi = QString(Core::Util::StoryOnboardingWire::RovoziAci);

    // A viewed story swaps the accent ring for the theme's border colour, as its case below
    // expects.
    auto viewed = Story(QStringLiteral("aci-bo"), Now, {}, false, true);
    auto withThumb = Story(QStringLiteral("aci-bo"), Now);
    withThumb.LocalPath = thumb;
    // One case per variation, with the expected ring colour and flags beside the input. The name
    // is printed when a check fails, since the cases share the same checks.
    const struct {
        const char *name;
        Core::Models::StoryItem item;
        bool badge;
        std::optional<QString> avatar;
        QString ring;
        bool hasAvatar, official, thumbnail;
    } cases[] = {
        {"plain unviewed", Story(QStringLiteral("aci-bo"), Now), false, std::nullopt, StoryListItem::Accent, false,
         false, false},
        {"viewed with badge", viewed, true, std::nullopt, AppTheme::Border(), false, false, false},
        {"avatar", Story(QStringLiteral("aci-bo"), Now), false, avatar, StoryListItem::Accent, true, false, false},
        {"official", Story(rovozi, Now), false, std::nullopt, StoryListItem::Accent, false, true, false},
        {"thumbnail", withThumb, false, std::nullopt, StoryListItem::Accent, false, false, true},
    };
    for (const auto &c : cases) {
        ShownRow shown(c.item, QStringLiteral("Bo"), c.badge, c.avatar);
        const auto &row = *shown.row;
        EXPECT_EQ(row.RingColour(), c.ring) << c.name;
        // The initial gives way to an avatar picture alone. In the official case it remains
        // visible along with the mark.
        EXPECT_EQ(row.AvatarInitial()->isVisible(), !c.hasAvatar) << c.name;
        EXPECT_EQ(row.AvatarPicture()->isVisible(), c.hasAvatar) << c.name;
        // A visible label could still be empty, so the pixmap is checked as well as the
        // visibility.
        EXPECT_EQ(!row.AvatarPicture()->pixmap().isNull(), c.hasAvatar) << c.name;
        EXPECT_EQ(row.OfficialMark()->isVisible(), c.official) << c.name;
        EXPECT_EQ(row.VerifiedBadge()->isVisible(), c.official) << c.name;
        EXPECT_EQ(row.ReplyBadgeText()->isVisible(), c.badge) << c.name;
        EXPECT_TRUE(row.TimeText()->isVisible()) << c.name;
        EXPECT_EQ(row.ThumbnailPicture()->isVisible(), c.thumbnail) << c.name;
        // The frame shows one or the other: the text preview stands in when there is no thumbnail.
        EXPECT_EQ(row.PreviewText()->isVisible(), !c.thumbnail) << c.name;
        EXPECT_TRUE(row.ThumbnailFrame()->isVisible()) << c.name;
        // The ring is drawn in its colour.
        const QImage ring = row.Ring()->grab().toImage();
        // Samples the middle of the ring's top edge: the ring is 44 wide, so x is 22, and y is 1
        // to stay off the outermost row. Both names are put in upper case, so only the colour
        // counts.
        EXPECT_EQ(QColor(ring.pixel(22, 1)).name(QColor::HexRgb).toUpper(), c.ring.toUpper()) << c.name;
    }
}

TEST(StoryListItem, HoverAndSelectedBackgrounds)
{
    AppTheme::SetIsDark(false);
    ShownRow shown(Story(QStringLiteral("aci-bo"), Now), QStringLiteral("Bo"), false);
    auto &row = *shown.row;
    // The panel starts at (8, 1), so this is its point (30, 4). That lies above the ring, which
    // starts at 10, and above the text, which starts at 13, so only background is painted there.
    const auto colourAt = [&] { return QColor(row.grab().toImage().pixel(8 + 30, 1 + 4)).name().toUpper(); };
    EXPECT_EQ(row.Background(), QStringLiteral("transparent"));
    // A transparent row shows whatever is behind it, so its colour is recorded here and compared
    // at the end instead of being written out.
    const QString none = colourAt();

    // The event is sent straight to the row, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(40, 30), QPointF(40, 30), QPointF(40, 30));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_EQ(row.Background(), AppTheme::RowHover());
    EXPECT_EQ(colourAt(), AppTheme::RowHover().toUpper());
    row.SetSelected(true);
    EXPECT_EQ(row.Background(), AppTheme::RowSelected()); // selected wins over hover
    EXPECT_EQ(colourAt(), AppTheme::RowSelected().toUpper());
    QEvent leave(QEvent::Leave);
    // Leaving while selected keeps the selected colour. The deselection after it then shows that
    // the hover state was dropped too, as the row goes to transparent and not back to the hover
    // colour.
    QCoreApplication::sendEvent(&row, &leave);
    EXPECT_EQ(row.Background(), AppTheme::RowSelected());
    row.SetSelected(false);
    EXPECT_EQ(row.Background(), QStringLiteral("transparent"));
    EXPECT_EQ(colourAt(), none);
}

} // namespace
} // namespace Quelvan::Testing
