// The program's installation of the client parts: an account instance opened afterwards is the real
// client, with its credential file and encrypted message database in its own folder, and talks to the
// server the ROVOZI_* variables name.
#include "client/client/RealComponents.h"
#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/QuelvanApp.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using Quelvan::Core::QuelvanApp;

TEST(ClientSetUp, AnInstanceOpenedAfterTheInstallationIsTheRealClientOnTheNamedServer)
{
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::RovoziServiceStandIn service;
    service.start();
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
    const QString base = service.origin() + QStringLiteral("/");
    qputenv("ROVOZI_SERVER_PROFILE", "SelfHosted");
    qputenv("ROVOZI_SERVER_URL", base.toUtf8());

    Quelvan::Client::InstallRealComponents();
    auto app = QuelvanApp::CreateIsolated(QStringLiteral("account-1"));
    ASSERT_TRUE(app);
    EXPECT_NE(dynamic_cast<Quelvan::Client::RovoziClientOrchestrator *>(app->Client().get()), nullptr);
    const QString folder = QDir(temp.rovoziDir()).filePath(QStringLiteral("instances/account-1"));
    EXPECT_EQ(app->Options()->DataDirectory, folder);
    EXPECT_EQ(app->Options()->ApiBaseUrl, base);

    Corvanti::Testing::waitFor(app->Client()->ConnectAsync(), std::chrono::seconds(60));
    EXPECT_FALSE(Corvanti::Testing::waitFor(app->Client()->GetAccountStatusAsync(), std::chrono::seconds(30)).IsRegistered);
    EXPECT_TRUE(Corvanti::Testing::waitFor(app->Client()->HealthAsync(), std::chrono::seconds(30)));
    // The message database exists in the instance's folder and is no plain SQLite file.
    bool found = false;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files))
        if (entry.fileName().endsWith(QStringLiteral(".db"))) {
            found = true;
            QFile file(entry.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.read(16).startsWith("SQLite format 3"));
        }
    EXPECT_TRUE(found);
    Corvanti::Testing::waitFor(app->DisposeAsync(), std::chrono::seconds(60));
    EXPECT_FALSE(QuelvanApp::IsFolderActive(folder));

    qunsetenv("ROVOZI_SERVER_PROFILE");
    qunsetenv("ROVOZI_SERVER_URL");
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}
