// The search bar over the open chat and the ways out of a message: its quote, a mention, a call link.

#include "tests/client/ui/chatmanagement/ChatManagementFixture.h"

#include "client/core/calls/CallLinkUrl.h"
#include "common/Errors.h"

using namespace Quelvan::Testing;

namespace {

// Covers searching the open chat and following a quote, a mention or a call link out of a message.
// A search sets the fake client's hits, then the text, and takes the next read receipt as the sign
// that the load has ended, as the fixture's Open does. Hold and Release stop a read or a join
// midway, so a test can check the state in between or let a late answer arrive. Call links go
// through the fake call commands, which the fixture can also leave out.
QList<ChatMessage> Hits(const QString &chat, const QStringList &ids)
{
    QList<ChatMessage> out;
    // The times rise by one second per id, so list order is also time order: h1, h2 and h3 lie 99,
    // 98 and 97 seconds before the fixed clock.
    qint64 at = ManagementNow - 100'000;
    for (const QString &id : ids)
        out << Message(id, chat, at += 1000, QStringLiteral("plan ") + id);
    return out;
}

// Types the search text and waits until its load has published and scrolled.
void Search(ManagementFixture &f, const QString &text, const QList<ChatMessage> &hits)
{
    // The hits have to be in place before the text, because setting the text starts the load.
    f.client->AnswerValue(QStringLiteral("SearchMessagesAsync"), hits);
    // Counted before the load starts, so that the receipt of an earlier load cannot end the wait.
    const int receipts = f.client->CallCount(QStringLiteral("SendReadReceiptAsync"));
    f.vm->setChatSearchQuery(text);
    // ASSERT_TRUE needs a function returning void and, on failure, leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(Corvanti::Testing::waitUntil(
        [&] { return f.client->CallCount(QStringLiteral("SendReadReceiptAsync")) > receipts; }));
    f.RunPosts();
}

// Gives "none" without a highlight, so tests can compare ids without checking for null first.
QString Highlighted(const ManagementFixture &f)
{
    return f.vm->HighlightedMessage() ? f.vm->HighlightedMessage()->Id() : QStringLiteral("none");
}

// Repeats one byte 16 times, so each fill gives its own link. The result is dereferenced directly,
// so the bytes have to be ones that TryFrom accepts.
QString LinkOf(char fill)
{
    return *Quelvan::Core::Util::CallLinkUrl::TryFrom(QByteArray(16, fill));
}

} // namespace

TEST(ChatSearch, StepsWrapAroundAtBothEndsAndTheLabelFollows)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"), Hits(QStringLiteral("a"), {"p1", "p2"}));
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QString());
    ASSERT_TRUE(f.vm->OpenChatSearch());
    EXPECT_TRUE(f.vm->HasChatSearch());
    // The bar is open and the chat shows two rows, but without a text they are not hits and there
    // is nothing to step through.
    EXPECT_FALSE(f.vm->TryStepChatSearch(true));
    Search(f, QStringLiteral("plan"), Hits(QStringLiteral("a"), {"h1", "h2", "h3"}));
    // The open chat's id goes along with the text, so the search stays within that chat.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SearchMessagesAsync")), (QStringList{"a", "plan", "50"}));
    ASSERT_EQ(f.Shown(), (QStringList{"h1", "h2", "h3"}));
    EXPECT_EQ(f.ShownRow(QStringLiteral("h2"))->SearchHighlightQuery(), QStringLiteral("plan"));
    // The load settles on the last row.
    EXPECT_EQ(Highlighted(f), QStringLiteral("h3"));
    // The label gives the highlighted row's place, counted from one, over the number of hits: h3
    // is the third of three.
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QStringLiteral("3 / 3"));
    // A step past the last hit wraps to the first, and back.
    EXPECT_TRUE(f.vm->TryStepChatSearch(true));
    // True steps forward and false back, so the highlight goes from h3 to h1, back to h3 and then,
    // without wrapping, to h2.
    EXPECT_EQ(Highlighted(f), QStringLiteral("h1"));
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QStringLiteral("1 / 3"));
    EXPECT_TRUE(f.vm->TryStepChatSearch(false));
    EXPECT_EQ(Highlighted(f), QStringLiteral("h3"));
    EXPECT_TRUE(f.vm->TryStepChatSearch(false));
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QStringLiteral("2 / 3"));
    // Without a highlight the step goes to the last row.
    f.vm->setHighlightedMessage(nullptr);
    // A missing highlight counts as place zero, while the hits themselves stay loaded.
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QStringLiteral("0 / 3"));
    EXPECT_TRUE(f.vm->TryStepChatSearch(false));
    EXPECT_EQ(Highlighted(f), QStringLiteral("h3"));

    // Settings over the chat hide the bar.
    f.vm->setIsChatSettingsOpen(true);
    // The label and the stepping depend on the bar being visible and not only on there being hits,
    // so all three checks change together.
    EXPECT_FALSE(f.vm->HasChatSearch());
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QString());
    EXPECT_FALSE(f.vm->TryStepChatSearch(true));
}

// A search that found nothing reads "0", which tells it apart from the empty label of a bar
// without a text.
TEST(ChatSearch, ATextWithoutHitsReadsZero)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"), Hits(QStringLiteral("a"), {"p1"}));
    f.vm->ToggleChatSearch();
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QString());
    // The helper waits for a read receipt here too, so a load that ends with no rows has to send
    // one as well.
    Search(f, QStringLiteral("zzz"), {});
    EXPECT_TRUE(f.Shown().isEmpty());
    EXPECT_EQ(f.vm->ChatSearchHitLabel(), QStringLiteral("0"));
    EXPECT_FALSE(f.vm->CanStepChatSearch());
    EXPECT_FALSE(f.vm->TryStepChatSearch(true));
}

// Closing the bar with a text in it sets off two loads of the same chat. The test holds both and
// lets the older one bring a different page, to show that its rows are dropped.
TEST(ChatSearch, ClosingWithATextStartsTwoLoadsAndEndsOnTheNewestPage)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    const QList<ChatMessage> newest = Hits(QStringLiteral("a"), {"n1", "n2"});
    f.Open(QStringLiteral("a"), newest);
    f.vm->ToggleChatSearch();
    Search(f, QStringLiteral("plan"), Hits(QStringLiteral("a"), {"h1"}));
    ASSERT_EQ(f.Shown(), QStringList{QStringLiteral("h1")});

    // Both loads read the newest page; the one that answers first is the older one, and only the
    // newer one shows.
    f.client->Hold(QStringLiteral("GetMessagesAsync"));
    // Counts from before the close, so that the loads of Open and Search above do not enter into
    // the comparison.
    const int reads = f.client->CallCount(QStringLiteral("GetMessagesAsync"));
    const int searches = f.client->CallCount(QStringLiteral("SearchMessagesAsync"));
    f.vm->ToggleChatSearch();
    // The bar and the text change at once, while both loads are still held.
    EXPECT_FALSE(f.vm->IsChatSearchOpen());
    EXPECT_EQ(f.vm->ChatSearchQuery(), QString());
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("GetMessagesAsync")) == 2; }));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetMessagesAsync")), reads + 2);
    // The text is already gone when the loads run, so neither of them searches.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SearchMessagesAsync")), searches);
    int answered = 0;
    // The answer is made when a held read is let go, so the counter can give the first one the
    // page "stale". Had that load been shown, the list would hold "stale" in place of n1 and n2.
    f.client->Answer(QStringLiteral("GetMessagesAsync"),
                     [&] { return std::any(++answered == 1 ? Hits(QStringLiteral("a"), {"stale"}) : newest); });
    // Taken while both reads are held, so the wait below ends on a receipt sent after the release.
    const int receipts = f.client->CallCount(QStringLiteral("SendReadReceiptAsync"));
    f.client->Release(QStringLiteral("GetMessagesAsync"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil(
        [&] { return f.client->CallCount(QStringLiteral("SendReadReceiptAsync")) > receipts; }));
    f.RunPosts();
    // Proves that the stale page was really delivered and then dropped, and not just never asked
    // for.
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(f.Shown(), (QStringList{"n1", "n2"}));
    // The rows no longer carry the old search text to mark.
    EXPECT_EQ(f.ShownRow(QStringLiteral("n1"))->SearchHighlightQuery(), QString());

    // Closing with an empty text loads once.
    f.client->ClearAnswer(QStringLiteral("GetMessagesAsync"));
    f.client->AnswerValue(QStringLiteral("GetMessagesAsync"), newest);
    f.vm->ToggleChatSearch();
    // Counted after the bar has opened again, so that only what the close itself starts makes up
    // the difference of one.
    const int before = f.client->CallCount(QStringLiteral("GetMessagesAsync"));
    EXPECT_TRUE(f.vm->CloseChatSearchFromMenu());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetMessagesAsync")), before + 1);
    EXPECT_FALSE(f.vm->CloseChatSearchFromMenu());
}

TEST(ChatSearch, AQuoteIsFollowedOnlyAmongTheLoadedRows)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    ChatMessage source =
        Message(QStringLiteral("src"), QStringLiteral("a"), ManagementNow - 9000, QStringLiteral("original"));
    ChatMessage reply =
        Message(QStringLiteral("reply"), QStringLiteral("a"), ManagementNow - 5000, QStringLiteral("yes"), true);
    // The quote carries the sent time of its source. This one matches the loaded "src", while the
    // time in old's quote belongs to none of the three rows.
    reply.Quote = Quelvan::Core::Models::MessageQuote{QStringLiteral("a"), source.SentAtMs, QStringLiteral("original")};
    ChatMessage old =
        Message(QStringLiteral("old"), QStringLiteral("a"), ManagementNow - 4000, QStringLiteral("and"), true);
    old.Quote = Quelvan::Core::Models::MessageQuote{QStringLiteral("a"), ManagementNow - 999'999'000,
                                                    QStringLiteral("long ago")};
    f.Open(QStringLiteral("a"), {source, reply, old});
    // The load leaves the highlight on the last row, so the jump to "src" below is a visible
    // change.
    ASSERT_EQ(Highlighted(f), QStringLiteral("old"));

    // Opened first to show that following a quote closes the message menu.
    f.vm->setIsMessageContextMenuOpen(true);
    f.ShownRow(QStringLiteral("reply"))->RequestJumpToQuote();
    EXPECT_EQ(Highlighted(f), QStringLiteral("src"));
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());

    f.ShownRow(QStringLiteral("old"))->RequestJumpToQuote();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("找不到原消息"));
    // A jump that finds nothing sets the status but leaves the highlight where the previous jump
    // put it.
    EXPECT_EQ(Highlighted(f), QStringLiteral("src"));

    // From the menu: the first selected row with a quote.
    EXPECT_FALSE(f.vm->JumpToQuotedSelectionFromMenu());
    f.ShownRow(QStringLiteral("reply"))->setIsSelected(true);
    EXPECT_TRUE(f.vm->CanJumpToQuoteSelection());
    // "src" is still highlighted from the first jump and would satisfy the last check by itself.
    f.vm->setHighlightedMessage(nullptr);
    EXPECT_TRUE(f.vm->JumpToQuotedSelectionFromMenu());
    EXPECT_EQ(Highlighted(f), QStringLiteral("src"));
}

TEST(ChatSearch, AMentionOpensItsChatUnlessItIsTheOwnAccount)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("g"))});
    ChatMessage m =
        Message(QStringLiteral("m"), QStringLiteral("g"), ManagementNow - 5000, QStringLiteral("\uFFFC and \uFFFC"));
    // Each mention covers one U+FFFC in the body: the first at 0, the second at 6, after the
    // placeholder and the five characters of " and ".
    m.Mentions = {{0, 1, QStringLiteral("aci-self")}, {6, 1, QStringLiteral("aci-other-12345")}};
    f.Open(QStringLiteral("g"), {m});
    f.vm->setIsChatSettingsOpen(true);
    const auto row = f.ShownRow(QStringLiteral("m"));
    // The mention at index 0 is the own account. Following it still closes the settings but opens
    // no chat.
    row->OpenMentionChipIgnoringSelection(0);
    // Runs the queued posts before the check, so that an opening which was only delayed would be
    // recorded too.
    f.RunPosts();
    EXPECT_FALSE(f.vm->IsChatSettingsOpen());
    EXPECT_TRUE(f.vm->Seams.isEmpty());
    row->OpenMentionChipIgnoringSelection(1);
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !f.vm->Seams.isEmpty(); }));
    // The message gives no name or number for the mentioned account, so the number stays empty and
    // the first eight characters of the id serve as the name.
    EXPECT_EQ(f.vm->Seams, QStringList{QStringLiteral("OpenDirectChat(aci-other-12345,,aci-othe)")});
}

TEST(ChatSearch, ACallLinkIsPeekedAndJoinedOnlyWhenItCanBe)
{
    ManagementFixture f;
    const QString link = LinkOf('\x07');
    Quelvan::Core::Util::CallLinkPeekInfo revoked;
    // Found is set as well, so it is the revocation alone that stops the join.
    revoked.Found = true;
    revoked.Revoked = true;
    f.calls->AnswerValue(QStringLiteral("PeekCallLinkAsync"), std::optional(revoked));
    f.Run(f.vm->PeekOpenedCallLinkAsync(link));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通话链接已撤销"));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("JoinCallLinkAsync")), 0);

    Quelvan::Core::Util::CallLinkPeekInfo valid;
    valid.Found = true;
    valid.DeviceCount = 2;
    valid.Name = QStringLiteral("周会");
    f.calls->AnswerValue(QStringLiteral("PeekCallLinkAsync"), std::optional(valid));
    // With joining switched off, a valid link is only described: its name, the 2 from DeviceCount
    // and a note that the call was not entered.
    f.calls->JoinGroupCalls = false;
    f.Run(f.vm->PeekOpenedCallLinkAsync(link));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("周会 · 通话链接 · 2 人，尚未进会"));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("JoinCallLinkAsync")), 0);
    f.calls->JoinGroupCalls = true;
    // Holding the join keeps its progress text in place long enough to be checked.
    f.calls->Hold(QStringLiteral("JoinCallLinkAsync"));
    // The task is kept and not run to its end here, because it cannot finish while the join is
    // held.
    auto joining = f.vm->PeekOpenedCallLinkAsync(link);
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.calls->Waiting(QStringLiteral("JoinCallLinkAsync")) == 1; }));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在加入通话链接…"));
    // The join gets exactly the arguments of the peek, so it goes to the link that was checked.
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("JoinCallLinkAsync")),
              f.calls->LastArgs(QStringLiteral("PeekCallLinkAsync")));
    f.calls->Release(QStringLiteral("JoinCallLinkAsync"));
    f.Run(std::move(joining));

    // An expired link, a failing peek, a link that does not parse.
    valid.ExpirationUnixSeconds = ManagementNow / 1000 - 60;
    f.calls->AnswerValue(QStringLiteral("PeekCallLinkAsync"), std::optional(valid));
    f.Run(f.vm->PeekOpenedCallLinkAsync(link));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通话链接已过期"));
    f.calls->Fail(QStringLiteral("PeekCallLinkAsync"),
                  Corvanti::InvalidOperationException(QStringLiteral("peek down")));
    f.Run(f.vm->PeekOpenedCallLinkAsync(link));
    // The exception's own text becomes the status, without a prefix.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("peek down"));
    f.Run(f.vm->PeekOpenedCallLinkAsync(QStringLiteral("https://example.org/call/")));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通话链接尚未接上"));
    // Six links were opened in this test, and only the third, valid and with joining on, led to a
    // join.
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("JoinCallLinkAsync")), 1);
}

TEST(ChatSearch, ACallLinkOpenedFromAMessageIsPeekedInTheApp)
{
    ManagementFixture f;
    Quelvan::Core::Util::CallLinkPeekInfo valid;
    valid.Found = true;
    // JoinGroupCalls keeps its default here, with which the join goes ahead.
    f.calls->AnswerValue(QStringLiteral("PeekCallLinkAsync"), std::optional(valid));
    f.vm->OpenChatOrHttpUrl(LinkOf('\x05'));
    // OpenChatOrHttpUrl does not wait for the peek and the join it starts, so the test waits until
    // the join has been called.
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.calls->CallCount(QStringLiteral("JoinCallLinkAsync")) == 1; }));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("PeekCallLinkAsync")), 1);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在加入通话链接…"));
}

TEST(ChatSearch, WithoutCallCommandsALinkCannotBeJoined)
{
    // The view model gets a null pointer for the call commands, so even a well-formed link ends
    // with the text used for one that does not parse.
    ManagementFixture f(false);
    f.Run(f.vm->PeekOpenedCallLinkAsync(LinkOf('\x09')));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通话链接尚未接上"));
}

TEST(ChatSearch, ASearchLeftOpenStaysWithItsChatAndTheNextChatOpensOnItsNewestPage)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a")), ChatRecord(QStringLiteral("self"), QStringLiteral("Note to Self"))});
    f.Open(QStringLiteral("a"), Hits(QStringLiteral("a"), {"p1", "p2"}));
    ASSERT_TRUE(f.vm->OpenChatSearch());
    Search(f, QStringLiteral("cherry 0"), Hits(QStringLiteral("a"), {"h1"}));
    ASSERT_EQ(f.Shown(), QStringList{QStringLiteral("h1")});
    // Taken after the one wanted search, so the two later comparisons show that neither change of
    // chat searched again.
    const int searches = f.client->CallCount(QStringLiteral("SearchMessagesAsync"));

    // The user opens another chat with the bar still open: the bar closes and its text goes with
    // it; the chat shows its own newest messages, not hits of the other chat's search.
    f.Open(QStringLiteral("self"), Hits(QStringLiteral("self"), {"n1", "n2"}));
    EXPECT_FALSE(f.vm->IsChatSearchOpen());
    EXPECT_FALSE(f.vm->HasChatSearch());
    EXPECT_EQ(f.vm->ChatSearchQuery(), QString());
    EXPECT_EQ(f.Shown(), (QStringList{"n1", "n2"}));
    // The last page read was asked for the chat now open, not for the one that was left.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("GetMessagesAsync")).value(0), QStringLiteral("self"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SearchMessagesAsync")), searches);
    // ShownRow returns null for a row that is not shown, and the next line dereferences it.
    ASSERT_TRUE(f.ShownRow(QStringLiteral("n1")));
    EXPECT_EQ(f.ShownRow(QStringLiteral("n1"))->SearchHighlightQuery(), QString());

    // Back in the first chat, its newest page too: the search was left behind.
    f.Open(QStringLiteral("a"), Hits(QStringLiteral("a"), {"p1", "p2"}));
    // Returning does not bring the search back: the bar stays closed, and p1 and p2 show in place
    // of h1.
    EXPECT_FALSE(f.vm->IsChatSearchOpen());
    EXPECT_EQ(f.Shown(), (QStringList{"p1", "p2"}));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SearchMessagesAsync")), searches);
}
