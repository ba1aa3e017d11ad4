// The composer's real pauses, the sends that are neither text nor files, the sticker picker, the
// fallback conversation and timeline of a text send, and the host's composer operations.

#include "tests/client/ui/composer/ComposerFixture.h"

#include "tests/support/NoticeRecorder.h"
#include "tests/support/TaskWait.h"

#include <QTest>

#include <gtest/gtest.h>

using Quelvan::Testing::ComposerFixture;
using Quelvan::Testing::ComposerVm;

TEST(ComposerDelays, TheDraftIsStored400MsAfterTheLastChangeAndTypingStops5sAfterTheLastKey)
{
    ComposerFixture f;
    f.vm->setComposeText(QStringLiteral("a"));
    EXPECT_TRUE(f.Delays().contains(400));
    EXPECT_TRUE(f.Delays().contains(5000));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SaveDraftAsync")), 0);
    f.Fire(400);
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("SaveDraftAsync")) == 1; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SaveDraftAsync")).value(1), QStringLiteral("a"));
    f.client->ClearCalls();
    f.Fire(5000);
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("SendTypingAsync")) == 1; }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendTypingAsync")),
              (QStringList{QStringLiteral("aci-peer"), QStringLiteral("false")}));
}

TEST(ComposerOtherSends, StickersContactsAndPollsGoToTheConversationAndReport)
{
    struct Case {
        const char *name;
        QString command;
        std::function<QCoro::Task<void>(ComposerVm &)> send;
        QStringList args;
        QString sent, failed;
        std::function<bool(ComposerVm &)> closed;
        // Closed before the send, so also after a failure.
        bool closesFirst = false;
    };
    Quelvan::Core::Models::ContactInfo bob;
    bob.ServiceId = QStringLiteral("aci-bob");
    bob.ProfileName = QStringLiteral("Bob");
    const std::vector<Case> cases = {
        {"sticker",
         QStringLiteral("SendStickerMessageAsync"),
         [](ComposerVm &vm) {
             vm.setIsEmojiPickerOpen(true);
             return vm.SendStickerAsync(
                 {QStringLiteral("pack1"), 7, QStringLiteral("🐱"), QString(), QString(), QString()});
         },
         {QStringLiteral("c1"), QStringLiteral("aci-peer"), QStringLiteral("pack1"), QStringLiteral("7")},
         QStringLiteral("已发送贴纸"),
         QStringLiteral("发送贴纸失败：refused"),
         [](ComposerVm &vm) { return !vm.IsEmojiPickerOpen(); },
         true},
        {"contact",
         QStringLiteral("SendContactMessageAsync"),
         [bob](ComposerVm &vm) {
             vm.setIsContactSharePickerOpen(true);
             return vm.SendSharedContactAsync(bob);
         },
         {QStringLiteral("c1"), QStringLiteral("aci-peer"), QStringLiteral("aci-bob")},
         QStringLiteral("已分享联系人 Bob"),
         QStringLiteral("分享联系人失败：refused"),
         [](ComposerVm &vm) { return !vm.IsContactSharePickerOpen(); }},
        {"poll",
         QStringLiteral("SendPollCreateAsync"),
         [](ComposerVm &vm) {
             vm.OpenPollComposer();
             vm.setPollQuestion(QStringLiteral("Lunch?"));
             vm.setPollOptionsText(QStringLiteral("a\r\n\n b \n"));
             vm.setPollAllowMultiple(true);
             return vm.SendPollAsync();
         },
         {QStringLiteral("c1"), QStringLiteral("aci-peer"), QStringLiteral("Lunch?"), QStringLiteral("a,b"),
          QStringLiteral("true")},
         QStringLiteral("已发送投票"),
         QStringLiteral("发送投票失败：refused"),
         [](ComposerVm &vm) { return !vm.IsPollComposerOpen(); }},
    };
    for (const auto &c : cases) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fails ? " failing" : ""));
            ComposerFixture f;
            if (fails)
                f.client->Fail(c.command, std::runtime_error("refused"));
            f.vm->setComposeText(QStringLiteral("untouched"));
            f.Run(c.send(*f.vm));
            auto args = f.client->LastArgs(c.command);
            if (args.size() > 3 && c.command == QStringLiteral("SendPollCreateAsync"))
                args[3] = args[3].split(u',').join(u',');
            EXPECT_EQ(args, c.args);
            EXPECT_EQ(f.vm->StatusText(), fails ? c.failed : c.sent);
            // A failure leaves the contact picker and the poll composer open for another try.
            EXPECT_EQ(c.closed(*f.vm), c.closesFirst || !fails);
            EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("untouched"));
            EXPECT_EQ(f.vm->Seams.contains(QStringLiteral("RefreshConversationsAsync(c1)")), !fails);
        }
    }
    // A group has no service id of its own: it is its own recipient.
    ComposerFixture g;
    g.vm->Target = ComposerVm::ComposeTarget{QStringLiteral("g1"), std::nullopt, true};
    g.Run(g.vm->SendStickerAsync({QStringLiteral("pack1"), 7, QString(), QString(), QString(), QString()}));
    EXPECT_EQ(g.client->LastArgs(QStringLiteral("SendStickerMessageAsync")).value(1), QStringLiteral("g1"));
    // The picker's commands take their cell; anything else sends nothing.
    using Quelvan::Controls::ViewModels::GifPickItem;
    using Quelvan::Controls::ViewModels::StickerPickItem;
    g.vm->Command(QStringLiteral("SendStickerCommand"))->Execute(QStringLiteral("pack1"));
    g.vm->Command(QStringLiteral("SendGifCommand"))->Execute(QVariant());
    g.vm->Command(QStringLiteral("SendStickerCommand"))
        ->Execute(QVariant::fromValue(StickerPickItem{QStringLiteral("pack2"), 9, {}, {}, {}, {}}));
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return g.vm->RunningCommands() == 0; }));
    EXPECT_EQ(g.client->CallCount(QStringLiteral("SendStickerMessageAsync")), 2);
    EXPECT_EQ(g.client->LastArgs(QStringLiteral("SendStickerMessageAsync")).value(2), QStringLiteral("pack2"));
    EXPECT_EQ(g.client->CallCount(QStringLiteral("DownloadGifAsync")), 0);
    EXPECT_TRUE(g.vm->Command(QStringLiteral("SendGifCommand")));
    static_assert(QMetaTypeId2<GifPickItem>::Defined);

    ComposerFixture f;
    f.vm->Target.reset();
    f.Run(f.vm->SendPollAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择会话"));
    f.vm->OpenPollComposer();
    EXPECT_FALSE(f.vm->IsPollComposerOpen());
}

TEST(ComposerPickers, StickersAreGroupedByPackAndSearchedByEmojiPackTitleOrAuthor)
{
    ComposerFixture f;
    using Pack = Quelvan::Core::Models::StickerPackInfo;
    Pack cats{QStringLiteral("P1"),
              QStringLiteral("Cats"),
              QStringLiteral(" Ann "),
              0,
              {{1, QStringLiteral("😺"), QStringLiteral("/s/1")}}};
    Pack untitled{
        QStringLiteral("p2"),
        QStringLiteral("  "),
        std::nullopt,
        0,
        {{2, QStringLiteral("cat face"), QStringLiteral("/s/2")}, {3, QStringLiteral("🐶"), QStringLiteral("/s/3")}}};
    Pack again{QStringLiteral("p1"),
               QStringLiteral("Other"),
               std::nullopt,
               0,
               {{4, QStringLiteral("CAT"), QStringLiteral("/s/4")}}};
    f.client->AnswerValue(QStringLiteral("ListStickerPacksAsync"), QList<Pack>{cats, untitled, again});
    ASSERT_TRUE(f.vm->OpenStickerPicker());
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->StickerItems().size() == 4; }));
    EXPECT_EQ(f.vm->EmojiPickerTab(), 1);
    auto packs = f.vm->VisibleStickerPacks();
    ASSERT_EQ(packs.size(), 2);
    // Pack ids that differ in case fall into one section, keyed by the first.
    EXPECT_EQ(packs[0].PackId, QStringLiteral("P1"));
    EXPECT_EQ(packs[0].Stickers.size(), 2);
    EXPECT_EQ(packs[0].Author, QStringLiteral("Ann"));
    EXPECT_TRUE(packs[0].HasAuthor());
    EXPECT_EQ(packs[1].Title, QStringLiteral("贴纸包"));
    EXPECT_FALSE(packs[0].CanMoveUp);
    EXPECT_TRUE(packs[0].CanMoveDown);
    EXPECT_TRUE(packs[1].CanMoveUp);

    f.vm->setEmojiSearchQuery(QStringLiteral("cat"));
    QList<qint32> found;
    for (const auto &item : f.vm->VisibleStickerItems())
        found << item.StickerId;
    // "Cats" by title, "cat face" by emoji text; "CAT" only in another case.
    EXPECT_EQ(found, (QList<qint32>{1, 2}));
    for (const auto &pack : f.vm->VisibleStickerPacks())
        EXPECT_FALSE(pack.CanMoveUp || pack.CanMoveDown);
    f.Run(f.vm->MoveStickerPackAsync(QStringLiteral("p2"), -1));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("MoveStickerPackAsync")), 0);

    EXPECT_EQ(f.vm->EmojiSearchPlaceholder(), QStringLiteral("搜索贴纸"));
    EXPECT_TRUE(f.vm->IsEmojiSearching());
    f.vm->SelectEmojiPickerTab(5);
    EXPECT_EQ(f.vm->EmojiPickerTab(), 2);
    EXPECT_TRUE(f.vm->IsGifTabSelected());
    EXPECT_EQ(f.vm->EmojiSearchPlaceholder(), QStringLiteral("搜索 GIF"));
    EXPECT_TRUE(f.vm->EmojiSearchQuery().isEmpty());
    // The emoji tab: a category by index, held to the catalogue, and a search over it.
    namespace Emoji = Quelvan::Controls::Rendering::Emoji;
    const auto &categories = Emoji::EmojiCatalog::Categories();
    ASSERT_EQ(categories.size(), 8);
    f.vm->setEmojiSearchQuery(QStringLiteral("猫"));
    EXPECT_EQ(f.vm->EmojiCategoryTitle(), QStringLiteral("搜索结果"));
    EXPECT_EQ(f.vm->VisibleEmojiItems(), Emoji::EmojiCatalog::Search(QStringLiteral("猫")));
    f.vm->SelectEmojiCategory(99);
    EXPECT_EQ(f.vm->SelectedEmojiCategoryIndex(), 7);
    EXPECT_TRUE(f.vm->EmojiSearchQuery().isEmpty());
    EXPECT_EQ(f.vm->EmojiCategoryTitle(), categories[7].Title);
    EXPECT_EQ(f.vm->VisibleEmojiItems(), categories[7].Items);
    f.vm->SelectEmojiCategory(-3);
    EXPECT_EQ(f.vm->EmojiCategoryTitle(), categories[0].Title);
    f.vm->InsertEmoji(QStringLiteral("😀"));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("😀"));
}

TEST(ComposerSend, WithoutASelectionTheLastConversationTakesTheTextAndTheTimelineShowsIt)
{
    struct Case {
        const char *name;
        QStringList timeline;
        bool reload;
    };
    for (const auto &c : std::vector<Case>{{"shown after the refresh", {QStringLiteral("m-new")}, false},
                                           {"missing after the refresh", {}, true}}) {
        SCOPED_TRACE(c.name);
        ComposerFixture f;
        f.vm->SetComposerDelays(60000, 60000);
        f.vm->setComposeText(QStringLiteral("hello"));
        f.vm->Target.reset();
        f.vm->Seams.clear();
        f.vm->Fallback = ComposerVm::ComposeTarget{QStringLiteral("c9"), QStringLiteral("aci-nine"), false};
        f.vm->TimelineIds = c.timeline;
        Quelvan::Core::Models::ChatMessage sent;
        sent.Id = QStringLiteral("m-new");
        f.client->AnswerValue(QStringLiteral("SendTextMessageAsync"), sent);
        f.Run(f.vm->SendAsync());
        EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendTextMessageAsync")).mid(0, 3),
                  (QStringList{QStringLiteral("c9"), QStringLiteral("aci-nine"), QStringLiteral("hello")}));
        QStringList expected{QStringLiteral("SelectFallbackComposeTarget"), QStringLiteral("AppendMessage(m-new)"),
                             QStringLiteral("RefreshConversationsAsync(c9)")};
        if (c.reload)
            expected << QStringLiteral("LoadMessagesAsync");
        expected << QStringLiteral("ScrollChatToLatest");
        EXPECT_EQ(f.vm->Seams, expected);
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已发送"));
    }
    ComposerFixture f;
    f.vm->Target.reset();
    f.vm->setComposeText(QStringLiteral("hello"));
    f.Run(f.vm->SendAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先选择或添加会话"));
}

// The workstation's send while the composer's own send runs: it waits behind that one and goes with
// its text once that one went; after a failure nothing goes by itself, and the text stays.
TEST(ComposerHost, AHostSendWhileTheComposerSendsGoesAfterItAndAFailureKeepsItsText)
{
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "the first send fails" : "the first send goes");
        ComposerFixture f;
        f.vm->SetComposerDelays(60000, 60000);
        const QString send = QStringLiteral("SendTextMessageAsync");
        QStringList bodies;
        QObject::connect(f.client.get(), &Quelvan::Testing::ScriptedCalls::Called, [&](const QString &name) {
            if (name == send)
                bodies << f.client->LastArgs(name).value(2);
        });
        f.client->Hold(send);
        if (firstFails)
            f.client->Fail(send, std::runtime_error("no route"));
        f.vm->setComposeText(QStringLiteral("typed here"));
        auto first = f.vm->SendAsync();
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.client->Waiting(send) == 1; }));

        EXPECT_TRUE(f.vm->TrySetComposeText(QStringLiteral("from host")));
        EXPECT_TRUE(f.vm->TrySendCompose());
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("正在发送，请稍候…"));
        f.client->Release(send);
        Corvanti::Testing::waitFor(std::move(first));
        if (!firstFails) {
            ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return bodies.size() == 2 && !f.vm->IsSending(); }));
            EXPECT_EQ(bodies, (QStringList{QStringLiteral("typed here"), QStringLiteral("from host")}));
            EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已发送"));
            EXPECT_TRUE(f.vm->ComposeText().isEmpty());
        } else {
            QTest::qWait(100);
            EXPECT_EQ(bodies, QStringList{QStringLiteral("typed here")});
            EXPECT_EQ(f.vm->StatusText(), QStringLiteral("发送失败：no route"));
            EXPECT_TRUE(f.vm->ComposeText().contains(QStringLiteral("from host")));
            EXPECT_FALSE(f.vm->IsSending());
        }
    }
}

TEST(ComposerHost, TheHostSetsAndSendsTheTextOnlyWhereTheComposerCanTakeIt)
{
    ComposerFixture f;
    f.vm->SetComposerDelays(60000, 60000);
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(Quelvan::Core::Models::MessageTextStyleKind::Bold, 0, 1));
    f.vm->setIsChatMenuOpen(true);
    EXPECT_TRUE(f.vm->TrySetComposeText(QStringLiteral("from host")));
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("from host"));
    EXPECT_FALSE(f.vm->HasComposeTextStyles());
    EXPECT_TRUE(f.vm->TrySendCompose());
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已发送"); }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendTextMessageAsync")).value(2), QStringLiteral("from host"));
    EXPECT_FALSE(f.vm->TrySendCompose());

    for (const auto &block : std::vector<std::function<void(ComposerVm &)>>{
             [](ComposerVm &vm) { vm.Target.reset(); },
             [](ComposerVm &vm) { vm.Target->CanWrite = false; },
             [](ComposerVm &vm) { vm.setSettingsOpen(true); },
             [](ComposerVm &vm) { vm.setIsNewChatOpen(true); },
         }) {
        ComposerFixture g;
        block(*g.vm);
        EXPECT_FALSE(g.vm->TrySetComposeText(QStringLiteral("x")));
        EXPECT_FALSE(g.vm->TryFocusComposer());
        EXPECT_FALSE(g.vm->TrySetComposeFloat(QStringLiteral("preview"), true, false));
        EXPECT_TRUE(g.vm->ComposeText().isEmpty());
    }
}

TEST(ComposerHost, HintFloatAndCurrentFriend)
{
    ComposerFixture f;
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    EXPECT_EQ(f.vm->ComposerHint(), QStringLiteral("发送消息"));
    EXPECT_TRUE(f.vm->TrySetComposerHint(QStringLiteral("  翻译后发送 ")));
    EXPECT_TRUE(f.vm->TrySetComposerHint(QStringLiteral("翻译后发送")));
    EXPECT_EQ(notices.count(QStringLiteral("ComposerHint")), 1);
    EXPECT_EQ(f.vm->ComposerHint(), QStringLiteral("翻译后发送"));
    f.vm->setEditTargetId(QStringLiteral("m1"));
    EXPECT_EQ(f.vm->ComposerHint(), QStringLiteral("编辑消息…"));
    f.vm->setEditTargetId(QString());
    EXPECT_TRUE(f.vm->TrySetComposerHint(QStringLiteral("   ")));
    EXPECT_EQ(f.vm->ComposerHint(), QStringLiteral("发送消息"));

    int refreshes = 0;
    QObject::connect(f.vm.get(), &Quelvan::Controls::ViewModels::MainViewModel::ComposeFloatRefreshClicked, f.vm.get(),
                     [&] { ++refreshes; });
    EXPECT_FALSE(f.vm->TryHideComposeFloat());
    EXPECT_TRUE(f.vm->TrySetComposeFloat(QStringLiteral("bonjour"), true, true));
    EXPECT_TRUE(f.vm->HasComposeFloat());
    EXPECT_EQ(f.vm->ComposeFloatRefreshForeground(), QStringLiteral("#5A6A82"));
    f.vm->RequestComposeFloatRefresh();
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(f.vm->TrySetComposeFloatRefresh(false));
    EXPECT_EQ(f.vm->ComposeFloatRefreshForeground(), QStringLiteral("#5B8DEF"));
    f.vm->RequestComposeFloatRefresh();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(f.vm->TryHideComposeFloat());
    EXPECT_FALSE(f.vm->HasComposeFloat());
    f.vm->RequestComposeFloatRefresh();
    EXPECT_EQ(refreshes, 1);

    QList<std::optional<QString>> friends;
    QObject::connect(f.vm.get(), &Quelvan::Controls::ViewModels::MainViewModel::CurrentFriendChanged, f.vm.get(),
                     [&](const std::optional<QString> &id) { friends << id; });
    f.vm->RaiseCurrentFriendChangedIfNeeded();
    f.vm->Target->ServiceId = QStringLiteral("ACI-PEER");
    f.vm->RaiseCurrentFriendChangedIfNeeded();
    f.vm->Target = ComposerVm::ComposeTarget{QStringLiteral("g1"), std::nullopt, true};
    f.vm->RaiseCurrentFriendChangedIfNeeded();
    f.vm->RaiseCurrentFriendChangedIfNeeded();
    EXPECT_EQ(friends, (QList<std::optional<QString>>{QStringLiteral("aci-peer"), std::nullopt}));
}
