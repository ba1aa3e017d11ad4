/*
 * Lets a test drive the session view model step by step, with every time source and facade answer
 * under its control. A test sets an answer on the client, has the view model read it through
 * Refresh or Chats, selects a row, then moves mono by hand and ticks playback. A held call leaves
 * a record shared by its waiting coroutine and the test; the coroutine polls it, and the test ends
 * the wait by filling Answer. Teardown fills what is still waiting, so that no command outlives
 * the view model.
 */
#pragma once
// The stories half of the session view model on the fake facade, with its real chat list. Opens of
// a story may be held and completed in the order a test chooses; the playback clock, the wall
// clock and the view model's pauses are the test's.

#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"
#include "tests/client/ui/chats/ChatsFixture.h"
#include "tests/support/TaskWait.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace Quelvan::Testing {

using Core::Models::StoryItem;
using Core::Models::StoryView;
using Core::Models::StoryViewKind;

// The facade fake with opens that wait until the test answers each one.
class StoryClient : public FakeSidecarClient {
public:
    struct HeldOpen {
        QString Author;
        qint64 TimestampMs = 0;
        std::optional<StoryView> Answer;
    };
    // Read when a call arrives: setting it affects later opens only, and a call already held goes
    // on waiting for its Answer whatever the flag says.
    bool HoldOpens = false;
    std::vector<std::shared_ptr<HeldOpen>> Opens;

    // The stop token is not watched on the held path, so an open the view model has given up on
    // can still answer late. The held path also skips the base class; tests that hold opens count
    // Opens instead of CallCount.
    QCoro::Task<StoryView> OpenStoryAsync(QString author, qint64 ts, std::stop_token ct) override
    {
        if (!HoldOpens)
            return FakeSidecarClient::OpenStoryAsync(author, ts, ct);
        auto held = std::make_shared<HeldOpen>();
        held->Author = author;
        held->TimestampMs = ts;
        Opens.push_back(held);
        return waitAsync(held);
    }

    // Reply lists held the same way, answered in the order the test chooses.
    struct HeldReplies {
        QString Author;
        std::optional<QList<Core::Models::ChatMessage>> Answer;
    };
    bool HoldReplies = false;
    std::vector<std::shared_ptr<HeldReplies>> Replies;

    QCoro::Task<QList<Core::Models::ChatMessage>> ListStoryRepliesAsync(QString author, qint64 ts, qint32 limit,
                                                                       std::stop_token ct) override
    {
        if (!HoldReplies)
            return FakeSidecarClient::ListStoryRepliesAsync(author, ts, limit, ct);
        auto held = std::make_shared<HeldReplies>();
        held->Author = author;
        Replies.push_back(held);
        return waitRepliesAsync(held);
    }

private:
    // The record is taken by value, so the coroutine frame shares its ownership and Answer stays
    // valid across each suspension.
    static QCoro::Task<QList<Core::Models::ChatMessage>> waitRepliesAsync(std::shared_ptr<HeldReplies> held)
    {
        while (!held->Answer) {
            QTimer look;
            look.setSingleShot(true);
            look.start(1);
            co_await Corvanti::NextTimeout(&look);
        }
        QList<Core::Models::ChatMessage> rows = *held->Answer;
        co_return rows;
    }
    static QCoro::Task<StoryView> waitAsync(std::shared_ptr<HeldOpen> held)
    {
        // Looks again about every millisecond. The timeout is delivered by the event loop, so an
        // Answer takes effect only once the test waits or settles.
        while (!held->Answer) {
            QTimer look;
            look.setSingleShot(true);
            look.start(1);
            co_await Corvanti::NextTimeout(&look);
        }
        StoryView view = *held->Answer;
        co_return view;
    }
};

class StoriesViewModel : public ChatsViewModel {
public:
    using ChatsViewModel::ChatsViewModel;
    QStringList Media;
    std::optional<qint64> DurationOverride;

    // Names MainViewModel directly, so the real story refresh runs whatever ChatsViewModel does
    // with it.
    QCoro::Task<void> RefreshStoriesAsync() override { return MainViewModel::RefreshStoriesAsync(); }
    void OpenStoryMedia(const QString &path, bool isVideo, const QString &caption) override
    {
        // One entry per start, such as "image:/tmp/a.png|hi" for an image with the caption hi. It
        // is logged before the real call, so an empty list proves that nothing was started.
        Media << (isVideo ? QStringLiteral("video:") : QStringLiteral("image:")) + path + u'|' + caption;
        MainViewModel::OpenStoryMedia(path, isVideo, caption);
    }
    qint64 StoryDisplayDurationMs(const StoryView &view) const override
    {
        // Tests whether an override is set, not its value, so an override of 0 is passed on as 0.
        return DurationOverride ? *DurationOverride : MainViewModel::StoryDisplayDurationMs(view);
    }
};

inline StoryItem Story(const QString &author, qint64 ts, const QString &conversationId = {}, bool outgoing = false,
                       bool viewed = false)
{
    StoryItem s;
    s.AuthorServiceId = author;
    s.TimestampMs = ts;
    s.ConversationId = conversationId;
    s.IsOutgoing = outgoing;
    s.Viewed = viewed;
    s.AllowsReplies = true;
    s.Preview = QStringLiteral("p");
    return s;
}

inline StoryView TextView(const QString &text)
{
    StoryView v;
    v.Kind = StoryViewKind::Text;
    v.Text = text;
    v.BackgroundColor = 0xFF112233;
    v.ForegroundColor = 0xFFFFFFFF;
    return v;
}

inline const QString Onboarding = QString(Core::Util::StoryOnboardingWire::RovoziAci);

struct StoriesFixture {
    std::shared_ptr<StoryClient> client = std::make_shared<StoryClient>();
    std::unique_ptr<StoriesViewModel> vm;
    qint64 now = 1'773'818'400'000; // 2026-03-18 07:20 UTC
    qint64 mono = 5'000;

    StoriesFixture()
    {
        vm = std::make_unique<StoriesViewModel>(client);
        vm->SetClock([this] { return now; });
        // Both clocks are read through this, so the fixture must stay where it was built while the
        // view model lives.
        vm->SetMonotonicClock([this] { return mono; });
        // Posted steps run inside the call that posts them, and the delays below finish at once,
        // so neither adds waiting time.
        vm->SetUiPost([](std::function<void()> step) { step(); });
        vm->SetDelay([](int, std::stop_token) -> QCoro::Task<void> { co_return; });
        vm->SetComposerDelays(60'000, 60'000);
        // The account comes last, when the clocks and pauses are already the test's. Its id,
        // aci-self, is the author the tests use for their own stories.
        Core::Models::AccountStatus status;
        status.IsRegistered = true;
        status.ServiceId = QStringLiteral("aci-self");
        status.DeviceId = 1;
        vm->ApplyAccount(status);
    }
    ~StoriesFixture()
    {
        // An open without an answer would poll for ever and keep its command running, so the wait
        // below for zero commands could not succeed.
        if (client->HoldOpens)
            for (auto &open : client->Opens)
                if (!open->Answer)
                    open->Answer = StoryView{};
        for (auto &held : client->Replies)
            if (!held->Answer)
                held->Answer = QList<Core::Models::ChatMessage>{};
        Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; });
        // The condition never holds, which makes this a plain 20 ms of event loop for whatever
        // still has to unwind.
        Corvanti::Testing::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    void Chats(const QList<Core::Models::Conversation> &chats)
    {
        client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        Corvanti::Testing::waitFor(vm->RefreshConversationsAsync(std::nullopt));
    }
    void Refresh(const QList<StoryItem> &items)
    {
        client->AnswerValue(QStringLiteral("ListStoriesAsync"), items);
        Corvanti::Testing::waitFor(vm->RefreshStoriesAsync());
    }
    QStringList Titles(const QList<MainViewModel::StoryRow> &rows) const
    {
        QStringList out;
        for (const auto &row : rows)
            out << row->Title();
        return out;
    }
    // Selects the row at index and waits until its open has been applied.
    void Select(int index)
    {
        // Counted before selecting, because the open may be called within SetSelectedStory itself;
        // a count taken afterwards could already include it.
        const int opens = client->CallCount(QStringLiteral("OpenStoryAsync"));
        vm->SetSelectedStory(vm->Stories().at(index));
        ASSERT_TRUE(Corvanti::Testing::waitUntil(
            [&] { return client->CallCount(QStringLiteral("OpenStoryAsync")) > opens; }));
        Settle();
    }
    // A fixed 30 ms, many times the 1 ms poll. Tests also use it to give an unwanted effect time
    // to appear before they check that it did not.
    void Settle() { Corvanti::Testing::waitUntil([] { return false; }, std::chrono::milliseconds(30)); }
};

} // namespace Quelvan::Testing
