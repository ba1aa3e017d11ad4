// The reply banner of a shown account view: a press on its author's username line.

#include "tests/client/ui/overlays/choosers/ChooserViewFixture.h"

#include "client/ui/overlays/Elements.h"

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

// Replies to a message, then clicks the author's username line in the banner with the right,
// middle and left buttons, reading the view model's copied texts after each stage.
TEST(ComposerBannerView, OnlyALeftPressOnTheReplyAuthorsUsernameCopiesIt)
{
    ChooserView v;
    MainViewModel::ComposeMessage row;
    row.Id = QStringLiteral("m1");
    row.Body = QStringLiteral("hello");
    row.AuthorName = QStringLiteral("Alice");
    row.AuthorUsernameLine = QStringLiteral("@alice.01");
    v.vm->ReplyToMessage(row);
    v.Settle();
    QWidget *banner = v.Find(QStringLiteral("ReplyBanner"));
    ASSERT_TRUE(ChooserView::Shown(banner));
    Controls::Overlays::TextBlock *author = nullptr;
    // Matches by exact text, so the literal must equal AuthorUsernameLine above; without a match
    // author stays null.
    for (auto *text : banner->findChildren<Controls::Overlays::TextBlock *>())
        if (text->text() == QStringLiteral("@alice.01"))
            author = text;
    ASSERT_TRUE(ChooserView::Shown(author));
    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton})
        v.Click(author, other);
    // Checked before the left click, which fills the same list.
    EXPECT_TRUE(v.vm->Copied.isEmpty());
    v.Click(author);
    // Whole-list equality also catches a duplicate copy.
    EXPECT_EQ(v.vm->Copied, QStringList{QStringLiteral("@alice.01")});
    EXPECT_TRUE(v.vm->HasReplyTarget());
}

} // namespace
} // namespace Quelvan::Testing
