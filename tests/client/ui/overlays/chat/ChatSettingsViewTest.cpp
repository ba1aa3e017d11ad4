// The chat settings page in a shown window: which blocks a one-to-one chat, a group and the note to
// self show, the timer pill and its choices, the quick actions (the calls through the view model's
// call start), the lines that close the page before they open their target, the two lines not
// wired yet, and its look in both themes.

#include "tests/client/ui/overlays/chat/ChatOverlayView.h"

#include "client/ui/rendering/AppTheme.h"

#include "tests/support/Screenshots.h"

namespace Quelvan::Testing {
namespace {

// Drives the chat settings page by mouse clicks in a shown window and checks each step twice over:
// in the widgets found by name, and in the view model's state or the calls the fake client
// recorded. Each test builds a ChatOverlayView from its own chat records and reaches the page
// through OpenSettings. Clicks settle commands, posts and layout before they return, so the next
// line can read the result at once. Where a test changes the timer or the mute, it first installs
// an answer that writes the new value into the fixture's chats.
Conversation Group(const QString &id)
{
    Conversation c = ChatRecord(id);
    c.IsGroup = true;
    return c;
}

// Selects the chat, opens its menu and presses the settings row; the page has to be closed on
// entry. A failed ASSERT here returns from this helper alone, and the calling test runs on.
void OpenSettings(ChatOverlayView &v, const QString &id)
{
    // A chat already selected is not opened again, so a test can return to the page of the same
    // chat.
    if (v.f.Selected() != id)
        v.Open(id);
    // As the user does: the menu's row.
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    // The menu was opened by a direct call, not by a Click that settles by itself; the row has to
    // be visible before it can be pressed.
    v.Settle();
    v.Click(QStringLiteral("chatSettings"));
    ASSERT_TRUE(v.f.vm->IsChatSettingsOpen());
    EXPECT_FALSE(v.f.vm->IsChatMenuOpen());
    ASSERT_TRUE(v.Shown(QStringLiteral("chatSettingsPage")));
}

TEST(ChatSettingsView, AGroupAndTheNoteToSelfHideWhatDoesNotApply)
{
    // The third chat is built like the first but for its id and title, with no flag set on the
    // record as Group does.
    ChatOverlayView v({ChatRecord(QStringLiteral("a"), QStringLiteral("林晓")), Group(QStringLiteral("g")),
                       ChatRecord(QStringLiteral("aci-self"), QStringLiteral("备忘"))});
    const struct {
        const char *chat;
        bool nickname, safetyNumber, commonGroups;
    } cases[] = {
        {"a", true, true, true},
        {"g", false, false, false},
        {"aci-self", false, false, true},
    };
    // Each pass leaves the page through its back button, so the next OpenSettings starts from a
    // closed page.
    for (const auto &c : cases) {
        OpenSettings(v, QString::fromLatin1(c.chat));
        EXPECT_EQ(v.Shown(QStringLiteral("nicknameBlock")), c.nickname) << c.chat;
        EXPECT_EQ(v.Shown(QStringLiteral("safetyNumberBlock")), c.safetyNumber) << c.chat;
        for (const char *part : {"commonGroupsDivider", "noCommonGroups", "addToGroupBlock"})
            EXPECT_EQ(v.Shown(QString::fromLatin1(part)), c.commonGroups) << c.chat << " " << part;
        for (const char *always :
             {"expireLine", "chatColourLine", "mediaLine", "dangerDivider", "blockLine", "reportLine"})
            EXPECT_TRUE(v.Shown(QString::fromLatin1(always))) << c.chat << " " << always;
        // Only the group gets here. The hidden blocks must leave no gap: with the media line at y
        // 400 and 44 high, the separator has to sit at 456. Both y values are relative to the
        // parent, so the two widgets need the same one.
        if (!c.nickname && !c.safetyNumber && !c.commonGroups) {
            // From the media line straight to the separator above the block and report lines.
            const QWidget *media = v.Find(QStringLiteral("mediaLine"));
            EXPECT_EQ(v.Find(QStringLiteral("dangerDivider"))->y(), media->y() + media->height() + 12);
        }
        v.Click(QStringLiteral("chatSettingsBack"));
        EXPECT_FALSE(v.f.vm->IsChatSettingsOpen());
        EXPECT_FALSE(v.Shown(QStringLiteral("chatSettingsPage")));
    }
    OpenSettings(v, QStringLiteral("a"));
    EXPECT_EQ(v.TextOf(QStringLiteral("chatSettingsTitle")), QStringLiteral("林晓  ›"));
    EXPECT_EQ(v.TextOf(QStringLiteral("chatSettingsInitial")), v.f.vm->SelectedConversationInitial());
    // The comparison above would also hold for two empty strings; this rules that out.
    EXPECT_FALSE(v.TextOf(QStringLiteral("chatSettingsInitial")).isEmpty());
}

TEST(ChatSettingsView, ThePillShowsTheTimerAndAChoiceMovesTheCheckMark)
{
    Conversation timed = ChatRecord(QStringLiteral("w"));
    // 604800 seconds is 7 x 86400, the week the pill shows below.
    timed.ExpireTimerSeconds = 604800;
    ChatOverlayView v({ChatRecord(QStringLiteral("a")), timed});
    // Has to be in place before the choice is clicked. The arguments are the chat id and the
    // seconds: {"w", "86400"} sets chat w's record to 86400 and leaves chat a's alone.
    v.f.client->Answer(QStringLiteral("SetExpireTimerAsync"), [&v] {
        const QStringList args = v.f.client->LastArgs(QStringLiteral("SetExpireTimerAsync"));
        for (Conversation &c : v.f.chats)
            if (c.Id == args[0])
                c.ExpireTimerSeconds = args[1].toInt();
        return std::any();
    });
    OpenSettings(v, QStringLiteral("a"));
    EXPECT_EQ(v.TextOf(QStringLiteral("expirePillText")), QStringLiteral("关"));
    v.Click(QStringLiteral("chatSettingsBack"));
    OpenSettings(v, QStringLiteral("w"));
    EXPECT_EQ(v.TextOf(QStringLiteral("expirePillText")), QStringLiteral("1 周"));
    EXPECT_FALSE(v.Shown(QStringLiteral("expireChoices")));
    v.Click(QStringLiteral("expireLine"));
    ASSERT_TRUE(v.Shown(QStringLiteral("expireChoices")));
    EXPECT_EQ(v.TextOf(QStringLiteral("settingsExpire604800")), QStringLiteral("✓  1 周"));
    v.Click(QStringLiteral("settingsExpire86400"));
    EXPECT_EQ(v.f.client->LastArgs(QStringLiteral("SetExpireTimerAsync")), (QStringList{"w", "86400"}));
    EXPECT_EQ(v.TextOf(QStringLiteral("expirePillText")), QStringLiteral("1 天"));
    EXPECT_EQ(v.TextOf(QStringLiteral("settingsExpire86400")), QStringLiteral("✓  1 天"));
    // An unchosen label carries four spaces where the chosen one has the check mark and two
    // spaces.
    EXPECT_EQ(v.TextOf(QStringLiteral("settingsExpire604800")), QStringLiteral("    1 周"));
    // The page and its unfolded choices stay.
    EXPECT_TRUE(v.f.vm->IsChatSettingsOpen());
    EXPECT_TRUE(v.Shown(QStringLiteral("expireChoices")));
    // A press on the pill is one on its line.
    v.Click(QStringLiteral("expirePill"));
    EXPECT_FALSE(v.Shown(QStringLiteral("expireChoices")));
    v.Click(QStringLiteral("expirePill"));
    EXPECT_TRUE(v.Shown(QStringLiteral("expireChoices")));
}

TEST(ChatSettingsView, QuickActionsAndLinesReachTheirTargets)
{
    ChatOverlayView v({ChatRecord(QStringLiteral("a"), QStringLiteral("林晓"))});
    OpenSettings(v, QStringLiteral("a"));

    // The calls start in the open chat; the page stays.
    v.Click(QStringLiteral("videoCall"));
    v.Click(QStringLiteral("voiceCall"));
    // The whole list is compared, so the order counts and an extra call would fail too.
    EXPECT_EQ(v.f.vm->Seams,
              (QStringList{QStringLiteral("StartDirectCall(video)"), QStringLiteral("StartDirectCall(voice)")}));
    EXPECT_TRUE(v.f.vm->IsChatSettingsOpen());

    // Mute without end, then unmute; the button's label follows.
    v.f.client->Answer(QStringLiteral("SetConversationMutedUntilAsync"), [&v] {
        // Index 0 is chat a, the only one loaded. The value is in milliseconds and needs 64 bits;
        // 0 means not muted.
        v.f.chats[0].MutedUntilMs =
            v.f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync"))[1].toLongLong();
        return std::any();
    });
    // The label names what the next press does, not the present state.
    EXPECT_EQ(v.TextOf(QStringLiteral("muteAction")), QStringLiteral("静音"));
    v.Click(QStringLiteral("muteAction"));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已静音通知"));
    EXPECT_EQ(v.TextOf(QStringLiteral("muteAction")), QStringLiteral("取消静音"));
    v.Click(QStringLiteral("muteAction"));
    EXPECT_EQ(v.f.client->LastArgs(QStringLiteral("SetConversationMutedUntilAsync")), (QStringList{"a", "0"}));
    EXPECT_EQ(v.TextOf(QStringLiteral("muteAction")), QStringLiteral("静音"));

    // The two lines not wired yet change nothing but the status line.
    const int calls = v.f.client->Calls().size();
    const auto seams = v.f.vm->Seams;
    v.Click(QStringLiteral("chatColourLine"));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("聊天颜色尚未接上"));
    // The dot gives the same text as its line; without clearing, the next check would pass on the
    // old status.
    v.f.vm->setStatusText(QString());
    v.Click(QStringLiteral("chatColourDot"));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("聊天颜色尚未接上"));
    v.Click(QStringLiteral("reportLine"));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("举报尚未接上"));
    EXPECT_EQ(v.f.client->Calls().size(), calls);
    EXPECT_EQ(v.f.vm->Seams, seams);
    EXPECT_TRUE(v.f.vm->IsChatSettingsOpen());

    // The nickname editor unfolds and saves.
    EXPECT_FALSE(v.Shown(QStringLiteral("nicknameEditor")));
    v.Click(QStringLiteral("nicknameLine"));
    ASSERT_TRUE(v.Shown(QStringLiteral("nicknameEditor")));
    auto *box = v.Find<QLineEdit>(QStringLiteral("nicknameText"));
    // Emptied first, so that the saved name is the inserted text alone.
    box->clear();
    box->insert(QStringLiteral("小林"));
    v.Click(QStringLiteral("nicknameSave"));
    EXPECT_EQ(v.f.client->LastArgs(QStringLiteral("SetContactNicknameAsync")), (QStringList{"a", "小林"}));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已保存联系人备注"));

    // Each of these closes the page, then opens its target.
    const struct {
        const char *line;
        std::function<bool()> opened;
    } targets[] = {
        {"searchAction", [&v] { return v.f.vm->IsChatSearchOpen(); }},
        {"mediaLine", [&v] { return v.f.vm->Seams.endsWith(QStringLiteral("OpenMediaGallery")); }},
        {"safetyNumberLine", [&v] { return v.f.vm->Seams.endsWith(QStringLiteral("ShowSafetyNumber")); }},
        {"addToGroupLine", [&v] { return v.f.vm->IsNewChatOpen(); }},
    };
    // The page is still open on the first pass; each target then closes it, so later passes open
    // it again.
    for (const auto &t : targets) {
        if (!v.f.vm->IsChatSettingsOpen())
            OpenSettings(v, QStringLiteral("a"));
        // Shows that the click below opens the target. For the recorded calls the condition looks
        // at the last entry, since the list already holds the two calls from above.
        EXPECT_FALSE(t.opened()) << t.line;
        v.Click(QString::fromLatin1(t.line));
        EXPECT_TRUE(t.opened()) << t.line;
        EXPECT_FALSE(v.f.vm->IsChatSettingsOpen()) << t.line;
        // Matters after the search pass, whose panel would otherwise stay open during the next
        // ones.
        v.f.vm->CloseChatSearch();
    }
}

TEST(ChatSettingsView, ThePageInBothThemesKeepsItsWhiteFill)
{
    // Declared before the view, so it exists while the view is built and outlives it.
    LogLines log;
    Conversation chat = ChatRecord(QStringLiteral("a"), QStringLiteral("林晓"));
    chat.ExpireTimerSeconds = 604800;
    ChatOverlayView v({chat});
    // Tall enough for the whole page with the choices unfolded.
    v.view->resize(1100, 980);
    OpenSettings(v, QStringLiteral("a"));
    v.Click(QStringLiteral("expireLine"));
    const QWidget *scroll = v.Find(QStringLiteral("chatSettingsScroll"));
    EXPECT_TRUE(v.Shown(QStringLiteral("reportLine")));
    // Takes 44 as the line's height: its bottom edge has to lie within the scroll area, so the
    // screenshots show the whole page.
    EXPECT_LE(v.Find(QStringLiteral("reportLine"))->mapTo(scroll, QPoint(0, 0)).y() + 44, scroll->height());
    // The theme's colours are read through a static call, not from this view, so the value is kept
    // to prove the restore at the end.
    const QString before = Controls::Rendering::AppTheme::Window();
    for (const bool dark : {false, true}) {
        v.f.vm->setIsDarkTheme(dark);
        v.Settle();
        EXPECT_EQ(v.Find<Controls::Overlays::BorderBox>(QStringLiteral("chatSettingsPage"))->Background(),
                  QStringLiteral("#FFFFFF"));
        // The choices keep a dark text on the white page.
        const auto *label = v.Find(QStringLiteral("settingsExpire0"))
                                ->findChild<Controls::Overlays::TextBlock *>(QStringLiteral("label"));
        EXPECT_EQ(label->Foreground(), QStringLiteral("#1B1B1B")) << dark;
        QTest::qWait(50);
        Corvanti::Testing::saveShot(v.view.get(), dark ? QStringLiteral("chat-settings-dark")
                                                       : QStringLiteral("chat-settings-light"));
    }
    // The last pass leaves the dark theme on, which would otherwise carry over into later tests in
    // the same process.
    v.f.vm->setIsDarkTheme(false);
    EXPECT_EQ(Controls::Rendering::AppTheme::Window(), before);
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

} // namespace
} // namespace Quelvan::Testing
