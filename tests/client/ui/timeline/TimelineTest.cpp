// The selected chat's timeline on the fake facade: loads that overlap, search pages, receipts,
// the divider, day headers, the expiry tick, appends and replacements, and row binding.

#include "tests/client/ui/timeline/TimelineFixture.h"

#include "client/ui/desktop/VideoPoster.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <thread>

namespace Quelvan::Testing {
namespace {

using Corvanti::Testing::waitUntil;

// Builds a page oldest first, one minute apart, with incoming and outgoing taking turns. Three ids
// give newest minus 120,000, newest minus 60,000 and newest, as in, out, in. By default the newest
// is already an hour old, so its time label no longer changes and such a page does not start the
// tick by itself.
QList<ChatMessage> page(const QString &chat, const QStringList &ids, qint64 newest = TimelineNow - HourMs)
{
    QList<ChatMessage> out;
    for (int i = 0; i < ids.size(); ++i)
        out << Msg(ids.at(i), chat, i % 2 == 1, newest - (ids.size() - 1 - i) * 60'000);
    return out;
}

TEST(TimelineLoad, AChatSelectedBeforeTheLastOneAnsweredShowsOnlyItsOwnRows)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A")), ChatOf(QStringLiteral("B"))});
    // Holding the reads keeps A's load open while B is selected, which is the overlap under test.
    f.client->Hold(QStringLiteral("GetMessagesAsync"));
    int answered = 0;
    f.client->Answer(QStringLiteral("GetMessagesAsync"), [&]() -> std::any {
        // Answers come in the order of the calls: A's first.
        return ++answered == 1 ? page(QStringLiteral("A"), {QStringLiteral("a1"), QStringLiteral("a2")})
                               : page(QStringLiteral("B"), {QStringLiteral("b1")});
    });
    // Records the shown ids at each change of the list, so rows of A that appear briefly and are
    // replaced again are caught too. The check looks for the letter "a", so B's ids must not
    // contain it.
    QStringList published;
    QObject::connect(f.vm.get(), &MainViewModel::PropertyChanged, [&](const QString &name) {
        if (name == u"Messages")
            published << f.Ids().join(u',');
    });
    f.Select(QStringLiteral("A"));
    f.Select(QStringLiteral("B"));
    // Two waiting reads prove that A's read had really been sent and was not dropped before it
    // reached the client.
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("GetMessagesAsync")) == 2; }));
    f.client->Release(QStringLiteral("GetMessagesAsync"));
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("SendReadReceiptAsync")) == 1; }));
    f.RunPosts();
    EXPECT_EQ(f.Ids(), QStringList{QStringLiteral("b1")});
    // A's answer was never shown, not even for a moment.
    for (const QString &ids : published)
        EXPECT_FALSE(ids.contains(u'a')) << ids.toStdString();
    // Counted again after the posts have run: a receipt that A's load sent later than B's would
    // show up here.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendReadReceiptAsync")), 1);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendReadReceiptAsync")).value(0), QStringLiteral("B"));
}

TEST(TimelineLoad, AnOlderLoadOfTheSameChatAnsweringLateIsDropped)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), {QStringLiteral("m1")}));
    const int receipts = f.client->CallCount(QStringLiteral("SendReadReceiptAsync"));
    // The page read is held; meanwhile a search of the same chat starts and answers at once.
    f.client->Hold(QStringLiteral("GetMessagesAsync"));
    // This page has an "m2" that is not shown yet, and neither of its ids is the search hit's. If
    // the late answer were applied, the list would visibly change.
    f.client->AnswerValue(QStringLiteral("GetMessagesAsync"),
                          page(QStringLiteral("A"), {QStringLiteral("m1"), QStringLiteral("m2")}));
    // The task is kept so that the test can wait for the end of this load after letting it go.
    auto older = f.vm->LoadMessagesAsync(f.Row(QStringLiteral("A")).get());
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("GetMessagesAsync")) == 1; }));
    f.client->AnswerValue(QStringLiteral("SearchMessagesAsync"),
                          QList<ChatMessage>{Msg(QStringLiteral("h1"), QStringLiteral("A"), false, TimelineNow - 1000)});
    // The changed search text loads the chat again, with its hits.
    f.vm->setChatSearchQuery(QStringLiteral("hi"));
    // The held page read has sent no receipt, so the one additional receipt can only come from the
    // search.
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("SendReadReceiptAsync")) == receipts + 1; }));
    EXPECT_EQ(f.Ids(), QStringList{QStringLiteral("h1")});
    // The chat is still selected, but the older load was superseded: its page never shows.
    f.client->Release(QStringLiteral("GetMessagesAsync"));
    // Without waiting for the older load to finish, the checks below could pass simply because its
    // answer had not been handled yet.
    Corvanti::Testing::waitFor(std::move(older));
    f.RunPosts();
    EXPECT_EQ(f.Ids(), QStringList{QStringLiteral("h1")});
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendReadReceiptAsync")), receipts + 1);
}

TEST(TimelineLoad, ASearchShowsHitsNewestFirstWithoutDividerAndNamesTheOldestIncomingHit)
{
    TimelineFixture f;
    // Five unread messages would give an ordinary page a divider, so its absence below is due to
    // the search.
    f.LoadChats({ChatOf(QStringLiteral("A"), 5)});
    // Set before a chat is selected, so that the very first load is a search and the page read is
    // never called.
    f.vm->setChatSearchQuery(QStringLiteral("hi"));
    QList<ChatMessage> hits = {Msg(QStringLiteral("h3"), QStringLiteral("A"), false, TimelineNow - 1000),
                               Msg(QStringLiteral("h2"), QStringLiteral("A"), true, TimelineNow - 2000),
                               Msg(QStringLiteral("h1"), QStringLiteral("A"), false, TimelineNow - 3000),
                               Msg(QStringLiteral("h0"), QStringLiteral("A"), true, TimelineNow - 4000)};
    f.client->AnswerValue(QStringLiteral("SearchMessagesAsync"), hits);
    // The empty page given here goes unused. Open still works for a search, because it waits for
    // the read receipt and a search load sends one as well.
    f.Open(QStringLiteral("A"), {});
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetMessagesAsync")), 0);
    // The arguments are the chat, the search text and the limit of 50 hits.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SearchMessagesAsync")),
              (QStringList{QStringLiteral("A"), QStringLiteral("hi"), QStringLiteral("50")}));
    EXPECT_EQ(f.Ids(), (QStringList{QStringLiteral("h3"), QStringLiteral("h2"), QStringLiteral("h1"), QStringLiteral("h0")}));
    for (const auto &row : *f.vm->Messages())
        EXPECT_FALSE(row->HasUnreadDivider()) << row->Id().toStdString();
    EXPECT_FALSE(f.vm->UnreadDividerMessageId().has_value());
    // h3 and h1 are incoming, h2 and h0 outgoing. The oldest hit is h0, but a receipt names a
    // received message, so it has to be h1. Taking the last row without looking at its direction
    // would give h0.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendReadReceiptAsync")).value(1), QStringLiteral("h1"));
}

TEST(TimelineLoad, AnEmptyPageAsksForNoScrollAndADeletedOnlyPageStillSendsItsReceipt)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A")), ChatOf(QStringLiteral("B"))});
    f.client->AnswerValue(QStringLiteral("GetMessagesAsync"), QList<ChatMessage>{});
    // Select is used instead of Open because Open also runs the posts. Here they have to stay
    // queued until the late message has been appended.
    f.Select(QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return f.client->CallCount(QStringLiteral("SendReadReceiptAsync")) == 1; }));
    EXPECT_TRUE(f.Ids().isEmpty());
    // A message that arrives before the UI queue turns is not scrolled to on the empty page's behalf.
    f.vm->AppendMessage(Msg(QStringLiteral("late"), QStringLiteral("A"), false, TimelineNow));
    f.RunPosts();
    EXPECT_EQ(f.Ids(), QStringList{QStringLiteral("late")});
    // A scroll queued for the empty page would run now, find the late message and raise this
    // count.
    EXPECT_EQ(f.vm->ChatScrollToEndVersion(), 0);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendReadReceiptAsync")).value(1), QStringLiteral(""));

    // The page helper makes d1 and d3 incoming and d2 outgoing, so d3 is the newest received
    // message.
    auto deleted = page(QStringLiteral("B"), {QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3")});
    for (auto &m : deleted)
        m.IsDeleted = true;
    f.Open(QStringLiteral("B"), deleted);
    EXPECT_TRUE(f.Ids().isEmpty());
    EXPECT_EQ(f.vm->ChatScrollToEndVersion(), 0);
    // The receipt names d3 although no row is shown, so its message must be picked from the page
    // as it was read and not from the rows built from it.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendReadReceiptAsync")),
              (QStringList{QStringLiteral("B"), QStringLiteral("d3")}));
}

TEST(TimelineLoad, APageScrollsToItsEndAndOneLoadIsOneProcessingBatch)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    // The processor holds every call until the test lets go: the first four calls show whether the
    // work started once, after the whole page was bound (newest rows first), or row by row.
    std::mutex gate;
    // Filled by several worker threads at once, so it is read and written under gate.
    QStringList started;
    std::atomic<bool> go = false;
    // Enabled before the chat is opened, so that the page's own binding is what queues the work.
    f.vm->MessageProcessing().TryEnable([&](const Controls::Host::MessageProcessRequest &request, std::stop_token) {
        {
            std::lock_guard lock(gate);
            started << request.MessageId;
        }
        // The lock is released before this loop. Holding it here would keep the other calls from
        // recording their ids, and the list would never reach four.
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::optional<QString>(QStringLiteral("译"));
    });
    const QStringList ids = {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"),
                             QStringLiteral("m4"), QStringLiteral("m5"), QStringLiteral("m6")};
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), ids));
    EXPECT_EQ(f.Ids(), ids);
    EXPECT_GE(f.vm->ChatScrollToEndVersion(), 1);
    EXPECT_EQ(f.vm->HighlightedMessage(), f.Shown(QStringLiteral("m6")).get());
    // None of the calls can finish while go is false, so the count stays at the number the
    // processor runs side by side, which is four.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(gate);
        return started.size() == 4;
    }));
    {
        std::lock_guard lock(gate);
        // The workers record their ids in no fixed order, so a sorted copy is compared. Of six
        // rows the newest four are m3 to m6. Work started row by row during binding would have
        // begun with m1.
        QStringList first = started;
        first.sort();
        EXPECT_EQ(first, (QStringList{QStringLiteral("m3"), QStringLiteral("m4"), QStringLiteral("m5"), QStringLiteral("m6")}));
    }
    go = true;
    // The results reach the rows through queued posts, which therefore run on each turn of the
    // wait.
    ASSERT_TRUE(waitUntil([&] {
        f.RunPosts();
        for (const auto &row : *f.vm->Messages())
            if (row->ProcessedLine() != u"译")
                return false;
        return true;
    }));
    // The processor's callback refers to locals of this test, so it has to be finished before they
    // are destroyed.
    f.vm->MessageProcessing().WaitForIdle();
}

TEST(TimelineLoad, PreviewsLoadAfterThePageAndOnlyForRowsStillShown)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    QTemporaryDir dir;
    // Two "videos" whose first frames come from a decoder the test holds.
    QImage frame(4, 4, QImage::Format_RGB32);
    // The frame is encoded once into memory, and these bytes serve as the first frame of both
    // videos.
    frame.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "BMP");
    std::atomic<bool> go = false;
    std::atomic<int> asked = 0;
    // The held loads end of the waiting loads whatever the checks below find.
    struct Go {
        std::atomic<bool> &go;
        // Also runs when an assertion returns early: it frees the held loads and waits for the
        // thread pool. It is declared after bmp, go and asked, so it is destroyed before them and
        // no pool thread is left using them.
        ~Go() { go = true; QThreadPool::globalInstance()->waitForDone(); }
    } letGo{go};
    // The frame source is shared by the whole process, which is why the test puts the default one
    // back at its end.
    Controls::Desktop::VideoPoster::UseFrameSource([&](const QString &) -> std::optional<QByteArray> {
        // Only the page's two loads wait; the replacing row reads its poster at once.
        if (++asked <= 2)
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return bmp;
    });
    QList<ChatMessage> videos;
    for (const QString id : {QStringLiteral("v1"), QStringLiteral("v2")}) {
        ChatMessage m = Msg(id, QStringLiteral("A"), false, TimelineNow - 1000);
        Core::Models::AttachmentInfo a;
        a.FileName = id + QStringLiteral(".mp4");
        a.ContentType = QStringLiteral("video/mp4");
        a.LocalPath = dir.filePath(id + QStringLiteral(".mp4"));
        QFile file(*a.LocalPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no picture, so a preview can come only from the frame source above.
        file.write("not a picture");
        file.close();
        m.Attachments = {a};
        videos << m;
    }
    f.Open(QStringLiteral("A"), videos);
    // Keeps the old v1 row alive after it is replaced, so the test can look at what its late load
    // does to it.
    const auto replaced = f.Shown(QStringLiteral("v1"));
    EXPECT_FALSE(replaced->HasImagePreview()); // the page is shown before its previews
    // Both loads must already be inside the decoder. A replacement made earlier would not test a
    // load that finishes for a row no longer shown.
    ASSERT_TRUE(waitUntil([&] { return asked == 2; }));
    ChatMessage edited = videos.first();
    edited.Body = QStringLiteral("edited");
    f.vm->ReplaceOrAppendMessage(edited);
    go = true;
    // v2 is still shown and gets its picture, which proves that the released loads do deliver
    // their results.
    ASSERT_TRUE(waitUntil([&] { return f.Shown(QStringLiteral("v2"))->HasImagePreview(); }));
    // The checks that follow expect nothing to happen. They mean something only once the remaining
    // pool work is done and the results queued for this thread have been handled.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(replaced->HasImagePreview());
    EXPECT_FALSE(replaced->MediaPreviewsLoaded());
    Controls::Desktop::VideoPoster::UseDefaultFrameSource();
}

TEST(TimelineLoad, ALoadAnsweringWhileTheViewModelGoesLeavesItAlone)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), {QStringLiteral("m1")}));
    f.client->Hold(QStringLiteral("GetMessagesAsync"));
    // A second load of the open chat. Its task is kept because it outlives the view model and has
    // to be waited for at the end.
    auto load = f.vm->LoadMessagesAsync(f.Row(QStringLiteral("A")).get());
    ASSERT_TRUE(waitUntil([&] { return f.client->Waiting(QStringLiteral("GetMessagesAsync")) == 1; }));
    const int receipts = f.client->CallCount(QStringLiteral("SendReadReceiptAsync"));

    // A processor call is still running when the view model goes: its end waits for that call and
    // keeps the UI loop turning meanwhile. The stopped call lets the held page read answer then.
    std::atomic<bool> started = false, answered = false;
    // The client outlives the view model because the fixture also holds it, so the raw pointer
    // stays valid during and after the reset.
    FakeSidecarClient *client = f.client.get();
    f.vm->MessageProcessing().TryEnable([&, client](const Controls::Host::MessageProcessRequest &, std::stop_token ct) {
        started = true;
        // The call goes on until the view model's end asks it to stop, so the code below runs
        // while the view model is being destroyed.
        while (!ct.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The release is queued to the client's own thread instead of being made from this worker.
        // The worker then waits for it, so the call can return only if the destruction keeps
        // handling events.
        QMetaObject::invokeMethod(
            client,
            [client, &answered] {
                client->Release(QStringLiteral("GetMessagesAsync"));
                answered = true;
            },
            Qt::QueuedConnection);
        while (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::optional<QString>();
    });
    // Binding this message's row is what starts the processor call.
    f.vm->AppendMessage(Msg(QStringLiteral("m2"), QStringLiteral("A"), false, TimelineNow));
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    f.vm.reset();
    // Shows that the held read was released during the reset and not at some later point.
    EXPECT_TRUE(answered);
    // The load has to run to its end although its view model is gone. Only then does an unchanged
    // receipt count say anything.
    Corvanti::Testing::waitFor(std::move(load));
    // The page came while the view model was going: nothing was built from it, nothing was sent.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendReadReceiptAsync")), receipts);
}

TEST(TimelineUpkeep, TheUnreadDividerSitsOnTheOldestOfTheUnreadIncomingRows)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"), 3)});
    // in, out, in, out: only two incoming rows for three unread.
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("i1"), QStringLiteral("A"), false, TimelineNow - 4000),
                                 Msg(QStringLiteral("o1"), QStringLiteral("A"), true, TimelineNow - 3000),
                                 Msg(QStringLiteral("i2"), QStringLiteral("A"), false, TimelineNow - 2000),
                                 Msg(QStringLiteral("o2"), QStringLiteral("A"), true, TimelineNow - 1000)});
    // The count of three runs past the two incoming rows, so the divider stops at the older one,
    // i1. Outgoing rows are not counted: counting any row back from the end would put it on o1.
    EXPECT_EQ(f.Shown(QStringLiteral("i1"))->UnreadDividerLabel(), QStringLiteral("以下为新消息"));
    int withDivider = 0;
    for (const auto &row : *f.vm->Messages())
        withDivider += row->HasUnreadDivider() ? 1 : 0;
    EXPECT_EQ(withDivider, 1);
    EXPECT_EQ(f.vm->UnreadDividerMessageId(), std::optional<QString>(QStringLiteral("i1")));
    // It follows its message through an update.
    ChatMessage edited = Msg(QStringLiteral("i1"), QStringLiteral("A"), false, TimelineNow - 4000, QStringLiteral("edited"));
    // The update builds a new row, so the divider has to be given to it again and does not come
    // along by itself.
    f.vm->ReplaceOrAppendMessage(edited);
    EXPECT_TRUE(f.Shown(QStringLiteral("i1"))->HasUnreadDivider());

    f.vm->ApplyUnreadDivider(0);
    EXPECT_FALSE(f.vm->UnreadDividerMessageId().has_value());
}

TEST(TimelineUpkeep, DayHeadersInThePinnedZone)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    const qint64 jan5 = 1'704'420'000'000;      // 2024-01-05 10:00 +08
    const qint64 yesterday = TimelineNow - 24 * HourMs;
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("m1"), QStringLiteral("A"), false, jan5),
                                 Msg(QStringLiteral("m2"), QStringLiteral("A"), false, jan5 + 60'000),
                                 Msg(QStringLiteral("m3"), QStringLiteral("A"), true, yesterday),
                                 // 00:30 local, still the day before in UTC.
                                 Msg(QStringLiteral("m4"), QStringLiteral("A"), false, TimelineNow - 19 * HourMs / 2)});
    // m2 is one minute after m1 on the same day and gets no header. m4 is 9.5 hours before 10:00,
    // so 00:30 on 7 January in the pinned zone but 16:30 on 6 January in UTC. Grouping by UTC
    // would put it on the same day as m3 and lose the header "今天".
    QStringList headers;
    for (const auto &row : *f.vm->Messages())
        headers << row->DayHeader();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("2024年1月5日"), QString(), QStringLiteral("昨天"), QStringLiteral("今天")}));
}

TEST(TimelineUpkeep, TheExpiryTickRunsOnlyWhileARowCountsDown)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), {QStringLiteral("m1"), QStringLiteral("m2")}));
    // Both rows are at least an hour old and neither expires, so there is nothing for a tick to
    // update.
    EXPECT_FALSE(f.vm->IsExpireTickRunning());
    const int before = f.delays;

    ChatMessage expiring = Msg(QStringLiteral("e1"), QStringLiteral("A"), false, TimelineNow - 1000);
    expiring.ExpiresAtMs = TimelineNow + 90'000;
    f.vm->AppendMessage(expiring);
    EXPECT_TRUE(f.vm->IsExpireTickRunning());
    EXPECT_EQ(f.delays, before + 1);
    const QString label = f.Shown(QStringLiteral("e1"))->MetaLabel();
    // The clock moves before the delay is released, because the tick reads it when the delay ends.
    // The remaining time falls from 90 to 30 seconds, which has to change the label.
    f.now += 60'000;
    f.waits.back()->request_stop();
    // The second delay starts after the tick has done its work, so the label can be compared from
    // here on.
    ASSERT_TRUE(waitUntil([&] { return f.delays == before + 2; }));
    EXPECT_NE(f.Shown(QStringLiteral("e1"))->MetaLabel(), label);

    ChatMessage gone = expiring;
    gone.IsDeleted = true;
    // The deletion takes away the one row that was counting down, and the tick has to stop at
    // once, without another delay ending first.
    f.vm->ReplaceOrAppendMessage(gone);
    EXPECT_FALSE(f.vm->IsExpireTickRunning());
}

// The countdown's end takes the message off the thread at the next tick, without a word from the
// facade (whose sweep may come later, or whose page read deleted it without one): sent and received
// alike, while the rows that still count down stay and keep the tick.
TEST(TimelineUpkeep, AMessageLeavesTheThreadAtTheTickWhereItsCountdownEnds)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    ChatMessage mine = Msg(QStringLiteral("mine"), QStringLiteral("A"), true, TimelineNow - 20'000);
    // The ends lie 10, 10.5 and 60 seconds ahead, so one tick can pass the first two together and
    // leave the third.
    mine.ExpiresAtMs = TimelineNow + 10'000;
    ChatMessage theirs = Msg(QStringLiteral("theirs"), QStringLiteral("A"), false, TimelineNow - 19'000);
    theirs.ExpiresAtMs = TimelineNow + 10'500;
    ChatMessage later = Msg(QStringLiteral("later"), QStringLiteral("A"), false, TimelineNow - 18'000);
    later.ExpiresAtMs = TimelineNow + 60'000;
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("kept"), QStringLiteral("A"), false, TimelineNow - 2 * HourMs), mine,
                                 theirs, later});
    ASSERT_TRUE(f.vm->IsExpireTickRunning());
    // Sets the time, ends the latest delay and waits until the next one is armed. It fits only
    // ticks after which some row still counts down, as the last tick arms nothing.
    const auto tick = [&](qint64 at) {
        const int before = f.delays;
        f.now = at;
        f.waits.back()->request_stop();
        ASSERT_TRUE(waitUntil([&] { return f.delays == before + 1; }));
    };
    // One millisecond before the first countdown ends, nothing may leave yet.
    tick(TimelineNow + 9'999);
    EXPECT_EQ(f.Ids(), (QStringList{QStringLiteral("kept"), QStringLiteral("mine"), QStringLiteral("theirs"),
                                    QStringLiteral("later")}));
    tick(TimelineNow + 10'600);
    EXPECT_EQ(f.Ids(), (QStringList{QStringLiteral("kept"), QStringLiteral("later")}));
    EXPECT_TRUE(f.vm->IsExpireTickRunning());
    // The last countdown over: the row goes and nothing ticks any more.
    f.now = TimelineNow + 60'000;
    // The time is exactly the end of the last countdown, so a row goes when its end is reached and
    // not only when it is past. No new delay follows, so the test waits for the list instead.
    f.waits.back()->request_stop();
    ASSERT_TRUE(waitUntil([&] { return f.Ids() == QStringList{QStringLiteral("kept")}; }));
    EXPECT_FALSE(f.vm->IsExpireTickRunning());
}

// A message shown as "now" reads its minutes as they pass, until its time is a clock time that stays.
TEST(TimelineUpkeep, RelativeTimesFollowTheClockWhileTheChatIsOpen)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    f.Open(QStringLiteral("A"), {Msg(QStringLiteral("old"), QStringLiteral("A"), false, TimelineNow - 2 * HourMs),
                                 Msg(QStringLiteral("fresh"), QStringLiteral("A"), false, TimelineNow - 1000)});
    EXPECT_EQ(f.Shown(QStringLiteral("fresh"))->MetaLabel(), QStringLiteral("now"));
    // Nothing here expires. The tick runs for the relative time of the fresh message alone.
    ASSERT_TRUE(f.vm->IsExpireTickRunning());
    const QString old = f.Shown(QStringLiteral("old"))->MetaLabel();
    struct Step {
        qint64 later; // ms after the message was sent
        QString shown;
    };
    for (const Step &step : {Step{11 * 60'000, QStringLiteral("11m")}, Step{59 * 60'000, QStringLiteral("59m")}}) {
        SCOPED_TRACE(step.shown.toStdString());
        const int before = f.delays;
        // The message was sent one second before TimelineNow, so that second is taken off. For the
        // first step its age is then exactly 660,000 ms, which reads "11m".
        f.now = TimelineNow - 1000 + step.later;
        f.waits.back()->request_stop();
        ASSERT_TRUE(waitUntil([&] { return f.delays == before + 1; }));
        EXPECT_EQ(f.Shown(QStringLiteral("fresh"))->MetaLabel(), step.shown);
        // The two-hour-old row already shows a clock time, so the passing minutes must not change
        // it.
        EXPECT_EQ(f.Shown(QStringLiteral("old"))->MetaLabel(), old);
    }
    // Past the hour the clock time stays as it is: the tick ends.
    f.now = TimelineNow + 2 * HourMs;
    f.waits.back()->request_stop();
    ASSERT_TRUE(waitUntil([&] { return !f.vm->IsExpireTickRunning(); }));
    // The last tick has to refresh the label before it stops. Otherwise the row would keep "59m"
    // for good.
    EXPECT_NE(f.Shown(QStringLiteral("fresh"))->MetaLabel(), QStringLiteral("59m"));
}

TEST(TimelineUpkeep, StoryRepliesAreHiddenInGroupsOnly)
{
    for (bool group : {true, false}) {
        // A new fixture for each round, so the group's list and selection do not carry over to the
        // direct chat.
        TimelineFixture f;
        const QString id = group ? QStringLiteral("group:g1") : QStringLiteral("A");
        f.LoadChats({ChatOf(id, 0, group)});
        f.Open(id, {});
        ChatMessage reply = Msg(QStringLiteral("s1"), id, false, TimelineNow - 1000);
        reply.StoryContext = Core::Models::MessageStoryContext{QStringLiteral("aci-peer-0001"), TimelineNow - 5000};
        f.vm->AppendMessage(reply);
        // The same story reply gives no row in the group and one row in the direct chat.
        EXPECT_EQ(f.Ids().size(), group ? 0 : 1) << group;
    }
}

TEST(TimelineUpkeep, AnAppendBuildsANewCollectionAndLeavesTheOldOne)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"))});
    QStringList ids;
    for (int i = 0; i < 50; ++i)
        ids << QStringLiteral("m%1").arg(i);
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), ids));
    // Holds on to the list as published before the append. The checks below show that it is left
    // as it was, so code still walking through it is not disturbed.
    const auto before = f.vm->Messages();
    ASSERT_EQ(before->size(), 50);
    f.vm->AppendMessage(Msg(QStringLiteral("new"), QStringLiteral("A"), false, TimelineNow));
    const auto after = f.vm->Messages();
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(before->size(), 50);
    EXPECT_EQ(after->size(), 51);
    EXPECT_EQ(after->last()->Id(), QStringLiteral("new"));
    EXPECT_TRUE(f.vm->TimelineHasMessage(QStringLiteral("new")));

    // A status reaches its row; a sender's delete removes it.
    f.vm->ApplyMessageStatus(QStringLiteral("m1"), MessageStatus::Read);
    EXPECT_EQ(f.Shown(QStringLiteral("m1"))->Status(), MessageStatus::Read);
    ChatMessage removed = Msg(QStringLiteral("new"), QStringLiteral("A"), false, TimelineNow);
    removed.IsDeleted = true;
    f.vm->ReplaceOrAppendMessage(removed);
    EXPECT_EQ(f.vm->Messages()->size(), 50);

    // A relink empties the list too.
    f.vm->ResetConversationLists();
    EXPECT_TRUE(f.vm->Messages()->isEmpty());
    EXPECT_EQ(f.vm->HighlightedMessage(), nullptr);
}

TEST(TimelineUpkeep, AMessageArrivingInTheOpenChatIsReadWhileItsWindowIsActive)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A")), ChatOf(QStringLiteral("B"))});
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), {QStringLiteral("m1")}));
    // Goes through the event handler, the way messages arrive from the client, and runs the queued
    // posts so that an unwanted receipt would have been requested before the next check.
    const auto receive = [&](const ChatMessage &message) {
        Corvanti::Testing::waitFor(f.vm->HandleEventAsync(Core::Models::SidecarEvent{
            Core::Models::SidecarEvent::MessageReceived{message}}));
        f.RunPosts();
    };
    const auto receipts = [&] { return f.client->CallCount(QStringLiteral("SendReadReceiptAsync")); };
    const auto lastReceipt = [&] { return f.client->LastArgs(QStringLiteral("SendReadReceiptAsync")); };
    // Opening the chat has already sent a receipt, so the later checks count from here.
    const int opened = receipts();

    // In an active window: read at once, naming the message.
    f.vm->SetWindowActive(true);
    receive(Msg(QStringLiteral("in1"), QStringLiteral("A"), false, TimelineNow));
    ASSERT_TRUE(waitUntil([&] { return receipts() == opened + 1; }));
    EXPECT_EQ(lastReceipt(), QStringList({QStringLiteral("A"), QStringLiteral("in1")}));
    // The own message from another device and a message of another chat read nothing.
    receive(Msg(QStringLiteral("out1"), QStringLiteral("A"), true, TimelineNow));
    receive(Msg(QStringLiteral("b1"), QStringLiteral("B"), false, TimelineNow));
    EXPECT_EQ(receipts(), opened + 1);

    // In a window in the background: unread until the window is active again, then read once.
    f.vm->SetWindowActive(false);
    // Two messages wait while the window is inactive. On activation they share one receipt that
    // names the newer one, in3.
    receive(Msg(QStringLiteral("in2"), QStringLiteral("A"), false, TimelineNow));
    receive(Msg(QStringLiteral("in3"), QStringLiteral("A"), false, TimelineNow));
    EXPECT_EQ(receipts(), opened + 1);
    EXPECT_EQ(f.Ids().last(), QStringLiteral("in3"));
    f.vm->SetWindowActive(true);
    ASSERT_TRUE(waitUntil([&] { return receipts() == opened + 2; }));
    EXPECT_EQ(lastReceipt(), QStringList({QStringLiteral("A"), QStringLiteral("in3")}));
    // Going inactive and active again with nothing new must not repeat the receipt.
    f.vm->SetWindowActive(false);
    f.vm->SetWindowActive(true);
    f.RunPosts();
    EXPECT_EQ(receipts(), opened + 2);

    // Another chat opened meanwhile read itself when it loaded: nothing more for the first one.
    f.vm->SetWindowActive(false);
    // Leaves A with a receipt still owed. Opening B must drop that debt, or the activation below
    // would send a receipt for a chat that is no longer open.
    receive(Msg(QStringLiteral("in4"), QStringLiteral("A"), false, TimelineNow));
    f.Open(QStringLiteral("B"), {Msg(QStringLiteral("b1"), QStringLiteral("B"), false, TimelineNow)});
    const int afterB = receipts();
    f.vm->SetWindowActive(true);
    f.RunPosts();
    EXPECT_EQ(receipts(), afterB);
    EXPECT_EQ(lastReceipt().value(0), QStringLiteral("B"));
}

TEST(TimelineUpkeep, ScrollKeysJumpsRebindsMenusAndClosingTheChat)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("A"), 1)});
    EXPECT_FALSE(f.vm->TryScrollChat(false)); // nothing selected
    f.Open(QStringLiteral("A"), page(QStringLiteral("A"), {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
    EXPECT_TRUE(f.vm->TryScrollChat(true));
    // True scrolls to the start of the chat, and the highlight goes with it to the first row.
    EXPECT_EQ(f.vm->HighlightedMessage(), f.Shown(QStringLiteral("m1")).get());
    EXPECT_TRUE(f.vm->TryJumpUnreadOrLast()); // the divider's row: the one incoming unread
    // With one unread message the divider sits on the newest incoming row, m3. The jump goes there
    // from m1, where the scroll had left the highlight.
    EXPECT_EQ(f.vm->HighlightedMessage()->Id(), *f.vm->UnreadDividerMessageId());

    // A rebind makes new rows and keeps the highlight on its message.
    const auto before = f.Shown(QStringLiteral("m3"));
    f.vm->RestoreHighlightedMessage(QStringLiteral("m3"));
    f.vm->RebindMessages();
    EXPECT_NE(f.Shown(QStringLiteral("m3")), before);
    EXPECT_EQ(f.vm->HighlightedMessage(), f.Shown(QStringLiteral("m3")).get());

    // The row's reply request reaches the composer.
    f.Shown(QStringLiteral("m2"))->RequestReply();
    EXPECT_EQ(f.vm->ReplyTargetId(), QStringLiteral("m2"));

    // The menu reload only closes the menus while the in-chat search is closed.
    f.vm->setIsChatMenuOpen(true);
    // The count of reads shows that the reload returned without asking for the page again.
    const int reads = f.client->CallCount(QStringLiteral("GetMessagesAsync"));
    Corvanti::Testing::waitFor(f.vm->ReloadChatMessagesFromMenuAsync());
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetMessagesAsync")), reads);

    // Closing the chat empties the list and the highlight.
    f.vm->setSelectedConversation(nullptr);
    // The selection is handled asynchronously, so the list empties some time after the call.
    ASSERT_TRUE(waitUntil([&] { return f.vm->Messages()->isEmpty(); }));
    EXPECT_EQ(f.vm->HighlightedMessage(), nullptr);
    EXPECT_FALSE(f.vm->UnreadDividerMessageId().has_value());
}

TEST(TimelineBinding, MentionsSendersAndDeletingAdministrators)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("group:g1"), 0, true)});
    Core::Models::ContactInfo member;
    member.ServiceId = QStringLiteral("aci-member-1111");
    member.ProfileName = QStringLiteral("Mia");
    member.Username = QStringLiteral("mia.01");
    Core::Models::ContactInfo named;
    named.ServiceId = QStringLiteral("aci-named-3333");
    named.ProfileName = QStringLiteral("管理员");
    // This member's profile name is the general word for an administrator, which matters for the
    // deletion checks below.
    named.Username = QStringLiteral("admin.02");
    f.Open(QStringLiteral("group:g1"), {});
    f.vm->SetGroupMembers({member, named});
    f.vm->setOwnUsernameCurrent(QStringLiteral("selfname.07"));

    ChatMessage m = Msg(QStringLiteral("m1"), QStringLiteral("group:g1"), false, TimelineNow - 1000);
    m.SenderServiceId = member.ServiceId;
    m.Body = QStringLiteral("hi \uFFFC and \uFFFC");
    // Both starts refer to the original body, where the placeholders are at 3 and 9. Once the
    // first has become "@Mia" the second is at 12, so the replacement must not apply 9 to the text
    // already changed.
    m.Mentions = {{3, 1, member.ServiceId}, {9, 1, QStringLiteral("aci-unknown-2222")}};
    const auto row = f.vm->BindMessage(m);
    // The first mention resolves to a member's profile name. The second is not a member, so the
    // first eight characters of its id, "aci-unkn", stand in for a name.
    EXPECT_EQ(row->Body(), QStringLiteral("hi @Mia and @aci-unkn"));
    EXPECT_EQ(row->SenderLabel(), member.ServiceId);
    EXPECT_EQ(row->SenderUsernameLine(), QStringLiteral("@mia.01"));

    ChatMessage byAdmin = Msg(QStringLiteral("m2"), QStringLiteral("group:g1"), false, TimelineNow - 1000);
    byAdmin.IsDeleted = true;
    byAdmin.DeletedByAdminName = QStringLiteral("管理员");
    // The name on the deletion is the general word for an administrator, so it points to no
    // particular person. The line stays empty even though a member happens to use it as a profile
    // name.
    EXPECT_TRUE(f.vm->BindMessage(byAdmin)->AdminDeleteUsernameLine().isEmpty());
    byAdmin.DeletedByAdminName = QStringLiteral("你");
    // "你" stands for the account itself, so the line shows the own username set above and not a
    // group member's.
    EXPECT_EQ(f.vm->BindMessage(byAdmin)->AdminDeleteUsernameLine(), QStringLiteral("@selfname.07"));
    byAdmin.DeletedByAdminName = QStringLiteral("Mia");
    EXPECT_EQ(f.vm->BindMessage(byAdmin)->AdminDeleteUsernameLine(), QStringLiteral("@mia.01"));
    EXPECT_EQ(f.vm->LookupAdminDeleteServiceId(QStringLiteral("你")), std::optional<QString>(QStringLiteral("aci-self")));
    EXPECT_EQ(f.vm->LookupAdminDeleteServiceId(QStringLiteral("Mia")), std::optional<QString>(member.ServiceId));
    // "aci-memb" is the first eight characters of the member's id, the same short form an
    // unresolved mention shows, and it has to lead back to the full id.
    EXPECT_EQ(f.vm->LookupAdminDeleteServiceId(QStringLiteral("aci-memb")), std::optional<QString>(member.ServiceId));
    // A name that matches neither the account nor a member gives no result, instead of the nearest
    // guess.
    EXPECT_FALSE(f.vm->LookupAdminDeleteServiceId(QStringLiteral("Nobody")).has_value());
}

} // namespace
} // namespace Quelvan::Testing
