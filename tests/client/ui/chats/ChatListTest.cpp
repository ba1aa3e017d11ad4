// The chat rows' texts with the time zone and locale pinned, the list's filters, the unread badge
// and the avatar pump, on the fake facade.

#include "client/ui/viewmodels/chats/PeopleRowViewModels.h"
#include "tests/client/ui/chats/ChatsFixture.h"

#include "common/Errors.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>

using namespace Quelvan::Testing;
using Quelvan::Controls::ViewModels::ContactItemViewModel;

namespace {

// Reads its arguments as local time, so the result depends on the zone in force at the call, and a
// zone must be pinned first. 15:30 under Asia/Shanghai is 07:30 UTC; the same arguments under a
// UTC pin give an instant eight hours later.
qint64 localMs(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime).toMSecsSinceEpoch();
}

} // namespace

TEST(ChatRowTexts, RelativeTimesFollowTheLocalZoneAndTheLocale)
{
    // Has to come before the first localMs call and before any text is formatted: the expected
    // strings are US English forms, and both "today" and the clock times are those of this zone.
    PinnedTimeAndLocale pinned("Asia/Shanghai", QLocale(QLocale::English, QLocale::UnitedStates));
    const qint64 now = localMs(2026, 3, 18, 15, 30); // a Wednesday
    struct Case {
        const char *what;
        qint64 at;
        QString expected;
    };
    // Below one hour the elapsed time decides, after that the calendar day. 23:00 on the 17th is
    // just 16.5 hours before now and still reads "Yesterday", while 00:07 on the 18th lies 15
    // hours back and keeps its clock time. A time ahead of the clock reads "now", and 0 stands for
    // no time at all and gives an empty text.
    const Case cases[] = {
        {"30 s", now - 30'000, QStringLiteral("now")},
        {"in the future", now + 5'000, QStringLiteral("now")},
        {"59 min", now - 59 * 60'000, QStringLiteral("59m")},
        {"today, 2 h ago", localMs(2026, 3, 18, 13, 5), QStringLiteral("1:05 PM")},
        {"today, after midnight", localMs(2026, 3, 18, 0, 7), QStringLiteral("12:07 AM")},
        {"yesterday, less than 24 h ago", localMs(2026, 3, 17, 23, 0), QStringLiteral("Yesterday")},
        {"3 days", localMs(2026, 3, 15, 15, 30), QStringLiteral("Sun")},
        {"10 days", localMs(2026, 3, 8, 9, 0), QStringLiteral("3/8/26")},
        {"none", 0, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConversationItemViewModel::FormatChatTime(c.at, now), c.expected) << c.what;

    // Another zone moves the day; another locale names the half of the day and the weekday.
    {
        // The inner pin has to precede the localMs call below, so that 9:05 is a UTC time and is
        // formatted as one.
        PinnedTimeAndLocale utc("UTC", QLocale(QLocale::Chinese, QLocale::China));
        // Three hours later is 12:05 of the same UTC day, so the clock form is expected.
        const qint64 at = localMs(2026, 3, 18, 9, 5);
        EXPECT_EQ(ConversationItemViewModel::FormatChatTime(at, at + 3 * 3'600'000),
                  QStringLiteral("9:05 ") + QLocale().amText());
        // The 18th is a Wednesday, and Qt counts weekdays from Monday as 1, hence 3. Taking the
        // name from the locale keeps its spelling out of the test.
        EXPECT_EQ(ConversationItemViewModel::FormatChatTime(at, at + 3 * 86'400'000),
                  QLocale().dayName(3, QLocale::ShortFormat));
    }

    // A row reads the view model's clock on every read.
    ChatsFixture f;
    f.now = now;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"), now - 30'000)});
    EXPECT_EQ(f.Row(QStringLiteral("a"))->TimeLabel(), QStringLiteral("now"));
    // Only the clock moves here; the row is neither reloaded nor touched. The message is now 5 min
    // 30 s old, and the label drops the half minute.
    f.now += 5 * 60'000;
    EXPECT_EQ(f.Row(QStringLiteral("a"))->TimeLabel(), QStringLiteral("5m"));
}

// These texts come straight from the model, so most of the cases need no fixture: a row view model
// is built from a Conversation alone.
TEST(ChatRowTexts, TitlesUnreadLabelsAndInitials)
{
    struct TitleCase {
        const char *what;
        Conversation model;
        QString expected;
    };
    // With no title and no service id, the group flag is all that is left to lead to the group
    // text.
    Conversation group = Chat(QStringLiteral("g1"), QString());
    group.IsGroup = true;
    group.ServiceId.reset();
    // The group flag stays off here, so the "GROUP:" prefix of the id has to be enough. The title
    // holds blanks only and must count as empty.
    Conversation prefixed = Chat(QStringLiteral("GROUP:abc"), QStringLiteral("  "));
    prefixed.ServiceId.reset();
    Conversation direct = Chat(QStringLiteral("aci-1"), QString());
    Conversation neither = Chat(QStringLiteral("x"), QString());
    neither.ServiceId.reset();
    // A raw group id stored as the title must not reach the screen. On a group the general group
    // text replaces it; on the direct chat below, the chat's own id does.
    Conversation raw = Chat(QStringLiteral("g2"), QStringLiteral("gvmk:0123"));
    raw.IsGroup = true;
    Conversation rawDirect = Chat(QStringLiteral("aci-2"), QStringLiteral("GROUP:xyz"));
    Conversation named = Chat(QStringLiteral("aci-3"), QStringLiteral("  Bea  "));
    const TitleCase titles[] = {
        {"group without title", group, QStringLiteral("群组")},
        {"group by its id", prefixed, QStringLiteral("群组")},
        {"direct chat", direct, QStringLiteral("aci-1")},
        {"neither", neither, QStringLiteral("Chat")},
        {"raw group id as title", raw, QStringLiteral("群组")},
        {"raw id on a direct chat", rawDirect, QStringLiteral("aci-2")},
        {"a name", named, QStringLiteral("Bea")},
    };
    for (const TitleCase &c : titles)
        EXPECT_EQ(ConversationItemViewModel::FormatTitle(c.model), c.expected) << c.what;

    struct UnreadCase {
        int count;
        bool marked;
        QString label;
        bool hasUnread;
    };
    // The label is capped by the count alone: 99 is still written out, 100 becomes "99+". A chat
    // marked unread with a count of 0 keeps the label "0" but reports HasUnread, so a caller has
    // to ask both.
    for (const UnreadCase &c :
         {UnreadCase{150, false, QStringLiteral("99+"), true}, UnreadCase{100, false, QStringLiteral("99+"), true},
          UnreadCase{99, false, QStringLiteral("99"), true}, UnreadCase{0, true, QStringLiteral("0"), true},
          UnreadCase{0, false, QStringLiteral("0"), false}}) {
        Conversation c1 = Chat(QStringLiteral("u"), QStringLiteral("U"));
        c1.UnreadCount = c.count;
        c1.IsMarkedUnread = c.marked;
        ConversationItemViewModel row(c1);
        EXPECT_EQ(row.UnreadLabel(), c.label) << c.count;
        EXPECT_EQ(row.HasUnread(), c.hasUnread) << c.count;
    }

    // Contacts drop leading "@" before the initial; chats take the title as it is.
    struct InitialCase {
        QString name;
        QString contact;
        QString chat;
    };
    // "@@" has nothing left for a contact once the signs are dropped, which gives "?", while a
    // chat shows the "@" itself. Letters are upper-cased beyond ASCII too, as "éclair" to "É"; a
    // character without case stays as it is.
    for (const InitialCase &c : {InitialCase{QString(), QStringLiteral("?"), QStringLiteral("?")},
                                 InitialCase{QStringLiteral("@bob"), QStringLiteral("B"), QStringLiteral("@")},
                                 InitialCase{QStringLiteral("@@"), QStringLiteral("?"), QStringLiteral("@")},
                                 InitialCase{QStringLiteral("éclair"), QStringLiteral("É"), QStringLiteral("É")},
                                 InitialCase{QStringLiteral("zoe"), QStringLiteral("Z"), QStringLiteral("Z")},
                                 InitialCase{QStringLiteral("李雷"), QStringLiteral("李"), QStringLiteral("李")}}) {
        Quelvan::Core::Models::ContactInfo contact;
        contact.ServiceId = QStringLiteral("aci-c");
        contact.ProfileName = c.name;
        EXPECT_EQ(ContactItemViewModel(contact).Initial(), c.contact) << c.name.toStdString();
        Conversation chat = Chat(QStringLiteral("aci-c"), c.name);
        // Without a service id and flagged as a group, an unnamed chat falls back to the group
        // text.
        chat.ServiceId.reset();
        chat.IsGroup = true;
        // For the empty name the title is already "群组" when the initial is taken, so "群" is
        // expected and the "?" in that table row is not compared for the chat.
        EXPECT_EQ(ConversationItemViewModel(chat).AvatarInitial(), c.name.isEmpty() ? QStringLiteral("群") : c.chat)
            << c.name.toStdString();
    }

    // Previews are one line; a chat without messages says so.
    Conversation previewed = Chat(QStringLiteral("p"), QStringLiteral("P"));
    // Each run of blanks, line breaks and tabs shrinks to one space, and the ends are trimmed.
    previewed.LastMessagePreview = QStringLiteral(" line one\r\n\tline   two ");
    EXPECT_EQ(ConversationItemViewModel(previewed).Preview(), QStringLiteral("line one line two"));
    EXPECT_EQ(ConversationItemViewModel(Chat(QStringLiteral("q"), QStringLiteral("Q"))).Preview(),
              QStringLiteral("尚无消息"));
}

// One list of nine rows is loaded once; each case then changes just the filters and compares the
// ids that remain, in order.
TEST(ChatListFilter, Table)
{
    ChatsFixture f;
    // Without a preview argument LastMessagePreview stays unset, and the row shows its placeholder
    // text. The search for "消息" relies on that to find empty1 and empty2.
    auto chat = [](const char *id, const char *title, const char *preview = nullptr) {
        Conversation c = Chat(QString::fromUtf8(id), QString::fromUtf8(title));
        if (preview)
            c.LastMessagePreview = QString::fromUtf8(preview);
        return c;
    };
    Conversation alice = chat("alice", "Alice", "see you");
    // Stored in mixed case while the cases search in lower and upper case, so the comparison has
    // to ignore case.
    alice.Username = QStringLiteral("Alice.42");
    Conversation hidden = chat("hidden", "Henry", "hi");
    hidden.IsHidden = true;
    Conversation blocked = chat("blocked", "Bob", "spam");
    blocked.IsBlocked = true;
    Conversation archived = chat("archived", "Ann", "old");
    archived.IsArchived = true;
    Conversation empty1 = chat("empty1", "Eve");
    Conversation empty2 = chat("empty2", "Ed");
    Conversation team = chat("team", "Team", "plans");
    team.IsGroup = true;
    // The same username as Alice's, on a group. A username search that forgot to leave groups out
    // would list this row as well.
    team.Username = QStringLiteral("alice.42");
    Conversation pat = chat("pat", "Pat", "hello");
    pat.IsPinned = true;
    Conversation quinn = chat("quinn", "Quinn", "bye");
    quinn.IsPinned = true;
    f.Load({pat, quinn, alice, hidden, blocked, archived, empty1, empty2, team});

    struct Case {
        const char *what;
        QString filter;
        bool archivedList;
        bool pinnedOnly;
        QStringList expected;
    };
    // "@alice.42" can match by username alone, since Alice's id, title and preview do not contain
    // it. Outer blanks and all leading at signs are stripped first, so "  @@alice.42 " finds the
    // same row. "see" does match Alice's preview, but she is not pinned, so the pinned list stays
    // empty.
    const Case cases[] = {
        {"no search", QString(), false, false, {"pat", "quinn", "alice", "empty1", "empty2", "team"}},
        {"a hidden row with a matching search", QStringLiteral("henry"), false, false, {"hidden"}},
        {"a hidden row with another search", QStringLiteral("hi"), false, false, {"hidden"}},
        {"a blocked row is never listed", QStringLiteral("bob"), false, false, {}},
        {"nor in the archived list", QStringLiteral("bob"), true, false, {}},
        {"an archived row only in the archived list", QStringLiteral("ann"), false, false, {}},
        {"the archived list", QString(), true, false, {"archived"}},
        {"the archived list searched", QStringLiteral("old"), true, false, {"archived"}},
        {"the placeholder preview matches", QStringLiteral("消息"), false, false, {"empty1", "empty2"}},
        {"a full username matches direct chats only", QStringLiteral("@alice.42"), false, false, {"alice"}},
        {"without its at sign", QStringLiteral("ALICE.4"), false, false, {"alice"}},
        {"with leading spaces", QStringLiteral("  @@alice.42 "), false, false, {"alice"}},
        {"by service id", QStringLiteral("EMPTY"), false, false, {"empty1", "empty2"}},
        {"pinned only", QString(), false, true, {"pat", "quinn"}},
        {"pinned only with a search", QStringLiteral("hello"), false, true, {"pat"}},
        {"pinned only with a search no pinned row matches", QStringLiteral("see"), false, true, {}},
    };
    // All three settings are written for every case, so none carries over from the case before.
    // The rows are not loaded again: each setter has to bring the visible list up to date itself.
    for (const Case &c : cases) {
        f.vm->setShowArchivedChats(c.archivedList);
        f.vm->setShowPinnedChats(c.pinnedOnly);
        f.vm->setConversationFilter(c.filter);
        EXPECT_EQ(f.Visible(), c.expected) << c.what;
    }
    // Rows keep the facade's order and the full list keeps every row.
    EXPECT_EQ(f.vm->ConversationCount(), 9);
}

// Neither Ben's title nor his preview contains the searched word, so the row can become visible
// only through the message search.
TEST(ChatListFilter, ARowFoundOnlyByItsMessagesStaysUntilTheNextSearchResult)
{
    ChatsFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    ChatMessage hit;
    hit.Id = QStringLiteral("m1");
    // Upper case on purpose: the row's id is "b", and the hit must find it regardless of case.
    hit.ConversationId = QStringLiteral("B");
    hit.Body = QStringLiteral("the zebra crossing");
    // Has to be in place before the pause below is released, because the search asks the facade
    // right after it.
    f.client->AnswerValue(QStringLiteral("SearchAllMessagesAsync"), QList<ChatMessage>{hit});
    f.vm->setConversationFilter(QStringLiteral("zebra"));
    EXPECT_TRUE(f.Visible().isEmpty());
    // Typing opens one pause before the messages are searched. Until it ends, only the rows' own
    // texts have been compared, and the list is empty.
    ASSERT_EQ(f.pauses.size(), 1u);
    // Ends the pause at once, so the test does not sit through a real delay. The hits still arrive
    // asynchronously, hence the wait that follows.
    f.pauses.back()->Release.request_stop();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->GlobalSearchHits().size() == 1; }));
    EXPECT_EQ(f.Visible(), QStringList{QStringLiteral("b")});
    // The message carries no title; it is taken from the chat's row.
    EXPECT_EQ(f.vm->GlobalSearchHits()[0]->ConversationTitle(), QStringLiteral("Ben"));
}

TEST(UnreadBadge, Table)
{
    struct Case {
        const char *what;
        int unread;
        bool marked, muted, blocked, hidden, countMuted;
        int expected;
    };
    // A marked chat counts as at least 1, but the mark adds nothing to a real count: 0 and marked
    // gives 1, 3 and marked stays 3. Blocked and hidden chats give 0 even when muted ones are
    // counted.
    const Case cases[] = {
        {"unread", 5, false, false, false, false, false, 5},
        {"muted", 5, false, true, false, false, false, 0},
        {"muted, counted", 5, false, true, false, false, true, 5},
        {"marked unread without a count", 0, true, false, false, false, false, 1},
        {"marked unread with a count", 3, true, false, false, false, false, 3},
        {"blocked", 3, false, false, true, false, true, 0},
        {"hidden", 4, false, false, false, true, true, 0},
        {"blocked, marked", 0, true, false, true, false, false, 0},
        {"nothing", 0, false, false, false, false, false, 0},
    };
    ChatsFixture f;
    for (const Case &c : cases) {
        Conversation chat = Chat(QStringLiteral("c"), QStringLiteral("C"));
        chat.UnreadCount = c.unread;
        chat.IsMarkedUnread = c.marked;
        // Muting is an end time compared with the clock, not a flag. The other branch is a mute
        // that ran out a minute ago, so these cases also show that an expired mute no longer
        // silences a chat.
        chat.MutedUntilMs = c.muted ? f.now + 60'000 : f.now - 60'000;
        chat.IsBlocked = c.blocked;
        chat.IsHidden = c.hidden;
        f.vm->setCountMutedInBadge(c.countMuted);
        // Each round loads a list with just this one chat, so the badge holds nothing from the
        // round before.
        f.Load({chat});
        EXPECT_EQ(f.vm->UnreadBadgeCount(), c.expected) << c.what;
    }
    // The badge sums every row, archived ones too, and follows the setting at once.
    Conversation a = Chat(QStringLiteral("a"), QStringLiteral("A"));
    a.UnreadCount = 2;
    Conversation b = Chat(QStringLiteral("b"), QStringLiteral("B"));
    b.UnreadCount = 5;
    b.MutedUntilMs = f.now + 60'000;
    Conversation c = Chat(QStringLiteral("c"), QStringLiteral("C"));
    c.IsArchived = true;
    c.IsMarkedUnread = true;
    // With muted chats left out: 2 for a, 0 for b and 1 for the marked c make 3. Counting b as
    // well gives 2 + 5 + 1 = 8, with no reload in between.
    f.vm->setCountMutedInBadge(false);
    f.Load({a, b, c});
    EXPECT_EQ(f.vm->UnreadBadgeCount(), 3);
    f.vm->setCountMutedInBadge(true);
    EXPECT_EQ(f.vm->UnreadBadgeCount(), 8);
}

TEST(ChatAvatars, EightPerTurnSelectedFirstAndAReloadDropsTheOldQueue)
{
    // Declared before the fixture and so destroyed after it: the image files outlive the view
    // model that reads them.
    QTemporaryDir dir;
    ChatsFixture f;
    QList<Conversation> chats;
    for (int i = 0; i < 20; ++i) {
        // Two-digit ids, c00 to c19, so that each row can be looked up by its index.
        Conversation c = Chat(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Chat %1").arg(i));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(QColor(10 * i, 0, 0));
        c.AvatarPath = dir.filePath(c.Id + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(*c.AvatarPath));
        chats << c;
    }
    // The row has a path, but nothing can be read from it. It still takes a place in the queue,
    // which is why the last batch below brings three pictures for four rows.
    chats[19].AvatarPath = dir.filePath(QStringLiteral("missing.png"));
    f.Load(chats);
    // Row 12 lies beyond the first eight, so finding its picture in the first batch shows that the
    // selected row was moved to the front.
    ASSERT_TRUE(f.vm->TryJumpToConversation(12));
    // Throws away the turns posted by the first load and by the jump. What is queued afterwards
    // belongs to the second load alone.
    f.posted.clear();
    f.Load(chats);
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    // Counts over the full list of the moment, so after a reload it sees the new rows and none of
    // the old ones.
    const auto withAvatar = [&] {
        int n = 0;
        for (const auto &row : f.vm->Conversations())
            n += row->HasAvatar();
        return n;
    };
    // Waits for the expected number and then lets pending events run. A pump that loaded more than
    // one batch per turn would go past the number in the second check.
    const auto settle = [&](int expected) {
        EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return withAvatar() == expected; })) << expected;
        // Nothing more arrives before the next turn.
        QCoreApplication::processEvents();
        EXPECT_EQ(withAvatar(), expected);
    };
    EXPECT_EQ(withAvatar(), 0);
    // The reload posts the pump and the second selection restore.
    ASSERT_EQ(f.posted.size(), 2u);
    f.RunOneTurn();
    settle(8);
    EXPECT_TRUE(f.Row(QStringLiteral("c12"))->HasAvatar());
    // The header hears of the selected chat's picture once, when that row's own picture arrives,
    // not once per loaded row.
    EXPECT_EQ(notices.count(QStringLiteral("SelectedConversationAvatar")), 1);
    f.RunOneTurn();
    settle(16);
    f.RunOneTurn();
    settle(19); // the missing file leaves its row without one
    // With the queue empty the pump must not post itself again, or it would go on running without
    // work.
    EXPECT_TRUE(f.posted.empty());
    // A failed read is not remembered as final: the row still says that it can load.
    EXPECT_TRUE(f.Row(QStringLiteral("c19"))->CanLoadAvatar());

    // A reload while the old queue still waits: the old rows get nothing more.
    f.Load(chats);
    f.RunOneTurn();
    settle(8);
    // Keeps the old rows at hand past the reload, with 8 pictures loaded and 12 rows still queued.
    const auto oldRows = f.vm->Conversations();
    f.Load(chats);
    f.RunOneTurn(); // the old pump's turn and the new one's first
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return withAvatar() == 8; }));
    int oldWith = 0;
    for (const auto &row : oldRows)
        oldWith += row->HasAvatar();
    // Still the 8 from before the reload. Had the old queue gone on, its next batch would have
    // raised this number.
    EXPECT_EQ(oldWith, 8);
}

TEST(ChatListMenu, OpeningOnASecondRowReopensItThereWithoutOpeningEitherChat)
{
    ChatsFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann")), Chat(QStringLiteral("b"), QStringLiteral("Ben"))});
    // Opened first, so that the menu can be seen closing it.
    f.vm->setIsEmojiPickerOpen(true);
    f.Row(QStringLiteral("a"))->RequestListMenu();
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_TRUE(f.vm->IsConversationListMenuOpen());
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    // Created after the first opening, so it records the second one alone.
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    f.Row(QStringLiteral("b"))->RequestListMenu();
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_TRUE(f.vm->IsConversationListMenuOpen());
    // The menu closes and opens again, and each change notifies. Had it simply stayed open for the
    // second row, there would be no notice and the view would not learn of the new place.
    EXPECT_EQ(notices.count(QStringLiteral("IsConversationListMenuOpen")), 2);
    f.vm->Command(QStringLiteral("CloseConversationListMenuCommand"))->Execute(QVariant());
    EXPECT_FALSE(f.vm->IsConversationListMenuOpen());
    // Not while settings are open.
    f.vm->setSettingsOpen(true);
    // The request is dropped without an error: the menu stays shut, and the selection is not
    // touched.
    f.Row(QStringLiteral("a"))->RequestListMenu();
    EXPECT_FALSE(f.vm->IsConversationListMenuOpen());
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
}

TEST(ChatListReload, AnEmptyAccountClearsTheSelectionAndShowsTheNumber)
{
    ChatsFixture f;
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    // Gives the empty load below a selection to clear.
    ASSERT_TRUE(f.vm->SelectAdjacentConversation(1));
    f.client->Status.IsRegistered = true;
    f.client->Status.Number = QStringLiteral("+8613800000000");
    f.Load({});
    EXPECT_EQ(f.Selected(), QStringLiteral("none"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已注册: +8613800000000"));
    // A failing list keeps what was there and passes the failure on.
    f.Load({Chat(QStringLiteral("a"), QStringLiteral("Ann"))});
    // The failure reaches the caller of RefreshConversationsAsync as the same exception type. Rows
    // may be replaced only after the listing has succeeded, which is why the single row is still
    // there afterwards.
    f.client->Fail(QStringLiteral("ListConversationsAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("down")));
    EXPECT_THROW(Corvanti::Testing::waitFor(f.vm->RefreshConversationsAsync(std::nullopt)),
                 Corvanti::InvalidOperationException);
    EXPECT_EQ(f.vm->ConversationCount(), 1);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("ListConversationsAsync")), QStringList{QStringLiteral("2000")});
    // A relink empties the lists.
    f.vm->ResetConversationLists();
    // Both lists have to be emptied, the full one and the filtered one; rows left in either would
    // belong to the former link.
    EXPECT_EQ(f.vm->ConversationCount(), 0);
    EXPECT_TRUE(f.Visible().isEmpty());
}
