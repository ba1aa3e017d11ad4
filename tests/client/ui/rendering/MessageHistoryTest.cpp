// The history box and its builder: body width, the blocks each kind of message makes, the shared
// style table, late translations, hover toolbars under the pointer and the reuse of unchanged rows.

#include "tests/client/ui/rendering/HistoryFixture.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHistoryDocument.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace Quelvan::Controls::Rendering;
using namespace Quelvan::Testing::History;
using Quelvan::Controls::ViewModels::MessageItemViewModel;

namespace {

std::unique_ptr<HistoryTextBox> box(int width = 800, int height = 600)
{
    std::unique_ptr<HistoryTextBox> b(MessageHistoryDocument::Create());
    b->resize(width, height);
    return b;
}

QStringList partNames(QWidget *row)
{
    QStringList names;
    for (QWidget *part : MessageHistoryDocument::RowParts(row)) {
        QString name = part->objectName();
        if (auto *item = qobject_cast<MessageListItem *>(part)) {
            if (item->HideBodyText)
                name += QStringLiteral("+HideBodyText");
            if (item->HideBubble)
                name += QStringLiteral("+HideBubble");
            if (item->HideDayHeader)
                name += QStringLiteral("+HideDayHeader");
        }
        names << name;
    }
    return names;
}

HistoryBubble *bubbleOf(HistoryTextBox &b, int index)
{
    return b.Rows().value(index)->findChild<HistoryBubble *>();
}

bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 10'000);
}

// Moves the pointer over the widget by a synthetic event to its window and waits for the condition.
bool hoverUntil(QWidget *widget, QPoint at, const std::function<bool()> &condition)
{
    QWidget *top = widget->window();
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, at));
    // The hover bar fades in on a timer of its own.
    return QTest::qWaitFor(condition, 10'000);
}

} // namespace

TEST(MessageHistory, BodyWidthFollowsTheLaidOutWidth)
{
    const struct {
        int Width;
        double Expected;
    } cases[] = {{800, 537.6}, {200, 120}, {60, 537.6}, {0, 537.6}, {1000, 677.6}};
    for (const auto &c : cases) {
        QWidget widget;
        widget.resize(c.Width, 100);
        EXPECT_NEAR(MessageHistoryDocument::BodyPixelWidth(&widget), c.Expected, 1e-9) << c.Width;
    }
}

TEST(MessageHistory, EachKindOfMessageMakesItsBlocks)
{
    const QString toolbar = QStringLiteral("MessageHoverActions");
    const QString bubble = QStringLiteral("Bubble");
    const QString item = QStringLiteral("MessageListItem");
    const QString itemAfterBubble = item + QStringLiteral("+HideBodyText+HideBubble");
    const struct {
        const char *Name;
        Row Message;
        QStringList Parts;
        bool DayHeader;
    } cases[] = {
        {"outgoing text", MakeRow("m1", true, "hello"), {toolbar, bubble}, false},
        {"incoming text", MakeRow("m2", false, "hi"), {bubble, toolbar}, false},
        {"incoming text with reactions",
         [] {
             auto r = MakeRow("m3", false, "nice");
             r->setReactionsLabel(QStringLiteral("👍 2"));
             return r;
         }(),
         {bubble, toolbar, itemAfterBubble},
         false},
        // The divider above the bubble, not between the text and an item after it.
        {"incoming text under the unread divider",
         [] {
             auto r = MakeRow("m4", false, "new");
             r->SetUnreadDivider(QStringLiteral("以下为新消息"));
             return r;
         }(),
         {QStringLiteral("UnreadDivider"), bubble, toolbar},
         false},
        {"incoming text with reactions under the unread divider",
         [] {
             auto r = MakeRow("m4r", false, "new");
             r->SetUnreadDivider(QStringLiteral("以下为新消息"));
             r->setReactionsLabel(QStringLiteral("👍 1"));
             return r;
         }(),
         {QStringLiteral("UnreadDivider"), bubble, toolbar, itemAfterBubble},
         false},
        {"outgoing text with a mention",
         [] {
             auto r = MakeRow("m5", true, "@Bob look");
             r->setShowMentionChip0(true);
             return r;
         }(),
         {toolbar, bubble, itemAfterBubble},
         false},
        // The link's button stands in the message's one bubble, under its text.
        {"outgoing text with a link", MakeRow("m5l", true, "look https://example.com/page"), {item}, false},
        {"incoming text with a link", MakeRow("m5m", false, "look https://example.com/page"), {item}, false},
        {"picture", MakeRow("m6", false, "", WithPicture), {item}, false},
        {"quote",
         [] {
             auto r = MakeRow("m7", true, "yes");
             r->setHasQuote(true);
             return r;
         }(),
         {item},
         false},
        {"poll",
         [] {
             auto r = MakeRow("m8", false, "");
             r->setHasPoll(true);
             r->setHasVisibleBody(true);
             return r;
         }(),
         {item},
         false},
        {"view once",
         MakeRow("m9", false, "",
                 [](auto &m) {
                     WithPicture(m);
                     m.IsViewOnce = true;
                 }),
         {item},
         false},
        {"no visible body",
         [] {
             auto r = MakeRow("m10", false, "");
             r->setHasVisibleBody(false);
             return r;
         }(),
         {item},
         false},
        {"picture under a day header",
         [] {
             auto r = MakeRow("m11", false, "", WithPicture);
             r->SetDayHeader(QStringLiteral("今天"));
             return r;
         }(),
         {item + QStringLiteral("+HideDayHeader")},
         true},
        {"text under a day header",
         [] {
             auto r = MakeRow("m12", true, "morning");
             r->SetDayHeader(QStringLiteral("昨天"));
             return r;
         }(),
         {toolbar, bubble},
         true},
    };
    for (const auto &c : cases) {
        auto b = box();
        MessageHistoryDocument::Add(b.get(), {c.Message});
        ASSERT_EQ(b->Rows().size(), 1) << c.Name;
        EXPECT_EQ(partNames(b->Rows()[0]), c.Parts) << c.Name;
        const QList<QWidget *> blocks = b->Blocks();
        ASSERT_EQ(blocks.size(), c.DayHeader ? 2 : 1) << c.Name;
        if (c.DayHeader) {
            auto *header = qobject_cast<QLabel *>(blocks[0]);
            ASSERT_TRUE(header) << c.Name;
            EXPECT_EQ(header->text(), c.Message->DayHeader()) << c.Name;
            EXPECT_TRUE(header->alignment() & Qt::AlignHCenter) << c.Name;
        }
        // A text row's parts stand in its line: toolbar left of an outgoing bubble, right of an incoming one.
        QList<QWidget *> parts = MessageHistoryDocument::RowParts(b->Rows()[0]);
        if (!parts.isEmpty() && parts[0]->objectName() == QLatin1String("UnreadDivider")) {
            // Above the line, in the row's block itself.
            EXPECT_EQ(parts[0]->parentWidget(), b->Rows()[0]) << c.Name;
            parts.removeFirst();
        }
        if (parts.size() >= 2 && parts[0]->objectName() != item) {
            EXPECT_EQ(parts[0]->parentWidget(), parts[1]->parentWidget()) << c.Name;
        }
    }
}

TEST(MessageHistory, RunsShareTheirStyles)
{
    auto b = box();
    auto first = MakeRow("m1", true, "one");
    auto second = MakeRow("m2", true, "two");
    first->setBubbleForeground(QStringLiteral("#FFFFFF"));
    second->setBubbleForeground(QStringLiteral("#ffffff"));
    MessageHistoryDocument::Add(b.get(), {first, second});
    ASSERT_EQ(b->Styles().size(), 1);
    EXPECT_EQ(b->Styles()[0].Size, 13);
    EXPECT_EQ(b->Styles()[0].Family, QStringLiteral("Microsoft YaHei UI"));
    EXPECT_EQ(b->Styles()[0].Background, QStringLiteral("Transparent"));

    const int white = MessageHistoryDocument::Style(b.get(), QStringLiteral("#FFFFFF"), 13);
    EXPECT_EQ(MessageHistoryDocument::Style(b.get(), QStringLiteral("#ffffff"), 13), white);
    EXPECT_EQ(MessageHistoryDocument::Style(b.get(), QStringLiteral("#FFFFFF"), 13.05), white);
    EXPECT_EQ(b->Styles().size(), 1);
    const int larger = MessageHistoryDocument::Style(b.get(), QStringLiteral("#FFFFFF"), 13.2);
    EXPECT_NE(larger, white);
    EXPECT_EQ(b->Styles().size(), 2);

    // A sender line adds its own style; a reset empties the table.
    auto named = MakeRow("m3", false, "three");
    named->setSenderLabel(QStringLiteral("Alice"));
    MessageHistoryDocument::Add(b.get(), {named});
    EXPECT_EQ(b->Styles().size(), 4);
    MessageHistoryDocument::Reset(b.get());
    EXPECT_TRUE(b->Styles().isEmpty());
    QWidget notABox;
    EXPECT_EQ(MessageHistoryDocument::Style(&notABox, QStringLiteral("#FFFFFF"), 13), -1);
}

TEST(MessageHistory, ALateTranslationShowsOnceInsideTheBubble)
{
    auto b = box();
    auto row = MakeRow("m1", false, "hello there");
    MessageHistoryDocument::Add(b.get(), {row});
    HistoryBubble *bubble = bubbleOf(*b, 0);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->TranslationLineCount(), 0);
    EXPECT_FALSE(b->IsTranslationMarked(bubble));

    row->SetProcessedLine(QStringLiteral("你好"));
    EXPECT_EQ(bubble->TranslationLineCount(), 1);
    EXPECT_TRUE(b->IsTranslationMarked(bubble));
    // The line stands inside the bubble, under its text.
    QWidget *line = bubble->findChild<QWidget *>(QStringLiteral("TranslationLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(bubble->isAncestorOf(line));

    row->SetProcessedLine(QStringLiteral("你好啊"));
    EXPECT_EQ(bubble->TranslationLineCount(), 1);

    row->setBody(QStringLiteral("hello again"));
    EXPECT_EQ(bubble->TranslationLineCount(), 1);
    EXPECT_TRUE(bubble->Text()->Document().toPlainText().contains(QStringLiteral("hello again")));
    EXPECT_FALSE(bubble->Text()->Document().toPlainText().contains(QStringLiteral("there")));

    // A reset ends the watch and forgets the marks: the old bubble no longer follows its row.
    const qsizetype watches = b->DetachCount();
    EXPECT_EQ(watches, 1);
    MessageHistoryDocument::Reset(b.get());
    EXPECT_EQ(b->TranslationMarkCount(), 0);
    EXPECT_EQ(b->DetachCount(), 0);
    EXPECT_EQ(b->HoverRowCount(), 0);
    QPointer<HistoryBubble> old = bubble;
    ASSERT_TRUE(old);
    row->setBody(QStringLiteral("after the reset"));
    row->SetProcessedLine(QStringLiteral("重置之后"));
    EXPECT_FALSE(old->Text()->Document().toPlainText().contains(QStringLiteral("after the reset")));
    EXPECT_EQ(b->TranslationMarkCount(), 0);
}

TEST(MessageHistory, TheBubbleHoldsSenderBodyAndMeta)
{
    auto b = box();
    auto row = MakeRow("m1", false, "body text");
    row->setSenderLabel(QStringLiteral("Alice"));
    MessageHistoryDocument::Add(b.get(), {row});
    HistoryBubble *bubble = bubbleOf(*b, 0);
    const QString text = bubble->Text()->Document().toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Alice\nbody text"))) << text.toStdString();
    ASSERT_FALSE(row->MetaLabel().isEmpty());
    // The time isolated from the text's direction.
    EXPECT_TRUE(text.endsWith(QChar(0x2068) + row->MetaLabel() + QChar(0x2069))) << text.toStdString();
    EXPECT_EQ(bubble->Background(), row->BubbleBackground());
    EXPECT_LE(bubble->maximumWidth(), int(MessageHistoryDocument::BodyPixelWidth(b.get())) + 33);
}

TEST(MessageHistory, UnchangedRowsKeepTheirBlocksAcrossARebuild)
{
    auto b = box();
    QList<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows << MakeRow(QStringLiteral("m%1").arg(i), i % 2 == 0, QStringLiteral("text %1").arg(i));
    rows[3] = MakeRow("m3", false, "", WithPicture);
    rows[4]->SetProcessedLine(QStringLiteral("译文"));
    MessageHistoryDocument::Add(b.get(), rows);
    const QList<QWidget *> before = b->Rows();

    // The same rows again, one new in front and one changed: new blocks only for those two.
    auto changed = MakeRow("m1", false, "text 1");
    changed->setBody(QStringLiteral("edited"));
    QList<Row> again = rows;
    again[1] = changed;
    again.prepend(MakeRow("m-older", false, "older"));
    MessageHistoryDocument::Reset(b.get());
    MessageHistoryDocument::Add(b.get(), again);
    const QList<QWidget *> after = b->Rows();
    ASSERT_EQ(after.size(), 7);
    EXPECT_NE(after[0], before[0]);
    EXPECT_NE(after[2], before[1]);
    for (int i : {0, 2, 3, 4, 5})
        EXPECT_EQ(after[i + 1], before[i]) << i;

    // The same result as a rebuild: watches, hover rows, marks and styles as a fresh box has them.
    auto fresh = box();
    MessageHistoryDocument::Add(fresh.get(), again);
    EXPECT_EQ(b->DetachCount(), fresh->DetachCount());
    EXPECT_EQ(b->HoverRowCount(), fresh->HoverRowCount());
    EXPECT_EQ(b->TranslationMarkCount(), fresh->TranslationMarkCount());
    EXPECT_EQ(b->Styles().size(), fresh->Styles().size());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(partNames(after[i]), partNames(fresh->Rows()[i])) << i;
    // A reused bubble still follows its row.
    rows[4]->setBody(QStringLiteral("text four edited"));
    EXPECT_TRUE(bubbleOf(*b, 5)->Text()->Document().toPlainText().contains(QStringLiteral("four edited")));
    EXPECT_EQ(bubbleOf(*b, 5)->TranslationLineCount(), 1);

    // A row whose shape changed (now selected for the item) is built again.
    rows[0]->setIsSelectionMode(true);
    MessageHistoryDocument::Reset(b.get());
    MessageHistoryDocument::Add(b.get(), again);
    EXPECT_NE(b->Rows()[1], before[0]);
    EXPECT_EQ(partNames(b->Rows()[1]).size(), 3);
    // What was not taken again is released once the loop runs.
    QPointer<QWidget> dropped = before[0];
    EXPECT_TRUE(waitFor([&] { return dropped.isNull(); }));
}

namespace {

// What a box shows of one message row: its parts, the bubble's text, colour and translation line,
// and the colour of the item's meta label under the bubble.
QStringList shown(QWidget *row)
{
    QStringList out = partNames(row);
    if (auto *bubble = row->findChild<HistoryBubble *>()) {
        out << bubble->Text()->Document().toPlainText() << bubble->Background()
            << QString::number(bubble->TranslationLineCount());
    }
    if (auto *meta = row->findChild<EmojiTextBlock *>(QStringLiteral("MetaBelow")))
        out << meta->Foreground();
    return out;
}

// A rebuild over reused blocks shows what a fresh box built from the same rows shows, and nothing
// of the rows it no longer has.
void expectSameAsFresh(HistoryTextBox &b, const QList<Row> &rows, const char *round)
{
    auto fresh = box();
    MessageHistoryDocument::Add(fresh.get(), rows);
    ASSERT_EQ(b.Rows().size(), fresh->Rows().size()) << round;
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(shown(b.Rows()[i]), shown(fresh->Rows()[i])) << round << " row " << i;
    EXPECT_EQ(b.DetachCount(), fresh->DetachCount()) << round;
    EXPECT_EQ(b.HoverRowCount(), fresh->HoverRowCount()) << round;
    EXPECT_EQ(b.TranslationMarkCount(), fresh->TranslationMarkCount()) << round;
    EXPECT_EQ(b.Styles().size(), fresh->Styles().size()) << round;
    // The blocks shown stand in the column's pages; none other is shown.
    QList<QWidget *> visible;
    for (QObject *child : b.Column()->children())
        if (auto *page = qobject_cast<QWidget *>(child); page && page->isVisibleTo(b.Column()))
            for (QObject *inPage : page->children())
                if (auto *w = qobject_cast<QWidget *>(inPage); w && w->isVisibleTo(b.Column()))
                    visible << w;
    const QList<QWidget *> blocks = b.Blocks();
    EXPECT_EQ(QSet<QWidget *>(visible.begin(), visible.end()), QSet<QWidget *>(blocks.begin(), blocks.end())) << round;
}

} // namespace

TEST(MessageHistory, ARebuildOverKeptBlocksShowsWhatAFreshBuildShows)
{
    const bool wasDark = AppTheme::IsDark();
    AppTheme::SetIsDark(false);
    auto b = box();
    QList<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows << MakeRow(QStringLiteral("m%1").arg(i), i % 2 == 1, QStringLiteral("text %1").arg(i));
    rows[0]->setSenderLabel(QStringLiteral("Alice"));
    rows[2] = MakeRow("m2", false, "", WithPicture);
    rows[2]->SetDayHeader(QStringLiteral("今天"));
    rows[3]->SetProcessedLine(QStringLiteral("译文"));
    MessageHistoryDocument::Add(b.get(), rows);

    // Between two rebuilds the same row objects change in what no watch follows, one goes and one
    // takes a new shape.
    rows[0]->setSenderLabel(QStringLiteral("Bob"));
    rows[3]->SetProcessedLine(QString());
    rows[5]->setReactionsLabel(QStringLiteral("👍 1"));
    rows.removeAt(4);
    const int reusedBefore = b->ReusedRows();
    MessageHistoryDocument::Reset(b.get());
    MessageHistoryDocument::Add(b.get(), rows);
    EXPECT_GE(b->ReusedRows() - reusedBefore, 3);
    expectSameAsFresh(*b, rows, "same theme");

    // The blocks read the theme's colours when built: after a switch none is kept.
    const QString lightMeta = AppTheme::MessageMeta();
    AppTheme::SetIsDark(true);
    ASSERT_NE(AppTheme::MessageMeta(), lightMeta);
    MessageHistoryDocument::Reset(b.get());
    MessageHistoryDocument::Add(b.get(), rows);
    expectSameAsFresh(*b, rows, "dark theme");
    AppTheme::SetIsDark(wasDark);
}

TEST(MessageHistory, ThePointerShowsTheToolbarOfTheTextRowUnderIt)
{
    QWidget window;
    PointerParking parking{&window};
    window.resize(700, 500);
    HistoryTextBox *b = MessageHistoryDocument::Create(&window);
    b->setGeometry(0, 0, 700, 500);
    QList<Row> rows;
    for (int i = 0; i < 40; ++i) {
        if (i % 5 == 4)
            rows << MakeRow(QStringLiteral("m%1").arg(i), false, "", WithPicture);
        else
            rows << MakeRow(QStringLiteral("m%1").arg(i), i % 2 == 0, QStringLiteral("message number %1").arg(i));
    }
    MessageHistoryDocument::Add(b, rows);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitFor([&] { return b->verticalScrollBar()->maximum() > 400; }));

    const auto toolbarOf = [&](int index) { return b->Rows()[index]->findChild<MessageHoverActions *>(); };
    const auto centreOf = [&](int index) {
        QWidget *row = b->Rows()[index];
        return row->mapTo(b->viewport(), row->rect().center());
    };
    const auto shownCount = [&] {
        int shown = 0;
        for (QWidget *row : b->Rows())
            if (auto *t = row->findChild<MessageHoverActions *>())
                shown += t->Opacity() > 0.5;
        return shown;
    };

    ASSERT_TRUE(hoverUntil(b->viewport(), centreOf(1), [&] { return toolbarOf(1)->IsShown(); }));
    EXPECT_DOUBLE_EQ(toolbarOf(1)->Opacity(), 1.0);
    EXPECT_FALSE(toolbarOf(1)->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(shownCount(), 1);
    EXPECT_DOUBLE_EQ(toolbarOf(2)->Opacity(), 0.0);
    EXPECT_TRUE(toolbarOf(2)->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Over a picture's item: none.
    ASSERT_TRUE(hoverUntil(b->viewport(), centreOf(4), [&] { return shownCount() == 0; }));
    EXPECT_EQ(b->ShownToolbar(), nullptr);

    // Scrolled by 300: the same height in the viewport picks the row that is under it now.
    const QPoint at = centreOf(2);
    b->verticalScrollBar()->setValue(300);
    ASSERT_EQ(b->ScrollY(), 300);
    int under = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const QRect g = b->ColumnGeometry(b->Rows()[i]);
        if (g.top() <= at.y() + 300 && at.y() + 300 < g.bottom() + 1)
            under = i;
    }
    ASSERT_GE(under, 0);
    if (under % 5 == 4) // a picture there: step onto the text row below it
        ++under;
    const QPoint target(at.x(), b->Rows()[under]->mapTo(b->viewport(), b->Rows()[under]->rect().center()).y());
    ASSERT_TRUE(hoverUntil(b->viewport(), target, [&] { return toolbarOf(under)->IsShown(); })) << under;
    EXPECT_EQ(shownCount(), 1);
    EXPECT_EQ(b->ShownToolbar(), toolbarOf(under));
    // The row of the same height before the scroll is not the one shown.
    EXPECT_NE(under, 2);

    // In selection mode nothing shows, and the shown toolbar hides.
    for (const Row &r : rows)
        r->setIsSelectionMode(true);
    ASSERT_TRUE(hoverUntil(b->viewport(), target + QPoint(0, 1), [&] { return shownCount() == 0; }));
    EXPECT_EQ(b->ShownToolbar(), nullptr);
}

TEST(MessageHistory, AToolbarPressGoesToItsRowOutsideSelectionMode)
{
    QWidget window;
    PointerParking parking{&window};
    window.resize(600, 300);
    HistoryTextBox *b = MessageHistoryDocument::Create(&window);
    b->setGeometry(0, 0, 600, 300);
    auto row = MakeRow("m1", false, "hello");
    QStringList asked;
    row->ContextMenuRequested = [&](MessageItemViewModel *) { asked << QStringLiteral("menu"); };
    row->ReplyRequested = [&](MessageItemViewModel *) { asked << QStringLiteral("reply"); };
    row->ReactRequested = [&](MessageItemViewModel *, const QString &emoji) {
        asked << QStringLiteral("react:") + emoji;
    };
    MessageHistoryDocument::Add(b, {row});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *toolbar = b->Rows()[0]->findChild<MessageHoverActions *>();
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(hoverUntil(b->viewport(), b->Rows()[0]->mapTo(b->viewport(), b->Rows()[0]->rect().center()),
                           [&] { return toolbar->IsShown(); }));
    const QList<QWidget *> buttons = toolbar->Buttons();
    ASSERT_EQ(buttons.size(), 3);
    for (QWidget *button : buttons)
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("menu"), QStringLiteral("reply"),
                                  QStringLiteral("react:") + row->ReactEmoji1()}));
    asked.clear();
    row->setIsSelectionMode(true);
    QTest::mouseClick(buttons[0], Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_TRUE(asked.isEmpty());
}

// Sixty rows in a shown box 600 by 400, pinned to the end.
struct PinnedHistory {
    QWidget window;
    HistoryTextBox *b = MessageHistoryDocument::Create(&window);
    QScrollBar *bar = b->verticalScrollBar();
    QList<Row> rows;

    PinnedHistory()
    {
        window.resize(600, 400);
        b->setGeometry(0, 0, 600, 400);
        for (int i = 0; i < 60; ++i)
            rows << MakeRow(QStringLiteral("m%1").arg(i), i % 3 == 0, QStringLiteral("line %1").arg(i));
        MessageHistoryDocument::Add(b, rows);
        MessageHistoryDocument::PinToEnd(b);
        window.show();
    }
    // The window is on screen and the box at the end of content taller than it.
    bool AtEnd()
    {
        return QTest::qWaitForWindowExposed(&window) &&
               waitFor([&] { return bar->maximum() > 400 && bar->value() == bar->maximum(); });
    }
};

TEST(MessageHistory, PinnedToTheEndAndKeepingTheFirstVisibleRow)
{
    PinnedHistory h;
    ASSERT_TRUE(h.AtEnd());
    HistoryTextBox *b = h.b;
    QScrollBar *bar = h.bar;
    QList<Row> &rows = h.rows;

    // A turn of the wheel ends the pin: a row that grows later no longer pulls the view to the end.
    {
        const QPoint at = b->viewport()->rect().center();
        QWheelEvent wheel(at, b->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(b->viewport(), &wheel);
    }
    const int wheeled = bar->value();
    ASSERT_LT(wheeled, bar->maximum());
    const int maximum = bar->maximum();
    rows.last()->setBody(QStringLiteral("a last line that grows\nover\nseveral\nlines"));
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > maximum; }));
    QTest::qWait(50);
    EXPECT_EQ(bar->value(), wheeled);

    // The reader scrolls up; older rows come in front: the row at the top stays where it was.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    bar->setValue(200);
    QWidget *top = nullptr;
    for (QWidget *row : b->Rows())
        if (b->ColumnGeometry(row).bottom() >= 200) {
            top = row;
            break;
        }
    ASSERT_TRUE(top);
    const int offset = b->ColumnGeometry(top).y() - bar->value();
    QList<Row> older;
    for (int i = 0; i < 20; ++i)
        older << MakeRow(QStringLiteral("o%1").arg(i), false, QStringLiteral("older %1").arg(i));
    MessageHistoryDocument::Reset(b);
    MessageHistoryDocument::Add(b, older + rows);
    ASSERT_TRUE(waitFor([&] { return b->ColumnGeometry(top).y() - bar->value() == offset && bar->value() > 200; }))
        << b->ColumnGeometry(top).y() - bar->value() << " " << offset;
}

// A scroll made by the program (a jump to a message, a row brought into view) moves the pin with
// the view: away from the end it ends, back at the end it holds again.
TEST(MessageHistory, AScrollOfTheProgramMovesThePinWithTheView)
{
    PinnedHistory h;
    ASSERT_TRUE(h.AtEnd());
    HistoryTextBox *b = h.b;
    QScrollBar *bar = h.bar;
    QList<Row> &rows = h.rows;

    const auto grow = [&](int index, const QString &body) {
        const int maximum = bar->maximum();
        rows[index]->setBody(body);
        EXPECT_TRUE(waitFor([&] { return bar->maximum() > maximum; }));
        QTest::qWait(50);
    };

    // A jump to an early row: a row that grows afterwards leaves the view where the jump put it.
    b->ensureWidgetVisible(b->Rows()[5], 0, 0);
    const int jumped = bar->value();
    ASSERT_LT(jumped, bar->maximum());
    grow(59, QStringLiteral("the newest line\ngrows\nover\nlines"));
    EXPECT_EQ(bar->value(), jumped);

    // A new message comes in and the history is built again: the view stays on the row it showed.
    const int offset = b->ColumnGeometry(b->Rows()[5]).y() - bar->value();
    rows << MakeRow(QStringLiteral("m60"), false, QStringLiteral("a new message"));
    MessageHistoryDocument::Reset(b);
    MessageHistoryDocument::Add(b, rows);
    ASSERT_TRUE(waitFor([&] { return b->Rows().size() == 61 && bar->maximum() > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(b->ColumnGeometry(b->Rows()[5]).y() - bar->value(), offset);
    EXPECT_LT(bar->value(), bar->maximum() / 2);

    // Set straight on the bar, as a search hit does: the same.
    bar->setValue(150);
    grow(60, QStringLiteral("a new message\nthat grows\nas well"));
    EXPECT_EQ(bar->value(), 150);

    // Back at the end by the program: the end holds as the content grows.
    bar->setValue(bar->maximum());
    grow(60, QStringLiteral("a new message\nthat grows\nas well\nand\nfurther"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(MessageHistory, TenMessagesInLightAndDark)
{
    const bool wasDark = AppTheme::IsDark();
    for (bool dark : {false, true}) {
        AppTheme::SetIsDark(dark);
        QWidget window;
        window.resize(760, 1080);
        HistoryTextBox *b = MessageHistoryDocument::Create(&window);
        b->setGeometry(0, 0, 760, 1080);
        const auto themed = [](Row r) {
            r->ApplyStatus(Quelvan::Core::Models::MessageStatus::Read);
            return r;
        };
        QList<Row> rows;
        auto first = themed(MakeRow("f1", false, "早上好！今天下午的会议改到三点了 🙂"));
        first->SetDayHeader(QStringLiteral("今天"));
        first->setSenderLabel(QStringLiteral("Alice"));
        rows << first;
        rows << themed(MakeRow("f2", true, "收到，我会准时到。"));
        auto translated = themed(MakeRow("f3", false, "Could you send me the slides before the meeting?"));
        translated->SetProcessedLine(QStringLiteral("你能在会议前把幻灯片发给我吗？"));
        rows << translated;
        auto picture = themed(MakeRow("f4", true, "", WithPicture));
        picture->setAttachmentPreviewImage(PreviewPicture(220, 160));
        picture->setAttachmentLabel(QStringLiteral("photo.png"));
        rows << picture;
        auto reacted = themed(MakeRow("f5", false, "看起来很棒！"));
        reacted->setReactionsLabel(QStringLiteral("👍 2  ❤️ 1"));
        rows << reacted;
        auto quote = themed(MakeRow("f6", true, "对，就是这一页"));
        quote->setHasQuote(true);
        quote->setQuoteAuthorLabel(QStringLiteral("Alice"));
        quote->setQuoteLabel(QStringLiteral("看起来很棒！"));
        rows << quote;
        auto divider = themed(MakeRow("f7", false, "还有一个问题"));
        divider->SetUnreadDivider(QStringLiteral("以下为新消息"));
        rows << divider;
        auto poll = themed(MakeRow("f8", false, ""));
        poll->setHasPoll(true);
        poll->setPollQuestion(QStringLiteral("周五聚餐去哪里？"));
        poll->setPollHint(QStringLiteral("单选"));
        poll->setPollOption0(QStringLiteral("✓ 火锅  ·  3"));
        poll->setShowPollOption0(true);
        poll->setPollBar0(164);
        poll->setPollOption1(QStringLiteral("烧烤  ·  1"));
        poll->setShowPollOption1(true);
        poll->setPollBar1(57);
        rows << poll;
        auto contact = themed(MakeRow("f9", true, ""));
        contact->setHasSharedContact(true);
        contact->setSharedContactName(QStringLiteral("Carol"));
        contact->setSharedContactDetail(QStringLiteral("+86 138 0000 0002"));
        rows << contact;
        auto link = themed(MakeRow("f10", false, "看这个 https://example.org/agenda"));
        link->setBodyLinkUrl(QStringLiteral("https://example.org/agenda"));
        rows << link;
        MessageHistoryDocument::Add(b, rows);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        EXPECT_EQ(b->Rows().size(), 10);
        EXPECT_EQ(bubbleOf(*b, 2)->TranslationLineCount(), 1);
        Corvanti::Testing::saveShot(&window, dark ? QStringLiteral("client-history-dark")
                                                  : QStringLiteral("client-history-light"));
    }
    AppTheme::SetIsDark(wasDark);
}

TEST(MessageHistory, WhatATextBubbleCannotShowStandsInTheItemAfterIt)
{
    auto b = box();
    auto mention = MakeRow("m1", true, "@Bob look");
    mention->setShowMentionChip0(true);
    mention->SetProcessedLine(QStringLiteral("@Bob 看"));
    auto reacted = MakeRow("m2", false, "nice");
    reacted->setReactionsLabel(QStringLiteral("👍 1"));
    MessageHistoryDocument::Add(b.get(), {mention, reacted});

    // The chip in a bubble of its own, without the text, time, toolbar and translation the text
    // bubble before it shows.
    auto *withMention = b->Rows()[0]->findChild<MessageListItem *>();
    ASSERT_TRUE(withMention);
    EXPECT_EQ(bubbleOf(*b, 0)->TranslationLineCount(), 1);
    EXPECT_TRUE(withMention->findChild<QWidget *>(QStringLiteral("Bubble"))->isVisibleTo(withMention));
    EXPECT_FALSE(withMention->findChild<QWidget *>(QStringLiteral("Body"))->isVisibleTo(withMention));
    EXPECT_FALSE(withMention->findChild<QWidget *>(QStringLiteral("MetaInBubble"))->isVisibleTo(withMention));
    EXPECT_FALSE(withMention->findChild<QWidget *>(QStringLiteral("HoverActions"))->isVisibleTo(withMention));
    EXPECT_FALSE(withMention->findChild<QWidget *>(QStringLiteral("TranslationHolder"))->isVisibleTo(withMention));

    auto *withReactions = b->Rows()[1]->findChild<MessageListItem *>();
    ASSERT_TRUE(withReactions);
    EXPECT_FALSE(withReactions->findChild<QWidget *>(QStringLiteral("Bubble"))->isVisibleTo(withReactions));
    EXPECT_TRUE(withReactions->findChild<QWidget *>(QStringLiteral("Reactions"))->isVisibleTo(withReactions));
}

// A text with a link, both ways: one bubble holding the text, its translation and the link's
// button with the address; no text bubble beside it.
TEST(MessageHistory, ATextWithALinkIsOneBubbleWithItsLink)
{
    for (const bool outgoing : {true, false}) {
        auto b = box();
        auto link = MakeRow("m1", outgoing, "look https://example.com/page");
        link->SetProcessedLine(QStringLiteral("看 https://example.com/page"));
        MessageHistoryDocument::Add(b.get(), {link});
        ASSERT_EQ(b->Rows().size(), 1);
        EXPECT_FALSE(b->Rows()[0]->findChild<HistoryBubble *>()) << outgoing;
        const QList<MessageListItem *> items = b->Rows()[0]->findChildren<MessageListItem *>();
        ASSERT_EQ(items.size(), 1) << outgoing;
        MessageListItem *item = items[0];
        QWidget *bubble = item->findChild<QWidget *>(QStringLiteral("Bubble"));
        ASSERT_TRUE(bubble->isVisibleTo(item)) << outgoing;
        for (const char *name : {"Body", "TranslationHolder", "BodyLinkButton"}) {
            QWidget *part = item->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_TRUE(part) << name;
            EXPECT_TRUE(part->isVisibleTo(item) && bubble->isAncestorOf(part)) << name << " / " << outgoing;
        }
        auto *address = item->findChild<QWidget *>(QStringLiteral("BodyLinkButton"))->findChild<QLabel *>();
        ASSERT_TRUE(address);
        EXPECT_EQ(address->text(), QStringLiteral("https://example.com/page"));
        EXPECT_EQ(item->findChildren<QWidget *>(QStringLiteral("TranslationLine")).size(), 1) << outgoing;
    }
}

// A page of older rows put before the rows shown: only its blocks are built, the rows shown keep
// theirs, the reader's row stays where it was, and the box shows what a fresh build shows. Any
// other change of the rows is left to the rebuild.
TEST(MessageHistory, OlderRowsBeforeTheShownOnesAreBuiltAloneAndTheReadersRowStays)
{
    PinnedHistory h;
    ASSERT_TRUE(h.AtEnd());
    HistoryTextBox *b = h.b;
    QScrollBar *bar = h.bar;
    QList<Row> &rows = h.rows;
    bar->setValue(200);
    QWidget *top = nullptr;
    for (QWidget *row : b->Rows())
        if (b->ColumnGeometry(row).bottom() >= 200) {
            top = row;
            break;
        }
    ASSERT_TRUE(top);
    const int offset = b->ColumnGeometry(top).y() - bar->value();
    const QList<QWidget *> before = b->Rows();
    // Where each shown block stands in its page: the page up moves pages, not the blocks in them.
    QList<QPair<QWidget *, QRect>> placed;
    for (QWidget *block : b->Blocks())
        placed.append({block->parentWidget(), block->geometry()});

    QList<Row> older;
    for (int i = 0; i < 20; ++i)
        older << MakeRow(QStringLiteral("o%1").arg(i), i % 2 == 0, QStringLiteral("older %1").arg(i));
    older[4] = MakeRow("o4", false, "", WithPicture);
    const int reusedBefore = b->ReusedRows();
    ASSERT_TRUE(MessageHistoryDocument::Prepend(b, older + rows));
    EXPECT_EQ(b->ReusedRows(), reusedBefore);
    ASSERT_EQ(b->Rows().size(), 80);
    EXPECT_EQ(b->Rows().mid(20), before);
    const QList<QWidget *> blocksAfter = b->Blocks();
    const QList<QWidget *> keptBlocks = blocksAfter.mid(blocksAfter.size() - placed.size());
    for (qsizetype i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(keptBlocks[i]->parentWidget(), placed[i].first) << i;
        EXPECT_EQ(keptBlocks[i]->geometry(), placed[i].second) << i;
    }
    EXPECT_NE(b->Blocks().first()->parentWidget(), placed.first().first) << "the older rows stand in a page of their own";
    // In place before anything is drawn.
    EXPECT_EQ(b->ColumnGeometry(top).y() - bar->value(), offset);
    QTest::qWait(50);
    EXPECT_EQ(b->ColumnGeometry(top).y() - bar->value(), offset);
    expectSameAsFresh(*b, older + rows, "prepended");
    // On screen too: the reader sees what a fresh build of the same rows shows at that place.
    {
        const int shownAt = bar->value();
        QWidget other;
        other.resize(600, 400);
        HistoryTextBox *fresh = MessageHistoryDocument::Create(&other);
        fresh->setGeometry(0, 0, 600, 400);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        MessageHistoryDocument::Add(fresh, older + rows);
        QTest::qWait(50);
        fresh->verticalScrollBar()->setValue(bar->value());
        QTest::qWait(20);
        ASSERT_EQ(fresh->verticalScrollBar()->maximum(), bar->maximum());
        ASSERT_EQ(fresh->verticalScrollBar()->value(), bar->value());
        EXPECT_EQ(h.window.grab().toImage(), other.grab().toImage()) << "at the reader's row";
        // And the older rows above it, where the reader goes next.
        bar->setValue(0);
        fresh->verticalScrollBar()->setValue(0);
        QTest::qWait(20);
        EXPECT_EQ(h.window.grab().toImage(), other.grab().toImage()) << "at the older rows";
        Corvanti::Testing::saveShot(&h.window, QStringLiteral("client-history-page-up"));
        bar->setValue(shownAt);
        QTest::qWait(20);
    }
    // A kept bubble still follows its row, and so does a new one.
    rows[0]->setBody(QStringLiteral("line zero edited"));
    EXPECT_TRUE(bubbleOf(*b, 20)->Text()->Document().toPlainText().contains(QStringLiteral("zero edited")));
    older[0]->setBody(QStringLiteral("older zero edited"));
    EXPECT_TRUE(bubbleOf(*b, 0)->Text()->Document().toPlainText().contains(QStringLiteral("older zero edited")));

    // Not a page before the rows shown: nothing changes.
    const QList<QWidget *> shownNow = b->Rows();
    QList<Row> replaced = older + rows;
    replaced[40] = MakeRow("m20", false, "line 20");
    const QList<Row> fewer = rows;
    for (const QList<Row> &other : {replaced, fewer, QList<Row>{older + rows}})
        EXPECT_FALSE(MessageHistoryDocument::Prepend(b, other));
    // The first row shown takes another shape with rows above it (its day header): a rebuild.
    older.first()->SetDayHeader(QStringLiteral("昨天"));
    EXPECT_FALSE(MessageHistoryDocument::Prepend(b, QList<Row>{MakeRow("p0", false, "oldest")} + older + rows));
    EXPECT_EQ(b->Rows(), shownNow);
}

// A bubble's text is laid out once, at the widest, and drawn from that layout when its lines fall
// the same at the bubble's own width: what it draws is what the text laid out at its own width
// draws, for text that stands at the left and for text that does not (right to left).
TEST(MessageHistory, ABubbleDrawsItsTextAsLaidOutAtItsOwnWidth)
{
    const struct {
        const char *Name;
        QString Body;
        bool Outgoing;
        bool LaidOutOnce; // drawn from the layout at the widest
    } cases[] = {
        {"one line", QStringLiteral("shall we meet at the station?"), false, true},
        {"wrapped", QStringLiteral("a longer message that does not fit on one line of the bubble, so that it "
                                   "breaks into several lines and one of them is the widest of all"),
         true, true},
        {"right to left", QStringLiteral("مرحبا، هل نلتقي عند المحطة؟"), false, false},
        {"right to left, wrapped", QString(QStringLiteral("שלום, ניפגש בתחנה בשעה שלוש? ")).repeated(6), true, false},
        {"lines of their own", QStringLiteral("first line\nsecond, a little longer line\nthird"), false, true},
    };
    for (const auto &c : cases) {
        QWidget window;
        window.resize(700, 500);
        HistoryTextBox *b = MessageHistoryDocument::Create(&window);
        b->setGeometry(0, 0, 700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.Name;
        // Into a history shown, as a message arrives in the open chat.
        auto row = MakeRow(QStringLiteral("m1"), c.Outgoing, c.Body);
        MessageHistoryDocument::Add(b, {row});
        QTest::qWait(20);
        BubbleText *text = bubbleOf(*b, 0)->Text();
        ASSERT_GT(text->width(), 20) << c.Name;
        const QImage shown = text->grab().toImage();
        EXPECT_EQ(text->Document().textWidth() > text->width() + 0.5, c.LaidOutOnce) << c.Name;
        // The same text laid out at the bubble's own width, drawn the same way.
        text->Document().setTextWidth(text->width());
        const QImage alone = text->grab().toImage();
        EXPECT_EQ(text->Document().textWidth(), text->width()) << c.Name;
        EXPECT_EQ(shown, alone) << c.Name;
    }
}

// A spoiler in a bubble stands as its mark, as wide as the mark's picture, and a left press on the
// mark reveals it: the bubble then shows the text.
TEST(MessageHistory, ASpoilerInABubbleShowsItsMarkAndAPressRevealsIt)
{
    using Quelvan::Core::Models::MessageTextStyleKind;
    QWidget window;
    window.resize(700, 300);
    HistoryTextBox *b = MessageHistoryDocument::Create(&window);
    b->setGeometry(0, 0, 700, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto row = MakeRow("m1", false, "secret plan here");
    row->ApplyTextStyles({{0, 6, MessageTextStyleKind::Spoiler}});
    MessageHistoryDocument::Add(b, {row});
    QTest::qWait(20);
    BubbleText *text = bubbleOf(*b, 0)->Text();
    const QTextDocument &document = text->Document();
    int mark = -1;
    for (QTextBlock block = document.begin(); block.isValid() && mark < 0; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == EmojiTextBlock::RevealObjectType) {
                mark = it.fragment().position();
                break;
            }
    ASSERT_GE(mark, 0) << document.toPlainText().toStdString();
    const QTextBlock block = document.findBlock(mark);
    const int at = mark - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(at);
    ASSERT_TRUE(line.isValid());
    const qreal left = line.cursorToX(at);
    EXPECT_GT(line.cursorToX(at + 1) - left, 16) << "the mark's picture takes its place";
    EXPECT_FALSE(document.toPlainText().contains(QStringLiteral("secret")));

    const QPointF centre = block.layout()->position() + QPointF(left + 8, line.y() + line.height() / 2);
    QTest::mouseClick(text, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(row->IsSpoilerRevealed(0));
    EXPECT_TRUE(bubbleOf(*b, 0)->Text()->Document().toPlainText().contains(QStringLiteral("secret plan")));
}

// Under an application style sheet (the workstation's) the box fills all of itself in the colour
// given, behind its rows and below the last one.
TEST(MessageHistory, TheBoxFillsItselfInItsColourUnderAStyleSheet)
{
    for (const bool sheet : {false, true}) {
        qApp->setStyleSheet(sheet ? QStringLiteral("QToolTip { color: #e5e6eb; }") : QString());
        auto b = box(400, 300);
        b->SetBackground(QStringLiteral("#1B1C20"));
        MessageHistoryDocument::Add(b.get(), {MakeRow("m1", false, "hello")});
        b->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b.get()));
        QApplication::processEvents();
        const QImage shot = b->grab().toImage();
        for (const QPoint at : {QPoint(390, 2), QPoint(390, 150), QPoint(200, 295)})
            EXPECT_EQ(QColor(shot.pixel(at)).name(), QStringLiteral("#1b1c20")) << sheet << " at " << at.x() << "," << at.y();
        qApp->setStyleSheet(QString());
    }
}
