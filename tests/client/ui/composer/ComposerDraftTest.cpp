// The composer's draft save and typing notifications on the fake facade, with the selected
// conversation given by the test.

#include "tests/client/ui/SessionFixture.h"

#include <gtest/gtest.h>

using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;
using Quelvan::Testing::FakeSidecarClient;

namespace {

// Checks when the composer stores a draft and when it tells the peer about typing. Text set on the
// view model starts a pause; when it runs out, the draft reaches DraftClient, which appends it to
// a list the tests read. Typing notices are read back from the calls recorded by the fake client.
// The fixture's clock is moved by hand and governs how often typing-started repeats, while the
// pauses run in real time and need the event loop. The last tests cover a draft after a send and
// at shutdown.
struct SavedDraft {
    QString conversation, draft;
    QList<MessageTextStyle> styles;
};

class DraftClient : public FakeSidecarClient {
public:
    std::vector<SavedDraft> saved;
    QCoro::Task<void> SaveDraftAsync(QString conversationId, QString draft, std::stop_token,
                                     Quelvan::Core::Abstractions::TextStyles styles) override
    {
        // A save without styles is stored as an empty list, so tests can read styles without
        // checking for a value.
        saved.push_back({conversationId, draft, styles.value_or(QList<MessageTextStyle>())});
        co_return;
    }
};

class ComposerVm : public Quelvan::Controls::ViewModels::MainViewModel {
public:
    using MainViewModel::MainViewModel;
    // Holds the chat id, the service id and whether it is a group. Tests replace it to switch
    // chats.
    std::optional<ComposeTarget> target = ComposeTarget{QStringLiteral("c1"), QStringLiteral("aci-peer"), false};
    std::optional<ComposeTarget> SelectedComposeTarget() const override { return target; }
};

struct ComposerFixture {
    std::shared_ptr<DraftClient> client = std::make_shared<DraftClient>();
    // Members are initialised in order of declaration, so client must stay above vm, which is
    // built from it.
    std::unique_ptr<ComposerVm> vm = std::make_unique<ComposerVm>(client);
    qint64 now = 1'700'000'000'000;
    ComposerFixture()
    {
        // The lambda holds this, so the fixture must not be moved while the view model can still
        // ask for the time.
        vm->SetClock([this] { return now; });
        // The draft pause is 100 ms and the typing pause 300 ms.
        vm->SetComposerDelays(100, 300);
    }
    // Gives one "recipient flag" string for each typing call, in call order; true means started
    // and false stopped.
    QStringList Typing() const
    {
        QStringList out;
        for (const auto &call : client->Calls())
            if (call.Name == QStringLiteral("SendTypingAsync"))
                out << call.Args.join(u' ');
        return out;
    }
};

} // namespace

TEST(ComposerDrafts, OnlyTheLastChangeOfAPauseIsStoredTrimmedWithShiftedStyles)
{
    ComposerFixture f;
    f.vm->setComposeText(QStringLiteral("a"));
    f.vm->setComposeText(QStringLiteral("ab"));
    f.vm->setComposeText(QStringLiteral("abc"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->saved.size() == 1; }));
    EXPECT_EQ(f.client->saved[0].conversation, QStringLiteral("c1"));
    EXPECT_EQ(f.client->saved[0].draft, QStringLiteral("abc"));

    f.vm->setComposeText(QStringLiteral("  abc  "));
    // Bold covers "abc" at 2 to 4. Trimming removes the two leading spaces, so the stored style
    // starts at 0 with length 3. Text and style are both set before the event loop runs, so a
    // single save carries them.
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Bold, 2, 3));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->saved.size() == 2; }));
    EXPECT_EQ(f.client->saved[1].draft, QStringLiteral("abc"));
    ASSERT_EQ(f.client->saved[1].styles.size(), 1);
    EXPECT_EQ(f.client->saved[1].styles[0].Start, 0);
    EXPECT_EQ(f.client->saved[1].styles[0].Length, 3);
    // The composer keeps its own text and styles.
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("  abc  "));
    EXPECT_EQ(f.vm->ComposeTextStyles()[0].Start, 2);

    // The same stored draft again is not written a second time.
    f.vm->setComposeText(QStringLiteral(" abc "));
    // After trimming this is again "abc" with bold at 0 for 3, equal to the last save.
    f.vm->TryApplyComposeStyle(MessageTextStyleKind::Bold, 1, 3);
    QTimer wait;
    wait.setSingleShot(true);
    bool waited = false;
    QObject::connect(&wait, &QTimer::timeout, [&] { waited = true; });
    // 400 ms is well past the 100 ms draft pause, so a wrongly started save would have shown up by
    // then.
    wait.start(400);
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return waited; }));
    EXPECT_EQ(f.client->saved.size(), 2u);

    // A draft put into the composer is not saved again.
    f.vm->ApplyComposeDraft(QStringLiteral("restored"), {});
    // Reset before the restart, or the next wait would end at once on the old value.
    waited = false;
    wait.start(400);
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return waited; }));
    EXPECT_EQ(f.client->saved.size(), 2u);
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("restored"));
}

TEST(ComposerTyping, StartedAtMostEveryThreeSecondsStoppedAfterThePauseAndAtOnceWhenEmptied)
{
    ComposerFixture f;
    f.vm->setComposeText(QStringLiteral("h"));
    f.now += 1000;
    f.vm->setComposeText(QStringLiteral("he"));
    // The clock now stands 2999 ms after the first notice, one short of the limit, so "hel" sends
    // nothing; the next millisecond makes it 3000 and "hell" sends again.
    f.now += 1999;
    f.vm->setComposeText(QStringLiteral("hel"));
    EXPECT_EQ(f.Typing(), QStringList{QStringLiteral("aci-peer true")});
    f.now += 1;
    f.vm->setComposeText(QStringLiteral("hell"));
    EXPECT_EQ(f.Typing(), (QStringList{QStringLiteral("aci-peer true"), QStringLiteral("aci-peer true")}));

    // The pause after the last key sends typing-stopped once.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.Typing().size() == 3; }));
    EXPECT_EQ(f.Typing().last(), QStringLiteral("aci-peer false"));

    // Emptying the text sends it at once.
    f.now += 5000;
    f.vm->setComposeText(QStringLiteral("x"));
    ASSERT_EQ(f.Typing().size(), 4);
    f.vm->setComposeText(QString());
    ASSERT_EQ(f.Typing().size(), 5);
    EXPECT_EQ(f.Typing().last(), QStringLiteral("aci-peer false"));

    // A group is named by its chat's id, under which its members are kept, not by its service id.
    f.vm->target = ComposerVm::ComposeTarget{QStringLiteral("group:0a0b"), QStringLiteral("gvmk:0c0d"), true};
    // Moves past the three-second limit, so the first text in the group sends typing-started.
    f.now += 5000;
    f.vm->setComposeText(QStringLiteral("hi all"));
    f.vm->setComposeText(QString());
    // Five notices came before the switch to the group, so mid(5) leaves just the group's two.
    EXPECT_EQ(f.Typing().mid(5), (QStringList{QStringLiteral("group:0a0b true"), QStringLiteral("group:0a0b false")}));
}

TEST(ComposerDrafts, TheSameTextTypedAgainAfterASendIsStoredAgain)
{
    ComposerFixture f;
    f.vm->setComposeText(QStringLiteral("abc"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->saved.size() == 1; }));
    Corvanti::Testing::waitFor(f.vm->SendAsync());
    ASSERT_EQ(f.vm->StatusText(), QStringLiteral("已发送"));
    // The send kept the text as draft and then cleared it.
    ASSERT_GE(f.client->saved.size(), 2u);
    ASSERT_TRUE(f.client->saved.back().draft.isEmpty());
    // Counted here because the number of saves made by the send is not fixed by this test.
    const auto afterSend = f.client->saved.size();

    f.vm->setComposeText(QStringLiteral("abc"));
    // The last stored draft is the empty one, so "abc" differs from it and is written, although it
    // was stored before.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->saved.size() == afterSend + 1; }));
    EXPECT_EQ(f.client->saved.back().draft, QStringLiteral("abc"));
}

namespace {

// Notes how many drafts were written when the client was disposed.
class DisposedClient : public DraftClient {
public:
    // Stays empty until DisposeAsync runs, which tells "never disposed" apart from "disposed with
    // no drafts".
    std::optional<size_t> draftsAtDispose;
    QCoro::Task<void> DisposeAsync() override
    {
        draftsAtDispose = saved.size();
        co_return;
    }
};

} // namespace

TEST(ComposerDrafts, ADraftTypedWithinThePauseIsWrittenBeforeTheShutdownDisposesTheClient)
{
    auto client = std::make_shared<DisposedClient>();
    ComposerVm vm(client);
    vm.SetComposerDelays(60'000, 300); // a pause that would outlast the program
    vm.setComposeText(QStringLiteral("typed just before the stop"));
    // The draft pause is a minute long, so the save seen below can come only from the shutdown
    // itself.
    Corvanti::Testing::waitFor(vm.ShutdownAsync());
    ASSERT_EQ(client->saved.size(), 1u);
    EXPECT_EQ(client->saved[0].conversation, QStringLiteral("c1"));
    EXPECT_EQ(client->saved[0].draft, QStringLiteral("typed just before the stop"));
    // 1 proves the order: had the client been disposed before the save, this would hold 0.
    EXPECT_EQ(client->draftsAtDispose, std::optional<size_t>(1));
}
