// The chat menu and its labels, the header features and the chat settings panel: the nickname
// and note of a contact, the peer's about line, username and number, and the copy actions.

#include "tests/client/ui/chatmanagement/ChatManagementFixture.h"

#include "common/Errors.h"

using namespace Quelvan::Testing;

namespace {

// Drives the chat menu, the header features and the contact settings of the view model on a
// ManagementFixture. A test loads a list, opens a chat, scripts the fake client's answers, calls
// the view model and then checks flags, labels, status text, recorded seams and call counts. Load
// has to come before Open, because Open looks the chat up among the loaded rows. Work that a view
// model call starts by itself is awaited with waitUntil, while a task handed back to the test goes
// through Run, which also runs the queued UI posts.
Conversation GroupRecord(const QString &id)
{
    Conversation c = ChatRecord(id);
    c.IsGroup = true;
    return c;
}

// The contact reads a facade answers for chat "a".
void AnswerContact(ManagementFixture &f, const QString &nickname, const QString &note, const QString &about,
                   const QString &username)
{
    // The answers stay in place for later loads, so a test can replace or fail one read and load
    // again with the other three unchanged.
    f.client->AnswerValue(QStringLiteral("GetContactNicknameAsync"), nickname);
    f.client->AnswerValue(QStringLiteral("GetContactNoteAsync"), note);
    f.client->AnswerValue(QStringLiteral("GetContactAboutAsync"), about);
    f.client->AnswerValue(QStringLiteral("GetContactUsernameAsync"), username);
}

} // namespace

// With no chat selected the toggle can close a menu that is open but cannot open one; with a chat
// selected it works both ways.
TEST(ChatMenu, ToggleWithoutAChatOnlyCloses)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    // Set directly, because neither the toggle nor OpenChatMenu opens the menu while no chat is
    // selected.
    f.vm->setIsChatMenuOpen(true);
    f.vm->ToggleChatMenu();
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    // This toggle starts from a closed menu. A plain flip of the flag would pass the check before
    // and fail here.
    f.vm->ToggleChatMenu();
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_FALSE(f.vm->OpenChatMenu());

    f.Open(QStringLiteral("a"));
    // Both are opened first to show that the chat menu closes them when it opens.
    f.vm->setIsEmojiPickerOpen(true);
    f.vm->setIsConversationListMenuOpen(true);
    f.vm->ToggleChatMenu();
    EXPECT_TRUE(f.vm->IsChatMenuOpen());
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    EXPECT_FALSE(f.vm->IsConversationListMenuOpen());
    f.vm->ToggleChatMenu();
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    // An open new-chat panel refuses the menu even though a chat is selected. An open message
    // context menu, further down, does not refuse it but gives way to it.
    f.vm->setIsNewChatOpen(true);
    EXPECT_FALSE(f.vm->OpenChatMenu());
    f.vm->setIsNewChatOpen(false);
    f.vm->setIsMessageContextMenuOpen(true);
    EXPECT_TRUE(f.vm->OpenChatMenu());
    EXPECT_FALSE(f.vm->IsMessageContextMenuOpen());
}

// The feature name picks the part to open. An unknown name becomes the start of the "not
// implemented" text, and an empty one falls back to a general wording.
TEST(ChatMenu, HeaderFeaturesOpenTheirPartsAndOthersAreNotBuiltYet)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"));
    f.vm->ChatHeaderStub(QStringLiteral("foo"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("foo尚未实现"));
    f.vm->ChatHeaderStub(QString());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("该功能尚未实现"));
    // Cleared so that the text left by the direct call cannot satisfy the next check. The command
    // is executed without an argument and has to end like the empty name.
    f.vm->setStatusText(QString());
    f.vm->Command(QStringLiteral("ChatHeaderStubCommand"))->Execute();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("该功能尚未实现"));

    f.vm->setIsChatMenuOpen(true);
    // The search feature is a toggle: the first call closes the menu and opens the bar, the second
    // closes the bar again.
    f.vm->ChatHeaderStub(QStringLiteral("搜索"));
    EXPECT_FALSE(f.vm->IsChatMenuOpen());
    EXPECT_TRUE(f.vm->IsChatSearchOpen());
    f.vm->ChatHeaderStub(QStringLiteral("搜索"));
    EXPECT_FALSE(f.vm->IsChatSearchOpen());
    // These names end in the overrides of ManagedViewModel, which record themselves without
    // suspending, so Seams can be compared right after the loop and keeps the order of the calls.
    for (const QString &feature : {QStringLiteral("安全码"), QStringLiteral("选择消息"), QStringLiteral("语音通话"),
                                   QStringLiteral("视频通话"), QStringLiteral("全部媒体")})
        f.vm->ChatHeaderStub(feature);
    EXPECT_EQ(f.vm->Seams, (QStringList{"ShowSafetyNumber", "EnterMessageSelection", "StartDirectCall(voice)",
                                        "StartDirectCall(video)", "OpenMediaGallery"}));
    // The recorded gallery seam opens nothing, so the flag is set by hand to show that the
    // settings close an open gallery.
    f.vm->setIsMediaGalleryOpen(true);
    f.vm->ChatHeaderStub(QStringLiteral("聊天设置"));
    EXPECT_TRUE(f.vm->IsChatSettingsOpen());
    EXPECT_FALSE(f.vm->IsMediaGalleryOpen());
}

TEST(ChatMenu, LabelsFollowTheSelectedChat)
{
    ManagementFixture f;
    // The three flags each turn one label into the wording that undoes them, for example from "屏蔽"
    // to "取消屏蔽".
    Conversation flagged = GroupRecord(QStringLiteral("g"));
    flagged.IsBlocked = true;
    flagged.IsHidden = true;
    flagged.DontNotifyForMentionsIfMuted = true;
    flagged.Title = QStringLiteral("Team");
    f.Load({ChatRecord(QStringLiteral("a")), flagged});
    // The hidden chat stays hidden while the test looks at it.
    f.client->Hold(QStringLiteral("SetConversationHiddenAsync"));
    // No chat is selected yet, so these are the texts the labels fall back to.
    EXPECT_EQ(f.vm->BlockChatMenuLabel(), QStringLiteral("屏蔽"));
    EXPECT_EQ(f.vm->HideChatMenuLabel(), QStringLiteral("从列表隐藏"));
    EXPECT_EQ(f.vm->DontNotifyMentionsMenuLabel(), QStringLiteral("静音时被 @ 也不通知"));
    f.Open(QStringLiteral("g"));
    EXPECT_EQ(f.vm->BlockChatMenuLabel(), QStringLiteral("取消屏蔽"));
    EXPECT_EQ(f.vm->HideChatMenuLabel(), QStringLiteral("重新显示"));
    EXPECT_EQ(f.vm->DontNotifyMentionsMenuLabel(), QStringLiteral("静音时被 @ 仍通知"));
    EXPECT_EQ(f.vm->ChatSettingsTitle(), QStringLiteral("Team  ›"));
    EXPECT_FALSE(f.vm->CanEditContactNickname());
    EXPECT_FALSE(f.vm->CanHideConversation());
    // Lets the held call go before the fixture's destructor, which waits for the running commands
    // to reach zero.
    f.client->Release(QStringLiteral("SetConversationHiddenAsync"));
}

// A group has no single contact, so neither opening the panel nor calling the load directly may
// start one of the four contact reads.
TEST(ChatMenu, AGroupsSettingsLoadNothing)
{
    ManagementFixture f;
    f.Load({GroupRecord(QStringLiteral("g"))});
    f.Open(QStringLiteral("g"));
    // The answers are filled on purpose: with empty ones the field checks below would pass even if
    // the values had been loaded.
    AnswerContact(f, QStringLiteral("nick"), QStringLiteral("note"), QStringLiteral("about"),
                  QStringLiteral("peer.77"));
    f.vm->OpenChatSettings();
    f.Run(f.vm->LoadChatNicknameAsync());
    EXPECT_TRUE(f.vm->IsChatSettingsOpen());
    for (const QString &read : {QStringLiteral("GetContactNicknameAsync"), QStringLiteral("GetContactNoteAsync"),
                                QStringLiteral("GetContactAboutAsync"), QStringLiteral("GetContactUsernameAsync")})
        EXPECT_EQ(f.client->CallCount(read), 0) << read.toStdString();
    EXPECT_EQ(f.vm->ChatNickname(), QString());
    EXPECT_EQ(f.vm->ChatNote(), QString());
    EXPECT_EQ(f.vm->ChatPeerAbout(), QString());
    EXPECT_EQ(f.vm->ChatPeerUsername(), QString());
    EXPECT_FALSE(f.Run(f.vm->LoadChatNicknameFromMenuAsync()));
}

TEST(ChatMenu, AContactsSettingsShowItsValuesEachTimeThePanelOpens)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"));
    // The spaces, the capital and the @ show how values are tidied for display: "  hiking  "
    // becomes "hiking" and "@Peer.77" becomes "@peer.77".
    AnswerContact(f, QStringLiteral("Bob"), QStringLiteral("met at work"), QStringLiteral("  hiking  "),
                  QStringLiteral("@Peer.77"));
    f.vm->setIsSafetyNumberOpen(true);
    f.vm->OpenChatSettings();
    EXPECT_FALSE(f.vm->IsSafetyNumberOpen());
    // OpenChatSettings does not wait for its reads, so the test waits for the username to appear
    // before it looks at the other fields.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !f.vm->ChatPeerUsername().isEmpty(); }));
    EXPECT_EQ(f.vm->ChatNickname(), QStringLiteral("Bob"));
    EXPECT_EQ(f.vm->ChatNote(), QStringLiteral("met at work"));
    EXPECT_EQ(f.vm->ChatPeerAbout(), QStringLiteral("hiking"));
    EXPECT_EQ(f.vm->ChatPeerUsername(), QStringLiteral("@peer.77"));
    EXPECT_TRUE(f.vm->HasChatPeerAbout());

    // An invalid username shows none; a failing read empties every field quietly.
    f.client->AnswerValue(QStringLiteral("GetContactUsernameAsync"), QStringLiteral("no"));
    // Run waits for this load to end, so the empty username is its result and not a look taken too
    // early.
    f.Run(f.vm->LoadChatNicknameAsync());
    EXPECT_EQ(f.vm->ChatPeerUsername(), QString());
    EXPECT_FALSE(f.vm->HasChatPeerUsername());
    // Only the about read fails, yet the nickname and the note are emptied too, although their
    // reads still have answers.
    f.client->Fail(QStringLiteral("GetContactAboutAsync"), Corvanti::InvalidOperationException(QStringLiteral("x")));
    // A marker text: if the failed load reported anything, it would be overwritten.
    f.vm->setStatusText(QStringLiteral("before"));
    f.Run(f.vm->LoadChatNicknameAsync());
    EXPECT_EQ(f.vm->ChatNickname(), QString());
    EXPECT_EQ(f.vm->ChatNote(), QString());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("before"));

    // Closing the settings takes the nickname editor with it. The second close finds nothing open
    // and returns false.
    f.vm->setIsChatNicknameEditorOpen(true);
    EXPECT_TRUE(f.vm->CloseChatSettingsFromMenu());
    EXPECT_FALSE(f.vm->IsChatSettingsOpen());
    EXPECT_FALSE(f.vm->IsChatNicknameEditorOpen());
    EXPECT_FALSE(f.vm->CloseChatSettingsFromMenu());
}

// The copy actions trim what they read, so three spaces count as no nickname. Their result tells
// whether something was copied.
TEST(ChatMenu, CopyingANicknameOfSpacesReportsNone)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"));
    AnswerContact(f, QStringLiteral("   "), QStringLiteral(" 备注 "), QString(), QString());
    EXPECT_FALSE(f.Run(f.vm->CopyContactNicknameFromMenuAsync()));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有备注名"));
    EXPECT_FALSE(f.Run(f.vm->CopyChatPeerAboutFromMenuAsync()));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有对方简介"));
    EXPECT_TRUE(f.Run(f.vm->CopyContactNoteFromMenuAsync()));
    // A single entry, since the two refused copies before it never reached the clipboard.
    EXPECT_EQ(f.vm->Seams, QStringList{QStringLiteral("Copy(备注)")});

    // The new answer is picked up without a settings load in between, so the copy action reads the
    // nickname itself.
    f.client->AnswerValue(QStringLiteral("GetContactNicknameAsync"), QStringLiteral(" Bob "));
    EXPECT_TRUE(f.Run(f.vm->CopyContactNicknameFromMenuAsync()));
    EXPECT_EQ(f.vm->Seams.last(), QStringLiteral("Copy(Bob)"));
}

TEST(ChatMenu, SavingTheNicknameAndNote)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a"))});
    f.Open(QStringLiteral("a"));
    f.vm->setChatNickname(QStringLiteral("Bob"));
    f.vm->setChatNote(QStringLiteral("met at work"));
    f.Run(f.vm->SaveContactNicknameAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetContactNicknameAsync")), (QStringList{"a", "Bob"}));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetContactNoteAsync")), (QStringList{"a", "met at work"}));
    // Load empties Reloads, so this one entry is the reload that follows the save, asked to keep
    // the edited chat.
    EXPECT_EQ(f.vm->Reloads, QStringList{QStringLiteral("a")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已保存联系人备注"));

    f.client->Fail(QStringLiteral("SetContactNoteAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("数据库已关闭")));
    f.Run(f.vm->SaveContactNicknameAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("保存备注失败：数据库已关闭"));
    // The nickname and the note are separate writes. The failed save still sent the nickname, so
    // its count goes from 1 to 2 although the status reports a failure.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SetContactNicknameAsync")), 2);
}

TEST(ChatMenu, NoteToSelfHasNoNicknameAndTheTypingPeerNoPhoneLine)
{
    ManagementFixture f;
    // The id is the service id the fixture's account is registered with, which makes this the
    // account's own chat.
    Conversation self = ChatRecord(QStringLiteral("aci-self"), QStringLiteral("Note to Self"));
    Conversation peer = ChatRecord(QStringLiteral("a"), QStringLiteral("Ann"));
    peer.Username = QStringLiteral("ann.42");
    f.Load({self, peer});
    f.Open(QStringLiteral("aci-self"));
    EXPECT_FALSE(f.vm->CanEditContactNickname());
    EXPECT_FALSE(f.Run(f.vm->CopyContactNicknameFromMenuAsync()));
    // The copy is refused before any read, not after a read whose answer was dropped.
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetContactNicknameAsync")), 0);

    f.Open(QStringLiteral("a"));
    EXPECT_TRUE(f.vm->CanEditContactNickname());
    // The record has a username and the test sets no number, so the username is copied with an @
    // in front: ann.42 becomes @ann.42.
    EXPECT_TRUE(f.vm->TryCopyConversationPhone());
    EXPECT_EQ(f.vm->Seams.last(), QStringLiteral("Copy(@ann.42)"));
    // The call that just copied is refused once the peer of the selected chat is typing.
    f.vm->setPeerTypingConversationId(QStringLiteral("a"));
    ASSERT_TRUE(f.vm->IsPeerTyping());
    EXPECT_FALSE(f.vm->TryCopyConversationPhone());
}

TEST(ChatMenu, ASettingsLoadOfAChatLeftMeanwhileNeverFillsTheNextChatsPanel)
{
    ManagementFixture f;
    f.Load({ChatRecord(QStringLiteral("a")), ChatRecord(QStringLiteral("b"))});
    f.Open(QStringLiteral("a"));
    // Each read answers for the chat it asks about; the two held nickname reads answer in turn.
    for (const QString &read :
         {QStringLiteral("GetContactNoteAsync"), QStringLiteral("GetContactAboutAsync"),
          QStringLiteral("GetContactUsernameAsync")})
        f.client->Answer(read, [&f, read] {
            // The first argument is the chat's id: "a" gives ann.11 and another chat bob.22, so a
            // value in the panel tells whose read brought it.
            return std::any(QString(f.client->LastArgs(read).value(0) == "a" ? "ann.11" : "bob.22"));
        });
    // Both nickname reads are held and answered after b has asked, when the last arguments are b's
    // for both. A counter tells them apart instead, and it is shared so that copies of the lambda
    // count together.
    auto nicknames = std::make_shared<int>(0);
    f.client->Answer(QStringLiteral("GetContactNicknameAsync"),
                     [nicknames] { return std::any(QString(++*nicknames == 1 ? "ann.11" : "bob.22")); });
    // Held before the panel opens, so that a's load is still under way when the user moves to b.
    f.client->Hold(QStringLiteral("GetContactNicknameAsync"));
    f.vm->OpenChatSettings();
    f.Open(QStringLiteral("b"));
    f.vm->OpenChatSettings();
    // Both loads have to be waiting together; if a's had already ended, nothing late could arrive
    // in b's panel.
    ASSERT_TRUE(Corvanti::Testing::waitUntil(
        [&] { return f.client->Waiting(QStringLiteral("GetContactNicknameAsync")) == 2; }));
    QStringList shown;
    // Records each value the four fields take on the way. A look at the end state alone would miss
    // a value of a that showed briefly and was then replaced by b's.
    QObject::connect(f.vm.get(), &Corvanti::ObservableObject::PropertyChanged, f.vm.get(), [&](const QString &name) {
        if (name == QStringLiteral("ChatNickname") || name == QStringLiteral("ChatNote") ||
            name == QStringLiteral("ChatPeerAbout") || name == QStringLiteral("ChatPeerUsername"))
            shown << f.vm->property(name.toLatin1().constData()).toString();
    });
    f.client->Release(QStringLiteral("GetContactNicknameAsync"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->ChatPeerUsername() == QStringLiteral("@bob.22"); }));
    // Runs what is still queued, so that a late write is recorded before the values are checked.
    f.RunPosts();
    // What a's reads brought (about and username may come over the network, in any order) never
    // shows in b's panel, where saving would write it to b.
    for (const QString &value : shown)
        EXPECT_FALSE(value.contains(QStringLiteral("ann"))) << value.toStdString();
    EXPECT_EQ(f.vm->ChatNickname(), QStringLiteral("bob.22"));
    EXPECT_EQ(f.vm->ChatNote(), QStringLiteral("bob.22"));
    EXPECT_EQ(f.vm->ChatPeerAbout(), QStringLiteral("bob.22"));
}
