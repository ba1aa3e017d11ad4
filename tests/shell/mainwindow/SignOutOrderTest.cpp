// The sign-out as one ordered stop, through the main window's own close: the workspace loop stops, the
// accounts' own clients end and are waited for, the pages go, then the view models, and the window
// itself; the next sign-in waits until the last sign-out has ended.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/signin/MainWindowHost.h"
#include "shell/workspace/WorkspaceLoop.h"
#include "common/Tasks.h"

#include <QPointer>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::View::MainWindow;
using Corvanti::ViewModel::MainWindowVM;

namespace {

// What the sign-out did, in order.
struct Journal {
    QStringList events;
    bool release = false; // the clients may end
};

// A page whose own client ends only once the test lets it, and says when it goes.
class ClientPage : public BaseApp {
public:
    ClientPage(const QString &id, std::shared_ptr<Journal> journal) : BaseApp(id), m_journal(std::move(journal)) {}
    ~ClientPage() override { m_journal->events << QStringLiteral("page gone ") + ID(); }

    QCoro::Task<void> EndClientAsync() override
    {
        auto journal = m_journal;
        const QString id = ID();
        journal->events << QStringLiteral("client ending ") + id;
        while (!journal->release) {
            auto pause = delayAsync(std::chrono::milliseconds(10));
            co_await std::move(pause);
        }
        journal->events << QStringLiteral("client ended ") + id;
    }

private:
    std::shared_ptr<Journal> m_journal;
};

class SignOutOrder : public WorkspaceTest {};

} // namespace

TEST_F(SignOutOrder, TheClientsEndBeforeThePagesGoThenTheViewModelsAndTheNextSignInWaits)
{
    saveAccounts({{"acc-1", "WhatsApp", 0, nullptr}, {"acc-2", "Telegram", 1, nullptr}});
    auto journal = std::make_shared<Journal>();
    auto *vm = new MainWindowVM(chats, store);
    QObject::connect(vm, &QObject::destroyed, [journal] { journal->events << QStringLiteral("view model gone"); });
    QPointer<MainWindow> window = new MainWindow(vm, nullptr, [journal](ViewModel::enumAppType type, const QString &id) {
        auto page = std::make_unique<ClientPage>(id, journal);
        page->setAppType(type);
        page->setWebUrl(QStringLiteral("about:blank"));
        return std::unique_ptr<BaseApp>(std::move(page));
    });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    ASSERT_TRUE(waitUntil([&] { return window->Workspace()->BackgroundLoop()->IsStarted(); }));
    QPointer<View::WorkspaceLoop> loop = window->Workspace()->BackgroundLoop();
    bool closed = false;
    QObject::connect(window.data(), &MainWindow::Closed, [&] { closed = true; });

    window->close();
    // The sign-in window may show at once; the window stays while its clients end, but it is no
    // longer the program's main window.
    EXPECT_TRUE(closed);
    ASSERT_TRUE(window) << "the window went before its clients had ended";
    EXPECT_TRUE(window->property(MainWindow::SigningOutProperty).toBool());
    ASSERT_TRUE(loop) << "the workspace went before its clients had ended";
    EXPECT_TRUE(loop->IsStopped());
    // Both clients end at once; nothing else goes while they do, and a sign-in waits.
    ASSERT_TRUE(waitUntil([&] { return journal->events.size() == 2; }));
    EXPECT_EQ(journal->events.join(QStringLiteral(" | ")).toStdString(), "client ending acc-1 | client ending acc-2");
    EXPECT_TRUE(SignIn::MainWindowHost::SignOutRunning());
    bool signInWent = false;
    fireAndForget(
        [](bool *went) -> QCoro::Task<void> {
            auto waiting = SignIn::MainWindowHost::UntilSignedOut();
            co_await std::move(waiting);
            *went = true;
        }(&signInWent),
        QStringLiteral("the next sign-in"));
    QTest::qWait(300);
    EXPECT_FALSE(signInWent);
    ASSERT_TRUE(window);
    EXPECT_EQ(journal->events.size(), 2);

    journal->release = true;
    ASSERT_TRUE(waitUntil([&] { return !window; }));
    EXPECT_TRUE(waitUntil([&] { return signInWent; }));
    EXPECT_FALSE(SignIn::MainWindowHost::SignOutRunning());
    EXPECT_EQ(journal->events.join(QStringLiteral(" | ")).toStdString(),
              "client ending acc-1 | client ending acc-2 | client ended acc-1 | client ended acc-2 | "
              "page gone acc-1 | page gone acc-2 | view model gone");
    EXPECT_TRUE(!loop);
}
