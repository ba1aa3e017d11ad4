#include "client/core/config/QuelvanApp.h"
#include "common/Errors.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/FakeSidecarClient.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Quelvan::Core;
using namespace Quelvan::Core::Abstractions;
using Corvanti::Testing::TempDataDir;

namespace {

// Records what was built and disposed, in order.
struct Journal {
    QStringList events;
    bool clientThrows = false;
    bool messagesThrow = false;
};

struct FakeCredentials : ICredentialStore {
    explicit FakeCredentials(const QString &dir) { QDir().mkpath(dir); }
};

struct FakeMessages : IMessageStore {
    explicit FakeMessages(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
    QCoro::Task<void> DisposeAsync() override
    {
        if (disposed++ == 0)
            journal->events << "messages";
        if (journal->messagesThrow)
            throw std::runtime_error("store failed");
        co_return;
    }
    std::shared_ptr<Journal> journal;
    int disposed = 0;
};

struct FakeRest : IRovoziRestClient {
    FakeRest(std::shared_ptr<Journal> j, const RovoziServerOptions &o) : journal(std::move(j)), base(o.ApiBaseUri()) {}
    QCoro::Task<void> DisposeAsync() override
    {
        if (disposed++ == 0)
            journal->events << "rest";
        co_return;
    }
    std::shared_ptr<Journal> journal;
    QUrl base;
    int disposed = 0;
};

struct FakeClient : Quelvan::Testing::FakeSidecarClient {
    explicit FakeClient(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
    QCoro::Task<void> DisposeAsync() override
    {
        journal->events << "client";
        if (journal->clientThrows)
            throw std::runtime_error("facade failed");
        co_return;
    }
    std::shared_ptr<Journal> journal;
};

std::shared_ptr<Journal> installFakes()
{
    auto journal = std::make_shared<Journal>();
    QuelvanApp::Components c;
    c.Credentials = [journal](const QuelvanApp::OptionsPtr &o) {
        journal->events << "build credentials";
        return std::make_shared<FakeCredentials>(o->DataDirectory);
    };
    c.Messages = [journal](const QuelvanApp::OptionsPtr &) {
        journal->events << "build messages";
        return std::make_shared<FakeMessages>(journal);
    };
    c.Rest = [journal](const QuelvanApp::OptionsPtr &o) {
        journal->events << "build rest";
        return std::make_shared<FakeRest>(journal, *o);
    };
    c.Client = [journal](const QuelvanApp::OptionsPtr &, const QuelvanApp::CredentialsPtr &,
                         const QuelvanApp::MessagesPtr &, const QuelvanApp::RestPtr &) {
        journal->events << "build client";
        return std::make_shared<FakeClient>(journal);
    };
    QuelvanApp::UseComponents(c);
    return journal;
}

RovoziServerOptions rootOptions(const TempDataDir &temp)
{
    auto o = RovoziServerOptions::FromEnvironment(FixedEnvironment({{"ROVOZI_DATA_DIR", temp.file("root")}}));
    o.SfuUrl = QString("https://my-sfu.example");
    o.ResourcesUrl = QString("https://my-resources.example");
    o.Proxy = SystemProxyConfig{"http", "caller-set", 1};
    return o;
}

} // namespace

TEST(InstanceNames, ValidAndInvalidNames)
{
    for (const QString name : {"COM0", "LPT0", "CONSOLE", "COM10", "account-2", "x", "a.b", "Ünïcode"}) {
        QString normalized;
        EXPECT_TRUE(QuelvanApp::TryNormalizeInstanceName(name, normalized)) << name.toStdString();
        EXPECT_EQ(normalized, name);
    }
    EXPECT_EQ(QuelvanApp::NormalizeInstanceName(" x "), "x");

    const QStringList invalid{"",           " ",   ".",   "..",      "a/b",  "a\\b",     "C:x",
                              "a?b",        "a.",  "con", "Nul.txt", "COM1", "lpt9.log", "PRN",
                              "aux.tar.gz", "a*b", "a<b", "a\tb",    "/abs", "a|b",      "a\"b"};
    for (const QString &name : invalid) {
        QString normalized = "untouched";
        EXPECT_FALSE(QuelvanApp::TryNormalizeInstanceName(name, normalized)) << name.toStdString();
        EXPECT_EQ(normalized, "");
        try {
            QuelvanApp::NormalizeInstanceName(name);
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const Corvanti::ArgumentNullException &) {
            ADD_FAILURE() << "null error for " << name.toStdString();
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), "Instance name must be a single valid directory name.");
            EXPECT_EQ(e.paramName(), "instanceName");
        }
    }
    EXPECT_THROW(QuelvanApp::NormalizeInstanceName(QString()), Corvanti::ArgumentNullException);
}

TEST(QuelvanAppTest, OneLiveInstancePerFolder)
{
    TempDataDir temp;
    auto journal = installFakes();
    const auto root = rootOptions(temp);

    auto first = QuelvanApp::CreateIsolated(" Foo ", root);
    EXPECT_EQ(first->Options()->DataDirectory, temp.file("root") + "/instances/Foo");
    EXPECT_TRUE(QDir(temp.file("root/instances/Foo")).exists());
    EXPECT_EQ(journal->events, (QStringList{"build credentials", "build messages", "build rest", "build client"}));

    journal->events.clear();
    try {
        QuelvanApp::CreateIsolated("FOO", root);
        FAIL() << "a second instance on the folder was built";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_STREQ(e.what(), "A Quelvan instance using 'FOO' is already active in this process.");
    }
    EXPECT_TRUE(journal->events.isEmpty());

    Corvanti::Testing::waitFor(first->DisposeAsync());
    auto second = QuelvanApp::CreateIsolated("FOO", root);
    EXPECT_TRUE(QuelvanApp::IsFolderActive(temp.file("root/instances/foo")));
    Corvanti::Testing::waitFor(second->DisposeAsync());
    EXPECT_FALSE(QuelvanApp::IsFolderActive(temp.file("root/instances/foo")));
}

TEST(QuelvanAppTest, IsolatedOptionsAreACopy)
{
    TempDataDir temp;
    installFakes();
    const auto root = rootOptions(temp);
    auto app = QuelvanApp::CreateIsolated("Foo", root);
    const auto &o = *app->Options();
    EXPECT_EQ(o.DataDirectory, temp.file("root") + "/instances/Foo");
    EXPECT_EQ(o.SfuUrl, std::nullopt);
    EXPECT_EQ(o.ResourcesUrl, std::nullopt);
    EXPECT_EQ(o.Proxy, SystemProxyConfig::Current());
    EXPECT_EQ(o.Profile, root.Profile);
    EXPECT_EQ(o.ApiBaseUrl, root.ApiBaseUrl);
    EXPECT_EQ(o.Cdn3Url, root.Cdn3Url);
    EXPECT_EQ(o.UserAgent, root.UserAgent);
    Corvanti::Testing::waitFor(app->DisposeAsync());
}

TEST(QuelvanAppTest, FailedBuildFreesTheNameAndDisposesWhatWasBuilt)
{
    TempDataDir temp;
    auto journal = installFakes();
    auto root = rootOptions(temp);
    root.ApiBaseUrl = "  ";
    EXPECT_THROW(QuelvanApp::CreateIsolated("bar", root), Corvanti::UriFormatException);
    EXPECT_TRUE(journal->events.contains("messages"));
    EXPECT_FALSE(QuelvanApp::IsFolderActive(temp.file("root/instances/bar")));

    root.ApiBaseUrl = "https://self.example";
    auto app = QuelvanApp::CreateIsolated("bar", root);
    Corvanti::Testing::waitFor(app->DisposeAsync());
}

TEST(QuelvanAppTest, DisposalOrderOnceAndAlwaysReleased)
{
    TempDataDir temp;
    auto journal = installFakes();
    const auto root = rootOptions(temp);

    auto app = QuelvanApp::CreateIsolated("Foo", root);
    journal->events.clear();
    Corvanti::Testing::waitFor(app->DisposeAsync());
    EXPECT_EQ(journal->events, (QStringList{"client", "messages", "rest"}));
    Corvanti::Testing::waitFor(app->DisposeAsync());
    EXPECT_EQ(journal->events.size(), 3);

    // A failing facade still lets the store and the REST client be disposed, and frees the folder.
    journal->clientThrows = true;
    auto failing = QuelvanApp::CreateIsolated("Foo", root);
    journal->events.clear();
    EXPECT_THROW(Corvanti::Testing::waitFor(failing->DisposeAsync()), std::runtime_error);
    EXPECT_EQ(journal->events, (QStringList{"client", "messages", "rest"}));
    EXPECT_FALSE(QuelvanApp::IsFolderActive(temp.file("root/instances/Foo")));
    journal->clientThrows = false;
    auto again = QuelvanApp::CreateIsolated("Foo", root);
    Corvanti::Testing::waitFor(again->DisposeAsync());
}

TEST(QuelvanAppTest, TheDataDirectoryItselfIsGuardedToo)
{
    TempDataDir temp;
    installFakes();
    const auto root = rootOptions(temp);
    auto legacy = QuelvanApp::Create(root);
    EXPECT_EQ(legacy->Options()->DataDirectory, temp.file("root"));
    EXPECT_EQ(legacy->Options()->SfuUrl, root.SfuUrl);
    EXPECT_THROW(QuelvanApp::Create(root), Corvanti::InvalidOperationException);
    // A dropped instance does not keep its folder.
    legacy.reset();
    auto reopened = QuelvanApp::Create(root);
    Corvanti::Testing::waitFor(reopened->DisposeAsync());
}
