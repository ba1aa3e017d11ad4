// When the history of the open chat is rebuilt and when it goes to its end.

#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/rendering/HistoryBubble.h"
#include "client/ui/rendering/HistoryTextBox.h"
#include "client/ui/rendering/MessageHoverActions.h"
#include "client/ui/rendering/MessageListItem.h"

#include <QScrollBar>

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

} // namespace
} // namespace Quelvan::Testing
