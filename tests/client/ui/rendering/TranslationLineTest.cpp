/*
 * Builds a translation line over a message row, or over a plain context, and checks its layout,
 * badge, button and text. The helpers find the parts inside the finished line by type or object
 * name, so the tests depend on those names but not on how the parts are nested. Visibility,
 * laid-out positions and grabbed pixels are checked in an exposed window; the width limits and
 * text pieces are read without one. The dark-theme switch is shared state, so the test that
 * changes it sets it to light before and after.
 */
#include "client/ui/rendering/text/TranslationLine.h"

#include "tests/client/ui/rendering/PixelCount.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Rendering;
using Quelvan::Controls::ViewModels::MessageItemViewModel;

namespace {

std::unique_ptr<MessageItemViewModel> row(bool outgoing, const QString &translation = QStringLiteral("你好"))
{
    Quelvan::Core::Models::ChatMessage m;
    m.Id = QStringLiteral("m1");
    m.ConversationId = QStringLiteral("conv-1");
    m.Body = QStringLiteral("hello");
    m.IsOutgoing = outgoing;
    auto r = std::make_unique<MessageItemViewModel>(m);
    r->SetProcessedLine(translation);
    return r;
}

// A data context that is no message row and has none of the row's properties but the text.
class OtherContext : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ProcessedDisplay READ ProcessedDisplay WRITE setProcessedDisplay)
    CORVANTI_OBSERVABLE(QString, ProcessedDisplay)
};

EmojiTextBlock *textOf(QWidget *line)
{
    return line->findChild<EmojiTextBlock *>();
}

// Found by object name at any depth; null if the line has no such child.
QWidget *markOf(QWidget *line)
{
    return line->findChild<QWidget *>(QStringLiteral("AiMark"));
}

QAbstractButton *buttonOf(QWidget *line)
{
    return line->findChild<QAbstractButton *>(QStringLiteral("CircleButton"));
}

// Sends only a press, with no release, so whatever the button does here it does on the press
// itself. Qt offers an ignored mouse press to the parent widgets in turn, so false means that none
// of them took it either.
bool press(QWidget *target, Qt::MouseButton button)
{
    const QPointF at(8, 8);
    QMouseEvent event(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

TEST(TranslationLineTest, TheTextLeavesRoomForTheButtonAndTheBadge)
{
    const struct {
        double Width;
        // The limit is the width less 44, but at least 40: 537.6 gives 493.6, while 60 would leave
        // 16 and 10 a negative width, so both give 40. The layout below accounts for 42 of the 44:
        // a gap of 6, the button's 16, a gap of 4 and the badge's 16.
        double Max;
    } cases[] = {{60, 40}, {537.6, 493.6}, {400, 356}, {10, 40}};
    for (const auto &c : cases) {
        auto r = row(false);
        std::unique_ptr<QWidget> line(TranslationLine::Create(c.Width, r.get()));
        ASSERT_TRUE(textOf(line.get())->ContentMaxWidth());
        EXPECT_DOUBLE_EQ(*textOf(line.get())->ContentMaxWidth(), c.Max) << c.Width;
    }

    // Laid out: a long translation wraps within the maximum; the button and the badge follow it.
    auto r = row(false, QStringLiteral("这是一段很长的翻译文字，").repeated(8));
    QWidget window;
    auto *line = TranslationLine::Create(537.6, r.get(), &window);
    window.resize(800, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    line->adjustSize();
    EmojiTextBlock *text = textOf(line);
    // 494 is the limit of 493.6 rounded up to whole pixels.
    EXPECT_LE(text->width(), 494);
    EXPECT_GT(text->height(), 30); // wrapped into several lines
    const QRect button = buttonOf(line)->geometry();
    const QRect mark = markOf(line)->geometry();
    EXPECT_EQ(button.size(), QSize(16, 16));
    EXPECT_EQ(mark.size(), QSize(16, 16));
    // QRect::right() is the last column inside the rectangle, so 1 is added to reach the edge
    // before the gap of 6 is counted.
    EXPECT_EQ(button.left(), text->geometry().right() + 1 + 6);
    EXPECT_EQ(mark.left(), button.right() + 1 + 4);
    // The text starts 2 below the top of the line, and the button another 2 below the text.
    EXPECT_EQ(button.top(), 2 + 2);
    EXPECT_EQ(text->geometry().top(), 2);
}

TEST(TranslationLineTest, TheBadgeShowsUnderIncomingMessagesOnly)
{
    for (bool outgoing : {true, false}) {
        auto r = row(outgoing);
        QWidget window;
        auto *line = TranslationLine::Create(400, r.get(), &window);
        // isVisible() is true only when all the parents are shown too, so the window must be up
        // before the badge is checked.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(markOf(line)->isVisible(), !outgoing) << outgoing;
    }
    // A data context without IsOutgoing shows it.
    OtherContext other;
    QWidget window;
    auto *line = TranslationLine::Create(400, &other, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(markOf(line)->isVisible());
}

TEST(TranslationLineTest, ALeftPressAsksForAnotherTranslation)
{
    auto r = row(false);
    int asked = 0;
    r->RetranslateRequested = [&asked](MessageItemViewModel *) { ++asked; };
    QWidget window;
    auto *line = TranslationLine::Create(400, r.get(), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAbstractButton *button = buttonOf(line);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("↻"));
    // A right press must stay unaccepted, so that it remains free for the widgets around the
    // button.
    EXPECT_FALSE(press(button, Qt::RightButton));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(press(button, Qt::LeftButton));
    EXPECT_EQ(asked, 1);

    // Not a message row: handled, nothing else.
    OtherContext other;
    // This line is added after the window was shown, but the press is sent straight to its button
    // and needs no layout or exposure.
    auto *otherLine = TranslationLine::Create(400, &other, &window);
    EXPECT_TRUE(press(buttonOf(otherLine), Qt::LeftButton));
    EXPECT_EQ(asked, 1);
}

TEST(TranslationLineTest, TheTextFollowsTheRow)
{
    AppTheme::SetIsDark(false);
    // Full blocks at size 30 give large solid areas, so well over 100 pixels can carry the text
    // colour itself and not a blend from the glyph edges.
    auto r = row(false, QStringLiteral("██"));
    r->setProcessedFontSize(30);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::white);
    window.setPalette(p);
    auto *line = TranslationLine::Create(400, r.get(), &window);
    window.resize(400, 80);
    line->adjustSize();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EmojiTextBlock *text = textOf(line);
    EXPECT_EQ(text->Text(), QStringLiteral("██"));
    EXPECT_EQ(text->FontSize(), 30);
    EXPECT_TRUE(text->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Never set: the theme's translation colour, drawn.
    EXPECT_EQ(text->Foreground(), QStringLiteral("#07C160"));
    EXPECT_GT(CountPixels(window.grab().toImage(), QColor(0x07, 0xC1, 0x60)), 100);
    // The line is not rebuilt: the same text block must report the new colour and also repaint
    // with it.
    AppTheme::SetIsDark(true);
    EXPECT_EQ(text->Foreground(), QStringLiteral("#3DDC84"));
    EXPECT_GT(CountPixels(window.grab().toImage(), QColor(0x3D, 0xDC, 0x84)), 100);
    AppTheme::SetIsDark(false);

    // A colour of the overlay's, then an empty translation: the line stays with an empty text.
    r->SetProcessedStyle(QStringLiteral("#AA0000"), 14);
    EXPECT_EQ(text->Foreground(), QStringLiteral("#AA0000"));
    EXPECT_EQ(text->FontSize(), 14);
    r->ClearProcessedLine();
    EXPECT_EQ(text->Text(), QString());
    // Still the same object, so clearing the translation empties the text block without replacing
    // it.
    EXPECT_EQ(textOf(line), text);
}

TEST(TranslationLineTest, TheBodysStylesStayOffTheTranslation)
{
    auto r = row(false, QStringLiteral("abcdefgh"));
    using Quelvan::Core::Models::MessageTextStyleKind;
    // Both ranges fall within the eight characters of the translation, so if they were applied to
    // it the text would come out in several pieces, one of them bold.
    r->ApplyTextStyles({{0, 4, MessageTextStyleKind::Spoiler}, {5, 3, MessageTextStyleKind::Bold}});
    std::unique_ptr<QWidget> line(TranslationLine::Create(400, r.get()));
    const auto pieces = textOf(line.get())->Pieces();
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].Kind, EmojiTextBlock::PieceKind::Text);
    EXPECT_EQ(pieces[0].Text, QStringLiteral("abcdefgh"));
    EXPECT_EQ(pieces[0].Format.fontWeight(), QFont::Normal);
}

#include "TranslationLineTest.moc"
