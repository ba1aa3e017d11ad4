// The phone settings page and its sub-pages over a real account workspace: the connection rows,
// deleting an account (asked first, the rows following the completed delete), the platforms, the
// translation page and the host's two slots.

#include "tests/client/ui/views/phone/PhoneFixture.h"

#include <QLabel>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::ContentButton;

struct SettingsFixture : WorkspaceFixture {
    RecordingBridge Bridge;
    CaptchaHost Host;
    AccountSession Primary;
    std::unique_ptr<RovoziAppMobileView> View;

    SettingsFixture()
    {
        Workspace->AttachWindows(&Bridge);
        Primary = Workspace->OpenPrimary();
        Primary.ViewModel->setIsRegistered(true);
        LoadOwnName(*Primary.ViewModel, *Instances->Clients.last(), QStringLiteral("Acct"));
        View = std::make_unique<RovoziAppMobileView>(Primary.ViewModel.get(), &Host);
        View->resize(400, 700);
        Primary.ViewModel->setSettingsOpen(true);
        drainUiLoop();
    }
    ~SettingsFixture()
    {
        View.reset();
        drainUiLoop();
    }
    MainViewModel &Vm() { return *Primary.ViewModel; }
    QStringList RowTexts() const
    {
        QStringList texts;
        for (auto *row : View->ConnectionRows()->findChildren<QWidget *>(QStringLiteral("ConnectionRow"),
                                                                          Qt::FindDirectChildrenOnly))
            if (!row->isHidden())
                texts << row->findChild<QLabel *>(QStringLiteral("ConnectionStatus"))->text();
        return texts;
    }
    QStringList RowNames() const
    {
        QStringList names;
        for (auto *row : View->ConnectionRows()->findChildren<QWidget *>(QStringLiteral("ConnectionRow"),
                                                                          Qt::FindDirectChildrenOnly))
            if (!row->isHidden())
                names << row->property("InstanceName").toString();
        return names;
    }
};

TEST(PhoneSettings, AConnectionRowReadsTitleStateAndUnread)
{
    SettingsFixture f;
    f.Workspace->Accounts()[0]->setIsOnline(false);
    qobject_cast<QAbstractButton *>(Named(f.View.get(), "ConnectionsAction"))->click();
    ASSERT_TRUE(Shown(f.View->ConnectionsPage()));
    EXPECT_EQ(f.RowTexts(), QStringList{QStringLiteral("Acct · 离线 · 0 未读")});
    // Rows are read when built: a later change shows at the next rebuild.
    f.Workspace->Accounts()[0]->setUnreadCount(120);
    f.Workspace->Accounts()[0]->setIsOnline(true);
    EXPECT_EQ(f.RowTexts(), QStringList{QStringLiteral("Acct · 离线 · 0 未读")});
    f.View->ShowConnectPlatform();
    f.View->CloseConnectPlatform();
    EXPECT_EQ(f.RowTexts(), QStringList{QStringLiteral("Acct · 已连接 · 120 未读")});
}

TEST(PhoneSettings, AnUnavailablePlatformIsOnlyReportedAsPlanned)
{
    SettingsFixture f;
    f.View->ShowConnections();
    qobject_cast<QAbstractButton *>(Named(f.View.get(), "ConnectPlatformAction"))->click();
    ASSERT_TRUE(Shown(f.View->PlatformPage()));
    ButtonWith(f.View.get(), "PlatformButton", "Platform", QStringLiteral("WhatsApp"))->click();
    EXPECT_EQ(f.Vm().StatusText(), QStringLiteral("WhatsApp 规划中"));
    EXPECT_TRUE(Shown(f.View->PlatformPage()));
    EXPECT_EQ(f.InstanceNames().size(), 1);
}

TEST(PhoneSettings, RovoziClosesTheConnectionsAndAddsOneAccount)
{
    SettingsFixture f;
    f.View->ShowConnections();
    f.View->ShowConnectPlatform();
    f.Bridge.Shown.clear();
    ButtonWith(f.View.get(), "PlatformButton", "Platform", QStringLiteral("Rovozi"))->click();
    EXPECT_FALSE(Shown(f.View->PlatformPage()));
    EXPECT_FALSE(Shown(f.View->ConnectionsPage()));
    EXPECT_TRUE(Shown(Named(f.View.get(), "WorkspaceBody")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Bridge.Shown.size() == 1; }, 5000));
    drainUiLoop();
    EXPECT_EQ(f.InstanceNames(), (QStringList{QStringLiteral("default"), QStringLiteral("account-2")}));
    EXPECT_EQ(f.Bridge.Shown.size(), 1) << "one account added and presented";
}

TEST(PhoneSettings, DeletingAnAccountAsksFirstAndTheRowsFollowTheCompletedDelete)
{
    SettingsFixture f;
    Corvanti::Testing::waitFor(f.Workspace->AddAccountAsync());
    const auto second = f.Workspace->FindSession(QStringLiteral("account-2"));
    ASSERT_TRUE(second);
    // Registered, so that closing it is a real shutdown that the test holds half-way.
    second->ViewModel->setIsRegistered(true);
    LoadOwnName(*second->ViewModel, *f.Instances->Clients.last(), QStringLiteral("Work"));
    f.View->ShowConnections();
    ASSERT_EQ(f.RowNames(), (QStringList{QStringLiteral("default"), QStringLiteral("account-2")}));
    auto deleteOf = [&](const QString &name) {
        for (auto *row : f.View->ConnectionRows()->findChildren<QWidget *>(QStringLiteral("ConnectionRow")))
            if (!row->isHidden() && row->property("InstanceName") == name)
                return row->findChild<QAbstractButton *>(QStringLiteral("ConnectionDelete"));
        return static_cast<QAbstractButton *>(nullptr);
    };

    ConfirmationAnswer answer;
    answer.Press("ConfirmCancel");
    deleteOf(QStringLiteral("account-2"))->click();
    EXPECT_TRUE(answer.Text.contains(QStringLiteral("Work"))) << answer.Text.toStdString();
    drainUiLoop();
    EXPECT_EQ(f.InstanceNames().size(), 2) << "cancelled: nothing deleted";

    FakeSidecarClient &client = *f.Instances->Clients[1];
    client.Hold(QStringLiteral("DisposeAsync"));
    answer.Press("ConfirmAccept");
    deleteOf(QStringLiteral("account-2"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Waiting(QStringLiteral("DisposeAsync")) == 1; }, 5000));
    drainUiLoop();
    EXPECT_EQ(f.RowNames(), (QStringList{QStringLiteral("default"), QStringLiteral("account-2")}))
        << "still listed while the delete runs";
    client.Release(QStringLiteral("DisposeAsync"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.InstanceNames().size() == 1; }, 5000));
    drainUiLoop();
    EXPECT_EQ(f.RowNames(), QStringList{QStringLiteral("default")});
}

TEST(PhoneSettings, SubPagesOpenAndCloseInTheirOrder)
{
    SettingsFixture f;
    QWidget *body = Named(f.View.get(), "WorkspaceBody");
    f.View->ShowTranslationPreferences();
    EXPECT_TRUE(Shown(f.View->TranslationPage()));
    EXPECT_FALSE(Shown(body));
    // Connections over the translation page hide it: closing them returns to the workspace.
    f.View->ShowConnections();
    EXPECT_FALSE(Shown(f.View->TranslationPage()));
    f.View->CloseConnections();
    EXPECT_TRUE(Shown(body));
    EXPECT_FALSE(Shown(f.View->TranslationPage()));
    // Closing settings always closes the translation page.
    f.View->ShowTranslationPreferences();
    f.Vm().setSettingsOpen(false);
    drainUiLoop();
    EXPECT_FALSE(Shown(f.View->TranslationPage()));
    EXPECT_TRUE(Shown(body));
}

TEST(PhoneSettings, TheHostsSlotsHoldOneElementEach)
{
    SettingsFixture f;
    QWidget first, second, bar;
    f.View->SetTranslationSettings(&first);
    f.View->SetTranslationSettings(&second);
    QWidget *host = f.View->TranslationSettingsHost();
    const auto children = host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children, QList<QWidget *>{&second});
    EXPECT_EQ(host->layout()->count(), 1);
    EXPECT_NE(first.parentWidget(), host);

    EXPECT_FALSE(Shown(f.View->OutgoingTranslationHostElement()));
    f.View->SetOutgoingTranslationBar(&bar);
    EXPECT_TRUE(Shown(f.View->OutgoingTranslationHostElement()));
    EXPECT_EQ(bar.parentWidget(), f.View->OutgoingTranslationHostElement());
    // Handed back before the view goes, as the host keeps them.
    first.setParent(nullptr);
    second.setParent(nullptr);
    bar.setParent(nullptr);
}

TEST(PhoneSettings, TheThemeAndNotificationActionsToggleTheirValues)
{
    SettingsFixture f;
    auto *theme = Named<ContentButton>(f.View.get(), "ThemeSwitch");
    const bool dark = f.Vm().IsDarkTheme();
    theme->click();
    EXPECT_EQ(f.Vm().IsDarkTheme(), !dark);
    EXPECT_EQ(theme->text(), f.Vm().DarkThemeMenuLabel());
    theme->click();
    EXPECT_EQ(f.Vm().IsDarkTheme(), dark);
    const bool notifications = f.Vm().NotificationsEnabled();
    qobject_cast<QAbstractButton *>(Named(f.View.get(), "NotificationsAction"))->click();
    EXPECT_EQ(f.Vm().NotificationsEnabled(), !notifications);
}

} // namespace
} // namespace Quelvan::Testing
