/*
 * Checks the pager from its total to its buttons and from a click or a call to the PageChanged
 * event. Every expectation rests on the page size of 13 that the events carry: 20 items make 2
 * pages, 27 make 3 (13 + 13 + 1) and 60 make 5. The buttons are read in child order, previous
 * first, then one per page, then next, so the index of a page's button equals its page number.
 */
#include "shell/controls/PageControl.h"

#include "tests/shell/controls/ControlTestSupport.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::Testing::StyledHost;

namespace {

// Lists every button still under the pager, in the order found. A button replaced but not yet
// removed from the pager would be listed too, so the tests also require old buttons to be gone as
// soon as the total changes.
QStringList captions(PageControl *pager)
{
    QStringList out;
    for (QPushButton *b : pager->findChildren<QPushButton *>())
        out << b->text();
    return out;
}

// Keeps each page change as a pair of page and page size. The connection holds a pointer to this
// object, so a recorder must stay where it is for as long as the pager may raise events.
struct Recorder {
    explicit Recorder(PageControl *pager)
    {
        QObject::connect(pager, &PageControl::PageChanged, pager,
                         [this](const PageChangedEventArgs &e) { events << qMakePair(e.page, e.pagesize); });
    }
    QList<QPair<int, int>> events;
};

} // namespace

TEST(PageControlTest, OneButtonPerPageBetweenPreviousAndNext)
{
    StyledHost host;
    auto *pager = host.add(new PageControl);
    pager->SetTotalItems(27);
    host.show();
    EXPECT_EQ(pager->TotalPages(), 3);
    EXPECT_EQ(captions(pager), (QStringList{"上一页", "1", "2", "3", "下一页"}));

    // The buttons follow a later total.
    pager->SetTotalItems(60);
    EXPECT_EQ(pager->TotalPages(), 5);
    EXPECT_EQ(captions(pager), (QStringList{"上一页", "1", "2", "3", "4", "5", "下一页"}));
    // With no items the previous and next buttons go as well, not only the page numbers.
    pager->SetTotalItems(0);
    EXPECT_TRUE(captions(pager).isEmpty());
}

// A list's count arrives after its pager is first shown.
TEST(PageControlTest, ATotalThatArrivesAfterTheFirstShowGetsItsButtons)
{
    StyledHost host;
    auto *pager = host.add(new PageControl);
    host.show();
    ASSERT_TRUE(captions(pager).isEmpty());
    pager->SetTotalItems(20);
    EXPECT_EQ(captions(pager), (QStringList{"上一页", "1", "2", "下一页"}));
    Recorder r(pager);
    QList<QPushButton *> buttons = pager->findChildren<QPushButton *>();
    // Previous, two pages and next; index 2 is therefore page 2.
    ASSERT_EQ(buttons.size(), 4);
    // These buttons were made while the pager was already on screen, where Qt does not show new
    // children by itself.
    EXPECT_TRUE(buttons[2]->isVisible());
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(r.events, (QList<QPair<int, int>>{{2, 13}}));
    EXPECT_EQ(Corvanti::Testing::pixelAt(buttons[2], {2, 2}), QColor("#009688"));
}

TEST(PageControlTest, NoPagesNoButtons)
{
    StyledHost host;
    auto *pager = host.add(new PageControl);
    host.show();
    EXPECT_TRUE(captions(pager).isEmpty());
    Recorder r(pager);
    // With no pages there is nothing to clamp to, so the current page stays 0 instead of becoming
    // 1 or 5.
    pager->GoToPage(5);
    EXPECT_EQ(pager->CurrentPage(), 0);
}

TEST(PageControlTest, GoToPageClampsAndRaisesWithThePageSize)
{
    PageControl pager;
    pager.SetTotalItems(27);
    Recorder r(&pager);
    // Clamped up to 1 and raised even though the pager already stands on page 1; a direct jump
    // raises in any case, unlike a step at either end. The 99 is clamped down to 3.
    pager.GoToPage(0);
    pager.GoToPage(99);
    EXPECT_EQ(pager.CurrentPage(), 3);
    EXPECT_EQ(r.events, (QList<QPair<int, int>>{{1, 13}, {3, 13}}));
}

TEST(PageControlTest, StepsStopAtTheEndsWithoutAnEvent)
{
    PageControl pager;
    pager.SetTotalItems(27);
    Recorder r(&pager);
    pager.PreviousPage();
    EXPECT_EQ(pager.CurrentPage(), 1);
    pager.NextPage();
    pager.NextPage();
    // Already on page 3 of 3, so this third step changes nothing. Together with the step back from
    // page 1, four calls leave just two events.
    pager.NextPage();
    EXPECT_EQ(pager.CurrentPage(), 3);
    EXPECT_EQ(r.events, (QList<QPair<int, int>>{{2, 13}, {3, 13}}));
}

TEST(PageControlTest, ButtonsNavigateAndTheCurrentPageIsHighlighted)
{
    StyledHost host;
    auto *pager = host.add(new PageControl);
    pager->SetTotalItems(27);
    host.show();
    Recorder r(pager);
    QList<QPushButton *> buttons = pager->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 5);
    EXPECT_EQ(Corvanti::Testing::pixelAt(buttons[1], {2, 2}), QColor("#009688"));
    EXPECT_EQ(Corvanti::Testing::pixelAt(buttons[3], {2, 2}), QColor(255, 255, 255));
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    // Previous counts from the page just reached, so this goes from 3 to 2, not from the first
    // page.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(r.events, (QList<QPair<int, int>>{{3, 13}, {2, 13}}));
    // The buttons were fetched before the clicks, so navigating must recolour the existing ones
    // and not replace them.
    EXPECT_EQ(Corvanti::Testing::pixelAt(buttons[2], {2, 2}), QColor("#009688"));
    EXPECT_EQ(Corvanti::Testing::pixelAt(buttons[1], {2, 2}), QColor(255, 255, 255));
    Corvanti::Testing::saveShot(pager, QStringLiteral("pager"));
}
