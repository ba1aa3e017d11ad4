// The account picker, the preferred-reaction editor and the disappearing-message timer picker in a
// shown account view over the real view model: what each shows, what its clicks set, and where the
// cards sit.

#include "tests/client/ui/overlays/choosers/ChooserViewFixture.h"

#include "client/core/messages/PreferredReactions.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"

#include "tests/support/Screenshots.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::ContentButton;

TEST(AccountPickerView, WithoutAWorkspaceItShowsTheHeadingAndTheAddButtonOnly)
{
    ChooserView s;
    QWidget *picker = s.Find(QStringLiteral("AccountPickerOverlay"));
    EXPECT_FALSE(ChooserView::Shown(picker));
    // The toggle does nothing without a workspace; the flag alone opens the card.
    s.vm->Command(QStringLiteral("ToggleAccountPickerCommand"))->Execute({});
    s.Settle();
    EXPECT_FALSE(s.vm->IsAccountPickerOpen());
    s.vm->setIsAccountPickerOpen(true);
    s.Settle();
    ASSERT_TRUE(ChooserView::Shown(picker));
    EXPECT_EQ(ChooserView::Texts(picker), (QStringList{QStringLiteral("账号"), QStringLiteral("添加账号")}));
    EXPECT_TRUE(s.All(QStringLiteral("AccountListItem"), picker).isEmpty());
    // A card of 280 x 320, 64 from the left and 48 from the top of the screen, with no backdrop.
    const QRect card = s.InView(picker);
    const QRect screen = s.InView(s.view->ChatScreen());
    EXPECT_EQ(card.size(), QSize(280, 320));
    EXPECT_EQ(card.topLeft() - screen.topLeft(), QPoint(64, 48));
    EXPECT_EQ(s.InView(s.Find(QStringLiteral("AccountPickerAdd"), picker)).width(), 280 - 2 * 12);
    Corvanti::Testing::saveShot(s.view.get(), QStringLiteral("account-picker-light"));

    // "添加账号" closes the card (adding needs the workspace, which is absent).
    s.Click(s.Find(QStringLiteral("AccountPickerAdd"), picker));
    EXPECT_TRUE(waitUntil([&] { return !s.vm->IsAccountPickerOpen(); }));
    s.Settle();
    EXPECT_FALSE(ChooserView::Shown(picker));
}

TEST(AccountPickerView, TheWorkspacesRowsFollowItsRebuilds)
{
    Corvanti::Testing::TempDataDir temp;
    Controls::ViewModels::AccountWorkspace workspace(
        std::make_shared<Core::RovoziServerOptions>(Core::RovoziServerOptions::FromEnvironment()));
    ASSERT_EQ(workspace.Accounts().size(), 1);
    ChooserView s;
    QWidget *picker = s.Find(QStringLiteral("AccountPickerOverlay"));
    s.vm->AttachAccountWorkspace(&workspace);
    s.vm->Command(QStringLiteral("ToggleAccountPickerCommand"))->Execute({});
    s.Settle();
    ASSERT_TRUE(ChooserView::Shown(picker));
    const auto rows = [&] {
        QStringList out;
        for (QWidget *row : s.All(QStringLiteral("AccountListItem"), picker))
            if (row->isVisible())
                out << textOf(s.Find(QStringLiteral("AccountTitle"), row));
        return out;
    };
    EXPECT_EQ(rows(), QStringList{workspace.Accounts().at(0)->Title()});
    // A rebuild of the workspace's rows builds the picker's rows anew; a row's title follows it.
    const QPointer<QWidget> before = s.All(QStringLiteral("AccountListItem"), picker).value(0);
    ASSERT_TRUE(before);
    workspace.RebuildSlots();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    s.Settle();
    EXPECT_TRUE(before.isNull());
    workspace.Accounts().at(0)->setTitle(QStringLiteral("工作号"));
    s.Settle();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("工作号")});
    // The toggle closes it again.
    s.vm->Command(QStringLiteral("ToggleAccountPickerCommand"))->Execute({});
    s.Settle();
    EXPECT_FALSE(ChooserView::Shown(picker));
}

// The editor's two rows under a plain parent, as the chats settings page places them.
struct ReactionEditor {
    ChooserView s;
    QWidget host;
    QWidget *slotRow = nullptr;
    QWidget *candidates = nullptr;
    ReactionEditor()
    {
        auto *layout = new Controls::Overlays::StackLayout(Qt::Vertical, &host);
        (void)layout;
        slotRow = s.view->BuildPreferredReactionSlots();
        candidates = s.view->BuildPreferredReactionCandidates();
        Controls::Overlays::OverlayShell::AddContent(&host, slotRow);
        Controls::Overlays::OverlayShell::AddContent(&host, candidates);
        host.resize(900, 200);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        s.Settle();
    }
    ContentButton *Slot(int i) const { return s.Find<ContentButton>(QStringLiteral("PreferredReactionSlot%1").arg(i), slotRow); }
    QList<ContentButton *> Candidates() const
    {
        return s.All<ContentButton>(QStringLiteral("PreferredReactionCandidate"), candidates);
    }
    void Click(QWidget *w) const
    {
        QTest::mouseClick(host.windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(&host, w->rect().center()));
        s.Settle();
    }
    QStringList SlotTexts() const
    {
        QStringList out;
        for (int i = 0; i < 6; ++i)
            out << Slot(i)->text();
        return out;
    }
};

TEST(PreferredReactionEditorView, CandidatesReplaceTheSlotBeingEditedTheFirstByDefault)
{
    ReactionEditor e;
    const auto defaults = Core::Util::PreferredReactions::Defaults();
    EXPECT_EQ(e.SlotTexts(), defaults);
    const QList<ContentButton *> candidates = e.Candidates();
    ASSERT_EQ(candidates.size(), 16);
    QStringList emoji;
    for (auto *c : candidates)
        emoji << c->text();
    EXPECT_EQ(emoji, (QStringList{QStringLiteral(u"\u2764\uFE0F"), QStringLiteral("👍"), QStringLiteral("👎"),
                                  QStringLiteral("😂"), QStringLiteral("😮"), QStringLiteral("😢"),
                                  QStringLiteral("🎉"), QStringLiteral("🔥"), QStringLiteral("💯"),
                                  QStringLiteral("🙏"), QStringLiteral("😍"), QStringLiteral("😭"),
                                  QStringLiteral("😡"), QStringLiteral("🤔"), QStringLiteral("👀"),
                                  QStringLiteral("✅")}));
    // One row that does not wrap: every candidate on the same line, 40 apart.
    for (int i = 1; i < candidates.size(); ++i) {
        EXPECT_EQ(candidates[i]->y(), candidates[0]->y());
        EXPECT_EQ(candidates[i]->x() - candidates[i - 1]->x(), 40);
    }

    // No slot clicked first: the first slot is replaced.
    e.Click(candidates[7]);
    EXPECT_EQ(e.s.vm->StatusText(), QStringLiteral("已更新常用反应"));
    EXPECT_EQ(e.s.vm->PreferredReaction0(), QStringLiteral("🔥"));
    EXPECT_EQ(e.Slot(0)->text(), QStringLiteral("🔥"));
    EXPECT_EQ(e.SlotTexts().mid(1), defaults.mid(1));

    // A clicked slot stays the one edited for each following candidate.
    e.Click(e.Slot(3));
    EXPECT_EQ(e.s.vm->StatusText(), QStringLiteral("点下面的表情，替换第 4 个常用反应"));
    e.Click(candidates[8]);
    e.Click(candidates[14]);
    EXPECT_EQ(e.SlotTexts(), (QStringList{QStringLiteral("🔥"), defaults[1], defaults[2], QStringLiteral("👀"),
                                          defaults[4], defaults[5]}));
    EXPECT_EQ(e.s.vm->StatusText(), QStringLiteral("已更新常用反应"));
}

// The six rows of the open timer picker: label and the seconds each passes.
QList<std::pair<QString, QString>> timerRows(const ChooserView &s, QWidget *picker)
{
    QList<std::pair<QString, QString>> out;
    for (QWidget *row : s.All(QStringLiteral("ExpireChoice"), picker)) {
        QStringList texts = ChooserView::Texts(row);
        texts.removeAll(QStringLiteral("⏱"));
        out.append({texts.join(u'|'), row->property("Seconds").toString()});
    }
    return out;
}

QWidget *timerRow(const ChooserView &s, QWidget *picker, const QString &seconds)
{
    for (QWidget *row : s.All(QStringLiteral("ExpireChoice"), picker))
        if (row->property("Seconds").toString() == seconds)
            return row;
    ADD_FAILURE() << "no timer row " << seconds.toStdString();
    return nullptr;
}

TEST(ExpirePickerView, SixChoicesSetTheChatsTimerOrTheDefaultOfNewChats)
{
    ChooserView s;
    QWidget *picker = s.Find(QStringLiteral("ExpirePickerOverlay"));
    EXPECT_FALSE(ChooserView::Shown(picker));
    s.vm->setIsExpirePickerOpen(true);
    s.Settle();
    ASSERT_TRUE(ChooserView::Shown(picker));
    Corvanti::Testing::saveShot(s.view.get(), QStringLiteral("expire-picker-light"));
    EXPECT_EQ(timerRows(s, picker), (QList<std::pair<QString, QString>>{{QStringLiteral("关闭"), QStringLiteral("0")},
                                                                          {QStringLiteral("30 秒"), QStringLiteral("30")},
                                                                          {QStringLiteral("5 分钟"), QStringLiteral("300")},
                                                                          {QStringLiteral("1 小时"), QStringLiteral("3600")},
                                                                          {QStringLiteral("1 天"), QStringLiteral("86400")},
                                                                          {QStringLiteral("1 周"), QStringLiteral("604800")}}));
    // The card hangs 8 below the top and 12 from the right of the chat's body, 260 wide.
    const auto frames = picker->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(frames.size(), 2);
    const QRect card = s.InView(frames[1]);
    const QRect body = s.InView(s.Find(QStringLiteral("ChatBody")));
    EXPECT_EQ(card.width(), 260);
    EXPECT_EQ(card.top() - body.top(), 8);
    EXPECT_EQ(body.right() - card.right(), 12);

    // "关闭" sends "0" for the selected chat.
    const QString chat = s.SelectedId();
    s.Click(timerRow(s, picker, QStringLiteral("0")));
    ASSERT_TRUE(s.WaitStatus(QStringLiteral("已关闭限时消息"))) << s.vm->StatusText().toStdString();
    EXPECT_EQ(s.f.Client->LastArgs(QStringLiteral("SetExpireTimerAsync")), (QStringList{chat, QStringLiteral("0")}));
    EXPECT_FALSE(s.vm->IsExpirePickerOpen());
    EXPECT_FALSE(ChooserView::Shown(picker));

    // A press beside the card closes it and sets nothing.
    s.vm->setIsExpirePickerOpen(true);
    s.Settle();
    s.Click(frames[0], Qt::LeftButton, QPoint(20, frames[0]->height() - 20));
    EXPECT_FALSE(s.vm->IsExpirePickerOpen());
    EXPECT_EQ(s.f.Client->CallCount(QStringLiteral("SetExpireTimerAsync")), 1);

    // Opened for the default of new chats from the settings page, which hides the chats tab: the
    // picker shows over the page, and a choice sets only that default.
    s.vm->setSettingsOpen(true);
    s.Settle();
    ASSERT_TRUE(s.vm->IsShowingSettings());
    QWidget *overSettings = s.Find(QStringLiteral("ExpirePickerOverSettings"));
    EXPECT_FALSE(ChooserView::Shown(overSettings));
    const struct {
        QString seconds;
        int stored;
        QString status;
    } defaults[] = {
        {QStringLiteral("604800"), 604800, QStringLiteral("新聊天默认限时：1 周")},
        {QStringLiteral("0"), 0, QStringLiteral("新聊天默认不限时")},
    };
    for (const auto &d : defaults) {
        s.vm->Command(QStringLiteral("OpenDefaultExpirePickerCommand"))->Execute({});
        s.Settle();
        EXPECT_FALSE(ChooserView::Shown(picker));
        ASSERT_TRUE(ChooserView::Shown(overSettings));
        EXPECT_EQ(s.All(QStringLiteral("ExpireChoice"), overSettings).size(), 6);
        s.Click(timerRow(s, overSettings, d.seconds));
        ASSERT_TRUE(s.WaitStatus(d.status)) << s.vm->StatusText().toStdString();
        EXPECT_EQ(s.vm->DefaultExpireTimerSeconds(), d.stored);
        EXPECT_FALSE(ChooserView::Shown(overSettings));
    }
    EXPECT_EQ(s.f.Client->CallCount(QStringLiteral("SetExpireTimerAsync")), 1);
    s.vm->setSettingsOpen(false);

    // The card keeps its light colours in the dark theme.
    s.vm->setIsDarkTheme(true);
    s.vm->setIsExpirePickerOpen(true);
    s.Settle();
    EXPECT_EQ(frames[1]->Background(), QStringLiteral("#F7F7F7"));
    EXPECT_EQ(frames[1]->BorderFill(), QStringLiteral("#E5E5E5"));
    // Its labels stay dark on it, as they paint inside their row buttons.
    for (QWidget *row : s.All(QStringLiteral("ExpireChoice"), picker)) {
        const auto *label = row->findChild<Controls::Overlays::TextBlock *>(QStringLiteral("label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(QStringLiteral("#1B1B1B")))
            << label->text().toStdString();
    }
    Corvanti::Testing::saveShot(s.view.get(), QStringLiteral("expire-picker-dark"));
}

} // namespace
} // namespace Quelvan::Testing
