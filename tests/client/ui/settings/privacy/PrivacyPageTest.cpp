// The privacy page over the real view model on the fake facade: the blocked list's note, filter and
// rows (username line, copy, unblock), the switches it binds both ways, the timer pill, and the
// page in the light and the dark theme.

#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/settings/PrivacyBlockedList.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "common/Errors.h"

#include "tests/client/ui/rendering/ControlShade.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Quelvan::Testing {
namespace {

using Controls::Settings::BlockedListBox;
using Controls::Settings::BlockedListItem;
using Controls::ViewModels::SettingsSection;
namespace O = Controls::Overlays;

// An upper limit in milliseconds for QTest::qWaitFor, which returns as soon as its condition
// holds, so the full 30 seconds are spent only when a test is about to fail.
constexpr int Long = 30000;

// The view model with the copies it was asked for kept (the shared clipboard is left alone).
class CopyKeepingViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;
    // Kept in call order. The tests compare the whole list, so a text copied twice fails as surely
    // as one never copied.
    QStringList Copied;
    void CopyTextToClipboard(const QString &text) override
    {
        Copied << text;
        // The base method is not called, so the status text is set here.
        setStatusText(QStringLiteral("已复制"));
    }
};

// The one id fills both Id and ServiceId. Leaving the username out gives a row without a username
// line.
Core::Models::Conversation chat(const QString &id, const QString &title, bool blocked,
                                std::optional<QString> username = std::nullopt)
{
    Core::Models::Conversation c;
    c.Id = id;
    c.ServiceId = id;
    c.Title = title;
    c.IsBlocked = blocked;
    c.Username = std::move(username);
    return c;
}

// The three ids differ in their last digit only. Rows and recorded facade calls are told apart by
// them, not by title.
const QString AnnId = QStringLiteral("00000000-0000-4000-8000-000000000001");
const QString BoId = QStringLiteral("00000000-0000-4000-8000-000000000002");
const QString CyId = QStringLiteral("00000000-0000-4000-8000-000000000003");

// Declaration order matters: the view holds raw pointers to the view model and the host, so both
// stand before it and outlive it. Window comes after the view and is destroyed first, while what
// its controls are bound to still exists. Page is a plain pointer and is not deleted here.
struct PrivacyPage {
    std::shared_ptr<FakeSidecarClient> Client = std::make_shared<FakeSidecarClient>();
    std::unique_ptr<CopyKeepingViewModel> ViewModel = std::make_unique<CopyKeepingViewModel>(Client);
    RecordingHost Host;
    std::unique_ptr<RovoziAppView> View;
    QWidget Window;
    QWidget *Page = nullptr;

    PrivacyPage()
    {
        // Set before the view is built, so that the view starts out on a registered account.
        ViewModel->setIsRegistered(true);
        View = std::make_unique<RovoziAppView>(ViewModel.get(), &Host);
        auto *column = O::StackPanel(Qt::Vertical, &Window);
        column->setObjectName(QStringLiteral("Column"));
        Page = View->BuildPrivacySettingsPage();
        O::OverlayShell::AddContent(column, Page);
        auto *fill = new QVBoxLayout(&Window);
        // With 20 at each side, a window 600 wide leaves the column 560; there is no margin at the
        // top.
        fill->setContentsMargins(20, 0, 20, 20);
        fill->addWidget(column);
        Window.resize(600, 1110);
        // The window stands for the account's view, which makes its controls follow the theme.
        Controls::Rendering::ThemedControls::Watch(&Window);
        // The page shows only while its section is the selected one, so without this the
        // visibility checks in the tests would fail.
        ViewModel->SelectSettingsSection(SettingsSection::Privacy);
        Window.show();
        drainUiLoop();
    }

    // Replaces the facade's whole conversation list. The answer has to be set before the refresh
    // that asks for it, and the loop is drained afterwards so that the rows exist when the caller
    // counts them. Chats that are not blocked may be passed too; the view model leaves them out.
    void List(const QList<Core::Models::Conversation> &chats)
    {
        Client->AnswerValue(QStringLiteral("ListConversationsAsync"), chats);
        Corvanti::Testing::waitFor(ViewModel->RefreshBlockedConversationsAsync());
        drainUiLoop();
    }

    template <typename W = QWidget>
    W *Find(const QString &name) const
    {
        // Gives null when no descendant has that object name or when it is of another type than W.
        return Page->findChild<W *>(name);
    }
    BlockedListBox *Blocked() const { return Page->findChild<BlockedListBox *>(); }
    // False both for a hidden control and for a name not found. Since isVisible() also depends on
    // the parents, a control on a page that is itself hidden counts as not shown.
    bool Shown(const QString &name) const
    {
        auto *w = Find(name);
        return w && w->isVisible();
    }
    // Switches are found by their exact label, so changing a label on the page means changing it
    // in the tests as well. Null when none matches.
    QCheckBox *Check(const QString &label) const
    {
        for (auto *box : Page->findChildren<QCheckBox *>())
            if (box->text() == label)
                return box;
        return nullptr;
    }
    void Settle()
    {
        // Saving goes on after a setter returns; waiting for the count of pending saves to reach
        // zero lets a test read what the facade received. A timeout is recorded as a failure but
        // does not stop the test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ViewModel->PendingPersists() == 0; }, Long));
        drainUiLoop();
    }
};

QPoint centre(QWidget *w)
{
    return w->rect().center();
}

TEST(PrivacyPage, NothingBlockedShowsOnlyTheNote)
{
    PrivacyPage p;
    // One chat that is not blocked, rather than no chats at all: the note must depend on the
    // blocked ones, not on an empty answer.
    p.List({chat(AnnId, QStringLiteral("Ann"), false)});
    ASSERT_TRUE(p.Page->isVisible());
    EXPECT_TRUE(p.Shown(QStringLiteral("BlockedEmptyNote")));
    EXPECT_EQ(p.Find<QLabel>(QStringLiteral("BlockedEmptyNote"))->text(), QStringLiteral("无用户或群组"));
    EXPECT_FALSE(p.Shown(QStringLiteral("BlockedListBlock")));
    EXPECT_FALSE(p.Shown(QStringLiteral("BlockedFilterBox")));
    EXPECT_FALSE(p.Blocked()->isVisible());
    EXPECT_EQ(p.Blocked()->count(), 0);

    // The page follows its section.
    p.ViewModel->SelectSettingsSection(SettingsSection::General);
    drainUiLoop();
    EXPECT_FALSE(p.Page->isVisible());
}

TEST(PrivacyPage, TheFilterKeepsItsBoxAndAnEmptyListAndASectionChangeClearsIt)
{
    PrivacyPage p;
    // Three chats of which two are blocked, so a list that forgot to leave out Cy would count 3.
    p.List({chat(AnnId, QStringLiteral("Ann Lee"), true, QStringLiteral("ann.01")),
            chat(BoId, QStringLiteral("Bo"), true), chat(CyId, QStringLiteral("Cy"), false)});
    EXPECT_FALSE(p.Shown(QStringLiteral("BlockedEmptyNote")));
    ASSERT_TRUE(p.Shown(QStringLiteral("BlockedListBlock")));
    ASSERT_EQ(p.Blocked()->count(), 2) << "only the blocked chats";

    // Typed into the box, the filter reaches the view model and the list follows it.
    auto *filter = p.Find<QLineEdit>(QStringLiteral("BlockedFilterBox"));
    ASSERT_TRUE(filter && filter->isVisible());
    filter->setFocus();
    // Real key events rather than setText() on the box, so the path from typing to the view model
    // is what gets tested.
    QTest::keyClicks(filter, QStringLiteral("zzz"));
    drainUiLoop();
    EXPECT_EQ(p.ViewModel->BlockedFilter(), QStringLiteral("zzz"));
    EXPECT_EQ(p.Blocked()->count(), 0);
    EXPECT_TRUE(filter->isVisible()) << "a filter matching nothing keeps its box";
    EXPECT_TRUE(p.Blocked()->isVisible()) << "and the empty list";
    EXPECT_FALSE(p.Shown(QStringLiteral("BlockedEmptyNote"))) << "the note counts every blocked chat";

    // Key clicks add to the text already there: without the clear the filter would become "zzzann"
    // and match nothing.
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("ann"));
    drainUiLoop();
    ASSERT_EQ(p.Blocked()->count(), 1);
    EXPECT_EQ(p.Blocked()->Item(0)->Row()->Id(), AnnId);

    // Another section clears the filter; back on the page the box is empty and every row is listed.
    p.ViewModel->SelectSettingsSection(SettingsSection::Chats);
    // The loop is not drained between the two selections, so the filter must be cleared by the
    // change of section itself, however briefly the page is left. The same box is read again
    // below.
    p.ViewModel->SelectSettingsSection(SettingsSection::Privacy);
    drainUiLoop();
    EXPECT_EQ(p.ViewModel->BlockedFilter(), QString());
    EXPECT_EQ(filter->text(), QString());
    EXPECT_EQ(p.Blocked()->count(), 2);
}

TEST(PrivacyPage, ARowShowsItsUsernameLineCopiesItAndUnblocks)
{
    PrivacyPage p;
    p.List({chat(AnnId, QStringLiteral("Ann Lee"), true, QStringLiteral("ann.01")),
            chat(BoId, QStringLiteral("Bo"), true)});
    // Rows stand in the order the facade listed the chats, Ann at 0 and Bo at 1.
    BlockedListItem *ann = p.Blocked()->Item(0);
    BlockedListItem *bo = p.Blocked()->Item(1);
    ASSERT_TRUE(ann && bo);

    // With a username line the title moves up to make room for it; without one it sits lower.
    EXPECT_EQ(ann->TitleText()->text(), QStringLiteral("Ann Lee"));
    // Margins are left, top, right, bottom. The 110 on the right covers the button's width of 88
    // and its 12 from the edge, with 10 to spare.
    EXPECT_EQ(O::PlacementOf(ann->TitleText()).Margin, QMarginsF(12, 10, 110, 0));
    EXPECT_TRUE(ann->UsernameText()->isVisible());
    EXPECT_EQ(ann->UsernameText()->text(), ann->Row()->UsernameLineText());
    // Without this the comparison above would also pass with both texts empty.
    EXPECT_FALSE(ann->UsernameText()->text().isEmpty());
    EXPECT_EQ(O::PlacementOf(bo->TitleText()).Margin, QMarginsF(12, 18, 110, 0));
    EXPECT_FALSE(bo->UsernameText()->isVisible());

    // The button stands at the right edge, 12 from it.
    auto *unblock = ann->UnblockButton();
    EXPECT_EQ(unblock->text(), QStringLiteral("取消屏蔽"));
    EXPECT_EQ(unblock->size(), QSize(88, 32));
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1.
    // In a row 500 wide the button would cover 400 to 487, and 500 - 487 - 1 = 12.
    EXPECT_EQ(ann->width() - unblock->geometry().right() - 1, 12);
    EXPECT_EQ(unblock->geometry().top(), 2 + 12);

    // A right press on the username line copies nothing, a left press copies it; the row itself
    // does nothing when clicked.
    QTest::mouseClick(ann->UsernameText(), Qt::RightButton, {}, centre(ann->UsernameText()));
    EXPECT_TRUE(p.ViewModel->Copied.isEmpty());
    // At 4 from the top the point lies above the title, whose margin is 10, so the press is on the
    // bare row.
    QTest::mouseClick(ann, Qt::LeftButton, {}, QPoint(ann->width() / 2, 4));
    EXPECT_TRUE(p.ViewModel->Copied.isEmpty());
    QTest::mouseClick(ann->UsernameText(), Qt::LeftButton, {}, centre(ann->UsernameText()));
    EXPECT_EQ(p.ViewModel->Copied, QStringList{ann->Row()->UsernameLineText()});

    // The pointer over a row gives it the theme's hover fill.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the row, which handles it before sendEvent returns; the result does not
    // depend on where the real pointer is.
    QCoreApplication::sendEvent(bo, &enter);
    EXPECT_EQ(bo->CurrentBackground(), Controls::Rendering::AppTheme::RowHover());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bo, &leave);
    EXPECT_EQ(bo->CurrentBackground(), QStringLiteral("Transparent"));

    // Unblocking: the facade is asked, the lists are reloaded and the status names the chat.
    p.Client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Core::Models::Conversation>{chat(AnnId, QStringLiteral("Ann Lee"), false),
                                                            chat(BoId, QStringLiteral("Bo"), true)});
    QTest::mouseClick(unblock, Qt::LeftButton);
    // The unblocking finishes after the click has returned, so the status is waited for; on a
    // timeout the message prints what it was instead.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return p.ViewModel->StatusText() == QStringLiteral("已取消屏蔽 Ann Lee"); }, Long))
        << p.ViewModel->StatusText().toStdString();
    // The fake keeps arguments as strings, so the flag is compared as "false".
    EXPECT_EQ(p.Client->LastArgs(QStringLiteral("SetConversationBlockedAsync")),
              QStringList({AnnId, QStringLiteral("false")}));
    drainUiLoop();
    // Rows are fetched afresh from here on; the pointers taken before the reload are not used
    // again.
    ASSERT_EQ(p.Blocked()->count(), 1);
    EXPECT_EQ(p.Blocked()->Item(0)->Row()->Id(), BoId);

    // A failed unblock says why.
    p.Client->Fail(QStringLiteral("SetConversationBlockedAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("网络不可用")));
    QTest::mouseClick(p.Blocked()->Item(0)->UnblockButton(), Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return p.ViewModel->StatusText() == QStringLiteral("取消屏蔽失败：网络不可用"); }, Long))
        << p.ViewModel->StatusText().toStdString();
}

TEST(PrivacyPage, TheSwitchesAndTheTimerPillDriveTheViewModel)
{
    PrivacyPage p;
    // Value is a function and not a stored bool because it is read before and after the click and
    // has to give the current state each time.
    struct Case {
        QString Label;
        std::function<bool()> Value;
    };
    auto &vm = *p.ViewModel;
    const QList<Case> cases = {
        {QStringLiteral("聊天对象能看到我的手机号"), [&] { return vm.OwnSharePhoneNumber(); }},
        {QStringLiteral("别人能用我的手机号找到我"), [&] { return vm.OwnDiscoverableByPhoneNumber(); }},
        {QStringLiteral("已读回执"), [&] { return vm.ReadReceiptsEnabled(); }},
        {QStringLiteral("“正在输入”提示"), [&] { return vm.TypingIndicatorsEnabled(); }},
        {QStringLiteral("屏幕安全"), [&] { return vm.ScreenSecurityEnabled(); }},
        {QStringLiteral("关闭动态"), [&] { return vm.StoriesDisabled(); }},
        {QStringLiteral("发送动态已读回执"), [&] { return vm.StoryViewReceiptsEnabled(); }},
        {QStringLiteral("显示密送标记"), [&] { return vm.SealedSenderIndicatorsEnabled(); }},
    };
    for (const Case &c : cases) {
        QCheckBox *box = p.Check(c.Label);
        ASSERT_TRUE(box) << c.Label.toStdString();
        // The box and the view model must agree before the click, otherwise a flipped value would
        // not show that the two are bound.
        ASSERT_EQ(box->isChecked(), c.Value()) << c.Label.toStdString();
        const bool before = c.Value();
        // Pressed 8 from the left edge, on the indicator, since a box may be stretched far wider
        // than its label.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        // Checked before Settle(), so the view model must change within the click and not once the
        // save is done.
        EXPECT_EQ(c.Value(), !before) << c.Label.toStdString();
        p.Settle();
    }
    // The receipts went to the facade's settings; the phone-number switches wait for the profile's save.
    ASSERT_FALSE(p.Client->SavedSettings.isEmpty());
    EXPECT_EQ(p.Client->Settings.ReadReceiptsEnabled, vm.ReadReceiptsEnabled());
    EXPECT_EQ(p.Client->Settings.SealedSenderIndicatorsEnabled, vm.SealedSenderIndicatorsEnabled());
    // Both phone-number switches were flipped in the loop above, yet no profile update may have
    // been sent.
    EXPECT_EQ(p.Client->CallCount(QStringLiteral("UpdateOwnProfileAsync")), 0);

    // A value the view model changes is shown at once.
    vm.setTypingIndicatorsEnabled(!vm.TypingIndicatorsEnabled());
    // Nothing is drained in between: the box has to follow within the setter call. The same holds
    // for the pill's text below.
    EXPECT_EQ(p.Check(QStringLiteral("“正在输入”提示"))->isChecked(), vm.TypingIndicatorsEnabled());

    auto *pill = p.Find<O::ContentButton>(QStringLiteral("DefaultExpireTimerPill"));
    ASSERT_TRUE(pill);
    // The timer starts at 0, so the pill shows its prefix with the text for 0 seconds.
    EXPECT_EQ(pill->text(), QStringLiteral("新聊天默认限时 · ") + MainViewModel::FormatExpireTimer(0));
    vm.setDefaultExpireTimerSeconds(3600);
    EXPECT_EQ(pill->text(), vm.DefaultExpireTimerLabel());
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_TRUE(vm.IsExpirePickerOpen());
    EXPECT_TRUE(vm.IsDefaultExpirePicker());
}

TEST(PrivacyPageLook, ThePageInBothThemes)
{
    using Controls::Rendering::AppTheme;
    // Declared ahead of the loop, so the check at the end covers building, switching and tearing
    // down both pages.
    LogLines log;
    // The text colour before any change, compared at the end to show that the shared theme was put
    // back.
    const QString light = AppTheme::Text();
    for (const bool dark : {false, true}) {
        // Built in the theme in force, as a window opened in it is.
        AppTheme::SetIsDark(dark);
        PrivacyPage p;
        // AppTheme is static and the view model has a flag of its own; both are set so that they
        // agree.
        p.ViewModel->setIsDarkTheme(dark);
        p.List({chat(AnnId, QStringLiteral("Ann Lee"), true, QStringLiteral("ann.01")),
                chat(BoId, QStringLiteral("Bo"), true), chat(CyId, QStringLiteral("设计组"), true)});
        p.Settle();
        QPalette fill = p.Window.palette();
        // The bare window would keep the default background; filled with the theme's surface
        // colour, it makes the picture show the page as it looks in that theme.
        fill.setColor(QPalette::Window, QColor(AppTheme::Surface()));
        p.Window.setPalette(fill);
        p.Window.setAutoFillBackground(true);
        drainUiLoop();
        for (const QString &text : {QStringLiteral("手机号码"), QStringLiteral("已屏蔽"), QStringLiteral("Ann Lee"),
                                    QStringLiteral("消息传输"), QStringLiteral("限时消息"), QStringLiteral("应用程序"),
                                    QStringLiteral("动态"), QStringLiteral("高级"), QStringLiteral("显示密送标记")})
            EXPECT_TRUE(shownWith(p.Page, text)) << text.toStdString() << " / " << dark;
        ASSERT_EQ(p.Blocked()->count(), 3);
        int unchecked = 0;
        for (QCheckBox *box : p.Page->findChildren<QCheckBox *>())
            if (box->isVisible() && !box->isChecked()) {
                ++unchecked;
                const int grey = IndicatorGrey(box);
                // A grey from 91 to 179 fails in either theme, so an indicator left in a middling
                // shade is caught as well as one from the wrong theme.
                EXPECT_TRUE(dark ? grey <= 90 : grey >= 180) << box->text().toStdString() << " " << grey;
            }
        // Guards against the loop passing because it found no unchecked box to measure.
        EXPECT_GT(unchecked, 0);
        // A copy of the colour the rows were built with, needed after the theme is switched below.
        const QString built = AppTheme::Text();
        EXPECT_EQ(p.Blocked()->Item(0)->TitleText()->Foreground(), built);
        // Gives outstanding paints time to finish before the picture is taken.
        QTest::qWait(50);
        Corvanti::Testing::saveShot(&p.Window,
                                    dark ? QStringLiteral("privacy-page-dark") : QStringLiteral("privacy-page-light"));

        // A switch afterwards gives the rows the other theme's text colour.
        p.ViewModel->setIsDarkTheme(!dark);
        p.Settle();
        ASSERT_EQ(p.Blocked()->count(), 3);
        EXPECT_EQ(p.Blocked()->Item(0)->TitleText()->Foreground(), AppTheme::Text());
        // Needed beside the check above, which would also pass if neither the theme nor the row
        // had changed.
        EXPECT_NE(p.Blocked()->Item(0)->TitleText()->Foreground(), built);
        // Back to light and settled before the page goes, so that no save is still pending when
        // the view model is destroyed.
        p.ViewModel->setIsDarkTheme(false);
        p.Settle();
    }
    AppTheme::SetIsDark(false);
    EXPECT_EQ(AppTheme::Text(), light);
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join(u'\n').toStdString();
}

} // namespace
} // namespace Quelvan::Testing
