// The chat menu in a shown window: its rows in order for a one-to-one chat and a group, the
// backdrop, the timer choices with their one check mark and the custom field, the mute durations
// with the unmute row and a failed mute, and its look in both themes.

#include "tests/client/ui/overlays/chat/ChatOverlayView.h"

#include "client/core/models/GroupModels.h"
#include "client/ui/rendering/AppTheme.h"
#include "common/Errors.h"

#include "tests/support/Screenshots.h"

#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>

namespace Quelvan::Testing {
namespace {

// The timer is in seconds, and 0 stands for off.
Conversation Timed(const QString &id, int seconds)
{
    Conversation c = ChatRecord(id);
    c.ExpireTimerSeconds = seconds;
    return c;
}

Conversation Group(const QString &id)
{
    Conversation c = ChatRecord(id);
    c.IsGroup = true;
    return c;
}

// The names under which the fake client records calls and looks up prepared answers and failures.
// They must match the client's method names exactly.
const QString Timers = QStringLiteral("SetExpireTimerAsync");
const QString Mutes = QStringLiteral("SetConversationMutedUntilAsync");

// Walks one view through a direct chat and then a group. The widget pointers taken for the first
// chat are read again for the second, so the view must keep its row widgets and only show, hide
// and move them.
TEST(ChatMenuView, RowsComeInOrderAndAGroupAddsLeaveBeforeDelete)
{
    ChatOverlayView v({ChatRecord(QStringLiteral("a")), Group(QStringLiteral("g"))});
    v.Open(QStringLiteral("a"));
    EXPECT_FALSE(v.Shown(QStringLiteral("chatMenu")));
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    ASSERT_TRUE(v.Shown(QStringLiteral("chatMenuCard")));
    // ShownRows lists what is visible from top to bottom, with a separator reported as a dash.
    // Comparing the whole list catches a missing, extra or misplaced row at once.
    const QStringList direct{QStringLiteral("限时消息"), QStringLiteral("静音通知"),   QStringLiteral("聊天设置"),
                             QStringLiteral("全部媒体"), QStringLiteral("—"),          QStringLiteral("选择消息"),
                             QStringLiteral("—"),        QStringLiteral("标记为未读"), QStringLiteral("置顶聊天"),
                             QStringLiteral("存档"),     QStringLiteral("屏蔽"),       QStringLiteral("删除")};
    EXPECT_EQ(v.ShownRows(QStringLiteral("chatMenuRows")), direct);
    // The rows close up where the group's row is absent.
    const QWidget *block = v.Find(QStringLiteral("block"));
    const QWidget *remove = v.Find(QStringLiteral("delete"));
    // The next row starts exactly where the one above ends, so the hidden leave row takes no space
    // and leaves no gap.
    EXPECT_EQ(remove->y(), block->y() + block->height());
    // Only the two sub-menu rows carry a chevron.
    for (const QString &row : {QStringLiteral("expire"), QStringLiteral("mute"), QStringLiteral("chatSettings"),
                               QStringLiteral("pin"), QStringLiteral("delete")})
        EXPECT_EQ(v.Find(row)->findChild<QWidget *>(QStringLiteral("chevron"))->isVisible(),
                  row == QLatin1String("expire") || row == QLatin1String("mute"))
            << row.toStdString();

    // A press on the dimmed area beside the card closes the menu.
    QWidget *window = v.view->window();
    const QWidget *card = v.Find(QStringLiteral("chatMenuCard"));
    // A point 40 pixels left of the card at half its height, mapped to the window. The click goes
    // to the window and Qt finds the widget under it, which proves that the dimmed layer really
    // covers that spot.
    const QPoint beside = card->mapTo(window, QPoint(-40, card->height() / 2));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, beside);
    v.Settle();
    EXPECT_FALSE(v.f.vm->IsChatMenuOpen());
    EXPECT_FALSE(v.Shown(QStringLiteral("chatMenu")));

    v.Open(QStringLiteral("g"));
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    QStringList group = direct;
    // The group's expected list is the direct one with the leave row put in front of delete, so
    // the other rows must be the same in both menus.
    group.insert(group.indexOf(QStringLiteral("删除")), QStringLiteral("退出群组"));
    EXPECT_EQ(v.ShownRows(QStringLiteral("chatMenuRows")), group);
    // The frame is measured, not the row in it: y() is relative to the parent, and the frame sits
    // beside the other rows while the inner row would report its place within the frame.
    const QWidget *leave = v.Find(QStringLiteral("leaveGroupFrame"));
    EXPECT_GT(leave->y(), block->y());
    EXPECT_LT(leave->y(), remove->y());

    // The row leaves the group: the menu closes and the own member is removed from it.
    Core::Models::GroupDetails details;
    details.ConversationId = QStringLiteral("g");
    Core::Models::GroupMemberInfo self;
    self.ServiceId = QStringLiteral("aci-self");
    self.IsSelf = true;
    details.Members = {self};
    // Leaving needs the member's own id, which comes from the group details. The answer must be in
    // place before the click; the member marked IsSelf is the one whose id is then passed on.
    v.f.client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), details);
    v.Click(QStringLiteral("leaveGroup"));
    EXPECT_FALSE(v.Shown(QStringLiteral("chatMenu")));
    EXPECT_EQ(v.f.client->LastArgs(QStringLiteral("RemoveGroupMemberAsync")), (QStringList{"g", "aci-self"}));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已退出群组"));
}

// Opens the menu once for each fixed choice and once for a value between them, and collects the
// rows with a check mark. An exact match is required: 604801 must not be rounded to the seven-day
// row.
TEST(ChatMenuView, TheTimerChoicesCheckExactlyTheChatsTimer)
{
    // In the order of the menu's rows, since the loop below pairs values[i] with rows[i]. A choice
    // added or moved in the menu must be changed here at the same place. 2419200 seconds are 28
    // days.
    const QList<int> values{0, 2419200, 604800, 86400, 28800, 3600, 300, 30};
    QList<Conversation> chats;
    for (int value : values)
        chats << Timed(QStringLiteral("t%1").arg(value), value);
    // Seven days and a second: none of the choices.
    chats << Timed(QStringLiteral("odd"), 604801);
    ChatOverlayView v(chats);
    QList<int> cases = values;
    cases << 604801;
    for (int value : cases) {
        const QString id = value == 604801 ? QStringLiteral("odd") : QStringLiteral("t%1").arg(value);
        v.Open(id);
        ASSERT_TRUE(v.f.vm->OpenChatMenu());
        v.Settle();
        // The choices are folded each time the menu opens, although the round before had them open
        // for another chat.
        EXPECT_FALSE(v.Shown(QStringLiteral("chatMenuExpireCard")));
        v.Click(QStringLiteral("expire"));
        ASSERT_TRUE(v.Shown(QStringLiteral("chatMenuExpireCard"))) << value;
        const QStringList rows = v.ShownRows(QStringLiteral("chatMenuExpireRows"));
        // Eight fixed choices and the custom row. This is an ASSERT because the loop below indexes
        // rows by position and a shorter list would be read past its end.
        ASSERT_EQ(rows.size(), 9) << rows.join(u'|').toStdString();
        EXPECT_EQ(rows.last(), QStringLiteral("自定义时间……"));
        QStringList checked;
        for (int i = 0; i < values.size(); ++i)
            if (rows[i].startsWith(QStringLiteral("✓  ")))
                checked << QString::number(values[i]);
        // Both a wrong mark and a second mark fail here, since the whole list is compared: for
        // 3600 it must be just "3600", for 604801 it must be empty.
        EXPECT_EQ(checked, value == 604801 ? QStringList() : QStringList{QString::number(value)})
            << value << ": " << rows.join(u'|').toStdString();
        // A press on the side card's own padding stays there: the menu keeps open.
        const QWidget *side = v.Find(QStringLiteral("chatMenuExpireCard"));
        QWidget *window = v.view->window();
        // Two pixels below the card's top edge lies its padding, not a row. If the card let this
        // press through, the backdrop under it would close the menu.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          side->mapTo(window, QPoint(side->width() / 2, 2)));
        v.Settle();
        EXPECT_TRUE(v.Shown(QStringLiteral("chatMenuExpireCard")));
        EXPECT_TRUE(v.f.vm->IsChatMenuOpen());
        // The same row again folds the choices.
        v.Click(QStringLiteral("expire"));
        EXPECT_FALSE(v.Shown(QStringLiteral("chatMenuExpireCard")));
        v.f.vm->CloseChatMenu();
    }
}

// The peer sets the timer while the chat is open here: the chat comes back as a new row, and the
// timer choices and the settings pill follow it as the header does.
TEST(ChatMenuView, ATimerThePeerSetComesWithTheNewRowIntoTheChoices)
{
    // The menu is opened and its choices shown once before the change, so that the labels already
    // hold the old timer and a view that doesn't refresh them is caught.
    ChatOverlayView v({Timed(QStringLiteral("a"), 0)});
    v.Open(QStringLiteral("a"));
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    v.Click(QStringLiteral("expire"));
    ASSERT_TRUE(v.Shown(QStringLiteral("chatMenuExpireCard")));
    EXPECT_EQ(v.ShownRows(QStringLiteral("chatMenuExpireRows")).first(), QStringLiteral("✓  关"));
    v.f.vm->CloseChatMenu();

    v.f.chats[0].ExpireTimerSeconds = 30;
    // The stored chat is changed first; then the refresh is awaited, the posted work run and the
    // view settled, in this order, so that the labels are read after the new row has arrived.
    Corvanti::Testing::waitFor(v.f.vm->RefreshConversationsAsync(QStringLiteral("a")));
    v.f.RunPosts();
    v.Settle();
    // Checks the view model before the view. If this holds and the rows below are wrong, the fault
    // lies in how the rows follow it.
    ASSERT_EQ(v.f.vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 30 秒"));
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    v.Click(QStringLiteral("expire"));
    const QStringList rows = v.ShownRows(QStringLiteral("chatMenuExpireRows"));
    ASSERT_EQ(rows.size(), 9) << rows.join(u'|').toStdString();
    // An unchecked choice starts with four spaces where the check mark would stand, so the texts
    // keep their indent.
    EXPECT_EQ(rows.first(), QStringLiteral("    关"));
    // Index 7 is the last of the eight fixed choices, just before the custom row.
    EXPECT_EQ(rows[7], QStringLiteral("✓  30 秒")) << rows.join(u'|').toStdString();
}

// Starts from a timer of one hour, so a refused entry can be told from one that switched the timer
// off, and then tries bad texts, a zero and a fixed choice in the same view.
TEST(ChatMenuView, TheCustomFieldRefusesAllButWholeSecondsAndZeroTurnsTheTimerOff)
{
    ChatOverlayView v({Timed(QStringLiteral("a"), 3600)});
    v.Open(QStringLiteral("a"));
    // Plays the server's part: it writes the requested seconds back into the stored chat, where
    // the next read finds them. Argument 0 is the chat id and argument 1 the seconds. Without this
    // the labels checked after the click would still show one hour.
    v.f.client->Answer(Timers, [&v] {
        v.f.chats[0].ExpireTimerSeconds = v.f.client->LastArgs(Timers)[1].toInt();
        return std::any();
    });
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    v.Click(QStringLiteral("expire"));
    EXPECT_FALSE(v.Shown(QStringLiteral("customExpireEntry")));
    v.Click(QStringLiteral("customExpire"));
    ASSERT_TRUE(v.Shown(QStringLiteral("customExpireEntry")));
    auto *box = v.Find<QLineEdit>(QStringLiteral("customExpireText"));
    ASSERT_NE(box, nullptr);
    // No number, a negative one and nothing at all. For the last, keyClicks types nothing and the
    // box stays as clear() left it.
    for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("-5"), QString()}) {
        box->clear();
        QTest::keyClicks(box, bad);
        // The field accepts any text and passes it on as typed; the refusal comes when the entry
        // is applied.
        EXPECT_EQ(v.f.vm->CustomExpireText(), bad);
        // Cleared before each click, otherwise the message left by the round before would satisfy
        // the check even if this entry gave none.
        v.f.vm->setStatusText(QString());
        v.Click(QStringLiteral("customExpireApply"));
        EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("请输入秒数")) << bad.toStdString();
        // Nothing changes, and everything stays open for another try.
        EXPECT_EQ(v.f.client->CallCount(Timers), 0);
        EXPECT_TRUE(v.Shown(QStringLiteral("chatMenuCard")));
        EXPECT_TRUE(v.Shown(QStringLiteral("chatMenuExpireCard")));
        EXPECT_TRUE(v.Shown(QStringLiteral("customExpireEntry")));
    }
    // 3600 seconds, the value the chat began with.
    EXPECT_EQ(v.f.vm->ChatSettingsExpireValue(), QStringLiteral("1 小时"));

    box->clear();
    // Zero passes where -5 failed: it is a valid entry and means off, so it is sent to the client
    // like any other number.
    QTest::keyClicks(box, QStringLiteral("0"));
    v.Click(QStringLiteral("customExpireApply"));
    EXPECT_EQ(v.f.client->LastArgs(Timers), (QStringList{"a", "0"}));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已关闭限时消息"));
    EXPECT_EQ(v.f.vm->ExpireOffMenuLabel(), QStringLiteral("✓  关"));
    // The whole menu closed, its side card and the field with it: the next menu opens bare.
    EXPECT_FALSE(v.Shown(QStringLiteral("chatMenu")));
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    EXPECT_TRUE(v.Shown(QStringLiteral("chatMenuCard")));
    EXPECT_FALSE(v.Shown(QStringLiteral("chatMenuExpireCard")));
    EXPECT_FALSE(v.Shown(QStringLiteral("customExpireEntry")));

    // A fixed choice closes it all the same.
    v.Click(QStringLiteral("expire"));
    // The custom field is left open on purpose while a fixed row is picked, to check that the
    // choice closes the field along with both cards.
    v.Click(QStringLiteral("customExpire"));
    // The fixed rows carry their seconds in their object names: 86400 is one day.
    v.Click(QStringLiteral("expire86400"));
    EXPECT_EQ(v.f.client->LastArgs(Timers), (QStringList{"a", "86400"}));
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已设置限时消息：1 天"));
    EXPECT_FALSE(v.f.vm->IsChatMenuOpen() || v.f.vm->IsExpireDurationMenuOpen() || v.f.vm->IsCustomExpireEntryOpen());
}

// Goes through the five durations on one chat. Each round leaves the chat muted, so the later
// rounds first use the unmute row and thereby test it too.
TEST(ChatMenuView, MuteChoicesStoreTheirEndFromTheClockAndUnmuteShowsOnlyWhileMuted)
{
    ChatOverlayView v({ChatRecord(QStringLiteral("a"))});
    v.Open(QStringLiteral("a"));
    // Stores the requested end time in the chat, as the timer answer does with its seconds. The
    // view model's muted state and the unmute row depend on this value after each click.
    v.f.client->Answer(Mutes, [&v] {
        v.f.chats[0].MutedUntilMs = v.f.client->LastArgs(Mutes)[1].toLongLong();
        return std::any();
    });
    const qint64 week = 7LL * 24 * 3'600'000;
    // Worked out with calendar years in UTC from the fixed test time, so the machine's own clock
    // and time zone don't change the expected value.
    const qint64 hundredYears =
        QDateTime::fromMSecsSinceEpoch(ManagementNow, Qt::UTC).addYears(100).toMSecsSinceEpoch();
    const struct {
        const char *row;
        qint64 until;
    } choices[] = {
        {"mute1h", ManagementNow + 3'600'000},
        {"mute8h", ManagementNow + 8 * 3'600'000},
        {"mute1d", ManagementNow + 24 * 3'600'000},
        {"mute1w", ManagementNow + week},
        {"muteForever", hundredYears},
    };
    for (const auto &c : choices) {
        // Unmuted first, through the row that shows only while the chat is muted.
        if (v.f.vm->IsSelectedConversationMuted()) {
            ASSERT_TRUE(v.f.vm->OpenChatMenu());
            v.Settle();
            v.Click(QStringLiteral("mute"));
            ASSERT_TRUE(v.Shown(QStringLiteral("unmuteFrame")));
            v.Click(QStringLiteral("unmute"));
            // Unmuting is the same client call with an end time of 0.
            EXPECT_EQ(v.f.client->LastArgs(Mutes), (QStringList{"a", "0"}));
            EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已取消静音"));
            EXPECT_FALSE(v.f.vm->IsSelectedConversationMuted());
        }
        ASSERT_TRUE(v.f.vm->OpenChatMenu());
        v.Settle();
        v.Click(QStringLiteral("mute"));
        ASSERT_TRUE(v.Shown(QStringLiteral("chatMenuMuteCard")));
        EXPECT_FALSE(v.Shown(QStringLiteral("unmuteFrame"))) << c.row;
        // Exactly the five durations: the chat is unmuted here, so the unmute row must not appear
        // in the list.
        EXPECT_EQ(v.ShownRows(QStringLiteral("chatMenuMuteRows")),
                  (QStringList{QStringLiteral("1 小时"), QStringLiteral("8 小时"), QStringLiteral("1 天"),
                               QStringLiteral("1 周"), QStringLiteral("始终")}));
        v.Click(QString::fromLatin1(c.row));
        EXPECT_EQ(v.f.client->LastArgs(Mutes), (QStringList{"a", QString::number(c.until)})) << c.row;
        EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("已静音通知"));
        // The whole menu closed with the choice.
        EXPECT_FALSE(v.Shown(QStringLiteral("chatMenu")));
        EXPECT_FALSE(v.f.vm->IsMuteDurationMenuOpen());
        EXPECT_TRUE(v.f.vm->IsSelectedConversationMuted());
    }
    // "始终" counts calendar years (leap days included), not a fixed number of days.
    EXPECT_NE(hundredYears, ManagementNow + 36500LL * 86'400'000);

    // Muted now: the row shows beside the durations.
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    v.Click(QStringLiteral("mute"));
    EXPECT_TRUE(v.Shown(QStringLiteral("unmuteFrame")));
    EXPECT_EQ(v.ShownRows(QStringLiteral("chatMenuMuteRows")).last(), QStringLiteral("取消静音"));
    v.f.vm->CloseChatMenu();

    // A failure names the innermost cause; the menu is closed already.
    v.f.client->Fail(Mutes, Corvanti::InvalidOperationException(QStringLiteral("database is locked")));
    ASSERT_TRUE(v.f.vm->OpenChatMenu());
    v.Settle();
    v.Click(QStringLiteral("mute"));
    v.Click(QStringLiteral("mute1w"));
    // The prefix tells what failed and the exception's own text follows it unchanged.
    EXPECT_EQ(v.f.vm->StatusText(), QStringLiteral("静音失败：database is locked"));
    EXPECT_FALSE(v.Shown(QStringLiteral("chatMenu")));
}

// Runs the same checks in light and dark on one view, so the second round also proves that widgets
// already built take on a theme change. The chat has a timer and a mute, which brings out a check
// mark and the unmute row for the screenshots.
TEST(ChatMenuView, TheMenuWithItsSideCardsInBothThemes)
{
    // Declared before the view so that it collects from the view's construction on and outlives
    // it.
    LogLines log;
    Conversation chat = Timed(QStringLiteral("a"), 604800);
    chat.Title = QStringLiteral("林晓");
    chat.MutedUntilMs = ManagementNow + 3'600'000;
    ChatOverlayView v({chat});
    v.Open(QStringLiteral("a"));
    // AppTheme is shared by the whole process. Its window colour is kept here to prove at the end
    // that the theme was put back for the tests that run after this one.
    const QString before = Controls::Rendering::AppTheme::Window();
    for (const bool dark : {false, true}) {
        v.f.vm->setIsDarkTheme(dark);
        ASSERT_TRUE(v.f.vm->OpenChatMenu());
        v.Settle();
        v.Click(QStringLiteral("expire"));
        v.Click(QStringLiteral("customExpire"));
        const auto *card = v.Find<Controls::Overlays::BorderBox>(QStringLiteral("chatMenuCard"));
        EXPECT_EQ(card->Background(), Controls::Rendering::AppTheme::Menu());
        // The cards' lines and the rows' texts follow the theme; a text paints inside its row button.
        for (const char *name : {"chatMenuCard", "chatMenuExpireCard", "chatMenuMuteCard"})
            EXPECT_EQ(v.Find<Controls::Overlays::BorderBox>(QString::fromLatin1(name))->BorderFill(),
                      Controls::Rendering::AppTheme::Border())
                << name << " " << dark;
        // The mute rows are checked too, although their card is still folded: they must have the
        // right colour before they are first shown.
        for (const char *rows : {"chatMenuRows", "chatMenuExpireRows", "chatMenuMuteRows"})
            for (const auto *label : v.Find(QString::fromLatin1(rows))
                                         ->findChildren<Controls::Overlays::TextBlock *>(QStringLiteral("label")))
                EXPECT_EQ(label->palette().color(label->foregroundRole()),
                          QColor(Controls::Rendering::AppTheme::Text()))
                    << rows << " " << label->text().toStdString() << " " << dark;
        // The custom number's field stands out from its card.
        const int field =
            qGray(QColor(v.Find<Controls::Overlays::TextBox>(QStringLiteral("customExpireText"))->Background()).rgb());
        const int around = qGray(
            QColor(v.Find<Controls::Overlays::BorderBox>(QStringLiteral("chatMenuExpireCard"))->Background()).rgb());
        // Compares grey values and takes the absolute difference, as the field may be lighter or
        // darker than its card depending on the theme. White on #F7F7F7 would be 255 against 247,
        // a gap of 8, and would fail.
        EXPECT_GE(std::abs(field - around), 12) << field << " on " << around << " " << dark;
        // The card shows every row without scrolling; it stays inside its limit.
        const QWidget *scroll = v.Find(QStringLiteral("chatMenuScroll"));
        // The two checks go together: at most 380 high, yet at least as high as the rows want to
        // be, so the full menu has to fit within the limit.
        EXPECT_LE(scroll->height(), 380);
        EXPECT_GE(scroll->height(), v.Find(QStringLiteral("chatMenuRows"))->sizeHint().height());
        // Gives the window time to paint before the picture is taken.
        QTest::qWait(50);
        Corvanti::Testing::saveShot(v.view.get(),
                                    dark ? QStringLiteral("chat-menu-dark") : QStringLiteral("chat-menu-light"));
        v.f.vm->CloseChatMenu();
        // Closing and reopening folds the expiry card and its custom field, so the low window is
        // tested with the main card alone.
        ASSERT_TRUE(v.f.vm->OpenChatMenu());
        v.Settle();
        // In a low window the card keeps inside it and its rows scroll.
        v.view->resize(1100, 300);
        v.Settle();
        const auto *scroller = v.Find<QScrollArea>(QStringLiteral("chatMenuScroll"));
        EXPECT_LE(card->geometry().bottom(), v.Find(QStringLiteral("chatMenu"))->height());
        // A scroll bar maximum above 0 means that the rows are taller than the visible part: the
        // card shrank and its content did not get squeezed.
        EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
        v.view->resize(1100, 720);
        v.Settle();
        // Back at full height the range must return to 0, so the card grows again and doesn't keep
        // the size it had in the low window.
        EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0);
        v.Click(QStringLiteral("mute"));
        QTest::qWait(50);
        Corvanti::Testing::saveShot(v.view.get(), dark ? QStringLiteral("chat-menu-mute-dark")
                                                       : QStringLiteral("chat-menu-mute-light"));
        v.f.vm->CloseChatMenu();
    }
    v.f.vm->setIsDarkTheme(false);
    EXPECT_EQ(Controls::Rendering::AppTheme::Window(), before);
    // The log must be empty after both themes, the resizing and the screenshots, so a warning at
    // any of these steps fails the test and is printed.
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

} // namespace
} // namespace Quelvan::Testing
