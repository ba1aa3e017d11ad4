// The emoji, sticker and GIF picker and the attach menu over the real view model on the fake
// facade, in a host window with one chat open, used by pointer and keyboard as a user would: where
// they stand, what their tabs, search, grids and rows show, what a click sends or inserts, and
// what closes them.

#include "tests/client/ui/overlays/pickers/PickerTestSupport.h"

#include "client/ui/overlays/pickers/PickerGrid.h"
#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/viewmodels/composer/ComposerPickItems.h"
#include "tests/client/ui/rendering/ControlShade.h"
#include "tests/support/RealKey.h"
#include "tests/support/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>

using namespace Quelvan::Testing;
namespace O = Quelvan::Controls::Overlays;
using Quelvan::Controls::Rendering::Emoji::EmojiCatalog;
using Quelvan::Controls::Rendering::Emoji::EmojiItem;
using Quelvan::Core::Models::GifSearchHit;
using Quelvan::Core::Models::StickerItemInfo;
using Quelvan::Core::Models::StickerPackInfo;
namespace Testing = Corvanti::Testing;

namespace {

// The object name ties the tests to the view: Named gives null when no child carries it, and
// ClickAt uses the widget it gets without a check.
QWidget *EmojiButton(HostWindowFixture &f)
{
    return Named(f.view, "EmojiButton");
}

QWidget *AttachButton(HostWindowFixture &f)
{
    return Named(f.view, "AttachButton");
}

// The fill is compared as the string the widget holds, such as "#E8E8E8" or "Transparent", not as
// a parsed colour. A null widget or one of another type gives an empty string, which matches
// neither, so the comparison fails instead of passing unnoticed.
QString Fill(QWidget *pillOrButton)
{
    if (auto *box = qobject_cast<O::BorderBox *>(pillOrButton))
        return box->Background();
    if (auto *button = qobject_cast<O::ContentButton *>(pillOrButton))
        return button->Background();
    return {};
}

// Several panels may share one object name, as the sticker tab has a grid for each pack. Their
// cells are joined in child order: packs of 2, 1 and 1 stickers give indices 0-1, 2 and 3.
// Visibility is asked relative to the root, so a panel hidden along with its tab adds nothing.
QList<O::PickerCell *> Cells(QWidget *root, const char *grid)
{
    QList<O::PickerCell *> out;
    for (QWidget *panel : root->findChildren<QWidget *>(QString::fromLatin1(grid)))
        if (panel->isVisibleTo(root))
            for (auto *cell : panel->findChildren<O::PickerCell *>(Qt::FindDirectChildrenOnly))
                out << cell;
    return out;
}

// The fields are set by name, so any other member of the pack keeps its default. The stickers come
// by value and are moved on into the pack.
StickerPackInfo Pack(const QString &id, const QString &title, const QString &author, QList<StickerItemInfo> stickers)
{
    StickerPackInfo p;
    p.PackId = id;
    p.Title = title;
    p.Author = author;
    p.Stickers = std::move(stickers);
    return p;
}

// The picker must be closed on entry, because the same button also closes an open one. ASSERT
// leaves only this helper and not the test that called it, so a test goes on after a failure here.
void OpenPicker(HostWindowFixture &f)
{
    ClickAt(f, EmojiButton(f));
    ASSERT_TRUE(f.vm->IsEmojiPickerOpen());
    ASSERT_NE(f.view->EmojiPopup(), nullptr);
    ASSERT_TRUE(f.view->EmojiPopup()->isVisible());
}

// Tabs count from 0: emoji, stickers, GIF. QList::value gives null for an index out of range, and
// the assertion stops on it before ClickAt would use it.
void SelectTab(HostWindowFixture &f, int tab)
{
    QWidget *pill = f.view->EmojiTabPills().value(tab);
    ASSERT_NE(pill, nullptr);
    ClickAt(f, pill);
    ASSERT_EQ(f.vm->EmojiPickerTab(), tab);
}

} // namespace

// One picker goes through every step, and later steps rest on earlier ones: category 1 is chosen
// before the search so that clearing the search has something to bring back, and the picker must
// still be open for the closing press at the end.
TEST(EmojiPicker, StandsAboveItsButtonWithThreeTabsAndKeepsOpenWhileEmojiAreInserted)
{
    HostWindowFixture f;
    OpenPicker(f);
    QWidget *popup = f.view->EmojiPopup();
    EXPECT_TRUE(f.host.Calls.contains(QStringLiteral("PreparePopup")));
    // 392 x 440, its bottom 8 above the button and its left edge 40 left of the button's right edge.
    EXPECT_EQ(popup->size(), QSize(392, 440));
    const QRect button = InView(f, EmojiButton(f));
    const QRect placed = InView(f, popup);
    // QRect::bottom() is the last row inside the rectangle, so the + 1 moves to the first row
    // below it. A popup with top 100 and height 440 has bottom() 539, and the button must then
    // start at 548.
    EXPECT_EQ(placed.bottom() + 1 + 8, button.top());
    // The button's right edge is left plus width. With a button at 20 that is 36 wide, the edge is
    // 56 and the popup starts at 16.
    EXPECT_EQ(placed.left(), button.left() + button.width() - 40);
    // Placed above the button, the popup must still fit below the top of the view.
    EXPECT_GT(placed.top(), 0);

    QStringList titles;
    // The caption belongs to the pill's child. Reading it as a property works for whichever widget
    // type the child is, as long as it has a "text" property.
    for (QWidget *pill : f.view->EmojiTabPills())
        titles << qobject_cast<O::BorderBox *>(pill)->Child()->property("text").toString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("表情符号"), QStringLiteral("贴纸"), QStringLiteral("GIF")}));
    EXPECT_EQ(Fill(f.view->EmojiTabPills()[0]), QStringLiteral("#E8E8E8"));
    EXPECT_EQ(Fill(f.view->EmojiTabPills()[1]), QStringLiteral("Transparent"));

    // A category's items, the category highlighted and named in the heading.
    ClickAt(f, f.view->EmojiCategoryButtons().value(1));
    ASSERT_EQ(f.vm->SelectedEmojiCategoryIndex(), 1);
    // The same label is read again during the search and after it is cleared, so the heading has
    // to be updated in place rather than replaced by a new widget.
    auto *heading = Named<QLabel>(popup, "EmojiCategoryTitle");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), EmojiCatalog::Categories()[1].Title);
    EXPECT_EQ(Fill(f.view->EmojiCategoryButtons()[1]), QStringLiteral("#E8E8E8"));
    EXPECT_EQ(Cells(popup, "EmojiGrid").size(), EmojiCatalog::Categories()[1].Items.size());

    // A search: its heading, and no category highlighted; the placeholder gives way.
    auto *search = Named<QLineEdit>(popup, "EmojiSearchBox");
    ASSERT_NE(search, nullptr);
    ClickAt(f, search);
    // The text goes straight into the line edit and not through the window, so the loop is drained
    // by hand before anything is read; ClickAt does that itself.
    search->insert(QStringLiteral("笑"));
    drainUiLoop();
    EXPECT_EQ(f.vm->EmojiSearchQuery(), QStringLiteral("笑"));
    EXPECT_EQ(heading->text(), QStringLiteral("搜索结果"));
    // Only the highlight goes while a search is on. The choice of category 1 is kept, as its title
    // and fill return once the box is cleared.
    for (QWidget *category : f.view->EmojiCategoryButtons())
        EXPECT_EQ(Fill(category), QStringLiteral("Transparent")) << category->objectName().toStdString();
    EXPECT_TRUE(Named(popup, "EmojiSearchPlaceholder")->isHidden());
    // The expected items come from the catalogue's own search, so this checks that the grid shows
    // that result, not which emoji the word ought to find. The list must not be empty, because the
    // first hit and the first cell are used below.
    const QList<EmojiItem> hits = EmojiCatalog::Search(QStringLiteral("笑"));
    ASSERT_FALSE(hits.isEmpty());
    ASSERT_EQ(Cells(popup, "EmojiGrid").size(), hits.size());

    // Two inserted in a row: the picker stays open (a press inside it is its own).
    Testing::saveShot(f.window.get(), QStringLiteral("emoji-picker-search"));
    // The cells are looked up anew for each click, so no cell pointer is kept across an insertion
    // that might rebuild the grid.
    ClickAt(f, Cells(popup, "EmojiGrid")[0]);
    ClickAt(f, Cells(popup, "EmojiGrid")[0]);
    // The second emoji follows the first with nothing between them, so the text is exactly the
    // value twice.
    EXPECT_EQ(f.vm->ComposeText(), hits[0].Value + hits[0].Value);
    EXPECT_TRUE(f.vm->IsEmojiPickerOpen());
    EXPECT_TRUE(popup->isVisible());

    // Cleared: the category's highlight and title come back.
    search->clear();
    drainUiLoop();
    EXPECT_EQ(heading->text(), EmojiCatalog::Categories()[1].Title);
    EXPECT_EQ(Fill(f.view->EmojiCategoryButtons()[1]), QStringLiteral("#E8E8E8"));
    EXPECT_FALSE(Named(popup, "EmojiSearchPlaceholder")->isHidden());

    // A press elsewhere in the window closes it.
    ClickAt(f, f.elsewhere);
    drainUiLoop();
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    EXPECT_FALSE(popup->isVisible());
}

// Keys typed as soon as the picker shows, with the real keyboard, are its search's: the grid shows
// their results. Escape clears the search, Escape again closes the picker, and the keyboard is the
// composer's again; the same when the button closes it. Opened again, the picker takes the keys.
TEST(EmojiPicker, KeysTypedAsItOpensSearchAndTheComposerHasTheKeyboardAfterIt)
{
    HostWindowFixture f;
    // The composer gets the keyboard first. That gives the picker something to take the keys from,
    // and a place for the focus to return to when it closes.
    ClickAt(f, f.Composer());
    ASSERT_EQ(QApplication::focusWidget(), f.Composer());
    // The code of an ASCII letter is also its key symbol, so 'c' is sent as 0x63. The cast to
    // unsigned char keeps a code from turning negative where char is signed. A failed ASSERT
    // leaves only this lambda.
    const auto typeKeys = [](const char *keys) {
        for (const char *k = keys; *k; ++k)
            ASSERT_TRUE(Testing::realKey(static_cast<unsigned char>(*k)));
    };
    const auto closings = {"escape", "button"};
    // Both rounds use the same view, so the second one also covers a picker that was open before.
    for (const char *closing : closings) {
        SCOPED_TRACE(closing);
        OpenPicker(f);
        QWidget *popup = f.view->EmojiPopup();
        auto *search = Named<QLineEdit>(popup, "EmojiSearchBox");
        ASSERT_NE(search, nullptr);
        typeKeys("cat");
        // Real keys arrive through the window system some time after they are sent, so the test
        // waits for the query instead of draining the loop once. On failure the message shows
        // which of the two boxes got the letters.
        ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->EmojiSearchQuery() == QLatin1String("cat"); }))
            << "search \"" << search->text().toStdString() << "\", composer \"" << f.Composer()->toPlainText().toStdString()
            << "\"";
        EXPECT_EQ(Named<QLabel>(popup, "EmojiCategoryTitle")->text(), QStringLiteral("搜索结果"));
        EXPECT_EQ(f.Composer()->toPlainText(), QString()) << "the keys went to the composer";
        if (QString::fromLatin1(closing) == QLatin1String("escape")) {
            ASSERT_TRUE(Testing::realKey(0xff1b)); // Escape: the search is cleared
            // The second Escape is sent only after the first has taken effect. Otherwise the check
            // that the picker survives the first one could not tell the two apart.
            ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->EmojiSearchQuery().isEmpty(); }));
            EXPECT_TRUE(f.vm->IsEmojiPickerOpen());
            ASSERT_TRUE(Testing::realKey(0xff1b)); // and the picker closed
        } else {
            ClickAt(f, EmojiButton(f));
        }
        ASSERT_TRUE(Testing::waitUntil([&] { return !f.vm->IsEmojiPickerOpen() && !popup->isVisible(); }));
        QWidget *focus = QApplication::focusWidget();
        // focusWidget() may be null when nothing has the focus, so the message tests for that
        // before it asks for a class name.
        EXPECT_EQ(focus, f.Composer()) << (focus ? focus->metaObject()->className() + std::string(" ") +
                                                       focus->objectName().toStdString()
                                                 : std::string("no focus"));
        typeKeys("hi");
        ASSERT_TRUE(Testing::waitUntil([&] { return f.Composer()->toPlainText().endsWith(QLatin1String("hi")); }))
            << "composer \"" << f.Composer()->toPlainText().toStdString() << "\"";
        // The next round expects an empty composer while it types into the search, so "hi" must
        // not stay behind.
        f.Composer()->clear();
        drainUiLoop();
    }
}

TEST(EmojiPicker, AnItemShownOtherThanItIsInsertedIsA13LabelAndInsertsItsValue)
{
    HostWindowFixture f;
    // Declared before both grids, the zoom object is destroyed after them and so outlives anything
    // in them that refers to it.
    Quelvan::Controls::Rendering::ZoomMetrics zoom;
    // The grid stands alone, without a window, and the unique_ptr owns it as it has no parent. The
    // first item has only a value; the second shows "微笑" but stands for ":-)".
    std::unique_ptr<QWidget> grid(O::BuildEmojiGrid(
        {EmojiItem(QStringLiteral("☺︎")), EmojiItem(QStringLiteral(":-)"), QStringLiteral("微笑"))}, zoom,
        [&f](const QString &value) { f.vm->Command(QStringLiteral("InsertEmojiCommand"))->Execute(value); }));
    const auto cells = grid->findChildren<O::PickerCell *>();
    ASSERT_EQ(cells.size(), 2);
    for (auto *cell : cells)
        EXPECT_EQ(cell->size(), QSize(40, 40));
    EXPECT_FALSE(cells[1]->HasImage());
    EXPECT_EQ(cells[1]->text(), QStringLiteral("微笑"));
    EXPECT_EQ(cells[1]->LabelPixelSize(), 13);
    EXPECT_EQ(cells[1]->LabelColour(), QStringLiteral("#2B2B2B"));
    // Whether the first item has a picture depends on the images found when the test runs, so its
    // label is checked only when it is drawn as text. It is then 22 in the emoji font, against 13
    // for the item with a text of its own.
    if (!cells[0]->HasImage()) {
        EXPECT_EQ(cells[0]->LabelPixelSize(), 22);
        EXPECT_EQ(cells[0]->LabelFamily(), EmojiCatalog::EmojiFontFamily);
    }
    cells[1]->click();
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral(":-)"));

    // A catalogue emoji with its image beside the program is drawn as that image, 28 x 28.
    std::unique_ptr<QWidget> smiles(O::BuildEmojiGrid({EmojiItem(QStringLiteral("😀"))}, zoom, {}));
    // The callback of this grid is empty, so its cell is only looked at and never clicked.
    const auto smile = smiles->findChildren<O::PickerCell *>();
    ASSERT_EQ(smile.size(), 1);
    EXPECT_TRUE(smile[0]->HasImage());
    EXPECT_EQ(smile[0]->ImageSide(), 28);
}

TEST(EmojiPicker, StickerPacksMoveOnlyWhereTheyCanAndASentStickerClosesThePicker)
{
    HostWindowFixture f;
    // The sticker holds only the picture's path, so the folder has to last until the cells have
    // loaded it; it is removed when the test ends.
    QTemporaryDir dir;
    const QString red = Picture(dir, QStringLiteral("red.png"), Qt::red);
    // The answer is set before the picker opens, so the first request already gets it. The packs
    // differ on purpose: p1 has another author and one sticker with a picture, p2 has its own
    // title as author and a sticker with neither emoji nor picture, and p3 has no author.
    f.client->AnswerValue(
        QStringLiteral("ListStickerPacksAsync"),
        QList<StickerPackInfo>{
            Pack(QStringLiteral("p1"), QStringLiteral("猫"), QStringLiteral("Mira"),
                 {StickerItemInfo{1, QStringLiteral("😺"), red}, StickerItemInfo{2, QStringLiteral("😸"), QString()}}),
            Pack(QStringLiteral("p2"), QStringLiteral("狗"), QStringLiteral("狗"), {StickerItemInfo{3, {}, QString()}}),
            Pack(QStringLiteral("p3"), QStringLiteral("鸟"), QString(), {StickerItemInfo{4, QStringLiteral("🐦"), red}})});
    OpenPicker(f);
    QWidget *popup = f.view->EmojiPopup();
    SelectTab(f, 1);
    // The list arrives asynchronously. Four is the sum over the packs, 2 + 1 + 1, so all three are
    // in place before the headers are read.
    ASSERT_TRUE(Testing::waitUntil([&] { return Cells(popup, "StickerGrid").size() == 4; }));
    EXPECT_TRUE(Named(popup, "EmojiTabBody")->isHidden());
    EXPECT_TRUE(Named(popup, "StickerScroll")->isVisible());
    EXPECT_EQ(Fill(f.view->EmojiTabPills()[1]), QStringLiteral("#E8E8E8"));

    // One entry for each header visible in the popup, in pack order. Hidden headers are skipped,
    // so the length of the list also tells how many packs are shown.
    const auto arrows = [&](const char *name) {
        QList<bool> enabled;
        for (auto *header : popup->findChildren<QWidget *>(QStringLiteral("StickerPackHeader")))
            if (header->isVisibleTo(popup))
                enabled << Named(header, name)->isEnabled();
        return enabled;
    };
    // The first pack cannot go up and the last cannot go down; the middle one can do both.
    EXPECT_EQ(arrows("StickerPackUp"), (QList<bool>{false, true, true}));
    EXPECT_EQ(arrows("StickerPackDown"), (QList<bool>{true, true, false}));
    // The author line only where the pack has an author other than its title.
    QList<bool> authors;
    for (auto *header : popup->findChildren<QWidget *>(QStringLiteral("StickerPackHeader")))
        if (header->isVisibleTo(popup))
            authors << !Named(header, "StickerPackAuthor")->isHidden();
    // "猫" by Mira shows the line; "狗" by "狗" would only repeat its title, and "鸟" has no author to
    // show.
    EXPECT_EQ(authors, (QList<bool>{true, false, false}));
    const auto cells = Cells(popup, "StickerGrid");
    // The cells show the order of choice: the picture if there is one, else the emoji, else the
    // word "贴纸". Index 2 is p2's only sticker, after the two of p1.
    EXPECT_TRUE(cells[0]->HasImage());
    EXPECT_EQ(cells[0]->ImageSide(), 56);
    EXPECT_EQ(cells[1]->text(), QStringLiteral("😸"));
    EXPECT_EQ(cells[2]->text(), QStringLiteral("贴纸"));
    Testing::saveShot(f.window.get(), QStringLiteral("emoji-picker-stickers"));

    // While searching every arrow is disabled.
    auto *search = Named<QLineEdit>(popup, "EmojiSearchBox");
    ClickAt(f, search);
    search->insert(QStringLiteral("猫"));
    drainUiLoop();
    // "猫" is the title of p1, and both of its stickers stay, so one header is left and each arrow
    // list below has a single entry.
    ASSERT_EQ(Cells(popup, "StickerGrid").size(), 2);
    EXPECT_EQ(arrows("StickerPackUp"), QList<bool>{false});
    EXPECT_EQ(arrows("StickerPackDown"), QList<bool>{false});

    ClickAt(f, Cells(popup, "StickerGrid")[0]);
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    EXPECT_FALSE(popup->isVisible());
    // The picker closes at once, but the send is asynchronous and has to be waited for.
    ASSERT_TRUE(Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("SendStickerMessageAsync")) == 1; }));
    // The first two arguments are skipped; what counts here is the pack id and the sticker's
    // number, sent as text.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendStickerMessageAsync")).mid(2),
              (QStringList{QStringLiteral("p1"), QStringLiteral("1")}));
}

TEST(EmojiPicker, EmptyGridsTellWhyAt40PercentAndABlankGifWithoutPreviewShowsGif)
{
    HostWindowFixture f;
    f.client->AnswerValue(QStringLiteral("ListStickerPacksAsync"), QList<StickerPackInfo>{});
    OpenPicker(f);
    QWidget *popup = f.view->EmojiPopup();
    SelectTab(f, 1);
    auto *stickers = Named<QScrollArea>(popup, "StickerScroll");
    // The note and its label may not exist yet, so each is tested before it is used. The text must
    // also be non-empty, or a blank label would match a blank message and end the wait too early.
    ASSERT_TRUE(Testing::waitUntil([&] {
        auto *note = Named(stickers, "PickerEmptyText");
        return note && !note->findChildren<QLabel *>().isEmpty() &&
               note->findChildren<QLabel *>()[0]->text() == f.vm->StickerEmptyText() && !f.vm->StickerEmptyText().isEmpty();
    }));
    drainUiLoop();
    QLabel *text = Named(stickers, "PickerEmptyText")->findChildren<QLabel *>()[0];
    // The label's geometry is relative to its parent, so the parent's offset in the viewport is
    // added before it is measured against the viewport.
    const QRect at = text->geometry().translated(text->parentWidget()->mapTo(stickers->viewport(), QPoint(0, 0)));
    // Widgets stand on whole pixels while 40 percent may be a fraction: 301 high gives 120.4, and
    // a top of 120 or 121 is accepted.
    EXPECT_NEAR(at.top(), stickers->viewport()->height() * 0.4, 1.5);
    EXPECT_EQ(at.left(), 16);
    // right() is the last column inside the label, hence the - 1. In a viewport 360 wide, a label
    // from 16 to 343 leaves 360 - 343 - 1 = 16.
    EXPECT_EQ(stickers->viewport()->width() - at.right() - 1, 16);

    // Three cases in order: a title of spaces without a preview, a real title without a preview,
    // and a hit with a preview address. They should show "GIF", the title and the picture.
    f.client->AnswerValue(QStringLiteral("SearchGifsAsync"),
                          QList<GifSearchHit>{GifSearchHit{QStringLiteral("g1"), QStringLiteral("  "), QString(),
                                                           QStringLiteral("https://gif.example/1.gif"), false},
                                              GifSearchHit{QStringLiteral("g2"), QStringLiteral("猫猫"), QString(),
                                                           QStringLiteral("https://gif.example/2.gif"), false},
                                              GifSearchHit{QStringLiteral("g3"), QStringLiteral("狗"),
                                                           QStringLiteral("https://gif.example/3.png"),
                                                           QStringLiteral("https://gif.example/3.gif"), true}});
    f.client->AnswerValue(QStringLiteral("DownloadGifAsync"), PictureBytes(Qt::blue));
    SelectTab(f, 2);
    // The load is run and awaited here, so the result does not depend on what the tab switch
    // started. A default stop token can never ask for a stop.
    Testing::waitFor(f.vm->LoadGifsAsync(std::stop_token()));
    ASSERT_TRUE(Testing::waitUntil([&] { return Cells(popup, "GifGrid").size() == 3; }));
    const auto gifs = Cells(popup, "GifGrid");
    EXPECT_EQ(gifs[0]->text(), QStringLiteral("GIF"));
    EXPECT_EQ(gifs[0]->LabelPixelSize(), 12);
    EXPECT_EQ(gifs[1]->text(), QStringLiteral("猫猫"));
    EXPECT_TRUE(gifs[2]->HasImage());
    // The preview is 96 x 64 and the cell is square, so the way the picture is fitted makes a
    // difference.
    EXPECT_EQ(gifs[2]->ImageFit(), O::PickerCell::Fit::Fill);
    EXPECT_EQ(gifs[0]->size(), QSize(80, 80));
    Testing::saveShot(f.window.get(), QStringLiteral("emoji-picker-gifs"));
    ClickAt(f, gifs[1]);
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    EXPECT_FALSE(popup->isVisible());
}

// The popup and row pointers of the first opening are kept and compared with those of a later one,
// which shows that reopening reuses the widgets. Rows are addressed by position, so their order
// matters too.
TEST(AttachPopup, FiveRowsRightAlignedAboveThePlusButtonBuiltOnce)
{
    HostWindowFixture f;
    ClickAt(f, AttachButton(f));
    ASSERT_TRUE(f.vm->IsAttachMenuOpen());
    QWidget *popup = f.view->AttachPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->width(), 180);
    const QRect button = InView(f, AttachButton(f));
    const QRect placed = InView(f, popup);
    // Both sides use the inclusive right(), so they compare directly; the vertical gap below mixes
    // bottom() with top() and needs the + 1.
    EXPECT_EQ(placed.right(), button.right());
    EXPECT_EQ(placed.bottom() + 1 + 8, button.top());

    const auto rows = popup->findChildren<O::ContentButton *>();
    QStringList labels;
    // A row may hold several labels, so the non-empty ones are joined and the title is only looked
    // for within them. An icon's empty label does no harm.
    for (auto *row : rows) {
        QStringList texts;
        for (auto *label : row->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        labels << texts.join(u'|');
    }
    const QStringList expected{QStringLiteral("照片和视频"), QStringLiteral("阅后即焚"), QStringLiteral("文件"),
                               QStringLiteral("投票"), QStringLiteral("联系人")};
    // The count is asserted before the loop indexes both lists up to 4.
    ASSERT_EQ(labels.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(labels[i].contains(expected[i])) << labels[i].toStdString();
    // At most 8 pixels may follow the last row, so a popup taller than its rows fails.
    const int rowsBottom = InView(f, rows.last()).bottom();
    EXPECT_LE(placed.bottom() - rowsBottom, 8);
    Testing::saveShot(f.window.get(), QStringLiteral("attach-popup"));

    // The emoji button closes it and opens the picker.
    ClickAt(f, EmojiButton(f));
    EXPECT_FALSE(f.vm->IsAttachMenuOpen());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(f.vm->IsEmojiPickerOpen());
    EXPECT_TRUE(f.view->EmojiPopup()->isVisible());
    // The picker is closed again so that the next press on the attach button starts with nothing
    // open.
    ClickAt(f, f.elsewhere);

    // Open again, a press elsewhere closes it; again: the same popup and rows.
    ClickAt(f, AttachButton(f));
    ASSERT_TRUE(popup->isVisible());
    // A point near the top of the chat screen is pressed, 80 down, instead of its centre.
    ClickAt(f, f.view->ChatScreen(), QPoint(f.view->ChatScreen()->width() / 2, 80));
    EXPECT_FALSE(f.vm->IsAttachMenuOpen());
    EXPECT_FALSE(popup->isVisible());
    ClickAt(f, AttachButton(f));
    // Same address, same object: a popup built anew while the old one still exists would differ.
    EXPECT_EQ(f.view->AttachPopup(), popup);
    EXPECT_EQ(popup->findChildren<O::ContentButton *>(), rows);
    EXPECT_TRUE(popup->isVisible());

    // A row runs its command: the poll composer opens, the menu closes.
    ClickAt(f, rows[3]);
    EXPECT_FALSE(f.vm->IsAttachMenuOpen());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(f.vm->IsPollComposerOpen());
}

// Both themes pass over the same view, so the second round shows that widgets built in the light
// theme are recoloured, not just that new ones start dark.
TEST(PickerLook, ThePickerTheAttachMenuAndThePollComposerInBothThemes)
{
    HostWindowFixture f;
    for (const bool dark : {false, true}) {
        f.vm->setIsDarkTheme(dark);
        drainUiLoop();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        OpenPicker(f);
        // The picker's card follows the theme; the attach menu keeps its literal white.
        auto *card = Named<O::BorderBox>(f.view->EmojiPopup(), "EmojiPickerCard");
        ASSERT_NE(card, nullptr);
        // Comparing as QColor makes the spelling of the strings irrelevant: "#fff" equals
        // "#FFFFFF".
        EXPECT_EQ(QColor(card->Background()), QColor(f.vm->ThemeSurface())) << theme.toStdString();
        // Its grid's scroll bar is as dark or light as the card.
        QScrollBar *bar = Named<QScrollArea>(f.view->EmojiPopup(), "EmojiGridScroll")->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        // The limits lie far apart, so a middling grey from 91 to 179 fails in either theme.
        if (dark)
            EXPECT_LE(BarGrey(bar), 90);
        else
            EXPECT_GE(BarGrey(bar), 180);
        Testing::saveShot(f.window.get(), QStringLiteral("emoji-picker-") + theme);
        ClickAt(f, AttachButton(f));
        ASSERT_TRUE(f.vm->IsAttachMenuOpen());
        EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
        EXPECT_EQ(Named<O::BorderBox>(f.view->AttachPopup(), "AttachPopupCard")->Background(), QStringLiteral("#FFFFFF"));
        // So do its icons: the light theme's icon colour, dark on the white card.
        const auto icons = f.view->AttachPopup()->findChildren<Quelvan::Controls::Rendering::VectorIcon *>();
        EXPECT_EQ(icons.size(), 5);
        // qGray weighs the channels into 0 to 255: #2B2B2B gives 43 and passes, white gives 255
        // and fails. The limit is the same in both rounds, because the card stays white.
        for (const auto *icon : icons)
            EXPECT_LE(qGray(QColor(icon->Stroke()).rgb()), 100) << icon->Stroke().toStdString();
        Testing::saveShot(f.window.get(), QStringLiteral("attach-popup-") + theme);
        ClickAt(f, f.elsewhere);
        ASSERT_FALSE(f.vm->IsAttachMenuOpen());
        f.vm->OpenPollComposer();
        f.vm->setPollQuestion(QStringLiteral("周五去哪儿吃？"));
        // The options are one text with a line for each, so this is a poll of three.
        f.vm->setPollOptionsText(QStringLiteral("火锅\n烤鸭\n饺子"));
        drainUiLoop();
        ASSERT_TRUE(Named(f.view, "PollComposerOverlay")->isVisible());
        // The unchecked box takes the card's theme, not the style's white.
        auto *multiple = Named<QCheckBox>(f.view, "PollAllowMultipleBox");
        // The measured grey is meant for an empty box; a tick inside it would change the result.
        ASSERT_FALSE(multiple->isChecked());
        if (dark)
            EXPECT_LE(IndicatorGrey(multiple), 90);
        else
            EXPECT_GE(IndicatorGrey(multiple), 180);
        Testing::saveShot(f.window.get(), QStringLiteral("poll-composer-") + theme);
        // The overlay is closed so that the next round can reach the buttons again.
        f.vm->CloseOverlay(Quelvan::Controls::OverlayId::PollComposer);
        drainUiLoop();
    }
    f.vm->setIsDarkTheme(false);
}
