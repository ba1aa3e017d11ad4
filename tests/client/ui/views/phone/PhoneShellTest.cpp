// The phone shell over a real account workspace: presenting accounts, the picker, pending
// notification chats, and an account superseded while it starts.

#include "tests/client/ui/views/phone/PhoneFixture.h"

#include "client/ui/views/phone/RovoziMobileShell.h"

namespace Quelvan::Testing {
namespace {

using Controls::RovoziMobileShell;

int pickerRows(RovoziMobileShell &shell)
{
    int shown = 0;
    for (auto *row : shell.Picker()->List()->findChildren<QWidget *>(QStringLiteral("MobileAccountListItem"),
                                                                       Qt::FindDirectChildrenOnly))
        shown += row->isHidden() ? 0 : 1;
    return shown;
}

struct ShellFixture : WorkspaceFixture {
    CaptchaHost Host;
    std::unique_ptr<RovoziMobileShell> Shell;
    explicit ShellFixture(std::function<void(FakeSidecarClient &)> prepare = {}) : WorkspaceFixture(std::move(prepare))
    {
        Shell = std::make_unique<RovoziMobileShell>(Workspace.get(), &Host);
        Shell->resize(400, 700);
    }
    ~ShellFixture()
    {
        Shell.reset();
        drainUiLoop();
    }
    // Every instance's facade answers at once; the test waits until the view model started.
    void WaitStarted(MainViewModel *vm)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->GetValue(QStringLiteral("StatusText")).toString() != "Disconnected"; },
                                    5000));
        drainUiLoop();
    }
};

TEST(PhoneShell, PresentingBeforeInitialisationDoesNothing)
{
    ShellFixture f;
    const AccountSession primary = f.Workspace->OpenPrimary();
    f.Shell->Present(primary.ViewModel.get());
    f.Shell->Activate(primary.ViewModel.get());
    EXPECT_EQ(f.Shell->ViewsCreated(), 0);
    EXPECT_EQ(f.Shell->CurrentView(), nullptr);
    EXPECT_FALSE(f.Shell->TryGoBack());
}

TEST(PhoneShell, TheFirstShowOpensThePrimaryAccountAndPresentingItAgainMakesNoSecondView)
{
    ShellFixture f;
    f.Shell->show();
    ASSERT_EQ(f.Shell->ViewsCreated(), 1);
    RovoziAppMobileView *view = f.Shell->CurrentView();
    ASSERT_NE(view, nullptr);
    MainViewModel *vm = f.Shell->CurrentViewModel();
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(view->ViewModel(), vm);
    f.WaitStarted(vm);

    f.Shell->Present(vm);
    f.Shell->Activate(vm);
    EXPECT_EQ(f.Shell->ViewsCreated(), 1);
    EXPECT_EQ(f.Shell->CurrentView(), view);
    // Closing through the bridge leaves the shown view in place.
    f.Shell->Close(vm);
    EXPECT_EQ(f.Shell->CurrentView(), view);
}

TEST(PhoneShell, ThePickerHidesTheViewAndItsBackReturnsToIt)
{
    ShellFixture f;
    f.Shell->show();
    RovoziAppMobileView *view = f.Shell->CurrentView();
    ASSERT_NE(view, nullptr);
    f.Shell->ShowAccountList();
    EXPECT_TRUE(Shown(f.Shell->Picker()));
    EXPECT_EQ(f.Shell->CurrentView(), nullptr);
    EXPECT_FALSE(f.Shell->TryGoBack());
    EXPECT_EQ(pickerRows(*f.Shell), 1);
    qobject_cast<QAbstractButton *>(Named(f.Shell->Picker(), "PickerBack"))->click();
    EXPECT_FALSE(Shown(f.Shell->Picker()));
    EXPECT_EQ(f.Shell->CurrentView(), view);
}

TEST(PhoneShell, AddingAnAccountInThePickerShowsTheNewAccount)
{
    ShellFixture f;
    f.Shell->show();
    MainViewModel *first = f.Shell->CurrentViewModel();
    f.Shell->ShowPicker();
    qobject_cast<QAbstractButton *>(Named(f.Shell->Picker(), "PickerAdd"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Shell->ViewsCreated() == 2; }, 5000));
    const auto added = f.Workspace->FindSession(QStringLiteral("account-2"));
    ASSERT_TRUE(added);
    EXPECT_EQ(f.Shell->CurrentViewModel(), added->ViewModel.get());
    EXPECT_NE(f.Shell->CurrentViewModel(), first);
    EXPECT_FALSE(Shown(f.Shell->Picker()));
    drainUiLoop();
    EXPECT_EQ(pickerRows(*f.Shell), 2);
}

TEST(PhoneShell, AFailedAddIsLoggedAndShownOnTheStatusLine)
{
    auto made = std::make_shared<int>(0);
    ShellFixture f([made](FakeSidecarClient &) {
        if (++*made == 2)
            throw Corvanti::InvalidOperationException(QStringLiteral("no room for another instance"));
    });
    LogLines log;
    f.Shell->show();
    MainViewModel *vm = f.Shell->CurrentViewModel();
    f.WaitStarted(vm);
    f.Shell->ShowPicker();
    qobject_cast<QAbstractButton *>(Named(f.Shell->Picker(), "PickerAdd"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->StatusText().contains(QStringLiteral("no room")); }, 5000));
    EXPECT_TRUE(vm->StatusText().startsWith(QStringLiteral("添加账号失败"))) << vm->StatusText().toStdString();
    EXPECT_TRUE(log.Lines.join(u'\n').contains(QStringLiteral("no room for another instance")));
    EXPECT_EQ(f.Shell->ViewsCreated(), 1);
}

TEST(PhoneShell, ABlankPendingChatIsLeftStoredAndOpensNothing)
{
    ShellFixture f;
    const AccountSession primary = f.Workspace->OpenPrimary();
    primary.ViewModel->PendingNotificationConversationId = QStringLiteral("  ");
    f.Shell->show();
    f.WaitStarted(primary.ViewModel.get());
    f.Shell->Present(primary.ViewModel.get());
    drainUiLoop(10);
    EXPECT_EQ(primary.ViewModel->PendingNotificationConversationId, std::optional<QString>(QStringLiteral("  ")));
    EXPECT_FALSE(primary.ViewModel->HasSelectedConversation());
}

TEST(PhoneShell, APendingChatIsKeptUntilItIsOpen)
{
    ShellFixture f;
    const AccountSession primary = f.Workspace->OpenPrimary();
    FakeSidecarClient &client = *f.Instances->Clients[0];
    primary.ViewModel->setIsRegistered(true);
    primary.ViewModel->PendingNotificationConversationId = QStringLiteral("chat-7");
    // Starting fails: the chat stays pending, and the failure shows.
    client.Fail(QStringLiteral("ConnectAsync"), Corvanti::InvalidOperationException(QStringLiteral("no service")));
    f.Shell->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return primary.ViewModel->StatusText().contains(QStringLiteral("no service")); }, 5000));
    drainUiLoop(10);
    EXPECT_EQ(primary.ViewModel->PendingNotificationConversationId, std::optional<QString>(QStringLiteral("chat-7")));
    // Shown again once the service answers, it is opened and then cleared.
    Core::Models::Conversation chat;
    chat.Id = QStringLiteral("chat-7");
    chat.ServiceId = QStringLiteral("peer-7");
    chat.Title = QStringLiteral("Seven");
    client.AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Core::Models::Conversation>{chat});
    f.Shell->Present(primary.ViewModel.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !primary.ViewModel->PendingNotificationConversationId; }, 5000));
    EXPECT_EQ(primary.ViewModel->SelectedConversationId(), std::optional<QString>(QStringLiteral("chat-7")));
}

TEST(PhoneShell, APendingChatOpensOnceTheAccountHasStarted)
{
    Core::Models::Conversation chat;
    chat.Id = QStringLiteral("chat-9");
    chat.ServiceId = QStringLiteral("peer-9");
    chat.Title = QStringLiteral("Nine");
    ShellFixture f([chat](FakeSidecarClient &client) {
        client.Status.IsRegistered = true;
        client.AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Core::Models::Conversation>{chat});
    });
    const AccountSession primary = f.Workspace->OpenPrimary();
    primary.ViewModel->PendingNotificationConversationId = QStringLiteral("CHAT-9");
    f.Shell->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !primary.ViewModel->PendingNotificationConversationId; }, 5000));
    drainUiLoop(10);
    QTest::qWait(50);
    EXPECT_EQ(primary.ViewModel->SelectedConversationId(), std::optional<QString>(QStringLiteral("chat-9")))
        << "the switch's hold does not close it again";
}

TEST(PhoneShell, AnAccountSupersededWhileItStartsTakesNeitherFocusNorHold)
{
    // Every instance's connect waits until the test lets it go.
    ShellFixture f([](FakeSidecarClient &client) { client.Hold(QStringLiteral("ConnectAsync")); });
    f.Shell->show();
    MainViewModel *first = f.Shell->CurrentViewModel();
    ASSERT_NE(first, nullptr);
    FakeSidecarClient &firstClient = *f.Instances->Clients[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstClient.Waiting(QStringLiteral("ConnectAsync")) == 1; }, 5000));

    Corvanti::Testing::waitFor(f.Workspace->AddAccountAsync());
    MainViewModel *second = f.Shell->CurrentViewModel();
    ASSERT_NE(second, first);
    drainUiLoop(10);
    const QString active = f.Workspace->CurrentInstanceName();
    ASSERT_EQ(active, QStringLiteral("account-2"));

    QStringList firstNotices;
    int rebuilt = 0;
    // The recorders end with the test, before the fixture shuts the sessions down.
    QObject recording;
    QObject::connect(first, &Corvanti::ObservableObject::PropertyChanged, &recording,
                     [&](const QString &name) { firstNotices << name; });
    QObject::connect(f.Workspace.get(), &AccountWorkspace::AccountsChanged, &recording, [&] { ++rebuilt; });
    firstClient.Release(QStringLiteral("ConnectAsync"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstNotices.contains(QStringLiteral("StatusText")); }, 5000));
    drainUiLoop(10);
    QTest::qWait(50);
    EXPECT_FALSE(firstNotices.contains(QStringLiteral("IsHoldingConversationList"))) << "no PrepareAccountSwitch";
    EXPECT_EQ(rebuilt, 0) << "no SyncLabel and no NotifyFocused";
    EXPECT_EQ(f.Workspace->CurrentInstanceName(), active);
    EXPECT_EQ(f.Shell->CurrentViewModel(), second);
    // The shown one starts and takes the focus.
    f.Instances->Clients[1]->Release(QStringLiteral("ConnectAsync"));
    f.WaitStarted(second);
    EXPECT_EQ(f.Workspace->CurrentInstanceName(), QStringLiteral("account-2"));
}

TEST(PhoneShell, AShellClosedWhileTheAccountStartsLeavesTheStartAlone)
{
    ShellFixture f([](FakeSidecarClient &client) { client.Hold(QStringLiteral("ConnectAsync")); });
    f.Shell->show();
    QPointer<MainViewModel> vm = f.Shell->CurrentViewModel();
    ASSERT_NE(vm, nullptr);
    vm->PendingNotificationConversationId = QStringLiteral("chat-1");
    FakeSidecarClient &client = *f.Instances->Clients[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Waiting(QStringLiteral("ConnectAsync")) == 1; }, 5000));
    QStringList notices;
    QObject recording;
    QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, &recording,
                     [&](const QString &name) { notices << name; });
    f.Shell.reset();
    client.Release(QStringLiteral("ConnectAsync"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.contains(QStringLiteral("StatusText")); }, 5000));
    drainUiLoop(10);
    EXPECT_FALSE(notices.contains(QStringLiteral("IsHoldingConversationList")));
    ASSERT_TRUE(vm);
    EXPECT_EQ(vm->PendingNotificationConversationId, std::optional<QString>(QStringLiteral("chat-1")));
}

TEST(PhoneShell, ConstructionNeedsAWorkspaceAndAHost)
{
    WorkspaceFixture f;
    CaptchaHost host;
    EXPECT_THROW(RovoziMobileShell(nullptr, &host), std::invalid_argument);
    EXPECT_THROW(RovoziMobileShell(f.Workspace.get(), nullptr), std::invalid_argument);
}

} // namespace
} // namespace Quelvan::Testing
