// The chat screen's navigation rail and its badge, the account rail and its entries, and the
// questions asked before an account is deleted or the device relinked.

#include "tests/client/ui/views/FakeInstances.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "client/ui/views/AccountRows.h"

#include "tests/support/TempDataDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace Quelvan::Testing {
namespace {

using Controls::AccountRailItem;
using Controls::AccountRailView;
using Controls::ViewModels::AccountSlotViewModel;
using Controls::ViewModels::AccountWorkspace;

// The navigation button host of an icon, and its badge text.
QWidget *navHost(RovoziAppView &view, const QString &icon)
{
    for (QWidget *host : view.findChildren<QWidget *>(QStringLiteral("NavButtonHost")))
        for (QWidget *button : host->findChildren<QWidget *>(QStringLiteral("NavButton")))
            if (button->property("NavIcon").toString() == icon)
                return host;
    return nullptr;
}

TEST(RovoziAppViewShell, TheChatsBadgeShowsTheCountUpToNinetyNine)
{
    ViewFixture f;
    f.ViewModel->setIsRegistered(true);
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.resize(1100, 720);
    view.show();
    drainUiLoop();
    QWidget *host = navHost(view, QStringLiteral("💬"));
    ASSERT_NE(host, nullptr);
    auto *badge = host->findChild<QWidget *>(QStringLiteral("NavBadge"));
    auto *text = host->findChild<QLabel *>(QStringLiteral("NavBadgeText"));
    ASSERT_NE(badge, nullptr);
    ASSERT_NE(text, nullptr);
    const struct {
        int Count;
        bool Shown;
        const char *Text;
    } cases[] = {{0, false, "0"}, {7, true, "7"}, {100, true, "99+"}, {99, true, "99"}, {0, false, "0"}};
    for (const auto &c : cases) {
        f.ViewModel->setUnreadBadgeCount(c.Count);
        EXPECT_EQ(badge->isVisible(), c.Shown) << c.Count;
        EXPECT_EQ(text->text(), QString::fromUtf8(c.Text)) << c.Count;
    }
    // The stories button has no badge at all.
    EXPECT_EQ(navHost(view, QStringLiteral("◫"))->findChild<QWidget *>(QStringLiteral("NavBadge")), nullptr);
}

TEST(RovoziAppViewShell, TheAccountButtonAndTheRailFollowTheViewModel)
{
    ViewFixture f;
    f.ViewModel->setIsRegistered(true);
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.show();
    drainUiLoop();
    QWidget *account = navHost(view, QStringLiteral("👤"));
    ASSERT_NE(account, nullptr);
    EXPECT_FALSE(account->isVisible());
    view.TryShowMultiAccountButton();
    EXPECT_TRUE(account->isVisible());
    auto *rail = view.findChild<QWidget *>(QStringLiteral("NavRail"));
    f.ViewModel->ToggleNavRail();
    EXPECT_FALSE(rail->isVisible());
    f.ViewModel->ToggleNavRail();
    EXPECT_TRUE(rail->isVisible());
    // Without a workspace the account rail stays collapsed, whatever the picker does.
    auto *accountRail = view.findChild<QWidget *>(QStringLiteral("AccountRail"));
    ASSERT_NE(accountRail, nullptr);
    f.ViewModel->setIsAccountPickerOpen(true);
    f.ViewModel->ToggleAccountRail();
    drainUiLoop();
    EXPECT_FALSE(accountRail->isVisible());
}

struct RailRow {
    QStringList Runs;
    Corvanti::RelayCommand Switch{[this](const QVariant &p) { Runs << "switch:" + p.toString(); }};
    Corvanti::RelayCommand Delete{[this](const QVariant &p) { Runs << "delete:" + p.toString(); }};
    AccountSlotViewModel Row{QStringLiteral("acct-2"), false, &Switch, &Delete};
};

TEST(RovoziAppViewShell, TheCurrentAccountsAvatarSwitchesNothingAndAnotherOneSwitches)
{
    RailRow r;
    r.Row.setTitle(QStringLiteral("Work"));
    r.Row.setIsCurrent(true);
    Controls::Rendering::ZoomMetrics zoom;
    std::unique_ptr<QWidget> item(AccountRailItem::Build(&r.Row, {}, zoom));
    auto *avatar = item->findChild<QAbstractButton *>(QStringLiteral("AccountAvatar"));
    ASSERT_NE(avatar, nullptr);
    avatar->click();
    EXPECT_TRUE(r.Runs.isEmpty());
    r.Row.setIsCurrent(false);
    avatar->click();
    EXPECT_EQ(r.Runs, QStringList{"switch:acct-2"});
    EXPECT_EQ(item->findChild<QLabel *>(QStringLiteral("AccountInitial"))->text(), QStringLiteral("W"));
}

// Answers the next modal question with a key or a button, keeping its text.
struct Answer {
    QString Text;
    void By(std::function<void(QMessageBox *)> act)
    {
        QTimer::singleShot(0, [this, act] { poll(act, 200); });
    }

private:
    void poll(std::function<void(QMessageBox *)> act, int left)
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            Text = box->text();
            act(box);
        } else if (left > 0) {
            QTimer::singleShot(25, [this, act, left] { poll(act, left - 1); });
        }
    }
};

TEST(RovoziAppViewShell, DeletingAnAccountAsksFirstNamingItAndCancelIsTheDefault)
{
    ViewFixture f;
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.show();
    RailRow r;
    r.Row.setTitle(QStringLiteral("工作号"));
    Answer answer;
    answer.By([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_FALSE(view.ConfirmAndDeleteAccount(&r.Row));
    EXPECT_TRUE(answer.Text.contains(QStringLiteral("工作号"))) << answer.Text.toStdString();
    EXPECT_TRUE(r.Runs.isEmpty());

    answer.By([](QMessageBox *box) { box->findChild<QAbstractButton *>(QStringLiteral("ConfirmAccept"))->click(); });
    EXPECT_TRUE(view.ConfirmAndDeleteAccount(&r.Row));
    EXPECT_EQ(r.Runs, QStringList{"delete:acct-2"});
}

TEST(RovoziAppViewShell, AViewDeletedWhileItAsksDeletesNothing)
{
    ViewFixture f;
    auto *view = new RovoziAppView(f.ViewModel.get(), &f.Host);
    QPointer<RovoziAppView> alive(view);
    view->show();
    RailRow r;
    r.Row.setTitle(QStringLiteral("工作号"));
    Answer answer;
    // The host lets the view go while the question is open.
    answer.By([view](QMessageBox *) { delete view; });
    EXPECT_FALSE(view->ConfirmAndDeleteAccount(&r.Row));
    EXPECT_FALSE(alive);
    EXPECT_TRUE(r.Runs.isEmpty());
}

TEST(RovoziAppViewShell, TheRailsCrossGoesThroughTheQuestion)
{
    RailRow r;
    Controls::Rendering::ZoomMetrics zoom;
    QList<AccountSlotViewModel *> asked;
    std::unique_ptr<QWidget> item(
        AccountRailItem::Build(&r.Row, [&](AccountSlotViewModel *row) { asked << row; }, zoom));
    item->findChild<QAbstractButton *>(QStringLiteral("AccountClose"))->click();
    EXPECT_EQ(asked, QList<AccountSlotViewModel *>{&r.Row});
    EXPECT_TRUE(r.Runs.isEmpty()); // deleting is the question's to do
}

TEST(RovoziAppViewShell, SwitchingFromARailEntryRebuildsTheRailAfterTheClick)
{
    InstallFakeInstances();
    Corvanti::Testing::TempDataDir temp;
    WriteCredentials(temp.rovoziDir(), {QString(), QStringLiteral("account-2")});
    auto options = std::make_shared<Core::RovoziServerOptions>();
    options->DataDirectory = temp.rovoziDir();
    AccountWorkspace workspace(options);
    ASSERT_EQ(workspace.Accounts().size(), 2);
    Controls::Rendering::ZoomMetrics zoom;
    QWidget window;
    window.resize(200, 400);
    auto *rail = new AccountRailView(&workspace, {}, zoom, &window);
    workspace.SetAccountRailOpen(true);
    window.show();
    drainUiLoop();
    const auto entryOf = [&](const QString &name) -> QWidget * {
        for (QWidget *entry : rail->List()->findChildren<QWidget *>(QStringLiteral("AccountRailItem")))
            if (!entry->isHidden() && entry->property("InstanceName").toString() == name)
                return entry;
        return nullptr;
    };
    const auto markerOf = [&](const QString &name) {
        QWidget *entry = entryOf(name);
        auto *marker =
            entry ? entry->findChild<Controls::Overlays::BorderBox *>(QStringLiteral("CurrentMarker")) : nullptr;
        return marker ? marker->Background() : QStringLiteral("no entry");
    };
    ASSERT_EQ(markerOf(QStringLiteral("default")), QStringLiteral("#2C6BED"));
    ASSERT_EQ(markerOf(QStringLiteral("account-2")), QStringLiteral("Transparent"));

    // The switch runs inside the avatar's click and rebuilds the rail there; the pressed entry
    // must outlive its own click handlers.
    const QPointer<QWidget> pressed = entryOf(QStringLiteral("account-2"));
    auto *avatar = pressed->findChild<QAbstractButton *>(QStringLiteral("AccountAvatar"));
    ASSERT_NE(avatar, nullptr);
    bool aliveAfterTheHandler = false;
    QObject::connect(avatar, &QAbstractButton::clicked, rail, [&] { aliveAfterTheHandler = !pressed.isNull(); });
    QTest::mouseClick(avatar, Qt::LeftButton);
    EXPECT_TRUE(aliveAfterTheHandler);
    EXPECT_EQ(workspace.CurrentInstanceName(), QStringLiteral("account-2"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pressed.isNull());
    drainUiLoop();
    // The rail shows the new state: the marker moved to the account switched to.
    EXPECT_EQ(rail->List()->findChildren<QWidget *>(QStringLiteral("AccountRailItem")).size(), 2);
    EXPECT_EQ(markerOf(QStringLiteral("account-2")), QStringLiteral("#2C6BED"));
    EXPECT_EQ(markerOf(QStringLiteral("default")), QStringLiteral("Transparent"));
    Corvanti::Testing::waitFor(workspace.DisposeAsync());
    drainUiLoop();
}

TEST(RovoziAppViewShell, RelinkingAsksFirstThatThePhoneMustScanAgain)
{
    ViewFixture f;
    f.ViewModel->setIsRegistered(true);
    RovoziAppView view(f.ViewModel.get(), &f.Host);
    view.show();
    f.Client->ClearCalls();
    Answer answer;
    answer.By([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_FALSE(view.ConfirmAndRelinkDevice());
    EXPECT_TRUE(answer.Text.contains(QStringLiteral("手机需要重新扫码"))) << answer.Text.toStdString();
    drainUiLoop();
    EXPECT_EQ(f.Client->CallCount(QStringLiteral("UnlinkLocalDeviceAsync")), 0);
    EXPECT_TRUE(f.ViewModel->IsRegistered());

    answer.By([](QMessageBox *box) { box->findChild<QAbstractButton *>(QStringLiteral("ConfirmAccept"))->click(); });
    EXPECT_TRUE(view.ConfirmAndRelinkDevice());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ViewModel->IsRegistered(); }, 5000));
    EXPECT_EQ(f.Client->CallCount(QStringLiteral("UnlinkLocalDeviceAsync")), 1);
}

} // namespace
} // namespace Quelvan::Testing
