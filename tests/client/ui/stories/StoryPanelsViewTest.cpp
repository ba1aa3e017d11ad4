// The composer and list editor panels on the viewer's canvas: their width, centring and top, the
// composer's buttons in order, its text box following each cycle press, and the list editor's
// fields for My Story and for a new list.

#include "client/ui/overlays/BoundElements.h"

#include "tests/client/ui/stories/StoriesViewFixture.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::ContentButton;
using Controls::Overlays::MultiLineBox;
using Controls::Overlays::ParseColour;
using Controls::Overlays::TextListBox;
using Corvanti::Testing::waitUntil;

// The panel's rectangle inside the canvas area it lies on.
QRect inCanvas(StoriesView &s, const QString &panel)
{
    // The canvas must be an ancestor of the panel for mapTo to work. Measuring from it keeps the
    // expected top and centring free of whatever else the window holds around it.
    QWidget *canvas = s.Find(QStringLiteral("storyCanvasStack"));
    QWidget *w = s.Find(panel);
    return QRect(w->mapTo(canvas, QPoint()), w->size());
}

// Returns the texts of the panel's visible buttons as a user would read them. Sorting by position
// makes the order checked that of the screen, whatever order the buttons were created in.
QStringList buttonTexts(QWidget *panel)
{
    QList<ContentButton *> buttons = panel->findChildren<ContentButton *>();
    // In reading order: line by line, left to right.
    std::stable_sort(buttons.begin(), buttons.end(), [panel](ContentButton *a, ContentButton *b) {
        // Two buttons are on one line only if their tops are equal. Buttons at (100, 40), (0, 80)
        // and (0, 40) come out as (0, 40), (100, 40), (0, 80).
        const QPoint pa = a->mapTo(panel, QPoint()), pb = b->mapTo(panel, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList out;
    // Hidden buttons are left out after sorting, so a button that does not apply is missing from
    // the result instead of showing up as an extra text.
    for (ContentButton *b : buttons)
        if (b->isVisibleTo(panel))
            out << b->text();
    return out;
}

// The box shows a colour where no text is drawn: its bottom left corner inside the frame.
QColor boxFill(MultiLineBox *box)
{
    const QImage image = box->grab().toImage();
    // Counted from the image's own height, as the box may be resized: with 100 rows the sample is
    // row 96, three above the last.
    return image.pixelColor(4, image.height() - 4);
}

TEST(StoryPanelsView, TheComposerIsCentredAtItsWidthAndPreviewsEachCyclePress)
{
    StoriesView s;
    Core::Models::ClientSettings settings;
    // With privacy already chosen the compose button leads straight to the composer and the
    // privacy hint stays hidden.
    settings.HasSetMyStoriesPrivacy = true;
    s.f.client->AnswerValue(QStringLiteral("GetSettingsAsync"), settings);
    s.f.vm->setHasSetMyStoriesPrivacy(true);
    s.Click(s.Find(QStringLiteral("storiesCompose")));
    ASSERT_TRUE(waitUntil([&] { return s.f.vm->IsStoryComposerOpen(); }));
    s.Settle();
    ASSERT_TRUE(s.Shown(QStringLiteral("storyComposer")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyViewerEmpty")));
    EXPECT_FALSE(s.Shown(QStringLiteral("storyComposerPrivacyHint")));

    // Two window widths tell a centred panel of fixed width from one that stretches or merely
    // happens to fit.
    for (const int width : {1200, 900}) {
        s.window.resize(width, 800);
        s.Settle();
        const int canvasWidth = s.Find(QStringLiteral("storyCanvasStack"))->width();
        const QRect at = inCanvas(s, QStringLiteral("storyComposer"));
        EXPECT_EQ(at.width(), 420) << width;
        EXPECT_EQ(at.top(), 80) << width;
        // right() is the last column inside, hence the - 1. On a canvas 800 wide a panel of 420
        // has left 190 and right 609, which leaves 800 - 609 - 1 = 190. An odd remainder may
        // differ by 1.
        EXPECT_LE(std::abs(at.left() - (canvasWidth - at.right() - 1)), 1) << width;
    }

    QWidget *composer = s.Find(QStringLiteral("storyComposer"));
    // The three middle texts come from the view model, because those labels change with the
    // current choice.
    EXPECT_EQ(buttonTexts(composer),
              (QStringList{QStringLiteral("发布"), s.f.vm->StoryComposerTextStyleLabel(),
                           s.f.vm->StoryComposerBackgroundLabel(), s.f.vm->StoryComposerTextBackgroundLabel(),
                           QStringLiteral("图片/视频"), QStringLiteral("取消")}));
    EXPECT_EQ(s.Find(QStringLiteral("storyPublish"))->width(), 88);
    EXPECT_EQ(s.Find(QStringLiteral("storyTextStyle"))->width(), 96);
    // Every button lies inside the column, so each one takes clicks.
    for (ContentButton *button : composer->findChildren<ContentButton *>())
        EXPECT_TRUE(composer->rect().contains(QRect(button->mapTo(composer, QPoint()), button->size())))
            << button->text().toStdString();

    auto *box = s.Find<MultiLineBox>(QStringLiteral("storyComposerText"));
    // Typing into the widget checks the way from the box to the view model; the comparison below
    // covers the opposite way.
    QTest::keyClicks(box, QStringLiteral("hello"));
    EXPECT_EQ(s.f.vm->StoryComposerText(), QStringLiteral("hello"));
    // Compares the box's properties with the view model, and then the font in use and a painted
    // pixel, so a property that is stored but not applied is caught.
    const auto agrees = [&] {
        return box->Background() == s.f.vm->StoryComposerBackgroundBrush() &&
               box->Foreground() == s.f.vm->StoryComposerTextForegroundBrush() &&
               box->FontFamily() == s.f.vm->StoryComposerFontFamily() &&
               box->IsBold() == s.f.vm->StoryComposerIsBold() && box->font().bold() == s.f.vm->StoryComposerIsBold() &&
               boxFill(box) == ParseColour(s.f.vm->StoryComposerBackgroundBrush());
    };
    EXPECT_TRUE(agrees());
    // Text style and background are pressed twice, so those buttons are also tried from a state
    // other than their first.
    for (const char *name :
         {"storyBackground", "storyTextBackground", "storyTextStyle", "storyTextStyle", "storyBackground"}) {
        // The label and the looks are taken before the click, to be compared with those after it.
        const QString label = s.Find<ContentButton>(QString::fromLatin1(name))->text();
        const QString background = box->Background(), foreground = box->Foreground(), family = box->FontFamily();
        const bool bold = box->IsBold();
        s.Click(s.Find(QString::fromLatin1(name)));
        s.Settle();
        EXPECT_TRUE(agrees()) << name;
        // Agreement alone would also hold if a press did nothing, so at least one of the four
        // looks must differ. Which one depends on the button.
        EXPECT_TRUE(background != box->Background() || foreground != box->Foreground() || family != box->FontFamily() ||
                    bold != box->IsBold())
            << name << " changed nothing";
        EXPECT_NE(s.Find<ContentButton>(QString::fromLatin1(name))->text(), label) << name;
    }
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-composer"));

    s.Click(s.Find(QStringLiteral("storyComposerCancel")));
    s.Settle();
    EXPECT_FALSE(s.Shown(QStringLiteral("storyComposer")));
    // Cancelling brings back the empty viewer that the composer had replaced.
    EXPECT_TRUE(s.Shown(QStringLiteral("storyViewerEmpty")));
}

TEST(StoryPanelsView, TheListEditorOffersExclusionOnlyForMyStoryAndNamesOnlyOtherLists)
{
    StoriesView s;
    s.Click(s.Find(QStringLiteral("storiesLists")));
    // The editor does not have to be open as soon as the click returns, so the test waits before
    // it measures.
    ASSERT_TRUE(waitUntil([&] { return s.f.vm->IsStoryListEditorOpen(); }));
    s.Settle();
    ASSERT_TRUE(s.Shown(QStringLiteral("storyListEditor")));
    const QRect at = inCanvas(s, QStringLiteral("storyListEditor"));
    const int canvasWidth = s.Find(QStringLiteral("storyCanvasStack"))->width();
    EXPECT_EQ(at.width(), 420);
    EXPECT_EQ(at.top(), 48);
    EXPECT_LE(std::abs(at.left() - (canvasWidth - at.right() - 1)), 1);

    auto *lists = s.Find<TextListBox>(QStringLiteral("storyListTargets"));
    // No lists are scripted in this test, so the two fixed entries are what remains. Their order
    // gives the indexes clicked below.
    ASSERT_EQ(lists->Lines(), (QStringList{QStringLiteral("新建名单"), QStringLiteral("My Story")}));
    // Looked up once and used throughout, so the later checks see the same field being turned off
    // and on again.
    auto *name = s.Find<QLineEdit>(QStringLiteral("storyListName"));

    // A new list: a name to give, no exclusion.
    EXPECT_EQ(lists->SelectedIndex(), 0);
    EXPECT_TRUE(name->isEnabled());
    EXPECT_FALSE(s.Shown(QStringLiteral("storyListIsBlockList")));
    EXPECT_TRUE(s.Shown(QStringLiteral("storyListAllowsReplies")));

    // My Story, picked in the list: its name is fixed and it may exclude.
    s.Click(lists->viewport(), lists->visualItemRect(lists->item(1)).center());
    s.Settle();
    ASSERT_EQ(s.f.vm->SelectedStoryListTarget()->Kind, Controls::ViewModels::StoryComposerTargetKind::MyStory);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_TRUE(s.Shown(QStringLiteral("storyListIsBlockList")));
    // My Story cannot be deleted, so the button is hidden, and the button texts checked further
    // down hold just save and cancel.
    EXPECT_FALSE(s.Shown(QStringLiteral("storyListDelete")));
    auto *exclude = s.Find<QCheckBox>(QStringLiteral("storyListIsBlockList"));
    s.Click(exclude);
    EXPECT_TRUE(s.f.vm->StoryListIsBlockList());
    EXPECT_EQ(buttonTexts(s.Find(QStringLiteral("storyListEditor"))),
              (QStringList{QStringLiteral("保存"), QStringLiteral("取消")}));
    Corvanti::Testing::saveShot(&s.window, QStringLiteral("stories-list-editor"));

    // Going back to the first entry proves that the fields follow the selection both ways and that
    // nothing of My Story's state sticks to a new list.
    s.Click(lists->viewport(), lists->visualItemRect(lists->item(0)).center());
    s.Settle();
    EXPECT_TRUE(name->isEnabled());
    EXPECT_FALSE(s.Shown(QStringLiteral("storyListIsBlockList")));
}

} // namespace
} // namespace Quelvan::Testing
