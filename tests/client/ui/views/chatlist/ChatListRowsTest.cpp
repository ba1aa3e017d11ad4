// The chat list's two list views over the real view model on the fake facade: the models follow the
// collections, the selection goes both ways, the rows paint their badges and answer their presses,
// and the row colours follow a theme switch.

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "client/ui/views/chatlist/ConversationListItem.h"
#include "client/ui/views/chatlist/GlobalSearchHitListItem.h"
#include "tests/client/ui/chats/ChatsFixture.h"

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace Quelvan::Testing;
using namespace Quelvan::Controls::ChatList;
using Quelvan::Controls::Rendering::AppTheme;
using Quelvan::Controls::ViewModels::GlobalSearchHitViewModel;

namespace {

// A list view over one of the models with its delegate, shown at the chat list's width.
struct ShownList {
    QListView view;
    // Null until a derived constructor sets it; CentreOf needs it set.
    ViewModelRowList *model = nullptr;
    ListSelectionSync *sync = nullptr;

    // Called last by the derived constructors, so the first paint already has the model and the
    // delegate.
    void Show()
    {
        // Without tracking, a widget gets mouse moves only while a button is held, and rows could
        // not react to plain hovering.
        view.setMouseTracking(true);
        view.resize(280, 400);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The point is in the viewport's coordinates, so clicks made with it have to go to
    // view.viewport() and not to the view.
    QPoint CentreOf(int row) const { return view.visualRect(model->index(row)).center(); }
    // Gives -1 when nothing is selected, so a test can tell that apart from row 0.
    int SelectedRow() const
    {
        const auto chosen = view.selectionModel()->selectedIndexes();
        return chosen.isEmpty() ? -1 : chosen.first().row();
    }
};

struct ConversationList : ShownList {
    ConversationListItem *delegate = nullptr;
    // The model comes first, since the selection sync is built on it. The sync then carries
    // choices between the view and the view model in both directions.
    explicit ConversationList(ChatsFixture &f)
    {
        model = ViewModelRowList::FilteredConversations(f.vm.get(), &view);
        sync = ListSelectionSync::SelectedConversation(&view, model, f.vm.get());
        // setItemDelegate does not take ownership, so the view is passed to the constructor as
        // well. The null stands where other tests pass a ZoomMetrics.
        delegate = new ConversationListItem(f.vm.get(), nullptr, &view);
        view.setItemDelegate(delegate);
        Show();
    }
};

struct HitList : ShownList {
    GlobalSearchHitListItem *delegate = nullptr;
    // Built in the same order as the conversation list, but over the search hits, so a test has to
    // run a search before there are rows to press.
    explicit HitList(ChatsFixture &f)
    {
        model = ViewModelRowList::GlobalSearchHits(f.vm.get(), &view);
        sync = ListSelectionSync::SelectedGlobalSearchHit(&view, model, f.vm.get());
        delegate = new GlobalSearchHitListItem(f.vm.get(), nullptr, &view);
        view.setItemDelegate(delegate);
        Show();
    }
};

// The sent time is left at its default; a test that needs a time label sets SentAtMs itself.
ChatMessage Found(const QString &id, const QString &conversation, const QString &body)
{
    ChatMessage m;
    m.Id = id;
    m.ConversationId = conversation;
    m.Body = body;
    return m;
}

// Reads Id through the meta-object, so it serves rows of different classes. The order is the
// model's, which lets a test compare order and content at once.
QStringList Ids(const ViewModelRowList &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.RowAt(i)->property("Id").toString();
    return out;
}

} // namespace

TEST(ChatListRows, TheListFollowsTheFilteredChatsAndKeepsTheSelectionBothWays)
{
    ChatsFixture f;
    ConversationList list(f);
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben")),
            Chat(QStringLiteral("c"), QStringLiteral("Cleo"))});
    EXPECT_EQ(Ids(*list.model), (QStringList{"a", "b", "c"}));
    // data() without a role asks for the display role, which gives the chat's title.
    EXPECT_EQ(list.model->index(1).data().toString(), QStringLiteral("Ben"));

    // A click chooses the chat.
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, list.CentreOf(1));
    EXPECT_EQ(f.Selected(), QStringLiteral("b"));
    // A left press chooses and must not open the menu that belongs to the right press.
    EXPECT_FALSE(f.vm->IsConversationListMenuOpen());

    // A choice of the view model shows in the view.
    f.vm->setSelectedConversation(f.Row(QStringLiteral("c")).get());
    // The change came from the view model, so the sync has to find the row by the chat: c stands
    // at index 2.
    EXPECT_EQ(list.SelectedRow(), 2);

    // A filter makes a new list; the open chat stays marked where it is listed.
    f.vm->setConversationFilter(QStringLiteral("le"));
    // "le" lies inside "Cleo", so the filter also matches in the middle of a title.
    EXPECT_EQ(Ids(*list.model), QStringList{QStringLiteral("c")});
    // Chat c moved from row 2 to row 0 and the mark moved with it: the selection follows the chat,
    // not the row number.
    EXPECT_EQ(list.SelectedRow(), 0);
    f.vm->setConversationFilter(QStringLiteral("Ben"));
    EXPECT_EQ(Ids(*list.model), QStringList{QStringLiteral("b")});
    EXPECT_EQ(list.SelectedRow(), -1);
    // The view lost its mark because c is filtered out. That must not travel back through the
    // sync, or filtering would close the open chat.
    EXPECT_EQ(f.Selected(), QStringLiteral("c"));
}

TEST(ChatListRows, UnreadBadgeShowsItsCountInAPillAtLeastEighteenWide)
{
    ChatsFixture f;
    struct Case {
        int unread;
        QString label;
    };
    // The edges of the label: 0 has no pill, 7 is a single digit, 99 is still written out, and 150
    // is capped at "99+".
    const Case cases[] = {{0, QString()}, {7, QStringLiteral("7")}, {99, QStringLiteral("99")},
                          {150, QStringLiteral("99+")}};
    QList<Conversation> chats;
    for (const Case &c : cases) {
        // The count doubles as the chat's id, so the loop below can look the row up by it.
        Conversation chat = Chat(QString::number(c.unread), QStringLiteral("Chat"));
        chat.UnreadCount = c.unread;
        chats << chat;
    }
    f.Load(chats);
    // No zoom object is given, and the sizes expected below are those of 100 percent.
    ConversationListItem delegate(f.vm.get(), nullptr);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 280, 66);
    option.state = QStyle::State_Enabled;
    for (const Case &c : cases) {
        const auto row = f.Row(QString::number(c.unread));
        // Layout works out the rectangles without painting; the painted picture is then checked
        // against them.
        const auto g = delegate.Layout(option.rect, *row);
        EXPECT_EQ(g.UnreadText, c.label) << c.unread;
        if (c.unread == 0) {
            EXPECT_TRUE(g.UnreadPill.isEmpty());
            continue;
        }
        EXPECT_GE(g.UnreadPill.width(), 18) << c.unread;
        EXPECT_EQ(g.UnreadPill.height(), 18) << c.unread;
        // QRect::right() is the last pixel inside, hence the final 1: 280 - 8 - 12 = 20 short of
        // the edge is 260, and the last pixel is 259.
        EXPECT_EQ(g.UnreadPill.right(), 280 - 8 - 12 - 1) << c.unread;

        // Painted: the pill's fill stands at its left end, on the second line.
        ViewModelRowList model(f.vm.get(), QStringLiteral("none"), [row] { return QList<std::shared_ptr<QObject>>{row}; },
                               QStringLiteral("Title"));
        // White at the start, so that what the delegate paints stands out.
        QImage image(280, 66, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0));
        painter.end();
        // Three pixels in from the left at half height, which is meant to meet the fill and not
        // the label's digits.
        const QPoint inside(g.UnreadPill.left() + 3, g.UnreadPill.center().y());
        EXPECT_EQ(image.pixelColor(inside).name(), QStringLiteral("#3b45fd")) << c.unread;
        // The pill holds its label: wider for "99+" than for one digit.
        if (c.unread == 150) {
            // "99+" is compared with "7", whose pill may be held at the minimum width.
            EXPECT_GT(g.UnreadPill.width(), delegate.Layout(option.rect, *f.Row(QStringLiteral("7"))).UnreadPill.width());
        }
    }
}

// A long title is trimmed before the "请求" of a message request and before the time, whatever
// the time's width, so that none of the three is drawn over another; the painted title leaves the
// gap before the badge empty.
TEST(ChatListRows, ALongTitleEndsBeforeTheRequestBadgeAndTheTime)
{
    ChatsFixture f;
    const QString longTitle = QStringLiteral("一个很长很长的聊天名称 A very long conversation title indeed");
    struct Case {
        const char *id;
        qint64 ago; // before the fixture's now; 0 is no last message
        bool request;
    };
    // The ages give time labels of different kinds: ten seconds, ten minutes, three hours and 26
    // hours. The last row has a time but no request badge.
    const Case cases[] = {{"req-no-time", -1, true},     {"req-now", 10'000, true},
                          {"req-minutes", 600'000, true}, {"req-today", 3 * 3'600'000, true},
                          {"req-yesterday", 26 * 3'600'000LL, true}, {"plain-today", 3 * 3'600'000, false}};
    QList<Conversation> chats;
    for (const Case &c : cases) {
        // A negative ago passes 0 as the chat's time, and such a row is expected to have no time
        // rectangle.
        Conversation chat = Chat(QString::fromLatin1(c.id), longTitle, c.ago < 0 ? 0 : f.now - c.ago);
        chat.IsMessageRequest = c.request;
        chats << chat;
    }
    f.Load(chats);
    for (const int zoomPercent : {100, 200}) {
        Quelvan::Controls::Rendering::ZoomMetrics zoom;
        zoom.SetZoomPercent(zoomPercent);
        ConversationListItem delegate(f.vm.get(), &zoom);
        QStyleOptionViewItem option;
        // The row grows with the zoom, 280 by 66 becoming 560 by 132, so both passes put the same
        // layout to the test.
        option.rect = QRect(0, 0, 280 * zoomPercent / 100, 66 * zoomPercent / 100);
        option.state = QStyle::State_Enabled;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(zoomPercent) + "%");
            const auto row = f.Row(QString::fromLatin1(c.id));
            const auto g = delegate.Layout(option.rect, *row);
            // Asserted first because apart() accepts an empty rectangle: a badge missing by
            // mistake would otherwise pass the overlap checks.
            ASSERT_EQ(g.RequestBadge.isEmpty(), !c.request);
            ASSERT_EQ(g.Time.isEmpty(), c.ago < 0);
            // An empty rectangle draws nothing, so it can't overlap.
            const auto apart = [](const QRect &a, const QRect &b) { return a.isEmpty() || b.isEmpty() || !a.intersects(b); };
            EXPECT_TRUE(apart(g.Title, g.RequestBadge)) << "title to " << g.Title.right() << ", badge from " << g.RequestBadge.left();
            EXPECT_TRUE(apart(g.Title, g.Time)) << "title to " << g.Title.right() << ", time from " << g.Time.left();
            EXPECT_TRUE(apart(g.RequestBadge, g.Time)) << "badge to " << g.RequestBadge.right() << ", time from " << g.Time.left();
            EXPECT_TRUE(g.Row.contains(g.RequestBadge) || g.RequestBadge.isEmpty());
            // The title still has most of its line.
            EXPECT_GT(g.Title.width(), option.rect.width() / 3);
            // The painted gap lies between title and badge, so a row without a badge has none to
            // inspect.
            if (!c.request)
                continue;
            // Painted: between the trimmed title and the badge only the row's background.
            ViewModelRowList model(f.vm.get(), QStringLiteral("none"), [row] { return QList<std::shared_ptr<QObject>>{row}; },
                                   QStringLiteral("Title"));
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0));
            painter.end();
            // Counts pixels that are no longer white. The scan starts one past right(), which is
            // still inside the title, and stops before the badge's first pixel, so ink here means
            // the title was drawn beyond its rectangle.
            int inked = 0;
            for (int x = g.Title.right() + 1; x < g.RequestBadge.left(); ++x)
                for (int y = g.Title.top(); y <= g.Title.bottom(); ++y)
                    inked += image.pixel(x, y) != qRgb(255, 255, 255);
            EXPECT_EQ(inked, 0);
            // The opposite check: an empty gap would prove nothing if the title had not been
            // painted at all.
            int title = 0;
            for (int x = g.Title.left(); x <= g.Title.right(); ++x)
                for (int y = g.Title.top(); y <= g.Title.bottom(); ++y)
                    title += image.pixel(x, y) != qRgb(255, 255, 255);
            EXPECT_GT(title, 0) << "the title is painted";
        }
    }
}

TEST(ChatListRows, ALongHitTitleStopsAtItsLinesRightMarginClearOfTheTime)
{
    ChatsFixture f;
    const QString longTitle = QStringLiteral("A very long conversation title that runs on and on");
    Conversation named = Chat(QStringLiteral("aci-l"), longTitle);
    // One hit's chat has a username and the other's has none, so both forms of the row are laid
    // out.
    named.Username = QStringLiteral("long.77");
    f.Load({named, Chat(QStringLiteral("aci-s"), longTitle)});
    HitList list(f);
    ChatMessage withUsername = Found(QStringLiteral("m1"), QStringLiteral("aci-l"), QStringLiteral("the plan"));
    ChatMessage without = Found(QStringLiteral("m2"), QStringLiteral("aci-s"), QStringLiteral("plan b"));
    // Both hits need a time label, since the title's distance from it is what is measured.
    withUsername.SentAtMs = without.SentAtMs = f.now - 3 * 3'600'000;
    f.client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"), QList<ChatMessage>{withUsername, without});
    f.vm->setConversationFilter(QStringLiteral("plan"));
    // Lets the search begun by the filter go on; the wait below needs it.
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return list.model->rowCount() == 2; }));
    for (int zoomPercent : {100, 200}) {
        Quelvan::Controls::Rendering::ZoomMetrics zoom;
        zoom.SetZoomPercent(zoomPercent);
        // A delegate of its own, with a zoom, lays out and paints the rows of the list's model;
        // the list's own delegate was given no zoom.
        GlobalSearchHitListItem delegate(f.vm.get(), &zoom);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300 * zoomPercent / 100, 58 * zoomPercent / 100);
        option.state = QStyle::State_Enabled;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(zoomPercent) + "%");
            auto *hit = qobject_cast<GlobalSearchHitViewModel *>(list.model->RowAt(i));
            // Without a time label the checks below would have nothing to keep clear of, so this
            // stops the test.
            ASSERT_TRUE(hit && !hit->TimeLabel().isEmpty());
            const auto g = delegate.Layout(option.rect, *hit);
            // right() + 1 is the edge just past the row, and the margin is scaled from it. For a
            // row filling all 600 pixels at 200 percent, the line ends at 600 less twice
            // TextRight.
            const int lineEnd = g.Row.right() + 1 - GlobalSearchHitListItem::TextRight * zoomPercent / 100;
            // lineEnd is the first pixel outside the line, so the last one a title may use is
            // lineEnd - 1.
            EXPECT_LE(g.Title.right(), lineEnd - 1);
            EXPECT_FALSE(g.Title.intersects(g.Time));
            EXPECT_TRUE(g.UsernameLine.isEmpty() || !g.UsernameLine.intersects(g.Time));
            // Painted: between the line's end and the time, only the row's background.
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            delegate.paint(&painter, option, list.model->index(i));
            painter.end();
            // Starts at the line's end and not at the title's, so this looks at the margin itself,
            // over the height of the title.
            int inked = 0;
            for (int x = lineEnd; x < g.Time.left(); ++x)
                for (int y = g.Title.top(); y <= g.Title.bottom(); ++y)
                    inked += image.pixel(x, y) != qRgb(255, 255, 255);
            EXPECT_EQ(inked, 0);
        }
    }
}

TEST(ChatListRows, RightPressOnARowOpensTheListMenuForThatRowAndLeavesTheOpenChat)
{
    ChatsFixture f;
    ConversationList list(f);
    Conversation muted = Chat(QStringLiteral("b"), QStringLiteral("Ben"));
    // Muted until 24 hours after the fixture's now. The mute label then differs between the two
    // chats and tells whose menu is open.
    muted.MutedUntilMs = f.now + 86'400'000;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), muted});
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, list.CentreOf(0));
    ASSERT_EQ(f.Selected(), QStringLiteral("a"));

    // The menu is Ben's (its mute row offers to unmute him); Ann's chat stays open and chosen.
    QTest::mouseClick(list.view.viewport(), Qt::RightButton, {}, list.CentreOf(1));
    EXPECT_TRUE(f.vm->IsConversationListMenuOpen());
    // The label is worked out for the pressed row, although the open chat is another one.
    EXPECT_EQ(f.vm->MuteChatMenuLabel(), QStringLiteral("取消静音"));
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
    // The mark has to stay as well: a right press must not change the view's selection, or the
    // sync would open Ben's chat.
    EXPECT_EQ(list.SelectedRow(), 0);
    // Closed, the labels are the open chat's again.
    f.vm->setIsConversationListMenuOpen(false);
    // Ann is not muted, so the label turning back shows that the menu's row was let go on closing.
    EXPECT_EQ(f.vm->MuteChatMenuLabel(), QStringLiteral("静音通知"));
    // With no chat open, a right press opens none.
    f.vm->setSelectedConversation(nullptr);
    QTest::mouseClick(list.view.viewport(), Qt::RightButton, {}, list.CentreOf(1));
    EXPECT_TRUE(f.vm->IsConversationListMenuOpen());
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_EQ(list.SelectedRow(), -1);
    f.vm->setSelectedConversation(f.Row(QStringLiteral("a")).get());
    ASSERT_EQ(f.Selected(), QStringLiteral("a"));

    // While the new-chat panel is open the view model ignores the request.
    f.vm->setIsConversationListMenuOpen(false);
    // The menu was closed just before, so the check below can't be met or failed by what the
    // earlier press left behind.
    f.vm->setIsNewChatOpen(true);
    QTest::mouseClick(list.view.viewport(), Qt::RightButton, {}, list.CentreOf(0));
    EXPECT_FALSE(f.vm->IsConversationListMenuOpen());
    EXPECT_EQ(f.Selected(), QStringLiteral("a"));
}

TEST(ChatListRows, UsernameLineOfAHitCopiesWithoutChoosingTheHit)
{
    ChatsFixture f;
    Conversation dora = Chat(QStringLiteral("aci-d"), QStringLiteral("Dora"));
    dora.Username = QStringLiteral("dora.55");
    f.Load({dora, Chat(QStringLiteral("aci-e"), QStringLiteral("Eve"))});
    HitList list(f);
    f.client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"),
                          QList<ChatMessage>{Found(QStringLiteral("m1"), QStringLiteral("aci-d"), QStringLiteral("the plan")),
                                             Found(QStringLiteral("m2"), QStringLiteral("aci-e"), QStringLiteral("plan b"))});
    f.vm->setConversationFilter(QStringLiteral("plan"));
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return list.model->rowCount() == 2; }));
    auto *first = qobject_cast<GlobalSearchHitViewModel *>(list.model->RowAt(0));
    ASSERT_TRUE(first && first->HasUsernameLine());

    // The snippet marks the query's word.
    const auto runs = list.delegate->SnippetRuns(*first);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].Text, QStringLiteral("plan"));
    EXPECT_TRUE(runs[1].Highlighted);

    QStyleOptionViewItem option;
    // The row's place in the viewport is used, so the rectangles from Layout can be clicked
    // without conversion.
    option.rect = list.view.visualRect(list.model->index(0));
    const auto g = list.delegate->Layout(option.rect, *first);
    ASSERT_FALSE(g.UsernameLine.isEmpty());
    EXPECT_GT(g.UsernameLine.left(), g.Title.right());
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, g.UsernameLine.center());
    // The copied text carries the "@" in front of the stored username.
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("Copy")), QStringList{QStringLiteral("CopyTextToClipboard(@dora.55)")});
    // The delegate has to consume the press: if it reached the list as well, the row would be
    // selected and its chat opened.
    EXPECT_EQ(f.vm->SelectedGlobalSearchHit(), nullptr);
    EXPECT_EQ(list.SelectedRow(), -1);

    // Anywhere else on the row chooses the hit, which opens its chat.
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, g.Snippet.center());
    EXPECT_EQ(f.vm->SelectedGlobalSearchHit(), first);
    EXPECT_EQ(list.SelectedRow(), 0);
    // Still the one copy from before, so the press on the snippet copied nothing.
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("Copy")).size(), 1);
    // Opening the chat is awaited, whereas the hit was already chosen when the click returned.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.Selected() == QStringLiteral("aci-d"); }));

    // A username line without a copy action falls through to the list.
    auto *second = qobject_cast<GlobalSearchHitViewModel *>(list.model->RowAt(1));
    // This chat has no username, so the line is set by hand and has no copy action behind it.
    second->SetUsernameLine(QStringLiteral("@eve.1"));
    // Laid out after the line was set, as the rectangle depends on its text.
    const auto g2 = list.delegate->Layout(list.view.visualRect(list.model->index(1)), *second);
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, g2.UsernameLine.center());
    EXPECT_EQ(f.vm->SelectedGlobalSearchHit(), second);
    EXPECT_EQ(f.vm->SeamsOf(QStringLiteral("Copy")).size(), 1);
}

TEST(ChatListRows, ARowsAvatarArrivingAfterTheListWasShownRepaintsThatRow)
{
    ChatsFixture f;
    ConversationList list(f);
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    ASSERT_EQ(Ids(*list.model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // The list decodes avatars after it was shown: the row that got one is painted again.
    QSignalSpy repaint(list.model, &QAbstractItemModel::dataChanged);
    QImage photo(64, 64, QImage::Format_ARGB32);
    // One flat colour, so scaling or cropping the photo can't change what the centre pixel shows.
    photo.fill(QColor(QStringLiteral("#00FF00")));
    f.Row(QStringLiteral("b"))->ApplyAvatar(photo);
    ASSERT_GE(repaint.count(), 1);
    // The first two arguments are the corners of the changed range. With both on row 1, a notice
    // covers Ben's row and leaves Ann's alone.
    for (const auto &notice : repaint) {
        EXPECT_EQ(notice.at(0).toModelIndex().row(), 1);
        EXPECT_EQ(notice.at(1).toModelIndex().row(), 1);
    }
    const QModelIndex ben = list.model->index(1);
    const auto geometry = list.delegate->Layout(list.view.visualRect(ben), *f.Row(QStringLiteral("b")));
    EXPECT_TRUE(geometry.ShowsPhoto);
    EXPECT_EQ(list.view.viewport()->grab().toImage().pixelColor(geometry.Avatar.center()), QColor(QStringLiteral("#00FF00")));

    // A row of an earlier list no longer reaches the model.
    const auto ann = f.Row(QStringLiteral("a"));
    f.Load({Chat(QStringLiteral("c"), QStringLiteral("Cid"))});
    // Cleared after the load, so a notice from the reload is not taken for one from the old row.
    repaint.clear();
    ann->ApplyAvatar(photo);
    EXPECT_EQ(repaint.count(), 0);
}

TEST(ChatListRows, RowTextColoursFollowAThemeSwitch)
{
    ChatsFixture f;
    AppTheme::Follow(*f.vm);
    f.vm->setIsDarkTheme(false);
    ConversationList list(f);
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    // Kept as a value, to compare with after the switch.
    const QColor lightText = list.delegate->TextColour();
    EXPECT_EQ(lightText, QColor(AppTheme::Text()));

    QSignalSpy repaint(list.model, &QAbstractItemModel::dataChanged);
    f.vm->setIsDarkTheme(true);
    // The rows' data did not change, yet the view paints them again only if told to, so the model
    // has to report a change for the new colours to show.
    EXPECT_GE(repaint.count(), 1);
    EXPECT_EQ(list.delegate->TextColour(), QColor(AppTheme::Text()));
    // Without this, a theme whose text colour did not change would satisfy the check above.
    EXPECT_NE(list.delegate->TextColour(), lightText);
    EXPECT_EQ(list.delegate->MutedColour(), QColor(AppTheme::Muted()));
    // A row both selected and hovered gets the selected fill: selection wins.
    EXPECT_EQ(ConversationListItem::Fill(QStyle::State_Selected | QStyle::State_MouseOver),
              QColor(AppTheme::RowSelected()));
    // Leaves the shared theme light, as the test set it at its start.
    f.vm->setIsDarkTheme(false);
}

TEST(ChatListRows, RowsScaleWithTheViewsZoom)
{
    ChatsFixture f;
    Conversation chat = Chat(QStringLiteral("a"), QStringLiteral("Ann"));
    chat.UnreadCount = 3;
    f.Load({chat});
    Quelvan::Controls::Rendering::ZoomMetrics zoom;
    ConversationListItem rows(f.vm.get(), &zoom);
    GlobalSearchHitListItem hits(f.vm.get(), &zoom);
    QStyleOptionViewItem option;
    // Large enough for a row at 200 percent and kept for both passes, so the sizes have to come
    // from the zoom. At 100 percent the avatar stays 44 although the rectangle is 132 high.
    option.rect = QRect(0, 0, 560, 132);
    struct Case {
        int percent;
        int rowHeight, hitHeight, avatar, pill;
    };
    for (const Case &c : {Case{100, 66, 58, 44, 18}, Case{200, 132, 116, 88, 36}}) {
        // Both delegates were built before this change and share the object, so they have to read
        // the zoom when asked and not keep a copy from construction.
        zoom.SetZoomPercent(c.percent);
        // An invalid index is enough, as the height depends on the zoom and not on the chat.
        EXPECT_EQ(rows.sizeHint(option, {}).height(), c.rowHeight) << c.percent;
        EXPECT_EQ(hits.sizeHint(option, {}).height(), c.hitHeight) << c.percent;
        const auto g = rows.Layout(option.rect, *f.Row(QStringLiteral("a")));
        EXPECT_EQ(g.Avatar.size(), QSize(c.avatar, c.avatar)) << c.percent;
        EXPECT_EQ(g.UnreadPill.height(), c.pill) << c.percent;
    }
}

namespace {

// Counts the paints of a widget.
struct PaintCount : QObject {
    int paints = 0;
    // Returning false passes the event on, so the widget still paints as usual while being
    // counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// A list left alone (under the call screen, say) is drawn again when a time it shows would read
// otherwise, within a second; while every time reads as drawn, it is not drawn again.
TEST(ChatListRows, TheTimesAreDrawnAgainWhenTheyWouldReadOtherwise)
{
    ChatsFixture f;
    ConversationList list(f);
    // One second old reads "now"; the second row is two hours old, so the list holds both a label
    // that changes soon and one that does not.
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"), f.now - 1000),
            Chat(QStringLiteral("b"), QStringLiteral("Ben"), f.now - 2 * 3'600'000)});
    // Lets the paints that follow showing and loading finish before counting starts.
    QTest::qWait(200);
    ASSERT_EQ(f.Row(QStringLiteral("a"))->TimeLabel(), QStringLiteral("now"));
    PaintCount count;
    // An item view paints its rows on the viewport, so the filter goes there.
    list.view.viewport()->installEventFilter(&count);
    // Within the same minute nothing reads otherwise.
    f.now += 20'000;
    // The fixture's clock has moved by 20 seconds, which makes Ann's message 21 seconds old and
    // still "now". The wait is in real time and longer than the promised second, so a needless
    // repaint would have been seen.
    QTest::qWait(1500);
    EXPECT_EQ(count.paints, 0);
    // Three minutes on: "now" reads "3m".
    f.now += 3 * 60'000;
    // Ann's message is now 201 seconds old, three full minutes. The limit leaves half a second
    // beyond the promised one.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return count.paints > 0; }, std::chrono::milliseconds(1500)));
    const int after = count.paints;
    QTest::qWait(1500);
    // Once the new label is drawn it becomes the one to compare with. If the old one were kept,
    // the list would be painted again at each check.
    EXPECT_EQ(count.paints, after);
}
