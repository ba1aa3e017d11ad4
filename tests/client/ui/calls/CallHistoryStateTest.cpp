// The calls tab's state on the fake call commands: row texts in a pinned zone and locale, titles,
// filters and empty texts, the selection across refreshes, the link editor's epoch, overlapping
// refreshes, and the history commands.

#include "tests/client/ui/calls/CallsFixture.h"

#include "common/Errors.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using Corvanti::Testing::waitUntil;
using Quelvan::Controls::ViewModels::CallHistoryItemViewModel;

namespace {

// Checks what the calls tab shows. One test builds history rows directly on a fixed clock; the
// others fill the fake's History and Links, refresh, and then read the view model. Answers arrive
// asynchronously, so an expected change is awaited with waitUntil, and a late write that must not
// happen is given time with Settle. Held reads are opened by hand, which fixes the order in which
// they end. At() builds its timestamps in the local zone, so it must run after the zone is pinned.
qint64 At(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// A link this account may edit: the admin passkey decides that, and a test below turns the link
// into someone else's by clearing it. Room id and root key are the same in each link built here,
// so tests tell links apart by the conversation id they are stored under and by their names.
CallLinkRow OwnLink(const QString &name, const QString &restrictions = QStringLiteral("none"))
{
    CallLinkRow link;
    link.RoomId = QString(64, u'a');
    link.RootKey = QByteArray(16, 'k');
    link.AdminPasskey = QByteArray("pass");
    link.Name = name;
    link.Restrictions = restrictions;
    return link;
}

} // namespace

TEST(CallHistoryRows, TimeAndPreviewTexts)
{
    // Pinned before the first At(): the timestamps and the day boundaries depend on the local
    // zone, and the detail line depends on the default locale.
    PinnedTimeAndLocale pinned("Asia/Shanghai", QLocale(QLocale::English, QLocale::UnitedStates));
    const qint64 now = At(2026, 3, 18, 15, 30);
    const auto clock = [now] { return now; };
    struct Case {
        qint64 at;
        QString time;
    };
    // The label goes by calendar day, not by elapsed hours: 17 March 23:59 is only 15 h 31 min
    // before now, yet it counts as yesterday. The same day gives a zero-padded clock time, 3 March
    // gives month and day without padding, and timestamp 0 gives no text.
    for (const Case &c : {Case{At(2026, 3, 18, 9, 5), QStringLiteral("09:05")},
                          Case{At(2026, 3, 17, 23, 59), QStringLiteral("昨天")},
                          Case{At(2026, 3, 3, 8, 0), QStringLiteral("3/3")}, Case{0, QString()}}) {
        const CallHistoryItemViewModel row(Entry(1, QStringLiteral("aci-bob"), c.at), QStringLiteral("Bob"), clock);
        EXPECT_EQ(row.TimeLabel(), c.time) << c.at;
    }
    auto missed = Entry(2, QStringLiteral("aci-bob"), At(2026, 3, 18, 9, 5), DirectCallEndReason::Missed, true);
    const CallHistoryItemViewModel unseen(missed, QStringLiteral("Bob"), clock);
    EXPECT_EQ(unseen.Preview(), QStringLiteral("未读 · 呼入 · 未接"));
    // The expected date goes through Qt as well, so the check does not hard-code Qt's short format
    // for the locale.
    EXPECT_EQ(unseen.DetailLine(), QStringLiteral("未读 · 呼入 · 未接 · ") +
                                       QLocale().toString(QDateTime::fromMSecsSinceEpoch(missed.TimestampMs),
                                                          QLocale::ShortFormat));
    auto video = Entry(3, QStringLiteral("aci-bob"), 0);
    video.IsOutgoing = true;
    // With the default end reason the last part names the media, where the missed call above named
    // its result.
    video.Media = DirectCallMediaKind::Video;
    EXPECT_EQ(CallHistoryItemViewModel(video, {}, clock).Preview(), QStringLiteral("拨出 · 视频通话"));
    // An expiry set on the entry is not carried over: 99 goes into the row and the history value
    // built from it has none.
    video.ExpiresAtMs = 99;
    EXPECT_FALSE(CallHistoryItemViewModel(video, {}, clock).ToHistory().ExpiresAtMs.has_value());
}

TEST(CallHistoryState, TitlesFiltersAndEmptyTexts)
{
    CallsFixture f;
    f.LoadChats({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    // One row for each source of a title: a loaded chat, a link with a blank name, a named link,
    // and an id without a chat. The blank name falls back to the general link title, and the
    // unknown id is shown as it stands.
    f.calls->History = {Entry(1, QStringLiteral("aci-bob"), 10, DirectCallEndReason::RemoteHangup, true),
                        Entry(2, CallLinkId('a'), 9), Entry(3, CallLinkId('b'), 8), Entry(4, QStringLiteral("aci-zed"), 7)};
    f.calls->Links.insert(CallLinkId('a'), OwnLink(QStringLiteral("  ")));
    f.calls->Links.insert(CallLinkId('b'), OwnLink(QStringLiteral("Standup")));
    f.Refresh();
    EXPECT_EQ(f.Titles(), QStringList({QStringLiteral("Bob"), QStringLiteral("通话链接"), QStringLiteral("Standup"),
                                       QStringLiteral("aci-zed")}));
    // The unseen entry ended with a remote hang-up, so the badge counts unseen calls and not only
    // missed ones.
    EXPECT_EQ(f.vm->CallsUnseenBadgeCount(), 1);
    // The empty title depends on the missed switch alone; it can be read while rows are listed.
    EXPECT_EQ(f.vm->CallsEmptyTitle(), QStringLiteral("没有通话"));
    // The filter is trimmed and ignores case: " stand " finds "Standup".
    f.vm->setCallHistoryFilter(QStringLiteral(" stand "));
    EXPECT_EQ(f.Titles(), QStringList({QStringLiteral("Standup")}));
    EXPECT_FALSE(f.vm->HasEmptyCallHistoryFilter());
    // Cleared first, so that the missed switch alone empties the list: none of the four entries
    // counts as missed.
    f.vm->setCallHistoryFilter(QString());
    f.Run(QStringLiteral("ToggleMissedCallsFilterCommand"));
    EXPECT_TRUE(f.vm->IsMissedCallsFilterOn());
    EXPECT_TRUE(f.vm->HasNoFilteredCallHistory());
    EXPECT_EQ(f.vm->CallsEmptyTitle(), QStringLiteral("没有未接来电"));
    EXPECT_EQ(f.vm->CallsEmptySubtitle(), QStringLiteral("未接来电将会在这里显示。"));
    // Both filters are on for a moment, then the command turns the missed one off. The text still
    // matches no row, but the subtitle returns to the general one, because it does not follow the
    // text filter.
    f.vm->setCallHistoryFilter(QStringLiteral("nobody"));
    f.Run(QStringLiteral("ToggleMissedCallsFilterCommand"));
    EXPECT_TRUE(f.vm->HasNoFilteredCallHistory());
    EXPECT_EQ(f.vm->CallsEmptySubtitle(), QStringLiteral("最近的通话将会在这里显示。"));
}

TEST(CallHistoryState, SelectionSurvivesARefreshAndTheEditorKeepsItsEpoch)
{
    CallsFixture f;
    // Rows 0 and 1 share call id 5, so a selection restored by call id alone could land on Bob's
    // row.
    f.calls->History = {Entry(5, QStringLiteral("aci-bob"), 10), Entry(5, CallLinkId('a'), 9), Entry(6, CallLinkId('b'), 8)};
    f.calls->Links.insert(CallLinkId('a'), OwnLink(QStringLiteral("Old link")));
    f.calls->Links.insert(CallLinkId('b'), OwnLink(QStringLiteral("New link"), QStringLiteral("adminApproval")));
    f.Refresh();
    // Same call id, other conversation: the selection finds its own row again.
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(1));
    // The link is read asynchronously after the selection; the editor opens only once that read
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return f.vm->CanEditCallLink(); }));
    f.Refresh();
    ASSERT_TRUE(f.vm->SelectedCallHistory());
    EXPECT_NE(f.vm->SelectedCallHistory(), nullptr);
    EXPECT_EQ(f.vm->SelectedCallHistory()->ConversationId(), CallLinkId('a'));
    // A refresh builds new row objects. The selection has to point into the new list, not at the
    // row it held before.
    EXPECT_EQ(f.vm->SelectedCallHistory(), f.vm->CallHistory().at(1)) << "the new row";

    // A slow read for the older selection ends after the newer one: it writes nothing.
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(0));
    // Held only from here on. The step to row 0 above makes choosing row 1 a real change of
    // selection again, which starts a new link read.
    f.calls->HoldLinks = true;
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(1));
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(2));
    // Both reads must be waiting before one is opened; otherwise back() could still be the older
    // one.
    ASSERT_TRUE(waitUntil([&] { return f.calls->HeldLinks.size() >= 2; }));
    f.calls->HeldLinks.back()->Open = true;
    ASSERT_TRUE(waitUntil([&] { return f.vm->CallLinkEditName() == QStringLiteral("New link"); }));
    EXPECT_TRUE(f.vm->CallLinkRequireAdminApproval());
    // Now the older read may end too. It carries "Old link" without admin approval, so a late
    // write would show in both fields checked below.
    for (auto &held : f.calls->HeldLinks)
        held->Open = true;
    Settle(std::chrono::milliseconds(100));
    EXPECT_EQ(f.vm->CallLinkEditName(), QStringLiteral("New link"));
    EXPECT_TRUE(f.vm->CallLinkRequireAdminApproval());
    f.calls->HoldLinks = false;

    // A one-to-one entry resets the editor; another admin's link cannot be edited.
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.vm->CallLinkEditName().isEmpty() && !f.vm->CanEditCallLink(); }));
    // The reset leaves approval switched on; it does not fall back to off.
    EXPECT_TRUE(f.vm->CallLinkRequireAdminApproval());
    CallLinkRow foreign = OwnLink(QStringLiteral("Theirs"));
    foreign.AdminPasskey.clear();
    // Replaces the stored row for this id. No history refresh is needed, since choosing the entry
    // reads the link again.
    f.calls->Links.insert(CallLinkId('b'), foreign);
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(2));
    ASSERT_TRUE(waitUntil([&] { return f.vm->CallLinkEditName() == QStringLiteral("Theirs"); }));
    // Without a passkey the link's name and restrictions are still loaded; only editing is
    // refused.
    EXPECT_FALSE(f.vm->CanEditCallLink());
    EXPECT_FALSE(f.vm->CallLinkRequireAdminApproval());
}

TEST(CallHistoryState, OnlyTheNewestRefreshApplies)
{
    CallsFixture f;
    f.calls->History = {Entry(1, QStringLiteral("aci-bob"), 10), Entry(2, QStringLiteral("aci-amy"), 9)};
    f.Refresh();
    // An older refresh read both entries; then one is deleted and a newer refresh reads the rest.
    f.calls->HoldHistory = true;
    auto older = f.vm->RefreshCallHistoryAsync();
    f.calls->History.removeFirst();
    auto newer = f.vm->RefreshCallHistoryAsync();
    // Both refreshes are parked, in the order they started: index 0 is the older and index 1 the
    // newer. The size check also guards the indexing below.
    ASSERT_TRUE(waitUntil([&] { return f.calls->HeldHistory.size() == 2; }));
    f.calls->HeldHistory[1]->Open = true;
    Corvanti::Testing::waitFor(std::move(newer));
    EXPECT_EQ(f.Titles(), QStringList({QStringLiteral("aci-amy")}));
    // The older answer still holds both entries. Applied now, it would bring aci-bob back.
    f.calls->HeldHistory[0]->Open = true;
    Corvanti::Testing::waitFor(std::move(older));
    EXPECT_EQ(f.Titles(), QStringList({QStringLiteral("aci-amy")})) << "the deleted entry stays gone";
}

TEST(CallHistoryState, LinkAndHistoryCommands)
{
    CallsFixture f;
    f.calls->History = {Entry(1, CallLinkId('a'), 10), Entry(2, QStringLiteral("aci-bob"), 9)};
    f.calls->Links.insert(CallLinkId('a'), OwnLink(QStringLiteral("Room")));
    f.Refresh();
    f.vm->setSelectedCallHistory(f.vm->CallHistory().at(0));
    ASSERT_TRUE(waitUntil([&] { return f.vm->CanEditCallLink(); }));
    // The link of the call one is in cannot be deleted.
    DirectCallSession inLink = GroupSession(DirectCallPhase::Connected, 2);
    inLink.IsCallLink = true;
    // Upper case on purpose: the history row has 'a', and the delete must still recognise the
    // call's link as the same one.
    inLink.ConversationId = CallLinkId('A');
    f.Call(inLink);
    f.Run(QStringLiteral("DeleteCallLinkCommand"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("结束通话后再删除"));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("DeleteCallLinkAsync")), 0);
    // A call back from a link joins it.
    f.Run(QStringLiteral("StartCallFromHistoryCommand"));
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("JoinCallLinkConversationAsync")), QStringList({CallLinkId('a')}));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("StartDirectCallAsync")), 0);
    // The name is trimmed before it is sent, so the facade gets "Weekly".
    f.vm->setCallLinkEditName(QStringLiteral("  Weekly  "));
    f.vm->setCallLinkRequireAdminApproval(true);
    f.Run(QStringLiteral("SaveCallLinkCommand"));
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("UpdateCallLinkAsync")),
              QStringList({CallLinkId('a'), QStringLiteral("Weekly"), QStringLiteral("true")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已保存通话链接"));
    // An empty session ends the call, which lifts the block on deleting its link.
    f.Deliver(SidecarEvent::CallSessionChanged{std::nullopt});
    f.Run(QStringLiteral("DeleteCallLinkCommand"));
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("DeleteCallLinkAsync")), QStringList({CallLinkId('a')}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已删除通话链接"));
    EXPECT_FALSE(f.vm->HasSelectedCallHistory());

    // The failure stays in place until ClearAnswer. The menu closes even though the command fails,
    // and the status joins a prefix to the error's message.
    f.calls->Fail(QStringLiteral("ClearCallHistoryAsync"), Corvanti::InvalidOperationException(QStringLiteral("离线")));
    f.vm->setIsCallsMenuOpen(true);
    f.Run(QStringLiteral("ClearCallHistoryCommand"));
    EXPECT_FALSE(f.vm->IsCallsMenuOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("清空失败：离线"));
    f.calls->ClearAnswer(QStringLiteral("ClearCallHistoryAsync"));
    f.calls->History.clear();
    f.Run(QStringLiteral("ClearCallHistoryCommand"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已清空通话记录"));
    EXPECT_TRUE(f.vm->HasNoCallHistory());
    // An empty history is not cleared again: the menu only closes.
    f.vm->setStatusText(QStringLiteral("before"));
    f.vm->setIsCallsMenuOpen(true);
    f.Run(QStringLiteral("ClearCallHistoryCommand"));
    EXPECT_FALSE(f.vm->IsCallsMenuOpen());
    // One failed and one successful clear make two; the third run never reached the facade.
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("ClearCallHistoryAsync")), 2);
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("before"));

    f.calls->AnswerValue(QStringLiteral("CreateCallLinkAsync"), QStringLiteral("https://rovozi.link/call/#key=abc"));
    f.Run(QStringLiteral("CreateCallLinkCommand"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已复制通话链接"));
    // Without group calls the command stops before the facade, so the count stays at the one link
    // created above.
    f.calls->JoinGroupCalls = false;
    f.Run(QStringLiteral("CreateCallLinkCommand"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通话链接尚未接上"));
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("CreateCallLinkAsync")), 1);
}

TEST(CallHistoryState, TheTabMarksAllReadAndAChatItsOwn)
{
    CallsFixture f;
    f.LoadChats({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    f.calls->History = {Entry(1, QStringLiteral("aci-bob"), 10, DirectCallEndReason::Missed, true)};
    f.Refresh();
    EXPECT_EQ(f.vm->CallsUnseenBadgeCount(), 1);
    // The fake's entry is changed by hand before the tab opens; the badge can drop to 0 only when
    // the view model reads the history again.
    f.calls->History[0].Unseen = false;
    f.Run(QStringLiteral("ShowCallsTabCommand"));
    ASSERT_TRUE(waitUntil([&] { return f.vm->CallsUnseenBadgeCount() == 0; }));
    EXPECT_TRUE(f.vm->IsShowingCallsTab());
    EXPECT_EQ(f.calls->CallCount(QStringLiteral("MarkCallHistoryReadAsync")), 1);
    f.vm->setSelectedConversation(f.vm->Conversations().at(0).get());
    ASSERT_TRUE(waitUntil([&] { return f.calls->CallCount(QStringLiteral("MarkCallHistoryReadInConversationAsync")) == 1; }));
    // For a one-to-one chat both arguments carry the same id.
    EXPECT_EQ(f.calls->LastArgs(QStringLiteral("MarkCallHistoryReadInConversationAsync")),
              QStringList({QStringLiteral("aci-bob"), QStringLiteral("aci-bob")}));
}
