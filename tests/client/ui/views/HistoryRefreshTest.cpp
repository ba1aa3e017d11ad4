// When the history of the open chat is rebuilt and when it goes to its end.

#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"

#include <QScrollBar>

#include <functional>

namespace Quelvan::Testing {
namespace {

using Core::Models::ChatMessage;
using Row = MainViewModel::MessageRow;

QList<Row> rowsOf(MainViewModel &vm, int count, int first = 0)
{
    QList<Row> rows;
    for (int i = first; i < first + count; ++i) {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(i);
        m.ConversationId = QStringLiteral("c1");
        m.SenderServiceId = QStringLiteral("peer");
        m.Body = QStringLiteral("message number %1 with a few words to fill a line").arg(i);
        m.SentAtMs = 1'700'000'000'000 + i * 60'000;
        m.IsOutgoing = i % 3 == 0;
        rows << vm.BindMessage(m);
    }
    return rows;
}

TEST(RovoziAppViewHistory, ABurstOfChangesRebuildsOnceFromTheListAsItIsThen)
{
    ViewFixture f;
    SpyView view(f.ViewModel.get(), &f.Host);
    drainUiLoop();
    view.Rebuilds.clear();
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 1)));
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 2)));
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 3)));
    EXPECT_TRUE(view.Rebuilds.isEmpty()); // posted
    // The list changes once more before the posted rebuild runs: it takes the list as it is then.
    const auto four = rowsOf(*f.ViewModel, 4);
    f.ViewModel->MainViewModel::setMessages(MainViewModel::CopyMessages(four));
    view.Rebuilds.clear();
    drainUiLoop();
    EXPECT_EQ(view.Rebuilds, (QList<qsizetype>{4}));
    EXPECT_EQ(view.HistoryDocument()->Rows().size(), 4);
}

TEST(RovoziAppViewHistory, ScrollingWithoutRowsSucceedsAndWithoutTheDocumentFails)
{
    ViewFixture f;
    SpyView view(f.ViewModel.get(), &f.Host);
    view.resize(900, 600);
    view.show();
    drainUiLoop();
    const int before = view.HistoryDocument()->verticalScrollBar()->value();
    EXPECT_TRUE(view.ApplyMessageListScrollToEnd());
    EXPECT_EQ(view.HistoryDocument()->verticalScrollBar()->value(), before);
    delete view._historyDocument.data();
    EXPECT_FALSE(view.ApplyMessageListScrollToEnd());
    // A refresh without the document does nothing.
    emit f.ViewModel->PropertyChanged(QStringLiteral("Messages"));
    drainUiLoop();
}

TEST(RovoziAppViewHistory, WorkPostedBeforeTheViewIsDisposedIsDropped)
{
    ViewFixture f;
    SpyView view(f.ViewModel.get(), &f.Host);
    view.resize(900, 600);
    view.show();
    drainUiLoop();
    auto *chatScreen = view.findChild<QWidget *>(QStringLiteral("ChatScreen"));
    ASSERT_TRUE(chatScreen);
    ASSERT_FALSE(chatScreen->isVisible());
    view.Rebuilds.clear();
    // A rebuild, a scroll and a screen switch are pending when the host lets the view go.
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rowsOf(*f.ViewModel, 3)));
    f.ViewModel->ScrollChatToLatest();
    f.ViewModel->setIsRegistered(true);
    view.DisposeView();
    drainUiLoop();
    EXPECT_TRUE(view.Rebuilds.isEmpty());
    EXPECT_TRUE(view.HistoryDocument()->Rows().isEmpty());
    EXPECT_FALSE(chatScreen->isVisible());
}

// A shown view with a chat of sixty messages open, its history at the end.
struct OpenChat {
    ViewFixture f;
    SpyView view{f.ViewModel.get(), &f.Host};
    MainViewModel::ConversationRow selected;
    QList<Row> rows;
    QScrollBar *bar = nullptr;

    OpenChat()
    {
        f.ViewModel->setIsRegistered(true);
        view.resize(900, 600);
        view.show();
        Core::Models::Conversation chat;
        chat.Id = QStringLiteral("c1");
        chat.ServiceId = QStringLiteral("peer");
        chat.Title = QStringLiteral("Peer");
        selected = f.ViewModel->WrapConversation(chat);
        f.ViewModel->setSelectedConversation(selected.get());
        drainUiLoop(10);
        rows = rowsOf(*f.ViewModel, 60);
        f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
        drainUiLoop(10);
        bar = view.HistoryDocument()->verticalScrollBar();
    }
    bool AtEnd()
    {
        return QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000);
    }
};

TEST(RovoziAppViewHistory, AReaderOfOlderMessagesStaysWhereHeIsUntilTheNewestIsAskedFor)
{
    OpenChat c;
    ASSERT_TRUE(c.AtEnd());
    ViewFixture &f = c.f;
    SpyView &view = c.view;
    QList<Row> &rows = c.rows;
    QScrollBar *bar = c.bar;

    // The reader scrolls up; a new message arrives and a row changes: he stays where he is.
    for (int i = 0; i < 3; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int reading = bar->value();
    ASSERT_LT(reading, bar->maximum());
    rows << rowsOf(*f.ViewModel, 1, 60);
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    drainUiLoop(10);
    QTest::qWait(50);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_NEAR(bar->value(), reading, 2);

    // An older page comes in above him: the row at the top of his view stays where it is.
    const auto firstShown = [&]() -> std::pair<qsizetype, int> {
        const auto blocks = view.HistoryDocument()->Rows();
        for (qsizetype i = 0; i < blocks.size(); ++i)
            if (view.HistoryDocument()->ColumnGeometry(blocks[i]).bottom() >= bar->value())
                return {i, view.HistoryDocument()->ColumnGeometry(blocks[i]).y() - bar->value()};
        return {-1, 0};
    };
    const auto before = firstShown();
    ASSERT_GT(before.first, 0);
    rows = rowsOf(*f.ViewModel, 20, -20) + rows;
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    drainUiLoop(10);
    QTest::qWait(50);
    const auto after = firstShown();
    EXPECT_EQ(after.first, before.first + 20);
    EXPECT_NEAR(after.second, before.second, 2);

    // The view model asks for the newest message: the history goes to its end.
    f.ViewModel->ScrollChatToLatest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 5000));

    // At the end, a new message keeps the end in view.
    rows << rowsOf(*f.ViewModel, 1, 61);
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    drainUiLoop(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 5000));
}

// The highlight moved by the view model (Ctrl+Up, a search step, a quote's original) brings its
// message into view, and the view stays there; a rebind of the same message moves nothing.
TEST(RovoziAppViewHistory, TheHighlightedMessageIsBroughtIntoView)
{
    OpenChat c;
    ASSERT_TRUE(c.AtEnd());
    ViewFixture &f = c.f;
    QList<Row> &rows = c.rows;
    QScrollBar *bar = c.bar;
    auto *box = c.view.HistoryDocument();
    const auto shown = [&](qsizetype index) {
        const QRect row = box->Rows().value(index) ? box->ColumnGeometry(box->Rows()[index]) : QRect();
        return !row.isNull() && row.top() >= bar->value() && row.bottom() < bar->value() + box->viewport()->height();
    };

    struct Step {
        const char *what;
        std::function<void()> move;
        qsizetype index;
    };
    const Step steps[] = {
        {"to the first message", [&] { EXPECT_TRUE(f.ViewModel->TryScrollChat(true)); }, 0},
        {"to a message further down", [&] { f.ViewModel->setHighlightedMessage(rows[30]); }, 30},
        {"to the last message", [&] { f.ViewModel->setHighlightedMessage(rows[59]); }, 59},
        {"back up", [&] { f.ViewModel->setHighlightedMessage(rows[12]); }, 12},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.move();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(step.index); }, 5000));
    }
    ASSERT_LT(bar->value(), bar->maximum());

    // A new message comes in: the highlighted message stays in view.
    rows << rowsOf(*f.ViewModel, 1, 60);
    f.ViewModel->setMessages(MainViewModel::CopyMessages(rows));
    drainUiLoop(10);
    QTest::qWait(50);
    EXPECT_TRUE(shown(12));

    // The reader scrolls away; the rows are bound again with the highlight kept on its message:
    // he stays where he is.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int reading = bar->value();
    ASSERT_FALSE(shown(12));
    f.ViewModel->RebindMessages();
    drainUiLoop(10);
    QTest::qWait(50);
    EXPECT_NEAR(bar->value(), reading, 2);
    ASSERT_TRUE(f.ViewModel->HighlightedMessage());
    EXPECT_EQ(f.ViewModel->HighlightedMessage()->Id(), QStringLiteral("m12"));
}

} // namespace
} // namespace Quelvan::Testing
