/*
 * Tests the text block from its pure helpers up to what it paints and how it answers clicks. Style
 * ranges, search hits and emoji cut a text into pieces (text, pictures and spoiler marks), and
 * most tests set the properties, read Pieces() and compare a short spelling of them. Styles come
 * from the data context or from the block itself, and a change of ranges in a context takes effect
 * once the style signature changes. Clicks go to the context through the interfaces it implements,
 * so the contexts here record the calls. Tests that click on or grab a child block show its window
 * first and wait until it is exposed.
 */
#include "client/ui/rendering/text/EmojiTextBlock.h"

#include "tests/client/ui/rendering/PixelCount.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/history/MessageViewInterfaces.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"
#include "common/viewmodel/Binding.h"

#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <climits>

using namespace Quelvan::Controls::Rendering;
using Quelvan::Controls::ViewModels::MessageItemViewModel;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;
using Kind = EmojiTextBlock::PieceKind;

namespace {

MessageTextStyle style(int start, int length, MessageTextStyleKind kind)
{
    return {start, length, kind};
}

// Takes the kind as a bare number, so that a test can make kinds outside the enumeration, such as
// 9 or 0.
MessageTextStyle style(int start, int length, int kind)
{
    return {start, length, static_cast<MessageTextStyleKind>(kind)};
}

// A data context that supplies styles and counts reveals.
class CountingContext : public Corvanti::ObservableObject, public IEmojiTextStyleSource, public ISpoilerRevealTarget {
public:
    // Handed out by reference. Assigning a new list tells the block nothing, so a test has to
    // change the signature afterwards to have it read.
    QList<MessageTextStyle> Styles;
    // One entry for each call in the order they came, so a click that revealed twice would show as
    // two entries.
    QList<int> Reveals;
    const QList<MessageTextStyle> &TextStyles() const override { return Styles; }
    // Stays false even after a reveal, so the marks remain and the same block can be clicked
    // again.
    bool IsSpoilerRevealed(int) const override { return false; }
    void RevealSpoiler(int index) override { Reveals.append(index); }
};

// Spells the pieces in one line with each text run in its own brackets, so the cuts show as well
// as the words: "[a]<img>[b]".
QString kinds(const QList<EmojiTextBlock::Piece> &pieces)
{
    QString out;
    for (const auto &p : pieces)
        out += p.Kind == Kind::Text ? (u'[' + p.Text + u']') : p.Kind == Kind::Image ? QStringLiteral("<img>")
                                                                                     : QStringLiteral("<reveal>");
    return out;
}

// Gives an empty string for a brush that paints nothing, which tells no background apart from a
// transparent one; otherwise alpha, red, green and blue in upper-case hex.
QString colourOf(const QBrush &brush)
{
    return brush.style() == Qt::NoBrush ? QString() : brush.color().name(QColor::HexArgb).toUpper();
}

ChatMessage message(const QString &body)
{
    ChatMessage m;
    m.Id = QStringLiteral("m1");
    m.ConversationId = QStringLiteral("conv-1");
    m.Body = body;
    m.SentAtMs = 1'704'592'800'000;
    return m;
}

} // namespace

TEST(EmojiTextBlockTest, MaskAtCombinesRangesAndIgnoresBadOnes)
{
    // The end of a range is exclusive: Bold covers 0 to 3, the first spoiler 2 to 5, the second 3
    // and 4. In the expected masks the third flag is the spoiler, the fifth is monospace, and the
    // number is the spoiler's place in this whole list, other kinds counted too.
    const QList<MessageTextStyle> styles = {style(0, 4, MessageTextStyleKind::Bold),
                                            style(2, 4, MessageTextStyleKind::Spoiler),
                                            style(3, 2, MessageTextStyleKind::Spoiler),
                                            style(0, 10, 9), // an unknown kind
                                            style(5, 1, MessageTextStyleKind::Monospace)};
    EXPECT_EQ(EmojiTextBlock::MaskAt(0, styles), (StyleMask{true}));
    EXPECT_EQ(EmojiTextBlock::MaskAt(2, styles), (StyleMask{true, false, true, false, false, 1}));
    // Overlapping spoilers: the last in the list gives the index.
    EXPECT_EQ(EmojiTextBlock::MaskAt(3, styles), (StyleMask{true, false, true, false, false, 2}));
    EXPECT_EQ(EmojiTextBlock::MaskAt(5, styles), (StyleMask{false, false, true, false, true, 1}));
    // Only the range of the unknown kind covers position 6, and it leaves the mask at its
    // defaults.
    EXPECT_EQ(EmojiTextBlock::MaskAt(6, styles), StyleMask{});

    // Received ranges: huge lengths do not wrap, negative starts reach only what exists, a length of
    // 0 or less is empty.
    const struct {
        MessageTextStyle Style;
        qint64 Index;
        bool Bold;
    } edges[] = {
        {style(1, INT_MAX, 1), 5, true},       {style(1, INT_MAX, 1), 0, false},
        {style(INT_MAX, INT_MAX, 1), 5, false}, {style(INT_MIN, INT_MAX, 1), 0, false},
        {style(-5, 3, 1), 0, false},            {style(-5, 10, 1), 4, true},
        {style(-5, 10, 1), 5, false},           {style(2, 0, 1), 2, false},
        {style(2, -3, 1), 1, false},            {style(INT_MIN, -1, 1), 0, false},
    };
    // The start and length -5 and 10 end at 5, so position 4 is bold and 5 is not. The sum 1 +
    // INT_MAX does not fit in 32 bits, and INT_MIN - 1 would wrap round to a huge end and make an
    // empty range cover everything.
    for (const auto &e : edges)
        EXPECT_EQ(EmojiTextBlock::MaskAt(e.Index, {e.Style}).Bold, e.Bold)
            << e.Style.Start << "+" << e.Style.Length << " at " << e.Index;
}

TEST(EmojiTextBlockTest, SplittersCutWhereTheMaskOrTheCoverageChanges)
{
    using Run = StyleRun;
    // Positions 0 to 3 are a spoiler, 2 and 3 are also bold, and 6 to 8 are struck through. In
    // "abcdefgh" the mask therefore changes at 2, 4 and 6, and the last range reaches one position
    // past the text without harm.
    const QList<MessageTextStyle> styles = {style(0, 4, MessageTextStyleKind::Spoiler),
                                            style(2, 2, MessageTextStyleKind::Bold),
                                            style(6, 3, MessageTextStyleKind::Strikethrough)};
    // An empty text gives no run at all, not one empty run.
    EXPECT_TRUE(EmojiTextBlock::SplitByStyle(QString(), styles, 0).isEmpty());
    EXPECT_EQ(EmojiTextBlock::SplitByStyle(QStringLiteral("abc"), {}, 0), QList<Run>{Run{QStringLiteral("abc")}});
    EXPECT_EQ(EmojiTextBlock::SplitByStyle(QStringLiteral("abcdefgh"), styles, 0),
              (QList<Run>{Run{QStringLiteral("ab"), false, false, true, false, false, 0},
                          Run{QStringLiteral("cd"), true, false, true, false, false, 0},
                          Run{QStringLiteral("ef")},
                          Run{QStringLiteral("gh"), false, false, false, true, false, -1}}));
    // The offset places a piece of the text: "defg" starts at 3.
    EXPECT_EQ(EmojiTextBlock::SplitByStyle(QStringLiteral("defg"), styles, 3),
              (QList<Run>{Run{QStringLiteral("d"), true, false, true, false, false, 0}, Run{QStringLiteral("ef")},
                          Run{QStringLiteral("g"), false, false, false, true, false, -1}}));

    using Piece = HighlightPiece;
    // Each range is a start and a length: 1 and 2 are covered by the first, 3 and 4 by the second,
    // so they touch without a gap.
    const QList<Quelvan::Core::Util::ChatSearchHighlight::Range> ranges = {{1, 2}, {3, 2}};
    EXPECT_TRUE(EmojiTextBlock::SplitByHighlight(QString(), ranges, 0).isEmpty());
    EXPECT_EQ(EmojiTextBlock::SplitByHighlight(QStringLiteral("abc"), {}, 0), QList<Piece>{Piece{QStringLiteral("abc")}});
    // Adjacent hits make one highlighted piece: only the coverage counts.
    EXPECT_EQ(EmojiTextBlock::SplitByHighlight(QStringLiteral("abcdef"), ranges, 0),
              (QList<Piece>{{QStringLiteral("a"), false}, {QStringLiteral("bcde"), true}, {QStringLiteral("f"), false}}));
    // With the offset 4 the "e" stands at position 4, the last one covered, and the "f" at 5 lies
    // outside.
    EXPECT_EQ(EmojiTextBlock::SplitByHighlight(QStringLiteral("ef"), ranges, 4),
              (QList<Piece>{{QStringLiteral("e"), true}, {QStringLiteral("f"), false}}));
    EXPECT_EQ(EmojiTextBlock::FontFlags(true, true), EmojiTextBlock::FontStyleBold | EmojiTextBlock::FontStyleItalic);
    EXPECT_EQ(EmojiTextBlock::FontFlags(false, true), EmojiTextBlock::FontStyleItalic);
}

TEST(EmojiTextBlockTest, PlainTextIsOneTextPieceAndEmojiArePictures)
{
    EmojiTextBlock block;
    EXPECT_TRUE(block.Pieces().isEmpty());
    block.SetText(QStringLiteral("abc"));
    const auto pieces = block.Pieces();
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].Kind, Kind::Text);
    EXPECT_EQ(pieces[0].Text, QStringLiteral("abc"));
    EXPECT_EQ(pieces[0].Format.fontFamilies().toStringList().value(0), AppFonts::UiFontFamily);
    EXPECT_EQ(colourOf(pieces[0].Format.foreground()), QStringLiteral("#FF1B1B1B"));
    // The font size set on a block is in pixels, and 15 is what it has when nobody sets one.
    EXPECT_EQ(pieces[0].Format.property(QTextFormat::FontPixelSize).toInt(), 15);

    // The sides follow the font size plus 3 but do not go below 14: size 10 would give 13 and gets
    // 14, size 11 reaches 14 exactly, and 15 gives 18.
    const struct {
        double FontSize;
        double Side;
    } sizes[] = {{10, 14}, {15, 18}, {11, 14}, {20, 23}};
    for (const auto &s : sizes) {
        block.SetText(QStringLiteral("a😀b"));
        block.SetFontSize(s.FontSize);
        const auto withEmoji = block.Pieces();
        ASSERT_EQ(kinds(withEmoji), QStringLiteral("[a]<img>[b]")) << s.FontSize;
        // A picture piece keeps the characters it stands for.
        EXPECT_EQ(withEmoji[1].Text, QStringLiteral("😀"));
        EXPECT_EQ(withEmoji[1].ImageSize, QSizeF(s.Side, s.Side)) << s.FontSize;
    }
    // The picture is really drawn at that size: the line holding it is at least that high.
    block.SetText(QStringLiteral("😀"));
    block.SetFontSize(10);
    EXPECT_GE(block.heightForWidth(200), 14);
    // The upper bound catches a line made far higher than the picture needs.
    EXPECT_LT(block.heightForWidth(200), 14 + 6);
}

TEST(EmojiTextBlockTest, SpoilerMarksRevealThroughTheRowAndTurnIntoText)
{
    MessageItemViewModel row(message(QStringLiteral("abcdef")));
    // Inside the spoiler the text turns bold: two marks, both for the spoiler at position 0.
    row.ApplyTextStyles({style(0, 4, MessageTextStyleKind::Spoiler), style(2, 2, MessageTextStyleKind::Bold)});
    // Declared after the row, so at the end of the test the window and its child block are
    // destroyed before the row that serves as their data context.
    QWidget window;
    window.resize(300, 80);
    auto *block = new EmojiTextBlock(&window);
    block->setGeometry(0, 0, 300, 60);
    block->SetDataContext(&row);
    Corvanti::Binding::bind(block, "Text", &row, QStringLiteral("Body"));
    // This second binding closes the circle: a reveal changes the row's signature, the binding
    // hands it to the block, and the block builds its pieces anew.
    Corvanti::Binding::bind(block, "TextStyleSignature", &row, QStringLiteral("TextStyleSignature"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto pieces = block->Pieces();
    // Positions 0 and 1 are only a spoiler, 2 and 3 are bold too, so the change of mask makes two
    // marks out of one range.
    ASSERT_EQ(kinds(pieces), QStringLiteral("<reveal><reveal>[ef]"));
    EXPECT_EQ(pieces[0].SpoilerIndex, 0);
    EXPECT_EQ(pieces[1].SpoilerIndex, 0);
    EXPECT_GT(pieces[0].Rect.width(), 16);
    // Half a pixel of tolerance, since layout positions are fractions; beyond that the marks must
    // not overlap.
    EXPECT_LE(pieces[0].Rect.right(), pieces[1].Rect.left() + 0.5);
    // The marks are painted: their dark fill is in the picture.
    const QImage shot = block->grab().toImage();
    const QPoint centre = pieces[1].Rect.toRect().center();
    // Lightness runs from 0 to 255, so a light window ground without the mark would be well above
    // the limit.
    EXPECT_LT(shot.pixelColor(centre.x() - 10, centre.y()).lightness(), 200);

    // A click on the second mark reveals spoiler 0; the block rebuilds through the signature.
    QTest::mouseClick(block, Qt::LeftButton, {}, pieces[1].Rect.center().toPoint());
    EXPECT_TRUE(row.IsSpoilerRevealed(0));
    pieces = block->Pieces();
    // The text stays cut at 2 after the reveal, as the bold still begins there.
    ASSERT_EQ(kinds(pieces), QStringLiteral("[ab][cd][ef]"));
    EXPECT_EQ(pieces[1].Format.fontWeight(), QFont::Bold);
    EXPECT_EQ(pieces[0].Format.fontWeight(), QFont::Normal);
}

TEST(EmojiTextBlockTest, OneClickIsOneRevealAndOtherClicksPassThrough)
{
    CountingContext context;
    // The same ranges as in the test before, but with a context that counts, so the number of
    // calls can be checked and not only their effect.
    context.Styles = {style(0, 4, MessageTextStyleKind::Spoiler), style(2, 2, MessageTextStyleKind::Bold)};
    QWidget window;
    window.resize(300, 80);
    auto *block = new EmojiTextBlock(&window);
    block->setGeometry(0, 0, 300, 60);
    block->SetDataContext(&context);
    block->SetText(QStringLiteral("abcdef"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto pieces = block->Pieces();
    ASSERT_EQ(kinds(pieces), QStringLiteral("<reveal><reveal>[ef]"));
    QTest::mouseClick(block, Qt::LeftButton, {}, pieces[0].Rect.center().toPoint());
    // A single entry shows that press and release together make one call, and that the other mark
    // of the same spoiler adds none.
    EXPECT_EQ(context.Reveals, QList<int>{0});
    // A right click and a click on the text reveal nothing.
    QTest::mouseClick(block, Qt::RightButton, {}, pieces[1].Rect.center().toPoint());
    // Four pixels to the right of the second mark lies the plain "ef".
    const QPoint onText(int(pieces[1].Rect.right()) + 4, int(pieces[1].Rect.center().y()));
    QTest::mouseClick(block, Qt::LeftButton, {}, onText);
    EXPECT_EQ(context.Reveals, QList<int>{0});

    // A spoiler's index is its place in the whole list: each mark reveals its own range.
    context.Styles = {style(0, 1, MessageTextStyleKind::Bold), style(1, 2, MessageTextStyleKind::Spoiler),
                      style(4, 2, MessageTextStyleKind::Spoiler)};
    // The text of the signature has no meaning here; it only has to differ from the last one, so
    // that the new ranges are read.
    block->SetTextStyleSignature(QStringLiteral("two spoilers"));
    const auto two = block->Pieces();
    ASSERT_EQ(kinds(two), QStringLiteral("[a]<reveal>[d]<reveal>"));
    // The second spoiler is clicked first, so its index 2 comes before 1 in the record. Counting
    // only spoilers would have given 1 and 0.
    QTest::mouseClick(block, Qt::LeftButton, {}, two[3].Rect.center().toPoint());
    QTest::mouseClick(block, Qt::LeftButton, {}, two[1].Rect.center().toPoint());
    EXPECT_EQ(context.Reveals, (QList<int>{0, 2, 1}));

    // Without a reveal target a click does nothing.
    EmojiTextBlock plain;
    // This block has no data context, so its ranges are its own and there is nobody to send a
    // reveal to.
    plain.SetTextStyles(QList<MessageTextStyle>{style(0, 4, MessageTextStyleKind::Spoiler),
                                                style(2, 2, MessageTextStyleKind::Bold)});
    plain.SetText(QStringLiteral("abcdef"));
    plain.resize(300, 60);
    const auto marks = plain.Pieces();
    ASSERT_EQ(kinds(marks), QStringLiteral("<reveal><reveal>[ef]"));
    QTest::mouseClick(&plain, Qt::LeftButton, {}, marks[0].Rect.center().toPoint());
    EXPECT_EQ(kinds(plain.Pieces()), QStringLiteral("<reveal><reveal>[ef]"));
}

// A context that opens the links of its text, and may be picking rows for a selection.
class LinkContext : public CountingContext, public ITextLinkTarget, public IMessageItemActions {
public:
    QStringList Opened;
    // The one answer among the row's actions that the tests change; it decides whether a click on
    // a link may open it.
    bool Selecting = false;
    void OpenTextLink(const QString &url) override { Opened << url; }
    bool IsSelectionMode() const override { return Selecting; }
    // From here on the overrides only make the class concrete, since an interface with a function
    // left open could not be instantiated.
    bool HasQuote() const override { return false; }
    QString ReactEmoji1() const override { return {}; }
    QString ReactEmoji2() const override { return {}; }
    QString ReactEmoji3() const override { return {}; }
    void RequestContextMenu() override {}
    void RequestToggleSelection() override {}
    void RequestJumpToQuote() override {}
    void RequestOpenStory() override {}
    void OpenAttachment() override {}
    void RequestViewOnce() override {}
    void OpenBodyLink() override {}
    void OpenLinkPreview() override {}
    void RequestReply() override {}
    void RequestForward() override {}
    void RequestCopy() override {}
    void RequestSave() override {}
    void RequestEdit() override {}
    void RequestDelete() override {}
    void RequestReact(const QString &) override {}
    void RequestPollVote(int) override {}
    void RequestPollEnd() override {}
    void RequestOpenSharedContact() override {}
    void OpenMentionChip(int) override {}
};

// The point in the block of the text's character at index.
QPoint charPoint(EmojiTextBlock &block, int index)
{
    // Asks the block's own layout, so the point is right whatever fonts the machine has. The index
    // is a position in the document, which equals the one in the text as long as no picture stands
    // before it, and the block must have no contents margins, as none are added here.
    const QTextDocument &document = block.Document();
    // findBlock takes a position in the whole document, while the layout of a paragraph counts
    // from the paragraph's start; hence the subtraction in the lines below.
    const QTextBlock text = document.findBlock(index);
    QTextLayout *layout = text.layout();
    const QTextLine line = layout->lineForTextPosition(index - text.position());
    // One pixel to the right of the character's left edge, so that the point falls on this
    // character and not on the border with the one before, and halfway down its line.
    return QPoint(int(layout->position().x() + line.cursorToX(index - text.position())) + 1,
                  int(layout->position().y() + line.y() + line.height() / 2));
}

// Each address of a text is a link, underlined, that a click opens through the context; the words
// around them, a click that leaves the link and a row being selected open nothing, and a text
// whose context opens no links draws none.
TEST(EmojiTextBlockTest, EveryAddressInTheTextIsALinkThatAClickOpens)
{
    LinkContext context;
    QWidget window;
    window.resize(600, 80);
    auto *block = new EmojiTextBlock(&window);
    block->setGeometry(0, 0, 600, 60);
    block->SetDataContext(&context);
    // The comma behind the second address is there on purpose: it belongs to the sentence and must
    // stay out of the link.
    const QString text = QStringLiteral("see https://one.example/a and http://two.example/b, bye");
    block->SetText(text);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList anchors;
    for (const auto &piece : block->Pieces())
        if (piece.Format.isAnchor()) {
            anchors << piece.Text + QStringLiteral(" -> ") + piece.Format.anchorHref();
            EXPECT_TRUE(piece.Format.fontUnderline()) << piece.Text.toStdString();
        }
    EXPECT_EQ(anchors, (QStringList{QStringLiteral("https://one.example/a -> https://one.example/a"),
                                    QStringLiteral("http://two.example/b -> http://two.example/b")}));

    // A place inside the second address, seven characters past its beginning, so the whole address
    // and not just its start has to react.
    const int second = int(text.indexOf(QStringLiteral("two.example")));
    QTest::mouseClick(block, Qt::LeftButton, {}, charPoint(*block, second));
    EXPECT_EQ(context.Opened, QStringList{QStringLiteral("http://two.example/b")});
    // On the words, with the right button, or let go off the link: nothing opens.
    QTest::mouseClick(block, Qt::LeftButton, {}, charPoint(*block, 1));
    QTest::mouseClick(block, Qt::RightButton, {}, charPoint(*block, second));
    // Pressed on the first link, which begins at 4, and let go on "bye": both ends of a click have
    // to lie on the link.
    QTest::mousePress(block, Qt::LeftButton, {}, charPoint(*block, 6));
    QTest::mouseRelease(block, Qt::LeftButton, {}, charPoint(*block, int(text.indexOf(QStringLiteral("bye")))));
    // While rows are being picked, a click on a link picks the row instead.
    context.Selecting = true;
    QTest::mouseClick(block, Qt::LeftButton, {}, charPoint(*block, 6));
    EXPECT_EQ(context.Opened, QStringList{QStringLiteral("http://two.example/b")});
    context.Selecting = false;
    // The same click as the one just ignored now opens the link, so it was the selection that held
    // it back and not a missed point.
    QTest::mouseClick(block, Qt::LeftButton, {}, charPoint(*block, 6));
    EXPECT_EQ(context.Opened, (QStringList{QStringLiteral("http://two.example/b"), QStringLiteral("https://one.example/a")}));

    // A block whose context opens no links (a reply's quote, an input) draws the address as text.
    CountingContext plainContext;
    EmojiTextBlock plain;
    // This context implements the styles and the reveals but not ITextLinkTarget, and that alone
    // decides that no anchors are made.
    plain.SetDataContext(&plainContext);
    plain.SetText(text);
    plain.resize(600, 60);
    for (const auto &piece : plain.Pieces())
        EXPECT_FALSE(piece.Format.isAnchor()) << piece.Text.toStdString();
}

// A message row opens the address of its text as its link card's address opens: through the
// handling the row was given.
TEST(EmojiTextBlockTest, AMessageRowOpensItsTextsLinksAsItsCard)
{
    QStringList opened;
    MessageItemViewModel row(message(QStringLiteral("see https://example.com/page for details")), QStringLiteral("self"),
                             false, false, false, {}, [&opened](const std::optional<QString> &url) {
                                 // An empty optional is written as "(none)", so the record tells a
                                 // call that names an address from one that names none.
                                 opened << url.value_or(QStringLiteral("(none)"));
                             });
    EmojiTextBlock block;
    block.SetDataContext(&row);
    block.SetText(row.Body());
    block.resize(600, 60);
    QString href;
    for (const auto &piece : block.Pieces())
        if (piece.Format.isAnchor())
            href = piece.Format.anchorHref();
    ASSERT_EQ(href, QStringLiteral("https://example.com/page"));
    // The block is only asked which address it found; the row is then called directly, without a
    // click. The text link passes its address on, while the card's link reaches the same handler
    // with an empty optional.
    row.OpenTextLink(href);
    row.OpenLinkPreview();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("https://example.com/page"), QStringLiteral("(none)")}));
}

TEST(EmojiTextBlockTest, ShownSpoilersAreTintedAndSearchHitsHighlighted)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    // A known white ground is needed because the spoiler tint is translucent, and the pixel counts
    // at the end look for its exact blend with white.
    p.setColor(QPalette::Window, Qt::white);
    window.setPalette(p);
    window.resize(300, 80);
    auto *block = new EmojiTextBlock(&window);
    block->setGeometry(0, 0, 300, 60);
    // With hiding off, a spoiler is shown as text on a tint and not as a mark.
    block->SetHideUnrevealedSpoilers(false);
    block->SetTextStyles(QList<MessageTextStyle>{style(0, 4, MessageTextStyleKind::Spoiler)});
    block->SetFontSize(30);
    block->SetText(QStringLiteral("abcdef"));
    // The query has spaces around it and the wrong case, and still has to find "bc".
    block->SetSearchHighlightQuery(QStringLiteral(" BC "));
    const auto pieces = block->Pieces();
    // The spoiler covers 0 to 3 and the hit 1 and 2, so the hit cuts the spoiler into three
    // pieces, and "ef" remains outside both.
    ASSERT_EQ(kinds(pieces), QStringLiteral("[a][bc][d][ef]"));
    EXPECT_EQ(colourOf(pieces[0].Format.background()), QStringLiteral("#33000000"));
    // Where both apply, the marker of the hit takes the place of the spoiler's tint and is not
    // mixed with it.
    EXPECT_EQ(colourOf(pieces[1].Format.background()), QStringLiteral("#FFFFF59D"));
    EXPECT_EQ(colourOf(pieces[1].Format.foreground()), QStringLiteral("#FF1B1B1B"));
    EXPECT_EQ(colourOf(pieces[2].Format.background()), QStringLiteral("#33000000"));
    EXPECT_EQ(colourOf(pieces[3].Format.background()), QString());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountPixels(shot, QColor(0xFF, 0xF5, 0x9D)), 40);     // the hit's marker
    // The tint is black with alpha 0x33, which is 51 of 255 or a fifth; over white that leaves
    // four fifths, 204 or 0xCC, in each channel.
    EXPECT_GT(CountPixels(shot, QColor(0xCC, 0xCC, 0xCC)), 40);     // #33000000 over white
}

TEST(EmojiTextBlockTest, EmojiStayPicturesInsideASpoilerWhileTheTextIsMasked)
{
    EmojiTextBlock block;
    // U+1FAE8 is no emoji the image set has: a segment of its own, masked by its own mark.
    block.SetTextStyles(QList<MessageTextStyle>{style(0, 8, MessageTextStyleKind::Spoiler)});
    // In UTF-16 units this is 2 for "ab", 2 for the emoji, 1 for "c" and 2 for the last character,
    // so a range of 8 covers all 7 and runs past the end. The picture in the middle parts the
    // marks on its two sides.
    block.SetText(QStringLiteral("ab😀c\U0001FAE8"));
    EXPECT_EQ(kinds(block.Pieces()), QStringLiteral("<reveal><img><reveal><reveal>"));
}

TEST(EmojiTextBlockTest, RangesNeverCutACharacterOfTwoUnits)
{
    // U+1D400 takes the units 1 and 2: a range edge between them keeps the pair with its first half.
    const struct {
        // The text is "x" at 0, the pair at 1 and 2, and "y" at 3. A range that starts at 2
        // touches only the second half of the pair, so the character stays unstyled; with a length
        // of 2 it still takes the "y".
        MessageTextStyle Style;
        QString Kinds;
    } cases[] = {
        {style(2, 1, MessageTextStyleKind::Bold), QStringLiteral("[x\U0001D400y]")},
        {style(1, 1, MessageTextStyleKind::Bold), QStringLiteral("[x][\U0001D400][y]")},
        {style(1, 1, MessageTextStyleKind::Spoiler), QStringLiteral("[x]<reveal>[y]")},
        {style(2, 2, MessageTextStyleKind::Spoiler), QStringLiteral("[x\U0001D400]<reveal>")},
    };
    EmojiTextBlock block;
    block.SetText(QStringLiteral("x\U0001D400y"));
    int stamp = 0;
    for (const auto &c : cases) {
        block.SetTextStyles(QList<MessageTextStyle>{c.Style});
        // A fresh number for each case, so that the one block builds again for the new range.
        block.SetTextStyleSignature(QString::number(++stamp));
        const auto pieces = block.Pieces();
        EXPECT_EQ(kinds(pieces), c.Kinds) << c.Style.Start << "," << c.Style.Length;
        // A high surrogate must be followed by its low one within the same piece, so a pair cut in
        // two fails at the end of the first part.
        for (const auto &piece : pieces)
            for (qsizetype i = 0; i < piece.Text.size(); ++i)
                EXPECT_EQ(piece.Text[i].isHighSurrogate(), i + 1 < piece.Text.size() && piece.Text[i + 1].isLowSurrogate())
                    << c.Style.Start;
    }
}

TEST(EmojiTextBlockTest, StylesComeFromTheContextThenTheBlockAndOnlySixPropertiesRebuild)
{
    CountingContext context;
    EmojiTextBlock block;
    block.SetDataContext(&context);
    // The context has no ranges yet, so this italic on the block is what shows first.
    block.SetTextStyles(QList<MessageTextStyle>{style(0, 1, MessageTextStyleKind::Italic)});
    block.SetText(QStringLiteral("abc"));
    // An empty list from the context falls back to the block's own ranges.
    auto pieces = block.Pieces();
    ASSERT_EQ(kinds(pieces), QStringLiteral("[a][bc]"));
    EXPECT_TRUE(pieces[0].Format.fontItalic());
    // Read after Pieces(), when the pieces for all the properties set so far have been built.
    const int built = block.RebuildCount();

    // New ranges alone change nothing until the signature changes.
    context.Styles = {style(1, 2, MessageTextStyleKind::Monospace)};
    block.setToolTip(QStringLiteral("not one of the six"));
    EXPECT_EQ(kinds(block.Pieces()), QStringLiteral("[a][bc]"));
    // Neither the tool tip nor reading the pieces again has built anything.
    EXPECT_EQ(block.RebuildCount(), built);
    block.SetTextStyleSignature(QStringLiteral("2"));
    pieces = block.Pieces();
    ASSERT_EQ(kinds(pieces), QStringLiteral("[a][bc]"));
    // Once the context supplies ranges they replace the block's own instead of adding to them, so
    // the italic on "a" is gone.
    EXPECT_FALSE(pieces[0].Format.fontItalic());
    EXPECT_EQ(pieces[1].Format.fontFamilies().toStringList().value(0), AppFonts::MonospaceFontFamily);
    // One change of the signature costs one rebuild, however often the pieces are read.
    EXPECT_EQ(block.RebuildCount(), built + 1);

    // Ranges beyond the text and of unknown kinds: only the characters that exist, nothing for the kind.
    context.Styles = {style(1, INT_MAX, MessageTextStyleKind::Strikethrough), style(-5, 3, MessageTextStyleKind::Bold),
                      style(0, 3, 0)};
    block.SetTextStyleSignature(QStringLiteral("3"));
    pieces = block.Pieces();
    ASSERT_EQ(kinds(pieces), QStringLiteral("[a][bc]"));
    // The strikethrough from 1 on covers just "bc"; the bold range ends at -2, before the text,
    // and kind 0 is unknown, so neither cuts the text nor makes anything bold.
    EXPECT_FALSE(pieces[0].Format.fontStrikeOut());
    EXPECT_TRUE(pieces[1].Format.fontStrikeOut());
    for (const auto &piece : pieces)
        EXPECT_EQ(piece.Format.fontWeight(), QFont::Normal);
}

TEST(EmojiTextBlockTest, AChangeAfterAMeasureReachesTheNextOne)
{
    EmojiTextBlock block;
    block.SetText(QStringLiteral("abcd ").repeated(20));
    // Reading the pieces here builds them once, so that the changes below meet a block with
    // something to throw away.
    ASSERT_EQ(block.Pieces().size(), 1);

    // A recycled block gets another row: that row's styles and spoilers, not the old ones.
    CountingContext context;
    context.Styles = {style(0, 2, MessageTextStyleKind::Bold)};
    // No signature is set after this: a new context has to be enough to drop the pieces of the old
    // one.
    block.SetDataContext(&context);
    const auto pieces = block.Pieces();
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].Format.fontWeight(), QFont::Bold);

    // A narrower maximum measures again.
    const int wide = block.heightForWidth(400);
    block.UseContentWidth(40);
    // The same width of 400 is asked twice, so a height remembered for that width would come back
    // unchanged. With the maximum of 40 the text needs more lines and the block grows.
    EXPECT_GT(block.heightForWidth(400), wide);
}

namespace {

// QObject::receivers is protected: reached through a class of the test's own.
struct ReceiverCount : QObject {
    // The signal is given as a string, in the form the SIGNAL macro makes, because that is what
    // QObject::receivers takes.
    static int Of(const QObject *sender, const char *signal)
    {
        // Naming the member through the derived class satisfies the protected access, while the
        // pointer's type still belongs to QObject, where the function is declared. It can
        // therefore be called on any sender, not only on a ReceiverCount.
        int (QObject::*receivers)(const char *) const = &ReceiverCount::receivers;
        return (sender->*receivers)(signal);
    }
};

} // namespace

TEST(EmojiTextBlockTest, RebuildsKeepOneHandlerForTheMarks)
{
    EmojiTextBlock block;
    block.SetTextStyles(QList<MessageTextStyle>{style(0, 2, MessageTextStyleKind::Spoiler)});
    block.SetText(QStringLiteral("abc"));
    block.resize(200, 40);
    ASSERT_EQ(kinds(block.Pieces()), QStringLiteral("<reveal>[c]"));
    // The layout returns a QTextObjectInterface, which is not a QObject, so the cast has to go
    // across to the other base of the handler and gives null if there is none.
    auto *handler = dynamic_cast<QObject *>(
        block.Document().documentLayout()->handlerForObject(EmojiTextBlock::RevealObjectType));
    ASSERT_NE(handler, nullptr);
    // Qt's layout connects itself to the handler's destroyed signal whenever a handler is
    // registered. Registering again on each rebuild would thus add a receiver each time, and this
    // count would grow.
    const int before = ReceiverCount::Of(handler, SIGNAL(destroyed(QObject *)));
    for (int i = 0; i < 50; ++i) {
        block.SetTextStyleSignature(QString::number(i));
        // Reading the pieces makes the rebuild happen within this pass; fifty changes of the
        // signature without a read could end in a single one.
        ASSERT_EQ(kinds(block.Pieces()), QStringLiteral("<reveal>[c]"));
    }
    EXPECT_EQ(ReceiverCount::Of(handler, SIGNAL(destroyed(QObject *))), before);
    // The marks are still drawn after the rebuilds.
    const QImage shot = block.grab().toImage();
    const QPoint centre = block.Pieces()[0].Rect.toRect().center();
    EXPECT_LT(shot.pixelColor(centre.x() - 8, centre.y()).lightness(), 200);
}

TEST(EmojiTextBlockTest, LongTextBreaksItsLinesInOneDocument)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    EmojiTextBlock block;
    // A bold stretch in the middle gives the text several formats, and it must still wrap as one
    // paragraph.
    block.SetTextStyles(QList<MessageTextStyle>{style(10, 30, MessageTextStyleKind::Bold)});
    block.SetText(text);
    const int narrow = block.heightForWidth(150);
    const int wide = block.heightForWidth(3000);
    // The wrapped text has to take more than three times the height of the nearly unlimited width,
    // which shows that the lines really break.
    EXPECT_GT(narrow, 3 * wide);
    block.resize(150, narrow);
    // No line sticks out of the width the block was given.
    EXPECT_LE(block.Document().idealWidth(), 150);
    EXPECT_EQ(block.Document().blockCount(), 1);

    // Content width: shrinks to a short text, stops at its maximum for a long one.
    EmojiTextBlock shrink;
    // A fraction on purpose: widget sizes are whole pixels, so 120.5 is rounded up to 121 below,
    // while ContentMaxWidth() still returns the exact value.
    shrink.UseContentWidth(120.5);
    shrink.SetText(QStringLiteral("hi"));
    EXPECT_LT(shrink.sizeHint().width(), 40);
    shrink.SetText(text);
    // The same widget has gone from a short text to a long one, so its size hint has to follow the
    // new text and then stop at the maximum.
    EXPECT_EQ(shrink.sizeHint().width(), 121);
    EXPECT_EQ(shrink.maximumWidth(), 121);
    EXPECT_EQ(shrink.ContentMaxWidth(), 120.5);
}

TEST(EmojiTextBlockTest, ContentsMarginsStandAroundTheText)
{
    // The first column and row that the text inks, on a white ground.
    const auto inkStart = [](EmojiTextBlock &block) {
        // Takes exactly the size the block asks for, so no spare room can move the text.
        block.resize(block.sizeHint());
        QImage image(block.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        block.render(&image);
        // INT_MAX stands for no ink found. The column and the row are lowered separately, so the
        // result is the corner of the inked area and need not be an inked pixel itself.
        QPoint first(INT_MAX, INT_MAX);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 128)
                    first = QPoint(std::min(first.x(), x), std::min(first.y(), y));
        return first;
    };
    EmojiTextBlock bare;
    EmojiTextBlock spaced;
    for (EmojiTextBlock *block : {&bare, &spaced}) {
        block->SetFontSize(10);
        // Black on white puts the strokes well under the limit of 128 that counts as ink.
        block->SetForeground(QStringLiteral("#000000"));
        block->UseContentWidth(400);
        block->SetText(QStringLiteral("12:30 ✓✓"));
    }
    // Measured once before the margins come: the new margins measure again.
    EXPECT_EQ(spaced.heightForWidth(bare.sizeHint().width()), bare.sizeHint().height());
    spaced.setContentsMargins(8, 4, 0, 0);
    EXPECT_EQ(spaced.sizeHint(), bare.sizeHint() + QSize(8, 4));
    // The left margin takes 8 of the width, so the text has the same room as in the bare block,
    // wraps alike, and only the top margin of 4 is added to the height.
    EXPECT_EQ(spaced.heightForWidth(bare.sizeHint().width() + 8), bare.sizeHint().height() + 4);
    const QPoint bareInk = inkStart(bare);
    // Without this check two blank pictures would both hold INT_MAX, and adding the margins to it
    // would overflow.
    ASSERT_LT(bareInk.x(), INT_MAX);
    // The text itself moves by the left and top margins, so they are applied in the painting and
    // not just in the size.
    EXPECT_EQ(inkStart(spaced), bareInk + QPoint(8, 4));
}
